#!/usr/bin/python3
"""Makes the game's icon: the board as the game draws it, grey between sixteen cells, three of them lit.

Run by hand from anywhere:
    tools/make_icon.py [output-dir]        (default: assets/icon; needs rsvg-convert, Debian librsvg2-bin)
Writes tessarix.svg, then tessarix_48.png, tessarix_128.png and tessarix_256.png rendered from it. The
output is the same on every run.

The numbers are the game's layout for a board of 256 units: cells a quarter of the board apart, each a
hundredth of the board smaller than that and centred in its quarter; the window's grey (0.51) between
them; dark cells black, lit cells white.
"""
import os
import subprocess
import sys

BOARD = 256.0
PITCH = BOARD / 4
GAP = BOARD / 100
SIDE = PITCH - GAP
MARGIN = GAP / 2
GREY = "#828282"  # 0.51 x 255 = 130
LIT = {(1, 0), (3, 1), (0, 2)}  # (column, row): three lit cells, as a game shows them
PNG_SIZES = (48, 128, 256)


def svg():
    cells = []
    for column in range(4):
        for row in range(4):
            colour = "#ffffff" if (column, row) in LIT else "#000000"
            x = column * PITCH + MARGIN
            y = row * PITCH + MARGIN
            cells.append(f'  <rect x="{x:g}" y="{y:g}" width="{SIDE:g}" height="{SIDE:g}" fill="{colour}"/>')
    return "\n".join([
        f'<svg xmlns="http://www.w3.org/2000/svg" width="{BOARD:g}" height="{BOARD:g}" '
        f'viewBox="0 0 {BOARD:g} {BOARD:g}">',
        "  <title>Tessarix</title>",
        f'  <rect width="{BOARD:g}" height="{BOARD:g}" fill="{GREY}"/>',
        *cells,
        "</svg>",
        "",
    ])


def main():
    project = os.path.dirname(os.path.dirname(os.path.realpath(__file__)))
    out_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(project, "assets", "icon")
    os.makedirs(out_dir, exist_ok=True)
    svg_path = os.path.join(out_dir, "tessarix.svg")
    with open(svg_path, "w", encoding="ascii") as out:
        out.write(svg())
    for size in PNG_SIZES:
        png_path = os.path.join(out_dir, f"tessarix_{size}.png")
        subprocess.run(["rsvg-convert", "--width", str(size), "--height", str(size), "--output", png_path,
                        svg_path], check=True)
    print(f"{out_dir}: tessarix.svg and {len(PNG_SIZES)} PNGs")


if __name__ == "__main__":
    main()
