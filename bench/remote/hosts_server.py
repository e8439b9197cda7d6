#!/usr/bin/env python3
"""One loopback server that plays every host of the remote bench, over HTTP and HTTPS.

    hosts_server.py FATES CERT KEY STATS [--http-port 80] [--https-port 443] [--max-seconds N]
                    [--http2]

It listens on 127.0.0.1 (inside the bench's private network namespace, where /etc/hosts maps
every host name there); HTTPS with one certificate that names every host, HTTP/1.1 with
keep-alive, and with --http2 also HTTP/2 where the client offers it (ALPN). Each answer comes
after the host's latency (fates.json), and the first request of a connection waits one more
latency, for the connection's set-up. By the host's role:
- head_refusing: HEAD gets 405 with "Allow: GET"; GET answers by the URL's fate;
- rate_limited: a request that finds 4 requests of that host admitted and unanswered, or 20
  admitted in the last second, gets 429 with "Retry-After: 1";
- slow: the latency is 3 s;
and then by the URL's fate: 200, 404, 410, 500, or 301 to /__moved__<path> (which answers 200).
/robots.txt answers 404 (every robot allowed); a URL the fates do not know answers 404 and is
counted apart ("unknown").

It counts requests (by method, status, host), connections, the most requests in flight to one
host and in all, and 429 answers, and notes when each host got its first request and gave its
last answer (seconds since the start), and writes them as JSON to STATS when it gets SIGTERM or
SIGINT, or after --max-seconds (default 3600), whichever comes first, and the counts so far to
STATS.now on SIGUSR1. It writes STATS.ready once it listens.
"""
import argparse
import asyncio
import collections
import json
import os
import signal
import ssl
import sys
import time

from urlkey import url_key

try:
    import h2.config
    import h2.connection
    import h2.events
    import h2.exceptions
except ImportError:  # only --http2 needs it
    h2 = None

MAX_HEADER = 16384
IDLE_SECONDS = 30
MAX_REQUESTS_PER_CONNECTION = 10000
MAX_READS_PER_CONNECTION = 1000000
RATE_IN_FLIGHT = 4
RATE_PER_SECOND = 20


class Stats:
    def __init__(self):
        self.started = time.monotonic()
        self.requests = 0
        self.by_method = collections.Counter()
        self.by_status = collections.Counter()
        self.connections = 0
        self.tls_connections = 0
        self.h2_connections = 0
        self.in_flight = collections.Counter()
        self.in_flight_total = 0
        self.max_in_flight_total = 0
        self.host = collections.defaultdict(lambda: {"requests": 0, "connections": 0,
                                                    "max_in_flight": 0, "answers_429": 0,
                                                    "first_s": None, "last_s": None})
        self.unknown = 0
        self.unknown_sample = []
        self.robots = 0
        self.bad_requests = 0

    def as_json(self):
        busiest = max(self.host.items(), key=lambda kv: kv[1]["max_in_flight"],
                      default=("", {"max_in_flight": 0}))
        return {
            "seconds": round(time.monotonic() - self.started, 2),
            "requests": self.requests,
            "by_method": dict(self.by_method),
            "by_status": {str(k): v for k, v in sorted(self.by_status.items())},
            "connections": self.connections,
            "tls_connections": self.tls_connections,
            "h2_connections": self.h2_connections,
            "max_in_flight_one_host": busiest[1]["max_in_flight"],
            "max_in_flight_host": busiest[0],
            "max_in_flight_total": self.max_in_flight_total,
            "answers_429": self.by_status[429],
            "robots_txt": self.robots,
            "unknown_urls": self.unknown,
            "unknown_sample": self.unknown_sample,
            "bad_requests": self.bad_requests,
            "hosts": dict(sorted(self.host.items())),
        }


class RateLimit:
    """Admits a request while fewer than RATE_IN_FLIGHT admitted ones are unanswered and fewer
    than RATE_PER_SECOND were admitted in the last second."""

    def __init__(self):
        self.admitted = collections.deque()
        self.in_flight = 0

    def admit(self, now):
        while self.admitted and now - self.admitted[0] >= 1.0:
            self.admitted.popleft()
        if self.in_flight >= RATE_IN_FLIGHT or len(self.admitted) >= RATE_PER_SECOND:
            return False
        self.admitted.append(now)
        self.in_flight += 1
        return True


REASONS = {200: "OK", 301: "Moved Permanently", 404: "Not Found", 405: "Method Not Allowed",
           410: "Gone", 429: "Too Many Requests", 500: "Internal Server Error",
           400: "Bad Request"}


