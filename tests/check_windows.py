#!/usr/bin/env python3
"""Runs knotpeg.exe under Wine on every end-to-end fixture and on the example data, and compares
what it writes with the expected files and with the Linux binary, byte for byte.

check_windows.py <knotpeg.exe> <knotpeg (Linux)> <fixtures folder> <examples folder> <wine prefix>
Exits 77 (skipped) when there is no knotpeg.exe (no MinGW-w64) or no Wine.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

from manual_examples import example_blocks, manual_page

SKIPPED = 77


def find_wine():
    for candidate in ("wine", "wine64", "/usr/lib/wine/wine64"):
        path = shutil.which(candidate) or (candidate if os.path.isfile(candidate) else None)
        if path:
            return path
    return None


def read(path):
    with open(path, "rb") as f:
        return f.read()


class Runner:
    def __init__(self, wine, exe, native, prefix):
        self.wine, self.exe, self.native = wine, exe, native
        self.env = dict(os.environ, WINEPREFIX=prefix, WINEDEBUG="-all")
        self.failures = []

    def windows(self, folder, arguments, notes=None):
        """Console and exit status; the notes on standard error are appended to `notes`, a list,
        when one is given."""
        done = subprocess.run([self.wine, self.exe] + arguments, cwd=folder, env=self.env,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=300)
        if notes is not None:
            notes.append(done.stderr.replace(b"\r\n", b"\n"))
        # The console is in Windows text mode: its line ends are CR LF.
        return done.stdout.replace(b"\r\n", b"\n"), done.returncode

    def linux(self, folder, arguments):
        done = subprocess.run([self.native] + arguments, cwd=folder, stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, timeout=300)
        return done.stdout, done.returncode

    def expect(self, label, actual, expected):
        if actual != expected:
            self.failures.append(label)
            print("DIFFERENT: " + label)


def run_fixture(runner, fixture):
    """The fixture's run under Wine: a list of (label, actual, expected) for every output that
    differs, and knotpeg's notes on standard error."""
    differences, notes = [], []
    with tempfile.TemporaryDirectory() as folder:
        for input_file in ("gang.csv", "stamm.csv", "netz.net"):
            shutil.copy(os.path.join(fixture, input_file), folder)
        arguments = read(os.path.join(fixture, "args")).decode().split()
        out, status = runner.windows(folder, arguments, notes)
        expected = os.path.join(fixture, "expected")
        compared = [("console", out, read(os.path.join(expected, "stdout"))),
                    ("status", b"%d\n" % status, read(os.path.join(expected, "status")))]
        for output in ("knotpeg.txt", "knotpeg.bzl", "bericht.csv"):
            if os.path.exists(os.path.join(expected, output)):
                written = os.path.join(folder, output)
                compared.append((output, read(written) if os.path.exists(written) else None,
                                 read(os.path.join(expected, output))))
            elif output != "bericht.csv":  # a refused run writes neither output
                compared.append((output + " not written",
                                 os.path.exists(os.path.join(folder, output)), False))
        differences = [c for c in compared if c[1] != c[2]]
    return differences, notes[0]


def shown(value):
    """A short value as it is, a long one by its size."""
    if isinstance(value, bytes) and len(value) > 400:
        return "%d bytes" % len(value)
    return repr(value)


def check_fixtures(runner, fixtures):
    checked = 0
    for name in sorted(os.listdir(fixtures)):
        fixture = os.path.join(fixtures, name)
        if not os.path.isfile(os.path.join(fixture, "args")):
            continue
        # A second attempt tells a hiccup of Wine from a fault of knotpeg.exe, which repeats;
        # what the failed attempt showed is printed.
        for attempt in (1, 2):
            differences, notes = run_fixture(runner, fixture)
            if not differences:
                break
            print("%s, attempt %d, standard error: %s" % (name, attempt, shown(notes)))
            for label, actual, expected in differences:
                print("  %s: %s, expected %s" % (label, shown(actual), shown(expected)))
        for label, actual, expected in differences:
            runner.expect(name + " " + label, actual, expected)
        checked += 1
    return checked


