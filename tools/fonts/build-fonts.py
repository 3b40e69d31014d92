#!/usr/bin/python3
"""Rebuilds the four embedded fonts of the editor in resources/fonts/.

Noto Sans JP (Regular, Bold) and Space Grotesk (Medium, Bold) come as
TrueType files from their Google Fonts packages on the npm registry, fetched
with `npm pack` into a temporary folder; fontTools (Debian: python3-fonttools)
subsets them to what the interface can draw:

  - printable ASCII, Latin-1 punctuation and signs, the general punctuation
    and the mathematical signs the texts use (· – — − × ± …),
  - the Japanese punctuation, all of hiragana and katakana and the full-width
    forms (／ ： 〜 ＝ （ ） ...),
  - every character of every string literal under source/ui/, so the guide's
    Japanese texts (and whatever kanji a new text brings) stay covered when
    this script runs again.

The build needs neither npm nor fontTools: it compiles the committed files.
Run it after changing a text of the editor:

    tools/fonts/build-fonts.py            # rewrites resources/fonts/*.ttf
    tools/fonts/build-fonts.py --check    # fails if a committed font lacks a character
"""

import argparse
import io
import pathlib
import re
import subprocess
import sys
import tarfile
import tempfile

from fontTools import subset
from fontTools.ttLib import TTFont

ROOT = pathlib.Path(__file__).resolve().parents[2]
FONT_DIR = ROOT / "resources" / "fonts"
UI_SOURCES = ROOT / "source" / "ui"

# Pinned, so that a rebuild from the same texts gives the same bytes.
PACKAGES = {
    "noto-sans-jp": ("@expo-google-fonts/noto-sans-jp@0.4.3", "NotoSansJP"),
    "space-grotesk": ("@expo-google-fonts/space-grotesk@0.4.1", "SpaceGrotesk"),
}

# (package, file inside the package, committed file name)
FONTS = [
    ("noto-sans-jp", "400Regular/NotoSansJP_400Regular.ttf", "NotoSansJP-Regular.ttf"),
    ("noto-sans-jp", "700Bold/NotoSansJP_700Bold.ttf", "NotoSansJP-Bold.ttf"),
    ("space-grotesk", "500Medium/SpaceGrotesk_500Medium.ttf", "SpaceGrotesk-Medium.ttf"),
    ("space-grotesk", "700Bold/SpaceGrotesk_700Bold.ttf", "SpaceGrotesk-Bold.ttf"),
]

BASE_RANGES = [
    (0x0020, 0x007E),  # printable ASCII
    (0x00A0, 0x00BF),  # Latin-1 signs: ± · ° µ ...
    (0x00D7, 0x00D7),  # ×
    (0x00F7, 0x00F7),  # ÷
    (0x2010, 0x2027),  # dashes, quotes, bullet, ellipsis
    (0x2030, 0x203A),  # per mille, primes, angle quotes
    (0x2190, 0x2193),  # arrows
    (0x2212, 0x2212),  # minus sign
    (0x221E, 0x221E),  # infinity
    (0x2248, 0x2248),  # almost equal
    (0x2264, 0x2265),  # less / greater or equal
    (0x3000, 0x303F),  # Japanese punctuation: 、 。 「 」 〜 ...
    (0x3041, 0x3096),  # hiragana
    (0x309B, 0x309F),
    (0x30A0, 0x30FF),  # katakana, ・ ー
    (0xFF01, 0xFF5E),  # full-width forms: ／ ： ＝ （ ） ...
]

STRING_LITERAL = re.compile(r'"((?:[^"\\\n]|\\.)*)"')


def literal_characters():
    chars = set()
    for path in sorted(UI_SOURCES.rglob("*")):
        if path.suffix in (".cpp", ".h"):
            for literal in STRING_LITERAL.findall(path.read_text(encoding="utf-8")):
                chars.update(literal)
    return {c for c in chars if ord(c) >= 0x20}


# What both families must draw: the texts of buttons, value boxes and numbers.
REQUIRED_EVERYWHERE = {chr(cp) for cp in range(0x20, 0x7F)} | set("·–—−×±…")


def required_characters():
    """Noto Sans JP draws every text, so it needs every one of these."""
    return REQUIRED_EVERYWHERE | set("、。・ー〜／：＝（）「」") | literal_characters()


def wanted_characters():
    """The required ones plus the ranges, as far as each family has them."""
    return required_characters() | {chr(cp) for lo, hi in BASE_RANGES for cp in range(lo, hi + 1)}


def fetch_packages(folder):
    """Unpacks each pinned package into folder/<key>/ and returns the paths."""
    roots = {}
    for key, (package, _) in PACKAGES.items():
        target = folder / key
        target.mkdir()
        out = subprocess.run(["npm", "pack", "--silent", package], cwd=target, check=True,
                             capture_output=True, text=True).stdout.strip().splitlines()[-1]
        with tarfile.open(target / out) as archive:
            archive.extractall(target)
        roots[key] = target / "package"
    return roots


def subset_font(source, destination, chars):
    options = subset.Options()
    options.name_IDs = ["*"]          # keep the copyright, licence and version records
    options.name_languages = ["*"]
    options.notdef_outline = True     # a missing character draws a box, not nothing
    options.layout_features = ["*"]
    font = TTFont(source, recalcTimestamp=False)  # same input, same bytes
    subsetter = subset.Subsetter(options)
    subsetter.populate(unicodes=[ord(c) for c in chars])
    subsetter.subset(font)
    buffer = io.BytesIO()
    font.save(buffer)
    destination.write_bytes(buffer.getvalue())


def missing_characters(path, chars):
    cmap = TTFont(path).getBestCmap()
    return sorted(c for c in chars if ord(c) not in cmap)


def check():
    """Every required character has a glyph; the grotesk draws no Japanese."""
    ok = True
    for _, _, name in FONTS:
        path = FONT_DIR / name
        needed = required_characters() if name.startswith("NotoSansJP") else REQUIRED_EVERYWHERE
        missing = missing_characters(path, needed)
        if missing:
            ok = False
            print(f"{name}: missing {''.join(missing)!r}", file=sys.stderr)
        print(f"{name}: {path.stat().st_size} bytes")
    return ok


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--check", action="store_true", help="only check the committed fonts")
    args = parser.parse_args()

    if not args.check:
        chars = wanted_characters()
        with tempfile.TemporaryDirectory() as temp:
            roots = fetch_packages(pathlib.Path(temp))
            FONT_DIR.mkdir(parents=True, exist_ok=True)
            for key, inner, name in FONTS:
                subset_font(roots[key] / inner, FONT_DIR / name, chars)
            for key, (_, family) in PACKAGES.items():
                licence = (roots[key] / "LICENSE_FONT").read_text(encoding="utf-8")
                (FONT_DIR / f"{family}-OFL.txt").write_text(licence, encoding="utf-8")
    return 0 if check() else 1


if __name__ == "__main__":
    sys.exit(main())
