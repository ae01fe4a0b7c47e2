#!/usr/bin/env python3
"""Compiles a one-line file that includes HEADER with a layer's include path (the compiler command after
"--") and checks the outcome: with --expect sees it must compile, with --expect refuses it must stop at that
include because the header is not on the path (any other failure is a failure of the check)."""
import argparse
import os
import subprocess
import sys


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--expect", choices=["sees", "refuses"], required=True)
    ap.add_argument("--source", required=True, help="the source tree")
    ap.add_argument("--header", required=True, help="the header, as an #include line names it")
    ap.add_argument("command", nargs=argparse.REMAINDER)
    a = ap.parse_args()
    cmd = a.command[1:] if a.command[:1] == ["--"] else a.command

    # A header that is not there would be refused for the wrong reason.
    if not os.path.isfile(os.path.join(a.source, a.header)):
        print(f"{a.header} is not in the source tree: the probe must name a header that exists")
        return 1
    r = subprocess.run(cmd, capture_output=True, text=True)
    out = r.stdout + r.stderr
    if a.expect == "sees":
        if r.returncode == 0:
            print(f"ok: {a.header} is on the path")
            return 0
        print(f"{a.header} should compile with this layer's include path, but:\n{out}")
        return 1
    not_found = (f"{a.header}: No such file or directory" in out) or (f"'{a.header}' file not found" in out)
    if r.returncode != 0 and not_found:
        print(f"ok: {a.header} is not on the path")
        return 0
    if r.returncode == 0:
        print(f"{a.header} compiled with this layer's include path: the layer sees a header it may not use")
    else:
        print(f"the compile failed, but not because {a.header} is off the path:\n{out}")
    return 1


if __name__ == "__main__":
    sys.exit(main())
