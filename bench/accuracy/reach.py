#!/usr/bin/env python3
"""The reference for the accuracy bench: what a browser reaches on a static site.

Reads every HTML document under ROOT with Python's own HTML parser (comments and the text of
script, style, textarea, title and the like are no markup; attribute values have their
character references decoded as a browser decodes them in an attribute), takes the URL of every
attribute that loads something or leads somewhere (the href of a, area, link; the src of img,
script, iframe, frame, source, video, audio, track, embed, input; the srcset of img and source;
video poster; object data; form action; button formaction; body background; the URL of a meta
refresh), resolves it with urllib.parse.urljoin against the document's URL on the site (or the
document's first <base href>, which applies to the whole document), and maps a URL on the
site's own host to the file a static web server sends: path %-decoded, query and fragment
dropped, a directory replaced by its index.html (else index.htm).

It knows nothing of Vexlink. Its output (JSON) lists every link, the broken ones (a local
target that does not exist), the links whose fragment names no id or <a name> of their target
document, and the files that no link of another document reaches (a page's links to itself,
its "#top" or an empty href, lead a visitor nowhere new). The url(...) and @import of every
style sheet of the tree (comments left out) are followed apart, so that a file reached only
from a style sheet shows as such; "css_links" lists each of them with its target.

    reach.py ROOT [--site http://www.example.org] [--out FILE.json]
"""
import argparse
import html
import html.entities
import html.parser
import json
import os
import re
import sys
import urllib.parse

LEGACY = {k for k in html.entities.html5 if not k.endswith(";")}
_REF = re.compile(r"&(#[0-9]+;?|#[xX][0-9a-fA-F]+;?|[A-Za-z][A-Za-z0-9]*;?)")


def attr_unescape(s):
    """Character references of an attribute value, as a browser decodes them: a legacy name
    without ";" stays as written before "=" or a letter or digit ("?a=1&copy=2")."""

    def repl(m):
        ref = m.group(1)
        if ref.startswith("#"):
            return html.unescape(m.group(0))
        if ref.endswith(";") and ref in html.entities.html5:
            return html.entities.html5[ref]
        name = ref.rstrip(";")
        for n in range(len(name), 0, -1):
            if name[:n] in LEGACY:
                after = m.string[m.start(1) + n : m.start(1) + n + 1]
                if after == "=" or after.isalnum():
                    return m.group(0)
                return html.entities.html5[name[:n]] + ref[n:]
        return m.group(0)

    return _REF.sub(repl, s)


# html.parser decodes attribute values with html.unescape; a browser follows the attribute rule.
html.parser.unescape = attr_unescape

# tag -> attributes that hold one URL
URL_ATTRS = {
    "a": ("href",),
    "area": ("href",),
    "link": ("href",),
    "img": ("src",),
    "script": ("src",),
    "iframe": ("src",),
    "frame": ("src",),
    "source": ("src",),
    "video": ("src", "poster"),
    "audio": ("src",),
    "track": ("src",),
    "embed": ("src",),
    "input": ("src",),
    "object": ("data",),
    "form": ("action",),
    "button": ("formaction",),
    "body": ("background",),
}
SRCSET_TAGS = ("img", "source")


def browser_url(value):
    """A URL attribute as a browser takes it: C0 controls and spaces at either end dropped,
    tabs and line breaks inside removed."""
    value = value.strip("".join(chr(c) for c in range(0x21)))
    return re.sub(r"[\t\n\r]", "", value)


def srcset_urls(value):
    """The URL of each candidate of a srcset (the HTML parsing algorithm, without checks of
    the descriptors)."""
    urls, pos, n = [], 0, len(value)
    space = " \t\n\r\f"
    while True:
        while pos < n and (value[pos] in space or value[pos] == ","):
            pos += 1
        if pos >= n:
            return urls
        start = pos
        while pos < n and value[pos] not in space:
            pos += 1
        url = value[start:pos]
        if url.endswith(","):
            urls.append(url.rstrip(","))
            continue
        urls.append(url)
        depth = False
        while pos < n:
            c = value[pos]
            pos += 1
            if depth:
                if c == ")":
                    depth = False
            elif c == "(":
                depth = True
            elif c == ",":
                break


