#!/usr/bin/env python3
"""Breaks a copy of a documentation tree in a fixed, repeatable way and writes what it did.

    inject.py SITE REFERENCE.json CHANGES.json [TREE]

TREE names the documentation package the site is a copy of, which decides the documents that
get the added links: python3-doc (the default), python-django-doc or sphinx-doc.
REFERENCE.json is reach.py's analysis of the untouched tree (it says which files links reach).
The choice depends only on the tree and a fixed seed, so every run breaks the same links:

- deletes 10 linked files: 6 documents, 2 images and 2 other files (style sheets, scripts,
  downloads), each reached from 1 to 20 other documents;
- renames 10 other linked files: 6 to a new name ("moved-<name>"), 2 to the same name with
  its first letter in the other case (a link in the old case no longer reaches it), 2 documents
  from .html to .htm (a server sends nothing for the .html name);
- adds 12 links to missing files and 3 to missing anchors of files that exist, each in its own
  document of a fixed list, in the forms a site has: relative, deep "../", site-absolute, the
  site's own http URL, a srcset candidate, a script, a style sheet, an entity in the query, a
  name in another letter case, .htm for .html; plus 3 links that look odd and work (an entity
  in a query, "./" and "../" segments, a %-escaped name), which no tool may report.

The truth (which links are broken) is not decided here: reach.py on the changed tree says it;
CHANGES.json lists the changes and the added links, so that the comparison can tell the
injected broken links from those the tree had before.
"""
import json
import os
import random
import sys

SEED = 20261216

# (document, html to add before </body>, what the link is: "file", "anchor" or "works")
ADDED = [
    ("index.html", '<a href="tutorial/missing-chapter.html">x</a>', "file"),
    ("tutorial/index.html", '<a href="../library/no-such-module.html#usage">x</a>', "file"),
    ("library/os.html", '<a href="/reference/gone.html">x</a>', "file"),
    ("reference/datamodel.html", '<img src="../_images/absent.png" alt="">', "file"),
    (
        "howto/regex.html",
        '<img src="../_static/file.png" srcset="../_static/missing-2x.png 2x, '
        '../_static/file.png 1x" alt="">',
        "file",
    ),
    ("faq/general.html", '<script src="../_static/gone.js"></script>', "file"),
    ("c-api/intro.html", '<link rel="stylesheet" href="../_static/absent.css">', "file"),
    ("whatsnew/3.11.html", '<a href="../nosuch.html?a=1&amp;b=2">x</a>', "file"),
    ("using/unix.html", '<a href="http://www.example.org/using/missing.html">x</a>', "file"),
    ("glossary.html", '<a href="Library/os.html">x</a>', "file"),
    ("library/functions.html", '<a href="os.htm">x</a>', "file"),
    ("library/index.html", '<a href="../../../../tutorial/absent.html">x</a>', "file"),
    ("tutorial/controlflow.html", '<a href="#no-such-section">x</a>', "anchor"),
    ("library/stdtypes.html", '<a href="functions.html#no-such-function">x</a>', "anchor"),
    ("reference/index.html", '<a href="../glossary.html#term-no-such-term">x</a>', "anchor"),
    ("whatsnew/3.11.html", '<a href="../search.html?q=a&amp;check_keywords=yes">x</a>', "works"),
    ("tutorial/index.html", '<a href="./../library/./os.html">x</a>', "works"),
    ("library/index.html", '<a href="%66unctions.html">x</a>', "works"),
]

# The same kinds of added links for Django's and Sphinx's documentation, each in documents and
# to names of its own tree.
ADDED_DJANGO = [
    ("index.html", '<a href="intro/missing-chapter.html">x</a>', "file"),
    ("intro/index.html", '<a href="../ref/no-such-module.html#usage">x</a>', "file"),
    ("ref/models/fields.html", '<a href="/topics/gone.html">x</a>', "file"),
    ("topics/db/models.html", '<img src="../../_images/absent.png" alt="">', "file"),
    (
        "howto/index.html",
        '<img src="../_static/file.png" srcset="../_static/missing-2x.png 2x, '
        '../_static/file.png 1x" alt="">',
        "file",
    ),
    ("faq/general.html", '<script src="../_static/gone.js"></script>', "file"),
    ("ref/index.html", '<link rel="stylesheet" href="../_static/absent.css">', "file"),
    ("releases/index.html", '<a href="../nosuch.html?a=1&amp;b=2">x</a>', "file"),
    ("misc/index.html", '<a href="http://www.example.org/misc/missing.html">x</a>', "file"),
    ("glossary.html", '<a href="Ref/settings.html">x</a>', "file"),
    ("ref/models/querysets.html", '<a href="fields.htm">x</a>', "file"),
    ("topics/index.html", '<a href="../../../../intro/absent.html">x</a>', "file"),
    ("intro/tutorial01.html", '<a href="#no-such-section">x</a>', "anchor"),
    ("ref/settings.html", '<a href="models/fields.html#no-such-field">x</a>', "anchor"),
    ("topics/index.html", '<a href="../glossary.html#term-no-such-term">x</a>', "anchor"),
    ("releases/index.html", '<a href="../search.html?q=a&amp;check_keywords=yes">x</a>', "works"),
    ("intro/index.html", '<a href="./../ref/./settings.html">x</a>', "works"),
    ("ref/models/index.html", '<a href="%66ields.html">x</a>', "works"),
]

