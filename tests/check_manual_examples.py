#!/usr/bin/env python3
"""Pastes the manual's Linux example, as the HTML page shows it, into bash in a folder with the
example data: every command must run and write its outputs.

check_manual_examples.py <knotpeg> <examples folder>
Exits 77 (skipped) without mandoc, which makes the page.
"""
import os
import shutil
import subprocess
import sys
import tempfile

from manual_examples import example_blocks, manual_page

SKIPPED = 77


def main():
    knotpeg, examples = (os.path.abspath(a) for a in sys.argv[1:3])
    page = manual_page()
    if page is None:
        print("skipped: no mandoc (Debian's mandoc makes the manual's HTML page)")
        return SKIPPED
    blocks = example_blocks(page)
    if len(blocks) != 2:
        print("the BEISPIEL section has %d <pre> blocks, not 2" % len(blocks))
        return 1
    linux = blocks[0]
    with tempfile.TemporaryDirectory() as folder:
        for name in os.listdir(examples):
            shutil.copy(os.path.join(examples, name), folder)
        tools = os.path.join(folder, "bin")
        os.mkdir(tools)
        os.symlink(knotpeg, os.path.join(tools, "knotpeg"))
        env = dict(os.environ, PATH=tools + os.pathsep + os.environ.get("PATH", ""))
        done = subprocess.run(["bash", "-e"], input=linux.encode(), cwd=folder, env=env,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
        written = [name for name in ("knotpeg.txt", "knotpeg.bzl", "bericht.csv", "karte.svg",
                                     "ansicht.html")
                   if os.path.exists(os.path.join(folder, name))]
    print(linux)
    if done.returncode != 0 or len(written) != 5:
        print("FAILED: exit %d, written %s\n%s%s" % (done.returncode, written,
                                                      done.stdout.decode(errors="replace"),
                                                      done.stderr.decode(errors="replace")))
        return 1
    print("the manual's Linux example runs as pasted from its HTML page")
    return 0


if __name__ == "__main__":
    sys.exit(main())
