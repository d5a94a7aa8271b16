#!/usr/bin/env python3
"""Runs qmllint over the interface's QML and fails on the unqualified or
unknown names it finds; its other warnings are printed as notes. It also
fails on a text size written as a number outside the controls folder, and
on a size read from the theme outside the scale: the views take their sizes
from the TextSize scale, which follows the theme's base size.

    qml_lint.py QMLLINT JSON_OUT QML_DIR PROGRAM_DIR -- QMLLINT_ARGS...
    qml_lint.py --sizes QML_DIR      (the size rule alone)

The context objects the program publishes (setContextProperty in
PROGRAM_DIR) are declared in QML_DIR/context_names.txt; qmllint cannot be
told of them, so its "Unqualified access" to a declared name is dropped
here, and the list must match the names the program sets.
"""
import json
import os
import re
import subprocess
import sys


# Names the engine knows that Qt 6.4's type descriptions leave out.
UNLISTED_GLOBALS = {"StandardKey"}

# What fails the check: a name qmllint cannot resolve (an unqualified name,
# a type, a property bound or read). Its other warnings are printed only.
NAME_MESSAGES = [
    re.compile(r"^Unqualified access"),
    re.compile(r"was not found\. Did you add all import paths\?$"),
    re.compile(r"is used but it is not resolved$"),
    re.compile(r'^Binding assigned to "\w+", but no property'),
    re.compile(r'^Property "\w+" not found on type'),
    re.compile(r'^Cannot resolve alias'),
    re.compile(r'^no matching signal found for handler'),
]


def names_a_name(message):
    return any(p.search(message) for p in NAME_MESSAGES)


# A member read through a reference typed only by a base type (a Loader's
# item, a parent, a `property Item`, the ListView.view of a delegate, the
# application object) belongs to the object's real type, which qmllint
# cannot know there; and a list from C++ is a JavaScript array at run time,
# whose methods 6.4's qmllint does not know.
LOOSE_TYPES = ("QQuickItem", "QObject", "QQuickItemView", "QQmlApplication")
ARRAY_METHODS = ("indexOf", "includes", "some", "every", "filter", "map", "slice", "concat", "join")


def loosely_typed(message):
    found = re.match(r'^Property "(\w+)" not found on type "(\w+)"$', message)
    if found is None:
        return False
    member, owner = found.groups()
    return owner in LOOSE_TYPES or (owner == "QVariantList" and member in ARRAY_METHODS)


# A text size binding (font.pixelSize, a font group's or Qt.font's pixelSize,
# pointSize, a control's label size) whose expression holds a number. Only
# the controls folder, where the scale and the text controls live, may write
# one.
SIZE_BINDING = re.compile(r"\b(pixelSize|pointSize|\w*[lL]abelSize)\s*:\s*(.*)$")
NUMBER = re.compile(r"(?<![\w.])\d+(\.\d+)?(?![\w.])")
SIZE_FOLDERS = ("controls",)
# The theme's own sizes; only the scale reads them, and the window that binds
# the scale's base to the theme.
THEME_SIZE = re.compile(r"\btheme\.(base|large|small|note)FontSize\b")
SCALE_FILE = os.path.join("controls", "TextSize.qml")
SCALE_BINDING = re.compile(r"\btarget:\s*TextSize\b")


def literal_sizes(qml_dir):
    findings = []
    for root, folders, entries in os.walk(qml_dir):
        folders.sort()
        in_controls = os.path.relpath(root, qml_dir).split(os.sep)[0] in SIZE_FOLDERS
        for name in sorted(entries):
            if not name.endswith((".qml", ".js")):
                continue
            path = os.path.join(root, name)
            relative = os.path.relpath(path, qml_dir)
            with open(path, encoding="utf-8") as f:
                for number, line in enumerate(f, start=1):
                    code = line.split("//", 1)[0]
                    if relative != SCALE_FILE and THEME_SIZE.search(code) and not SCALE_BINDING.search(code):
                        findings.append("%s:%d: a size read from the theme (%s); take it from TextSize"
                                        % (relative, number, code.strip()))
                    if in_controls:
                        continue
                    for found in SIZE_BINDING.finditer(code):
                        if NUMBER.search(found.group(2)):
                            findings.append("%s:%d: a literal text size (%s); take it from TextSize"
                                            % (relative, number, code.strip()))
    return findings


def declared_names(path):
    names = set()
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if line:
                names.add(line)
    return names


def published_names(program_dir):
    names = set()
    pattern = re.compile(r'setContextProperty\(\s*QStringLiteral\("(\w+)"\)')
    for name in sorted(os.listdir(program_dir)):
        if name.endswith(".cpp"):
            with open(os.path.join(program_dir, name), encoding="utf-8") as f:
                names.update(pattern.findall(f.read()))
    return names


# Qt 6.4's qmllint takes a delegate or an inline component for a document of
# its own and does not see the ids of the file around it (pragma
# ComponentBehavior: Bound, which tells it, comes with 6.5); the engine
# resolves them, so a file's own ids count as known.
def document_ids(text):
    return set(re.findall(r"\bid:\s*(\w+)", text))


def main():
    if sys.argv[1:2] == ["--sizes"]:
        sizes = literal_sizes(sys.argv[2])
        for line in sizes:
            print(line)
        return 1 if sizes else 0

    split = sys.argv.index("--")
    qmllint, json_out, qml_dir, program_dir = sys.argv[1:split]
    lint_args = sys.argv[split + 1:]

    names = declared_names(os.path.join(qml_dir, "context_names.txt"))
    published = published_names(program_dir)
    if names != published:
        print("context_names.txt does not match the program's context objects:")
        for name in sorted(published - names):
            print("  not declared: " + name)
        for name in sorted(names - published):
            print("  not published: " + name)
        return 1

    files = []
    for root, _, entries in os.walk(qml_dir):
        files += [os.path.join(root, e) for e in sorted(entries) if e.endswith((".qml", ".js"))]
    subprocess.run([qmllint] + lint_args + ["--json", json_out] + sorted(files),
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
    with open(json_out, encoding="utf-8") as f:
        report = json.load(f)

    findings, notes = literal_sizes(qml_dir), []
    for entry in report["files"]:
        path = entry["filename"]
        with open(path, encoding="utf-8") as f:
            text = f.read()
        units = text.encode("utf-16-le")
        ids = document_ids(text)
        for w in entry["warnings"]:
            if w["type"] != "warning":
                continue
            message = w["message"]
            if message == "Unqualified access":
                start = 2 * w["charOffset"]
                name = units[start:start + 2 * w["length"]].decode("utf-16-le")
                if name in names or name in ids or name in UNLISTED_GLOBALS:
                    continue
                message += ": " + name
            where = "%s:%d:%d: " % (os.path.relpath(path, qml_dir), w.get("line", 0), w.get("column", 0))
            if not names_a_name(message):
                notes.append(where + message)
            elif not loosely_typed(message):
                findings.append(where + message)
        if not entry.get("success", True) and not entry["warnings"]:
            findings.append("%s: qmllint could not read it" % os.path.relpath(path, qml_dir))

    for line in notes:
        print("note: " + line)
    for line in findings:
        print(line)
    print("%d files, %d unqualified or unknown names or literal text sizes" % (len(report["files"]), len(findings)))
    return 1 if findings else 0


if __name__ == "__main__":
    sys.exit(main())
