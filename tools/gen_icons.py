#!/usr/bin/env python3
"""Draws the editor's built-in icons and writes them as PNG (and one ICO) files.

Only the Python standard library is used: shapes are rasterised with 4x4 supersampling and the
files are written with zlib and struct. Run from the repository root:

    python3 tools/gen_icons.py

Outputs: app/resources/icons/*.png, app/resources/icons/icon.ico, data/qt/icon/128.png.
"""
import math
import os
import struct
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
ICON_DIR = os.path.join(ROOT, "app", "resources", "icons")
DATA_ICON = os.path.join(ROOT, "data", "qt", "icon", "128.png")

BLUE = (44, 155, 214, 255)
DARK = (58, 68, 80, 255)
GREY = (140, 148, 158, 255)
LIGHT = (225, 230, 236, 255)
WHITE = (255, 255, 255, 255)
GREEN = (61, 190, 106, 255)
RED = (224, 80, 74, 255)
ORANGE = (240, 160, 48, 255)
YELLOW = (250, 205, 70, 255)
CLEAR = None  # paints transparency (cuts holes)


# ----------------------------------------------------------------------------- shapes
# Each shape is (bbox, inside(x, y) -> bool, colour). Coordinates are in a 64-unit square.
def _bbox(x0, y0, x1, y1):
    return (min(x0, x1), min(y0, y1), max(x0, x1), max(y0, y1))


def rect(x0, y0, x1, y1, colour, r=0.0):
    def inside(x, y):
        if x < x0 or x > x1 or y < y0 or y > y1:
            return False
        if r <= 0:
            return True
        cx = min(max(x, x0 + r), x1 - r)
        cy = min(max(y, y0 + r), y1 - r)
        return (x - cx) ** 2 + (y - cy) ** 2 <= r * r
    return (_bbox(x0, y0, x1, y1), inside, colour)


def frame(x0, y0, x1, y1, w, colour, r=0.0):
    outer = rect(x0, y0, x1, y1, colour, r)[1]
    inner = rect(x0 + w, y0 + w, x1 - w, y1 - w, colour, max(0.0, r - w))[1]
    return (_bbox(x0, y0, x1, y1), lambda x, y: outer(x, y) and not inner(x, y), colour)


def circle(cx, cy, r, colour):
    return (_bbox(cx - r, cy - r, cx + r, cy + r), lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r, colour)


def ring(cx, cy, r, w, colour, a0=None, a1=None):
    """A ring of outer radius r and width w; optionally only the angles a0..a1 (degrees, y down)."""
    ri = r - w

    def inside(x, y):
        d = (x - cx) ** 2 + (y - cy) ** 2
        if d > r * r or d < ri * ri:
            return False
        if a0 is None:
            return True
        a = math.degrees(math.atan2(y - cy, x - cx)) % 360
        lo, hi = a0 % 360, a1 % 360
        return lo <= a <= hi if lo <= hi else (a >= lo or a <= hi)
    return (_bbox(cx - r, cy - r, cx + r, cy + r), inside, colour)


def line(x0, y0, x1, y1, w, colour):
    """A thick segment with round caps."""
    dx, dy = x1 - x0, y1 - y0
    ll = dx * dx + dy * dy or 1e-9
    h = w / 2.0

    def inside(x, y):
        t = max(0.0, min(1.0, ((x - x0) * dx + (y - y0) * dy) / ll))
        px, py = x0 + t * dx - x, y0 + t * dy - y
        return px * px + py * py <= h * h
    return (_bbox(x0 - h, y0 - h, x1 + h, y1 + h), inside, colour)


def poly(points, colour):
    xs = [p[0] for p in points]
    ys = [p[1] for p in points]

    def inside(x, y):
        c = False
        n = len(points)
        j = n - 1
        for i in range(n):
            xi, yi = points[i]
            xj, yj = points[j]
            if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
                c = not c
            j = i
        return c
    return ((min(xs), min(ys), max(xs), max(ys)), inside, colour)


def polyline(points, w, colour):
    return [line(points[i][0], points[i][1], points[i + 1][0], points[i + 1][1], w, colour)
            for i in range(len(points) - 1)]