class Server:
    def __init__(self, fates):
        self.hosts = fates["hosts"]
        self.urls = fates["urls"]
        self.stats = Stats()
        self.limits = collections.defaultdict(RateLimit)

    def fate(self, scheme, host, method, target):
        """(status, extra header lines) for a request, before any rate limit."""
        info = self.hosts.get(host)
        path = target.split("?", 1)[0]
        if info is None or info["role"] == "unresolvable":
            return 404, []
        if info["role"] == "head_refusing" and method == "HEAD":
            return 405, [("Allow", "GET")]
        if path == "/robots.txt":
            self.stats.robots += 1
            return 404, []
        if path.startswith("/__moved__/"):
            return 200, []
        key = url_key("%s://%s%s" % (scheme, host, target))
        if key not in self.urls:
            self.stats.unknown += 1
            if len(self.stats.unknown_sample) < 50:
                self.stats.unknown_sample.append(key)
            return 404, []
        status = self.urls[key]
        if status == 301:
            return 301, [("Location", "%s://%s/__moved__%s" % (scheme, host, target))]
        return status, []

    async def handle(self, reader, writer, scheme):
        stats = self.stats
        stats.connections += 1
        tls_host = None
        if scheme == "https":
            stats.tls_connections += 1
            tls = writer.get_extra_info("ssl_object")
            tls_host = getattr(tls, "bench_sni", None)
            if tls is not None and tls.selected_alpn_protocol() == "h2":
                stats.h2_connections += 1
                try:
                    await self.handle_h2(reader, writer, tls_host)
                except (ConnectionError, ssl.SSLError, OSError):
                    pass
                finally:
                    writer.close()
                return
        counted_host = None
        try:
            for served in range(MAX_REQUESTS_PER_CONNECTION):
                try:
                    head = await asyncio.wait_for(reader.readuntil(b"\r\n\r\n"), IDLE_SECONDS)
                except (asyncio.IncompleteReadError, asyncio.TimeoutError):
                    return
                except asyncio.LimitOverrunError:
                    stats.bad_requests += 1
                    return
                lines = head.decode("latin-1").split("\r\n")
                parts = lines[0].split(" ")
                if len(parts) != 3:
                    stats.bad_requests += 1
                    writer.write(b"HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n"
                                 b"Connection: close\r\n\r\n")
                    await writer.drain()
                    return
                method, target, version = parts
                headers = {}
                for line in lines[1:]:
                    if ":" in line:
                        name, value = line.split(":", 1)
                        headers[name.strip().lower()] = value.strip()
                length = headers.get("content-length", "0")
                if length.isdigit() and 0 < int(length) <= 1 << 20:
                    await reader.readexactly(int(length))
                if target.startswith(("http://", "https://")):
                    target = "/" + target.split("/", 3)[3] if target.count("/") >= 3 else "/"
                host = headers.get("host", tls_host or "").lower()
                if host.startswith("["):
                    host = host.split("]")[0] + "]"
                else:
                    host = host.split(":")[0]
                if counted_host is None:
                    counted_host = host
                    stats.host[host]["connections"] += 1
                keep = (version == "HTTP/1.1" and headers.get("connection", "").lower() != "close") \
                    or (version == "HTTP/1.0" and headers.get("connection", "").lower() == "keep-alive")
                await self.answer(writer, scheme, host, method, target, keep, first=served == 0)
                if not keep:
                    return
        except (ConnectionError, ssl.SSLError, OSError):
            return
        finally:
            try:
                writer.close()
            except Exception:
                pass

    async def respond(self, scheme, host, method, target, first):
        """Counts a request, waits the host's latency, and gives (status, extra header
        lines as (name, value), body)."""
        stats = self.stats
        stats.requests += 1
        stats.by_method[method] += 1
        host_stats = stats.host[host]
        host_stats["requests"] += 1
        if host_stats["first_s"] is None:
            host_stats["first_s"] = round(time.monotonic() - stats.started, 2)
        stats.in_flight[host] += 1
        host_stats["max_in_flight"] = max(host_stats["max_in_flight"], stats.in_flight[host])
        stats.in_flight_total += 1
        stats.max_in_flight_total = max(stats.max_in_flight_total, stats.in_flight_total)
        info = self.hosts.get(host, {"latency_ms": 50, "role": "unknown"})
        limit = None
        try:
            extra = []
            if info["role"] == "rate_limited" and not self.limits[host].admit(time.monotonic()):
                status, extra = 429, [("Retry-After", "1")]
            else:
                if info["role"] == "rate_limited":
                    limit = self.limits[host]
                status, extra = self.fate(scheme, host, method, target)
            delay = info["latency_ms"] / 1000.0
            await asyncio.sleep(delay * 2 if first else delay)
        finally:
            if limit is not None:
                limit.in_flight -= 1
            stats.in_flight[host] -= 1
            stats.in_flight_total -= 1
        stats.by_status[status] += 1
        host_stats["last_s"] = round(time.monotonic() - stats.started, 2)
        if status == 429:
            host_stats["answers_429"] += 1
        body = b"<!DOCTYPE html><html><head><title>%d</title></head><body><p>%d %s</p>" \
               b"</body></html>\n" % (status, status, REASONS.get(status, "").encode())
        return status, [("Content-Type", "text/html; charset=utf-8")] + extra, body

    async def answer(self, writer, scheme, host, method, target, keep, first):
        status, extra, body = await self.respond(scheme, host, method, target, first)
        head = ["HTTP/1.1 %d %s" % (status, REASONS.get(status, "Unknown")),
                "Content-Length: %d" % len(body)]
        head += ["%s: %s" % kv for kv in extra]
        head.append("Connection: %s" % ("keep-alive" if keep else "close"))
        data = ("\r\n".join(head) + "\r\n\r\n").encode("latin-1")
        if method != "HEAD":
            data += body
        writer.write(data)
        await writer.drain()

    async def handle_h2(self, reader, writer, tls_host):
        """An HTTP/2 connection (ALPN "h2"): every stream answered as its own task, after the
        host's latency, as over HTTP/1.1."""
        conn = h2.connection.H2Connection(
            config=h2.config.H2Configuration(client_side=False, header_encoding="latin-1"))
        conn.initiate_connection()
        writer.write(conn.data_to_send())
        counted = [False]
        tasks = set()
        streams = 0

        async def stream(stream_id, headers):
            host = (headers.get(":authority") or tls_host or "").lower().split(":")[0]
            if not counted[0]:
                counted[0] = True
                self.stats.host[host]["connections"] += 1
            status, extra, body = await self.respond(
                "https", host, headers.get(":method", "GET"), headers.get(":path", "/"),
                first=stream_id == 1)
            fields = [(":status", str(status)), ("content-length", str(len(body)))]
            fields += [(k.lower(), v) for k, v in extra]
            head_only = headers.get(":method") == "HEAD"
            try:
                conn.send_headers(stream_id, fields, end_stream=head_only)
                if not head_only:
                    conn.send_data(stream_id, body, end_stream=True)
                writer.write(conn.data_to_send())
            except (h2.exceptions.H2Error, ConnectionError, RuntimeError):
                pass

        try:
            for _ in range(MAX_READS_PER_CONNECTION):
                data = await asyncio.wait_for(reader.read(65536), IDLE_SECONDS)
                if not data:
                    return
                for event in conn.receive_data(data):
                    if isinstance(event, h2.events.RequestReceived):
                        streams += 1
                        if streams > MAX_REQUESTS_PER_CONNECTION:
                            return
                        task = asyncio.ensure_future(stream(event.stream_id, dict(event.headers)))
                        tasks.add(task)
                        task.add_done_callback(tasks.discard)
                    elif isinstance(event, h2.events.DataReceived):
                        conn.acknowledge_received_data(event.flow_controlled_length,
                                                       event.stream_id)
                    elif isinstance(event, h2.events.ConnectionTerminated):
                        return
                writer.write(conn.data_to_send())
                await writer.drain()
        except asyncio.TimeoutError:
            pass  # idle for IDLE_SECONDS: closed, as over HTTP/1.1
        except h2.exceptions.H2Error:
            self.stats.bad_requests += 1
        finally:
            for task in list(tasks):
                try:
                    await asyncio.wait_for(task, 10)
                except (asyncio.TimeoutError, Exception):
                    pass