ADDED_SPHINX = [
    ("index.html", '<a href="tutorial/missing-chapter.html">x</a>', "file"),
    ("tutorial/index.html", '<a href="../usage/no-such-page.html#usage">x</a>', "file"),
    ("usage/configuration.html", '<a href="/extdev/gone.html">x</a>', "file"),
    ("usage/quickstart.html", '<img src="../_images/absent.png" alt="">', "file"),
    (
        "usage/theming.html",
        '<img src="../_static/file.png" srcset="../_static/missing-2x.png 2x, '
        '../_static/file.png 1x" alt="">',
        "file",
    ),
    ("faq.html", '<script src="_static/gone.js"></script>', "file"),
    ("extdev/index.html", '<link rel="stylesheet" href="../_static/absent.css">', "file"),
    ("changes.html", '<a href="nosuch.html?a=1&amp;b=2">x</a>', "file"),
    ("development/index.html", '<a href="http://www.example.org/development/missing.html">x</a>',
     "file"),
    ("glossary.html", '<a href="Usage/configuration.html">x</a>', "file"),
    ("usage/installation.html", '<a href="configuration.htm">x</a>', "file"),
    ("extdev/appapi.html", '<a href="../../../../tutorial/absent.html">x</a>', "file"),
    ("tutorial/first-steps.html", '<a href="#no-such-section">x</a>', "anchor"),
    ("usage/index.html", '<a href="configuration.html#no-such-option">x</a>', "anchor"),
    ("usage/markdown.html", '<a href="../glossary.html#term-no-such-term">x</a>', "anchor"),
    ("changes.html", '<a href="search.html?q=a&amp;check_keywords=yes">x</a>', "works"),
    ("tutorial/index.html", '<a href="./../usage/./configuration.html">x</a>', "works"),
    ("usage/index.html", '<a href="%71uickstart.html">x</a>', "works"),
]

# tree -> (links to add, files the links above need as they are: never deleted nor renamed)
TREES = {
    "python3-doc": (
        ADDED,
        {"library/os.html", "library/functions.html", "glossary.html", "_static/file.png"},
    ),
    "python-django-doc": (
        ADDED_DJANGO,
        {"ref/settings.html", "ref/models/fields.html", "glossary.html", "_static/file.png"},
    ),
    "sphinx-doc": (
        ADDED_SPHINX,
        {"usage/configuration.html", "usage/quickstart.html", "glossary.html", "_static/file.png"},
    ),
}


def main():
    site, reference, changes_out = sys.argv[1:4]
    tree = sys.argv[4] if len(sys.argv) > 4 else "python3-doc"
    if tree not in TREES:
        sys.exit("unknown tree %s (known: %s)" % (tree, ", ".join(sorted(TREES))))
    added_links, needed = TREES[tree]
    with open(reference, encoding="utf-8", errors="surrogateescape") as f:
        ref = json.load(f)
    keep = {doc for doc, _, _ in added_links} | {"index.html", "search.html", "genindex.html"}
    keep |= needed
    # Documents that link to each reached file (links of a document to itself left out).
    sources = {}
    for e in ref["links"]:
        if e["kind"] == "local" and e.get("exists") and e["target"] != e["doc"]:
            sources.setdefault(e["target"], set()).add(e["doc"])
    candidates = sorted(
        t
        for t, docs in sources.items()
        if 1 <= len(docs) <= 20 and t not in keep and not t.endswith(("/", "index.html"))
    )
    docs = [t for t in candidates if t.endswith(".html")]
    images = [t for t in candidates if t.startswith("_images/")]
    others = [t for t in candidates if not t.endswith(".html") and not t.startswith("_images/")]
    rng = random.Random(SEED)
    chosen_docs = rng.sample(docs, 12)
    chosen_images = rng.sample(images, 2)
    chosen_others = rng.sample(others, 4)
    delete = chosen_docs[:6] + chosen_images + chosen_others[:2]
    rename_plain = chosen_docs[6:8] + chosen_others[2:4] + chosen_docs[8:10]
    rename_case = chosen_docs[10:12]
    # .html to .htm: two more documents
    rest = [t for t in docs if t not in chosen_docs]
    rename_ext = rng.sample(rest, 2)

    renamed = []
    for t in delete:
        os.remove(os.path.join(site, t))
    for t in rename_plain:
        d, n = os.path.split(t)
        renamed.append((t, os.path.join(d, "moved-" + n)))
    for t in rename_case:
        d, n = os.path.split(t)
        other = n[0].upper() if n[0].islower() else n[0].lower()
        renamed.append((t, os.path.join(d, other + n[1:])))
    for t in rename_ext:
        renamed.append((t, t[: -len(".html")] + ".htm"))
    for old, new in renamed:
        os.rename(os.path.join(site, old), os.path.join(site, new))

    added = []
    for doc, markup, what in added_links:
        path = os.path.join(site, doc)
        with open(path, encoding="utf-8") as f:
            text = f.read()
        at = text.rfind("</body>")
        if at < 0:
            sys.exit("no </body> in " + doc)
        text = text[:at] + '<p class="injected">' + markup + "</p>\n" + text[at:]
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
        added.append({"doc": doc, "markup": markup, "what": what})

    with open(changes_out, "w", encoding="utf-8") as f:
        json.dump({"deleted": delete, "renamed": renamed, "added": added}, f, indent=1)
    print(
        "deleted %d files, renamed %d, added %d links (%d to missing files, %d to missing "
        "anchors, %d that work)"
        % (
            len(delete),
            len(renamed),
            len(added),
            sum(a["what"] == "file" for a in added),
            sum(a["what"] == "anchor" for a in added),
            sum(a["what"] == "works" for a in added),
        )
    )


if __name__ == "__main__":
    main()
