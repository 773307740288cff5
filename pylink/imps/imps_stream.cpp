/*
 * Moves bytes between callers and one fixed buffer, which either stands alone or is a window onto
 * a file. Reads and writes go through a prepare step that refills the window from the file or
 * flushes it, and then work on the buffer at the shared cursor. The integer and string calls are
 * built on the block calls, so they cross window borders without extra code. A stream has to be
 * initialised before it is opened, and a write stream has to be closed, because the last bytes
 * reach the file only then.
 */
#include "pylink/imps/imps_stream.h"

#include "pylink/imps/imps_util.h"

#include <algorithm>
#include <cstring>

namespace {

int FileRead(imps_stream* s, uint8_t* to, int count) {
    if (s->file == nullptr || count <= 0) {
        return 0;
    }
    const int n = s->read_hook != nullptr ? s->read_hook(s->file, to, count) : imps_fread(s->file, to, count);
    // Clamping keeps a failed read (negative) looking like end of file, and keeps a hook that
    // reports too much from pushing the valid size past the buffer.
    return n < 0 ? 0 : std::min(n, count);
}

void FileWrite(imps_stream* s, const uint8_t* from, int count) {
    if (s->file == nullptr || count <= 0) {
        return;  // no file bound: the bytes are dropped
    }
    if (s->write_hook != nullptr) {
        // Read and write hooks share one typedef with a writable pointer, hence the cast; a write
        // hook should leave the bytes unchanged.
        s->write_hook(s->file, const_cast<uint8_t*>(from), count);
    } else {
        imps_fwrite(s->file, from, count);
    }
}

// Makes room (write streams) or data (read streams) for n bytes; memory streams are left alone.
void Prepare(imps_stream* s, int n) {
    if (s->mode == IMPS_STREAM_READ) {
        if (!s->loaded) {
            // Until this first load size is the capacity; afterwards it counts the valid bytes, so
            // a short file shrinks it.
            s->size = FileRead(s, s->buffer, s->size);
            s->loaded = 1;
        }
        const int r = s->size - s->pos;
        // With pos at 0 nothing has been consumed, so there is no room at the front to refill.
        if (r < 0 || r >= n || s->pos <= 0) {
            return;
        }
        const int capacity = s->size;
        // Unread bytes move to the front before the refill. With size 8, pos 6 and n 4, two bytes
        // move and six are requested; if three arrive, size becomes 5.
        std::memmove(s->buffer, s->buffer + s->pos, static_cast<size_t>(r));
        const int want = capacity - r;
        const int got = FileRead(s, s->buffer + r, want);
        if (got < want) {
            s->size = r + got;
        }
        s->pos = 0;
    } else if (s->mode == IMPS_STREAM_WRITE) {
        if (s->size - s->pos >= n || s->pos < 1) {
            return;
        }
        FileWrite(s, s->buffer, s->pos);
        s->pos = 0;
    }
}

}  // namespace

