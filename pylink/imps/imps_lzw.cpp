/*
 * Compresses and expands byte messages with LZW using fixed 12-bit codes. Both directions work on
 * the tables and bit buffers of one imps_lzw object, but the compressor files entries by hash slot
 * and the expander by code, so the two uses must not be mixed without a reset. The dictionary
 * survives from one message to the next while the bit buffers are cleared. An expander must
 * therefore handle the same messages in the same order as the compressor, and both sides must be
 * reset together.
 */
#include "pylink/imps/imps_lzw.h"

#include "pylink/imps/imps_stream.h"
#include "pylink/imps/imps_util.h"

#include <cstring>

namespace {

// Marks an unused slot; it fits the 16-bit table yet lies beyond any 12-bit code.
constexpr int kFree = 65535;

void WriteCode(imps_lzw* c, imps_stream* out, unsigned code) {
    // Pending bits sit at the top of the 32-bit buffer, so a 12-bit code goes in at 32 - 12 = 20
    // less the bits waiting. A first code sends one byte and keeps 4 bits; the second then sends
    // two, so two codes fill three bytes.
    c->out_bit_buffer |= static_cast<uint32_t>(code) << (20 - c->out_bit_count);
    c->out_bit_count = static_cast<int16_t>(c->out_bit_count + 12);
    while (c->out_bit_count >= 8) {
        imps_stream_put_u8(out, static_cast<uint8_t>(c->out_bit_buffer >> 24));
        c->out_bit_buffer <<= 8;
        c->out_bit_count = static_cast<int16_t>(c->out_bit_count - 8);
    }
}

unsigned ReadCode(imps_lzw* c, imps_stream* in) {
    // Reads ahead while another whole byte fits in the buffer. Once the input has ended, the
    // missing low bits of a code are zeros.
    while (c->in_bit_count <= 24 && !imps_stream_eof(in)) {
        c->in_bit_buffer |= static_cast<uint32_t>(imps_stream_get_u8(in)) << (24 - c->in_bit_count);
        c->in_bit_count = static_cast<int16_t>(c->in_bit_count + 8);
    }
    const unsigned code = c->in_bit_buffer >> 20;
    c->in_bit_buffer <<= 12;
    c->in_bit_count = static_cast<int16_t>(c->in_bit_count - 12);
    return code;
}

int FindSlot(const imps_lzw* c, unsigned prefix, unsigned ch) {
    // The pair "a" (97) and "b" (98) starts at 1568 ^ 97 = 1601. Stepping back by the table size
    // less the start equals stepping forward by the start, modulo the table size; a start of 0
    // needs the step of 1 to move at all.
    int i = static_cast<int>((ch << 4) ^ prefix);
    const int step = i == 0 ? 1 : IMPS_LZW_TABLE_SIZE - i;
    // Ends at the pair or at a free slot, where the caller may store it. The table must therefore
    // keep free slots, or the search for an absent pair would not finish.
    while (c->code_value[i] != kFree) {
        if (c->prefix_code[i] == prefix && c->append_character[i] == ch) {
            return i;
        }
        i -= step;
        if (i < 0) {
            i += IMPS_LZW_TABLE_SIZE;
        }
    }
    return i;
}

// Pushes the string of code onto the stack above `depth` bytes already there; returns the new depth or -1.
int Decode(imps_lzw* c, unsigned code, int depth) {
    int pushed = 0;
    while (code > 255) {
        // The count ends a chain of prefixes that would otherwise run on, and the depth test
        // leaves room for the final literal.
        if (pushed >= 4094 || depth >= static_cast<int>(sizeof c->decode_stack) - 1) {
            imps_debug("Fatal error during code expansion.\n");
            return -1;
        }
        c->decode_stack[depth++] = c->append_character[code];
        code = c->prefix_code[code];
        ++pushed;
    }
    // The chain runs from the last character back to the first, so the string's first byte ends up
    // on top.
    c->decode_stack[depth++] = static_cast<uint8_t>(code);
    return depth;
}

void WriteStack(imps_lzw* c, int depth, imps_stream* out) {
    while (depth > 0) {
        // Bytes that do not fit are dropped but the stack is still emptied, so the expander goes
        // on learning codes after the output is full.
        if (imps_stream_remaining(out) >= 1) {
            imps_stream_put_u8(out, c->decode_stack[depth - 1]);
        }
        --depth;
    }
}

void ClearBits(imps_lzw* c) {
    c->out_bit_count = 0;
    c->out_bit_buffer = 0;
    c->in_bit_count = 0;
    c->in_bit_buffer = 0;
}

}  // namespace

