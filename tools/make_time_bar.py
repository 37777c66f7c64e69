#!/usr/bin/env python3
"""Draw the time axis shown above the schedule bars and write it as a GIF.

The image is 720x18 pixels, one pixel per minute from 08:00 (x = 0) to just
before 20:00 (x = 719), so it lines up with the bars drawn in the page.  It has
a light background, a base line along the bottom, a tall tick at every hour
(x = 60*k), a shorter tick at every half hour, and the hour numbers 8..19 in
dark 5x7 digits just right of their ticks; "20" is right-aligned against the
right edge, where its hour would fall.

Standard library only, so it runs wherever the site is built:

    python3 tools/make_time_bar.py assets/time_bar.gif
"""

import struct
import sys

WIDTH = 720           # one pixel per minute, 08:00..20:00
HEIGHT = 18
FIRST_HOUR = 8
LAST_HOUR = 20

# Palette indices.  Four entries keep the LZW minimum code size at 2 bits.
BG, INK, HALF = 0, 1, 2
PALETTE = [
    (0xF4, 0xF4, 0xF4),   # background
    (0x33, 0x33, 0x33),   # base line, hour ticks, digits
    (0x99, 0x99, 0x99),   # half-hour ticks, quieter than the hours
    (0xFF, 0xFF, 0xFF),   # unused; the table size must be a power of two
]

BASE_Y = HEIGHT - 1       # base line row
HOUR_TICK_TOP = 2         # hour ticks run from here down to the base line
HALF_TICK_TOP = 12
DIGIT_TOP = 3             # digits occupy rows 3..9, clear of the half ticks
DIGIT_GAP = 1             # blank column between an hour tick and its label

# 5x7 digits; '#' is ink.
FONT = {
    "0": [".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."],
    "1": ["..#..", ".##..", "..#..", "..#..", "..#..", "..#..", ".###."],
    "2": [".###.", "#...#", "....#", "...#.", "..#..", ".#...", "#####"],
    "3": [".###.", "#...#", "....#", "..##.", "....#", "#...#", ".###."],
    "4": ["...#.", "..##.", ".#.#.", "#..#.", "#####", "...#.", "...#."],
    "5": ["#####", "#....", "####.", "....#", "....#", "#...#", ".###."],
    "6": ["..##.", ".#...", "#....", "####.", "#...#", "#...#", ".###."],
    "7": ["#####", "....#", "...#.", "..#..", ".#...", ".#...", ".#..."],
    "8": [".###.", "#...#", "#...#", ".###.", "#...#", "#...#", ".###."],
    "9": [".###.", "#...#", "#...#", ".####", "....#", "...#.", ".##.."],
}
GLYPH_W = 5
GLYPH_H = 7
TRACKING = 1              # blank columns between digits of one number


def text_width(text):
    return len(text) * GLYPH_W + (len(text) - 1) * TRACKING


def draw_text(img, x0, y0, text, colour):
    for i, ch in enumerate(text):
        gx = x0 + i * (GLYPH_W + TRACKING)
        for dy, row in enumerate(FONT[ch]):
            for dx, bit in enumerate(row):
                if bit == "#" and 0 <= gx + dx < WIDTH:
                    img[y0 + dy][gx + dx] = colour


def draw():
    img = [[BG] * WIDTH for _ in range(HEIGHT)]
    for x in range(WIDTH):
        img[BASE_Y][x] = INK
    for k in range(LAST_HOUR - FIRST_HOUR):
        x = 60 * k
        for y in range(HOUR_TICK_TOP, BASE_Y):
            img[y][x] = INK
        for y in range(HALF_TICK_TOP, BASE_Y):
            img[y][x + 30] = HALF
        draw_text(img, x + 1 + DIGIT_GAP, DIGIT_TOP, str(FIRST_HOUR + k), INK)
    # The 20:00 tick would fall just past the image, so its label ends one
    # blank column short of it, mirroring the gap on the other labels.  Only
    # draw it if it stays clear of the 19:30 tick.
    last = str(LAST_HOUR)
    x = WIDTH - DIGIT_GAP - text_width(last)
    if x > 60 * (LAST_HOUR - FIRST_HOUR - 1) + 30 + 1:
        draw_text(img, x, DIGIT_TOP, last, INK)
    return img


def lzw_encode(pixels, min_code_size):
    """Variable-width LZW as GIF wants it, packed LSB-first into bytes."""
    clear = 1 << min_code_size
    eoi = clear + 1
    out = bytearray()
    acc = 0
    nbits = 0

    def put(code, width):
        nonlocal acc, nbits
        acc |= code << nbits
        nbits += width
        while nbits >= 8:
            out.append(acc & 0xFF)
            acc >>= 8
            nbits -= 8

    def reset():
        return {}, eoi + 1, min_code_size + 1

    table, next_code, width = reset()
    put(clear, width)
    prefix = pixels[0]
    for p in pixels[1:]:
        key = (prefix, p)
        if key in table:
            prefix = table[key]
            continue
        put(prefix, width)
        if next_code == 4096:
            # Table full: start over rather than keep a stale dictionary.
            put(clear, width)
            table, next_code, width = reset()
        else:
            # The decoder widens as soon as its table reaches 2**width,
            # one code later than we add the entry, hence the check first.
            if next_code == 1 << width and width < 12:
                width += 1
            table[key] = next_code
            next_code += 1
        prefix = p
    put(prefix, width)
    # The decoder adds an entry on reading the last code, so it may widen
    # before it reads EOI.
    if next_code == 1 << width and width < 12:
        width += 1
    put(eoi, width)
    if nbits:
        out.append(acc & 0xFF)
    return bytes(out)


def gif_bytes(img):
    size_bits = (len(PALETTE) - 1).bit_length()     # 2 for four colours
    min_code_size = max(2, size_bits)
    out = bytearray(b"GIF89a")
    # Global colour table present, 8-bit colour resolution, table of
    # 2**size_bits entries.
    flags = 0x80 | (7 << 4) | (size_bits - 1)
    out += struct.pack("<HHBBB", WIDTH, HEIGHT, flags, BG, 0)
    for r, g, b in PALETTE:
        out += bytes((r, g, b))
    out += b"," + struct.pack("<HHHHB", 0, 0, WIDTH, HEIGHT, 0)
    out.append(min_code_size)
    data = lzw_encode([p for row in img for p in row], min_code_size)
    for i in range(0, len(data), 255):
        chunk = data[i:i + 255]
        out.append(len(chunk))
        out += chunk
    out += b"\x00;"
    return bytes(out)


def main(argv):
    if len(argv) != 2:
        sys.stderr.write("usage: make_time_bar.py OUTPUT.gif\n")
        return 2
    with open(argv[1], "wb") as f:
        f.write(gif_bytes(draw()))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
