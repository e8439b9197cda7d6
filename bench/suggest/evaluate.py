#!/usr/bin/env python3
"""Holds the suggestions of a scan of a broken tree against the truth of break_tree.py.

    evaluate.py TRUTH.json ORIG.json BROKEN.json [FIXED.json]

ORIG.json is Vexlink's --json of the tree before it was broken, BROKEN.json of the broken copy
(with its suggestions), FIXED.json of the broken copy after `git apply` of the --fix-diff. Each
broken local link record of BROKEN.json is traced back to its record in the tree as it was
(its document's old place, the link as it was before a typo) and so to its old target; the
right answer is that target's new place, or no suggestion when it was deleted. Links that were
broken already before are not counted. Prints the counts by breakage, per link record and per
breakage (a breakage is right when all its links get the right answer, wrong when one gets a
wrong one), and exits 1 when a goal is missed: 90% of the breakages with an answer right, no
deleted file with a suggestion, no link with a suggestion in the diff still broken after it.
"""
import json
import os
import posixpath
import sys
from urllib.parse import unquote


def load(path):
    with open(path) as fh:
        return json.load(fh)


def strip_root(path):
    return path.split("/", 1)[1] if "/" in path else ""


def resolve(document, link):
    """The file a local link of document leads to, relative to the tree's root."""
    for cut in "#?":
        link = link.split(cut, 1)[0]
    link = unquote(link)
    if link.startswith("/"):
        return posixpath.normpath(link.lstrip("/"))
    return posixpath.normpath(posixpath.join(posixpath.dirname(document), link))


def main():
    truth = load(sys.argv[1])
    orig = load(sys.argv[2])
    broken = load(sys.argv[3])
    fixed = load(sys.argv[4]) if len(sys.argv) > 4 else None
    moved = truth["moved"]
    kinds = truth["kinds"]
    back = {new: old for old, new in moved.items() if new is not None}
    typos = {(t["document"], t["link"]): t for t in truth["typos"]}

    records = {}
    for r in orig["links"]:
        records[(strip_root(r["document"]), r["link"])] = r

    tally = {}        # kind -> [right, wrong, missing] per link record
    breakages = {}    # breakage id -> list of outcomes
    wrong_lines = []
    for r in broken["links"]:
        if r["kind"] != "local" or r["found"] is not False:
            continue
        doc = strip_root(r["document"])
        old_doc = back.get(doc, doc)
        typo = typos.get((doc, r["link"]))
        if typo is not None:
            kind, breakage, expected = "typo", "typo " + doc + " " + r["link"], typo["target"]
        else:
            before = records.get((old_doc, r["link"]))
            if before is None or before["found"] is not True:
                continue  # broken before, or not a link of the tree as it was
            target = strip_root(before["path"])
            if old_doc in moved:
                # The document moved: its relative links now lead elsewhere. Counted apart
                # from the breakages (the links of documents that stayed to a file that moved).
                kind, breakage, expected = "moved-doc", old_doc, moved.get(target, target)
            elif target in moved:
                kind, breakage, expected = kinds[target], target, moved[target]
            else:
                continue
        suggestion = r.get("suggestion")
        got = resolve(doc, suggestion) if suggestion else None
        if expected is None:
            outcome = "right" if got is None else "wrong"
        elif got is None:
            outcome = "missing"
        else:
            outcome = "right" if got == expected else "wrong"
        if outcome == "missing" and os.environ.get("SHOW_MISSING") and kind != "moved-doc":
            print(f"  missing ({kind}): {doc}: {r['link']} (right: {expected})")
        if outcome == "wrong":
            wrong_lines.append(f"  wrong ({kind}): {doc}: {r['link']} -> {suggestion}"
                               f" (right: {expected})")
        t = tally.setdefault(kind, {"right": 0, "wrong": 0, "missing": 0})
        t[outcome] += 1
        breakages.setdefault((kind, breakage), []).append(outcome)

    print("link records by breakage (right / wrong / missing):")
    for kind in sorted(tally):
        t = tally[kind]
        print(f"  {kind:7} {t['right']:5} {t['wrong']:5} {t['missing']:5}")
    per = {"answer": [0, 0, 0], "deleted": [0, 0, 0]}
    for (kind, _), outcomes in breakages.items():
        if kind == "moved-doc":
            continue
        key = "deleted" if kind == "delete" else "answer"
        if "wrong" in outcomes:
            per[key][1] += 1
        elif all(o == "right" for o in outcomes):
            per[key][0] += 1
        else:
            per[key][2] += 1
    a, d = per["answer"], per["deleted"]
    total = sum(a)
    share = 100.0 * a[0] / total if total else 100.0
    print(f"breakages with a right answer: {total}: right {a[0]} ({share:.1f}%), wrong {a[1]},"
          f" missing {a[2]}")
    print(f"deleted files (right answer: none): {sum(d)}: none {d[0]}, wrong {d[1]}")
    records_total = sum(sum(t.values()) for k, t in tally.items() if k not in ("delete", "moved-doc"))
    records_right = sum(t["right"] for k, t in tally.items() if k not in ("delete", "moved-doc"))
    if records_total:
        print(f"link records with a right answer: {records_total}: right {records_right}"
              f" ({100.0 * records_right / records_total:.1f}%)")
    for line in wrong_lines[:int(os.environ.get("SHOW_WRONG", "20"))]:
        print(line)
    status = 0
    if share < 90.0:
        print("goal missed: fewer than 90% of the breakages with an answer got it")
        status = 1
    if d[1] > 0:
        print("goal missed: a deleted file got a suggestion")
        status = 1
    if fixed is not None:
        suggested = {(strip_root(r["document"]), r["link"]) for r in broken["links"]
                     if r.get("suggestion") and r["kind"] == "local" and r["found"] is False}
        # After the diff, a fixed link has its new text; one still broken with its old text
        # that had a suggestion was not fixed.
        still = [(strip_root(r["document"]), r["link"]) for r in fixed["links"]
                 if r["kind"] == "local" and r["found"] is False
                 and (strip_root(r["document"]), r["link"]) in suggested]
        left_out = int(sys.argv[5]) if len(sys.argv) > 5 else 0
        print(f"after git apply: {len(suggested)} suggested links, {len(still)} still broken"
              f" ({left_out} listed as not in the fix)")
        if len(still) > left_out:
            print("goal missed: a link in the diff is still broken after it")
            status = 1
    return status


if __name__ == "__main__":
    sys.exit(main())
