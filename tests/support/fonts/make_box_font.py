#!/usr/bin/env python3
"""Writes the box font: a TrueType font whose every glyph is a plain box, so that text metrics and drawn pixels
are exact numbers whatever FreeType or Qt version renders them.

1000 units per em, ascent 800, descent 200. The blank is 500 wide and empty; narrow characters are a 500-unit box,
wide and fullwidth ones (CJK, kana, U+3000-U+9FFF, Hangul syllables, U+F900-U+FAFF, U+FF01-U+FF60) a 1000-unit box.
Each box is inset by a tenth of the em, so at pixel sizes that are multiples of 10 every edge is on a whole pixel.
Characters outside the BMP and control characters get the .notdef glyph: a 1000-unit hollow box.

Glyph id N stands for character N (glyph 0 is .notdef), so a few identity cmap segments map the whole BMP.

Usage: make_box_font.py OUTPUT.ttf  (standard library only)
"""
import struct
import sys

UPM, ASCENT, DESCENT, INSET = 1000, 800, 200, 100
NUM_GLYPHS = 0xFFFE  # glyph ids 0..0xFFFD


def is_wide(c):
    return (0x1100 <= c <= 0x115F or 0x2E80 <= c <= 0x2FFF or 0x3000 <= c <= 0x9FFF or 0xA960 <= c <= 0xA97F
            or 0xAC00 <= c <= 0xD7A3 or 0xF900 <= c <= 0xFAFF or 0xFE30 <= c <= 0xFE4F or 0xFF01 <= c <= 0xFF60
            or 0xFFE0 <= c <= 0xFFE6)


def glyph_record(contours, x_min, y_min, x_max, y_max):
    """A simple glyph of on-curve points, coordinates as 16-bit deltas."""
    out = struct.pack('>hhhhh', len(contours), x_min, y_min, x_max, y_max)
    end = -1
    for points in contours:
        end += len(points)
        out += struct.pack('>H', end)
    out += struct.pack('>H', 0)  # no instructions: nothing hints the box
    flat = [p for c in contours for p in c]
    out += bytes([0x01] * len(flat))
    x = y = 0
    xs = b''
    ys = b''
    for px, py in flat:
        xs += struct.pack('>h', px - x)
        ys += struct.pack('>h', py - y)
        x, y = px, py
    out += xs + ys
    while len(out) % 4:
        out += b'\0'
    return out


def box(x0, y0, x1, y1):
    return [(x0, y0), (x0, y1), (x1, y1), (x1, y0)]  # clockwise: filled


def hole(x0, y0, x1, y1):
    return [(x0, y0), (x1, y0), (x1, y1), (x0, y1)]  # counter-clockwise: a hole


