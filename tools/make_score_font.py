#!/usr/bin/python3
"""Makes assets/score_font.ttf, the font the score is drawn in, from JetBrains Mono Bold.

Run by hand from anywhere:
    tools/make_score_font.py [source.ttf] [output.ttf]
Needs Debian's python3-fonttools; the source is Debian's fonts-jetbrains-mono (2.242), by default
/usr/share/fonts/truetype/jetbrains-mono/JetBrainsMono-Bold.ttf. The output is the same on every run.

Steps:
1. Keep the characters the score can draw (the ten digits, plus the space and .notdef), drop hinting,
   the layout tables and the glyph names.
2. Move to 2048 units a em. Every glyph advances 896 units (7/16 em). Each digit is scaled by the same
   factor across and up (no stretch) so that its outline is exactly 1024 units tall, then stands on the
   baseline (lowest point 0) with its left edge at 128 units. Round digits overshoot the flat ones by
   about 3% in the source; here every digit gets the same box height, so the score's digits all end
   exactly half an em above the baseline. The .notdef box is scaled like a flat digit.
3. Ascender 1216 and descender -448 in every table that holds them, no line gap.
4. Rename the family to "Tessarix Score": the licence asks a modified font to carry a name of its own.
   The copyright and licence entries stay as they were.
"""
import os
import sys

from fontTools import subset
from fontTools.pens.boundsPen import BoundsPen
from fontTools.pens.transformPen import TransformPen
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib import TTFont

SOURCE = "/usr/share/fonts/truetype/jetbrains-mono/JetBrainsMono-Bold.ttf"
UNITS_PER_EM = 2048
ADVANCE = 896
DIGIT_HEIGHT = 1024
LEFT_BEARING = 128
ASCENDER = 1216
DESCENDER = -448
FAMILY = "Tessarix Score"
DIGITS = ["zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine"]
# A fixed date (2026-12-14) for the head table, so reruns give the same bytes.
TIMESTAMP = 3_864_758_400


def subset_to_score_characters(font):
    options = subset.Options()
    options.hinting = False
    options.layout_features = []
    options.notdef_outline = True
    options.glyph_names = False
    options.name_IDs = ["*"]
    options.name_languages = ["*"]
    options.drop_tables += ["DSIG", "GDEF", "GPOS", "GSUB", "gasp", "kern"]
    subsetter = subset.Subsetter(options)
    subsetter.populate(unicodes=[ord(c) for c in "0123456789 "])
    subsetter.subset(font)


def bounds(font, name):
    pen = BoundsPen(font.getGlyphSet())
    font.getGlyphSet()[name].draw(pen)
    return pen.bounds


def redraw(font, name, scale, dx, dy):
    """The glyph's outline scaled by `scale` both ways and moved by (dx, dy), quadratic curves kept."""
    glyph_set = font.getGlyphSet()
    pen = TTGlyphPen(glyph_set)
    glyph_set[name].draw(TransformPen(pen, (scale, 0, 0, scale, dx, dy)))
    return pen.glyph()


def reshape_glyphs(font):
    glyf = font["glyf"]
    hmtx = font["hmtx"]
    flat_height = bounds(font, "one")[3] - bounds(font, "one")[1]
    new_glyphs = {}
    for name in font.getGlyphOrder():
        box = bounds(font, name)
        if box is None:  # the space: no outline
            new_glyphs[name] = None
            continue
        x_min, y_min, _, y_max = box
        scale = DIGIT_HEIGHT / ((y_max - y_min) if name in DIGITS else flat_height)
        new_glyphs[name] = redraw(font, name, scale, LEFT_BEARING - x_min * scale, -y_min * scale)
    for name, glyph in new_glyphs.items():
        if glyph is not None:
            glyf[name] = glyph
            glyph.recalcBounds(glyf)
        hmtx[name] = (ADVANCE, glyf[name].xMin if glyph is not None else 0)
    return DIGIT_HEIGHT / flat_height


def set_metrics(font, scale):
    head, hhea, os2, post = font["head"], font["hhea"], font["OS/2"], font["post"]
    head.unitsPerEm = UNITS_PER_EM
    head.created = head.modified = TIMESTAMP
    head.macStyle = 0
    hhea.ascent, hhea.descent, hhea.lineGap = ASCENDER, DESCENDER, 0
    os2.sTypoAscender, os2.sTypoDescender, os2.sTypoLineGap = ASCENDER, DESCENDER, 0
    os2.usWinAscent, os2.usWinDescent = ASCENDER, -DESCENDER
    os2.xAvgCharWidth = ADVANCE
    os2.sCapHeight = DIGIT_HEIGHT
    os2.sxHeight = round(os2.sxHeight * scale)
    os2.usWeightClass = 400
    os2.fsSelection = 0x0040  # regular: the family's only style
    for field in ("ySubscriptXSize", "ySubscriptYSize", "ySubscriptXOffset", "ySubscriptYOffset",
                  "ySuperscriptXSize", "ySuperscriptYSize", "ySuperscriptXOffset", "ySuperscriptYOffset",
                  "yStrikeoutSize", "yStrikeoutPosition"):
        setattr(os2, field, round(getattr(os2, field) * scale))
    post.underlinePosition = round(post.underlinePosition * scale)
    post.underlineThickness = round(post.underlineThickness * scale)
    post.isFixedPitch = 1


def rename(font):
    name = font["name"]
    source_version = name.getDebugName(5).split(";")[0]
    entries = {
        1: FAMILY,
        2: "Regular",
        3: "TessarixScore-Regular 1.000",
        4: FAMILY,
        5: f"Version 1.000; the digits of JetBrains Mono Bold ({source_version}), rescaled",
        6: "TessarixScore-Regular",
    }
    # Names the source gives that no longer fit: typographic family and style, trademark, designer's notes.
    for name_id in (16, 17, 7, 10):
        name.removeNames(nameID=name_id)
    for name_id, text in entries.items():
        name.removeNames(nameID=name_id)
        name.setName(text, name_id, 3, 1, 0x409)
        name.setName(text, name_id, 1, 0, 0)


def main():
    source = sys.argv[1] if len(sys.argv) > 1 else SOURCE
    project = os.path.dirname(os.path.dirname(os.path.realpath(__file__)))
    output = sys.argv[2] if len(sys.argv) > 2 else os.path.join(project, "assets", "score_font.ttf")
    font = TTFont(source, recalcTimestamp=False)
    subset_to_score_characters(font)
    scale = reshape_glyphs(font)
    set_metrics(font, scale)
    rename(font)
    font.save(output)
    print(f"{output}: {len(font.getGlyphOrder())} glyphs")


if __name__ == "__main__":
    main()
