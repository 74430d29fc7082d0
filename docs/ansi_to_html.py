"""Turns terminal output that uses SGR bold (1), faint (2), palette or basic
foreground colours (38;5;n, 30-37, 90-97) and reset (0) into an HTML page that
looks like a dark terminal window, for docs/screenshot.sh.

    python3 ansi_to_html.py RAW_OUTPUT TITLE > page.html
"""
import html
import re
import sys

BASIC = ["#000000", "#800000", "#008000", "#808000", "#000080", "#800080", "#008080", "#c0c0c0",
         "#808080", "#ff0000", "#00ff00", "#ffff00", "#0000ff", "#ff00ff", "#00ffff", "#ffffff"]
CUBE = [0x00, 0x5F, 0x87, 0xAF, 0xD7, 0xFF]


def palette(n):
    if n < 16:
        return BASIC[n]
    if n < 232:
        i = n - 16
        return "#%02x%02x%02x" % (CUBE[i // 36], CUBE[i // 6 % 6], CUBE[i % 6])
    g = 8 + 10 * (n - 232)
    return "#%02x%02x%02x" % (g, g, g)


def convert(raw):
    out, style = [], {}
    for token in re.split(r"(\x1b\[[0-9;]*m)", raw.replace("\r\n", "\n")):
        if token.startswith("\x1b["):
            params = [int(p) if p else 0 for p in token[2:-1].split(";")]
            i = 0
            while i < len(params):
                p = params[i]
                if p == 0:
                    style = {}
                elif p == 1:
                    style["font-weight"] = "bold"
                elif p == 2:
                    style["opacity"] = "0.55"
                elif p == 38 and i + 2 < len(params) and params[i + 1] == 5:
                    style["color"] = palette(params[i + 2])
                    i += 2
                elif 30 <= p <= 37:
                    style["color"] = BASIC[p - 30]
                elif 90 <= p <= 97:
                    style["color"] = BASIC[p - 90 + 8]
                i += 1
        elif token:
            text = html.escape(token)
            if style:
                css = ";".join("%s:%s" % kv for kv in style.items())
                text = '<span style="%s">%s</span>' % (css, text)
            out.append(text)
    return "".join(out)


raw = open(sys.argv[1], encoding="utf-8", errors="replace").read()
title = sys.argv[2]
print("""<!DOCTYPE html>
<html><head><meta charset="utf-8"><style>
body { margin: 0; background: #f0f0f0; }
.window { margin: 18px; border-radius: 8px; overflow: hidden; display: inline-block;
          box-shadow: 0 4px 14px rgba(0,0,0,.35); background: #1c1c1c; }
.bar { background: #3a3a3a; color: #ccc; font: 13px 'DejaVu Sans', sans-serif;
       padding: 6px 12px; text-align: center; }
pre { margin: 0; padding: 12px 18px 4px 18px; color: #d0d0d0;
      font: 15px/1.35 'DejaVu Sans Mono', monospace; }
</style></head><body><div class="window"><div class="bar">%s</div><pre>%s%s</pre></div>
</body></html>""" % (html.escape(title), '<span style="color:#8ae234">$</span> ifreport\n',
                     convert(raw)))
