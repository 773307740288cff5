// pcutil::CAutoBuffer: an owned, zero-filled byte buffer. The HTTP client reads response data and raw headers
// into it, file sessions use it as their read buffer and pcinfo for registry values and the adapter list.
// Resizing never keeps the old content: after a successful Resize every byte is zero.
#pragma once

#include <cstdint>
#include <cstring>
#include <new>

namespace pcutil {

class CAutoBuffer {
public:
    CAutoBuffer() = default;
    CAutoBuffer(const CAutoBuffer&) = delete;
    CAutoBuffer& operator=(const CAutoBuffer&) = delete;
    virtual ~CAutoBuffer() { Free(); }

    // n == 0 frees the buffer and answers false; the same size zero-fills the buffer in place; any other size
    // replaces the buffer by n zero bytes. A negative size is refused like 0. Allocation failure throws
    // std::bad_alloc to the caller.
    bool Resize(int32_t n) {
        if (n <= 0) {
            Free();
            return false;
        }
        if (n == m_size && m_data != nullptr) {
            std::memset(m_data, 0, static_cast<size_t>(n));
            return true;
        }
        Free();
        m_data = new uint8_t[static_cast<size_t>(n)]();
        m_size = n;
        return true;
    }

    int32_t GetSize() const { return m_size; }
    uint8_t* GetData() const { return m_data; }

private:
    void Free() {
        delete[] m_data;
        m_data = nullptr;
        m_size = 0;
    }

    int32_t m_size = 0;
    uint8_t* m_data = nullptr;
};

}  // namespace pcutil
