#!/usr/bin/env python3
"""Draws the installer's built-in artwork: the side picture of the welcome page (164 x 314), the
banner of the other pages (504 x 57), both 24-bit BMP, and the application icon (16, 32 and 48
pixels, 32-bit). The pictures are committed; run this only to change them:
    resources/make-artwork.py resources/
"""
import math
import struct
import sys
from pathlib import Path

SUPERSAMPLE = 4


def lerp(a, b, t):
    return a + (b - a) * t


def smooth(t):
    return t * t * (3 - 2 * t)


def mix(c1, c2, t):
    return tuple(lerp(x, y, t) for x, y in zip(c1, c2))


def hexagon_distance(px, py, cx, cy, radius):
    """Signed distance-like measure to a flat-topped hexagon: < 0 inside."""
    x, y = abs(px - cx), abs(py - cy)
    k = math.sqrt(3) / 2
    return max(x * k + y * 0.5, y) - radius * k


class Canvas:
    def __init__(self, width, height, background):
        self.width, self.height = width, height
        self.pixels = [[background(x, y) for x in range(width)] for y in range(height)]

    def blend_shape(self, inside, colour, alpha):
        """Blends `colour` where inside(x, y) holds, anti-aliased by supersampling."""
        step = 1.0 / SUPERSAMPLE
        for y in range(self.height):
            row = self.pixels[y]
            for x in range(self.width):
                hits = 0
                for sy in range(SUPERSAMPLE):
                    for sx in range(SUPERSAMPLE):
                        if inside(x + (sx + 0.5) * step, y + (sy + 0.5) * step):
                            hits += 1
                if hits:
                    row[x] = mix(row[x], colour, alpha * hits / SUPERSAMPLE**2)

    def bmp_bytes(self):
        stride = (self.width * 3 + 3) & ~3
        image = bytearray()
        for y in reversed(range(self.height)):
            line = bytearray()
            for r, g, b in self.pixels[y]:
                line += bytes((clamp(b), clamp(g), clamp(r)))
            image += line + bytes(stride - len(line))
        header = struct.pack("<IiiHHIIiiII", 40, self.width, self.height, 1, 24, 0, len(image),
                             3780, 3780, 0, 0)
        offset = 14 + len(header)
        return b"BM" + struct.pack("<IHHI", offset + len(image), 0, 0, offset) + header + image


def clamp(value):
    return max(0, min(255, int(round(value))))


NIGHT = (18, 46, 92)
OCEAN = (22, 110, 160)
TEAL = (40, 170, 170)
WHITE = (255, 255, 255)
AMBER = (250, 190, 70)


def hex_tiles(canvas, radius, colour_at, alpha_at, centres):
    for cx, cy in centres:
        canvas.blend_shape(
            lambda x, y, cx=cx, cy=cy: hexagon_distance(x, y, cx, cy, radius) < 0,
            colour_at(cx, cy), alpha_at(cx, cy))


def side_picture():
    width, height = 164, 314

    def background(x, y):
        t = y / (height - 1)
        # Smooth steps between the three colours, so that no seam shows where they meet.
        if t < 0.6:
            base = mix(NIGHT, OCEAN, smooth(t / 0.6))
        else:
            base = mix(OCEAN, TEAL, smooth((t - 0.6) / 0.4))
        return mix(base, WHITE, 0.08 * (1 - x / width))

    canvas = Canvas(width, height, background)
    # A loose honeycomb that fades out towards the top.
    radius = 17
    dx, dy = radius * 1.5, radius * math.sqrt(3)
    centres = []
    for column in range(-1, 9):
        for row in range(-1, 11):
            cx = column * dx
            cy = row * dy + (dy / 2 if column % 2 else 0)
            fade = cy / height
            if fade > 0.3 and (column * 7 + row * 3) % 4 != 0:
                centres.append((cx, cy))
    hex_tiles(canvas, radius - 2, lambda cx, cy: WHITE,
              lambda cx, cy: 0.15 * smooth(min(1.0, max(0.0, (cy / height - 0.3) / 0.7))), centres)
    # The emblem: three hexagons, one of them warm.
    emblem = [(58, 96, WHITE, 0.92), (88, 113, WHITE, 0.75), (58, 131, AMBER, 0.95)]
    for cx, cy, colour, alpha in emblem:
        canvas.blend_shape(lambda x, y, cx=cx, cy=cy: hexagon_distance(x, y, cx, cy, 19) < 0,
                           colour, alpha)
    # A thin light rule at the right edge that separates the picture from the text.
    canvas.blend_shape(lambda x, y: x > width - 2, WHITE, 0.35)
    return canvas