extern "C" {

int imps_lzw_new(imps_lzw** out) {
    *out = nullptr;
    auto* c = static_cast<imps_lzw*>(imps_malloc(sizeof(imps_lzw)));
    if (c == nullptr) {
        return 1;
    }
    c->code_value = static_cast<uint16_t*>(imps_malloc(sizeof(uint16_t) * IMPS_LZW_TABLE_SIZE));
    c->prefix_code = static_cast<uint16_t*>(imps_malloc(sizeof(uint16_t) * IMPS_LZW_TABLE_SIZE));
    c->append_character = static_cast<uint8_t*>(imps_malloc(IMPS_LZW_TABLE_SIZE));
    // All three pointers are assigned before the test, so the delete on failure never reads an
    // unset field.
    if (c->code_value == nullptr || c->prefix_code == nullptr || c->append_character == nullptr) {
        imps_lzw_delete(c);
        return 1;
    }
    imps_lzw_reset(c);
    *out = c;
    return 0;
}

void imps_lzw_reset(imps_lzw* c) {
    for (int i = 0; i < IMPS_LZW_TABLE_SIZE; ++i) {
        // Clearing this table is enough for the compressor, since FindSlot reads the other two
        // only where a code is set.
        c->code_value[i] = kFree;
    }
    // Codes 0 to 255 stand for single bytes, so new strings start at 256.
    c->next_code = 256;
    ClearBits(c);
}

void imps_lzw_delete(imps_lzw* c) {
    if (c == nullptr) {
        return;
    }
    imps_free(c->code_value);
    imps_free(c->prefix_code);
    imps_free(c->append_character);
    imps_free(c);
}

int imps_lzw_compress(imps_lzw* c, const uint8_t* input, int length, uint8_t* output, int capacity) {
    if (output == nullptr || capacity < 2) {
        return 0;
    }
    std::memset(output, 0, static_cast<size_t>(capacity));
    if (input == nullptr || length <= 0) {
        return 0;
    }
    imps_stream out;
    imps_stream_init(&out, output + 2, capacity - 2);
    imps_debug("Compressing...\n");
    unsigned string = input[0];
    for (int k = 1; k < length; ++k) {
        const unsigned ch = input[k];
        const int i = FindSlot(c, string, ch);
        if (c->code_value[i] != kFree) {
            string = c->code_value[i];
            continue;
        }
        // When the codes run out nothing more is learned, but known strings are still used.
        if (c->next_code <= IMPS_LZW_MAX_CODE) {
            c->code_value[i] = c->next_code++;
            c->prefix_code[i] = static_cast<uint16_t>(string);
            c->append_character[i] = static_cast<uint8_t>(ch);
        }
        WriteCode(c, &out, string);
        string = ch;
    }
    WriteCode(c, &out, string);
    WriteCode(c, &out, IMPS_LZW_END_CODE);
    // This extra code pushes out any 4 bits left of the end code; whatever remains afterwards is
    // zero padding. After a reset "aaa" becomes 97, 256, the end code and 0: 48 bits, so the count
    // is 6 and the return value 8.
    WriteCode(c, &out, 0);
    ClearBits(c);
    const int count = out.pos;
    output[0] = static_cast<uint8_t>(count >> 8);
    output[1] = static_cast<uint8_t>(count);
    return count + 2;
}

int imps_lzw_expand(imps_lzw* c, const uint8_t* input, int length, uint8_t* output, int capacity) {
    if (output == nullptr || capacity <= 0) {
        return 0;
    }
    std::memset(output, 0, static_cast<size_t>(capacity));
    // The two length bytes are tested only for zero; reading ends at the end code or with the
    // input.
    if (input == nullptr || length <= 2 || (input[0] == 0 && input[1] == 0)) {
        return 0;
    }
    imps_stream in;
    imps_stream_init(&in, const_cast<uint8_t*>(input + 2), length - 2);
    imps_stream out;
    imps_stream_init(&out, output, capacity);
    imps_debug("Expanding...\n");

    unsigned old = ReadCode(c, &in);
    int depth = Decode(c, old, 0);
    if (depth < 0) {
        ClearBits(c);
        return out.pos;
    }
    uint8_t ch = c->decode_stack[depth - 1];
    WriteStack(c, depth, &out);
    // ReadCode buffers ahead, so whole codes can still be waiting after the stream has reached its
    // end.
    while (!imps_stream_eof(&in) || c->in_bit_count >= 12) {
        const unsigned code = ReadCode(c, &in);
        if (code == IMPS_LZW_END_CODE) {
            break;
        }
        if (code < c->next_code) {
            depth = Decode(c, code, 0);
        } else {
            // For "aaa" code 256 arrives while next_code is still 256. Placing ch at the bottom of
            // the stack makes it come out last, after the old string, giving "aa".
            c->decode_stack[0] = ch;  // the code the compressor has just defined: old's string and ch
            depth = Decode(c, old, 1);
        }
        if (depth < 0) {
            break;
        }
        ch = c->decode_stack[depth - 1];
        WriteStack(c, depth, &out);
        if (c->next_code < IMPS_LZW_END_CODE) {
            // The new entry is the previous string plus the first byte of the current one, the
            // same pair the compressor stored when it wrote the previous code. Both sides must
            // stop adding at the same code or later codes would differ.
            c->prefix_code[c->next_code] = static_cast<uint16_t>(old);
            c->append_character[c->next_code] = ch;
            ++c->next_code;
        }
        old = code;
    }
    ClearBits(c);
    return out.pos;
}

}  // extern "C"
