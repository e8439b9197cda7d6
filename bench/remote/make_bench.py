#!/usr/bin/env python3
"""Writes the data of the remote bench from a documentation tree: the site the checkers read,
the fates of its external URLs (the truth the tools are scored against), and the hosts file
that maps their host names to the loopback.

    make_bench.py SOURCE WORK [--seed N]

SOURCE is read with Python's HTML parser; every href and src that is an absolute http(s) URL
counts (character references decoded as the parser decodes them). WORK/site gets one document
per source document that has such links, at the same relative path under docs/, holding an
<a href> for each distinct URL that document links, spelled as in the source; WORK/site/index.html
links every one of them, so that the tools that crawl from one page reach them all. URLs are
told apart by their key (urlkey.py: what a client sends).

The fates, from the seed alone (the same seed and tree give the same files):
- every host gets a latency of 20 to 400 ms;
- the host with the most URLs refuses HEAD (405; GET answers);
- the host with the second most rate-limits (429 with Retry-After beyond 4 requests in flight
  or 20 a second);
- one host with 10 to 40 URLs answers after 3 s;
- four hosts with 1 to 3 URLs are left out of the hosts file (their names do not resolve);
- 240 URLs of the resolving hosts answer 404, 410 or 500: really broken;
- 100 of the other URLs answer 301 to a page that answers 200 (not broken);
- every other URL answers 200.
WORK/fates.json holds them; the broken URLs are the 240 and the URLs of the four names.
"""
import argparse
import collections
import html
import html.parser
import json
import os
import random
import sys

from urlkey import key_host, url_key

BROKEN = 240
REDIRECTS = 100
UNRESOLVABLE = 4


class LinkParser(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.urls = []

    def handle_starttag(self, tag, attrs):
        for name, value in attrs:
            if name in ("href", "src") and value:
                value = value.strip()
                if value.lower().startswith(("http://", "https://")):
                    self.urls.append(value)


def read_tree(source):
    """{relative path: [distinct URL spellings in document order]} of the documents with links."""
    documents = {}
    for folder, dirs, files in os.walk(source, followlinks=True):
        dirs.sort()
        for name in sorted(files):
            if not name.endswith((".html", ".htm")):
                continue
            path = os.path.join(folder, name)
            parser = LinkParser()
            with open(path, encoding="utf-8", errors="replace") as f:
                parser.feed(f.read())
            seen = []
            for url in parser.urls:
                if url not in seen and url_key(url):
                    seen.append(url)
            if seen:
                documents[os.path.relpath(path, source)] = seen
    return documents


def choose_fates(keys, seed):
    rng = random.Random(seed)
    by_host = collections.defaultdict(list)
    for key in sorted(keys):
        by_host[key_host(key)].append(key)
    ranked = sorted(by_host, key=lambda h: (-len(by_host[h]), h))
    hosts = {h: {"latency_ms": rng.randint(20, 400), "role": "normal", "urls": len(by_host[h])}
             for h in sorted(by_host)}
    hosts[ranked[0]]["role"] = "head_refusing"
    hosts[ranked[1]]["role"] = "rate_limited"
    rest = [h for h in sorted(by_host) if hosts[h]["role"] == "normal"]
    slow = rng.choice([h for h in rest if 10 <= len(by_host[h]) <= 40])
    hosts[slow]["role"] = "slow"
    hosts[slow]["latency_ms"] = 3000
    few = [h for h in rest if h != slow and 1 <= len(by_host[h]) <= 3]
    for h in rng.sample(few, UNRESOLVABLE):
        hosts[h]["role"] = "unresolvable"

    fates = {}
    resolving = []
    for key in sorted(keys):
        if hosts[key_host(key)]["role"] == "unresolvable":
            fates[key] = None
        else:
            fates[key] = 200
            resolving.append(key)
    broken = rng.sample(resolving, BROKEN)
    for key in broken:
        fates[key] = rng.choices([404, 410, 500], weights=[70, 15, 15])[0]
    fine = [k for k in resolving if fates[k] == 200]
    for key in rng.sample(fine, REDIRECTS):
        fates[key] = 301
    return hosts, fates


def write_site(site, documents):
    os.makedirs(site, exist_ok=True)
    index = ["<!DOCTYPE html>", "<html><head><meta charset=\"utf-8\"><title>External links of the "
             "documentation</title></head><body>", "<ul>"]
    for rel, urls in sorted(documents.items()):
        out = os.path.join(site, "docs", rel)
        os.makedirs(os.path.dirname(out), exist_ok=True)
        lines = ["<!DOCTYPE html>", "<html><head><meta charset=\"utf-8\"><title>%s</title></head>"
                 "<body>" % html.escape(rel), "<ul>"]
        lines += ["<li><a href=\"%s\">link %d</a></li>" % (html.escape(u, quote=True), n)
                  for n, u in enumerate(urls, 1)]
        lines += ["</ul>", "</body></html>", ""]
        with open(out, "w", encoding="utf-8") as f:
            f.write("\n".join(lines))
        index.append("<li><a href=\"docs/%s\">%s</a></li>" % (html.escape(rel, quote=True),
                                                            html.escape(rel)))
    index += ["</ul>", "</body></html>", ""]
    with open(os.path.join(site, "index.html"), "w", encoding="utf-8") as f:
        f.write("\n".join(index))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("source")
    ap.add_argument("work")
    ap.add_argument("--seed", type=int, default=20270101)
    args = ap.parse_args()

    documents = read_tree(args.source)
    spellings = collections.defaultdict(set)
    links = 0
    for urls in documents.values():
        links += len(urls)
        for u in urls:
            spellings[url_key(u)].add(u)
    hosts, fates = choose_fates(spellings, args.seed)

    os.makedirs(args.work, exist_ok=True)
    write_site(os.path.join(args.work, "site"), documents)
    with open(os.path.join(args.work, "fates.json"), "w") as f:
        json.dump({"source": os.path.abspath(args.source), "seed": args.seed,
                   "documents": len(documents), "links": links, "hosts": hosts, "urls": fates},
                  f, indent=1, sort_keys=True)
    with open(os.path.join(args.work, "hosts"), "w") as f:
        f.write("127.0.0.1 localhost\n::1 localhost\n")
        for h in sorted(hosts):
            if hosts[h]["role"] != "unresolvable":
                f.write("127.0.0.1 %s\n" % h)
    roles = collections.Counter()
    for h, v in hosts.items():
        roles[v["role"]] += v["urls"]
    status = collections.Counter(fates.values())
    print("%d documents with %d external links: %d distinct URLs on %d hosts" %
          (len(documents), links, len(fates), len(hosts)))
    print("  " + ", ".join("%s %s (%d URLs)" % (v["role"], h, v["urls"])
                           for h, v in sorted(hosts.items()) if v["role"] not in ("normal",)))
    print("  fates: " + ", ".join("%s %d" % ("unresolvable" if s is None else s, n)
                                  for s, n in sorted(status.items(), key=lambda x: str(x[0]))))
    return 0


if __name__ == "__main__":
    sys.exit(main())