def refresh_url(content):
    """The URL of a meta refresh content ("5; url=x.html"), or None."""
    m = re.match(r"\s*[0-9.]+\s*[;,]?\s*(.*)$", content, re.S)
    if not m or not m.group(1):
        return None
    rest = m.group(1)
    u = re.match(r"[uU]\s*[rR]\s*[lL]\s*=\s*(.*)$", rest, re.S)
    if u:
        rest = u.group(1)
    if rest[:1] in ("'", '"'):
        q = rest[0]
        rest = rest[1:]
        end = rest.find(q)
        if end >= 0:
            rest = rest[:end]
    return rest or None


class Links(html.parser.HTMLParser):
    # Elements whose text holds no markup, as a browser reads them (the parser knows only the
    # first two).
    CDATA_CONTENT_ELEMENTS = ("script", "style", "textarea", "title", "xmp", "iframe", "noembed",
                              "noframes")

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.links = []  # (tag, attribute, value as a browser reads it)
        self.base = None
        self.anchors = set()

    def handle_starttag(self, tag, attrs):
        first = {}
        for name, value in attrs:
            first.setdefault(name, value)  # a browser keeps the first of a name
        for name in ("id",):
            if first.get(name):
                self.anchors.add(first[name])
        if tag == "a" and first.get("name"):
            self.anchors.add(first["name"])
        if tag == "base" and self.base is None and first.get("href") is not None:
            self.base = first["href"]
        for attr in URL_ATTRS.get(tag, ()):
            if first.get(attr) is not None:
                self.links.append((tag, attr, first[attr]))
        if tag in SRCSET_TAGS and first.get("srcset") is not None:
            for url in srcset_urls(first["srcset"]):
                self.links.append((tag, "srcset", url))
        if (
            tag == "meta"
            and (first.get("http-equiv") or "").strip().lower() == "refresh"
            and first.get("content") is not None
        ):
            url = refresh_url(first["content"])
            if url is not None:
                self.links.append((tag, "content", url))

    handle_startendtag = handle_starttag


class Site:
    def __init__(self, root, site):
        self.root = os.path.realpath(root)
        self.site = site.rstrip("/") + "/"
        self.host = urllib.parse.urlsplit(self.site).netloc.lower()

    def rel(self, path):
        return os.path.relpath(path, self.root)

    def url_of(self, rel):
        return self.site + urllib.parse.quote(rel, errors="surrogateescape")

    def target(self, url):
        """(kind, relative file name or None) of an absolute URL: kind "local" for the own
        host (the file the server sends; a missing one keeps the name it would have), "other"
        otherwise."""
        parts = urllib.parse.urlsplit(url)
        if parts.scheme not in ("http", "https") or parts.netloc.lower() != self.host:
            return "other", None
        path = urllib.parse.unquote(parts.path or "/", errors="surrogateescape")
        name = os.path.normpath(os.path.join(self.root, path.lstrip("/")))
        if path.endswith("/") or os.path.isdir(name):
            if os.path.isdir(name):
                for index in ("index.html", "index.htm"):
                    if os.path.isfile(os.path.join(name, index)):
                        return "local", self.rel(os.path.join(name, index))
                return "local", self.rel(name) + "/"
            return "local", self.rel(name) + "/"  # "x.html/": the server finds nothing
        return "local", self.rel(name)

    def exists(self, rel):
        if rel is None or rel.endswith("/"):
            return rel is not None and os.path.isdir(os.path.join(self.root, rel))
        # Exact letter case: the file system compares names as they are.
        return os.path.isfile(os.path.join(self.root, rel))


def walk(root):
    """Every file below root, as relative names, hidden names (".x") left out as a walk of the
    site leaves them out."""
    files = []
    for d, dirs, names in os.walk(root, followlinks=True):
        dirs[:] = sorted(x for x in dirs if not x.startswith("."))
        for n in sorted(names):
            if not n.startswith("."):
                files.append(os.path.relpath(os.path.join(d, n), root))
    return files


CSS_URL = re.compile(r"""url\(\s*(?:"([^"]*)"|'([^']*)'|([^)\s]*))\s*\)""")
CSS_IMPORT = re.compile(r"""@import\s+(?:"([^"]*)"|'([^']*)')""")
CSS_COMMENT = re.compile(r"/\*.*?(?:\*/|$)", re.S)


def css_values(text):
    """The url(...) and @import values of a style sheet's text, comments left out, data: URLs
    and empty values too (they load nothing from the site)."""
    text = CSS_COMMENT.sub(" ", text)
    found = []
    for m in list(CSS_URL.finditer(text)) + list(CSS_IMPORT.finditer(text)):
        value = next(g for g in m.groups() if g is not None)
        if value and not value.lower().startswith("data:"):
            found.append((m.start(), value))
    return [v for _, v in sorted(found)]


