#!/usr/bin/env python3
"""Breaks a copy of a documentation tree the ways sites break, with a fixed seed, and writes
what was done (the truth the evaluation holds the suggestions against).

    break_tree.py TREE SEED TRUTH.json

TREE is changed in place (give it a copy). Breakages, each on files no other breakage touches:
  move     a file moved to another folder of the tree
  case     a file renamed in another letter case
  ext      a .html file renamed to .htm
  word     a file renamed with a word added ("intro.html" -> "intro-guide.html")
  folder   a folder moved under another folder (its files and subfolders with it)
  typo     one link of a document written with a typing slip in its file name (a letter
           dropped, doubled, replaced or two swapped), in names of 4 letters or more
  delete   a file deleted outright: for its links, the right answer is no suggestion
The breakages are independent, as a site's changes mostly are: no two of them touch files of
the same name or stem (a file deleted while another of its name moves cannot be told from one
that moved, by any rule). The truth holds every path's new place (null for a deleted one) and
each typo'd link.
"""
import json
import os
import random
import re
import shutil
import sys

COUNTS = {"move": 30, "case": 12, "ext": 12, "word": 12, "folder": 5, "typo": 40, "delete": 30}
WORDS = ["guide", "old", "intro", "draft", "notes", "v2", "full"]
HREF = re.compile(rb'(href|src)="([^"#?:]+)((?:[#?][^"]*)?)"')


def files_and_folders(tree):
    files, folders = [], []
    for dirpath, dirnames, filenames in os.walk(tree):
        dirnames.sort()
        rel = os.path.relpath(dirpath, tree)
        rel = "" if rel == "." else rel
        if rel:
            folders.append(rel)
        for name in sorted(filenames):
            files.append(os.path.join(rel, name) if rel else name)
    return files, folders


def linked_targets(tree, files):
    """The files some relative href or src of an HTML document names, and by how many links."""
    names = set(files)
    count = {}
    for f in files:
        if not f.endswith(".html"):
            continue
        with open(os.path.join(tree, f), "rb") as fh:
            text = fh.read()
        for m in HREF.finditer(text):
            link = m.group(2).decode("utf-8", "replace")
            target = os.path.normpath(os.path.join(os.path.dirname(f), link))
            if target in names:
                count[target] = count.get(target, 0) + 1
    return count


def slip(name, rnd):
    stem, ext = os.path.splitext(name)
    letters = [i for i, c in enumerate(stem) if c.isalpha()]
    if len(stem) < 4 or len(letters) < 2:
        return None
    kind = rnd.choice(["swap", "drop", "double", "replace"])
    i = rnd.choice(letters)
    s = list(stem)
    if kind == "swap" and i + 1 < len(s) and s[i + 1].isalpha() and s[i] != s[i + 1]:
        s[i], s[i + 1] = s[i + 1], s[i]
    elif kind == "drop":
        del s[i]
    elif kind == "double":
        s.insert(i, s[i])
    else:
        s[i] = rnd.choice([c for c in "etaoinshrdlu" if c != s[i]])
    new = "".join(s) + ext
    return new if new != name else None