def checksum(data):
    data += b'\0' * (-len(data) % 4)
    return sum(struct.unpack('>%dI' % (len(data) // 4), data)) & 0xFFFFFFFF


def main(path):
    top, bottom = ASCENT - INSET, -DESCENT + INSET
    narrow = glyph_record([box(INSET, bottom, 500 - INSET, top)], INSET, bottom, 500 - INSET, top)
    wide = glyph_record([box(INSET, bottom, 1000 - INSET, top)], INSET, bottom, 1000 - INSET, top)
    notdef = glyph_record([box(INSET, bottom, 1000 - INSET, top), hole(2 * INSET, 2 * bottom, 1000 - 2 * INSET, top - INSET)],
                          INSET, bottom, 1000 - INSET, top)
    # Each glyph's record is one of three outlines (or empty); loca gives every glyph its own copy.
    glyf = []
    loca = [0]
    hmtx = []
    size = 0
    for g in range(NUM_GLYPHS):
        if g == 0 or g < 0x20 or 0x7F <= g < 0xA0:
            record, advance, lsb = notdef, 1000, INSET
        elif g == 0x20 or g == 0xA0:
            record, advance, lsb = b'', 500, 0
        elif is_wide(g):
            record, advance, lsb = wide, 1000, INSET
        else:
            record, advance, lsb = narrow, 500, INSET
        glyf.append(record)
        size += len(record)
        loca.append(size)
        hmtx.append(struct.pack('>Hh', advance, lsb))
    glyf = b''.join(glyf)
    hmtx = b''.join(hmtx)

    head = struct.pack('>IIIIHHqqhhhhHHhhh', 0x00010000, 0x00010000, 0, 0x5F0F3CF5, 0x000B, UPM, 0, 0,
                       0, -DESCENT, 1000, ASCENT, 0, 8, 2, 1, 0)
    hhea = struct.pack('>IhhhHhhhhhhhhhhhH', 0x00010000, ASCENT, -DESCENT, 0, 1000, 0, 0, 1000 - INSET, 1, 0, 0,
                       0, 0, 0, 0, 0, NUM_GLYPHS)
    maxp = struct.pack('>IHHHHHHHHHHHHHH', 0x00010000, NUM_GLYPHS, 8, 2, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0)
    os2 = struct.pack('>HhHHHhhhhhhhhhhh10sIIII4sHHHhhhHHIIhhHHH', 4, 750, 400, 5, 0, 650, 700, 0, 140, 650, 700,
                      0, 480, 50, 250, 0, bytes(10), 0, 0, 0, 0, b'QBOX', 0x40, 0x20, 0xFFFF, ASCENT, -DESCENT, 0,
                      ASCENT, DESCENT, 1, 0, 500, 700, 0, 0x20, 0)
    # cmap: format 4, one identity segment per BMP range outside the surrogates, then the closing segment.
    segments = [(0x0020, 0xD7FF), (0xE000, 0xFFFD), (0xFFFF, 0xFFFF)]
    n = len(segments)
    search = 2 * (1 << (n.bit_length() - 1))
    sub = struct.pack('>HHHH', 2 * n, search, (search // 2).bit_length() - 1, 2 * n - search)
    sub += b''.join(struct.pack('>H', e) for _, e in segments) + b'\0\0'
    sub += b''.join(struct.pack('>H', s) for s, _ in segments)
    sub += b''.join(struct.pack('>h', 1 if s == 0xFFFF else 0) for s, _ in segments)
    sub += b''.join(struct.pack('>H', 0) for _ in segments)
    fmt4 = struct.pack('>HHH', 4, 6 + len(sub), 0) + sub
    cmap = struct.pack('>HHHHI', 0, 1, 3, 1, 12) + fmt4
    names = {1: 'Quillo Box', 2: 'Regular', 3: 'Quillo Box', 4: 'Quillo Box', 6: 'QuilloBox'}
    strings = b''
    records = b''
    for nid, text in names.items():
        data = text.encode('utf-16-be')
        records += struct.pack('>HHHHHH', 3, 1, 0x409, nid, len(data), len(strings))
        strings += data
    name = struct.pack('>HHH', 0, len(names), 6 + len(records)) + records + strings
    post = struct.pack('>IihhIIIII', 0x00030000, 0, -75, 50, 0, 0, 0, 0, 0)

    tables = {
        b'OS/2': os2, b'cmap': cmap, b'glyf': glyf, b'head': head, b'hhea': hhea, b'hmtx': hmtx,
        b'loca': b''.join(struct.pack('>I', o) for o in loca), b'maxp': maxp, b'name': name, b'post': post,
    }
    tags = sorted(tables)
    count = len(tags)
    search = 16 * (1 << (count.bit_length() - 1))
    header = struct.pack('>IHHHH', 0x00010000, count, search, (search // 16).bit_length() - 1, count * 16 - search)
    offset = 12 + 16 * count
    directory = b''
    body = b''
    for tag in tags:
        data = tables[tag]
        directory += struct.pack('>4sIII', tag, checksum(data), offset + len(body), len(data))
        body += data + b'\0' * (-len(data) % 4)
    font = bytearray(header + directory + body)
    # head.checkSumAdjustment makes the whole file sum to 0xB1B0AFBA.
    head_offset = 12 + 16 * count + sum(len(tables[t]) + (-len(tables[t]) % 4) for t in tags[:tags.index(b'head')])
    struct.pack_into('>I', font, head_offset + 8, (0xB1B0AFBA - checksum(bytes(font))) & 0xFFFFFFFF)
    with open(path, 'wb') as f:
        f.write(font)


if __name__ == '__main__':
    main(sys.argv[1])
