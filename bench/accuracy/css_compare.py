#!/usr/bin/env python3
"""Vexlink's style sheet links and unmatched files against the reference, for one tree.

    css_compare.py REFERENCE.json BEFORE.json AFTER.json PREFIX

REFERENCE.json is reach.py's analysis of the tree; BEFORE.json and AFTER.json are Vexlink's
--json documents of two builds (one that reads no style sheets, one that does), both run on the
same tree with --all-tags. PREFIX is what Vexlink puts before the tree's relative names (the
directory as given on its command line, with its "/").

Prints the unmatched files of both builds beside the reference's orphans, and checks every link
that the second build records with the tag CSS against the reference's resolution of the same
style sheet link: the same target file, and broken exactly when the reference finds no file.
Exits 1 when a CSS link disagrees or the second build's unmatched files are not the reference's
orphans less those that only style sheets reach.
"""
import collections
import json
import sys


def main():
    ref_path, before_path, after_path, prefix = sys.argv[1:5]
    with open(ref_path, encoding="utf-8", errors="surrogateescape") as f:
        ref = json.load(f)
    with open(before_path) as f:
        before = json.load(f)
    with open(after_path) as f:
        after = json.load(f)

    def rel(name):
        return name[len(prefix):] if name.startswith(prefix) else name

    orphans = set(ref["orphans"])
    from_css = set(ref["orphans_reached_from_css"])
    un_before = {rel(u if isinstance(u, str) else u["path"]) for u in before["unmatched_files"]}
    un_after = {rel(u if isinstance(u, str) else u["path"]) for u in after["unmatched_files"]}
    print("unmatched files: %d before, %d after; reference: %d no link reaches, %d of them "
          "reached from style sheets" % (len(un_before), len(un_after), len(orphans),
                                         len(from_css)))
    print("before = reference orphans: %s" % (un_before == orphans))
    expected = orphans - from_css
    ok = un_after == expected
    print("after = reference orphans less those style sheets reach: %s" % ok)
    for name in sorted(un_after - expected):
        print("  after lists, reference does not expect: %s" % name)
    for name in sorted(expected - un_after):
        print("  reference expects, after does not list: %s" % name)
    for name in sorted(un_before - un_after):
        print("  no longer unmatched: %s" % name)

    # The reference's style sheet links, by (sheet, value): a sheet may name a value twice.
    wanted = collections.Counter()
    truth = {}
    for e in ref["css_links"]:
        if e["kind"] != "local":
            continue
        wanted[(e["sheet"], e["value"])] += 1
        truth[(e["sheet"], e["value"])] = (e["target"], e["exists"])
    seen = collections.Counter()
    disagree = 0
    broken = 0
    css_records = [r for r in after["links"] if r.get("tag") == "CSS"]
    for r in css_records:
        if r.get("kind") != "local":
            continue
        key = (rel(r["document"]), r["link"])
        seen[key] += 1
        if key not in truth:
            # A record of a <style> element or style attribute, which the reference does not
            # read, or a link the reference does not see.
            print("  CSS record the reference has no link for: %s: %s" % key)
            disagree += 1
            continue
        target, exists = truth[key]
        if r["broken"]:
            broken += 1
            print("  broken CSS link: %s: %s -> %s" % (key[0], key[1], rel(r["path"])))
        if bool(r["broken"]) == exists or (exists and rel(r["path"]) != target):
            print("  disagrees: %s: %s -> %s (broken %s); reference %s (exists %s)"
                  % (key[0], key[1], rel(r["path"]), r["broken"], target, exists))
            disagree += 1
    missed = [k for k in wanted if k not in seen]
    for k in missed:
        print("  reference link Vexlink has no CSS record for: %s: %s" % k)
    print("CSS records: %d (%d local, %d broken); reference style sheet links: %d local, "
          "%d distinct; %d disagree, %d not recorded"
          % (len(css_records), sum(1 for r in css_records if r.get("kind") == "local"), broken,
             sum(wanted.values()), len(wanted), disagree, len(missed)))
    b, a = before["summary"], after["summary"]
    print("summary before: %d documents, %d other files, %d links, %d broken local links"
          % (b["documents"], b["other_files"], b["links"], b["broken_local_links"]))
    print("summary after:  %d documents, %d other files, %d links, %d broken local links"
          % (a["documents"], a["other_files"], a["links"], a["broken_local_links"]))
    # Every broken link of the first build is still broken in the second: no finding is lost.
    key = lambda r: (r["document"], r["line"], r["link"])
    broken_before = {key(r) for r in before["links"] if r["broken"]}
    lost = broken_before - {key(r) for r in after["links"] if r["broken"]}
    new = [r for r in after["links"] if r["broken"] and key(r) not in broken_before]
    print("broken links lost: %d; new: %d (%d of them CSS)"
          % (len(lost), len(new), sum(1 for r in new if r.get("tag") == "CSS")))
    return 0 if ok and not disagree and not missed and not lost else 1


if __name__ == "__main__":
    sys.exit(main())
