#!/usr/bin/env python3
"""Scores each tool's broken links (and Vexlink's orphans) against the reference (reach.py).

    compare.py WORK_DIR

WORK_DIR holds what run.sh left there: ref-before.json and ref-after.json (reach.py on the
untouched and on the broken tree), changes.json (inject.py), the tools' outputs
(vexlink-links.csv, vexlink-orphans-before.txt, vexlink-orphans-after.txt, chl.tsv,
htmlproofer.out) and times.tsv ("<tool>\t<seconds>\t<exit status>", 124 for a time-out).

A link is the pair (document, link as a browser reads it: character references decoded, blanks
at either end dropped). Broken, by the reference: its local target does not exist. Injected:
broken after the changes and not before (the documents renamed by the changes carried over).
A tool's report is scored link by link: found (of the injected), missed, the links broken
before the changes that it reports, and false alarms: reported links whose target exists and
whose fragment, if any, names an anchor there (a browser reaches them).
"""
import csv
import json
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from reach import attr_unescape  # noqa: E402

csv.field_size_limit(1 << 30)


def key(value):
    return attr_unescape(value).strip(" \t\n\r\f")


def no_fragment(value):
    return value.split("#", 1)[0]


def load(path):
    with open(path, encoding="utf-8", errors="surrogateescape") as f:
        return json.load(f)


def vexlink_pairs(path, output, site):
    """Broken pairs of the CSV report (report 4): local or server-root targets not found; and
    with CheckAnchors the lines "anchor not found: #<fragment> [<link>] in <document>"."""
    pairs = set()
    with open(path, encoding="utf-8", errors="surrogateescape", newline="") as f:
        for row in csv.DictReader(f):
            if row.get("found") == "No":
                pairs.add((row["document"], key(row["link"]), True))
    prefix = site.rstrip("/") + "/"
    with open(output, encoding="utf-8", errors="surrogateescape") as f:
        for line in f:
            m = re.match(r"anchor not found: #.* \[(.*)\] in (.*)$", line.rstrip("\n"))
            if m:
                doc = m.group(2)
                doc = doc[len(prefix) :] if doc.startswith(prefix) else doc
                pairs.add((doc, key(m.group(1)), True))
    return pairs


def vexlink_orphans(path):
    """The files of the orphans report (report 2): the lines under "Bytes  File"."""
    files, table = [], False
    with open(path, encoding="utf-8", errors="surrogateescape") as f:
        for line in f:
            line = line.rstrip("\n")
            if re.match(r"\s*Bytes\s+File$", line):
                table = True
                continue
            if table and re.match(r"^ *[0-9]+  ", line) and len(line) > 14:
                files.append(line[14:])
    return files


def chl_pairs(path):
    pairs = set()
    with open(path, encoding="utf-8", errors="surrogateescape") as f:
        for line in f:
            fields = line.rstrip("\n").split("\t")
            if len(fields) == 3:  # anything else is a message of node's
                pairs.add((fields[0], key(fields[1]), True))
    return pairs


HP_PATTERNS = [
    re.compile(r"internally linking to (.*), which does not exist"),
    re.compile(r"internal image (.*) does not exist"),
    re.compile(r"internal script (.*) does not exist"),
    re.compile(r"trying to find hash of (.*), but .* does not exist"),
    re.compile(r"linking to (.*), but .* does not exist"),
    re.compile(r"linking to internal hash (#.*) that does not exist"),
]


def htmlproofer_pairs(path, sites, fragments):
    """Issues of html-proofer's report: "- <file>" then "  *  <message> (line n)". With its
    fragments dropped (--url-swap) a link is known without its fragment only."""
    pairs, doc, other = set(), None, []
    with open(path, encoding="utf-8", errors="surrogateescape") as f:
        for line in f:
            line = line.rstrip("\n")
            if line.startswith("- "):
                doc = line[2:]
                for site in sites:
                    for p in (site.rstrip("/") + "/", "./" + site.rstrip("/") + "/"):
                        if doc.startswith(p):
                            doc = doc[len(p) :]
                continue
            if not line.startswith("  *  ") or doc is None:
                continue
            message = re.sub(r" \(line \d+\)$", "", line[5:])
            for pattern in HP_PATTERNS:
                m = pattern.match(message)
                if m:
                    pairs.add((doc, key(m.group(1)), fragments))
                    break
            else:
                other.append((doc, message))
    return pairs, other


class Truth:
    def __init__(self, before, after, changes):
        renamed = dict(changes["renamed"])
        self.broken = {(e["doc"], key(e["value"])) for e in after["broken"]}
        self.anchors = {(e["doc"], key(e["value"])) for e in after["missing_anchors"]}
        was_broken = {(renamed.get(e["doc"], e["doc"]), key(e["value"])) for e in before["broken"]}
        was_anchor = {
            (renamed.get(e["doc"], e["doc"]), key(e["value"])) for e in before["missing_anchors"]
        }
        self.injected = self.broken - was_broken
        self.injected_anchors = self.anchors - was_anchor
        self.old = self.broken - self.injected
        self.old_anchors = self.anchors - self.injected_anchors

    def matches(self, reported, truth):
        """The pairs of truth that the reported pairs name (a pair known without its fragment
        names every pair of its document with that link before the "#")."""
        exact = {(d, v) for d, v, whole in reported if whole}
        loose = {(d, no_fragment(v)) for d, v, whole in reported if not whole}
        return {p for p in truth if p in exact or (p[0], no_fragment(p[1])) in loose}

    def false_alarms(self, reported):
        real = self.broken | self.anchors
        bad = set()
        for d, v, whole in reported:
            if whole and (d, v) not in real:
                bad.add((d, v))
            if not whole and not any(
                p[0] == d and no_fragment(p[1]) == no_fragment(v) for p in real
            ):
                bad.add((d, v))
        return bad


