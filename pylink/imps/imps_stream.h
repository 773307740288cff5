// imps_stream: a cursor over a caller-owned buffer, standing alone in memory or fronting a file. Every file and
// packet format of the library goes through it: big-endian integers and texts as a u16 byte count and bytes.
#pragma once

#include <cstdint>
#include <cstdio>

extern "C" {

enum { IMPS_STREAM_MEMORY = 0, IMPS_STREAM_READ = 1, IMPS_STREAM_WRITE = 2 };

typedef int (*imps_stream_io_hook)(FILE* file, void* bytes, int count);
typedef void (*imps_stream_close_hook)(FILE* file);

struct imps_stream {
    uint8_t* buffer;
    int32_t size;  // capacity; for read streams the valid bytes now in the buffer
    int32_t pos;
    int32_t loaded;
    int32_t mode;
    FILE* file;
    imps_stream_io_hook write_hook;
    imps_stream_io_hook read_hook;
    imps_stream_close_hook close_hook;
    uint32_t written;
};

int imps_stream_init(imps_stream* s, void* buffer, int size);
void imps_stream_open(imps_stream* s, int mode, const char* path);
int imps_stream_is_open(const imps_stream* s);
void imps_stream_close(imps_stream* s);
int imps_stream_remaining(const imps_stream* s);
int imps_stream_eof(imps_stream* s);
// Memory streams never grow: bytes beyond the capacity are dropped.
int imps_stream_write(imps_stream* s, const void* bytes, int count);
void imps_stream_put_u8(imps_stream* s, uint8_t value);
void imps_stream_put_u16(imps_stream* s, uint16_t value);
void imps_stream_put_u32(imps_stream* s, uint32_t value);
void imps_stream_put_string(imps_stream* s, const char* text);
int imps_stream_read(imps_stream* s, void* destination, int count);
// 0 when no byte is left.
uint8_t imps_stream_get_u8(imps_stream* s);
uint16_t imps_stream_get_u16(imps_stream* s);
uint32_t imps_stream_get_u32(imps_stream* s);
// A new text (free with imps_free), or null for the count 0.
char* imps_stream_get_string(imps_stream* s);
void imps_stream_skip(imps_stream* s, int count);
// Pointer to count bytes at the cursor, advancing past them; null when they are not all there.
uint8_t* imps_stream_advance(imps_stream* s, int count);

}  // extern "C"
