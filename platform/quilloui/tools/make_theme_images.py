#!/usr/bin/env python3
"""Draws the default theme's shared button, radio and check-box images (PNG, RGBA), the scroll-bar strip (BMP) and
the pictures of the client's message boxes and shared controls into theme/default; with --emoticons FOLDER it draws
the 53 still emoticons (15 x 15 PNG) and the 53 animated ones (GIF, 19 to 24 pixels, 2 to 12 frames, delays of 10
to 30 hundredths of a second) into FOLDER instead; with --portraits FOLDER the default portraits and the fallback
portrait bitmaps (QuilloPAx/install/face/Portraits); with --group-portraits FOLDER the five system group portraits
(QuilloPAx/install/face/GroupPortraits).

Run from anywhere: python3 make_theme_images.py [THEME_DEFAULT_FOLDER]. Pure Python (zlib only), so the pictures
are the same on every machine. The ".jpg" pictures hold PNG data (readers go by content, not by name).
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


def gif(path, width, height, frames):
    """An animated GIF that loops; frames are (pixel, delay in 1/100 s), pixel giving (r, g, b) or None for
    transparent. Colours are gathered into one global palette (index 0 transparent); the image data uses 9-bit LZW
    codes with a clear code before the table would widen them, so every decoder reads it."""
    palette = [(0, 0, 0)]
    index = {}
    pictures = []
    for pixel, _ in frames:
        rows = []
        for y in range(height):
            for x in range(width):
                colour = pixel(x, y)
                if colour is None:
                    rows.append(0)
                    continue
                if colour not in index:
                    index[colour] = len(palette)
                    palette.append(colour)
                rows.append(index[colour])
        pictures.append(rows)
    if len(palette) > 256:
        raise ValueError("more than 255 colours")
    palette += [(0, 0, 0)] * (256 - len(palette))
    out = bytearray(b"GIF89a" + struct.pack("<HHBBB", width, height, 0xF7, 0, 0))
    for colour in palette:
        out.extend(colour)
    out += b"\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00"
    for rows, (_, delay) in zip(pictures, frames):
        out += b"\x21\xf9\x04" + struct.pack("<BHBB", (2 << 2) | 1, delay, 0, 0)
        out += b"\x2c" + struct.pack("<HHHHB", 0, 0, width, height, 0) + b"\x08"
        codes = [256]
        for n, value in enumerate(rows):
            if n and n % 250 == 0:
                codes.append(256)
            codes.append(value)
        codes.append(257)
        data = bytearray()
        acc = bits = 0
        for code in codes:
            acc |= code << bits
            bits += 9
            while bits >= 8:
                data.append(acc & 0xFF)
                acc >>= 8
                bits -= 8
        if bits:
            data.append(acc & 0xFF)
        for at in range(0, len(data), 255):
            block = data[at:at + 255]
            out.append(len(block))
            out.extend(block)
        out.append(0)
    out.append(0x3B)
    with open(path, "wb") as f:
        f.write(bytes(out))


def mix(a, b, t):
    return tuple(int(round(a[i] + (b[i] - a[i]) * t)) for i in range(3))


# Face gradient top, bottom, and the border of each button state.
BUTTON = {
    "normal": ((0xFA, 0xFA, 0xFA), (0xE4, 0xE4, 0xE4), (0xA0, 0xA0, 0xA0)),
    "hover": ((0xF0, 0xF8, 0xFF), (0xCF, 0xE6, 0xFA), (0x3C, 0x8C, 0xDC)),
    "down": ((0xC4, 0xDE, 0xF6), (0xDD, 0xEC, 0xFA), (0x2A, 0x6E, 0xB8)),
    "disabled": ((0xF4, 0xF4, 0xF4), (0xF4, 0xF4, 0xF4), (0xC8, 0xC8, 0xC8)),
}


def button(path, state, width, height, left=True, right=True, mark=None):
    """A button face; mark(x, y) gives a picture drawn on it as (colour, coverage 0..1) or None."""
    top, bottom, border = BUTTON[state]
    def pixel(x, y):
        corner = (x == 0 and left or x == width - 1 and right) and (y == 0 or y == height - 1)
        if corner:
            return (0, 0, 0, 0)
        if y == 0 or y == height - 1 or (x == 0 and left) or (x == width - 1 and right):
            return border + (255,)
        face = mix(top, bottom, y / max(1, height - 1))
        drawn = mark(x, y) if mark else None
        if drawn:
            face = mix(face, drawn[0], drawn[1])
        return face + (255,)
    png(path, width, height, pixel)


def segment_distance(px, py, a, b):
    ax, ay = a
    bx, by = b
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    return ((px - ax - t * dx) ** 2 + (py - ay - t * dy) ** 2) ** 0.5


def font_mark(shift):
    """The font button's picture: a letter A over a red colour bar, moved by shift pixels when pushed."""
    ink, bar = (0x1E, 0x46, 0x82), (0xD2, 0x32, 0x28)
    strokes = (((24.5, 16.5), (30, 4.5)), ((35.5, 16.5), (30, 4.5)), ((26.8, 12.5), (33.2, 12.5)))
    def mark(x, y):
        x, y = x + 0.5 - shift, y + 0.5 - shift
        if 18.5 <= y <= 20.5 and 22.5 <= x <= 37.5:
            return bar, 1.0
        d = min(segment_distance(x, y, a, b) for a, b in strokes)
        coverage = max(0.0, min(1.0, 1.6 - d))
        return (ink, coverage) if coverage > 0 else None
    return mark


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