def ellipse(cx, cy, rx, ry, colour):
    return (_bbox(cx - rx, cy - ry, cx + rx, cy + ry),
            lambda x, y: ((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2 <= 1.0, colour)


def flatten(shapes):
    out = []
    for s in shapes:
        if isinstance(s, list):
            out.extend(flatten(s))
        else:
            out.append(s)
    return out


# ----------------------------------------------------------------------------- raster
def render(shapes, size, ss=4):
    """Returns rows of RGBA tuples for shapes drawn on a size x size transparent canvas."""
    shapes = flatten(shapes)
    scale = 64.0 / size
    pixels = []
    n = ss * ss
    for py in range(size):
        row = []
        for px in range(size):
            r = g = b = a = 0.0
            # Pixel bounds in shape space, to skip shapes that cannot touch it.
            x0, y0 = px * scale, py * scale
            x1, y1 = x0 + scale, y0 + scale
            cand = [s for s in shapes if not (s[0][2] < x0 or s[0][0] > x1 or s[0][3] < y0 or s[0][1] > y1)]
            if cand:
                for sy in range(ss):
                    for sx in range(ss):
                        x = (px + (sx + 0.5) / ss) * scale
                        y = (py + (sy + 0.5) / ss) * scale
                        col = None
                        for _, inside, colour in cand:
                            if inside(x, y):
                                col = colour
                        if col is not None:
                            al = col[3] / 255.0
                            r += col[0] * al
                            g += col[1] * al
                            b += col[2] * al
                            a += al
            if a > 0:
                row.append((int(round(r / a)), int(round(g / a)), int(round(b / a)), int(round(255 * a / n))))
            else:
                row.append((0, 0, 0, 0))
        pixels.append(row)
    return pixels


def _chunk(tag, data):
    return struct.pack(">I", len(data)) + tag + data + struct.pack(">I", zlib.crc32(tag + data) & 0xFFFFFFFF)


def png_rgba(pixels):
    h, w = len(pixels), len(pixels[0])
    raw = b"".join(b"\x00" + bytes(c for p in row for c in p) for row in pixels)
    return (b"\x89PNG\r\n\x1a\n" + _chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0)) +
            _chunk(b"IDAT", zlib.compress(raw, 9)) + _chunk(b"IEND", b""))


def png_palette(pixels):
    """8-bit palette PNG; alpha levels are rounded to 17 steps so the palette stays small."""
    h, w = len(pixels), len(pixels[0])
    palette, index, rows = [], {}, []
    for row in pixels:
        out = bytearray()
        for p in row:
            a = int(round(p[3] / 255.0 * 16)) * 255 // 16
            key = (0, 0, 0, 0) if a == 0 else (p[0] // 8 * 8, p[1] // 8 * 8, p[2] // 8 * 8, a)
            if key not in index:
                if len(palette) >= 256:
                    key = min(palette, key=lambda k: sum((k[i] - key[i]) ** 2 for i in range(4)))
                else:
                    index[key] = len(palette)
                    palette.append(key)
            out.append(index[key])
        rows.append(bytes(out))
    raw = b"".join(b"\x00" + r for r in rows)
    plte = b"".join(bytes(k[:3]) for k in palette)
    trns = bytes(k[3] for k in palette)
    return (b"\x89PNG\r\n\x1a\n" + _chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 3, 0, 0, 0)) +
            _chunk(b"PLTE", plte) + _chunk(b"tRNS", trns) + _chunk(b"IDAT", zlib.compress(raw, 9)) +
            _chunk(b"IEND", b""))