def write_large_rows(source, target):
    """The example's row layout with each point's lines repeated until the file has over 4 MB,
    every point's lines still together."""
    lines = read(source).splitlines(keepends=True)
    header, by_point = lines[0], {}
    for line in lines[1:]:
        by_point.setdefault(line.split(b";")[0], []).append(line)
    repeats = (5 << 20) // max(1, len(b"".join(lines))) + 1
    with open(target, "wb") as f:
        f.write(header)
        for point_lines in by_point.values():
            f.write(b"".join(point_lines) * repeats)


def check_like_linux(runner, examples):
    """The example data, the report, the map and the refusals: the same as on Linux."""
    examples = os.path.abspath(examples)
    runs = {
        "columns with report, map and view": ["gang.csv", "stamm.csv", "netz.net", "o.txt", "o.bzl",
                                              "-dist", "150", "-prot", "p.csv", "-karte", "k.svg",
                                              "-ansicht", "v.html"],
        # A regular file in the row layout is read twice, the second time on two threads.
        "rows": ["gang_zeilen.csv", "stamm.csv", "netz.net", "o.txt", "o.bzl", "-typ", "2",
                 "-prot", "p.csv", "-karte", "k.svg", "-ansicht", "v.html"],
        # Over 4 MB, its points' lines together: written in two halves, each read by position.
        "large rows in two halves": ["gang_gross.csv", "stamm.csv", "netz.net", "o.txt", "o.bzl",
                                     "-typ", "2", "-prot", "p.csv", "-ansicht", "v.html"],
        # Logger readings, a time of day each: their daily means, with the view.
        "logger means": ["gang_logger.csv", "stamm.csv", "netz.net", "o.txt", "o.bzl", "-typ", "2",
                         "-mittel", "tag", "-prot", "p.csv", "-ansicht", "v.html"],
        "output is an input": ["gang.csv", "stamm.csv", "netz.net", "o.txt", ".\\stamm.csv"],
        "two outputs on one file": ["gang.csv", "stamm.csv", "netz.net", "o.txt", "o.bzl",
                                    "-prot", "o.txt"],
        "NUL takes several outputs": ["gang.csv", "stamm.csv", "netz.net", "o.txt", "o.bzl",
                                      "-prot", "NUL", "-karte", "NUL"],
        "missing input": ["fehlt.csv", "stamm.csv", "netz.net", "o.txt", "o.bzl"],
    }
    for label, arguments in runs.items():
        results = []
        for side in ("windows", "linux"):
            with tempfile.TemporaryDirectory() as folder:
                for name in os.listdir(examples):
                    shutil.copy(os.path.join(examples, name), folder)
                if "gang_gross.csv" in arguments:
                    write_large_rows(os.path.join(examples, "gang_zeilen.csv"),
                                     os.path.join(folder, "gang_gross.csv"))
                linux_arguments = [a.replace(".\\", "./") if a != "NUL" else "/dev/null"
                                   for a in arguments]
                out, status = (runner.windows(folder, arguments) if side == "windows"
                               else runner.linux(folder, linux_arguments))
                out = out.replace(b".\\", b"./")  # the messages name the arguments as given
                files = {name: read(os.path.join(folder, name))
                         for name in ("o.txt", "o.bzl", "p.csv", "k.svg", "v.html", "stamm.csv")
                         if os.path.exists(os.path.join(folder, name))}
                results.append((out, status, files))
        runner.expect(label, results[0], results[1])