def circle_icon(path, size, fill, mark, writer=png):
    """A round badge with a mark drawn by mark(x, y) -> bool."""
    c = (size - 1) / 2
    def pixel(x, y):
        d = ((x - c) ** 2 + (y - c) ** 2) ** 0.5
        if d > c + 0.5:
            return (255, 255, 255, 0) if writer is png else (255, 255, 255)
        colour = (255, 255, 255) if mark(x, y) else fill
        return colour + (255,) if writer is png else colour
    writer(path, size, size, pixel)


def client_pictures(folder):
    x = os.path.join(folder, "xresource")
    for sub in ("notebook", "chatDialog"):
        os.makedirs(os.path.join(x, sub), exist_ok=True)
    # Message box icons: an exclamation mark on orange, a question mark on blue (BMP, white corners).
    circle_icon(os.path.join(x, "warning.png"), 32, (0xF0, 0x96, 0x1E),
                lambda px, py: 14 <= px <= 17 and (6 <= py <= 19 or 23 <= py <= 26))
    def question(px, py):
        arc = 9 <= px <= 22 and 6 <= py <= 9 or 19 <= px <= 22 and 6 <= py <= 14 or 14 <= px <= 22 and 13 <= py <= 16
        return arc or 14 <= px <= 17 and (13 <= py <= 19 or 23 <= py <= 26)
    circle_icon(os.path.join(x, "noticepic.bmp"), 32, (0x32, 0x78, 0xC8), question, writer=bmp)
    # Selection bars: caps of 10 pixels and a middle that repeats.
    def bar(path, top, bottom, border):
        def pixel(px, py):
            if py in (0, 19) or px in (0, 39):
                return border + (255,)
            return mix(top, bottom, py / 19) + (255,)
        png(path, 40, 20, pixel)
    bar(os.path.join(x, "NodebmpClick.png"), (0xDC, 0xEB, 0xFC), (0xB4, 0xD2, 0xF5), (0x7D, 0xA2, 0xCE))
    bar(os.path.join(x, "GroupTreeNodebmpSlip.png"), (0xF2, 0xF7, 0xFD), (0xDC, 0xEA, 0xF9), (0xA5, 0xC3, 0xE6))
    # The combo box button: a light face with a small triangle pointing down in the middle.
    def combo(px, py):
        if px == 0:
            return (0xB4, 0xBC, 0xC8, 255)
        dy = py - 7
        if 0 <= dy <= 3 and abs(px - 8) <= 3 - dy:
            return (0x40, 0x50, 0x68, 255)
        return (0xF4, 0xF7, 0xFB, 255)
    png(os.path.join(x, "comboboxNormal.png"), 17, 17, combo)
    # Search box: a magnifier and a reset cross, 16 x 16 on white.
    def magnifier(px, py):
        d = ((px - 6) ** 2 + (py - 6) ** 2) ** 0.5
        on = 3.5 <= d <= 5.5 or (9 <= px <= 14 and 9 <= py <= 14 and abs(px - py) <= 1)
        return (0x46, 0x6E, 0xA0) if on else (0xFF, 0xFF, 0xFF)
    png(os.path.join(x, "notebook", "magnifier.jpg"), 16, 16, lambda px, py: magnifier(px, py) + (255,))
    png(os.path.join(x, "notebook", "reset.jpg"), 16, 16,
        lambda px, py: ((0xA0, 0x3C, 0x3C) if 3 <= px <= 12 and (abs(px - py) <= 0 or abs(px + py - 15) <= 0)
                        else (0xFF, 0xFF, 0xFF)) + (255,))
    # Scroll buttons above and below a tree: four states each.
    shades = {"normal": ((0xF4, 0xF8, 0xFC), (0xA8, 0xB8, 0xCC)), "on": ((0xE2, 0xEE, 0xFB), (0x5A, 0x8C, 0xC8)),
              "down": ((0xC8, 0xDC, 0xF4), (0x3C, 0x6E, 0xAA)), "disable": ((0xF4, 0xF4, 0xF4), (0xD0, 0xD0, 0xD0))}
    for name, up in (("clusterpartopbg", True), ("clusterparbottombg", False)):
        for state, (face, ink) in shades.items():
            if not up and state == "on":
                continue
            def pixel(px, py, face=face, ink=ink, up=up):
                if py in (0, 14) or px in (0, 199):
                    return ink + (255,)
                dy = (py - 5) if up else (9 - py)
                if 0 <= dy <= 3 and abs(px - 100) <= dy:
                    return ink + (255,)
                return face + (255,)
            png(os.path.join(x, "chatDialog", "%s_%s.png" % (name, state)), 200, 15, pixel)


