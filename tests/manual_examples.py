"""The commands of the manual's BEISPIEL section as a reader copies them from the HTML page of
the Windows download: the page made as `make windows-zip` makes it, each <pre> block as a
browser shows it (a <br> is a line break, entities read as their characters)."""
import html
import os
import re
import shutil
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def manual_page():
    """The HTML page, or None without mandoc."""
    if shutil.which("mandoc") is None:
        return None
    made = subprocess.run(["mandoc", "-Thtml", os.path.join(ROOT, "doc", "knotpeg.1")],
                          stdout=subprocess.PIPE, check=True)
    styled = subprocess.run([sys.executable, os.path.join(ROOT, "packaging", "manual_html.py")],
                            input=made.stdout, stdout=subprocess.PIPE, check=True)
    return styled.stdout.decode("utf-8")


def example_blocks(page):
    """The <pre> blocks of the BEISPIEL section, as text: the Linux one, then the Windows one."""
    section = re.search(r'<h1 class="Sh"[^>]*>.*?BEISPIEL.*?</h1>(.*?)</section>', page, re.S)
    if section is None:
        return []
    blocks = []
    for block in re.findall(r"<pre>(.*?)</pre>", section.group(1), re.S):
        text = re.sub(r"<br\s*/?>", "\n", block)
        blocks.append(html.unescape(re.sub(r"<[^>]+>", "", text)))
    return blocks