def tls_context(cert, key, http2):
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(cert, key)
    ctx.set_alpn_protocols(["h2", "http/1.1"] if http2 else ["http/1.1"])

    def remember_sni(sslobj, name, _ctx):
        sslobj.bench_sni = (name or "").lower()

    ctx.sni_callback = remember_sni
    return ctx


async def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("fates")
    ap.add_argument("cert")
    ap.add_argument("key")
    ap.add_argument("stats")
    ap.add_argument("--http-port", type=int, default=80)
    ap.add_argument("--https-port", type=int, default=443)
    ap.add_argument("--max-seconds", type=float, default=3600)
    ap.add_argument("--http2", action="store_true", help="offer h2 over TLS (needs python3-h2)")
    args = ap.parse_args()
    if args.http2 and h2 is None:
        print("--http2 needs the h2 module (Debian python3-h2)", file=sys.stderr)
        return 2
    with open(args.fates) as f:
        server = Server(json.load(f))

    plain = await asyncio.start_server(lambda r, w: server.handle(r, w, "http"), "127.0.0.1",
                                       args.http_port, backlog=4096, limit=MAX_HEADER)
    secure = await asyncio.start_server(lambda r, w: server.handle(r, w, "https"), "127.0.0.1",
                                        args.https_port, ssl=tls_context(args.cert, args.key, args.http2),
                                        backlog=4096, limit=MAX_HEADER)
    stop = asyncio.Event()
    loop = asyncio.get_running_loop()
    for sig in (signal.SIGTERM, signal.SIGINT):
        loop.add_signal_handler(sig, stop.set)

    def write_stats(path):
        with open(path + ".tmp", "w") as f:
            json.dump(server.stats.as_json(), f, indent=1)
        os.replace(path + ".tmp", path)

    # SIGUSR1: the counts so far, to STATS.now, for a look during a long run.
    loop.add_signal_handler(signal.SIGUSR1, write_stats, args.stats + ".now")
    with open(args.stats + ".ready", "w") as f:
        f.write("listening\n")
    try:
        await asyncio.wait_for(stop.wait(), args.max_seconds)
    except asyncio.TimeoutError:
        pass
    plain.close()
    secure.close()
    write_stats(args.stats)
    return 0


if __name__ == "__main__":
    sys.exit(asyncio.run(main()))
