#!/usr/bin/env python3
"""Finds runs of six or more identical lines that two places of the QML
files share, and fails on a pair of files that the allow-list does not
justify, or on an allow-list entry that no longer matches a pair.

    scripts/qml_duplicates.py [--list] QML_DIR ALLOW_LIST

Lines are compared with their indentation folded; blank lines, comments,
imports and lines of lone brackets are passed over. A run of lines that
stands in more than eight places is the shape of every such item (a plain
text's font lines, say), not a copy, and is not counted. Pairs are named
by file name, so files may move between folders. Each allow-list line is
"A.qml B.qml  # why the two stay apart" (the two names in either order).
"""

import os
import re
import sys
from collections import defaultdict

RUN = 6
COMMON = 8
SKIPPED = re.compile(r"^(import\b|pragma\b|//|/\*|\*|[{}()\[\],;]*$)")


def code_lines(path):
    """The file's lines that count, each as (text, line number)."""
    lines = []
    with open(path, encoding="utf-8") as handle:
        for number, raw in enumerate(handle, start=1):
            text = " ".join(raw.split())
            if text and not SKIPPED.match(text):
                lines.append((text, number))
    return lines


def qml_files(root):
    for folder, _, names in os.walk(root):
        for name in sorted(names):
            if name.endswith(".qml") or name.endswith(".js"):
                yield os.path.join(folder, name)


def shared_runs(files):
    """Maps each pair of file names to its runs: (first lines, last lines, length)."""
    places = defaultdict(list)
    for name, lines in files.items():
        for start in range(len(lines) - RUN + 1):
            window = tuple(text for text, _ in lines[start:start + RUN])
            places[window].append((name, start))
    starts = defaultdict(set)
    for spots in places.values():
        if len(spots) < 2 or len(spots) > COMMON:
            continue
        for i, (a, sa) in enumerate(spots):
            for b, sb in spots[i + 1:]:
                key, offsets = ((a, b), (sa, sb)) if (a, sa) <= (b, sb) else ((b, a), (sb, sa))
                starts[key].add(offsets)
    runs = {}
    for key, offsets in starts.items():
        a, b = key
        found = []
        for sa, sb in sorted(offsets):
            if (sa - 1, sb - 1) in offsets:
                continue  # inside a run already counted from its start
            length = RUN
            while (sa + length - RUN + 1, sb + length - RUN + 1) in offsets:
                length += 1
            found.append((files[a][sa][1], files[b][sb][1], length))
        runs[key] = found
    return runs


def read_allowed(path):
    allowed = {}
    with open(path, encoding="utf-8") as handle:
        for raw in handle:
            text = raw.split("#", 1)
            names = text[0].split()
            if not names:
                continue
            if len(names) != 2 or len(text) < 2 or not text[1].strip():
                sys.exit(f"{path}: '{raw.strip()}' is not 'A.qml B.qml  # reason'")
            allowed[tuple(sorted(names))] = text[1].strip()
    return allowed


def main(argv):
    listing = "--list" in argv
    args = [a for a in argv if a != "--list"]
    if len(args) != 2:
        sys.exit(__doc__)
    root, allow_path = args
    files = {}
    for path in qml_files(root):
        name = os.path.basename(path)
        if name in files:
            sys.exit(f"two files named {name} under {root}")
        files[name] = code_lines(path)
    runs = shared_runs(files)
    allowed = read_allowed(allow_path)
    failed = False
    for (a, b), found in sorted(runs.items()):
        first_a, first_b, length = max(found, key=lambda run: run[2])
        row = f"{a}:{first_a} ~ {b}:{first_b} ({length} lines; {len(found)} run(s))"
        if listing:
            print(row)
        elif tuple(sorted((a, b))) not in allowed:
            print(f"copied lines: {row}")
            failed = True
    pairs = {tuple(sorted(key)) for key in runs}
    for pair in sorted(set(allowed) - pairs):
        print(f"allowed pair no longer shares a run, remove it: {pair[0]} {pair[1]}")
        failed = True
    if failed:
        print("Share the lines through a component or a function, or justify the pair in "
              + allow_path)
        return 1
    if not listing:
        print(f"{len(files)} files, {len(pairs)} allowed pairs")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