def skinned_scroll(folder):
    """The nine bitmaps of the skinned scroll bars (vertical; the horizontal ones are turned from them)."""
    os.makedirs(folder, exist_ok=True)
    track, face, edge, arrow = (0xEE, 0xF1, 0xF5), (0xC9, 0xD7, 0xE8), (0x8C, 0xA3, 0xC0), (0x46, 0x5A, 0x78)
    down, hot = (0x9D, 0xB6, 0xD6), (0xDD, 0xE8, 0xF6)
    size = 16
    def arrow_button(up, fill):
        def pixel(x, y):
            if x in (0, size - 1) or y in (0, size - 1):
                return edge
            dy = (y - 5) if up else (10 - y)
            if 0 <= dy <= 4 and abs(x - 7.5) <= dy + 0.5:
                return arrow
            return fill
        return pixel
    def thumb(fill):
        return lambda x, y: edge if x in (1, size - 2) or y in (0, size - 1) else fill
    bmp(os.path.join(folder, "backgnd.bmp"), size, size, lambda x, y: track)
    bmp(os.path.join(folder, "upbtn.bmp"), size, size, arrow_button(True, face))
    bmp(os.path.join(folder, "upbtn_dn.bmp"), size, size, arrow_button(True, down))
    bmp(os.path.join(folder, "dnbtn.bmp"), size, size, arrow_button(False, face))
    bmp(os.path.join(folder, "dnbtn_dn.bmp"), size, size, arrow_button(False, down))
    bmp(os.path.join(folder, "thumbbtn.bmp"), size, size, thumb(face))
    bmp(os.path.join(folder, "thumbbtn_dn.bmp"), size, size, thumb(down))
    bmp(os.path.join(folder, "thumbbtn_fcs.bmp"), size, size, thumb(hot))
    bmp(os.path.join(folder, "corner.bmp"), size, size, lambda x, y: track)


EMOTICONS = (
    "smile_regular smile_teeth smile_wink smile_omg smile_tongue smile_shades smile_angry smile_sad smile_cry "
    "smile_embaressed smile_sarcastic smile_sick smile_baringteeth smile_yawn smile_zipit smile_eyeroll moon "
    "cloud_rain clock heart heart_broken cat dog snail star sun rainbow hug_girl hug_dude kiss rose rose_wilted "
    "present cake music_note lightbulb smile_idea coffee umbrella mobile computer smile_whatchutalkingabout "
    "smile_confused smile_worried smile_drink martini smile_angle smile_thinking smile_great smile_naughty "
    "smile_fool smile_cool jyoy").split()


def emoticons(folder):
    """Faces on a disc whose colour and mouth vary with the emoticon's place, so each picture differs."""
    os.makedirs(folder, exist_ok=True)
    for index, name in enumerate(EMOTICONS):
        hue = index * 47 % 360
        base = tuple(int(v) for v in (
            200 + 55 * abs(((hue / 60) % 2) - 1), 160 + 40 * (index % 3) / 2, 40 + 60 * (index % 4) / 3))
        curve = (index % 5) - 2
        def pixel(x, y, base=base, curve=curve):
            d = ((x - 7) ** 2 + (y - 7) ** 2) ** 0.5
            if d > 7.4:
                return (0, 0, 0, 0)
            if d > 6.4:
                return (0x60, 0x48, 0x10, 255)
            if y == 5 and x in (5, 9):
                return (0x20, 0x20, 0x20, 255)
            if 4 <= x <= 10 and y == 10 + (curve * (abs(x - 7) - 2)) // 3:
                return (0x20, 0x20, 0x20, 255)
            return base + (255,)
        png(os.path.join(folder, name + ".png"), 15, 15, pixel)
        animated_emoticon(os.path.join(folder, name + ".gif"), index, base)


def animated_emoticon(path, index, base):
    """A face of 19 to 24 pixels that blinks and moves its mouth over 2 to 12 frames."""
    size = 19 + index % 6
    count = 2 + index % 11
    centre = (size - 1) / 2
    radius = size / 2 - 0.6
    frames = []
    for frame in range(count):
        phase = frame / count
        eye_open = frame % 4 != 3
        mouth = int(round(2 * (1 if phase < 0.5 else -1) * (index % 3 + 1) / 3))
        def pixel(x, y, mouth=mouth, eye_open=eye_open):
            d = ((x - centre) ** 2 + (y - centre) ** 2) ** 0.5
            if d > radius:
                return None
            if d > radius - 1:
                return (0x60, 0x48, 0x10)
            eye_y = int(centre - size / 6)
            for eye_x in (int(centre - size / 5), int(centre + size / 5)):
                if x == eye_x and (y == eye_y or (eye_open and y == eye_y - 1)):
                    return (0x20, 0x20, 0x20)
            if abs(x - centre) <= size / 4 and y == int(centre + size / 5 + mouth * (abs(x - centre) - 2) / 4):
                return (0x20, 0x20, 0x20)
            return base
        frames.append((pixel, 10 + (index * 7 + frame * 5) % 21))
    gif(path, size, size, frames)


