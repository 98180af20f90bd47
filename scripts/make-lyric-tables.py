#!/usr/bin/python3
"""Makes the two pronunciation tables of the lyric checks.

  make-lyric-tables.py cmudict INDEX_JS OUT_TSV
      The English pronouncing table of the npm package cmu-pronouncing-dictionary
      (its index.js) as lines "word TAB stress digits TAB rhyme": the word in lower
      case, the stress digit of each vowel in order, and the phonemes from the
      stressed vowel on ("time" gives "1" and "AY1 M"). A word's first
      pronunciation is kept; its variants ("word(2)") are left out.

  make-lyric-tables.py cantonese CHARS_DICT_YAML OUT_TSV
      The Cantonese tone of each character of the rime-data-jyut6ping3 character
      dictionary as lines "tone TAB characters": a character with several readings
      takes its most used one (a reading without a weight counts as fully used).

  make-lyric-tables.py embed OUT_S CMUDICT_TSV CANTONESE_TSV
      The assembler file that carries both tables inside the program. It names
      each table's SHA-256, so that a compiler cache sees a changed table as a
      changed source.

Prints how many entries it wrote. Lines end in bare line feeds.
"""

import hashlib
import re
import sys

VOWEL = re.compile(r"^[A-Z]+([012])$")
ENTRY = re.compile(r'^\s*"((?:[^"\\]|\\.)*)":\s*"([^"]*)",?\s*$')


def rhyme_of(phonemes):
    stresses = [m.group(1) for p in phonemes if (m := VOWEL.match(p))]
    for wanted in ("1", "2", "0"):
        for i in range(len(phonemes) - 1, -1, -1):
            m = VOWEL.match(phonemes[i])
            if m and m.group(1) == wanted:
                return "".join(stresses), " ".join(phonemes[i:])
    return "".join(stresses), " ".join(phonemes)


def cmudict(source, target):
    seen = {}
    with open(source, encoding="utf-8") as f:
        for line in f:
            m = ENTRY.match(line)
            if not m:
                continue
            word, pronunciation = m.group(1).replace('\\"', '"').lower(), m.group(2).split()
            if re.search(r"\(\d+\)$", word) or "\t" in word or not pronunciation or word in seen:
                continue
            seen[word] = rhyme_of(pronunciation)
    with open(target, "w", encoding="utf-8", newline="\n") as out:
        for word in sorted(seen):
            stresses, rhyme = seen[word]
            out.write(f"{word}\t{stresses}\t{rhyme}\n")
    return len(seen)


def cantonese(source, target):
    best = {}
    order = []
    with open(source, encoding="utf-8") as f:
        body = False
        for line in f:
            line = line.rstrip("\n")
            if line == "...":
                body = True
                continue
            if not body or not line or line.startswith("#"):
                continue
            fields = line.split("\t")
            if len(fields) < 2 or len(fields[0]) != 1:
                continue
            m = re.search(r"([1-6])$", fields[1])
            if not m:
                continue
            weight = 100.0
            if len(fields) > 2 and fields[2].endswith("%"):
                try:
                    weight = float(fields[2][:-1])
                except ValueError:
                    pass
            char, tone = fields[0], int(m.group(1))
            if char not in best:
                order.append(char)
                best[char] = (weight, tone)
            elif weight > best[char][0]:
                best[char] = (weight, tone)
    by_tone = {t: [] for t in range(1, 7)}
    for char in order:
        by_tone[best[char][1]].append(char)
    with open(target, "w", encoding="utf-8", newline="\n") as out:
        for tone in range(1, 7):
            chars = by_tone[tone]
            # Lines of a few hundred characters keep the file easy to read.
            for i in range(0, len(chars), 200):
                out.write(f"{tone}\t{''.join(chars[i:i + 200])}\n")
    return len(best)


def embed(target, cmudict_tsv, cantonese_tsv):
    lines = ["  .section .rodata"]
    for name, path in (("cmudict", cmudict_tsv), ("cantonese", cantonese_tsv)):
        with open(path, "rb") as f:
            digest = hashlib.sha256(f.read()).hexdigest()
        lines += [f"  /* {path}: sha256 {digest} */",
                  f"  .global bv_lyrics_{name}_begin", f"  .global bv_lyrics_{name}_end",
                  f"bv_lyrics_{name}_begin:", f'  .incbin "{path}"', f"bv_lyrics_{name}_end:"]
    lines += ["  .byte 0", '  .section .note.GNU-stack,"",@progbits', ""]
    with open(target, "w", encoding="utf-8", newline="\n") as out:
        out.write("\n".join(lines))


def main():
    if len(sys.argv) == 5 and sys.argv[1] == "embed":
        embed(*sys.argv[2:])
        return
    if len(sys.argv) != 4 or sys.argv[1] not in ("cmudict", "cantonese"):
        sys.exit(__doc__)
    kind, source, target = sys.argv[1:]
    count = cmudict(source, target) if kind == "cmudict" else cantonese(source, target)
    print(f"{target}: {count} entries")


if __name__ == "__main__":
    main()
