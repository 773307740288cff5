#!/usr/bin/env python3
"""Draws the default theme's shared button, radio and check-box images (PNG, RGBA) and the scroll-bar strip (BMP)
into theme/default.

Run from anywhere: python3 make_theme_images.py [THEME_DEFAULT_FOLDER]. Pure Python (zlib only), so the pictures
are the same on every machine.
"""
import os
import struct
import sys
import zlib


def png(path, width, height, pixel):
    rows = bytearray()
    for y in range(height):
        rows.append(0)
        for x in range(width):
            rows.extend(pixel(x, y))
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    data += chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b"")
    with open(path, "wb") as out:
        out.write(data)


def bmp(path, width, height, pixel):
    """A 24-bit bottom-up BMP; pixel gives (r, g, b)."""
    stride = (width * 3 + 3) & ~3
    rows = bytearray()
    for y in range(height - 1, -1, -1):
        row = bytearray()
        for x in range(width):
            r, g, b = pixel(x, y)
            row.extend((b, g, r))
        row.extend(b"\0" * (stride - width * 3))
        rows.extend(row)
    header = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(rows), 2835, 2835, 0, 0)
    data = b"BM" + struct.pack("<IHHI", 14 + len(header) + len(rows), 0, 0, 14 + len(header)) + header + rows
    with open(path, "wb") as out:
        out.write(data)


def scroll_strip(path, part=18):
    """Four parts side by side: up arrow, down arrow, track, thumb."""
    track, face, edge, arrow = (0xF0, 0xF0, 0xF0), (0xDA, 0xE4, 0xF0), (0xA8, 0xB8, 0xCC), (0x50, 0x60, 0x78)
    def pixel(x, y):
        kind, px = divmod(x, part)
        if kind == 2:
            return track
        if kind == 3:
            return edge if px in (3, part - 4) else face if 3 < px < part - 4 else track
        # Arrows: a triangle pointing up (0) or down (1) in the middle of the part.
        dy = y - part // 2 + 2 if kind == 0 else part // 2 + 1 - y
        return arrow if 0 <= dy <= 4 and abs(px - (part - 1) / 2) <= dy else track
    bmp(path, 4 * part, part, pixel)


def mix(a, b, t):
    return tuple(int(round(a[i] + (b[i] - a[i]) * t)) for i in range(3))


# Face gradient top, bottom, and the border of each button state.
BUTTON = {
    "normal": ((0xFA, 0xFA, 0xFA), (0xE4, 0xE4, 0xE4), (0xA0, 0xA0, 0xA0)),
    "hover": ((0xF0, 0xF8, 0xFF), (0xCF, 0xE6, 0xFA), (0x3C, 0x8C, 0xDC)),
    "down": ((0xC4, 0xDE, 0xF6), (0xDD, 0xEC, 0xFA), (0x2A, 0x6E, 0xB8)),
    "disabled": ((0xF4, 0xF4, 0xF4), (0xF4, 0xF4, 0xF4), (0xC8, 0xC8, 0xC8)),
}


def button(path, state, width, height, left=True, right=True):
    top, bottom, border = BUTTON[state]
    def pixel(x, y):
        corner = (x == 0 and left or x == width - 1 and right) and (y == 0 or y == height - 1)
        if corner:
            return (0, 0, 0, 0)
        if y == 0 or y == height - 1 or (x == 0 and left) or (x == width - 1 and right):
            return border + (255,)
        return mix(top, bottom, y / max(1, height - 1)) + (255,)
    png(path, width, height, pixel)


def box(path, round_box, checked, disabled, hover=False):
    size = 13
    border = (0xB0, 0xB0, 0xB0) if disabled else (0x3C, 0x8C, 0xDC) if hover else (0x70, 0x70, 0x70)
    mark = (0xA0, 0xA0, 0xA0) if disabled else (0x1E, 0x5A, 0xA0)
    face = (0xF0, 0xF0, 0xF0) if disabled else (0xFF, 0xFF, 0xFF)
    def pixel(x, y):
        if round_box:
            d = ((x - 6) ** 2 + (y - 6) ** 2) ** 0.5
            if d > 6.5:
                return (0, 0, 0, 0)
            if d > 5.5:
                return border + (255,)
            if checked and d <= 3.0:
                return mark + (255,)
            return face + (255,)
        if x in (0, size - 1) or y in (0, size - 1):
            return border + (255,)
        if checked:
            # A tick: down from (3,6) to (5,9), up to (10,3).
            on = (3 <= x <= 5 and abs(y - (x + 3)) <= 0) or (5 <= x <= 10 and abs(y - (14 - x)) <= 0)
            on = on or (3 <= x <= 5 and abs(y - (x + 4)) <= 0) or (5 <= x <= 10 and abs(y - (15 - x)) <= 0)
            if on:
                return mark + (255,)
        return face + (255,)
    png(path, size, size, pixel)


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "theme", "default")
    x = os.path.join(folder, "xresource")
    os.makedirs(x, exist_ok=True)
    for state, name in (("normal", "normal"), ("hover", "hover"), ("down", "push"), ("disabled", "disable")):
        button(os.path.join(folder, "btn_%s.png" % name), state, 24, 24)
    for state in ("normal", "hover", "down", "disabled"):
        button(os.path.join(x, "buttonleft_%s.png" % state), state, 6, 24, True, False)
        button(os.path.join(x, "buttonmiddle_%s.png" % state), state, 6, 24, False, False)
        button(os.path.join(x, "buttonright_%s.png" % state), state, 6, 24, False, True)
    box(os.path.join(x, "notchecked.png"), False, False, False)
    box(os.path.join(x, "checked.png"), False, True, False)
    box(os.path.join(x, "notcheckedDisable.png"), False, False, True)
    box(os.path.join(x, "checkedDisable.png"), False, True, True)
    box(os.path.join(x, "radio_nomal.png"), True, False, False)
    box(os.path.join(x, "radio_over.png"), True, False, False, hover=True)
    box(os.path.join(x, "radio_select.png"), True, True, False)
    box(os.path.join(x, "radio_disable.png"), True, False, True)
    box(os.path.join(x, "radio_select_disable.png"), True, True, True)
    scroll_strip(os.path.join(x, "scroll.bmp"))


if __name__ == "__main__":
    main()