def check_replacing(runner, examples):
    """Earlier outputs are replaced whole; one that another program holds open is refused at its
    turn, and every file stays as it was."""
    examples = os.path.abspath(examples)
    arguments = ["gang.csv", "stamm.csv", "netz.net", "o.txt", "o.bzl"]
    with tempfile.TemporaryDirectory() as folder:
        for name in os.listdir(examples):
            shutil.copy(os.path.join(examples, name), folder)
        runner.linux(folder, arguments)
        expected = {name: read(os.path.join(folder, name)) for name in ("o.txt", "o.bzl")}
        for name in expected:
            with open(os.path.join(folder, name), "wb") as f:
                f.write(b"frueher\r\n")
        out, status = runner.windows(folder, arguments)
        runner.expect("replacing earlier outputs",
                      (status, {name: read(os.path.join(folder, name)) for name in expected}),
                      (0, expected))
        runner.expect("no temporary file left", [n for n in os.listdir(folder) if ".knotpeg-" in n], [])

        holder = build_holder(folder)
        if holder is None:
            print("not checked: a file held open (no MinGW-w64 C compiler for hold_open.exe)")
            return
        marker = os.path.join(folder, "haelt.marker")
        held = subprocess.Popen([runner.wine, holder, "o.bzl", "haelt.marker"], cwd=folder,
                                env=runner.env, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        for _ in range(300):
            if os.path.exists(marker) or held.poll() is not None:
                break
            time.sleep(0.1)
        before = {name: read(os.path.join(folder, name)) for name in os.listdir(folder)
                  if os.path.isfile(os.path.join(folder, name))}
        notes = []
        out, status = runner.windows(folder, arguments, notes)
        after = {name: read(os.path.join(folder, name)) for name in os.listdir(folder)
                 if os.path.isfile(os.path.join(folder, name))}
        if os.path.exists(marker):
            os.remove(marker)
        held.wait(timeout=60)
        runner.expect("an output held open is refused",
                      (status, out.endswith(b"\nKonnte nicht oeffnen: <o.bzl>.\n"), after == before),
                      (1, True, True))
        runner.expect("its reason", b"Hinweis: <o.bzl>: wird von einem anderen Programm benutzt.\n"
                      in notes[0], True)


def check_wide_names(runner, examples):
    """Files named in Polish and Greek, outside any ANSI code page: read and written as on Linux.
    With standard output redirected, a message names such a file in the ANSI code page, with '?'
    for the letters it lacks."""
    examples = os.path.abspath(examples)
    names = {"gang.csv": "pomiary_\u0142\u00f3d\u017a.csv", "stamm.csv": "dane_\u017ar\u00f3d\u0142owe.csv",
             "netz.net": "\u03b4\u03af\u03ba\u03c4\u03c5\u03bf.net"}
    outputs = ["wynik_\u017c\u00f3\u0142\u0107.txt", "wynik.bzl", "raport_\u03ac.csv", "mapa_\u03c9.svg"]
    arguments = [names["gang.csv"], names["stamm.csv"], names["netz.net"], outputs[0], outputs[1],
                 "-prot", outputs[2], "-karte", outputs[3]]
    results = []
    for side in ("windows", "linux"):
        with tempfile.TemporaryDirectory() as folder:
            for plain, named in names.items():
                shutil.copy(os.path.join(examples, plain), os.path.join(folder, named))
            out, status = (runner.windows(folder, arguments) if side == "windows"
                           else runner.linux(folder, arguments))
            files = {name: read(os.path.join(folder, name)) for name in outputs
                     if os.path.exists(os.path.join(folder, name))}
            results.append((out, status, files))
    runner.expect("Polish and Greek file names", results[0], results[1])
    runner.expect("all four outputs written", len(results[0][2]), 4)
    with tempfile.TemporaryDirectory() as folder:
        out, status = runner.windows(folder, ["fehlt_\u03c8.csv"] + arguments[1:])
    runner.expect("a Greek name in a redirected message", (out, status),
                  (b"\nKonnte nicht oeffnen: <fehlt_?.csv>.\n", 1))


def run_cmd(runner, folder, script_name, text, notes=None):
    """Runs a cmd script written with CR LF line ends, a key pressed for any pause; its console
    text with LF line ends. What the script's programs wrote to standard error is appended to
    `notes`, a list, when one is given."""
    with open(os.path.join(folder, script_name), "wb") as f:
        f.write(text.replace("\r\n", "\n").replace("\n", "\r\n").encode("ascii"))
    done = subprocess.run([runner.wine, "cmd", "/c", script_name], cwd=folder, env=runner.env,
                          input=b"\r\n", stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          timeout=300)
    if notes is not None:
        notes.append(done.stderr.replace(b"\r\n", b"\n").decode("ascii", errors="replace"))
    return done.stdout.replace(b"\r\n", b"\n").decode("ascii", errors="replace")


def check_desktop_scripts(runner, examples):
    """The manual's Windows example as pasted from its HTML page, and beispiel.cmd of the
    download, in cmd: both run, and beispiel.cmd says so when knotpeg failed."""
    examples = os.path.abspath(examples)
    page = manual_page()
    if page is None:
        print("not checked: the manual's Windows example (no mandoc)")
    else:
        blocks = example_blocks(page)
        with tempfile.TemporaryDirectory() as folder:
            for name in os.listdir(examples):
                shutil.copy(os.path.join(examples, name), folder)
            shutil.copy(runner.exe, folder)
            shown = run_cmd(runner, folder, "handbuch.cmd", "@echo off\n" + blocks[-1] + "\n")
            written = [n for n in ("knotpeg.txt", "knotpeg.bzl", "bericht.csv", "karte.svg",
                                   "ansicht.html")
                       if os.path.exists(os.path.join(folder, n))]
            runner.expect("the manual's Windows example", ("gescheitert" in shown, len(written)),
                          (False, 5))
    script = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                          "packaging", "beispiel.cmd")
    with open(script, encoding="ascii") as f:
        text = f.read()
    for label, remove, failed in (("beispiel.cmd", None, False),
                                  ("beispiel.cmd without its master data", "stamm.csv", True)):
        # This check failed once on a freshly set up machine, and never on a second run. A second
        # attempt tells a hiccup of Wine from a fault of the script or of knotpeg, which repeats;
        # what a failed attempt showed, knotpeg's notes with it, is printed.
        for attempt in (1, 2):
            with tempfile.TemporaryDirectory() as folder:
                shutil.copy(runner.exe, folder)
                data = os.path.join(folder, "beispiel")
                shutil.copytree(examples, data)
                if remove:
                    os.remove(os.path.join(data, remove))
                notes = []
                shown = run_cmd(runner, data, "beispiel.cmd", text, notes)
                outcome = ("gescheitert" in shown, "Geschrieben in" in shown)
                means = os.path.join(data, "knotpeg_tagesmittel.txt")
                means_written = os.path.exists(means) and read(means).count(b"\r\n") > 8
            if outcome == (failed, not failed):
                break
            print("%s, attempt %d, shown:\n%s\nstandard error:\n%s" % (label, attempt, shown,
                                                                          notes[0]))
        runner.expect(label, outcome, (failed, not failed))
        if not failed:
            runner.expect("beispiel.cmd writes the logger's daily means", means_written, True)


