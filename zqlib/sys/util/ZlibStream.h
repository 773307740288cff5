// CZlibStream: raw deflate/inflate with the stream parameters given at construction, and the packed container of
// the user data files:
//   1F 8B 08 00 | mtime (4, LE) | 04 | 00 | raw deflate data ending in a sync flush | CRC-32 (4, LE) | length (4, LE)
// Files written by older clients carry 0 in the CRC field; the reader accepts that and checks the length.
// One instance serves one packing or one unpacking and is not shared between threads.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>

namespace zqsys {

class CZlibStream {
public:
    // The packed files use (-1, -15, 9, 0, 8): default level, raw deflate with a 32 KB window.
    CZlibStream(int level, int windowBits, int memLevel, int strategy, int method);
    CZlibStream(const CZlibStream&) = delete;
    CZlibStream& operator=(const CZlibStream&) = delete;
    ~CZlibStream();

    // Appends the raw deflate data of the input (sync-flushed, never finished). Length <= 0 gives true and nothing.
    bool Deflate(const void* data, int64_t length, std::string& out);
    // Appends the inflated data. Length <= 0 gives false.
    bool Inflate(const void* data, int64_t length, std::string& out);

    // Clears out and writes the container; false when deflating fails.
    bool Gzip(const std::string& in, std::string& out);
    bool Gzip(const void* data, int64_t length, std::string& out);
    // Reads the container into out. False (out empty) when the input is shorter than 18 bytes (out untouched), is
    // no container, declares more than maxSize bytes (refused before inflating), does not inflate, or fails its
    // length or CRC check.
    bool Gunzip(const std::string& in, std::string& out, uint64_t maxSize);
    bool Gunzip(const void* data, int64_t length, std::string& out, uint64_t maxSize);

private:
    bool InflateLimited(const void* data, int64_t length, std::string& out, uint64_t limit);

    z_stream m_inflate{};
    z_stream m_deflate{};
    bool m_inflateReady = false;
    bool m_deflateReady = false;
    int m_level;
    int m_windowBits;
    int m_memLevel;
    int m_strategy;
    int m_method;
};

}  // namespace zqsys
