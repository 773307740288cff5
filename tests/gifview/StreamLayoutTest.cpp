// The control's 576-byte stream: every field at its offset, a round trip (also with a name beyond the Basic
// Multilingual Plane), names that do not fit refused, and a table of bad streams refused with the state unchanged.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <objidl.h>

#include "StreamLayout.h"

namespace quillo::test {
namespace {

using gifview::ControlState;
using gifview::kStreamBytes;

// Copies the whole memory block behind the stream, so the stream's current position does not
// matter. The stream keeps the block; only the lock taken here is given back.
std::vector<unsigned char> Bytes(IStream* stream) {
    HGLOBAL block = nullptr;
    GetHGlobalFromStream(stream, &block);
    const auto* data = static_cast<const unsigned char*>(GlobalLock(block));
    std::vector<unsigned char> out(data, data + GlobalSize(block));
    GlobalUnlock(block);
    return out;
}
// Write leaves the position at the end, hence the seek back before a loader gets the stream. TRUE
// ties the block's life to the stream, so the caller's Release frees both.
IStream* StreamOf(const std::vector<unsigned char>& bytes) {
    IStream* stream = nullptr;
    CreateStreamOnHGlobal(nullptr, TRUE, &stream);
    stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), nullptr);
    LARGE_INTEGER start{};
    stream->Seek(start, STREAM_SEEK_SET, nullptr);
    return stream;
}
// Reads a little-endian 32-bit value. The top byte is widened to unsigned before its shift,
// because a byte of 0x80 or more shifted by 24 would not fit in an int. The offset must leave four
// bytes.
uint32_t At(const std::vector<unsigned char>& b, size_t offset) {
    return b[offset] | b[offset + 1] << 8 | b[offset + 2] << 16 | static_cast<uint32_t>(b[offset + 3]) << 24;
}

// The numbers all differ, so two swapped fields cannot go unnoticed in the offset test.
ControlState Sample() {
    ControlState s;
    s.extent = {635, 1270};
    s.fileName = L"/home/u/表情/smile.gif";
    s.enabled = 1;
    s.drawTarget = 2;
    s.lastHeight = 24;
    s.lastWidth = 30;
    s.lastX = 5;
    s.lastY = 7;
    return s;
}

TEST(GifviewStream, EveryFieldSitsAtItsOffset) {
    IStream* stream = nullptr;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
    ASSERT_EQ(gifview::SaveControlState(stream, Sample()), S_OK);
    const auto b = Bytes(stream);
    stream->Release();
    ASSERT_EQ(b.size(), kStreamBytes);
    EXPECT_EQ(At(b, 0), 0x0900u);
    EXPECT_EQ(At(b, 4), 635u);
    EXPECT_EQ(At(b, 8), 1270u);
    EXPECT_EQ(At(b, 12), 1u) << "start-up block: version 1";
    EXPECT_EQ(At(b, 16) | At(b, 20) | At(b, 24), 0u);
    EXPECT_EQ(At(b, 28), 0u) << "no start-up token is stored";
    EXPECT_EQ(b[32], '/');
    // "/home/u/" is 8 units long, so this character is unit 8 of the name: bytes 48 and 49, low
    // byte first.
    EXPECT_EQ(b[32 + 2 * 8] | b[33 + 2 * 8] << 8, 0x8868) << "表 in UTF-16LE";
    // 20 units from offset 32 end at 72, where the two zero bytes of the terminator must stand.
    const size_t end = 32 + 2 * std::wstring(L"/home/u/表情/smile.gif").size();
    EXPECT_EQ(b[end] | b[end + 1], 0);
    EXPECT_EQ(At(b, 552), 1u);
    EXPECT_EQ(At(b, 556), 2u);
    EXPECT_EQ(At(b, 560), 24u);
    EXPECT_EQ(At(b, 564), 30u);
    EXPECT_EQ(At(b, 568), 5u);
    EXPECT_EQ(At(b, 572), 7u);
}

TEST(GifviewStream, AStateRoundTripsAndNamesThatDoNotFitAreRefused) {
    ControlState saved = Sample();
    // With its terminator this name takes 260 units, exactly the 520 bytes between offset 32 and
    // the field at 552.
    saved.fileName = std::wstring(257, L'a') + L"\U0001F600";  // 259 units with the surrogate pair
    IStream* stream = nullptr;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
    ASSERT_EQ(gifview::SaveControlState(stream, saved), S_OK);
    LARGE_INTEGER start{};
    stream->Seek(start, STREAM_SEEK_SET, nullptr);
    ControlState loaded;
    ASSERT_EQ(gifview::LoadControlState(stream, &loaded), S_OK);
    EXPECT_EQ(loaded.fileName, saved.fileName);
    EXPECT_EQ(loaded.extent.cx, 635);
    EXPECT_EQ(loaded.drawTarget, 2);
    EXPECT_EQ(loaded.lastY, 7);

    // 260 letters leave no room for the terminator, and 258 letters plus a surrogate pair come to
    // 260 units as well. The third name is short but ends in half a pair.
    for (const std::wstring& name : {std::wstring(260, L'a'), std::wstring(258, L'a') + L"\U0001F600",
                                     std::wstring(L"bad\xD800")}) {
        ControlState tooLong = Sample();
        tooLong.fileName = name;
        EXPECT_EQ(gifview::SaveControlState(stream, tooLong), E_INVALIDARG);
    }
    stream->Release();
}

TEST(GifviewStream, BadStreamsAreRefusedAndLeaveTheStateAlone) {
    IStream* good = nullptr;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &good), S_OK);
    ASSERT_EQ(gifview::SaveControlState(good, Sample()), S_OK);
    const auto base = Bytes(good);
    good->Release();
    // The reverse of At: 0x0800 is stored as the bytes 00 08 00 00.
    auto put = [](std::vector<unsigned char>& b, size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + i] = static_cast<unsigned char>(v >> (8 * i));
    };
    const std::vector<std::pair<const char*, std::function<void(std::vector<unsigned char>&)>>> cases = {
        {"short", [](auto& b) { b.resize(575); }},
        {"empty", [](auto& b) { b.clear(); }},
        {"version", [&](auto& b) { put(b, 0, 0x0800); }},
        {"extent over 10^6", [&](auto& b) { put(b, 4, 1000001); }},
        {"negative extent", [&](auto& b) { put(b, 8, 0xFFFFFFFF); }},
        {"unterminated name", [](auto& b) { std::memset(&b[32], 'a', 520); }},
        {"lone low surrogate", [&](auto& b) { b[32] = 0x00; b[33] = 0xDC; }},
        {"draw target 3", [&](auto& b) { put(b, 556, 3); }},
        {"negative draw target", [&](auto& b) { put(b, 556, 0xFFFFFFFF); }},
    };
    for (const auto& [name, spoil] : cases) {
        SCOPED_TRACE(name);
        // A fresh copy for each case, so that exactly one fault is present at a time.
        auto bytes = base;
        spoil(bytes);
        IStream* stream = StreamOf(bytes);
        ControlState state;
        // Both values differ from those in the stream. The draw target lies behind the name, so a
        // loader that stored fields as it read them would already have replaced "kept" when it met
        // a bad target.
        state.fileName = L"kept";
        state.drawTarget = 1;
        EXPECT_NE(gifview::LoadControlState(stream, &state), S_OK);
        EXPECT_EQ(state.fileName, L"kept");
        EXPECT_EQ(state.drawTarget, 1);
        stream->Release();
    }
}

}  // namespace
}  // namespace quillo::test