def banner():
    width, height = 504, 57

    def background(x, y):
        t = max(0.0, (x - 250) / (width - 250))
        return mix(WHITE, mix((232, 242, 250), (205, 228, 242), t), min(1.0, t * 1.4))

    canvas = Canvas(width, height, background)
    radius = 11
    dx, dy = radius * 1.5, radius * math.sqrt(3)
    centres = []
    for column in range(0, 14):
        for row in range(-1, 4):
            cx = width - 8 - column * dx
            cy = row * dy + (dy / 2 if column % 2 else 0) + 4
            if (column * 5 + row * 2) % 3 != 0:
                centres.append((cx, cy))
    hex_tiles(canvas, radius - 1.5, lambda cx, cy: OCEAN,
              lambda cx, cy: 0.28 * max(0.0, 1 - (width - cx) / (14 * dx)), centres)
    emblem = [(452, 22, OCEAN, 0.95), (468, 31, TEAL, 0.9), (452, 40, AMBER, 0.95)]
    for cx, cy, colour, alpha in emblem:
        canvas.blend_shape(lambda x, y, cx=cx, cy=cy: hexagon_distance(x, y, cx, cy, 9.5) < 0,
                           colour, alpha)
    # Soft shadow line along the bottom edge.
    canvas.blend_shape(lambda x, y: y > height - 1.5, (150, 170, 190), 0.6)
    return canvas


def icon_image(size):
    """RGBA rows, top row first: three hexagons on a transparent ground."""
    scale = size / 32
    shapes = [(12, 10, OCEAN), (21, 15.5, TEAL), (12, 21, AMBER)]
    rows = []
    for y in range(size):
        row = []
        for x in range(size):
            colour, coverage = (0, 0, 0), 0.0
            for cx, cy, shape_colour in shapes:
                hits = 0
                for sy in range(SUPERSAMPLE):
                    for sx in range(SUPERSAMPLE):
                        px = (x + (sx + 0.5) / SUPERSAMPLE) / scale
                        py = (y + (sy + 0.5) / SUPERSAMPLE) / scale
                        if hexagon_distance(px, py, cx, cy, 7.6) < 0:
                            hits += 1
                a = hits / SUPERSAMPLE**2
                if a:
                    colour = mix(colour, shape_colour, a) if coverage else shape_colour
                    coverage = coverage + a * (1 - coverage)
            row.append((*colour, coverage))
        rows.append(row)
    return rows


def icon_entry(size):
    rows = icon_image(size)
    pixels = bytearray()
    for row in reversed(rows):
        for r, g, b, a in row:
            pixels += bytes((clamp(b), clamp(g), clamp(r), clamp(a * 255)))
    mask_stride = ((size + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(rows):
        bits = bytearray(mask_stride)
        for x, (_, _, _, a) in enumerate(row):
            if a == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, len(pixels) + len(mask),
                         0, 0, 0, 0)
    return header + pixels + mask


def icon_bytes(sizes):
    entries = [icon_entry(size) for size in sizes]
    directory = struct.pack("<HHH", 0, 1, len(entries))
    offset = 6 + 16 * len(entries)
    body = b""
    for size, entry in zip(sizes, entries):
        directory += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(entry),
                                 offset + len(body))
        body += entry
    return directory + body


def main():
    out = Path(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).parent)
    (out / "side.bmp").write_bytes(side_picture().bmp_bytes())
    (out / "banner.bmp").write_bytes(banner().bmp_bytes())
    (out / "tessel.ico").write_bytes(icon_bytes([16, 32, 48]))


if __name__ == "__main__":
    main()
