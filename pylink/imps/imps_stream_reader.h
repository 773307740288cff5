// Reads a file format through the byte stream and remembers whether anything was missing (library internal).
#pragma once

#include "pylink/imps/imps_stream.h"
#include "pylink/imps/imps_util.h"

#include <cstdint>
#include <cstring>

struct imps_stream_reader {
    imps_stream* s;
    bool short_read = false;

    bool Bytes(void* to, int n) {
        if (short_read || imps_stream_read(s, to, n) != n) {
            short_read = true;
            std::memset(to, 0, static_cast<size_t>(n));
            return false;
        }
        return true;
    }
    uint8_t U8() {
        uint8_t b = 0;
        Bytes(&b, 1);
        return b;
    }
    uint16_t U16() {
        uint8_t b[2];
        Bytes(b, 2);
        return static_cast<uint16_t>(b[0] << 8 | b[1]);
    }
    uint32_t U32() {
        uint8_t b[4];
        Bytes(b, 4);
        return static_cast<uint32_t>(b[0]) << 24 | static_cast<uint32_t>(b[1]) << 16 |
               static_cast<uint32_t>(b[2]) << 8 | b[3];
    }
    // A new text, or null for the count 0 (and after a short read).
    char* String() {
        const uint16_t n = U16();
        if (n == 0 || short_read) {
            return nullptr;
        }
        char* text = static_cast<char*>(imps_malloc(static_cast<size_t>(n) + 1));
        if (text == nullptr) {
            short_read = true;
            return nullptr;
        }
        if (!Bytes(text, n)) {
            imps_free(text);
            return nullptr;
        }
        return text;
    }
    // Replaces an owned text with the next string.
    void Into(char** holder) {
        imps_str_free(holder);
        *holder = String();
    }
};

