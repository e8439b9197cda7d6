#!/usr/bin/env python3
"""Scores the crawl bench: each tool's broken links on a served tree, and Vexlink's crawl
against its own disk scan.

    score.py WORK_DIR [TREE ...]

WORK_DIR holds what run.sh left there: for each TREE the served copy (TREE/), reach.py's
analyses of the untouched copy (TREE-before.json) and of the broken copy with the served address
as the site's (TREE-ref.json), and results/ with served.txt ("TREE URL FAST_URL" lines) and
each run's TREE.NAME.out / .err / .time / .access.log (and .json for Vexlink, .log for wget).

A crawler reports URLs; each is mapped back to the file the server sends for it (reach.py's
mapping: %-decoded, query and fragment dropped, a folder's index.html). The truth is by those
files: a broken target is a file that some link of the tree (of its HTML, or a url() or @import
of a style sheet) leads to and that the tree does not have; it is injected when no link led to a
missing file of that name before inject.py, and crawlable when a link that leads to it stands in
a document or style sheet that the start page reaches over links that work (a crawler can find
no other). Per tool: found (injected targets it reports broken), missed (crawlable ones it does
not), false (targets it reports broken that the tree has, or that no link leads to as a browser
reads the pages), and the crawlable targets broken before inject.py that it reports.

Vexlink is also held against its own disk scan, broken link by broken link (document and link
as written), with the page URLs of the crawl mapped back to tree paths; every difference is
printed with its cause where the data shows one. With --against, its unmatched files are held
against the disk scan's.
"""
import collections
import csv
import json
import os
import re
import sys
import urllib.parse

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "accuracy"))
from reach import Site, attr_unescape, browser_url  # noqa: E402

csv.field_size_limit(1 << 30)

PEERS = ("linkinator", "linkchecker", "linkchecker-fast", "wget")


def css_broken(analysis):
    """The missing targets of the style sheets' url() and @import."""
    return {e["target"] for e in analysis.get("css_links", [])
            if e["kind"] == "local" and not e["exists"]}


def load(path):
    with open(path, encoding="utf-8", errors="surrogateescape") as f:
        return json.load(f)


def key(value):
    """A link as a browser reads it: character references decoded, blanks at either end
    dropped (the same key as bench/accuracy/compare.py)."""
    return attr_unescape(value).strip(" \t\n\r\f")


