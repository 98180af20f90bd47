#!/usr/bin/env python3
"""Writes emoji-NAME.png for every emoji the pops and the reaction stickers use,
named in the list, taken from the bitmaps of the colour emoji font (its CBDT table holds one PNG per
glyph), into the given folder.

Usage: render-emoji.py FONT.ttf LIST.txt OUT_DIR
"""
import os
import sys

from fontTools.ttLib import TTFont

def emoji_list(path):
    """Name -> code point, from the list's "name hex" lines."""
    out = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if line:
                name, code = line.split()
                out[name] = int(code, 16)
    return out


def bitmaps(font):
    """Glyph name -> PNG bytes of the largest strike."""
    out = {}
    strikes = font["CBDT"].strikeData
    best = max(range(len(strikes)), key=lambda i: font["CBLC"].strikes[i].bitmapSizeTable.ppemY)
    for name, glyph in strikes[best].items():
        glyph.decompile()
        out[name] = glyph.imageData
    return out


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    font = TTFont(sys.argv[1])
    cmap = font.getBestCmap()
    images = bitmaps(font)
    os.makedirs(sys.argv[3], exist_ok=True)
    for name, code in emoji_list(sys.argv[2]).items():
        glyph = cmap.get(code)
        if glyph is None or glyph not in images:
            sys.exit(f"The font has no picture of {name} (U+{code:04X}).")
        data = images[glyph]
        if not data.startswith(b"\x89PNG"):
            sys.exit(f"The picture of {name} is not a PNG.")
        path = os.path.join(sys.argv[3], f"emoji-{name}.png")
        tmp = path + ".part"
        with open(tmp, "wb") as f:
            f.write(data)
        os.replace(tmp, path)


if __name__ == "__main__":
    main()
