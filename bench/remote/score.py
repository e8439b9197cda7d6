#!/usr/bin/env python3
"""Scores the tools of the remote bench against the fates, each from its own output, and
prints one table row per tool with the server's counts.

    score.py WORK TOOL ...

WORK/fates.json is the truth: a URL is broken when its fate is 404, 410 or 500, or its host
name does not resolve. WORK/results/TOOL.* hold what run.sh kept: the tool's output, its wall
time and exit status (TOOL.time: "SECONDS STATUS"), the server's counts (TOOL.stats.json).
A URL counts as reported broken when the tool's output marks any link to it broken (URLs told
apart by urlkey.py's key). found: broken and reported; missed: broken and not reported (also
when the tool did not check it); false: reported and not broken. "unverified" counts the URLs
a tool marks neither fine nor broken (Vexlink's JSON "unverified", when the build has it);
"URLs named" counts the URLs of the fates that the tool's output names at all.
WORK/results/summary.json gets the rows and the lists behind them.
"""
import collections
import csv
import html
import json
import os
import re
import sys

from urlkey import key_host, url_key


def vexlink(results):
    """{key: "broken" | "ok" | "unverified"} from the --json document, whose "link" is the
    attribute as the document spells it (character references not decoded)."""
    with open(os.path.join(results, "vexlink.json")) as f:
        doc = json.load(f)
    verdicts = {}
    for link in doc.get("links", []):
        if link.get("kind") != "remote":
            continue
        key = url_key(html.unescape(link.get("link", "")))
        if key is None:
            continue
        if link.get("broken"):
            verdict = "broken"
        elif link.get("unverified"):
            verdict = "unverified"
        else:
            verdict = "ok"
        if verdicts.get(key) != "broken":
            verdicts[key] = verdict
    return verdicts


def htmlproofer(results):
    """html-proofer 3 lists each failed external URL once ("External link URL failed...", on
    standard error); the others it checked are fine, but its output does not say which it
    checked (it asks one URL for all those that differ only in their query values)."""
    verdicts = {}
    for stream in ("out", "err"):
        with open(os.path.join(results, "html-proofer." + stream), errors="replace") as f:
            for m in re.finditer(r"External link (\S+) failed", f.read()):
                key = url_key(m.group(1))
                if key:
                    verdicts[key] = "broken"
    return verdicts


def linkinator(results, name):
    with open(os.path.join(results, name + ".out"), errors="replace") as f:
        text = f.read()
    start = text.find("{")
    doc = json.loads(text[start:]) if start >= 0 else {"links": []}
    verdicts = {}
    for link in doc.get("links", []):
        key = url_key(link.get("url", ""))
        if key is None or key_host(key) in ("localhost", "127.0.0.1"):
            continue
        state = link.get("state")
        verdict = "broken" if state == "BROKEN" else "ok" if state == "OK" else "skipped"
        if verdicts.get(key) != "broken":
            verdicts[key] = verdict
    return verdicts


def linkchecker(results):
    """The CSV output: "urlname" (the link as written; "url" is LinkChecker's own normalisation,
    which spells a query's "+" as "%20") and "valid"."""
    with open(os.path.join(results, "linkchecker.out"), errors="replace", newline="") as f:
        rows = [line for line in f if not line.startswith("#")]
    verdicts = {}
    for row in csv.DictReader(rows, delimiter=";"):
        url = row.get("urlname") or ""
        key = url_key(url)
        if key is None:
            continue
        verdict = "ok" if row.get("valid") == "True" else "broken"
        if verdicts.get(key) != "broken":
            verdicts[key] = verdict
    return verdicts


READERS = {
    "vexlink": vexlink,
    "html-proofer": htmlproofer,
    "linkinator": lambda r: linkinator(r, "linkinator"),
    "linkinator-retry": lambda r: linkinator(r, "linkinator-retry"),
    "linkchecker": linkchecker,
}