def presence_icons(folder):
    """The contact trees' eight 16 x 16 presence badges, one file per status."""
    os.makedirs(folder, exist_ok=True)
    c = 7.5
    def badge(name, fill, mark=lambda x, y: False, ring=None):
        def pixel(x, y):
            d = ((x - c) ** 2 + (y - c) ** 2) ** 0.5
            if d > 7.0:
                return (255, 255, 255, 0)
            if mark(x, y):
                return (255, 255, 255, 255)
            if ring is not None and d > 5.5:
                return ring + (255,)
            return fill + (255,)
        png(os.path.join(folder, "PresenceIcon_%s.png" % name), 16, 16, pixel)
    # Online: green; busy: red with a bar; away: amber with clock hands.
    badge("01", (0x3C, 0xB4, 0x3C), ring=(0x28, 0x8C, 0x28))
    badge("03", (0xD2, 0x3C, 0x32), lambda x, y: 4 <= x <= 11 and 7 <= y <= 8)
    badge("05", (0xF0, 0xAA, 0x1E), lambda x, y: (x in (7, 8) and 3 <= y <= 8) or (7 <= x <= 11 and y in (7, 8)))
    # Reached by phone (SMS online, mobile friend, invisible): a green handset outline.
    def handset(x, y):
        return 5 <= x <= 10 and 2 <= y <= 13 and not (6 <= x <= 9 and 4 <= y <= 10) and not (y >= 12 and x in (6, 9))
    badge("07", (0x46, 0x8C, 0xD2), handset)
    # Offline: grey; awaiting confirmation: grey with a question mark; no status: a pale ring.
    badge("09", (0xA0, 0xA0, 0xA0), ring=(0x80, 0x80, 0x80))
    def question(x, y):
        return (5 <= x <= 10 and y == 3) or (x == 10 and 3 <= y <= 6) or (7 <= x <= 10 and y == 7) or \
            (x == 7 and 7 <= y <= 9) or (x == 7 and y == 12)
    badge("11", (0x8C, 0x8C, 0x8C), question)
    badge("14", (0xE6, 0xE6, 0xE6), ring=(0xA0, 0xA0, 0xA0))
    # Blocked: red with a white diagonal.
    badge("12", (0xB4, 0x28, 0x28), lambda x, y: 3 <= x <= 12 and abs(x - (15 - y)) <= 1)
def person(bg, fg):
    """A head and shoulders on a plain ground, 96 x 96."""
    def pixel(x, y):
        head = (x - 47.5) ** 2 + (y - 36) ** 2 <= 18 ** 2
        body = y >= 60 and (x - 47.5) ** 2 / 34 ** 2 + (y - 96) ** 2 / 36 ** 2 <= 1
        return fg if head or body else bg
    return pixel


def group_of_people(bg, fg, back):
    """Two heads, one behind the other, 96 x 96."""
    def pixel(x, y):
        front = (x - 38) ** 2 + (y - 42) ** 2 <= 16 ** 2 or y >= 66 and (x - 38) ** 2 / 28 ** 2 + (y - 98) ** 2 / 32 ** 2 <= 1
        rear = (x - 62) ** 2 + (y - 34) ** 2 <= 14 ** 2 or y >= 54 and (x - 62) ** 2 / 24 ** 2 + (y - 92) ** 2 / 38 ** 2 <= 1
        return fg if front else back if rear else bg
    return pixel


