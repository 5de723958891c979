#!/usr/bin/env python3
"""Opens the example's assignment report in LibreOffice Calc with German settings and checks that
every coordinate, count, node and distance arrives as a number.

check_report_spreadsheet.py <knotpeg binary> <examples folder>
Exits 77 (skipped) when LibreOffice is not installed.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile


def main():
    binary, examples = sys.argv[1], sys.argv[2]
    office = shutil.which("soffice") or shutil.which("libreoffice")
    if office is None:
        print("no LibreOffice: report not opened")
        return 77
    with tempfile.TemporaryDirectory() as folder:
        report = os.path.join(folder, "bericht.csv")
        subprocess.run([binary, *(os.path.join(examples, f) for f in ("gang.csv", "stamm.csv", "netz.net")),
                        os.path.join(folder, "k.txt"), os.path.join(folder, "k.bzl"), "-dist", "150",
                        "-prot", report], check=True, stdout=subprocess.DEVNULL)
        # Separator ';' (59), quote '"' (34), UTF-8 (76), from line 1, German locale (1031).
        subprocess.run([office, f"-env:UserInstallation=file://{folder}/profile", "--headless",
                        "--infilter=CSV:59,34,76,1,,1031", "--convert-to", "ods", "--outdir", folder, report],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=180)
        content = zipfile.ZipFile(os.path.join(folder, "bericht.ods")).read("content.xml").decode()
        values = re.findall(r'office:value-type="float" office:value="([^"]+)"', content)
        # Eleven located points with five numbers each, the count of the one without, and the
        # lowest and highest value of the ten written; their dates arrive as dates.
        assert len(values) == 11 * 5 + 1 + 10 * 2, len(values)
        assert values[:7] == ["3561249.28", "5932679.7", "86", "1108", "63.94", "41.93",
                              "42.33"], values[:7]
        dates = re.findall(r'office:value-type="date"', content)
        assert len(dates) == 10 * 2, len(dates)
        print(f"{len(values)} numbers read")
    return 0


if __name__ == "__main__":
    sys.exit(main())
