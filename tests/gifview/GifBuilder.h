// GifBuilder: GIF files for gifview's decoder tests, with what the shared writer leaves out: frames placed anywhere
// (also past the screen), local colour tables, disposal methods, transparent indexes, interlaced rows, real LZW
// compression (strings, growing code widths, a full table with or without a clear code) and hand-made code streams.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace quillo::test {

struct GifBuildFrame {
    GifBuildFrame(int x, int y, int width, int height, std::vector<uint8_t> pixels = {})
        : x(x), y(y), width(width), height(height), pixels(std::move(pixels)) {}

    int x = 0, y = 0, width = 0, height = 0;
    std::vector<uint8_t> pixels;           // width x height colour indexes, rows top down
    std::vector<uint32_t> localPalette;    // 0xRRGGBB; empty: the global one
    int disposal = 1;
    int transparent = -1;
    int delay = 10;
    bool interlaced = false;
    bool clearWhenFull = true;             // else the table stays full (a deferred clear)
    std::vector<int> rawCodes;             // when given: these 9-bit codes instead of the pixels (minimum size 8)
};

// LZW codes of the pixels with the GIF code widths: a code's width grows once the table holds the entries it could
// name, and a full table is either cleared or kept.
inline std::vector<uint8_t> LzwCompress(const std::vector<uint8_t>& pixels, int minimum, bool clearWhenFull) {
    std::vector<uint8_t> out;
    uint32_t acc = 0;
    int bits = 0;
    const int clear = 1 << minimum, end = clear + 1;
    int width = minimum + 1, next = end + 1;
    auto put = [&](int code) {
        acc |= static_cast<uint32_t>(code) << bits;
        bits += width;
        while (bits >= 8) {
            out.push_back(static_cast<uint8_t>(acc & 0xFF));
            acc >>= 8;
            bits -= 8;
        }
    };
    std::map<std::pair<int, int>, int> table;
    put(clear);
    int current = -1;
    for (uint8_t p : pixels) {
        if (current < 0) {
            current = p;
            continue;
        }
        const auto found = table.find({current, p});
        if (found != table.end()) {
            current = found->second;
            continue;
        }
        put(current);
        if (next >= (1 << width) && width < 12) ++width;
        if (next < 4096) {
            table[{current, p}] = next++;
        } else if (clearWhenFull) {
            put(clear);
            table.clear();
            width = minimum + 1;
            next = end + 1;
        }
        current = p;
    }
    if (current >= 0) {
        put(current);
        if (next >= (1 << width) && width < 12) ++width;
    }
    put(end);
    if (bits > 0) out.push_back(static_cast<uint8_t>(acc & 0xFF));
    return out;
}

inline std::vector<uint8_t> NineBitCodes(const std::vector<int>& codes) {
    std::vector<uint8_t> out;
    uint32_t acc = 0;
    int bits = 0;
    for (int c : codes) {
        acc |= static_cast<uint32_t>(c) << bits;
        bits += 9;
        while (bits >= 8) {
            out.push_back(static_cast<uint8_t>(acc & 0xFF));
            acc >>= 8;
            bits -= 8;
        }
    }
    if (bits > 0) out.push_back(static_cast<uint8_t>(acc & 0xFF));
    return out;
}

// The rows of an interlaced frame in the order the file holds them: every 8th from 0, every 8th from 4, every 4th
// from 2, every 2nd from 1.
inline std::vector<uint8_t> InterlacedRows(const std::vector<uint8_t>& pixels, int width, int height) {
    std::vector<uint8_t> out;
    const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
        for (int y = start[pass]; y < height; y += step[pass])
            out.insert(out.end(), pixels.begin() + static_cast<long>(y) * width,
                       pixels.begin() + static_cast<long>(y + 1) * width);
    return out;
}

inline std::vector<uint8_t> BuildGif(int width, int height, const std::vector<uint32_t>& globalPalette,
                                     const std::vector<GifBuildFrame>& frames) {
    std::vector<uint8_t> out;
    auto byte = [&](unsigned v) { out.push_back(static_cast<uint8_t>(v & 0xFF)); };
    auto word = [&](unsigned v) {
        byte(v);
        byte(v >> 8);
    };
    // A colour table of 2^(bits) entries holding the palette; answers the size field.
    auto table = [&](const std::vector<uint32_t>& palette) {
        int bits = 1;
        while ((1u << bits) < palette.size()) ++bits;
        for (int i = 0; i < (1 << bits); ++i) {
            const uint32_t c = i < static_cast<int>(palette.size()) ? palette[static_cast<size_t>(i)] : 0;
            byte(c >> 16);
            byte(c >> 8);
            byte(c);
        }
        return bits - 1;
    };
    auto sizeField = [](size_t entries) {
        int bits = 1;
        while ((1u << bits) < entries) ++bits;
        return bits - 1;
    };
    for (char c : std::string("GIF89a")) byte(static_cast<unsigned char>(c));
    word(static_cast<unsigned>(width));
    word(static_cast<unsigned>(height));
    byte(globalPalette.empty() ? 0 : 0x80 | sizeField(globalPalette.size()));
    byte(0);
    byte(0);
    if (!globalPalette.empty()) table(globalPalette);
    for (const GifBuildFrame& f : frames) {
        byte(0x21);
        byte(0xF9);
        byte(4);
        byte(static_cast<unsigned>(f.disposal << 2 | (f.transparent >= 0 ? 1 : 0)));
        word(static_cast<unsigned>(f.delay));
        byte(f.transparent >= 0 ? static_cast<unsigned>(f.transparent) : 0);
        byte(0);
        byte(0x2C);
        word(static_cast<unsigned>(f.x));
        word(static_cast<unsigned>(f.y));
        word(static_cast<unsigned>(f.width));
        word(static_cast<unsigned>(f.height));
        byte((f.localPalette.empty() ? 0 : 0x80 | sizeField(f.localPalette.size())) | (f.interlaced ? 0x40 : 0));
        if (!f.localPalette.empty()) table(f.localPalette);
        std::vector<uint8_t> data;
        if (!f.rawCodes.empty()) {
            byte(8);
            data = NineBitCodes(f.rawCodes);
        } else {
            const size_t colours = f.localPalette.empty() ? globalPalette.size() : f.localPalette.size();
            const int minimum = std::max(2, sizeField(colours) + 1);
            byte(static_cast<unsigned>(minimum));
            data = LzwCompress(f.interlaced ? InterlacedRows(f.pixels, f.width, f.height) : f.pixels, minimum,
                               f.clearWhenFull);
        }
        for (size_t at = 0; at < data.size(); at += 255) {
            const size_t n = std::min<size_t>(255, data.size() - at);
            byte(static_cast<unsigned>(n));
            out.insert(out.end(), data.begin() + static_cast<long>(at), data.begin() + static_cast<long>(at + n));
        }
        byte(0);
    }
    byte(0x3B);
    return out;
}

}  // namespace quillo::test