def analyse(root, site_url):
    site = Site(root, site_url)
    files = walk(site.root)
    fileset = set(files)
    links, anchors = [], {}
    reached, css_reached = set(), set()
    for rel in files:
        if not rel.lower().endswith((".html", ".htm")):
            continue
        with open(os.path.join(site.root, rel), "rb") as f:
            text = f.read().decode("utf-8", errors="surrogateescape")
        p = Links()
        p.feed(text)
        p.close()
        anchors[rel] = sorted(p.anchors)
        doc_url = site.url_of(rel)
        base = urllib.parse.urljoin(doc_url, browser_url(p.base)) if p.base is not None else doc_url
        for tag, attr, value in p.links:
            url = browser_url(value)
            absolute = urllib.parse.urljoin(base, url)
            kind, target = site.target(absolute)
            if urllib.parse.urlsplit(absolute).scheme not in ("http", "https"):
                kind = "other"
            fragment = urllib.parse.urlsplit(absolute).fragment
            entry = {
                "doc": rel,
                "tag": tag,
                "attr": attr,
                "value": value,
                "kind": kind,
                "target": target,
                "fragment": fragment,
            }
            if kind == "local":
                entry["exists"] = site.exists(target)
                # A document's links to itself (its "#top", an empty href) lead nowhere new.
                if entry["exists"] and target != rel:
                    reached.add(target)
            links.append(entry)
    # What the url(...) and @import of the style sheets reach: every sheet of the tree is read,
    # as every HTML document is, whether a link reaches it or not.
    pending = [f for f in files if f.lower().endswith(".css")]
    seen = set()
    while pending:
        css = pending.pop()
        if css in seen:
            continue
        seen.add(css)
        with open(os.path.join(site.root, css), "rb") as f:
            text = f.read().decode("utf-8", errors="replace")
        for value in css_values(text):
            kind, target = site.target(urllib.parse.urljoin(site.url_of(css), browser_url(value)))
            if kind == "local" and site.exists(target) and target not in reached:
                css_reached.add(target)
                if target.lower().endswith(".css"):
                    pending.append(target)
    # Every style sheet of the tree, reached or not, for its own links: a checker that reads
    # style sheets reports their broken ones.
    css_links = []
    for rel in files:
        if not rel.lower().endswith(".css"):
            continue
        with open(os.path.join(site.root, rel), "rb") as f:
            text = f.read().decode("utf-8", errors="surrogateescape")
        for value in css_values(text):
            kind, target = site.target(urllib.parse.urljoin(site.url_of(rel), browser_url(value)))
            css_links.append({"sheet": rel, "value": value, "kind": kind, "target": target,
                              "exists": kind == "local" and site.exists(target)})
    broken = [e for e in links if e["kind"] == "local" and not e["exists"]]
    # A fragment names an id or <a name> as written or %-decoded; "" and "top" are the top.
    missing_anchors = [
        e
        for e in links
        if e["kind"] == "local"
        and e["exists"]
        and e["fragment"]
        and e["fragment"].lower() != "top"
        and e["target"] in anchors
        and e["fragment"] not in anchors[e["target"]]
        and urllib.parse.unquote(e["fragment"]) not in anchors[e["target"]]
    ]
    orphans = [f for f in files if f not in reached]
    return {
        "root": site.root,
        "files": files,
        "documents": len(anchors),
        "links": links,
        "broken": broken,
        "missing_anchors": missing_anchors,
        "reached": sorted(reached),
        "orphans": orphans,
        "orphans_reached_from_css": sorted(f for f in orphans if f in css_reached),
        "css_links": css_links,
    }


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("root")
    ap.add_argument("--site", default="http://www.example.org")
    ap.add_argument("--out")
    args = ap.parse_args()
    result = analyse(args.root, args.site)
    text = json.dumps(result, indent=1, ensure_ascii=False)
    if args.out:
        with open(args.out, "w", encoding="utf-8", errors="surrogateescape") as f:
            f.write(text)
    print(
        "%d files, %d documents, %d links (%d local), %d broken, %d missing anchors, "
        "%d files no link reaches (%d of them reached from style sheets)"
        % (
            len(result["files"]),
            result["documents"],
            len(result["links"]),
            sum(1 for e in result["links"] if e["kind"] == "local"),
            len(result["broken"]),
            len(result["missing_anchors"]),
            len(result["orphans"]),
            len(result["orphans_reached_from_css"]),
        )
    )


if __name__ == "__main__":
    sys.exit(main())