def portraits(folder):
    """The default portraits under face/Portraits and the fallback bitmaps the client registers as resources."""
    os.makedirs(folder, exist_ok=True)
    png(os.path.join(folder, "default.png"), 96, 96,
        lambda x, y: person((0xE8, 0xF0, 0xF8), (0x8C, 0xA8, 0xC8))(x, y) + (255,))
    def phone(x, y):
        body = 30 <= x <= 65 and 14 <= y <= 82
        screen = 35 <= x <= 60 and 22 <= y <= 62
        keys = 38 <= x <= 57 and 67 <= y <= 77 and (x - 38) % 7 < 5 and (y - 67) % 6 < 4
        colour = (0xC8, 0xE6, 0xFA) if screen else (0xFF, 0xFF, 0xFF) if keys else (0x46, 0x50, 0x5A) if body \
            else (0xF0, 0xF4, 0xF0)
        return colour + (255,)
    png(os.path.join(folder, "Mobile.jpg"), 96, 96, phone)
    # The default portraits the settings window's chooser offers: a figure on a ground of its own colour each.
    choices = (("Quillo.png", (0xE0, 0xEC, 0xF8), (0x3C, 0x78, 0xB4)),
               ("Female.jpg", (0xFC, 0xE8, 0xF0), (0xC8, 0x5A, 0x8C)),
               ("Male.jpg", (0xE4, 0xEC, 0xF8), (0x46, 0x64, 0xA0)),
               ("jyoy.jpg", (0xFC, 0xF0, 0xD8), (0xD2, 0x3C, 0x28)),
               ("Child.jpg", (0xF0, 0xF8, 0xDC), (0x8C, 0xB4, 0x3C)),
               ("Cartoon.jpg", (0xFF, 0xF4, 0xC8), (0xE6, 0x96, 0x1E)),
               ("Pirate.jpg", (0xDC, 0xE4, 0xE8), (0x28, 0x32, 0x3C)),
               ("Spice.jpg", (0xFC, 0xE0, 0xE0), (0xDC, 0x28, 0x50)),
               ("Cool.jpg", (0xD8, 0xE8, 0xF0), (0x1E, 0x50, 0x78)),
               ("Post.jpg", (0xFF, 0xFA, 0xC8), (0xC8, 0xA0, 0x28)),
               ("Business.jpg", (0xE8, 0xE8, 0xEC), (0x3C, 0x40, 0x50)),
               ("Football.jpg", (0xDC, 0xF4, 0xDC), (0x32, 0x8C, 0x3C)),
               ("Billiard.jpg", (0xD0, 0xEC, 0xDC), (0x14, 0x6E, 0x46)),
               ("Basketball.jpg", (0xFC, 0xEC, 0xDC), (0xD2, 0x6E, 0x1E)),
               ("Apple.jpg", (0xFC, 0xE4, 0xE0), (0xC8, 0x32, 0x32)),
               ("Watermelon.jpg", (0xE4, 0xF8, 0xE4), (0x3C, 0xA0, 0x46)),
               ("Bomb.jpg", (0xE4, 0xE4, 0xE4), (0x32, 0x32, 0x32)),
               ("Heart.jpg", (0xFC, 0xE4, 0xEC), (0xE6, 0x46, 0x78)),
               ("Baby.jpg", (0xF8, 0xF0, 0xFC), (0xA0, 0x78, 0xC8)),
               ("Coconut.jpg", (0xE0, 0xF8, 0xF4), (0x1E, 0x96, 0x8C)),
               ("Earth.jpg", (0xDC, 0xEC, 0xFC), (0x28, 0x64, 0xC8)),
               ("Stamp.jpg", (0xF8, 0xEC, 0xE4), (0xB4, 0x3C, 0x28)))
    for name, bg, fg in choices:
        pixel = person(bg, fg)
        png(os.path.join(folder, name), 96, 96, lambda x, y, pixel=pixel: pixel(x, y) + (255,))
    bmp(os.path.join(folder, "fallback_person.bmp"), 96, 96, person((0xF4, 0xF4, 0xF4), (0xA0, 0xA0, 0xA0)))
    bmp(os.path.join(folder, "fallback_group.bmp"), 96, 96,
        group_of_people((0xF4, 0xF4, 0xF4), (0xA0, 0xA0, 0xA0), (0xC4, 0xC4, 0xC4)))


def group_portraits(folder):
    """The five system group portraits (96 x 96) the create-group and group settings windows offer."""
    os.makedirs(folder, exist_ok=True)
    grounds = (((0xE8, 0xF0, 0xF8), (0x8C, 0xA8, 0xC8), (0xB4, 0xC8, 0xDC)),
               ((0xFC, 0xEE, 0xD8), (0xD8, 0x8C, 0x3C), (0xEC, 0xBC, 0x84)),
               ((0xE4, 0xF4, 0xE4), (0x4C, 0xA0, 0x5C), (0x98, 0xCC, 0xA0)),
               ((0xF4, 0xE4, 0xF0), (0xA8, 0x5C, 0x98), (0xD4, 0xA4, 0xCC)),
               ((0xF0, 0xF0, 0xE0), (0x8C, 0x84, 0x3C), (0xC8, 0xC0, 0x84)))
    for name, (bg, fg, back) in zip(("default", "1", "2", "3", "4"), grounds):
        pixel = group_of_people(bg, fg, back)
        png(os.path.join(folder, name + ".jpg"), 96, 96, lambda x, y, pixel=pixel: pixel(x, y) + (255,))


def settings_pictures(x):
    """The settings drawer button and tab faces."""
    faces = {"settingbg_normal": ((0xF4, 0xF7, 0xFB), (0xE4, 0xEA, 0xF2)),
             "settingbg_sel": ((0xFF, 0xFF, 0xFF), (0xFF, 0xFF, 0xFF)),
             "settingbg_on": ((0xE4, 0xEE, 0xFA), (0xC8, 0xDC, 0xF4)),
             "settingbg_down": ((0xC8, 0xDC, 0xF4), (0xE4, 0xEE, 0xFA))}
    for name, (top, bottom) in faces.items():
        png(os.path.join(x, name + ".png"), 24, 26,
            lambda px, py, top=top, bottom=bottom: ((0xB4, 0xBC, 0xC8) if px in (0, 23) or py == 0
                                                     else mix(top, bottom, py / 25)) + (255,))


def score_pictures(x):
    """The experience bar's face and fill, 30 x 16: caps of 10 pixels and a middle the bar repeats."""
    def bar(path, top, bottom, border):
        def pixel(px, py):
            if px in (0, 29) or py in (0, 15):
                return border + (255,)
            return mix(top, bottom, py / 15) + (255,)
        png(path, 30, 16, pixel)
    bar(os.path.join(x, "setting_des_score.png"), (0xF8, 0xF8, 0xF8), (0xE0, 0xE4, 0xE8), (0xB4, 0xBC, 0xC8))
    bar(os.path.join(x, "setting_cur_score.png"), (0x8C, 0xD8, 0x78), (0x46, 0xA0, 0x3C), (0x3C, 0x8C, 0x32))