def main():
    work = sys.argv[1]
    results = os.path.join(work, "results")
    with open(os.path.join(work, "fates.json")) as f:
        fates = json.load(f)
    hosts = fates["hosts"]
    truth = {k: (v is None or v >= 400) for k, v in fates["urls"].items()}
    broken = {k for k, b in truth.items() if b}
    rows = []
    header = ("| tool | wall s | exit | requests | connections | most in flight to one host | "
              "429 answers | broken found / missed / false | unverified | URLs named |")
    print(header)
    print("|" + "---|" * (header.count("|") - 1))
    for tool in sys.argv[2:]:
        row = {"tool": tool}
        try:
            with open(os.path.join(results, tool + ".time")) as f:
                seconds, status = f.read().split()
            with open(os.path.join(results, tool + ".stats.json")) as f:
                stats = json.load(f)
            verdicts = READERS[tool](results)
        except (OSError, ValueError, KeyError) as e:
            print("| %s | (no result: %s) |" % (tool, e))
            continue
        reported = {k for k, v in verdicts.items() if v == "broken"}
        found = reported & broken
        missed = broken - reported
        false = {k for k in reported - broken if k in truth}
        unknown = sorted(k for k in verdicts if k not in truth)
        unverified = {k for k, v in verdicts.items() if v == "unverified"}
        checked = len([k for k in verdicts if k in truth])
        false_by_role = collections.Counter(hosts.get(key_host(k), {}).get("role", "?")
                                            for k in false)
        row.update({
            "wall_s": float(seconds), "exit": int(status), "requests": stats["requests"],
            "by_method": stats["by_method"], "connections": stats["connections"],
            "max_in_flight_one_host": stats["max_in_flight_one_host"],
            "max_in_flight_host": stats["max_in_flight_host"],
            "answers_429": stats["answers_429"], "robots_txt": stats["robots_txt"],
            "unknown_requests": stats["unknown_urls"], "found": len(found),
            "host_done_s": {h: stats["hosts"].get(h, {}).get("last_s") for h, v in hosts.items()
                            if v["role"] in ("rate_limited", "head_refusing", "slow")},
            "missed": len(missed), "false": len(false), "unverified": len(unverified),
            "checked": checked, "false_by_role": dict(false_by_role),
            "missed_urls": sorted(missed), "false_urls": sorted(false),
            "reported_unknown_urls": unknown,
        })
        rows.append(row)
        print("| %s | %.1f | %d | %d | %d | %d | %d | %d / %d / %d | %d | %d |" % (
            tool, row["wall_s"], row["exit"], row["requests"], row["connections"],
            row["max_in_flight_one_host"], row["answers_429"], row["found"], row["missed"],
            row["false"], row["unverified"], checked))
    print()
    print("truth: %d URLs, %d broken (%d answer 404, 410 or 500; %d on names that do not "
          "resolve)" % (len(truth), len(broken),
                        sum(1 for v in fates["urls"].values() if v is not None and v >= 400),
                        sum(1 for v in fates["urls"].values() if v is None)))
    for name, info in sorted(hosts.items()):
        if info["role"] == "rate_limited":
            print("floor of the rate-limited host %s: %d URLs at most 20 a second and 4 in flight "
                  "of %d ms each: %.1f s" % (name, info["urls"], info["latency_ms"],
                                              max(info["urls"] / 20.0,
                                                  info["urls"] * info["latency_ms"] / 4000.0)))
    for row in rows:
        detail = ", ".join("%s %d" % kv for kv in sorted(row["false_by_role"].items()))
        methods = ", ".join("%s %d" % kv for kv in sorted(row["by_method"].items()))
        done = ", ".join("%s %s s" % (h, t) for h, t in sorted(row["host_done_s"].items())
                         if t is not None)
        print("%s: requests %s; busiest host %s; robots.txt %d%s%s%s" % (
            row["tool"], methods, row["max_in_flight_host"], row["robots_txt"],
            "; last answer of " + done if done else "",
            "; false alarms by host role: " + detail if detail else "",
            "; %d reported URLs the fates do not know" % len(row["reported_unknown_urls"])
            if row["reported_unknown_urls"] else ""))
    with open(os.path.join(results, "summary.json"), "w") as f:
        json.dump(rows, f, indent=1)
    return 0


if __name__ == "__main__":
    sys.exit(main())
