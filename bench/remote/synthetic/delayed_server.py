#!/usr/bin/env python3
"""An HTTP/1.1 server for the remote-check bench: every answer comes after a fixed delay, as
from a distant server. Keep-alive; HEAD and GET. /u<n>.html answers 200, except every 50th
(n % 50 == 0) which answers 404; /r<n>.html redirects to /u<n>.html; /stats gives the counts
(requests by method, connections, the most in flight at once) as JSON; anything else 404.

usage: delayed_server.py PORT DELAY_MS [HOSTS]   (listens on 127.0.0.1 ... 127.0.0.HOSTS)
"""
import asyncio
import json
import re
import sys

counts = {"HEAD": 0, "GET": 0, "other": 0, "connections": 0, "in_flight_max": 0}
in_flight = 0


async def handle(reader, writer):
    global in_flight
    counts["connections"] += 1
    try:
        while True:
            head = await reader.readuntil(b"\r\n\r\n")
            line = head.split(b"\r\n", 1)[0].decode("latin-1")
            parts = line.split(" ")
            if len(parts) < 3:
                break
            method, path = parts[0], parts[1]
            if path == "/stats":
                body = json.dumps(counts).encode()
                writer.write(b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                             b"Content-Length: %d\r\n\r\n" % len(body) + body)
                await writer.drain()
                continue
            counts[method if method in ("HEAD", "GET") else "other"] += 1
            in_flight += 1
            counts["in_flight_max"] = max(counts["in_flight_max"], in_flight)
            await asyncio.sleep(DELAY)
            in_flight -= 1
            m = re.match(r"^/([ur])(\d+)\.html$", path)
            extra = b""
            if m and m.group(1) == "r":
                status = b"301 Moved Permanently"
                extra = b"Location: /u%s.html\r\n" % m.group(2).encode()
            elif m and int(m.group(2)) % 50 != 0:
                status = b"200 OK"
            else:
                status = b"404 Not Found"
            body = b"<html><body>page</body></html>\n"
            answer = (b"HTTP/1.1 " + status + b"\r\nContent-Type: text/html\r\n" + extra +
                      b"Content-Length: %d\r\n\r\n" % len(body))
            if method != "HEAD":
                answer += body
            writer.write(answer)
            await writer.drain()
    except (asyncio.IncompleteReadError, ConnectionError, asyncio.LimitOverrunError):
        pass
    finally:
        writer.close()


async def main(port, hosts):
    addresses = ["127.0.0.%d" % n for n in range(1, hosts + 1)]
    server = await asyncio.start_server(handle, addresses, port, backlog=1024)
    async with server:
        await server.serve_forever()


if __name__ == "__main__":
    DELAY = int(sys.argv[2]) / 1000.0
    asyncio.run(main(int(sys.argv[1]), int(sys.argv[3]) if len(sys.argv) > 3 else 1))
