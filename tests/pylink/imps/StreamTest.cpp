/*
 * Exercises a byte stream that works either purely in a caller's buffer or with that buffer as a
 * window onto a file. The memory tests fix the encoding and what happens at the end of the buffer:
 * short writes drop bytes and short reads supply zeros. The file tests open a stream by name below
 * a temporary base directory and watch the block sizes through a write hook. In each case
 * imps_stream_init comes first, then the hook, then opening, and data left in the buffer reaches
 * the file at close.
 */
#include "pylink/binding/imps_ex.h"
#include "pylink/imps/imps_stream.h"
#include "pylink/imps/imps_util.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

// Worked bytes: 258 is 0x0102, so it is stored as 1, 2, and hi becomes the length 0, 2 followed by
// its letters. Null and empty texts both write a zero length, so they can't be told apart
// afterwards and both read back as nullptr.
TEST(ByteStream, BigEndianIntegersAndCountedTexts) {
    uint8_t buf[32] = {};
    imps_stream s;
    imps_stream_init(&s, buf, sizeof buf);
    imps_stream_put_u16(&s, 258);
    imps_stream_put_u32(&s, 0x12345678);
    imps_stream_put_u8(&s, 0xAB);
    imps_stream_put_string(&s, nullptr);
    imps_stream_put_string(&s, "");
    imps_stream_put_string(&s, "hi");
    EXPECT_EQ(std::vector<uint8_t>(buf, buf + 15),
              (std::vector<uint8_t>{1, 2, 0x12, 0x34, 0x56, 0x78, 0xAB, 0, 0, 0, 0, 0, 2, 'h', 'i'}));
    EXPECT_EQ(s.written, 15u);

    imps_stream r;
    // The reader is limited to the 15 bytes written, not the 32 of the buffer, so the end check at
    // the bottom is meaningful.
    imps_stream_init(&r, buf, 15);
    EXPECT_EQ(imps_stream_get_u16(&r), 258);
    EXPECT_EQ(imps_stream_get_u32(&r), 0x12345678u);
    EXPECT_EQ(imps_stream_get_u8(&r), 0xAB);
    EXPECT_EQ(imps_stream_get_string(&r), nullptr);
    EXPECT_EQ(imps_stream_get_string(&r), nullptr);
    char* text = imps_stream_get_string(&r);
    EXPECT_STREQ(text, "hi");
    // A text that was read is a separate block owned by the caller, released with imps_free.
    imps_free(text);
    EXPECT_TRUE(imps_stream_eof(&r));
}

TEST(ByteStream, ReadsNeverPassTheEnd) {
    imps_stream empty;
    imps_stream_init(&empty, nullptr, 0);
    EXPECT_TRUE(imps_stream_eof(&empty));
    EXPECT_EQ(imps_stream_get_u16(&empty), 0);
    EXPECT_EQ(imps_stream_get_u8(&empty), 0);

    uint8_t three[3] = {0x12, 0x34, 0x56};
    imps_stream s;
    imps_stream_init(&s, three, 3);
    EXPECT_EQ(imps_stream_get_u32(&s), 0x12345600u);  // missing bytes count as 0, present ones high

    uint8_t truncated[4] = {0, 9, 'a', 'b'};  // claims 9 bytes, holds 2
    imps_stream_init(&s, truncated, 4);
    char* text = imps_stream_get_string(&s);
    EXPECT_STREQ(text, "ab");
    imps_free(text);
    // At the end no bytes can be handed out, so the result is null instead of a pointer past the
    // data.
    EXPECT_EQ(imps_stream_advance(&s, 1), nullptr);

    uint8_t small[2];
    imps_stream_init(&s, small, 2);
    imps_stream_put_u32(&s, 0xAABBCCDD);  // a memory stream drops what does not fit
    EXPECT_EQ(s.pos, 2);
}

// The length field has 16 bits: 70000 - 65536 = 4464. The text is cut to that same length, so
// length and content still agree; writing all 70000 bytes would make a reader take the remainder
// for the next field. The buffer has room for everything, so it isn't the limit here.
TEST(ByteStream, LongTextsWriteTheirLengthModulo65536) {
    std::vector<uint8_t> buf(80000);
    imps_stream s;
    imps_stream_init(&s, buf.data(), static_cast<int>(buf.size()));
    imps_stream_put_string(&s, std::string(70000, 'x').c_str());
    EXPECT_EQ(s.pos, 2 + 4464);
    EXPECT_EQ(buf[0] << 8 | buf[1], 4464);
}

