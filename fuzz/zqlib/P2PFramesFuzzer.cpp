// Feeds arbitrary bytes, in reads of sizes the input picks, to both handshake parsers and the block splitter the
// way a channel and its transport do: the first byte picks the parser (direct request, reply, relay reply) and
// seeds the read sizes; after an accepted handshake the rest goes through the block splitter. Nothing may crash,
// read outside the buffer or hold more than one read plus one block.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "zqlib/biz/fileshare/P2PFrames.h"

namespace {
const std::string kSession = "{0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0}";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t mode = data[0];
    const char* bytes = reinterpret_cast<const char*>(data + 1);
    size_t left = size - 1;
    zqbiz::CP2PReceiveBuffer buffer;
    bool negotiated = false;
    uint32_t seed = mode;
    while (left > 0) {
        seed = seed * 1103515245u + 12345u;
        const size_t read = std::min<size_t>(left, 1 + (seed >> 16) % 2048);
        buffer.Append(bytes, read);
        bytes += read;
        left -= read;
        if (!negotiated) {
            zqbiz::EP2PParse result = zqbiz::P2PParseWait;
            switch (mode % 3) {
                case 0: result = zqbiz::ParseP2PRequest(buffer, kSession); break;
                case 1: result = zqbiz::ParseP2PReply(buffer, kSession); break;
                default: result = zqbiz::ParseP2PRelayReply(buffer); break;
            }
            if (result == zqbiz::P2PParseRefused) return 0;
            negotiated = result == zqbiz::P2PParseAccepted;
            if (!negotiated) continue;
        }
        zqbiz::TP2PBlock block;
        zqbiz::EP2PParse result;
        while ((result = zqbiz::PeekP2PBlock(buffer, block)) == zqbiz::P2PParseAccepted) {
            volatile char sink = block.length ? block.data[block.length - 1] : 0;
            (void)sink;
            (void)zqbiz::P2PSessionFromGuid(block.guid);
            buffer.Consume(block.frameSize);
        }
        if (result == zqbiz::P2PParseRefused) return 0;
        if (buffer.Size() > 2048 + zqbiz::kP2PBlockHeaderSize + zqbiz::kP2PMaxBlockData) std::abort();
    }
    return 0;
}
