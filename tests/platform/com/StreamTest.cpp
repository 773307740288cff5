/*
 * Checks the streams that CreateStreamOnHGlobal puts over a global memory block. The tests write,
 * seek, read and resize through IStream, then look at the same bytes through the block's handle. A
 * clone shares the block but moves its own position. The flag given at creation decides who frees
 * the block: with TRUE it goes with the last stream, with FALSE it stays with the caller.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <atlcomcli.h>
#include <objbase.h>
#include <windows.h>

namespace {

// Seek takes its distance as a LARGE_INTEGER by value. It is signed, so negative distances move
// backwards.
LARGE_INTEGER Offset(LONGLONG value) {
    LARGE_INTEGER li;
    li.QuadPart = value;
    return li;
}

ULONGLONG Size(IStream* stream) {
    STATSTG stat{};
    EXPECT_EQ(stream->Stat(&stat, STATFLAG_NONAME), S_OK);
    EXPECT_EQ(stat.type, static_cast<DWORD>(STGTY_STREAM));
    return stat.cbSize.QuadPart;
}

}  // namespace

TEST(HGlobalStream, WritesGrowTheBlockAndReadsStopAtTheEnd) {
    CComPtr<IStream> stream;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
    ULONG done = 0;
    EXPECT_EQ(stream->Write("hello world", 11, &done), S_OK);
    EXPECT_EQ(done, 11u);
    EXPECT_EQ(Size(stream), 11u);

    ULARGE_INTEGER position{};
    // 11 bytes less 5 gives position 6, the start of "world".
    EXPECT_EQ(stream->Seek(Offset(-5), STREAM_SEEK_END, &position), S_OK);
    EXPECT_EQ(position.QuadPart, 6u);
    char buffer[16] = {};
    // 16 bytes are asked for and 5 are left. The short read still delivers those 5 and reports
    // S_FALSE.
    EXPECT_EQ(stream->Read(buffer, sizeof buffer, &done), S_FALSE);
    EXPECT_EQ(std::string(buffer, done), "world");
    EXPECT_EQ(stream->Seek(Offset(-1), STREAM_SEEK_SET, nullptr), STG_E_INVALIDFUNCTION);

    HGLOBAL block = nullptr;
    ASSERT_EQ(GetHGlobalFromStream(stream, &block), S_OK);
    // The block may be larger than the stream's 11 bytes, since an allocation can be rounded up.
    ASSERT_GE(GlobalSize(block), 11u);
    EXPECT_EQ(std::memcmp(GlobalLock(block), "hello world", 11), 0);
    GlobalUnlock(block);

    ULARGE_INTEGER size;
    size.QuadPart = 5;
    EXPECT_EQ(stream->SetSize(size), S_OK);
    EXPECT_EQ(Size(stream), 5u);
    EXPECT_EQ(stream->Commit(0), E_NOTIMPL);
}

TEST(HGlobalStream, ClonesShareTheBlockWithTheirOwnPositionAndTheLastOneFreesIt) {
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 6);
    std::memcpy(GlobalLock(block), "abcdef", 6);
    GlobalUnlock(block);
    IStream* stream = nullptr;
    ASSERT_EQ(CreateStreamOnHGlobal(block, TRUE, &stream), S_OK);
    EXPECT_EQ(Size(stream), 6u);
    char buffer[4] = {};
    ULONG done = 0;
    stream->Read(buffer, 2, &done);
    IStream* clone = nullptr;
    ASSERT_EQ(stream->Clone(&clone), S_OK);
    // The clone starts at the original's position, 2, and reads "cd". That read does not move the
    // original, which reads "cd" as well.
    clone->Read(buffer, 2, &done);
    EXPECT_EQ(std::string(buffer, 2), "cd");
    stream->Read(buffer, 2, &done);
    EXPECT_EQ(std::string(buffer, 2), "cd");
    // The clone now stands at 4, so this overwrites "ef". The original sees the new bytes when it
    // reads on from the start.
    clone->Write("XY", 2, &done);
    stream->Seek(Offset(0), STREAM_SEEK_SET, nullptr);
    stream->Read(buffer, 4, &done);
    EXPECT_EQ(std::string(buffer, 4), "abcd");
    stream->Read(buffer, 2, &done);
    EXPECT_EQ(std::string(buffer, 2), "XY");

    EXPECT_EQ(stream->Release(), 0u);
    EXPECT_NE(GlobalSize(block), 0u);  // the clone still holds it
    EXPECT_EQ(clone->Release(), 0u);
    EXPECT_EQ(GlobalSize(block), 0u);
    // GlobalFree returns null on success and the handle on failure, so getting the handle back
    // shows the block was already freed.
    EXPECT_EQ(GlobalFree(block), block);
}

TEST(HGlobalStream, AKeptBlockOutlivesItsStreamAndBadArgumentsFail) {
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 0);
    IStream* stream = nullptr;
    ASSERT_EQ(CreateStreamOnHGlobal(block, FALSE, &stream), S_OK);
    // The block starts with no bytes, so this write has to grow it. The caller's handle must stay
    // valid through that, as it is used again below.
    stream->Write("z", 1, nullptr);
    stream->Release();
    EXPECT_EQ(GlobalSize(block), 1u);
    EXPECT_EQ(GlobalFree(block), nullptr);

    EXPECT_EQ(CreateStreamOnHGlobal(block, FALSE, &stream), E_INVALIDARG);  // freed above
    EXPECT_EQ(CreateStreamOnHGlobal(nullptr, FALSE, nullptr), E_INVALIDARG);
    HGLOBAL out = nullptr;
    EXPECT_EQ(GetHGlobalFromStream(nullptr, &out), E_INVALIDARG);
}