class Tree:
    """The truth of one served tree."""

    def __init__(self, work, name, url, other_urls=()):
        self.name = name
        self.url = url
        # The tree's other addresses (linkchecker-fast's port): the same files.
        self.aliases = {urllib.parse.urlsplit(u).netloc.lower() for u in other_urls}
        self.ref = load(os.path.join(work, name + "-ref.json"))
        before = load(os.path.join(work, name + "-before.json"))
        self.root = self.ref["root"]
        self.site = Site(self.root, url.rstrip("/"))
        self.documents = set()
        self.links_to = collections.defaultdict(set)  # target -> documents that link to it
        edges = collections.defaultdict(set)
        for e in self.ref["links"]:
            if e["kind"] != "local":
                continue
            self.links_to[e["target"]].add(e["doc"])
            if e["exists"]:
                edges[e["doc"]].add(e["target"])
        documents = {e["doc"] for e in self.ref["links"]}
        # Documents are what reach.py parsed (.html and .htm: nginx sends both as text/html).
        self.documents = set(self.ref["files"]) & (
            documents | {f for f in self.ref["files"] if f.lower().endswith((".html", ".htm"))}
        )
        # Style sheets' url() and @import count as links of the sheet (the tools that read
        # style sheets report their missing targets; the trees have a few).
        css_edges = collections.defaultdict(set)
        for e in self.ref["css_links"]:
            if e["kind"] == "local":
                self.links_to[e["target"]].add(e["sheet"])
                css_edges[e["sheet"]].add(e["target"])
        self.broken = {e["target"] for e in self.ref["broken"]} | css_broken(self.ref)
        was_broken = {e["target"] for e in before["broken"]} | css_broken(before)
        self.injected = self.broken - was_broken
        self.old = self.broken & was_broken
        # What a crawl from the start page can reach: documents over links that work, and the
        # files their links and the style sheets among those files lead to.
        start = self.site.target(url)[1]
        self.reached = {start}
        pending = [start]
        while pending:
            doc = pending.pop()
            for t in edges.get(doc, ()):
                if t not in self.reached and t in self.documents:
                    self.reached.add(t)
                    pending.append(t)
        self.reached_files = set(self.reached)
        for doc in self.reached:
            self.reached_files |= edges.get(doc, set())
        pending = [f for f in self.reached_files if f in css_edges]
        while pending:
            for t in css_edges[pending.pop()]:
                if t not in self.reached_files:
                    self.reached_files.add(t)
                    if t in css_edges:
                        pending.append(t)
        self.crawlable = {t for t in self.injected if self.links_to[t] & self.reached_files}
        self.crawlable_old = {t for t in self.old if self.links_to[t] & self.reached_files}

    def exists(self, target):
        return self.site.exists(target)

    def path_of(self, url):
        """The tree path the server sends for an absolute URL, or None for another host."""
        parts = urllib.parse.urlsplit(url)
        if parts.netloc.lower() in self.aliases:
            url = urllib.parse.urlunsplit(parts._replace(netloc=self.site.host))
        kind, target = self.site.target(url)
        return target if kind == "local" else None

    def doc_path(self, document):
        """A document as a tool names it (a URL, an absolute or a relative path) as a tree
        path."""
        if re.match(r"[a-zA-Z][a-zA-Z0-9+.-]*://", document):
            return self.path_of(document)
        if os.path.isabs(document):
            return os.path.relpath(os.path.realpath(document), self.root)
        prefix = os.path.basename(self.root) + "/"
        return document[len(prefix) :] if document.startswith(prefix) else document


class Report:
    """What one run reported: broken target paths, with (document, target) pairs where the tool
    names the page it found them on."""

    def __init__(self):
        self.targets = set()
        self.pairs = set()
        self.urls = {}  # target -> one URL the tool named for it

    def add(self, tree, url, parent=None):
        target = tree.path_of(url)
        if target is None:
            return
        self.targets.add(target)
        self.urls.setdefault(target, url)
        if parent is not None:
            doc = tree.doc_path(parent)
            if doc is not None:
                self.pairs.add((doc, target))


def read_linkinator(tree, path):
    rep = Report()
    try:
        data = load(path)
    except (OSError, ValueError):
        return None
    for link in data.get("links", []):
        if link.get("state") == "BROKEN":
            rep.add(tree, link["url"], link.get("parent"))
    return rep


def read_linkchecker(tree, path):
    rep = Report()
    try:
        with open(path, encoding="utf-8", errors="surrogateescape", newline="") as f:
            rows = list(csv.DictReader((line for line in f if not line.startswith("#")),
                                       delimiter=";"))
    except OSError:
        return None
    for row in rows:
        if row.get("valid") == "False" and row.get("url"):
            rep.add(tree, row["url"], row.get("parentname") or None)
    return rep


def read_wget(tree, path):
    """The URLs under "Found N broken links." at the end of wget's log; wget names no page."""
    rep = Report()
    try:
        with open(path, encoding="utf-8", errors="surrogateescape") as f:
            lines = f.read().splitlines()
    except OSError:
        return None
    listing = False
    for line in lines:
        if re.match(r"Found \d+ broken links?\.", line):
            listing = True
            continue
        if listing:
            if line.startswith("FINISHED"):
                break
            if line.strip():
                rep.add(tree, line.strip())
    return rep


