// Streams over global memory blocks.
#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>

#include "objbase.h"
#include "qcom.h"
#include "winbase.h"

namespace {

// The block that a stream and its clones share; freed with the last of them when asked.
struct SharedBlock {
    // Guards the handle, the size and also the position of every stream on this block, since each
    // stream method that touches them takes this lock.
    std::mutex mutex;
    HGLOBAL handle = nullptr;
    // Length of the stream's data, which may be less than the memory allocated, because shrinking
    // keeps the block as it is.
    ULONGLONG size = 0;
    bool deleteOnRelease = false;
    ~SharedBlock() {
        if (deleteOnRelease) GlobalFree(handle);
    }
};

// Marks our streams for GetHGlobalFromStream.
struct IHGlobalStream : IStream {
  static constexpr IID uuid = quillo::com::MakeGuid("6A0A2C5E-0F64-4C61-9B1E-7C5E3A1D2B40");
  using base_interface = IStream;
  virtual HGLOBAL Block() = 0;
};

// A stream is a private position over a shared block: clones see each other's bytes and size
// changes but move independently.
class HGlobalStream final : public quillo::com::ComObject<IHGlobalStream> {
public:
    HGlobalStream(std::shared_ptr<SharedBlock> block, ULONGLONG position) : block_(std::move(block)), position_(position) {}

    HRESULT STDMETHODCALLTYPE Read(void* pv, ULONG cb, ULONG* pcbRead) override {
        if (pcbRead) *pcbRead = 0;
        if (!pv && cb) return STG_E_INVALIDPOINTER;
        std::lock_guard<std::mutex> lock(block_->mutex);
        // The position may lie past the end after a Seek or a shrink; the test keeps the unsigned
        // subtraction from wrapping. With size 10, position 7 and cb 5, three bytes are copied,
        // the position becomes 10 and the result is S_FALSE.
        const ULONGLONG available = position_ < block_->size ? block_->size - position_ : 0;
        const ULONG n = static_cast<ULONG>(std::min<ULONGLONG>(cb, available));
        if (n) {
            // The block is movable, so its address is fetched for each access and not kept between
            // calls.
            auto* data = static_cast<const BYTE*>(GlobalLock(block_->handle));
            if (!data) return E_FAIL;
            std::memcpy(pv, data + position_, n);
            GlobalUnlock(block_->handle);
            position_ += n;
        }
        if (pcbRead) *pcbRead = n;
        return n < cb ? S_FALSE : S_OK;
    }

    HRESULT STDMETHODCALLTYPE Write(const void* pv, ULONG cb, ULONG* pcbWritten) override {
        if (pcbWritten) *pcbWritten = 0;
        if (!pv && cb) return STG_E_INVALIDPOINTER;
        std::lock_guard<std::mutex> lock(block_->mutex);
        // An empty write succeeds without extending the stream, even when the position is past the
        // end.
        if (!cb) return S_OK;
        const ULONGLONG end = position_ + cb;
        // Growth comes before locking the memory, as it may replace the handle. A failure here
        // leaves size and position as they were, so a write is done in full or not at all.
        if (end > block_->size && FAILED(ResizeLocked(end))) return STG_E_MEDIUMFULL;
        auto* data = static_cast<BYTE*>(GlobalLock(block_->handle));
        if (!data) return E_FAIL;
        std::memcpy(data + position_, pv, cb);
        GlobalUnlock(block_->handle);
        position_ = end;
        if (pcbWritten) *pcbWritten = cb;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) override {
        std::lock_guard<std::mutex> lock(block_->mutex);
        LONGLONG base;
        switch (origin) {
            case STREAM_SEEK_SET: base = 0; break;
            case STREAM_SEEK_CUR: base = static_cast<LONGLONG>(position_); break;
            case STREAM_SEEK_END: base = static_cast<LONGLONG>(block_->size); break;
            default: return STG_E_INVALIDFUNCTION;
        }
        const LONGLONG target = base + move.QuadPart;
        // A target before the start is refused and the position stays put. Going past the end is
        // allowed and does not change the size; only a later Write does. With size 10, moving -4
        // from the end gives 6.
        if (target < 0 || (move.QuadPart > 0 && target < base)) return STG_E_INVALIDFUNCTION;
        position_ = static_cast<ULONGLONG>(target);
        if (newPosition) newPosition->QuadPart = position_;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER size) override {
        std::lock_guard<std::mutex> lock(block_->mutex);
        // The position is left alone, so after a shrink it may be past the end, where Read returns
        // no bytes.
        return FAILED(ResizeLocked(size.QuadPart)) ? STG_E_MEDIUMFULL : S_OK;
    }

