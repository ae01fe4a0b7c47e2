#!/usr/bin/env python3
"""The build's own refusals, shown on a small tree laid out as the project is (the same folders, the real
cmake/MorvenLayers.cmake and its rule): each case changes the tree the way a wrong-way dependency would,
configures and builds it, and expects the step that must refuse it to fail with the reason named.

usage: layer_build_test.py --case NAME --cmake CMAKE --generator GEN [--make-program PROG] [--cxx CXX]
       layer_build_test.py --list"""
import argparse
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))

TOP = """cmake_minimum_required(VERSION 3.25)
project(layer_probe LANGUAGES CXX)
list(APPEND CMAKE_MODULE_PATH "{cmake_dir}")
include(MorvenLayers)
# A stand-in for Qt's widgets: the rule goes by the target's name.
add_library(Qt6::Widgets INTERFACE IMPORTED)
{extra}
morven_add_layers(platform/core client/engine client/session client/presenters client/windows
                  gtlib/numbers gtlib/engine gtlib/controls)
"""

# The tree as it stands: every file keeps the rule.
TREE = {
    "platform/core/CMakeLists.txt": "morven_library(platform_core)\n",
    "platform/core/text.h": "#pragma once\nint Text();\n",
    "platform/core/text.cpp": '#include "platform/core/text.h"\nint Text() { return 1; }\n',
    "client/engine/CMakeLists.txt": "morven_library(client_engine DEPS platform_core)\n",
    "client/engine/steps.h": "#pragma once\nint Steps();\n",
    "client/engine/steps.cpp": '#include "client/engine/steps.h"\n#include "platform/core/text.h"\n'
                               "int Steps() { return Text(); }\n",
    "client/session/CMakeLists.txt": "morven_library(client_session DEPS client_engine)\n",
    "client/session/loop.cpp": '#include "client/engine/steps.h"\nint Loop() { return Steps(); }\n',
    "client/presenters/CMakeLists.txt": "morven_library(client_presenters DEPS client_session)\n",
    "client/presenters/keys.h": "#pragma once\nint Keys();\n",
    "client/presenters/keys.cpp": '#include "client/presenters/keys.h"\nint Keys() { return 2; }\n',
    "client/windows/CMakeLists.txt": "morven_library(client_windows DEPS client_presenters Qt6::Widgets)\n",
    "client/windows/frm.cpp": '#include "client/presenters/keys.h"\nint Frm() { return Keys(); }\n',
    "gtlib/numbers/CMakeLists.txt": "add_library(sbgtactx_numbers INTERFACE)\n"
                                    "morven_headers(sbgtactx_numbers INTERFACE)\n",
    "gtlib/numbers/sbgtactx_numbers.h": "#pragma once\nconstexpr int kOk = 0;\n",
    "gtlib/engine/CMakeLists.txt": "morven_library(gtlib_engine DEPS platform_core sbgtactx_numbers)\n",
    "gtlib/engine/records.h": '#pragma once\n#include "gtlib/numbers/sbgtactx_numbers.h"\nint Records();\n',
    "gtlib/engine/records.cpp": '#include "gtlib/engine/records.h"\nint Records() { return kOk; }\n',
    "gtlib/controls/CMakeLists.txt": "morven_library(gtlib_controls DEPS gtlib_engine)\n",
    "gtlib/controls/control.h": '#pragma once\n#include "gtlib/engine/records.h"\n',
    "gtlib/controls/control.cpp": '#include "gtlib/controls/control.h"\nint Control() { return Records(); }\n',
}


def prepend(path, line):
    return {path: line + TREE[path]}


