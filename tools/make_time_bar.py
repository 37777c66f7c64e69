#!/usr/bin/env python3
"""Draw the time axis shown above the schedule bars and write it as a GIF.

The image is 720x18 pixels, one pixel per minute from 08:00 (x = 0) to just
before 20:00 (x = 719), so it lines up with the bars drawn in the page.  It has
a light background, a base line along the bottom, a tall tick at every hour
(x = 60*k), a shorter tick at every half hour, and the hour numbers 8..19 just
right of their ticks; "20" is right-aligned against the right edge, where its
hour would fall.

Needs Pillow and the DejaVu fonts (Debian: python3-pil, fonts-dejavu-core):

    /usr/bin/python3 tools/make_time_bar.py assets/time_bar.gif

The result is committed, so building merolin needs neither.
"""

import sys

from PIL import Image, ImageDraw, ImageFont

WIDTH = 720           # one pixel per minute, 08:00..20:00
HEIGHT = 18
FIRST_HOUR = 8
LAST_HOUR = 20

BACKGROUND = (0xF4, 0xF4, 0xF4)
INK = (0x33, 0x33, 0x33)        # base line, hour ticks, numbers
HALF = (0x99, 0x99, 0x99)       # half-hour ticks, quieter than the hours

BASE_Y = HEIGHT - 1
HOUR_TICK_TOP = 2
HALF_TICK_TOP = 12
LABEL_GAP = 2                   # from an hour tick to its number
FONT_FILES = [
    "/usr/share/fonts/truetype/dejavu/DejaVuSansCondensed.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
]
FONT_SIZE = 10


def load_font():
    for name in FONT_FILES:
        try:
            return ImageFont.truetype(name, FONT_SIZE)
        except OSError:
            continue
    sys.exit("make_time_bar.py: no DejaVu font found (Debian: fonts-dejavu-core)")


def draw():
    font = load_font()
    img = Image.new("RGB", (WIDTH, HEIGHT), BACKGROUND)
    pen = ImageDraw.Draw(img)
    pen.line([(0, BASE_Y), (WIDTH - 1, BASE_Y)], fill=INK)
    # Numbers sit above the half ticks, so they never touch a tick.
    top = HOUR_TICK_TOP - font.getbbox("0")[1]
    for k in range(LAST_HOUR - FIRST_HOUR):
        x = 60 * k
        pen.line([(x, HOUR_TICK_TOP), (x, BASE_Y)], fill=INK)
        pen.line([(x + 30, HALF_TICK_TOP), (x + 30, BASE_Y)], fill=HALF)
        pen.text((x + LABEL_GAP, top), str(FIRST_HOUR + k), font=font, fill=INK)
    last = str(LAST_HOUR)
    right = font.getbbox(last)[2]
    pen.text((WIDTH - LABEL_GAP - right, top), last, font=font, fill=INK)
    # A small palette keeps the file small; the antialiased edges of the
    # numbers need a few greys between ink and background.
    return img.quantize(colors=16, method=Image.Quantize.MEDIANCUT, dither=Image.Dither.NONE)


def main(argv):
    if len(argv) != 2:
        sys.stderr.write("usage: make_time_bar.py OUTPUT.gif\n")
        return 2
    draw().save(argv[1], format="GIF", optimize=False)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