def ico_32(pixels):
    """A Windows icon with one 32-bit image (BMP form: BGRA bottom-up plus an empty AND mask)."""
    h, w = len(pixels), len(pixels[0])
    xor = b"".join(bytes((p[2], p[1], p[0], p[3])) for row in reversed(pixels) for p in row)
    mask_row = ((w + 31) // 32) * 4
    andmask = b"\x00" * (mask_row * h)
    header = struct.pack("<IiiHHIIiiII", 40, w, h * 2, 1, 32, 0, len(xor) + len(andmask), 0, 0, 0, 0)
    image = header + xor + andmask
    return (struct.pack("<HHH", 0, 1, 1) +
            struct.pack("<BBBBHHII", w % 256, h % 256, 0, 0, 1, 32, len(image), 6 + 16) + image)


# ----------------------------------------------------------------------------- artwork
def arrow(direction, colour, s=1.0, cx=32.0, cy=32.0):
    """A thick arrow pointing up, down, left or right, scaled by s and centred on (cx, cy)."""
    up = [(32, 8), (54, 32), (41, 32), (41, 56), (23, 56), (23, 32), (10, 32)]
    tf = {"up": lambda x, y: (x, y), "down": lambda x, y: (x, 64 - y),
          "left": lambda x, y: (y, x), "right": lambda x, y: (64 - y, x)}[direction]
    return poly([(cx + (px - 32) * s, cy + (py - 32) * s) for px, py in (tf(x, y) for x, y in up)], colour)


def page(x0, y0, x1, y1, colour, fold=12):
    return [poly([(x0, y0), (x1 - fold, y0), (x1, y0 + fold), (x1, y1), (x0, y1)], colour),
            poly([(x1 - fold, y0), (x1 - fold, y0 + fold), (x1, y0 + fold)], GREY)]


def folder(x0, y0, x1, y1, back, front):
    return [rect(x0, y0, x0 + (x1 - x0) * 0.45, y0 + 10, back, 3), rect(x0, y0 + 5, x1, y1, back, 3),
            rect(x0, y0 + 12, x1, y1, front, 3)]


def pencil(colour):
    return [poly([(20, 52), (22, 42), (46, 14), (54, 22), (30, 50)], colour),
            poly([(20, 52), (22, 42), (30, 50)], LIGHT), line(44, 16, 52, 24, 3, DARK)]


def plus(cx, cy, s, w, colour):
    return [rect(cx - s, cy - w / 2, cx + s, cy + w / 2, colour, 1), rect(cx - w / 2, cy - s, cx + w / 2, cy + s, colour, 1)]


def app_icon():
    return [rect(2, 2, 62, 62, BLUE, 12), ellipse(32, 34, 17, 21, WHITE), circle(25, 30, 3.5, BLUE),
            circle(39, 30, 3.5, BLUE), ring(32, 38, 9, 3, BLUE, 20, 160),
            poly([(44, 6), (58, 6), (58, 20)], YELLOW)]


ICONS = {
    "add": [circle(32, 32, 28, GREEN), plus(32, 32, 15, 7, WHITE)],
    "remove": [circle(32, 32, 28, RED), rect(17, 28.5, 47, 35.5, WHITE, 1)],
    "arrow-up": [arrow("up", BLUE)],
    "arrow-down": [arrow("down", BLUE)],
    "timeline": [rect(6, 30, 58, 34, GREY, 2), circle(14, 32, 6, BLUE), circle(32, 32, 6, BLUE),
                 circle(50, 32, 6, ORANGE)],
    "enable": [circle(32, 32, 28, GREEN), polyline([(18, 33), (28, 43), (47, 22)], 7, WHITE)],
    "disable": [circle(32, 32, 28, GREY), ring(32, 32, 18, 5, WHITE), line(20, 44, 44, 20, 5, WHITE)],
    "play": [poly([(16, 8), (56, 32), (16, 56)], GREEN)],
    "pause": [rect(14, 10, 27, 54, DARK, 3), rect(37, 10, 50, 54, DARK, 3)],
    "refresh": [ring(32, 34, 24, 7, BLUE, 300, 240), poly([(33.5, 12), (14.5, 11), (23.5, 28)], BLUE)],
    "inbox": [poly([(4, 36), (20, 36), (24, 44), (40, 44), (44, 36), (60, 36), (60, 58), (4, 58)], DARK),
              arrow("down", BLUE, 0.6, 32, 20)],
    "document-add": [page(10, 4, 46, 58, LIGHT),
                     polyline([(10, 4), (34, 4), (46, 16), (46, 58), (10, 58), (10, 4)], 3, GREY),
                     circle(46, 46, 14, GREEN), plus(46, 46, 8, 4, WHITE)],
    "folder-duplicate": [folder(14, 6, 60, 42, GREY, LIGHT), folder(4, 20, 50, 58, ORANGE, YELLOW)],
    "stiffy": [rect(6, 6, 58, 58, BLUE, 5), rect(16, 6, 46, 24, LIGHT, 1), rect(36, 9, 42, 21, BLUE),
               rect(14, 34, 50, 58, WHITE, 2), rect(18, 40, 46, 43, GREY), rect(18, 47, 46, 50, GREY)],
    "fork": [line(20, 14, 20, 50, 5, DARK), polyline([(20, 40), (44, 30), (44, 14)], 5, DARK),
             circle(20, 12, 7, BLUE), circle(44, 12, 7, BLUE), circle(20, 52, 7, GREEN)],
    "search": [ring(26, 26, 19, 6, DARK), circle(26, 26, 13, (200, 230, 250, 255)), line(40, 40, 56, 56, 9, DARK)],
    "script": [page(10, 4, 54, 60, LIGHT), polyline([(10, 4), (42, 4), (54, 16), (54, 60), (10, 60), (10, 4)], 3, GREY),
               polyline([(26, 24), (18, 32), (26, 40)], 4, BLUE), polyline([(38, 24), (46, 32), (38, 40)], 4, BLUE),
               line(34, 21, 30, 43, 3.5, ORANGE), rect(18, 48, 46, 51, GREY)],
    "image": [rect(4, 10, 60, 54, DARK, 4), rect(9, 15, 55, 49, (190, 225, 250, 255)), circle(44, 25, 5, YELLOW),
              poly([(9, 49), (25, 28), (38, 44), (44, 37), (55, 49)], GREEN)],
    "coord": [line(14, 50, 58, 50, 4, RED), poly([(60, 50), (50, 44), (50, 56)], RED),
              line(14, 50, 14, 6, 4, GREEN), poly([(14, 4), (8, 14), (20, 14)], GREEN),
              line(14, 50, 34, 30, 4, BLUE), poly([(38, 26), (27, 29), (35, 37)], BLUE), circle(14, 50, 4, DARK)],
    "swap": [line(10, 22, 46, 22, 6, BLUE), poly([(58, 22), (44, 10), (44, 34)], BLUE),
             line(18, 44, 54, 44, 6, ORANGE), poly([(6, 44), (20, 32), (20, 56)], ORANGE)],
    "grid-2": [rect(6, 6, 29, 29, BLUE, 3), rect(35, 6, 58, 29, BLUE, 3), rect(6, 35, 29, 58, BLUE, 3),
               rect(35, 35, 58, 58, BLUE, 3)],
    "split": [line(8, 32, 28, 32, 6, DARK), polyline([(28, 32), (46, 14)], 6, BLUE), polyline([(28, 32), (46, 50)], 6, GREEN),
              poly([(56, 6), (52, 22), (40, 10)], BLUE), poly([(56, 58), (40, 54), (52, 42)], GREEN)],
    "folder": [folder(4, 10, 60, 54, ORANGE, YELLOW)],
    "compose-3": [frame(6, 14, 46, 56, 4, DARK, 4), pencil(ORANGE)],
    "landmark": [ellipse(32, 32, 22, 27, LIGHT), circle(23, 26, 3, BLUE), circle(41, 26, 3, BLUE), circle(32, 36, 3, BLUE),
                 circle(24, 45, 2.5, RED), circle(32, 48, 2.5, RED), circle(40, 45, 2.5, RED),
                 circle(13, 32, 2.5, GREEN), circle(51, 32, 2.5, GREEN), circle(32, 8, 2.5, GREEN)],
    "snapshot": [rect(4, 16, 60, 54, DARK, 6), rect(20, 10, 40, 20, DARK, 3), circle(32, 35, 13, LIGHT),
                 circle(32, 35, 8, BLUE), circle(51, 24, 3, ORANGE)],
    "compose": [pencil(BLUE)],
    "compose-2": [rect(8, 52, 56, 57, GREY, 2), pencil(GREEN)],
    "contract-3": [poly([(26, 26), (26, 10), (10, 26)], BLUE), poly([(38, 26), (38, 10), (54, 26)], BLUE),
                   poly([(26, 38), (26, 54), (10, 38)], BLUE), poly([(38, 38), (38, 54), (54, 38)], BLUE),
                   line(6, 6, 22, 22, 5, BLUE), line(58, 6, 42, 22, 5, BLUE), line(6, 58, 22, 42, 5, BLUE),
                   line(58, 58, 42, 42, 5, BLUE)],
    "delete": [rect(14, 18, 50, 58, GREY, 4), rect(8, 10, 56, 16, DARK, 2), rect(24, 4, 40, 10, DARK, 2),
               rect(22, 24, 26, 52, WHITE), rect(30, 24, 34, 52, WHITE), rect(38, 24, 42, 52, WHITE)],
    "ellipsis": [circle(12, 32, 6, DARK), circle(32, 32, 6, DARK), circle(52, 32, 6, DARK)],
    "expand-3": [poly([(4, 4), (24, 4), (4, 24)], BLUE), poly([(60, 4), (40, 4), (60, 24)], BLUE),
                 poly([(4, 60), (24, 60), (4, 40)], BLUE), poly([(60, 60), (40, 60), (60, 40)], BLUE),
                 line(10, 10, 26, 26, 5, BLUE), line(54, 10, 38, 26, 5, BLUE), line(10, 54, 26, 38, 5, BLUE),
                 line(54, 54, 38, 38, 5, BLUE)],
    "eye": [ellipse(32, 32, 28, 16, DARK), ellipse(32, 32, 24, 12.5, WHITE), circle(32, 32, 10, BLUE),
            circle(32, 32, 4.5, DARK)],
    "intersect": [ring(24, 32, 18, 4, BLUE), ring(40, 32, 18, 4, ORANGE)],
    "notes": [rect(10, 6, 54, 58, YELLOW, 4), rect(18, 18, 46, 22, DARK), rect(18, 28, 46, 32, DARK),
              rect(18, 38, 46, 42, DARK), rect(18, 48, 36, 52, DARK)],
    "power": [ring(32, 34, 24, 6, RED, 300, 240 + 360), rect(29, 4, 35, 32, RED, 3)],
    "watch": [ring(32, 32, 28, 6, DARK), circle(32, 32, 22, WHITE), line(32, 32, 32, 16, 4, DARK),
              line(32, 32, 44, 38, 4, BLUE), circle(32, 32, 3, DARK)],
}

# The two phone pictures are 52 x 52 with an 8-bit palette (drawn in the same 64-unit space).
PHONES = {
    "phone": [rect(18, 4, 46, 60, DARK, 5), rect(21, 11, 43, 51, (190, 225, 250, 255)), circle(32, 55.5, 2.5, GREY)],
    "phone2": [rect(4, 18, 60, 46, DARK, 5), rect(11, 21, 51, 43, (190, 225, 250, 255)), circle(55.5, 32, 2.5, GREY)],
}


def main():
    os.makedirs(ICON_DIR, exist_ok=True)
    os.makedirs(os.path.dirname(DATA_ICON), exist_ok=True)
    for name, shapes in ICONS.items():
        with open(os.path.join(ICON_DIR, name + ".png"), "wb") as f:
            f.write(png_rgba(render(shapes, 64)))
    for name, shapes in PHONES.items():
        with open(os.path.join(ICON_DIR, name + ".png"), "wb") as f:
            f.write(png_palette(render(shapes, 52)))
    with open(os.path.join(ICON_DIR, "icon.ico"), "wb") as f:
        f.write(ico_32(render(app_icon(), 64)))
    with open(DATA_ICON, "wb") as f:
        f.write(png_rgba(render(app_icon(), 128)))
    print("%d icons written to %s" % (len(ICONS) + len(PHONES) + 1, ICON_DIR))


if __name__ == "__main__":
    main()