def dot(fill, mark=None, size=16):
    """A round 16 x 16 badge; mark(x, y) picks white pixels inside it."""
    c = (size - 1) / 2
    def pixel(x, y):
        d = ((x - c) ** 2 + (y - c) ** 2) ** 0.5
        if d > c + 0.5:
            return (0, 0, 0, 0)
        if d > c - 0.7:
            return tuple(max(0, v - 0x40) for v in fill) + (255,)
        return ((255, 255, 255) if mark and mark(x, y) else fill) + (255,)
    return pixel


def store_pictures(folder):
    """The images of the client's image store that the theme lacks: presence and level icons, the chat window's
    contact-card buttons, group marks, the file-transfer separator and result marks."""
    x = os.path.join(folder, "xresource")
    for sub in ("chatDialog", "PresenceIcon"):
        os.makedirs(os.path.join(x, sub), exist_ok=True)
    green, red, yellow, grey, blue = (0x3C, 0xB4, 0x3C), (0xDC, 0x3C, 0x32), (0xF0, 0xB4, 0x28), (0xA0, 0xA0, 0xA0), \
        (0x32, 0x78, 0xC8)
    bar = lambda px, py: 4 <= px <= 11 and 7 <= py <= 8
    clock = lambda px, py: px == 7 and 4 <= py <= 8 or py == 8 and 7 <= px <= 10
    for name, fill, mark in (("online", green, None), ("busy", red, bar), ("away", yellow, clock),
                             ("hide", grey, None)):
        png(os.path.join(x, name + ".png"), 16, 16, dot(fill, mark))
    # The presence icons the contact trees do not draw (presence_icons draws 1, 3, 5, 7, 9, 11, 12 and 14).
    phone = lambda px, py: 6 <= px <= 9 and 4 <= py <= 11 and not (7 <= px <= 8 and 5 <= py <= 8)
    cross = lambda px, py: 4 <= px <= 11 and (px == py or px == 15 - py)
    presence = {2: (yellow, clock), 4: (grey, None), 6: (blue, phone), 8: ((0x8C, 0x64, 0xC8), None),
                10: (red, cross)}
    for number, (fill, mark) in presence.items():
        png(os.path.join(x, "PresenceIcon", "PresenceIcon_%02d.png" % number), 16, 16, dot(fill, mark))
    png(os.path.join(x, "PresenceIcon.png"), 16, 16, dot(green))
    # Level icons: a cup, then gold, silver and copper medals.
    def cup(px, py):
        inside = 3 <= px <= 12 and 2 <= py <= 8 and abs(px - 7.5) <= 4.5 - max(0, py - 5) * 0.8
        stem = 7 <= px <= 8 and 9 <= py <= 11 or 4 <= px <= 11 and 12 <= py <= 13
        return (0xE6, 0xB4, 0x1E, 255) if inside or stem else (0, 0, 0, 0)
    png(os.path.join(x, "Level_goldencup.png"), 16, 16, cup)
    for name, fill in (("level_gold", (0xF0, 0xC8, 0x32)), ("level_silver", (0xC0, 0xC4, 0xC8)),
                       ("level_copper", (0xC8, 0x82, 0x46))):
        png(os.path.join(x, name + ".png"), 16, 16, dot(fill, lambda px, py: abs(px - 7.5) + abs(py - 7.5) <= 2))
    # Small scroll buttons (9 x 9): an arrow down or up on a button face per state.
    for direction in ("down", "up"):
        for state, face in (("normal", "normal"), ("on", "hover"), ("down", "down")):
            top, bottom, border = BUTTON[face]
            def pixel(px, py, top=top, bottom=bottom, border=border, down=direction == "down"):
                if px in (0, 8) or py in (0, 8):
                    return border + (255,)
                dy = py - 3 if down else 5 - py
                if 0 <= dy <= 2 and abs(px - 4) <= 2 - dy:
                    return (0x50, 0x60, 0x78, 255)
                return mix(top, bottom, py / 8) + (255,)
            png(os.path.join(x, "chatDialog", "buddyinfo%s_%s.png" % (direction, state)), 9, 9, pixel)
    bmp(os.path.join(x, "clusterHeadpic.bmp"), 96, 96,
        group_of_people((0xE8, 0xF0, 0xF8), (0x8C, 0xA8, 0xC8), (0xB4, 0xC8, 0xDC)))
    # The group chat's portrait before the group's own arrives.
    people = group_of_people((0xE8, 0xF0, 0xF8), (0x8C, 0xA8, 0xC8), (0xB4, 0xC8, 0xDC))
    bmp(os.path.join(x, "clustermember.bmp"), 40, 40, lambda px, py: people(px * 2.4, py * 2.4))
    star = lambda px, py: abs(px - 7.5) + abs(py - 7.5) <= 3 or abs(px - 7.5) <= 0.5 or abs(py - 7.5) <= 0.5
    png(os.path.join(x, "clustertreeowner.png"), 16, 16, dot((0xE6, 0xA0, 0x1E), star))
    png(os.path.join(x, "clustertreeadmin.png"), 16, 16, dot(blue, star))
    plus = lambda px, py: 7 <= px <= 8 and 4 <= py <= 11 or 7 <= py <= 8 and 4 <= px <= 11
    png(os.path.join(x, "clusterrequest.png"), 16, 16, dot(green, plus))
    png(os.path.join(x, "clusterdelete.png"), 16, 16, dot(red, cross))
    png(os.path.join(x, "MainItemPeFriend.png"), 16, 16, dot(blue, plus))
    # The separator between file-transfer notices: a dotted grey line.
    bmp(os.path.join(x, "chatDialog", "ftlinebmp.bmp"), 250, 3,
        lambda px, py: (0xB4, 0xB4, 0xB4) if py == 1 and px % 4 < 2 else (0xFF, 0xFF, 0xFF))
    tick = lambda px, py: 3 <= px <= 6 and py == px + 4 or 6 <= px <= 12 and py == 16 - px
    png(os.path.join(x, "ftfilesuccessimg.png"), 16, 16, dot(green, lambda px, py: tick(px, py) or tick(px, py - 1)))
    png(os.path.join(x, "ftfilefailimg.png"), 16, 16, dot(red, cross))


