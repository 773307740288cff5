// The binary frames of the P2P file-transfer streams: the 36-byte handshake request (direct or relay), the 28-byte
// reply and the 40-byte data-block header, all built and parsed field by field (integers little-endian, the
// session GUID through GuidFromString/GuidToString). The channels run the handshake parsers over their receive
// buffer; the transport splits received data into blocks. Malformed input is refused (never answered, never
// waited for beyond one frame): a block header that names more than 32768 data bytes or another type is refused
// before its data arrives, so a receive buffer holds at most one read plus one block. Pure functions, any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zqbiz {

// The protocol marker in every frame; receivers compare its high four bits only.
inline constexpr uint8_t kP2PMarker = 0x5A;
// Frame types.
enum : uint8_t { P2PFrameRequest = 0x01, P2PFrameReply = 0x81, P2PFrameData = 0x02 };
inline constexpr size_t kP2PHeaderSize = 24;
inline constexpr size_t kP2PRequestSize = 36;
inline constexpr size_t kP2PReplySize = 28;
inline constexpr size_t kP2PBlockHeaderSize = 40;
// The most data bytes one block may carry.
inline constexpr uint32_t kP2PMaxBlockData = 32768;

// Bytes received on a stream, taken from the front at an offset and compacted only when the consumed part is at
// least as large as what is left (no erase per frame). Proactor thread only.
class CP2PReceiveBuffer {
  public:
    void Append(const char* data, size_t size);
    void Append(const std::string& data) { Append(data.data(), data.size()); }
    const char* Data() const { return m_bytes.data() + m_offset; }
    size_t Size() const { return m_bytes.size() - m_offset; }
    bool Empty() const { return Size() == 0; }
    // Drops size bytes from the front (at most Size()).
    void Consume(size_t size);
    void Clear();
    // The most bytes held at once since construction.
    size_t HighWater() const { return m_highWater; }

  private:
    std::string m_bytes;
    size_t m_offset = 0;
    size_t m_highWater = 0;
};

// Outcome of a parser: wait for more bytes (nothing consumed), a frame taken, or the input refused.
enum EP2PParse : int { P2PParseWait = 0, P2PParseAccepted = 1, P2PParseRefused = -1 };

// The 16 wire bytes of a session string ("{" + lower-case GUID text + "}", UTF-8); all zero when it does not parse.
void P2PGuidBytes(const std::string& session, uint8_t out[16]);
// The session string that 16 wire bytes stand for: "{" + lower-cased GuidToString + "}", UTF-8.
std::string P2PSessionFromGuid(const uint8_t guid[16]);

// An own id or a credential part as sent: an unsigned decimal number that fits 32 bits, else 0.
uint32_t P2PWireNumber(const std::wstring& text);
// The two numbers of a relay credential ("n1.n2", split at "." with empty pieces dropped); false unless there are
// exactly two pieces.
bool P2PSplitCredential(const std::wstring& credential, uint32_t& first, uint32_t& second);

// The direct handshake request: value 0, payload all zero.
std::string BuildP2PDirectRequest(const std::string& session);
// The relay handshake request: value = the low 32 bits of the file size, own id and the credential's numbers.
std::string BuildP2PRelayRequest(const std::string& session, uint32_t value, uint32_t ownId, uint32_t first,
                                 uint32_t second);
// The handshake reply with its status byte (0 accepted).
std::string BuildP2PReply(const std::string& session, uint8_t status);
// Writes a 40-byte block header for length data bytes of the session into out.
void WriteP2PBlockHeader(char* out, const uint8_t guid[16], uint32_t length);

// The answering side of a direct channel: takes a 36-byte request; accepted only with a matching marker, type 1,
// payload length 12, value and payload zero and the GUID of session.
EP2PParse ParseP2PRequest(CP2PReceiveBuffer& buffer, const std::string& session);
// The initiating side of a direct channel: takes a 28-byte reply; accepted only with a matching marker, type 0x81,
// payload length 4, status 0 and the GUID of session.
EP2PParse ParseP2PReply(CP2PReceiveBuffer& buffer, const std::string& session);
// A relay's answer: takes 28 bytes; accepted when the status byte is 0 (the relay's other fields are its own).
EP2PParse ParseP2PRelayReply(CP2PReceiveBuffer& buffer);

// One data block at the front of a receive buffer; data points into the buffer until it is consumed.
struct TP2PBlock {
    uint8_t guid[16] = {};
    const char* data = nullptr;
    uint32_t length = 0;
    size_t frameSize = 0;  // header and data: what to consume afterwards
};
// Accepted: a whole block is at the front (not consumed: the caller consumes frameSize once it used the data).
// Wait: its header or data is incomplete. Refused: its type is not 2 or it names more than 32768 data bytes.
EP2PParse PeekP2PBlock(const CP2PReceiveBuffer& buffer, TP2PBlock& block);

}  // namespace zqbiz
