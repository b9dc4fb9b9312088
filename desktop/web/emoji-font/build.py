#!/usr/bin/python3
"""Builds the pages' supplementary colour emoji font.

Debian 12's Noto Color Emoji (2.042) stops before the newest emoji of the catalog: they would
draw as blank cells, a flag it does not know as its unknown-flag glyph, and a skin tone it does
not know beside the emoji instead of on it. This font carries just those
glyphs, as PNG bitmaps in CBDT/CBLC tables (the format Noto Color Emoji itself uses, drawn by
both Chromium and WebKitGTK), and the style sheet loads it only for the code points it covers.

The artwork comes from npm packages: Noto's emoji images (Apache-2.0) and, for flags, which
Noto's set in @iconify-json/noto lacks, Twemoji (CC-BY-4.0). See LICENSES.md beside this file.

Writes <out>/emoji-supplement.woff2 and <out>/emoji-font.css (its @font-face rule).
"""

import argparse
import io
import json
import subprocess
import sys
import tempfile
from pathlib import Path

from fontTools.fontBuilder import FontBuilder
from fontTools.feaLib.builder import addOpenTypeFeaturesFromString
from fontTools.misc.timeTools import timestampSinceEpoch
from fontTools.ttLib import newTable
from fontTools.ttLib.tables import C_B_D_T_, C_B_L_C_, E_B_L_C_
from fontTools.ttLib.tables.BitmapGlyphMetrics import SmallGlyphMetrics
from PIL import Image

FAMILY = "Glyfo Emoji"

# The catalog emoji Debian 12's emoji font lacks (Unicode 16.0, and the skin tones Emoji 17.0
# gave to the people with bunny ears).
TONES = [chr(c) for c in range(0x1F3FB, 0x1F400)]
ZWJ, VS16 = "\u200D", "\uFE0F"
MISSING = [
    "\U0001FAE9",  # face with bags under eyes
    "\U0001FAC6",  # fingerprint
    "\U0001FABE",  # leafless tree
    "\U0001FADC",  # root vegetable
    "\U0001FA89",  # harp
    "\U0001FA8F",  # shovel
    "\U0001FADF",  # splatter
    "\U0001F1E8\U0001F1F6",  # flag: Sark
] + [f"\U0001F46F{tone}{gender}" for gender in ("", f"{ZWJ}\u2642{VS16}", f"{ZWJ}\u2640{VS16}") for tone in TONES]

# Skin colours near Noto's, for the lone modifiers, which its artwork set leaves out.
SWATCHES = dict(zip(TONES, ["#F9DDBD", "#E0BB95", "#BF8F68", "#9B643D", "#594539"]))

# Same metrics as Noto Color Emoji, so a glyph from here lines up with its neighbours.
UNITS_PER_EM = 2048
ASCENT, DESCENT = 1900, -500
PPEM = 109
WIDTH, HEIGHT = 136, 128
BEARING_Y = 101
ADVANCE = round(WIDTH * UNITS_PER_EM / PPEM)

REGIONAL_A, REGIONAL_Z = 0x1F1E6, 0x1F1FF


def is_flag(seq):
    return len(seq) == 2 and all(REGIONAL_A <= ord(c) <= REGIONAL_Z for c in seq)


def glyph_set(catalog):
    """The code points the font maps and the sequences it draws.

    In font fallback a font takes every cluster it has all code points of (a cluster with one
    it lacks falls back as a whole): so it must draw each catalog emoji made only of its code
    points, not just the ones the system lacks (a flag as a flag, not two letters), and each
    of those code points alone.
    """
    every = [s for e in catalog for s in [e["c"], *e.get("t", [])]]
    unknown = [s for s in MISSING if s not in every]
    if unknown:
        raise SystemExit(f"not in the catalog: {unknown}")
    points = sorted({c for s in MISSING for c in s})
    sequences = [c for c in points if c not in (ZWJ, VS16)]
    # A lone code point with VS16 draws as that code point's glyph; longer ones are ligatures.
    sequences += [s for s in every if len(s.replace(VS16, "")) > 1 and all(c in points for c in s)]
    return points, list(dict.fromkeys(sequences))