def build_holder(folder):
    for compiler in ("x86_64-w64-mingw32-gcc-posix", "x86_64-w64-mingw32-gcc"):
        if shutil.which(compiler):
            exe = os.path.join(folder, "hold_open.exe")
            source = os.path.join(os.path.dirname(os.path.abspath(__file__)), "hold_open.c")
            if subprocess.run([compiler, "-O2", "-o", exe, source]).returncode == 0:
                return exe
    return None


def set_up_prefix(runner):
    """A new prefix is set up by the first program Wine runs in it, while that program runs; the
    checks start once it is complete and its services have stopped."""
    subprocess.run([runner.wine, "wineboot", "--init"], env=runner.env, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, timeout=300)
    server = shutil.which("wineserver") or os.path.join(os.path.dirname(runner.wine), "wineserver")
    if os.path.isfile(server):
        subprocess.run([server, "--wait"], env=runner.env, timeout=300)


def main():
    exe, native, fixtures, examples, prefix = sys.argv[1:6]
    wine = find_wine()
    if not os.path.isfile(exe):
        print("skipped: no " + exe + " (make windows needs Debian's g++-mingw-w64-x86-64-posix)")
        return SKIPPED
    if wine is None:
        print("skipped: no Wine (Debian's wine64)")
        return SKIPPED
    runner = Runner(wine, os.path.abspath(exe), os.path.abspath(native),
                    os.path.abspath(prefix))
    set_up_prefix(runner)
    checked = check_fixtures(runner, fixtures)
    check_like_linux(runner, examples)
    check_replacing(runner, examples)
    check_wide_names(runner, examples)
    check_desktop_scripts(runner, examples)
    print("%d fixtures, the example runs, replacing outputs, Polish and Greek file names and the "
          "desktop scripts checked under %s" % (checked, wine))
    if checked < 9:
        runner.failures.append("too few fixtures")
    return 1 if runner.failures else 0


if __name__ == "__main__":
    sys.exit(main())
