#!/usr/bin/env python3
"""Renders the map of the example data in headless Chromium and checks the picture.

check_map.py <knotpeg binary> <examples folder>
Exits 77 (skipped) when no Chromium is installed.
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree
import zlib

WIDTH, HEIGHT = 1000, 950


def png_size_and_pixels(path):
    data = open(path, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    width, height = struct.unpack(">II", data[16:24])
    idat, at = b"", 8
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        if kind == b"IDAT":
            idat += data[at + 8:at + 8 + length]
        at += 12 + length
    return width, height, zlib.decompress(idat)


def main():
    binary, examples = sys.argv[1], sys.argv[2]
    chromium = shutil.which("chromium") or shutil.which("chromium-browser")
    with tempfile.TemporaryDirectory() as folder:
        svg = os.path.join(folder, "karte.svg")
        subprocess.run([binary, *(os.path.join(examples, f) for f in ("gang.csv", "stamm.csv", "netz.net")),
                        os.path.join(folder, "k.txt"), os.path.join(folder, "k.bzl"), "-dist", "150",
                        "-karte", svg], check=True, stdout=subprocess.DEVNULL)
        root = ElementTree.parse(svg).getroot()  # raises if the SVG is not well-formed XML
        assert root.tag == "{http://www.w3.org/2000/svg}svg", root.tag
        text = open(svg, encoding="utf-8").read()
        assert "<script" not in text and "href" not in text, "not self-contained"
        circles = root.findall(".//{http://www.w3.org/2000/svg}circle")
        assert len(circles) >= 11 + 6, len(circles)  # the located points and the legend
        if chromium is None:
            print("no chromium: picture not rendered")
            return 77
        png = os.path.join(folder, "karte.png")
        subprocess.run([chromium, "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                        "--disable-background-networking", "--disable-component-update", "--disable-sync",
                        "--hide-scrollbars", f"--user-data-dir={os.path.join(folder, 'profile')}",
                        f"--window-size={WIDTH},{HEIGHT}", f"--screenshot={png}", "file://" + svg],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)
        width, height, pixels = png_size_and_pixels(png)
        assert (width, height) == (WIDTH, HEIGHT), (width, height)
        # A blank page filters to (almost) only zero bytes; the map has dots, lines and text.
        assert len(set(pixels)) > 16 and sum(1 for b in pixels if b) > 10000, "blank picture"
        print(f"rendered {width}x{height}, {len(circles)} circles")
    return 0


if __name__ == "__main__":
    sys.exit(main())
