#!/usr/bin/env python3
"""A site for the remote-check bench: DOCS documents in 10 folders, URLS distinct external URLs
on the delayed server, each linked from three documents (so 3 * URLS links in all), beside a
few local links per document.

usage: make_site.py DIR PORT [DOCS] [URLS] [HOSTS]
The URLs are spread over HOSTS servers (127.0.0.1 ... 127.0.0.HOSTS, the same port), as a real
site's external links are spread over many hosts.
"""
import os
import sys

root, port = sys.argv[1], int(sys.argv[2])
docs = int(sys.argv[3]) if len(sys.argv) > 3 else 200
urls = int(sys.argv[4]) if len(sys.argv) > 4 else 1000
hosts = int(sys.argv[5]) if len(sys.argv) > 5 else 1

pages = [[] for _ in range(docs)]
for u in range(1, urls + 1):
    for k in range(3):
        host = "127.0.0.%d" % (1 + u % hosts)
        pages[(u * 7 + k * 61) % docs].append("http://%s:%d/u%d.html" % (host, port, u))

for i, links in enumerate(pages):
    folder = os.path.join(root, "f%d" % (i % 10))
    os.makedirs(folder, exist_ok=True)
    nxt = "../f%d/p%d.html" % ((i + 1) % 10, (i + 1) % docs)
    body = ['<!DOCTYPE html><html><head><title>p%d</title></head><body>' % i,
            '<a href="%s">next</a>' % nxt, '<a href="/index.html">home</a>']
    body += ['<p><a href="%s">link %d</a></p>' % (link, n) for n, link in enumerate(links)]
    body.append("</body></html>")
    with open(os.path.join(folder, "p%d.html" % i), "w") as f:
        f.write("\n".join(body) + "\n")

with open(os.path.join(root, "index.html"), "w") as f:
    f.write("<html><body>" + "".join('<a href="f%d/p%d.html">p</a>' % (i % 10, i)
                                      for i in range(docs)) + "</body></html>\n")