def main():
    tree, seed, truth_path = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    rnd = random.Random(seed)
    files, folders = files_and_folders(tree)
    linked = linked_targets(tree, files)
    taken = set()  # paths no other breakage may touch
    moved = {}     # old path -> new path, or None when deleted
    kinds = {}     # old path -> breakage kind
    existing = set(files)

    stems = set()  # the name stems (and their words) the breakages so far touched
    added = set()  # the words the renames added

    def words(path):
        stem = os.path.splitext(os.path.basename(path))[0].lower()
        return {stem} | set(re.split(r"[-_]", stem))

    def free(path):
        return (path not in taken and path != "index.html" and not path.startswith("_static")
                and not (words(path) & (stems | added)))

    # Folders first: a few small ones, moved under another folder.
    moved_folders = []
    candidates = [d for d in folders if not d.startswith("_")]
    rnd.shuffle(candidates)
    done = 0
    for d in candidates:
        if done == COUNTS["folder"]:
            break
        inside = [f for f in files if f.startswith(d + "/")]
        if not 2 <= len(inside) <= 40 or any(f in taken for f in inside):
            continue
        # No chains: a folder that holds a moved one, or lies in one, stays where it is.
        if any(m.startswith(d + "/") or d.startswith(m + "/") for m in moved_folders):
            continue
        if not any(f in linked for f in inside):
            continue
        parents = [p for p in folders if p != d and not p.startswith(d + "/")
                   and not d.startswith(p + "/") and not p.startswith("_")
                   and os.path.isdir(os.path.join(tree, p))
                   and not any(p.startswith(m + "/") or p == m for m in moved_folders)]
        if not parents:
            continue
        parent = rnd.choice(parents)
        new = os.path.join(parent, os.path.basename(d))
        if os.path.exists(os.path.join(tree, new)):
            continue
        if any(words(f) & stems for f in inside):
            continue
        shutil.move(os.path.join(tree, d), os.path.join(tree, new))
        moved_folders += [d, new]
        for f in inside:
            stems.update(words(f))
        for f in inside:
            moved[f] = new + f[len(d):]
            kinds[f] = "folder"
            taken.add(f)
            existing.discard(f)
            existing.add(moved[f])
        done += 1

    pool = [f for f in files if f in linked and free(f) and f.endswith((".html", ".png", ".txt"))]
    rnd.shuffle(pool)
    target_folders = [d for d in folders if not d.startswith("_")
                      and os.path.isdir(os.path.join(tree, d))] + [""]

    def rename(old, new, kind):
        stems.update(words(old))
        stems.add(os.path.splitext(os.path.basename(new))[0].lower())
        added.update(words(new) - words(old))
        os.makedirs(os.path.dirname(os.path.join(tree, new)) or tree, exist_ok=True)
        os.rename(os.path.join(tree, old), os.path.join(tree, new))
        moved[old] = new
        kinds[old] = kind
        taken.add(old)
        taken.add(new)
        existing.discard(old)
        existing.add(new)

    for kind in ["delete", "word", "ext", "case", "move"]:
        done = 0
        while done < COUNTS[kind] and pool:
            old = pool.pop()
            if not free(old) or old not in existing:
                continue
            folder, name = os.path.split(old)
            stem, ext = os.path.splitext(name)
            new = None
            if kind == "move":
                other = rnd.choice(target_folders)
                if other != folder:
                    new = os.path.join(other, name) if other else name
            elif kind == "case":
                new = os.path.join(folder, name.capitalize() if name != name.capitalize()
                                   else name.upper())
            elif kind == "ext":
                if ext == ".html":
                    new = os.path.join(folder, stem + ".htm")
            elif kind == "word":
                word = rnd.choice(WORDS)
                joined = stem + "-" + word if rnd.random() < 0.7 else word + "_" + stem
                new = os.path.join(folder, joined + ext)
            else:
                os.remove(os.path.join(tree, old))
                stems.update(words(old))
                moved[old] = None
                kinds[old] = kind
                taken.add(old)
                existing.discard(old)
                done += 1
                continue
            if new is not None and (words(new) - words(old)) & stems:
                continue
            if new is None or new in existing or any(
                    e.lower() == new.lower() for e in existing if e != old
                    and os.path.dirname(e) == os.path.dirname(new)):
                continue
            rename(old, new, kind)
            done += 1

    # Typos: one link of a document, to a file no breakage touched, written with a slip.
    typos = []
    documents = [f for f in sorted(existing) if f.endswith(".html") and f not in moved.values()]
    rnd.shuffle(documents)
    for doc in documents:
        if len(typos) == COUNTS["typo"]:
            break
        path = os.path.join(tree, doc)
        with open(path, "rb") as fh:
            text = fh.read()
        matches = list(HREF.finditer(text))
        rnd.shuffle(matches)
        for m in matches:
            link = m.group(2).decode("utf-8", "replace")
            target = os.path.normpath(os.path.join(os.path.dirname(doc), link))
            if target not in existing or target in taken or not target.endswith(".html"):
                continue
            folder, name = os.path.split(link)
            new_name = slip(name, rnd)
            if new_name is None:
                continue
            new_link = os.path.join(folder, new_name) if folder else new_name
            new_target = os.path.normpath(os.path.join(os.path.dirname(doc), new_link))
            if new_target in existing:
                continue
            old_bytes = m.group(0)
            new_bytes = old_bytes.replace(b'"' + m.group(2), b'"' + new_link.encode(), 1)
            text = text[:m.start()] + new_bytes + text[m.end():]
            with open(path, "wb") as fh:
                fh.write(text)
            typos.append({"document": doc, "link": new_link + m.group(3).decode("utf-8", "replace"),
                          "target": target})
            break

    with open(truth_path, "w") as fh:
        json.dump({"seed": seed, "moved": moved, "kinds": kinds, "typos": typos}, fh, indent=1)
    counts = {}
    for k in kinds.values():
        counts[k] = counts.get(k, 0) + 1
    counts["typo"] = len(typos)
    print("broken:", ", ".join(f"{k} {v}" for k, v in sorted(counts.items())))


if __name__ == "__main__":
    main()