def key(seq):
    return "-".join(f"{ord(c):x}" for c in seq if ord(c) != 0xFE0F)


class IconSet:
    def __init__(self, package):
        self.data = json.loads((package / "icons.json").read_text())
        self.chars = json.loads((package / "chars.json").read_text())

    def svg(self, seq):
        name = self.chars.get(key(seq))
        if name is None:
            return None
        aliases = self.data.get("aliases", {})
        while name not in self.data["icons"]:
            name = aliases[name]["parent"]
        icon = self.data["icons"][name]
        w = icon.get("width", self.data.get("width", 16))
        h = icon.get("height", self.data.get("height", 16))
        left, top = icon.get("left", 0), icon.get("top", 0)
        # The square artwork sits in the middle of the wider cell Noto uses.
        return (
            f'<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" '
            f'width="{WIDTH}" height="{HEIGHT}" viewBox="0 0 {WIDTH} {HEIGHT}">'
            f'<svg x="{(WIDTH - HEIGHT) / 2}" y="0" width="{HEIGHT}" height="{HEIGHT}" '
            f'viewBox="{left} {top} {w} {h}">{icon["body"]}</svg></svg>'
        )


def swatch(tone):
    return (f'<svg xmlns="http://www.w3.org/2000/svg" width="{WIDTH}" height="{HEIGHT}">'
            f'<rect x="{(WIDTH - 112) / 2}" y="8" width="112" height="112" rx="12" fill="{SWATCHES[tone]}"/></svg>')


def render(svg, work, name):
    source = work / f"{name}.svg"
    target = work / f"{name}.png"
    source.write_text(svg)
    subprocess.run(["rsvg-convert", "-w", str(WIDTH), "-h", str(HEIGHT), "-o", str(target), str(source)],
                   check=True)
    # A 256-colour palette, as Noto's own build does, keeps the font a third of the size; the
    # program carries it.
    image = Image.open(target).quantize(256, method=Image.Quantize.FASTOCTREE)
    out = io.BytesIO()
    image.save(out, "PNG", optimize=True)
    return out.getvalue()


def glyph_name(seq):
    return "u" + "_".join(f"{ord(c):04X}" for c in seq)


