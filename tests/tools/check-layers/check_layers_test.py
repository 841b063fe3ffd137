#!/usr/bin/env python3
"""The layering check fails on every kind of fault it is there for, and passes a sound tree."""
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tools", "check-layers.py")

# A small sound tree: every layer, a test folder per layer, includes pointing down only.
SOUND = {
    "src/engine/core/Log.hpp": "#pragma once\n#include <string>\n",
    "src/engine/render/Texture.hpp": '#pragma once\n#include "engine/core/Log.hpp"\n',
    "src/engine/ui/Label.hpp": '#pragma once\n#include "engine/render/Texture.hpp"\n',
    "src/platform/http/Client.hpp": '#pragma once\n#include "engine/core/Log.hpp"\n',
    "src/app/shell/Scene.cpp": '#include "platform/http/Client.hpp"\n#include "engine/ui/Label.hpp"\n',
    "src/app/net/Pump.hpp": '#pragma once\n#include "app/shell/Scene.hpp"\n',
    "src/content/Generator.hpp": '#pragma once\n#include "platform/http/Client.hpp"\n',
    "src/content/pagegen/Page.hpp": '#pragma once\n#include "content/Generator.hpp"\n',
    "src/content/trial/Trial.cpp": '#include "app/shell/Scene.hpp"\n#include "content/Generator.hpp"\n',
    "tests/engine/ui/label_test.cpp": '#include "engine/ui/Label.hpp"\n#include "support/Kit.hpp"\n',
    "tests/platform/http/client_test.cpp": '#include "platform/http/Client.hpp"\n#include "content/Generator.hpp"\n',
    "tests/app/shell/scene_test.cpp": '#include "app/shell/Scene.hpp"\n#include "content/trial/Trial.hpp"\n',
    "tests/support/Kit.hpp": '#pragma once\n#include "app/shell/Scene.hpp"\n',
    "apps/pagepop/main.cpp": '#include "app/shell/Scene.hpp"\n',
    "apps/pagepop-demo/main.cpp": '#include "content/trial/Trial.hpp"\n',
}

# (what is planted, file -> text added to the sound tree, words the report must hold, faults)
FAULTS = [
    ("engine includes the app", {"src/engine/math/Bad.hpp": '#include "app/shell/Scene.hpp"\n'}, "from a layer above it (app)"),
    ("platform includes content", {"src/platform/crypto/Bad.cpp": '#include "content/Generator.hpp"\n'}, "from a layer above it (content)"),
    ("app includes content", {"src/app/net/Bad.cpp": '#  include <content/pagegen/Page.hpp>\n'}, "from a layer above it (content)"),
    ("content includes the trial", {"src/content/Bad.cpp": '#include "content/trial/Trial.hpp"\n'}, "from a layer above it (trial)", 2),  # and a cycle
    ("content includes the app", {"src/content/pagegen/Bad.cpp": '#include "app/net/Pump.hpp"\n'}, "from a layer above it (app)"),
    ("relative include", {"src/engine/ui/Bad.cpp": '#include "../render/Texture.hpp"\n'}, "relative include"),
    ("engine test includes the platform", {"tests/engine/ui/bad_test.cpp": '#include "platform/http/Client.hpp"\n'}, "which its program does not link"),
    ("platform test includes the app", {"tests/platform/http/bad_test.cpp": '#include "app/shell/Scene.hpp"\n'}, "which its program does not link"),
    ("the shipped app includes content", {"apps/pagepop/main.cpp": '#include "content/Generator.hpp"\n'}, "apps/pagepop ships"),
    ("two engine folders", {"src/engine/core/Bad.cpp": '#include "engine/ui/Label.hpp"\n'},
     "folder cycle engine/core -> engine/ui -> engine/render -> engine/core"),
    ("two headers", {"src/engine/core/Log.hpp": '#include "engine/core/Other.hpp"\n',
                     "src/engine/core/Other.hpp": '#pragma once\n#include "engine/core/Log.hpp"\n'},
     "header cycle engine/core/Log.hpp -> engine/core/Other.hpp -> engine/core/Log.hpp"),
    ("two app folders", {"src/app/shell/Bad.cpp": '#include "app/net/Pump.hpp"\n'}, "folder cycle app/net -> app/shell -> app/net"),
]


def run(files):
    with tempfile.TemporaryDirectory() as root:
        for rel, text in files.items():
            path = os.path.join(root, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "a", encoding="utf-8") as f:
                f.write(text)
        r = subprocess.run([sys.executable, SCRIPT, root], capture_output=True, text=True)
        return r.returncode, r.stdout + r.stderr


class CheckLayers(unittest.TestCase):
    def test_sound_tree_passes(self):
        code, out = run(SOUND)
        self.assertEqual(code, 0, out)
        self.assertIn("layers hold", out)

    def test_each_planted_fault_fails(self):
        for name, planted, words, *count in FAULTS:
            with self.subTest(name):
                code, out = run({**SOUND, **planted})
                self.assertEqual(code, 1, out)
                self.assertIn(words, out)
                self.assertIn(f"{count[0] if count else 1} layering fault(s)", out)

    def test_cycle_report_names_the_includes(self):
        code, out = run({**SOUND, "src/engine/core/Bad.cpp": '#include "engine/ui/Label.hpp"\n'})
        self.assertEqual(code, 1, out)
        self.assertIn('src/engine/core/Bad.cpp:1 includes "engine/ui/Label.hpp"', out)
        self.assertIn('src/engine/render/Texture.hpp:2 includes "engine/core/Log.hpp"', out)


if __name__ == "__main__":
    unittest.main()