def main():
    work = sys.argv[1]
    before = load(os.path.join(work, "ref-before.json"))
    after = load(os.path.join(work, "ref-after.json"))
    changes = load(os.path.join(work, "changes.json"))
    truth = Truth(before, after, changes)
    times = {}
    with open(os.path.join(work, "times.tsv")) as f:
        for line in f:
            tool, secs, status = line.split()
            times[tool] = (float(secs), int(status))

    print(
        "reference: %d links broken after the changes, %d of them injected (%d before); "
        "%d links to missing anchors, %d of them injected"
        % (
            len(truth.broken),
            len(truth.injected),
            len(truth.old),
            len(truth.anchors),
            len(truth.injected_anchors),
        )
    )
    site = after["root"]  # the real path of the tree, as the tools name its files
    tools = []
    if "vexlink" in times:
        pairs = vexlink_pairs(
            os.path.join(work, "vexlink-links.csv"), os.path.join(work, "vexlink.out"), site
        )
        tools.append(("vexlink", pairs, []))
    if "check-html-links" in times and times["check-html-links"][1] != 124:
        tools.append(("check-html-links", chl_pairs(os.path.join(work, "chl.tsv")), []))
    for name, whole in (("html-proofer", True), ("html-proofer-nofrag", False)):
        if name in times and times[name][1] != 124:
            pairs, other = htmlproofer_pairs(
                os.path.join(work, name + ".out"), (site, os.path.join(work, "site")), whole
            )
            tools.append((name, pairs, other))

    rows = []
    details = []
    for name, pairs, other in tools:
        found = truth.matches(pairs, truth.injected)
        found_anchors = truth.matches(pairs, truth.injected_anchors)
        old = truth.matches(pairs, truth.old)
        false = truth.false_alarms(pairs)
        rows.append(
            (
                name,
                "%d / %d" % (len(found), len(truth.injected)),
                str(len(truth.injected - found)),
                "%d / %d" % (len(found_anchors), len(truth.injected_anchors)),
                "%d / %d" % (len(old), len(truth.old)),
                str(len(false)),
                "%.1f" % times[name][0],
            )
        )
        for d, v in sorted(truth.injected - found):
            details.append("%s missed: %s: %s" % (name, d, v))
        for d, v in sorted(truth.injected_anchors - found_anchors):
            details.append("%s missed anchor: %s: %s" % (name, d, v))
        for d, v in sorted(false)[:20]:
            details.append("%s false alarm: %s: %s" % (name, d, v))
        if len(false) > 20:
            details.append("%s false alarms: %d more" % (name, len(false) - 20))
        for d, message in other[:5]:
            details.append("%s other issue: %s: %s" % (name, d, message))
        if len(other) > 5:
            details.append("%s other issues: %d more" % (name, len(other) - 5))
    for name, (secs, status) in sorted(times.items()):
        if status == 124:
            rows.append((name, "time-out", "", "", "", "", "> %.0f" % secs))

    header = (
        "tool",
        "injected broken found",
        "missed",
        "injected anchors found",
        "broken before found",
        "false alarms",
        "seconds",
    )
    print("| " + " | ".join(header) + " |")
    print("|" + "---|" * len(header))
    for row in rows:
        print("| " + " | ".join(row) + " |")
    for line in details:
        print(line)

    # Every local link of Vexlink's CSV report: the file it names against the reference's.
    if "vexlink" in times:
        targets = {
            (e["doc"], key(e["value"])): e["target"] for e in after["links"] if e["kind"] == "local"
        }
        prefix = site.rstrip("/") + "/"
        same, differ = 0, []
        path = os.path.join(work, "vexlink-links.csv")
        with open(path, encoding="utf-8", errors="surrogateescape", newline="") as f:
            for row in csv.DictReader(f):
                pair = (row["document"], key(row["link"]))
                if row["kind"] != "local" or pair not in targets:
                    continue
                target = row["target"]
                target = target[len(prefix) :] if target.startswith(prefix) else target
                if target == targets[pair]:
                    same += 1
                else:
                    differ.append((pair, target, targets[pair]))
        print(
            "vexlink targets: %d local links, %d name the reference's file, %d another"
            % (same + len(differ), same, len(differ))
        )
        for (d, v), got, want in differ[:10]:
            print("  %s: %s -> %s (reference: %s)" % (d, v, got, want))

    # Vexlink's orphans against the reference, on the untouched and on the broken tree.
    for when, ref in (("before", before), ("after", after)):
        path = os.path.join(work, "vexlink-orphans-%s.txt" % when)
        if not os.path.exists(path):
            continue
        listed = set(vexlink_orphans(path))
        expected = set(ref["orphans"])
        false = sorted(listed - expected)
        missed = sorted(expected - listed)
        css = set(ref["orphans_reached_from_css"])
        print(
            "vexlink orphans %s the changes: %d listed, %d by the reference, %d false "
            "(a link of another document reaches them), %d missed; %d of them are reached "
            "only from style sheets"
            % (when, len(listed), len(expected), len(false), len(missed), len(css & listed))
        )
        for name in false[:20]:
            print("  false orphan: " + name)
        for name in missed[:20]:
            print("  missed orphan: " + name)


if __name__ == "__main__":
    main()
