#!/usr/bin/env python3
"""The include check against small trees: it passes a tree that keeps the rules and names the fault in one
that breaks them."""
import contextlib
import io
import os
import sys
import tempfile
import unittest
from unittest import mock

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_includes  # noqa: E402

LAYERS = "low: \nside/pub.h: \nhigh: low side/pub.h\nui: high low side/pub.h Qt\nQt: \n"


def run(files, known=()):
    """Runs the check over a tree of `files` (path -> text); returns (status, output)."""
    with tempfile.TemporaryDirectory() as root:
        for path, text in files.items():
            os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
            with open(os.path.join(root, path), "w") as f:
                f.write(text)
        layers = os.path.join(root, "layers.txt")
        with open(layers, "w") as f:
            f.write(LAYERS)
        out = io.StringIO()
        argv = ["check_includes.py", "--source", root, "--layers", layers]
        with mock.patch.object(sys, "argv", argv), mock.patch.object(check_includes, "KNOWN_CYCLES",
                                                                     [list(c) for c in known]), \
                contextlib.redirect_stdout(out):
            status = check_includes.main()
        return status, out.getvalue()


CLEAN = {
    "low/a.h": "#pragma once\n#include <string>\n",
    "low/a.cpp": '#include "low/a.h"\n',
    "low/b.h": '#pragma once\n#include "a.h"\n',
    "high/c.cpp": '#include "low/b.h"\n#include "ui_generated.h"\n',
}


class CheckIncludesTest(unittest.TestCase):
    def test_cases(self):
        cases = [
            # (what, changed files, known cycles, status, text the output must hold)
            ("a tree that keeps the rules", {}, (), 0, "include rules kept"),
            ("a lower layer includes a higher one", {"low/a.cpp": '#include "high/c.h"\n', "high/c.h": ""},
             (), 1, 'low/a.cpp:1: #include "high/c.h": low may not include high'),
            ("the same through a relative path", {"low/a.cpp": '#include "../high/c.h"\n', "high/c.h": ""},
             (), 1, 'low/a.cpp:1: #include "../high/c.h": a relative include'),
            ("a relative path to a layer it may use", {"high/c.cpp": '#include "../low/a.h"\n'},
             (), 1, 'high/c.cpp:1: #include "../low/a.h": a relative include'),
            ("the library climbs into the client", {"low/a.cpp": '#include "../../client/engine/steps.h"\n'},
             (), 1, "a relative include"),
            ("Qt below the layer that may use it", {"high/c.cpp": '#include <QWidget>\n'},
             (), 1, "high/c.cpp:1: #include <QWidget>: high may not include Qt"),
            ("a Qt module header below it", {"low/a.cpp": '#include <QtCore/QString>\n'},
             (), 1, "low may not include Qt"),
            ("a Qt header without a folder below it", {"low/a.cpp": '#include <QtGlobal>\n'},
             (), 1, "low may not include Qt"),
            ("Qt where the rule lets it in", {"ui/w.cpp": '#include <QWidget>\n#include "high/c.h"\n',
                                              "high/c.h": ""},
             (), 0, "include rules kept"),
            ("a header that is a layer of its own", {"high/c.cpp": '#include "side/pub.h"\n', "side/pub.h": ""},
             (), 0, "include rules kept"),
            ("another header of that header's folder", {"high/c.cpp": '#include "side/priv.h"\n',
                                                        "side/priv.h": ""},
             (), 1, "high may not include side"),
            ("a folder that is no layer", {"high/c.cpp": '#include "tests/t.h"\n', "tests/t.h": ""},
             (), 1, "high may not include tests"),
            ("two modules include each other", {"low/b.cpp": '#include "low/b.h"\n',
                                               "low/a.cpp": '#include "low/a.h"\n#include "low/b.h"\n'},
             (), 1, "include cycle between low/a, low/b"),
            ("a known cycle is let through", {"low/b.cpp": '#include "low/b.h"\n',
                                             "low/a.cpp": '#include "low/b.h"\n'},
             [("low/a", "low/b")], 0, "include rules kept"),
            ("a known cycle that is gone", {}, [("low/a", "low/b")], 1, "is gone"),
        ]
        for what, changed, known, status, text in cases:
            with self.subTest(what):
                got_status, out = run({**CLEAN, **changed}, known)
                self.assertEqual(got_status, status, out)
                self.assertIn(text, out)


if __name__ == "__main__":
    unittest.main()