# name: (what the case does, changes to the tree, lines for the top CMakeLists, the step that must fail
#        ("configure", "build" or None), text the output must hold)
CASES = {
    "kept": ("the tree as it stands builds", {}, "", None, ""),
    "relative_include_up_a_layer": (
        "an engine file includes a presenter's header through ../",
        prepend("client/engine/steps.cpp", '#include "../presenters/keys.h"\n'), "", "build",
        'client/engine/steps.cpp:1: #include "../presenters/keys.h": a relative include'),
    "relative_include_below": (
        "a session file includes an engine header it may use, but through ../",
        prepend("client/session/loop.cpp", '#include "../engine/steps.h"\n'), "", "build",
        "a relative include"),
    "library_includes_client_relative": (
        "a library file climbs into the client",
        prepend("gtlib/engine/records.cpp", '#include "../../client/engine/steps.h"\n'), "", "build",
        'gtlib/engine/records.cpp:1: #include "../../client/engine/steps.h": a relative include'),
    "library_includes_client": (
        "a library file includes the client by its path",
        prepend("gtlib/controls/control.cpp", '#include "client/engine/steps.h"\n'), "", "build",
        "gtlib/controls may not include client/engine"),
    "presenters_link_qt": (
        "the presenters link Qt's widgets",
        {"client/presenters/CMakeLists.txt": "morven_library(client_presenters DEPS client_session Qt6::Widgets)\n"},
        "", "configure", "client_presenters (client/presenters) links Qt6::Widgets (Qt), a layer it may not use"),
    "engine_links_qt_through_a_helper": (
        "the engine links a helper target that links Qt",
        {"client/engine/CMakeLists.txt": "morven_library(client_engine DEPS platform_core engine_helper)\n"},
        "add_library(engine_helper INTERFACE)\ntarget_link_libraries(engine_helper INTERFACE Qt6::Widgets)",
        "configure", "client_engine (client/engine) links Qt6::Widgets (Qt), a layer it may not use"),
    "presenters_include_qt": (
        "a presenter includes a Qt header",
        prepend("client/presenters/keys.cpp", "#include <QWidget>\n"), "", "build",
        "client/presenters/keys.cpp:1: #include <QWidget>: client/presenters may not include Qt"),
    "folder_circle": (
        "the engines may use a header of the controls' folder, whose controls use the engines",
        {}, 'list(TRANSFORM MORVEN_LAYERS REPLACE "^gtlib/engine:(.*)$" "gtlib/engine:\\\\1 gtlib/controls/codes.h")\n'
            'list(APPEND MORVEN_LAYERS "gtlib/controls/codes.h:")',
        "configure", "uses itself through the layers it may use"),
}


def run(cmd, cwd):
    r = subprocess.run(cmd, cwd=cwd, capture_output=True, text=True)
    return r.returncode, r.stdout + r.stderr


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--list", action="store_true")
    ap.add_argument("--case")
    ap.add_argument("--cmake", default="cmake")
    ap.add_argument("--generator", default="Ninja")
    ap.add_argument("--make-program")
    ap.add_argument("--cxx")
    a = ap.parse_args()
    if a.list:
        print("\n".join(CASES))
        return 0
    what, changed, extra, fails, text = CASES[a.case]
    with tempfile.TemporaryDirectory() as root:
        src, build = os.path.join(root, "src"), os.path.join(root, "build")
        files = {**TREE, **changed, "CMakeLists.txt": TOP.format(cmake_dir=HERE, extra=extra)}
        for path, body in files.items():
            os.makedirs(os.path.join(src, os.path.dirname(path)), exist_ok=True)
            with open(os.path.join(src, path), "w") as f:
                f.write(body)
        configure = [a.cmake, "-S", src, "-B", build, "-G", a.generator]
        if a.make_program:
            configure.append(f"-DCMAKE_MAKE_PROGRAM={a.make_program}")
        if a.cxx:
            configure.append(f"-DCMAKE_CXX_COMPILER={a.cxx}")
        steps = [("configure", configure), ("build", [a.cmake, "--build", build])]
        for step, cmd in steps:
            status, out = run(cmd, root)
            if status != 0:
                if step != fails:
                    print(f"{what}: the {step} step failed, it should have "
                          f"{'passed' if fails is None else 'been the ' + fails + ' step'}:\n{out}")
                    return 1
                if " ".join(text.split()) not in " ".join(out.split()):  # CMake wraps its messages
                    print(f"{what}: the {step} step failed, but its output does not say\n  {text}\n{out}")
                    return 1
                print(f"ok: {what}: the {step} step refuses it")
                return 0
            if step == fails:
                print(f"{what}: the {step} step let it through:\n{out}")
                return 1
    print(f"ok: {what}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
