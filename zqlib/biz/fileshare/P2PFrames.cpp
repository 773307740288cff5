/*
 * Builds the handshake frames and block headers byte by byte and recognises them again at the
 * front of a receive buffer. Every frame starts with the same 24 bytes from PutHeader, and byte 3
 * tells how much of the fixed frame follows them. A session travels as 16 GUID bytes: P2PGuidBytes
 * writes them, and P2PSessionFromGuid turns them back into text, which is what GuidMatches
 * compares. The handshake parsers wait until a whole frame is there, check it and then consume it
 * whether accepted or refused, while PeekP2PBlock leaves its block for the caller to consume.
 */
#include "zqlib/biz/fileshare/P2PFrames.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "zqlib/sys/util/Guid.h"
#include "zqlib/sys/util/StringUtil.h"

namespace zqbiz {

namespace {

// Shifting instead of copying memory keeps the wire order independent of the host: 32768 (0x8000)
// is written as 00 80 00 00.
void PutU32(char* at, uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

uint32_t GetU32(const char* at) {
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<uint8_t>(at[i]);
    return value;
}

// The 24-byte header; the payload length is the frame's size minus the header.
void PutHeader(char* at, uint8_t type, size_t frameSize, uint32_t value, const uint8_t guid[16]) {
    at[0] = static_cast<char>(kP2PMarker);
    at[1] = static_cast<char>(type);
    at[2] = static_cast<char>(0x80);
    // A 36-byte request stores 12 here, a 28-byte reply 4 and a 40-byte block header 16. The data
    // of a block is not counted, because its length is in value.
    at[3] = static_cast<char>(frameSize - kP2PHeaderSize);
    PutU32(at + 4, value);
    std::memcpy(at + 8, guid, 16);
}

// With only the high four bits compared, first bytes from 0x50 to 0x5F pass.
bool MarkerMatches(const char* frame) { return (static_cast<uint8_t>(frame[0]) & 0xF0) == (kP2PMarker & 0xF0); }

// The comparison is an exact one on text, so session must already have the braces and lower case
// that P2PSessionFromGuid produces.
bool GuidMatches(const char* frame, const std::string& session) {
    uint8_t guid[16];
    std::memcpy(guid, frame + 8, 16);
    return P2PSessionFromGuid(guid) == session;
}

}  // namespace

void CP2PReceiveBuffer::Append(const char* data, size_t size) {
    if (size == 0) return;
    // Moving what is left costs no more than what was consumed since the last move.
    if (m_offset > 0 && m_offset >= Size()) {
        // With 40000 bytes consumed and 1000 left, the 1000 move to the front. With 1000 consumed
        // and 40000 left nothing moves and the offset stays.
        m_bytes.erase(0, m_offset);
        m_offset = 0;
    }
    m_bytes.append(data, size);
    m_highWater = std::max(m_highWater, Size());
}

// Asking for more than is held empties the buffer. Once all is consumed the offset returns to 0,
// so the next Append has nothing to move.
void CP2PReceiveBuffer::Consume(size_t size) {
    m_offset += std::min(size, Size());
    if (m_offset == m_bytes.size()) Clear();
}

void CP2PReceiveBuffer::Clear() {
    m_bytes.clear();
    m_offset = 0;
}

void P2PGuidBytes(const std::string& session, uint8_t out[16]) {
    GUID guid{};
    try {
        guid = zqsys::GuidFromString(zqsys::Utf8ToWide(session));
    } catch (...) {
        guid = GUID{};
    }
    PutU32(reinterpret_cast<char*>(out), guid.Data1);
    // Data1 to Data3 are numbers and go out low byte first (0x1234 becomes 34 12); Data4 is a
    // plain byte array and keeps its order.
    out[4] = static_cast<uint8_t>(guid.Data2 & 0xFF);
    out[5] = static_cast<uint8_t>(guid.Data2 >> 8);
    out[6] = static_cast<uint8_t>(guid.Data3 & 0xFF);
    out[7] = static_cast<uint8_t>(guid.Data3 >> 8);
    std::memcpy(out + 8, guid.Data4, 8);
}

std::string P2PSessionFromGuid(const uint8_t bytes[16]) {
    GUID guid{};
    guid.Data1 = GetU32(reinterpret_cast<const char*>(bytes));
    guid.Data2 = static_cast<uint16_t>(bytes[4] | (bytes[5] << 8));
    guid.Data3 = static_cast<uint16_t>(bytes[6] | (bytes[7] << 8));
    std::memcpy(guid.Data4, bytes + 8, 8);
    std::wstring text = zqsys::GuidToString(guid);
    zqsys::ToLower(text);
    return "{" + zqsys::WideToUtf8(text) + "}";
}

uint32_t P2PWireNumber(const std::wstring& text) {
    // 4294967295 has ten digits, so longer text is turned away even if it is only zero-padded. Ten
    // digits cannot overflow the 64-bit sum below.
    if (text.empty() || text.size() > 10) return 0;
    uint64_t value = 0;
    for (wchar_t c : text) {
        if (c < L'0' || c > L'9') return 0;
        value = value * 10 + static_cast<uint64_t>(c - L'0');
    }
    return value > 0xFFFFFFFFULL ? 0 : static_cast<uint32_t>(value);
}

bool P2PSplitCredential(const std::wstring& credential, uint32_t& first, uint32_t& second) {
    std::vector<std::wstring> pieces;
    size_t start = 0;
    // The start may equal the size after a trailing dot: "12." looks once more at position 3,
    // finds an empty piece and stops. "12..34" still gives two pieces.
    while (start <= credential.size()) {
        const size_t dot = credential.find(L'.', start);
        const size_t end = dot == std::wstring::npos ? credential.size() : dot;
        if (end > start) pieces.push_back(credential.substr(start, end - start));
        if (dot == std::wstring::npos) break;
        start = dot + 1;
    }
    if (pieces.size() != 2) return false;
    // A piece that is not a number becomes 0 and the split still succeeds; on a false return the
    // outputs are left untouched.
    first = P2PWireNumber(pieces[0]);
    second = P2PWireNumber(pieces[1]);
    return true;
}

// A direct request is a relay request with all four numbers zero, and ParseP2PRequest insists on
// those zeros.
std::string BuildP2PDirectRequest(const std::string& session) { return BuildP2PRelayRequest(session, 0, 0, 0, 0); }

std::string BuildP2PRelayRequest(const std::string& session, uint32_t value, uint32_t ownId, uint32_t first,
                                 uint32_t second) {
    std::string frame(kP2PRequestSize, '\0');
    uint8_t guid[16];
    P2PGuidBytes(session, guid);
    PutHeader(frame.data(), P2PFrameRequest, kP2PRequestSize, value, guid);
    PutU32(frame.data() + 24, ownId);
    PutU32(frame.data() + 28, first);
    PutU32(frame.data() + 32, second);
    return frame;
}

std::string BuildP2PReply(const std::string& session, uint8_t status) {
    std::string frame(kP2PReplySize, '\0');
    uint8_t guid[16];
    P2PGuidBytes(session, guid);
    PutHeader(frame.data(), P2PFrameReply, kP2PReplySize, 0, guid);
    frame[24] = static_cast<char>(status);
    return frame;
}

void WriteP2PBlockHeader(char* out, const uint8_t guid[16], uint32_t length) {
    // The caller provides 40 bytes at out; the header fills 0 to 23 and the fill below 24 to 39.
    PutHeader(out, P2PFrameData, kP2PBlockHeaderSize, length, guid);
    std::memset(out + 24, 0xFF, 16);
}

EP2PParse ParseP2PRequest(CP2PReceiveBuffer& buffer, const std::string& session) {
    if (buffer.Size() < kP2PRequestSize) return P2PParseWait;
    const char* frame = buffer.Data();
    bool ok = MarkerMatches(frame) && static_cast<uint8_t>(frame[1]) == P2PFrameRequest &&
              static_cast<uint8_t>(frame[3]) == kP2PRequestSize - kP2PHeaderSize && GetU32(frame + 4) == 0 &&
              GetU32(frame + 24) == 0 && GetU32(frame + 28) == 0 && GetU32(frame + 32) == 0;
    // The GUID is turned into text only when the cheap field checks have passed.
    ok = ok && GuidMatches(frame, session);
    // Consumed last, because frame points into the buffer. Bytes after the 36 stay for the next
    // parser.
    buffer.Consume(kP2PRequestSize);
    return ok ? P2PParseAccepted : P2PParseRefused;
}

EP2PParse ParseP2PReply(CP2PReceiveBuffer& buffer, const std::string& session) {
    if (buffer.Size() < kP2PReplySize) return P2PParseWait;
    const char* frame = buffer.Data();
    bool ok = MarkerMatches(frame) && static_cast<uint8_t>(frame[1]) == P2PFrameReply &&
              static_cast<uint8_t>(frame[3]) == kP2PReplySize - kP2PHeaderSize && frame[24] == 0;
    ok = ok && GuidMatches(frame, session);
    buffer.Consume(kP2PReplySize);
    return ok ? P2PParseAccepted : P2PParseRefused;
}

EP2PParse ParseP2PRelayReply(CP2PReceiveBuffer& buffer) {
    if (buffer.Size() < kP2PReplySize) return P2PParseWait;
    const bool ok = buffer.Data()[24] == 0;
    buffer.Consume(kP2PReplySize);
    return ok ? P2PParseAccepted : P2PParseRefused;
}

EP2PParse PeekP2PBlock(const CP2PReceiveBuffer& buffer, TP2PBlock& block) {
    if (buffer.Size() < kP2PBlockHeaderSize) return P2PParseWait;
    const char* frame = buffer.Data();
    const uint32_t length = GetU32(frame + 4);
    // Checked before waiting for the data: a peer cannot make this side buffer more than one block.
    if (static_cast<uint8_t>(frame[1]) != P2PFrameData || length > kP2PMaxBlockData) return P2PParseRefused;
    // The limit checked above keeps this sum at 32808 or less, so it cannot wrap around.
    if (buffer.Size() < kP2PBlockHeaderSize + length) return P2PParseWait;
    std::memcpy(block.guid, frame + 8, 16);
    block.data = frame + kP2PBlockHeaderSize;
    block.length = length;
    block.frameSize = kP2PBlockHeaderSize + length;
    return P2PParseAccepted;
}

}  // namespace zqbiz
