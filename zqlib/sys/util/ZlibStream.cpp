/*
 * Turns byte buffers into raw deflate data or the packed container, and back. Gzip writes the
 * header, lets Deflate append the body and closes with checksum and length; Gunzip checks the
 * header and declared length before InflateLimited expands what lies between. Both loops take
 * their input through Feed and collect output in a temporary buffer. The two zlib states are set
 * up on first use and never reset, so a further call on the same instance continues the same
 * stream.
 */
#include "zqlib/sys/util/ZlibStream.h"

#include <algorithm>
#include <climits>
#include <ctime>
#include <limits>
#include <mutex>
#include <vector>

namespace zqsys {
namespace {

// Deflate runs under one lock for the whole process.
std::mutex& CompressionLock() {
    static std::mutex lock;
    return lock;
}

constexpr size_t kInflateBuffer = 4096;
constexpr size_t kHeaderSize = 10;
constexpr size_t kTrailerSize = 8;

void PutLe32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Each byte is widened before its shift, so a top byte of 0x80 or more does not overflow a signed
// int. The bytes 78 56 34 12 give 0x12345678.
uint32_t GetLe32(const unsigned char* p) {
    return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

uint32_t Crc32(const void* data, size_t size) {
    uLong crc = crc32(0L, Z_NULL, 0);
    const auto* p = static_cast<const Bytef*>(data);
    size_t left = size;
    while (left > 0) {
        // zlib counts in uInt, so a longer input is summed in pieces, each continuing from the
        // previous checksum. Empty input skips the loop and gives 0.
        const uInt chunk = static_cast<uInt>(std::min<size_t>(left, UINT_MAX));
        crc = crc32(crc, p, chunk);
        p += chunk;
        left -= chunk;
    }
    return static_cast<uint32_t>(crc);
}

// Hands zlib the next part of a long input when it has used up the previous one.
void Feed(z_stream& z, const unsigned char*& next, uint64_t& remaining) {
    // next and remaining describe only what zlib has not been handed yet. Input is therefore used
    // up only when avail_in and remaining are both 0, which is what the two loops test.
    if (z.avail_in == 0 && remaining > 0) {
        const uInt chunk = static_cast<uInt>(std::min<uint64_t>(remaining, UINT_MAX));
        z.next_in = const_cast<Bytef*>(next);
        z.avail_in = chunk;
        next += chunk;
        remaining -= chunk;
    }
}

}  // namespace

CZlibStream::CZlibStream(int level, int windowBits, int memLevel, int strategy, int method)
    : m_level(level), m_windowBits(windowBits), m_memLevel(memLevel), m_strategy(strategy), m_method(method) {}

CZlibStream::~CZlibStream() {
    // Each state is released only if its own first use managed to initialise it.
    if (m_inflateReady) inflateEnd(&m_inflate);
    if (m_deflateReady) deflateEnd(&m_deflate);
}

bool CZlibStream::Deflate(const void* data, int64_t length, std::string& out) {
    if (length <= 0) return true;
    if (!m_deflateReady) {
        if (deflateInit2(&m_deflate, m_level, m_method, m_windowBits, m_memLevel, m_strategy) != Z_OK) return false;
        m_deflateReady = true;
    }
    std::lock_guard<std::mutex> guard(CompressionLock());
    const auto total = static_cast<uint64_t>(length);
    // Room for the input plus about one percent, so one round usually suffices: 1000 bytes get
    // 1000 + 10 + 13 = 1023. The cap keeps the size within avail_out, and the loop handles
    // whatever does not fit.
    std::vector<unsigned char> buffer(static_cast<size_t>(std::min<uint64_t>(total + total / 100 + 13, UINT_MAX)));
    const auto* next = static_cast<const unsigned char*>(data);
    uint64_t remaining = total;
    for (;;) {
        Feed(m_deflate, next, remaining);
        m_deflate.next_out = buffer.data();
        m_deflate.avail_out = static_cast<uInt>(buffer.size());
        // The sync flush pushes out everything pending up to a byte boundary but leaves the stream
        // open, so no end marker is written.
        const int ret = deflate(&m_deflate, Z_SYNC_FLUSH);
        if (ret != Z_OK && ret != Z_BUF_ERROR) return false;
        out.append(reinterpret_cast<const char*>(buffer.data()), buffer.size() - m_deflate.avail_out);
        // Z_BUF_ERROR: nothing was left to do (the previous round filled the buffer exactly).
        if (ret == Z_BUF_ERROR || (m_deflate.avail_out != 0 && m_deflate.avail_in == 0 && remaining == 0)) {
            return true;
        }
    }
}

bool CZlibStream::Inflate(const void* data, int64_t length, std::string& out) {
    return InflateLimited(data, length, out, std::numeric_limits<uint64_t>::max());
}

bool CZlibStream::InflateLimited(const void* data, int64_t length, std::string& out, uint64_t limit) {
    if (length <= 0) return false;
    if (!m_inflateReady) {
        if (inflateInit2(&m_inflate, m_windowBits) != Z_OK) return false;
        m_inflateReady = true;
    }
    unsigned char buffer[kInflateBuffer];
    const auto* next = static_cast<const unsigned char*>(data);
    uint64_t remaining = static_cast<uint64_t>(length);
    uint64_t produced = 0;
    for (;;) {
        Feed(m_inflate, next, remaining);
        m_inflate.next_out = buffer;
        m_inflate.avail_out = kInflateBuffer;
        const int ret = inflate(&m_inflate, Z_SYNC_FLUSH);
        const size_t n = kInflateBuffer - m_inflate.avail_out;
        produced += n;
        // Tested before the append, so out never gains more than limit bytes. With a limit of 5000
        // and data that expands to 6000, the first round adds 4096 and the second is refused with
        // out still at 4096.
        if (produced > limit) return false;  // more than the container announced: refuse before growing further
        out.append(reinterpret_cast<const char*>(buffer), n);
        const bool inputUsed = m_inflate.avail_in == 0 && remaining == 0;
        switch (ret) {
            case Z_STREAM_END:
                return true;
            case Z_OK:
                // Data from Deflate has no end marker, so Z_STREAM_END does not come for it. Spare
                // room in the buffer with all input used is what shows that everything has been
                // delivered.
                if (m_inflate.avail_out != 0 && inputUsed) return true;
                break;
            case Z_BUF_ERROR:
                // No progress was possible. With all input used this only means the previous round filled the
                // buffer exactly and the output is complete.
                return inputUsed;
            default:
                return false;
        }
    }
}

bool CZlibStream::Gzip(const std::string& in, std::string& out) {
    return Gzip(in.data(), static_cast<int64_t>(in.size()), out);
}

bool CZlibStream::Gzip(const void* data, int64_t length, std::string& out) {
    out.clear();
    // The explicit count is needed because the literal contains a zero byte, at which a plain
    // string append would stop.
    out.append("\x1F\x8B\x08\x00", 4);
    PutLe32(out, static_cast<uint32_t>(std::time(nullptr)));
    out += '\x04';
    out += '\x00';
    if (!Deflate(data, length, out)) return false;
    // A negative length counts as empty, matching Deflate, which adds nothing for it. The
    // container is then just the 10 header and 8 trailer bytes.
    const size_t size = length > 0 ? static_cast<size_t>(length) : 0;
    PutLe32(out, Crc32(data, size));
    PutLe32(out, static_cast<uint32_t>(size));
    return true;
}

bool CZlibStream::Gunzip(const std::string& in, std::string& out, uint64_t maxSize) {
    return Gunzip(in.data(), static_cast<int64_t>(in.size()), out, maxSize);
}

bool CZlibStream::Gunzip(const void* data, int64_t length, std::string& out, uint64_t maxSize) {
    if (length < static_cast<int64_t>(kHeaderSize + kTrailerSize)) return false;
    out.clear();
    const auto* p = static_cast<const unsigned char*>(data);
    // Offset of the trailer and the bound for all header parsing. The length check above keeps the
    // subtraction from wrapping.
    const size_t end = static_cast<size_t>(length) - kTrailerSize;
    if (p[0] != 0x1F || p[1] != 0x8B || p[2] != 0x08) return false;

    // Optional header fields (RFC 1952); our own writer never sets them.
    const unsigned flags = p[3];
    size_t pos = kHeaderSize;
    if (flags & 0x04) {
        if (pos + 2 > end) return false;
        // Skips the two-byte little-endian length and the field itself: with 05 00 at offset 10,
        // pos becomes 10 + 2 + 5 = 17. It may pass end; the scan below then reads nothing, and the
        // later comparison with end refuses the input.
        pos += 2 + (size_t{p[pos]} | (size_t{p[pos + 1]} << 8));
    }
    for (unsigned zeroTerminated : {0x08u, 0x10u}) {
        if (flags & zeroTerminated) {
            while (pos < end && p[pos] != 0) ++pos;
            ++pos;
        }
    }
    if (flags & 0x02) pos += 2;
    if (pos > end) return false;

    const uint32_t crc = GetLe32(p + end);
    const uint32_t size = GetLe32(p + end + 4);
    // Handled here because InflateLimited returns false for a length of 0.
    if (pos == end) return size == 0;  // an empty payload has no deflate data
    // The declared length comes from the file: more than the caller accepts is refused before anything inflates.
    if (size > maxSize) return false;
    // The declared size serves as the limit, so excess data stops the expansion early, while the
    // size comparison catches data that is too short. Whatever was already appended is dropped on
    // failure.
    if (!InflateLimited(p + pos, static_cast<int64_t>(end - pos), out, size) ||
        out.size() != size || (crc != 0 && Crc32(out.data(), out.size()) != crc)) {
        out.clear();
        return false;
    }
    return true;
}

}  // namespace zqsys
