// LZW coder of the compressed TCP stream: 12-bit codes packed most significant bit first, a dictionary that
// lives for the whole connection in each direction, an end code per message and a 2-byte length in front.
#pragma once

#include <cstdint>

extern "C" {

enum {
    IMPS_LZW_TABLE_SIZE = 5021,
    IMPS_LZW_END_CODE = 4095,
    IMPS_LZW_MAX_CODE = 4094,
};

struct imps_lzw {
    uint16_t* code_value;
    uint16_t* prefix_code;
    uint8_t* append_character;
    uint8_t decode_stack[4096];
    uint16_t next_code;
    int16_t out_bit_count;
    uint32_t out_bit_buffer;
    int16_t in_bit_count;
    uint32_t in_bit_buffer;
};

// 0 and the coder through out, or 1 (out null) when memory is short.
int imps_lzw_new(imps_lzw** out);
void imps_lzw_reset(imps_lzw* coder);
void imps_lzw_delete(imps_lzw* coder);
// One message: the 2-byte big-endian count then the codes; returns count + 2, or 0 for an empty input. The
// output needs 12 * (n + 2) / 8 + 2 bytes for n input bytes.
int imps_lzw_compress(imps_lzw* coder, const uint8_t* input, int length, uint8_t* output, int capacity);
// One message with its length field; returns the bytes written (at most capacity), 0 for a keep-alive.
int imps_lzw_expand(imps_lzw* coder, const uint8_t* input, int length, uint8_t* output, int capacity);

}  // extern "C"
