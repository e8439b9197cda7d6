#!/usr/bin/env python3
"""Draws the include graph of src/ by folder and checks that it only points downward.

The layers, lowest first (a folder may include its own headers and those of lower layers):

    base  ->  config, log, url  ->  store, cache  ->  net, paths  ->  scan, report  ->  crawl
    ->  job  ->  app

Prints one line per folder with the folders it includes, then "layers: ok", or the offending
includes and a non-zero exit status.
"""
import os
import re
import sys

RANK = {"base": 0, "config": 1, "log": 1, "url": 1, "store": 2, "cache": 2, "net": 3, "paths": 3,
        "scan": 4, "report": 4, "crawl": 5, "job": 6, "app": 7}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([a-z_]+)/[^"]+"', re.M)


def main():
    src = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "src")
    edges = {}
    bad = []
    for folder in sorted(os.listdir(src)):
        path = os.path.join(src, folder)
        if not os.path.isdir(path):
            continue
        if folder not in RANK:
            bad.append(f"{folder}/: a folder the layer list does not know")
            continue
        for dirpath, _, files in os.walk(path):
            for name in sorted(files):
                if not name.endswith((".h", ".cpp")):
                    continue
                file = os.path.join(dirpath, name)
                with open(file, encoding="utf-8", errors="replace") as f:
                    text = f.read()
                for target in INCLUDE.findall(text):
                    if target not in RANK:
                        continue  # a test or system folder, not a layer
                    if target != folder:
                        edges.setdefault(folder, set()).add(target)
                    if target != folder and RANK[target] >= RANK[folder]:
                        rel = os.path.relpath(file, src)
                        bad.append(f"{rel}: includes {target}/ (layer {RANK[target]}) "
                                   f"from {folder}/ (layer {RANK[folder]})")
    for folder in sorted(RANK, key=lambda f: (RANK[f], f)):
        targets = sorted(edges.get(folder, ()), key=lambda f: (RANK[f], f))
        print(f"{folder:7} -> {', '.join(targets) if targets else '(nothing)'}")
    if bad:
        print("\n".join(bad))
        print("layers: upward or sideways includes found")
        return 1
    print("layers: ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
