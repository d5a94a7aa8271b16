#!/usr/bin/env python3
"""Cases of the copied-lines check on small trees of made-up QML files."""

import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(
    os.path.dirname(__file__), "..", "..", "..", "scripts", "qml_duplicates.py")

BLOCK = [f"    property int value{i}: {i}" for i in range(6)]


def item(lines, root="Item"):
    return "import QtQuick\n\n" + root + " {\n" + "\n".join(lines) + "\n}\n"


class CopiedLines(unittest.TestCase):
    def check(self, files, allowed=""):
        with tempfile.TemporaryDirectory() as root:
            qml = os.path.join(root, "qml")
            for path, text in files.items():
                os.makedirs(os.path.dirname(os.path.join(qml, path)), exist_ok=True)
                with open(os.path.join(qml, path), "w", encoding="utf-8") as handle:
                    handle.write(text)
            allow = os.path.join(root, "allowed.txt")
            with open(allow, "w", encoding="utf-8") as handle:
                handle.write(allowed)
            run = subprocess.run([sys.executable, SCRIPT, qml, allow], capture_output=True, text=True)
            return run.returncode, run.stdout

    def test_a_copied_run_fails_and_names_both_places(self):
        code, out = self.check({"A.qml": item(BLOCK), "B.qml": item(["    id: b"] + BLOCK)})
        self.assertEqual(code, 1)
        self.assertIn("A.qml:4 ~ B.qml:5 (6 lines; 1 run(s))", out)

    def test_five_lines_are_no_run(self):
        code, _ = self.check({"A.qml": item(BLOCK[:5]), "B.qml": item(BLOCK[:5], "Rectangle")})
        self.assertEqual(code, 0)

    def test_indentation_blank_lines_and_comments_do_not_hide_a_copy(self):
        spread = ["", "        // note"] + [line.strip() for line in BLOCK[:3]] + [""] + BLOCK[3:]
        code, _ = self.check({"A.qml": item(BLOCK), "B.qml": item(spread)})
        self.assertEqual(code, 1)

    def test_a_justified_pair_passes_in_either_order_and_from_any_folder(self):
        files = {"a/A.qml": item(BLOCK), "b/B.qml": item(BLOCK)}
        code, _ = self.check(files, "B.qml A.qml  # both say the same\n")
        self.assertEqual(code, 0)

    def test_an_entry_without_a_reason_is_refused(self):
        code, _ = self.check({"A.qml": item(BLOCK), "B.qml": item(BLOCK)}, "A.qml B.qml\n")
        self.assertNotEqual(code, 0)

    def test_a_stale_entry_fails(self):
        code, out = self.check({"A.qml": item(BLOCK), "B.qml": item(["    id: b"])},
                               "A.qml B.qml  # they used to match\n")
        self.assertEqual(code, 1)
        self.assertIn("no longer shares a run", out)

    def test_a_run_in_more_than_eight_places_is_a_common_shape(self):
        files = {f"F{i}.qml": item(BLOCK) for i in range(9)}
        self.assertEqual(self.check(files)[0], 0)
        files = {f"F{i}.qml": item(BLOCK) for i in range(8)}
        self.assertEqual(self.check(files)[0], 1)


if __name__ == "__main__":
    unittest.main()
