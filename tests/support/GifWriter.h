// GifWriter: makes GIF files for tests with chosen frames and delays. Pixels are indexes into a global palette of
// up to 256 colours (0xRRGGBB); the image data uses LZW codes without compression (a clear code before the code
// width would grow), so any picture is easy to write and every decoder reads it. A frame may leave out its delay
// (no graphic control extension), for files with fewer delay values than frames. Header-only.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace quillo::test {

struct GifFrame {
    std::vector<uint8_t> pixels;  // width x height palette indexes, rows top down
    int delayHundredths = 10;     // -1: no delay given for this frame
};

inline std::vector<uint8_t> WriteGif(int width, int height, const std::vector<uint32_t>& palette,
                                     const std::vector<GifFrame>& frames) {
    std::vector<uint8_t> out;
    auto byte = [&](unsigned v) { out.push_back(static_cast<uint8_t>(v & 0xFF)); };
    auto word = [&](unsigned v) {
        byte(v);
        byte(v >> 8);
    };
    for (char c : std::string("GIF89a")) byte(static_cast<unsigned char>(c));
    word(static_cast<unsigned>(width));
    word(static_cast<unsigned>(height));
    byte(0xF7);  // global colour table of 256 entries
    byte(0);
    byte(0);
    for (int i = 0; i < 256; ++i) {
        const uint32_t c = i < static_cast<int>(palette.size()) ? palette[static_cast<size_t>(i)] : 0;
        byte(c >> 16);
        byte(c >> 8);
        byte(c);
    }
    if (frames.size() > 1) {  // loop forever
        byte(0x21);
        byte(0xFF);
        byte(11);
        for (char c : std::string("NETSCAPE2.0")) byte(static_cast<unsigned char>(c));
        byte(3);
        byte(1);
        word(0);
        byte(0);
    }
    for (const GifFrame& f : frames) {
        if (f.delayHundredths >= 0) {
            byte(0x21);
            byte(0xF9);
            byte(4);
            byte(0x04);  // dispose: leave in place
            word(static_cast<unsigned>(f.delayHundredths));
            byte(0);
            byte(0);
        }
        byte(0x2C);
        word(0);
        word(0);
        word(static_cast<unsigned>(width));
        word(static_cast<unsigned>(height));
        byte(0);
        byte(8);  // minimum code size: 9-bit codes, clear 256, end 257
        std::vector<uint8_t> data;
        uint32_t acc = 0;
        int bits = 0;
        auto code = [&](unsigned c) {
            acc |= static_cast<uint32_t>(c) << bits;
            bits += 9;
            while (bits >= 8) {
                data.push_back(static_cast<uint8_t>(acc & 0xFF));
                acc >>= 8;
                bits -= 8;
            }
        };
        int run = 0;
        code(256);
        for (uint8_t p : f.pixels) {
            if (run == 250) {  // before the decoder's table would widen the codes
                code(256);
                run = 0;
            }
            code(p);
            ++run;
        }
        code(257);
        if (bits > 0) data.push_back(static_cast<uint8_t>(acc & 0xFF));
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

inline void SaveFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

// Frames of one colour each (palette index i for frame i), with the given delays.
inline std::vector<uint8_t> SolidFramesGif(int width, int height, const std::vector<uint32_t>& colors,
                                           const std::vector<int>& delays) {
    std::vector<GifFrame> frames;
    for (size_t i = 0; i < colors.size(); ++i)
        frames.push_back({std::vector<uint8_t>(static_cast<size_t>(width * height), static_cast<uint8_t>(i)),
                          i < delays.size() ? delays[i] : -1});
    return WriteGif(width, height, colors, frames);
}

}  // namespace quillo::test