def vexlink_broken(tree, path):
    """The broken local links of a Vexlink JSON document: {(document, link key): target}, and
    the set of documents it read; None when there is no document."""
    try:
        data = load(path)
    except (OSError, ValueError):
        return None
    broken, documents, records = {}, set(), 0
    spellings = collections.defaultdict(set)  # tree path -> the document names it was read as
    for link in data.get("links", []):
        doc = tree.doc_path(link["document"])
        documents.add(doc)
        spellings[doc].add(link["document"])
        if link.get("kind") != "local" or not link.get("broken"):
            continue
        records += 1
        target = None
        where = link.get("path")
        if where:
            target = tree.doc_path(where)
        if target is None and re.match(r"https?://", link["document"]):
            target = tree.path_of(
                urllib.parse.urljoin(link["document"], browser_url(attr_unescape(link["link"])))
            )
        broken[(doc, key(link["link"]))] = target
    unmatched = {tree.doc_path(u["path"]) for u in data.get("unmatched_files", [])}
    return {"broken": broken, "documents": documents, "unmatched": unmatched,
            "summary": data.get("summary", {}), "records": records,
            "twice": {d: sorted(v) for d, v in spellings.items() if len(v) > 1}}


def vexlink_report(tree, found):
    rep = Report()
    for (doc, _), target in found["broken"].items():
        if target is not None:
            rep.targets.add(target)
            rep.pairs.add((doc, target))
    return rep


def access(path):
    """The lines of a run's slice of the access log: (method, status, uri)."""
    out = []
    try:
        with open(path, encoding="utf-8", errors="surrogateescape") as f:
            for line in f:
                m = re.match(r'\S+ (\S+) (\d+) \d+ "(.*?)" ', line)
                if m:
                    out.append((m.group(1), int(m.group(2)), m.group(3)))
    except OSError:
        pass
    return out


def times(path):
    try:
        with open(path) as f:
            wall, cpu, rss, status = f.read().split()
        return float(wall), float(cpu), int(rss) / 1024.0, int(status)
    except (OSError, ValueError):
        return None


def answers(tree, log):
    """target -> the statuses nginx gave for it in a run."""
    got = collections.defaultdict(set)
    for _, status, uri in log:
        target = tree.path_of(tree.url.rstrip("/") + uri)
        if target is not None:
            got[target].add(status)
    return got


def why_crawl_lacks(tree, crawl, doc, link, target):
    """Why a broken link of the disk scan is not among the crawl's."""
    if doc not in crawl["documents"]:
        if doc not in tree.reached:
            return "the crawl never fetched %s: no link of a page it reaches leads there" % doc
        return "UNEXPLAINED: the crawl never fetched %s, which the start page reaches" % doc
    absolute = urllib.parse.urljoin(tree.site.url_of(doc), browser_url(link))
    if tree.path_of(absolute) is None:
        return "out of scope on the server: %s names another host" % absolute
    if target is not None and target.endswith("/"):
        return "a folder without index.html: the server answers it"
    return "UNEXPLAINED: the crawl read %s and found this link not broken" % doc


def why_disk_lacks(tree, disk, doc, link, target):
    """Why a broken link of the crawl is not among the disk scan's."""
    if target is not None and os.path.isdir(os.path.join(tree.root, target.rstrip("/"))):
        return "a folder without index.html: on disk it exists, the server refuses it"
    if doc not in disk["documents"]:
        return "UNEXPLAINED: the disk scan read no document %s" % doc
    return "UNEXPLAINED: the disk scan found %s -> %s" % (link, target)