def build_font(points, images, names):
    """points: the code points mapped; images: glyph name -> PNG bytes; names: sequence -> glyph
    name. ZWJ and VS16 get empty glyphs of no width: they only join ligatures."""
    empty = [glyph_name(c) for c in (ZWJ, VS16) if c in points]
    order = [".notdef"] + sorted(images) + empty
    fb = FontBuilder(UNITS_PER_EM, isTTF=True)
    fb.setupGlyphOrder(order)
    fb.setupCharacterMap({ord(c): glyph_name(c) for c in points})
    fb.setupHorizontalMetrics({name: (0 if name in empty else ADVANCE, 0) for name in order})
    fb.setupHorizontalHeader(ascent=ASCENT, descent=DESCENT)
    fb.setupNameTable({
        "familyName": FAMILY,
        "styleName": "Regular",
        "copyright": "Noto Emoji images: Copyright 2013 Google Inc. (Apache-2.0). "
                     "Twemoji flags: Copyright 2019 Twitter, Inc and other contributors (CC-BY-4.0).",
        "licenseDescription": "Glyph artwork under Apache-2.0 (Noto Emoji) and CC-BY-4.0 (Twemoji).",
    })
    fb.setupOS2(sTypoAscender=ASCENT, sTypoDescender=DESCENT, usWinAscent=ASCENT, usWinDescent=-DESCENT,
                fsSelection=0x40)
    fb.setupPost(keepGlyphNames=False)
    fb.setupMaxp()
    font = fb.font
    font["head"].flags |= 1 << 3  # integer ppem scaling, as bitmap fonts want
    # The same inputs give the same bytes: the program embeds them.
    font.recalcTimestamp = False
    font["head"].created = font["head"].modified = timestampSinceEpoch(1735689600)  # 2025-01-01

    cbdt = newTable("CBDT")
    cbdt.version = 3.0
    cbdt.strikeData = [{}]
    for name, png in images.items():
        glyph = C_B_D_T_.cbdt_bitmap_format_17(None, font)
        del glyph.data  # built, not read
        glyph.metrics = SmallGlyphMetrics()
        glyph.metrics.height, glyph.metrics.width = HEIGHT, WIDTH
        glyph.metrics.BearingX, glyph.metrics.BearingY, glyph.metrics.Advance = 0, BEARING_Y, WIDTH
        glyph.imageData = png
        cbdt.strikeData[0][name] = glyph
    font["CBDT"] = cbdt

    cblc = newTable("CBLC")
    cblc.version = 3.0
    strike = E_B_L_C_.Strike()
    size = strike.bitmapSizeTable
    for direction in ("hori", "vert"):
        line = E_B_L_C_.SbitLineMetrics()
        for field in ("caretSlopeNumerator", "caretSlopeDenominator", "caretOffset", "minOriginSB",
                      "minAdvanceSB", "maxBeforeBL", "minAfterBL", "pad1", "pad2"):
            setattr(line, field, 0)
        line.ascender, line.descender, line.widthMax = BEARING_Y, BEARING_Y - HEIGHT, WIDTH
        setattr(size, direction, line)
    size.colorRef, size.ppemX, size.ppemY, size.bitDepth, size.flags = 0, PPEM, PPEM, 32, 1
    index = C_B_L_C_.table_C_B_L_C_.getIndexFormatClass(None, 1)(None, None)
    del index.data
    index.indexFormat, index.imageFormat = 1, 17
    index.names = sorted(images, key=font.getGlyphID)
    strike.indexSubTables = [index]
    cblc.strikes = [strike]
    font["CBLC"] = cblc

    # Each sequence also without its VS16s, as text often leaves them off.
    rules = {}
    for seq, name in names.items():
        for form in (seq, seq.replace(VS16, "")):
            if len(form) > 1:
                rules.setdefault(" ".join(glyph_name(c) for c in form), name)
    ligatures = "\n".join(f"  sub {parts} by {name};" for parts, name in rules.items())
    if ligatures:
        addOpenTypeFeaturesFromString(font, f"feature ccmp {{\n{ligatures}\n}} ccmp;\n")
    return font


def unicode_range(points):
    return ", ".join(f"U+{ord(p):X}" for p in points)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--catalog", type=Path, required=True)
    parser.add_argument("--node-modules", type=Path, required=True)
    parser.add_argument("--out", type=Path, required=True)
    args = parser.parse_args()

    catalog = json.loads(args.catalog.read_text())
    noto = IconSet(args.node_modules / "@iconify-json/noto")
    twemoji = IconSet(args.node_modules / "@iconify-json/twemoji")

    points, sequences = glyph_set(catalog)
    images, names = {}, {}
    with tempfile.TemporaryDirectory() as tmp:
        for seq in sequences:
            # Noto's set has no flags; Twemoji's are the nearest in style.
            svg = swatch(seq) if seq in SWATCHES else (twemoji if is_flag(seq) else noto).svg(seq)
            if svg is None:
                raise SystemExit(f"no artwork for {seq!r} ({key(seq)})")
            name = glyph_name(seq)
            names[seq] = name
            images[name] = render(svg, Path(tmp), name)

    font = build_font(points, images, names)
    font.flavor = "woff2"
    args.out.mkdir(parents=True, exist_ok=True)
    font.save(args.out / "emoji-supplement.woff2")
    (args.out / "emoji-font.css").write_text(
        "/* Generated by desktop/web/emoji-font/build.py. */\n"
        "@font-face {\n"
        f'  font-family: "{FAMILY}";\n'
        '  src: url("./emoji-supplement.woff2") format("woff2");\n'
        f"  unicode-range: {unicode_range(points)};\n"
        "}\n")


if __name__ == "__main__":
    sys.exit(main())
