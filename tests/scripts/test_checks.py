#!/usr/bin/env python3
"""The source checks of scripts/ on small trees made for each case: each fault found,
and a sound tree passed."""
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts")


def run(script, files):
    """Runs scripts/<script> over a tree holding `files` (path: text); (status, stderr)."""
    with tempfile.TemporaryDirectory() as root:
        for path, text in files.items():
            os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
            with open(os.path.join(root, path), "w", encoding="utf-8") as f:
                f.write(text)
        done = subprocess.run([sys.executable, os.path.join(SCRIPTS, script), root], capture_output=True, text=True)
        return done.returncode, done.stderr


# A scene unit below a window unit, as the layout has them.
SOUND_CODE = {
    "app/scene/world.h": "#pragma once\n#include \"vexl/vec4.h\"\n",
    "app/scene/world.cpp": "#include \"app/scene/world.h\"\n",
    "app/window/panel.h": "#pragma once\n",
    "app/window/panel.cpp": "#include \"app/window/panel.h\"\n#include \"app/scene/world.h\"\n#include <GL/glew.h>\n",
    "vexl/vec4.h": "#pragma once\n",
}


class IncludeCheck(unittest.TestCase):
    def test_faults(self):
        cases = [
            ("a sound tree", {}, 0, []),
            ("an include that climbs", {"app/scene/world.cpp": "#include \"app/scene/world.h\"\n#include \"app/window/panel.h\"\n"},
             1, ["app/scene/world.cpp:2: app/scene may not include app/window/panel.h",
                 "a cycle of 2 units: app/scene/world -> app/window/panel -> app/scene/world"]),
            ("a cycle within a folder",
             {"app/window/help.h": "#pragma once\n", "app/window/help.cpp": "#include \"app/window/panel.h\"\n",
              "app/window/panel.h": "#pragma once\n#include \"app/window/help.h\"\n"},
             1, ["a cycle of 2 units: app/window/help -> app/window/panel -> app/window/help"]),
            ("a folder the layout does not name", {"app/extra/thing.cpp": "#include \"app/scene/world.h\"\n"},
             1, ["app/extra/thing.cpp: the folder app/extra is not in the layout"]),
        ]
        for what, change, status, lines in cases:
            with self.subTest(what):
                got, err = run("check-includes.py", {**SOUND_CODE, **change})
                self.assertEqual(got, status, err)
                for line in lines:
                    self.assertIn(line, err)


SOUND_DOCS = {
    "README.md": "# Front\n\n## Keys and mouse\n\n[more](docs/page.md#a-part), ![p](docs/p.png), [here](#keys-and-mouse)\n",
    "docs/page.md": "# Page\n\n## A part\n\n[back](../README.md#keys-and-mouse) ![p](p.png)\n\n```\n[not a link](nowhere.md)\n```\n",
    "docs/p.png": "",
}


class DocsCheck(unittest.TestCase):
    def test_faults(self):
        cases = [
            ("sound pages", {}, 0, []),
            ("a picture that is not there", {"docs/page.md": "# Page\n\n## A part\n\n![q](q.png)\n"},
             1, ["docs/page.md: q.png: no such file"]),
            ("an anchor no heading has",
             {"docs/page.md": "# Page\n\n## A part\n\n[back](../README.md#keys)\n"},
             1, ["docs/page.md: ../README.md#keys: no heading #keys there"]),
            ("a page the front page does not link", {"docs/other.md": "# Other\n"},
             1, ["docs/other.md: not linked from README.md"]),
        ]
        for what, change, status, lines in cases:
            with self.subTest(what):
                got, err = run("check-docs.py", {**SOUND_DOCS, **change})
                self.assertEqual(got, status, err)
                for line in lines:
                    self.assertIn(line, err)


if __name__ == "__main__":
    unittest.main()