def score_tree(work, tree, rows, notes):
    res = os.path.join(work, "results")
    print("== %s at %s" % (tree.name, tree.url))
    print(
        "truth: %d documents, %d the start page reaches; %d missing targets, %d of them "
        "injected (%d crawlable: a reached document links them), %d broken before (%d "
        "crawlable)"
        % (len(tree.documents), len(tree.reached), len(tree.broken), len(tree.injected),
           len(tree.crawlable), len(tree.old), len(tree.crawlable_old))
    )
    found_vexlink = {}
    reports = []
    for name in ("vexlink-disk", "vexlink-crawl", "vexlink-against") + PEERS:
        t = times(os.path.join(res, "%s.%s.time" % (tree.name, name)))
        if t is None:
            continue
        base = os.path.join(res, "%s.%s" % (tree.name, name))
        if name.startswith("vexlink"):
            found = vexlink_broken(tree, base + ".json")
            found_vexlink[name] = found
            rep = vexlink_report(tree, found) if found else None
        elif name == "linkinator":
            rep = read_linkinator(tree, base + ".out")
        elif name.startswith("linkchecker"):
            rep = read_linkchecker(tree, base + ".out")
        else:
            rep = read_wget(tree, base + ".log")
        reports.append((name, t, rep, access(base + ".access.log")))

    for name, (wall, cpu, rss, status), rep, log in reports:
        methods = collections.Counter(m for m, _, _ in log)
        distinct = len({(m, u) for m, _, u in log})
        req = "%d (%s)" % (len(log), ", ".join("%s %d" % kv for kv in sorted(methods.items())))
        if len(log) > distinct:
            req += ", %d asked again" % (len(log) - distinct)
        pages = {tree.path_of(tree.url.rstrip("/") + u) for _, _, u in log} & tree.documents
        fetched = "%d / %d" % (len(pages & tree.reached), len(tree.reached))
        if not log:
            req, fetched = "0", "-"
        if status == 124:
            rows.append((tree.name, name, "> %.0f" % wall, "%.1f" % cpu, "%.0f" % rss,
                         "time-out", req, fetched, "", "", "", ""))
            continue
        if rep is None:
            rows.append((tree.name, name, "%.1f" % wall, "%.1f" % cpu, "%.0f" % rss,
                         str(status), req, fetched, "no output", "", "", ""))
            continue
        found = rep.targets & tree.injected
        missed = tree.crawlable - rep.targets
        false = rep.targets - tree.broken
        old, old_truth = rep.targets & tree.old, tree.crawlable_old
        if name == "vexlink-disk":
            # The disk scan reads every document, reached or not: held against all of them.
            missed = tree.injected - rep.targets
            old_truth = tree.old
        seconds = "%.3f" % wall if wall < 10 else "%.1f" % wall
        rows.append((tree.name, name, seconds, "%.2f" % cpu, "%.0f" % rss, str(status), req,
                     fetched, "%d / %d" % (len(found), len(tree.injected)), str(len(missed)),
                     str(len(false)), "%d / %d" % (len(old), len(old_truth))))
        got = answers(tree, log)
        for t in sorted(missed):
            asked = sorted(got.get(t, ()))
            notes.append("%s %s missed: %s (linked from %d documents, e.g. %s; %s)" % (
                tree.name, name, t, len(tree.links_to[t]), sorted(tree.links_to[t])[0],
                "answered %s" % asked if asked else "never asked"))
        for t in sorted(old_truth - old):
            asked = sorted(got.get(t, ()))
            notes.append("%s %s missed (broken before): %s (linked from %s; %s)" % (
                tree.name, name, t, ", ".join(sorted(tree.links_to[t])[:3]),
                "answered %s" % asked if asked else "never asked"))
        for t in sorted(false):
            asked = sorted(got.get(t, ()))
            if os.path.isdir(os.path.join(tree.root, t.rstrip("/"))):
                what = "a folder of the tree"
            elif tree.exists(t):
                what = "the tree has it"
            elif t not in tree.links_to:
                what = "no link of the tree leads there as a browser reads the pages"
            else:
                what = "UNEXPLAINED"
            notes.append("%s %s false: %s (%s; %s)" % (
                tree.name, name, rep.urls.get(t, t),
                "answered %s" % asked if asked else "not asked in this run", what))

    fields = ("directories", "documents", "other_files", "links", "broken_local_links",
              "missing_files", "unmatched_files")
    for name, found in found_vexlink.items():
        if found:
            counts = found["summary"]
            print("%s summary: %s%s" % (name, ", ".join(
                "%s %s" % (f.replace("_", " "), counts.get(f, "-")) for f in fields),
                "; bounds reached: %s" % ", ".join(counts["crawl_bounds_reached"])
                if counts.get("crawl_bounds_reached") else ""))
    disk = found_vexlink.get("vexlink-disk")
    for crawl_name in ("vexlink-crawl", "vexlink-against"):
        crawl = found_vexlink.get(crawl_name)
        if not disk or not crawl:
            continue
        d, c = disk["broken"], crawl["broken"]
        only_disk = sorted(set(d) - set(c))
        only_crawl = sorted(set(c) - set(d))
        print("%s against the disk scan: %d broken links (document, link) on disk, %d in the "
              "crawl, %d in both, %d only on disk, %d only in the crawl"
              % (crawl_name, len(d), len(c), len(set(d) & set(c)), len(only_disk),
                 len(only_crawl)))
        causes = collections.Counter()
        for doc, link in only_disk:
            why = why_crawl_lacks(tree, crawl, doc, link, d[(doc, link)])
            causes[re.sub(r" [^ ]+\.html?(:|,|$)", r" DOC\1", why)] += 1
            notes.append("%s %s lacks: %s: %s -> %s" % (tree.name, crawl_name, doc, link, why))
        for doc, link in only_crawl:
            why = why_disk_lacks(tree, disk, doc, link, c[(doc, link)])
            causes[why] += 1
            notes.append("%s %s adds: %s: %s -> %s" % (tree.name, crawl_name, doc, link, why))
        for why, n in causes.most_common():
            print("  %d: %s" % (n, why))
        if crawl["twice"]:
            print("  %d broken link records in all: the crawl read %d pages under more than one "
                  "URL, which the server answers with one file: %s"
                  % (crawl["records"], len(crawl["twice"]), "; ".join(
                      " = ".join(v) for v in sorted(crawl["twice"].values()))))
        if crawl_name == "vexlink-against":
            du, cu = disk["unmatched"], crawl["unmatched"]
            print("vexlink-against unmatched files: %d, disk scan %d, %s"
                  % (len(cu), len(du), "the same" if cu == du else
                     "%d only in the crawl, %d only on disk" % (len(cu - du), len(du - cu))))
            for f in sorted(cu - du):
                linked = tree.links_to.get(f, set())
                if linked and not linked & tree.reached:
                    why = "linked only from documents the crawl cannot reach (%s)" % (
                        ", ".join(sorted(linked)[:3]))
                elif not linked:
                    why = "UNEXPLAINED: no link of the tree leads to it"
                else:
                    why = "UNEXPLAINED: a reached document links it (%s)" % sorted(
                        linked & tree.reached)[0]
                notes.append("%s unmatched only in the crawl: %s: %s" % (tree.name, f, why))
            for f in sorted(du - cu):
                notes.append("%s unmatched only on disk: %s" % (tree.name, f))


def main():
    work = sys.argv[1]
    served = {}
    with open(os.path.join(work, "results", "served.txt")) as f:
        for line in f:
            name, url, *others = line.split()
            served[name] = (url, others)
    names = sys.argv[2:] or list(served)
    rows, notes = [], []
    for name in names:
        if name in served:
            score_tree(work, Tree(work, name, *served[name]), rows, notes)
    header = ("tree", "tool", "wall s", "CPU s", "peak MiB", "exit", "requests",
              "reachable documents fetched", "injected found", "crawlable missed", "false",
              "crawlable broken before found")
    print("| " + " | ".join(header) + " |")
    print("|" + "---|" * len(header))
    for row in rows:
        print("| " + " | ".join(row) + " |")
    with open(os.path.join(work, "results", "notes.txt"), "w", encoding="utf-8",
              errors="surrogateescape") as f:
        for line in notes:
            f.write(line + "\n")
    for line in notes[:60]:
        print(line)
    if len(notes) > 60:
        print("... %d more lines in %s" % (len(notes) - 60,
                                           os.path.join(work, "results", "notes.txt")))


if __name__ == "__main__":
    main()
