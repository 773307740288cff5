// The P2P frames byte for byte, the handshake parsers over tables of broken frames and split input, the block
// splitter (oversized and wrong-type blocks refused before their data arrives) and the receive buffer's bound.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "zqlib/biz/fileshare/P2PFrames.h"

namespace quillo::test {
namespace {

using namespace zqbiz;

// The braces, dashes and lower-case letters matter: the tests compare this text with what
// P2PSessionFromGuid returns. Keep it in step with kGuidHex.
const std::string kSession = "{0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0}";
// The first three groups of kSession go on the wire with their bytes reversed (0f1e2d3c becomes
// 3c2d1e0f, 4b5a becomes 5a4b, 6978 becomes 7869); the last two groups keep their order.
const char* const kGuidHex = "3c2d1e0f5a4b78698796a5b4c3d2e1f0";

// Two lower-case digits per byte. The loop variable must be unsigned: with a signed char, a byte
// such as 0x80 would be negative and its shifted value would index before the digits.
std::string Hex(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Each frame starts with marker, type, flags, payload length and a four-byte little-endian value,
// then the 16 GUID bytes. The payload length counts only what follows the GUID: 0x0c for the
// 36-byte request, 0x04 for the 28-byte reply, 0x10 for the 40-byte block header.
TEST(P2PFramesTest, FramesHaveTheExactBytes) {
    EXPECT_EQ(Hex(BuildP2PDirectRequest(kSession)),
              std::string("5a01800c00000000") + kGuidHex + "000000000000000000000000");
    // Size 5000000000: its low 32 bits; own id 123456789; credential "7.4294967295".
    uint32_t first = 0, second = 0;
    ASSERT_TRUE(P2PSplitCredential(L"7.4294967295", first, second));
    // 5000000000 - 4294967296 = 705032704 = 0x2A05F200, written as 00f2052a. The id 123456789 =
    // 0x075BCD15 becomes 15cd5b07, and the credential halves 7 and 4294967295 become 07000000 and
    // ffffffff.
    EXPECT_EQ(Hex(BuildP2PRelayRequest(kSession, static_cast<uint32_t>(5000000000ULL), P2PWireNumber(L"123456789"),
                                       first, second)),
              std::string("5a01800c00f2052a") + kGuidHex + "15cd5b0707000000ffffffff");
    EXPECT_EQ(Hex(BuildP2PReply(kSession, 0)), std::string("5a81800400000000") + kGuidHex + "00000000");
    std::string header(kP2PBlockHeaderSize, '\0');
    uint8_t guid[16];
    P2PGuidBytes(kSession, guid);
    WriteP2PBlockHeader(header.data(), guid, 32768);
    // The value field carries the data length, 32768 = 0x8000, and the 32 'f' digits are the 16
    // bytes of 0xFF that fill the payload.
    EXPECT_EQ(Hex(header), std::string("5a02801000800000") + kGuidHex + std::string(32, 'f'));
    EXPECT_EQ(P2PSessionFromGuid(guid), kSession);
}

TEST(P2PFramesTest, WireNumbersAndCredentials) {
    struct Case {
        const wchar_t* text;
        // Zero is both a valid result and the answer for bad text, so a caller can't tell them
        // apart. Length counts as well as value: ten digits with leading zeros give 17, while
        // twelve digits of the same number give 0.
        uint32_t value;
    } cases[] = {{L"0", 0}, {L"4294967295", 4294967295u}, {L"4294967296", 0}, {L"99999999999", 0}, {L"-1", 0},
                 {L"+5", 0}, {L"12a", 0}, {L"", 0}, {L" 7", 0}, {L"000000000017", 0}, {L"0000000017", 17}};
    for (const Case& c : cases) EXPECT_EQ(P2PWireNumber(c.text), c.value) << c.text;
    // Starting at 9 makes a value that the split failed to write visible in the checks below.
    uint32_t first = 9, second = 9;
    EXPECT_FALSE(P2PSplitCredential(L"12", first, second));
    EXPECT_FALSE(P2PSplitCredential(L"1.2.3", first, second));
    EXPECT_FALSE(P2PSplitCredential(L"", first, second));
    // Empty pieces between dots are skipped, so "5" and "x" remain, exactly the two pieces
    // required. A piece that isn't a number doesn't fail the split; it becomes 0.
    ASSERT_TRUE(P2PSplitCredential(L"..5..x.", first, second));
    EXPECT_EQ(first, 5u);
    EXPECT_EQ(second, 0u);
}

// Each case changes one byte of a valid frame; only the unchanged frame is accepted, and the frame is consumed.
TEST(P2PFramesTest, HandshakeParsersRefuseEveryBrokenField) {
    struct Case {
        const char* name;
        std::function<void(std::string&)> change;
        bool accepted;
    };
    // Offsets in the 36-byte request: 0 marker, 1 type, 2 flags, 3 payload length, 4 to 7 value, 8
    // to 23 GUID, 24 to 27 own id, 28 to 35 the 64-bit payload. Only the marker's high four bits
    // count: 0x5a ^ 0x0F = 0x55 passes, 0x5a ^ 0x10 = 0x4a doesn't.
    const Case requestCases[] = {
        {"valid", [](std::string&) {}, true},
        {"marker low bits ignored", [](std::string& f) { f[0] = static_cast<char>(kP2PMarker ^ 0x0F); }, true},
        {"flags ignored", [](std::string& f) { f[2] = 0; }, true},
        {"wrong marker", [](std::string& f) { f[0] = static_cast<char>(kP2PMarker ^ 0x10); }, false},
        {"reply type", [](std::string& f) { f[1] = static_cast<char>(P2PFrameReply); }, false},
        {"payload length", [](std::string& f) { f[3] = 13; }, false},
        {"value (a relay request)", [](std::string& f) { f[4] = 1; }, false},
        {"own id", [](std::string& f) { f[27] = 1; }, false},
        {"64-bit payload low", [](std::string& f) { f[28] = 1; }, false},
        {"64-bit payload high", [](std::string& f) { f[35] = 1; }, false},
        {"other session", [](std::string& f) { f[23] ^= 1; }, false},
    };
    for (const Case& c : requestCases) {
        std::string frame = BuildP2PDirectRequest(kSession);
        c.change(frame);
        CP2PReceiveBuffer buffer;
        // The extra bytes show that a refused frame is removed at its exact length too, leaving
        // what follows it untouched.
        buffer.Append(frame + "tail");
        EXPECT_EQ(ParseP2PRequest(buffer, kSession), c.accepted ? P2PParseAccepted : P2PParseRefused) << c.name;
        EXPECT_EQ(std::string(buffer.Data(), buffer.Size()), "tail") << c.name;
    }
    // The reply shares the first 24 bytes of the layout, then has a four-byte status starting at
    // offset 24, where only 0 is accepted.
    const Case replyCases[] = {
        {"valid", [](std::string&) {}, true},
        {"wrong marker", [](std::string& f) { f[0] = static_cast<char>(0x00); }, false},
        {"request type", [](std::string& f) { f[1] = static_cast<char>(P2PFrameRequest); }, false},
        {"payload length", [](std::string& f) { f[3] = 12; }, false},
        {"status 1", [](std::string& f) { f[24] = 1; }, false},
        {"other session", [](std::string& f) { f[8] ^= 1; }, false},
    };
    for (const Case& c : replyCases) {
        std::string frame = BuildP2PReply(kSession, 0);
        c.change(frame);
        CP2PReceiveBuffer buffer;
        buffer.Append(frame);
        EXPECT_EQ(ParseP2PReply(buffer, kSession), c.accepted ? P2PParseAccepted : P2PParseRefused) << c.name;
        EXPECT_TRUE(buffer.Empty()) << c.name;
    }
    // A relay reads only the status byte.
    CP2PReceiveBuffer relay;
    // Marker, type and GUID are all 'x' here, and the reply still passes because byte 24 is zero.
    // The buffer is reused below, so this parse must consume its 28 bytes or the next one would
    // read the same zero status again.
    relay.Append(std::string(24, 'x') + std::string(4, '\0'));
    EXPECT_EQ(ParseP2PRelayReply(relay), P2PParseAccepted);
    relay.Append(BuildP2PReply(kSession, 1));
    EXPECT_EQ(ParseP2PRelayReply(relay), P2PParseRefused);
}

TEST(P2PFramesTest, UpperCaseTransferIdNeverMatches) {
    // The 16 wire bytes carry no letter case, and a session read back from them is in lower case.
    // Callers must therefore pass lower-case ids: upper case is refused even against a frame built
    // from the same text.
    const std::string upper = "{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}";
    CP2PReceiveBuffer buffer;
    buffer.Append(BuildP2PDirectRequest(upper));
    EXPECT_EQ(ParseP2PRequest(buffer, upper), P2PParseRefused);
    buffer.Append(BuildP2PReply(upper, 0));
    EXPECT_EQ(ParseP2PReply(buffer, upper), P2PParseRefused);
}

TEST(P2PFramesTest, PartialFramesWaitWithoutConsuming) {
    const std::string request = BuildP2PDirectRequest(kSession);
    CP2PReceiveBuffer buffer;
    // One byte short of the 36-byte request, the closest a partial frame can come to being
    // complete.
    buffer.Append(request.substr(0, 35));
    EXPECT_EQ(ParseP2PRequest(buffer, kSession), P2PParseWait);
    EXPECT_EQ(buffer.Size(), 35u);
    buffer.Append(request.substr(35));
    EXPECT_EQ(ParseP2PRequest(buffer, kSession), P2PParseAccepted);
    EXPECT_TRUE(buffer.Empty());

    // A reply and the first block in one read: the reply is taken, the block stays for the data path.
    uint8_t guid[16];
    P2PGuidBytes(kSession, guid);
    std::string block(kP2PBlockHeaderSize, '\0');
    WriteP2PBlockHeader(block.data(), guid, 5);
    block += "hello";
    buffer.Append(BuildP2PReply(kSession, 0) + block);
    EXPECT_EQ(ParseP2PReply(buffer, kSession), P2PParseAccepted);
    TP2PBlock parsed;
    ASSERT_EQ(PeekP2PBlock(buffer, parsed), P2PParseAccepted);
    EXPECT_EQ(std::string(parsed.data, parsed.length), "hello");
    EXPECT_EQ(P2PSessionFromGuid(parsed.guid), kSession);
}

TEST(P2PFramesTest, BlockSplitterTakesWholeBlocksAndRefusesBadHeaders) {
    uint8_t guid[16];
    P2PGuidBytes(kSession, guid);
    std::string block(kP2PBlockHeaderSize, '\0');
    WriteP2PBlockHeader(block.data(), guid, kP2PMaxBlockData);
    // Since 7 is odd, the pattern runs through all 256 byte values before repeating, so lost or
    // shifted bytes show up in the comparison.
    for (uint32_t i = 0; i < kP2PMaxBlockData; ++i) block += static_cast<char>(i * 7);
    // One block over three reads: complete only after the last one.
    CP2PReceiveBuffer buffer;
    TP2PBlock parsed;
    // The three reads stop inside the 40-byte header, then inside the data, then 100 bytes into a
    // following block.
    buffer.Append(block.substr(0, 20));
    EXPECT_EQ(PeekP2PBlock(buffer, parsed), P2PParseWait);
    buffer.Append(block.substr(20, 20000));
    EXPECT_EQ(PeekP2PBlock(buffer, parsed), P2PParseWait);
    buffer.Append(block.substr(20020) + block.substr(0, 100));
    ASSERT_EQ(PeekP2PBlock(buffer, parsed), P2PParseAccepted);
    EXPECT_TRUE(std::string(parsed.data, parsed.length) == block.substr(kP2PBlockHeaderSize));
    // Peeking leaves the block in the buffer; the caller removes it with frameSize, which covers
    // header and data. The 100 bytes left hold a full header but only 60 bytes of data, hence the
    // wait.
    buffer.Consume(parsed.frameSize);
    EXPECT_EQ(buffer.Size(), 100u);
    EXPECT_EQ(PeekP2PBlock(buffer, parsed), P2PParseWait);

    // Refused as soon as the header is in, before any of the announced data.
    std::string oversized = block.substr(0, kP2PBlockHeaderSize);
    WriteP2PBlockHeader(oversized.data(), guid, kP2PMaxBlockData + 1);
    std::string wrongType = block.substr(0, kP2PBlockHeaderSize);
    wrongType[1] = static_cast<char>(P2PFrameReply);
    std::string huge = block.substr(0, kP2PBlockHeaderSize);
    // With this length, header plus data would wrap to 39 in 32-bit arithmetic, less than the 40
    // bytes buffered, so the length has to be checked before any such sum is trusted.
    WriteP2PBlockHeader(huge.data(), guid, 0xFFFFFFFFu);
    for (const std::string& header : {oversized, wrongType, huge}) {
        CP2PReceiveBuffer bad;
        bad.Append(header);
        EXPECT_EQ(PeekP2PBlock(bad, parsed), P2PParseRefused);
    }
    // An empty block is a block.
    std::string empty(kP2PBlockHeaderSize, '\0');
    WriteP2PBlockHeader(empty.data(), guid, 0);
    CP2PReceiveBuffer zero;
    zero.Append(empty);
    ASSERT_EQ(PeekP2PBlock(zero, parsed), P2PParseAccepted);
    // frameSize still covers the header, so a loop that consumes it moves forward on empty blocks.
    EXPECT_EQ(parsed.frameSize, kP2PBlockHeaderSize);
}

// Blocks streamed in 2048-byte reads: the buffer never holds more than one read plus one block, and the data
// comes out whole and in order.
TEST(P2PFramesTest, ReceiveBufferStaysWithinOneReadPlusOneBlock) {
    uint8_t guid[16];
    P2PGuidBytes(kSession, guid);
    std::string stream, expected;
    for (int n = 0; n < 40; ++n) {
        // Every third block is full size and the others vary (1977 for n = 1, 2954 for n = 2), so
        // block edges fall at changing places within the reads.
        const uint32_t length = n % 3 == 0 ? kP2PMaxBlockData : (1000 + 977 * n) % kP2PMaxBlockData;
        std::string header(kP2PBlockHeaderSize, '\0');
        WriteP2PBlockHeader(header.data(), guid, length);
        // Neighbouring blocks use different letters, which exposes swapped or misplaced data.
        std::string data(length, static_cast<char>('a' + n % 26));
        stream += header + data;
        expected += data;
    }
    CP2PReceiveBuffer buffer;
    std::string received;
    for (size_t at = 0; at < stream.size(); at += 2048) {
        buffer.Append(stream.substr(at, 2048));
        TP2PBlock block;
        EP2PParse result;
        // All complete blocks must be drained before the next read; stopping after one would let
        // short blocks pile up and break the bound checked at the end. Data is copied out before
        // Consume.
        while ((result = PeekP2PBlock(buffer, block)) == P2PParseAccepted) {
            received.append(block.data, block.length);
            buffer.Consume(block.frameSize);
        }
        ASSERT_EQ(result, P2PParseWait);
    }
    EXPECT_TRUE(buffer.Empty());
    EXPECT_EQ(received.size(), expected.size());
    EXPECT_TRUE(received == expected);
    // After draining, less than one full block remains, so the next 2048-byte read can't exceed
    // this sum. HighWater reports the peak, as the buffer is already empty here.
    EXPECT_LE(buffer.HighWater(), 2048 + kP2PBlockHeaderSize + kP2PMaxBlockData);
}

}  // namespace
}  // namespace quillo::test
