#!/usr/bin/env python3
"""Writes a documentation-like site for the local scan benchmark.

    make_site.py DIR DOCUMENTS [SEED]

The documents lie in a tree of about DOCUMENTS / 8.3 directories, up to four levels deep, each
with an index.html, a few pictures and a style sheet of its own, so that links have many
distinct targets. Each document holds 40 links, drawn at random:

- relative links to documents of other directories, climbing with ../ (35 %),
- relative links beside the document, some with a #fragment (20 %; every document has the
  sections sec-0 to sec-9 they name),
- site-absolute links to documents (15 %),
- pictures of the document's directory or another's, relative (10 %),
- style sheets and scripts of another directory, relative with ../ (5 %),
- links to a directory, which the server answers with its index.html (5 %),
- broken links: relative and site-absolute, to files that do not exist (5 %),
- links with a query or to other servers and mailto: (5 %).

Every 40th document and some pictures are never linked (orphans). The same DOCUMENTS and SEED
always give the same site, byte for byte.
"""
import os
import random
import sys


def directory_names(count):
    """count directory paths, breadth first: 12 top folders, each with 4 below, ..."""
    names = []
    level = [""]
    while len(names) < count:
        below = []
        for parent in level:
            for k in range(12 if parent == "" else 4):
                name = (parent + "/" if parent else "") + "s%d" % k
                below.append(name)
        for name in below:
            if len(names) < count:
                names.append(name)
        level = below
    return names


def relative(from_dir, to_path):
    """The relative spelling of to_path (site path without leading /) from from_dir."""
    return os.path.relpath("/" + to_path, "/" + from_dir) if from_dir else to_path


def main():
    root = sys.argv[1]
    documents = int(sys.argv[2])
    rng = random.Random(int(sys.argv[3]) if len(sys.argv) > 3 else 1)
    dir_count = max(1, round(documents / 8.3))
    dirs = directory_names(dir_count)
    docs = []  # site paths without leading "/"
    for i in range(documents):
        d = dirs[i % dir_count]
        docs.append("%s/%s.html" % (d, "index" if i < dir_count else "page%d" % i))
    pictures = ["%s/img/fig%d.png" % (d, k) for d in dirs for k in range(3)]
    sheets = ["%s/style.css" % d for d in dirs]
    scripts = ["%s/code.js" % d for d in dirs]
    linkable = [p for i, p in enumerate(docs) if i < dir_count or i % 40 != 39]

    for d in dirs:
        os.makedirs(os.path.join(root, d, "img"), exist_ok=True)
    for name in pictures:
        with open(os.path.join(root, name), "wb") as f:
            f.write(b"\x89PNG\r\n")
    for name in sheets + scripts:
        with open(os.path.join(root, name), "w") as f:
            f.write("/* %s */\n" % name)
    with open(os.path.join(root, "index.html"), "w") as f:
        f.write("<!DOCTYPE html><html><body>\n")
        for d in dirs[:12]:
            f.write('<a href="%s/">%s</a>\n' % (d, d))
        f.write("</body></html>\n")

    for doc in docs:
        here = os.path.dirname(doc)
        out = [
            "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">",
            "<title>%s</title>" % doc,
            '<link rel="stylesheet" href="%s">' % relative(here, rng.choice(sheets)),
            "</head>\n<body>\n<nav><a href=\"/index.html\">Home</a></nav>\n",
        ]
        for n in range(38):
            kind = rng.randrange(100)
            if kind < 35:
                target = relative(here, rng.choice(linkable))
                out.append('<p>See <a href="%s" class="ref">the page</a>.</p>\n' % target)
            elif kind < 55:
                target = rng.choice(linkable)
                spelled = relative(here, target)
                if kind < 45:
                    spelled += "#sec-%d" % rng.randrange(10)
                out.append('<li><a class="toc" href="%s">Part %d</a></li>\n' % (spelled, n))
            elif kind < 70:
                out.append('<p><a href="/%s">absolute</a></p>\n' % rng.choice(linkable))
            elif kind < 80:
                pic = rng.choice(pictures) if kind < 77 else "%s/img/fig%d.png" % (here, kind % 2)
                out.append('<img src="%s" alt="figure %d" width="64">\n' % (relative(here, pic), n))
            elif kind < 85:
                asset = rng.choice(sheets if kind < 83 else scripts)
                if kind < 83:
                    out.append('<link rel="stylesheet" href="%s">\n' % relative(here, asset))
                else:
                    out.append('<form action="%s"></form>\n' % relative(here, asset))
            elif kind < 90:
                out.append('<a href="%s/">section</a>\n' % relative(here, rng.choice(dirs)))
            elif kind < 95:
                if kind < 93:
                    missing = relative(here, "%s/gone%d.html" % (rng.choice(dirs), rng.randrange(200)))
                else:
                    missing = "/missing/m%d.html" % rng.randrange(300)
                out.append('<a href="%s">broken</a>\n' % missing)
            elif kind < 97:
                out.append('<a href="%s?page=%d">query</a>\n'
                           % (relative(here, rng.choice(linkable)), n))
            elif kind < 99:
                out.append('<a href="https://ext%d.example.net/doc.html">elsewhere</a>\n'
                           % rng.randrange(50))
            else:
                out.append('<a href="mailto:team%d@example.org">mail</a>\n' % rng.randrange(20))
        # The sections the #fragment links name, so that every fragment has its anchor.
        for k in range(10):
            out.append('<h2 id="sec-%d">Section %d</h2>\n' % (k, k))
        out.append("<footer>generated page</footer>\n</body></html>\n")
        with open(os.path.join(root, doc), "w") as f:
            f.write("".join(out))


if __name__ == "__main__":
    main()