def sms_history_pictures(folder):
    """The pictures of the scheduled and group SMS windows, the contact pickers and the history window: group
    arrows of the picker trees, the wizard's four step bars, the list window's banner, the preview switch of the
    history window and the list header."""
    x = os.path.join(folder, "xresource")
    arrow = (0x50, 0x60, 0x78, 255)
    clear = (0, 0, 0, 0)
    # Open group: a triangle pointing down; closed group: one pointing right.
    png(os.path.join(x, "groupopen.png"), 16, 16,
        lambda px, py: arrow if 5 <= py <= 9 and abs(px - 7.5) <= 9 - py + 0.5 else clear)
    png(os.path.join(x, "groupclose.png"), 16, 16,
        lambda px, py: arrow if 5 <= px <= 9 and abs(py - 7.5) <= 9 - px + 0.5 else clear)
    # Step bars, 500 x 36: four numbered discs joined by a line; the steps done and the current one in blue.
    digits = {1: ["010", "110", "010", "010", "111"], 2: ["110", "001", "010", "100", "111"],
              3: ["110", "001", "010", "001", "110"], 4: ["101", "101", "111", "001", "001"]}
    def step_bar(current):
        centres = [62 + 125 * i for i in range(4)]
        def pixel(px, py):
            for i, cx in enumerate(centres):
                d = ((px - cx) ** 2 + (py - 17.5) ** 2) ** 0.5
                if d <= 12.5:
                    done = i + 1 <= current
                    gx, gy = (px - cx + 3) // 2, (py - 12) // 2
                    if 0 <= gx < 3 and 0 <= gy < 5 and digits[i + 1][gy][gx] == "1" and (px - cx + 3) >= 0 \
                            and (py - 12) >= 0:
                        return (255, 255, 255, 255)
                    if d > 11.5:
                        return (0x28, 0x5A, 0x96, 255) if done else (0x96, 0x9C, 0xA6, 255)
                    return (0x3C, 0x78, 0xC8, 255) if done else (0xC8, 0xCC, 0xD2, 255)
            if 16 <= py <= 19 and centres[0] <= px <= centres[-1]:
                return (0x3C, 0x78, 0xC8, 255) if px <= centres[current - 1] else (0xC8, 0xCC, 0xD2, 255)
            return (255, 255, 255, 255)
        return pixel
    for step in range(1, 5):
        png(os.path.join(x, "TimeSMS_Step%d.png" % step), 500, 36, step_bar(step))
    # The list window's banner: a light blue band fading downwards with a clock face at the left.
    def banner(px, py):
        d = ((px - 30) ** 2 + (py - 24) ** 2) ** 0.5
        if d <= 15:
            if d > 13.5:
                return (0x28, 0x5A, 0x96, 255)
            if px == 30 and 14 <= py <= 24 or py == 24 and 30 <= px <= 37:
                return (0x28, 0x5A, 0x96, 255)
            return (255, 255, 255, 255)
        return mix((0xDC, 0xEB, 0xFC), (0xF7, 0xFA, 0xFE), py / 47) + (255,)
    png(os.path.join(x, "TimeSMS_BackGround.PNG"), 620, 48, banner)
    # The preview switch: a small bar with an arrow down (show) or up (hide).
    for kind, down in (("show", False), ("hide", True)):
        for state, face in (("normal", "normal"), ("hover", "hover"), ("down", "down")):
            top, bottom, border = BUTTON[face]
            def pixel(px, py, top=top, bottom=bottom, border=border, down=down):
                if px in (0, 39) or py in (0, 9):
                    return border
                dy = py - 3 if down else 6 - py
                if 0 <= dy <= 3 and abs(px - 19.5) <= 3.5 - dy:
                    return (0x50, 0x60, 0x78)
                return mix(top, bottom, py / 9)
            bmp(os.path.join(x, "msghistory_%s_%s.bmp" % (kind, state)), 40, 10, pixel)
    # The list header: a light band with a line at the bottom.
    bmp(os.path.join(x, "ListTitleBg.bmp"), 10, 24,
        lambda px, py: (0xA8, 0xB8, 0xCC) if py == 23 else mix((0xFA, 0xFC, 0xFF), (0xE2, 0xEA, 0xF4), py / 22))