extern "C" {

int imps_stream_init(imps_stream* s, void* buffer, int size) {
    // This also clears the hooks and the loaded mark, so hooks have to be set after this call, and
    // before opening if the first read is to use them.
    std::memset(s, 0, sizeof *s);
    s->buffer = static_cast<uint8_t*>(buffer);
    s->size = buffer == nullptr || size < 0 ? 0 : size;
    return 0;
}

void imps_stream_open(imps_stream* s, int mode, const char* path) {
    s->mode = mode;
    if (mode == IMPS_STREAM_WRITE) {
        s->file = imps_fopen(path, "wb+");
    } else if (mode == IMPS_STREAM_READ) {
        s->file = imps_fopen(path, "rb");
        // The first window is loaded at once. If the file did not open, the load yields 0 bytes
        // and the stream reads as empty.
        if (!s->loaded) {
            Prepare(s, 1);
        }
    }
}

int imps_stream_is_open(const imps_stream* s) { return s->file != nullptr ? 1 : 0; }

void imps_stream_close(imps_stream* s) {
    if (s->file == nullptr) {
        return;
    }
    if (s->mode == IMPS_STREAM_WRITE && s->pos > 0) {
        FileWrite(s, s->buffer, s->pos);
        s->pos = 0;
    }
    if (s->close_hook != nullptr) {
        s->close_hook(s->file);
    } else {
        imps_fclose(s->file);
    }
    s->file = nullptr;
}

int imps_stream_remaining(const imps_stream* s) { return s->size - s->pos; }

int imps_stream_eof(imps_stream* s) {
    Prepare(s, 1);
    return s->size - s->pos < 1 ? 1 : 0;
}

int imps_stream_write(imps_stream* s, const void* bytes, int count) {
    const uint8_t* from = static_cast<const uint8_t*>(bytes);
    int left = count;
    // The size test prevents an endless loop: with no buffer each piece would be 0 and left would
    // never shrink.
    while (left > 0 && s->size > 0) {
        const int piece = std::min(left, s->size);
        Prepare(s, piece);
        // A piece never exceeds the buffer, so on a file stream it fits after a flush. With a
        // 4-byte buffer, 10 bytes go as 4, 4 and 2, and the last 2 wait for the next flush or the
        // close.
        const int fits = std::max(0, std::min(piece, s->size - s->pos));
        std::memcpy(s->buffer + s->pos, from, static_cast<size_t>(fits));
        s->pos += fits;
        s->written += static_cast<uint32_t>(fits);
        from += piece;
        left -= piece;
    }
    return count;
}

void imps_stream_put_u8(imps_stream* s, uint8_t value) {
    Prepare(s, 1);
    if (s->size - s->pos >= 1) {
        s->buffer[s->pos++] = value;
        ++s->written;
    }
}

void imps_stream_put_u16(imps_stream* s, uint16_t value) {
    const uint8_t b[2] = {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
    imps_stream_write(s, b, 2);
}

void imps_stream_put_u32(imps_stream* s, uint32_t value) {
    const uint8_t b[4] = {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
                          static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
    imps_stream_write(s, b, 4);
}

void imps_stream_put_string(imps_stream* s, const char* text) {
    if (text == nullptr) {
        imps_stream_put_u16(s, 0);
        return;
    }
    const size_t n = std::strlen(text);
    const uint16_t count = static_cast<uint16_t>(n & 0xFFFF);
    // Prefix and body use the same 16-bit count, so a reader stays in step with whatever follows.
    imps_stream_put_u16(s, count);
    imps_stream_write(s, text, count);
}

int imps_stream_read(imps_stream* s, void* destination, int count) {
    uint8_t* to = static_cast<uint8_t*>(destination);
    int total = 0;
    int left = count;
    while (left > 0 && s->size > 0) {
        const int piece = std::min(left, s->size);
        Prepare(s, piece);
        const int got = std::max(0, std::min(piece, s->size - s->pos));
        // Nothing is left even after a refill; without this exit the loop would spin.
        if (got == 0) {
            break;
        }
        std::memcpy(to + total, s->buffer + s->pos, static_cast<size_t>(got));
        s->pos += got;
        total += got;
        left -= got;
    }
    return total;
}

uint8_t imps_stream_get_u8(imps_stream* s) {
    Prepare(s, 1);
    if (s->size - s->pos < 1) {
        return 0;
    }
    return s->buffer[s->pos++];
}

uint16_t imps_stream_get_u16(imps_stream* s) {
    uint8_t b[2] = {0, 0};
    // Missing bytes stay 0: if only 0x12 is left, the result is 0x1200.
    imps_stream_read(s, b, 2);
    return static_cast<uint16_t>(b[0] << 8 | b[1]);
}

uint32_t imps_stream_get_u32(imps_stream* s) {
    uint8_t b[4] = {0, 0, 0, 0};
    imps_stream_read(s, b, 4);
    return static_cast<uint32_t>(b[0]) << 24 | static_cast<uint32_t>(b[1]) << 16 | static_cast<uint32_t>(b[2]) << 8 |
           b[3];
}

char* imps_stream_get_string(imps_stream* s) {
    const uint16_t count = imps_stream_get_u16(s);
    if (count == 0) {
        return nullptr;
    }
    char* text = static_cast<char*>(imps_malloc(static_cast<size_t>(count) + 1));
    if (text != nullptr) {
        imps_stream_read(s, text, count);
    }
    return text;
}

void imps_stream_skip(imps_stream* s, int count) {
    for (int i = 0; i < count; ++i) {
        imps_stream_get_u8(s);
    }
}

uint8_t* imps_stream_advance(imps_stream* s, int count) {
    Prepare(s, count);
    // The bytes have to lie in one piece in the buffer, so a count above its size fails even when
    // the file holds more. The returned pointer is good only until a later call refills the
    // buffer.
    if (count < 0 || s->size - s->pos < count) {
        return nullptr;
    }
    uint8_t* at = s->buffer + s->pos;
    s->pos += count;
    return at;
}

}  // extern "C"
