#!/usr/bin/env python3
"""Cases of the lint's text size rule on small trees of made-up QML files."""

import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "qml_lint.py")


def text_item(*lines):
    return "import QtQuick\n\nText {\n" + "".join("    " + line + "\n" for line in lines) + "}\n"


class LiteralTextSizes(unittest.TestCase):
    def check(self, files):
        with tempfile.TemporaryDirectory() as root:
            for path, text in files.items():
                os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
                with open(os.path.join(root, path), "w", encoding="utf-8") as handle:
                    handle.write(text)
            run = subprocess.run([sys.executable, SCRIPT, "--sizes", root], capture_output=True, text=True)
            return run.returncode, run.stdout

    def test_a_number_in_a_view_fails_and_names_the_line(self):
        cases = [
            "font.pixelSize: 12",
            "font.pixelSize: selected ? 13 : TextSize.body",
            "font.pixelSize: TextSize.base - 2",
            "font.pointSize: 9.5",
            "font: Qt.font({ family: theme.fontFamily, pixelSize: 11 })",
            "font { family: theme.fontFamily; pixelSize: 10 }",
            "automateLabelSize: 9",
        ]
        for binding in cases:
            with self.subTest(binding=binding):
                code, out = self.check({"timeline/Ruler.qml": text_item("text: \"1\"", binding)})
                self.assertEqual(code, 1)
                self.assertIn(os.path.join("timeline", "Ruler.qml") + ":5:", out)

    def test_sizes_from_the_scale_pass(self):
        code, out = self.check({
            "mixer/Strip.qml": text_item("font.pixelSize: TextSize.caption",
                                         "font.letterSpacing: 0.6",
                                         "width: 120"),
            "detail/Tab.qml": text_item("font.pixelSize: active ? TextSize.title : TextSize.base"),
        })
        self.assertEqual((code, out), (0, ""))

    def test_the_controls_folder_may_write_numbers(self):
        code, _ = self.check({"controls/TextSize.qml": text_item("font.pixelSize: 12")})
        self.assertEqual(code, 0)

    def test_a_size_read_from_the_theme_fails_outside_the_scale(self):
        for path in ("mixer/Strip.qml", "controls/FlatButton.qml"):
            with self.subTest(path=path):
                code, out = self.check({path: text_item("text: \"1\"", "font.pixelSize: theme.noteFontSize")})
                self.assertEqual(code, 1)
                self.assertIn(path.replace("/", os.sep) + ":5:", out)
        for path, line in (("controls/TextSize.qml", "property real ratio: theme.baseFontSize / 14"),
                           ("Main.qml", "Binding { target: TextSize; property: \"base\"; value: theme.baseFontSize }")):
            code, _ = self.check({path: text_item(line)})
            self.assertEqual(code, 0)

    def test_a_number_in_a_comment_is_not_a_size(self):
        code, _ = self.check({"browser/Row.qml": text_item("font.pixelSize: TextSize.label // was 11")})
        self.assertEqual(code, 0)


if __name__ == "__main__":
    unittest.main()
