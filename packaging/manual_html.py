#!/usr/bin/env python3
"""manual_html.py < mandoc-output.html > knotpeg.html

Turns the manual as mandoc writes it into the page of the Windows download: a small embedded
style sheet (readable fonts, headings that look like headings) and a table of contents of the
sections at the top.
"""
import html
import re
import sys

STYLE = """  <style>
    body { font-family: "Segoe UI", Calibri, Arial, sans-serif; font-size: 11pt;
      line-height: 1.45; max-width: 52em; margin: 2em auto; padding: 0 1.5em; color: #222; }
    h1.Sh { font-size: 1.35em; color: #1f3b57; border-bottom: 2px solid #c8d3de;
      margin-top: 1.8em; padding-bottom: 0.15em; }
    h1.Sh a, h1.Sh a:visited { color: inherit; text-decoration: none; }
    pre, code { font-family: Consolas, "Courier New", monospace; font-size: 0.95em; }
    pre { background: #f4f6f8; border: 1px solid #dde3e8; padding: 0.6em 0.9em;
      overflow-x: auto; }
    dt { margin-top: 0.6em; }
    table.head, table.foot { color: #667; font-size: 0.9em; }
    nav.toc { background: #f4f6f8; border: 1px solid #dde3e8; padding: 0.5em 1.2em; }
    nav.toc ul { margin: 0.3em 0; padding-left: 1.2em; }
  </style>
"""


def anchor_of(title):
    return re.sub(r"[^A-Za-z0-9]+", "_", title).strip("_") or "Abschnitt"


def main():
    page = sys.stdin.read()
    sections = []

    def name_section(match):
        attributes, inner = match.group(1), match.group(2)
        title = " ".join(html.unescape(re.sub(r"<[^>]+>", "", inner)).split())
        found = re.search(r'id="([^"]+)"', attributes)
        anchor = found.group(1) if found else anchor_of(title)
        sections.append((anchor, title))
        if found:
            return match.group(0)
        return '<h1 class="Sh" id="%s">%s</h1>' % (anchor, inner)

    page = re.sub(r'<h1 class="Sh"([^>]*)>(.*?)</h1>', name_section, page, flags=re.S)
    toc = '<nav class="toc"><b>Inhalt</b>\n<ul>\n%s</ul>\n</nav>\n' % "".join(
        '  <li><a href="#%s">%s</a></li>\n' % (anchor, html.escape(title))
        for anchor, title in sections)
    page = page.replace("</head>", STYLE + "</head>", 1)
    page = page.replace('<div class="manual-text">', '<div class="manual-text">\n' + toc, 1)
    sys.stdout.write(page)


if __name__ == "__main__":
    main()