    HRESULT STDMETHODCALLTYPE CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Revert() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }

    HRESULT STDMETHODCALLTYPE Stat(STATSTG* stat, DWORD) override {
        if (!stat) return STG_E_INVALIDPOINTER;
        std::lock_guard<std::mutex> lock(block_->mutex);
        *stat = STATSTG{};
        stat->type = STGTY_STREAM;
        stat->cbSize.QuadPart = block_->size;
        stat->grfMode = STGM_READWRITE;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE Clone(IStream** out) override {
        if (!out) return STG_E_INVALIDPOINTER;
        std::lock_guard<std::mutex> lock(block_->mutex);
        *out = new HGlobalStream(block_, position_);
        return S_OK;
    }

    HGLOBAL Block() override {
        std::lock_guard<std::mutex> lock(block_->mutex);
        // A later growth may replace the handle, so callers should ask again after writing instead
        // of keeping it.
        return block_->handle;
    }

private:
    // Streams hold at most what a block may hold (GlobalReAlloc refuses more).
    HRESULT ResizeLocked(ULONGLONG size) {
        // The caller must hold the block's mutex. Memory is reallocated only when the new size
        // exceeds what is allocated: in a block of 16 bytes, going from 12 to 8 just changes the
        // size.
        if (size > block_->size || size < block_->size) {
            const SIZE_T have = GlobalSize(block_->handle);
            if (size > have) {
                HGLOBAL grown = GlobalReAlloc(block_->handle, static_cast<SIZE_T>(size), GMEM_MOVEABLE | GMEM_ZEROINIT);
                // A failed reallocation leaves the old block valid, and the size is not yet
                // changed, so the stream stays usable.
                if (!grown) return E_OUTOFMEMORY;
                block_->handle = grown;
            }
        }
        block_->size = size;
        return S_OK;
    }

    std::shared_ptr<SharedBlock> block_;
    ULONGLONG position_ = 0;
};

}  // namespace

HRESULT CreateStreamOnHGlobal(HGLOBAL hGlobal, BOOL fDeleteOnRelease, LPSTREAM* ppstm) {
    if (!ppstm) return E_INVALIDARG;
    *ppstm = nullptr;
    auto block = std::make_shared<SharedBlock>();
    if (hGlobal) {
        // A handle that is not a live block fails here rather than at the first read.
        if (!GlobalLock(hGlobal)) return E_INVALIDARG;
        GlobalUnlock(hGlobal);
        block->handle = hGlobal;
        // The whole allocation counts as data, so a stream over a caller's block starts with the
        // block's size, not with the amount the caller filled.
        block->size = GlobalSize(hGlobal);
    } else {
        block->handle = GlobalAlloc(GMEM_MOVEABLE, 0);
        if (!block->handle) return E_OUTOFMEMORY;
    }
    // Set last, so that on the earlier error returns the caller's handle is not freed and remains
    // the caller's.
    block->deleteOnRelease = fDeleteOnRelease;
    *ppstm = new HGlobalStream(std::move(block), 0);
    return S_OK;
}

HRESULT GetHGlobalFromStream(LPSTREAM pstm, HGLOBAL* phglobal) {
    if (!phglobal) return E_INVALIDARG;
    *phglobal = nullptr;
    if (!pstm) return E_INVALIDARG;
    IHGlobalStream* own = nullptr;
    // The private interface tells streams made here from other IStream implementations, which fail
    // with E_INVALIDARG.
    if (FAILED(pstm->QueryInterface(IHGlobalStream::uuid, reinterpret_cast<void**>(&own))) || !own) return E_INVALIDARG;
    *phglobal = own->Block();
    // Drops only the reference that QueryInterface added. The handle still belongs to the stream
    // and, if so requested at creation, is freed with the last stream on it.
    own->Release();
    return S_OK;
}