def chat_pictures(folder):
    """The chat window's font button, fold arrows, input-area edges and splitter grip."""
    c = os.path.join(folder, "xresource", "chatDialog")
    os.makedirs(c, exist_ok=True)
    for state, face in (("normal", "normal"), ("on", "hover"), ("down", "down")):
        button(os.path.join(c, "changefont_%s.png" % state), face, 60, 24, mark=font_mark(1 if face == "down" else 0))
    ink = (0x46, 0x6E, 0xA0)
    for name, left in (("leftfolder", True), ("rightfolder", False)):
        def arrow(px, py, left=left):
            dx = (5 - px) if left else px
            if 16 <= py <= 23 and 0 <= dx <= 3 - abs(py - 19.5) + 0.5:
                return ink + (255,)
            return (0xE4, 0xEC, 0xF6, 255)
        png(os.path.join(c, "%s.png" % name), 6, 40, arrow)
    edge = (0xA8, 0xB8, 0xCC)
    for width, part in ((16, "one"), (5, "two")):
        png(os.path.join(c, "inputleft%s.png" % part), width, 20,
            lambda px, py, w=width: edge + (255,) if px == w - 1 else (0xFF, 0xFF, 0xFF, 0))
        png(os.path.join(c, "inputlefttop%s.png" % part), width, 5,
            lambda px, py, w=width: edge + (255,) if py == 4 or px == w - 1 else (0xFF, 0xFF, 0xFF, 0))
        png(os.path.join(c, "inputleftbottom%s.png" % part), width, 5,
            lambda px, py, w=width: edge + (255,) if py == 0 or px == w - 1 else (0xFF, 0xFF, 0xFF, 0))
    png(os.path.join(c, "dot.png"), 20, 3, lambda px, py: (0x90, 0xA4, 0xBC, 255) if px % 3 == 0 and py == 1
        else (0, 0, 0, 0))


def voice_chat_pictures(x):
    """The line under each participant of the voice-chat window: light blue, fading at both ends."""
    width = 397
    def pixel(px, py):
        fade = min(px, width - 1 - px, 40) / 40.0
        return mix((0xFF, 0xFF, 0xFF), (0xA8, 0xC4, 0xE6) if py == 0 else (0xE2, 0xEC, 0xF8), fade)
    bmp(os.path.join(x, "vchat_line.bmp"), width, 2, pixel)


def panel_pictures(folder):
    """The main panel's drawer headers, the group tree's member mark and the picture of the logging-in view."""
    x = os.path.join(folder, "xresource")
    def header(top, bottom, line):
        def pixel(px, py):
            if py == 23:
                return line + (255,)
            return mix(top, bottom, py / 22) + (255,)
        return pixel
    png(os.path.join(folder, "drawer.png"), 40, 24, header((0xF7, 0xFA, 0xFD), (0xE3, 0xEC, 0xF6), (0xB4, 0xBC, 0xC8)))
    png(os.path.join(folder, "drawer_hover.png"), 40, 24,
        header((0xF0, 0xF8, 0xFF), (0xCF, 0xE6, 0xFA), (0x7D, 0xA2, 0xCE)))
    png(os.path.join(folder, "drawer_down.png"), 40, 24,
        header((0xC4, 0xDE, 0xF6), (0xDD, 0xEC, 0xFA), (0x7D, 0xA2, 0xCE)))
    png(os.path.join(x, "etree_root.png"), 16, 16, dot((0x8C, 0xA0, 0xB8)))
    # Twelve dots on a circle, darker towards the top: the waiting wheel.
    import math
    def wheel(px, py):
        for i in range(12):
            a = math.pi * 2 * i / 12
            cx, cy = 23.5 + 16 * math.sin(a), 23.5 - 16 * math.cos(a)
            if (px - cx) ** 2 + (py - cy) ** 2 <= 12:
                shade = 0x30 + i * 0x10
                return (shade, shade + 0x20 if shade < 0xDF else 0xFF, 0xF0, 255)
        return (0, 0, 0, 0)
    png(os.path.join(x, "logging_in.png"), 48, 48, wheel)


def main():
    if len(sys.argv) > 2 and sys.argv[1] == "--emoticons":
        emoticons(sys.argv[2])
        return
    if len(sys.argv) > 2 and sys.argv[1] == "--portraits":
        portraits(sys.argv[2])
        return
    if len(sys.argv) > 2 and sys.argv[1] == "--group-portraits":
        group_portraits(sys.argv[2])
        return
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
    client_pictures(folder)
    chat_pictures(folder)
    store_pictures(folder)
    skinned_scroll(os.path.join(x, "scroll"))
    presence_icons(os.path.join(x, "PresenceIcon"))
    sms_history_pictures(folder)
    settings_pictures(x)
    score_pictures(x)
    voice_chat_pictures(x)
    panel_pictures(folder)


if __name__ == "__main__":
    main()
