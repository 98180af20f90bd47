#!/usr/bin/python3
"""Writes one file out of a packed assets file of an npm package, found by the name
its loader script gives it (the "filename", "start" and "end" of its entry).

    unpack-npm-asset.py LOADER.js PACKED.data NAME OUTPUT
"""

import json
import os
import re
import sys


def main():
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    loader, packed, name, output = sys.argv[1:]
    with open(loader, encoding="utf-8") as f:
        text = f.read()
    entries = [json.loads(m.group(0)) for m in re.finditer(r'\{"filename":\s*"[^"]*",\s*"start":\s*\d+,\s*"end":\s*\d+\}', text)]
    found = [e for e in entries if os.path.basename(e["filename"]) == name]
    if len(found) != 1:
        sys.exit("unpack-npm-asset: %s names %d files called %s" % (loader, len(found), name))
    start, end = found[0]["start"], found[0]["end"]
    with open(packed, "rb") as f:
        f.seek(start)
        data = f.read(end - start)
    if len(data) != end - start:
        sys.exit("unpack-npm-asset: %s is shorter than its loader says" % packed)
    tmp = output + ".part"
    with open(tmp, "wb") as f:
        f.write(data)
    os.replace(tmp, output)


if __name__ == "__main__":
    main()
