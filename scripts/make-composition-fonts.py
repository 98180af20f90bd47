#!/usr/bin/env python3
"""Writes resources/fonts/composition-fonts.json: the font faces composition pages are
given (family, weight, woff2 file, unicode range), from the @fontsource packages that
resources/npm's lock file pins. Run after `npm ci` there when a font package changes;
the build copies the woff2 files it names beside the program."""
import json
import pathlib

ROOT = pathlib.Path(__file__).resolve().parent.parent
MODULES = ROOT / "resources" / "npm" / "node_modules" / "@fontsource"
# (package, family as pages write it, weights); latin and latin-ext faces of each.
FAMILIES = [
    ("inter", "Inter", [400, 700]),
    ("montserrat", "Montserrat", [400, 700]),
    ("league-gothic", "League Gothic", [400]),
    ("roboto", "Roboto", [400, 700]),
    ("jetbrains-mono", "JetBrains Mono", [400, 700]),
    ("eb-garamond", "EB Garamond", [400, 700]),
]
SUBSETS = ["latin-ext", "latin"]


def main():
    faces = []
    for package, family, weights in FAMILIES:
        ranges = json.loads((MODULES / package / "unicode.json").read_text())
        for weight in weights:
            for subset in SUBSETS:
                name = f"{package}-{subset}-{weight}-normal"
                if not (MODULES / package / "files" / f"{name}.woff2").is_file():
                    raise SystemExit(f"{package} has no file {name}.woff2")
                faces.append({"family": family, "weight": weight, "file": f"{name}.woff2",
                              "unicodeRange": ranges[subset]})
    out = ROOT / "resources" / "fonts" / "composition-fonts.json"
    out.write_text(json.dumps(faces, indent=2) + "\n")
    print(f"{len(faces)} faces in {out.relative_to(ROOT)}")


if __name__ == "__main__":
    main()