// Gives each test a fresh base directory. The process id in its name keeps test processes that run
// at the same time apart.
class FileStream : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() / ("imps_stream_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
        imps_ex_set_file_basedir(dir_.c_str());
    }
    void TearDown() override {
        // The base directory is process-wide state, so it is reset before the directory it named
        // disappears.
        imps_ex_set_file_basedir("");
        std::filesystem::remove_all(dir_);
    }
    std::filesystem::path dir_;
};

// The write hook receives no user pointer, so the list of block sizes has to be reachable
// globally. It must point to a vector before a hooked stream writes.
std::vector<int>* g_blocks = nullptr;

// Records the size and then passes the block on, so the file is still really written and can be
// read back later.
int CountingWrite(FILE* f, void* bytes, int count) {
    g_blocks->push_back(count);
    return imps_fwrite(f, bytes, count);
}

TEST_F(FileStream, WriteStreamFlushesWholeBlocksAndTheRestAtClose) {
    std::vector<int> blocks;
    g_blocks = &blocks;
    uint8_t buf[100];
    imps_stream s;
    imps_stream_init(&s, buf, sizeof buf);
    s.write_hook = CountingWrite;
    imps_stream_open(&s, IMPS_STREAM_WRITE, "data.bin");
    ASSERT_TRUE(imps_stream_is_open(&s));
    std::vector<uint8_t> bytes(300);
    for (size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<uint8_t>(i);
    }
    imps_stream_write(&s, bytes.data(), 300);
    // Only two of the three blocks have gone out: a buffer that is exactly full waits until more
    // bytes arrive or the stream is closed.
    EXPECT_EQ(blocks, (std::vector<int>{100, 100}));
    imps_stream_close(&s);
    EXPECT_EQ(blocks, (std::vector<int>{100, 100, 100}));
    EXPECT_EQ(std::filesystem::file_size(dir_ / "data.bin"), 300u);

    blocks.clear();
    imps_stream_init(&s, buf, sizeof buf);
    s.write_hook = CountingWrite;
    imps_stream_open(&s, IMPS_STREAM_WRITE, "data2.bin");
    imps_stream_write(&s, bytes.data(), 60);
    imps_stream_write(&s, bytes.data(), 60);
    // The second 60 bytes don't fit beside the first, so the buffer is flushed with 60 bytes
    // instead of being topped up to 100.
    EXPECT_EQ(blocks, (std::vector<int>{60}));
    imps_stream_close(&s);

    // A read stream with a buffer smaller than the file delivers the whole file.
    uint8_t small[64];
    imps_stream r;
    imps_stream_init(&r, small, sizeof small);
    imps_stream_open(&r, IMPS_STREAM_READ, "data.bin");
    std::vector<uint8_t> back(300);
    // The 300 bytes need four full windows of 64 and a last one of 44. The end check before each
    // byte proves that an emptied window, as after byte 64, isn't taken for the end of the file.
    for (auto& b : back) {
        ASSERT_FALSE(imps_stream_eof(&r));
        b = imps_stream_get_u8(&r);
    }
    EXPECT_EQ(back, bytes);
    EXPECT_TRUE(imps_stream_eof(&r));
    imps_stream_close(&r);
    g_blocks = nullptr;
}

// Opening reports nothing itself, so callers have to ask imps_stream_is_open. Reads from the
// unopened stream give zeros instead of failing.
TEST_F(FileStream, MissingFileIsClosedAndAtItsEnd) {
    uint8_t buf[16];
    imps_stream r;
    imps_stream_init(&r, buf, sizeof buf);
    imps_stream_open(&r, IMPS_STREAM_READ, "missing.bin");
    EXPECT_FALSE(imps_stream_is_open(&r));
    EXPECT_TRUE(imps_stream_eof(&r));
    EXPECT_EQ(imps_stream_get_u32(&r), 0u);
}

}  // namespace
