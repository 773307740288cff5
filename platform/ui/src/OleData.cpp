// Storage media, the data object and format enumerator of our own, and the OLE clipboard over the clipboard.
#include <QImage>

#include <algorithm>
#include <cstring>
#include <mutex>

#include <qcom.h>

#include "ClipboardData.h"
#include "qwin32ui.h"
#include "wingdi.h"

using quillo::com::ComObject;
using quillo::com::MakeObject;

namespace qwin32::ui::clip {
namespace {

// Walks a private copy of a format list, with at_ as the index of the next entry to hand out.
// Changes to the source object after the enumerator was made do not show up in it.
class FormatEnum final : public ComObject<IEnumFORMATETC> {
public:
    FormatEnum(std::vector<FORMATETC> formats, size_t at) : formats_(std::move(formats)), at_(at) {}

    HRESULT STDMETHODCALLTYPE Next(ULONG count, FORMATETC* out, ULONG* fetched) override {
        if (fetched) *fetched = 0;
        // Without a place for the number fetched, a caller could not tell a short answer, so a
        // null fetched is accepted for a count of 1 only.
        if (!out || count == 0 || (!fetched && count != 1)) return S_FALSE;
        ULONG n = 0;
        while (n < count && at_ < formats_.size()) out[n++] = formats_[at_++];
        if (fetched) *fetched = n;
        // S_FALSE marks a short answer, not a failure: with 3 formats, Next(2) gives 2 and S_OK,
        // and the following Next(2) gives 1 and S_FALSE.
        return n == count ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Skip(ULONG count) override {
        // Landing exactly on the end still counts as a full skip: at 1 of 3 formats, Skip(2) moves
        // to 3 with S_OK, while Skip(3) stops at 3 with S_FALSE.
        if (at_ + count > formats_.size()) {
            at_ = formats_.size();
            return S_FALSE;
        }
        at_ += count;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Reset() override {
        at_ = 0;
        return S_OK;
    }
    // The clone starts at the current position, not at the beginning, and moves on its own from
    // there. The reference passes to the caller.
    HRESULT STDMETHODCALLTYPE Clone(IEnumFORMATETC** out) override {
        if (!out) return E_POINTER;
        *out = MakeObject<FormatEnum>(formats_, at_).Detach();
        return S_OK;
    }

private:
    std::vector<FORMATETC> formats_;
    size_t at_;
};

// An lindex of -1 stands for the whole content, and the null target device means the data is not
// tied to one.
FORMATETC Format(CLIPFORMAT format, DWORD tymed) { return FORMATETC{format, nullptr, DVASPECT_CONTENT, -1, tymed}; }

// A copy the caller owns: handles duplicated, interfaces shared with a reference.
HRESULT CopyMedium(const STGMEDIUM& from, CLIPFORMAT format, STGMEDIUM* to) {
    *to = STGMEDIUM{};
    // The reset above also leaves pUnkForRelease null, so ReleaseStgMedium frees the copy itself
    // and not through the source's owner.
    to->tymed = from.tymed;
    switch (from.tymed) {
    case TYMED_HGLOBAL:
        to->hGlobal = static_cast<HGLOBAL>(OleDuplicateData(from.hGlobal, format, GMEM_MOVEABLE));
        if (!to->hGlobal) return E_OUTOFMEMORY;
        break;
    case TYMED_GDI:
        to->hBitmap = static_cast<HBITMAP>(OleDuplicateData(from.hBitmap, CF_BITMAP, 0));
        if (!to->hBitmap) return E_OUTOFMEMORY;
        break;
    case TYMED_ISTREAM:
        to->pstm = from.pstm;
        // Both media now name the same stream, so they share one seek position: reading through
        // one moves the other.
        if (to->pstm) to->pstm->AddRef();
        break;
    default: *to = STGMEDIUM{}; return DV_E_TYMED;
    }
    return S_OK;
}

// A store of media filled by SetData and read by GetData. Each item owns its medium until it is
// replaced or the object goes; readers get copies from CopyMedium, so they can release theirs
// without touching the stored one.
class DataObject final : public ComObject<IDataObject> {
public:
    ~DataObject() override {
        for (auto& item : items_) ReleaseStgMedium(&item.medium);
    }

    HRESULT STDMETHODCALLTYPE GetData(FORMATETC* request, STGMEDIUM* medium) override {
        if (!request || !medium) return E_INVALIDARG;
        *medium = STGMEDIUM{};
        const Item* item = Find(*request);
        if (!item) return DV_E_FORMATETC;
        return CopyMedium(item->medium, item->format.cfFormat, medium);
    }
    HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* request) override {
        if (!request) return E_INVALIDARG;
        if (!(request->dwAspect & DVASPECT_CONTENT)) return DV_E_DVASPECT;
        if (Find(*request)) return S_OK;
        // Tells a format held in another medium from one not held: text stored as TYMED_HGLOBAL
        // but asked for as TYMED_ISTREAM gives DV_E_TYMED here, though GetData answers
        // DV_E_FORMATETC to the same request.
        for (const Item& item : items_)
            if (item.format.cfFormat == request->cfFormat) return DV_E_TYMED;
        return DV_E_FORMATETC;
    }
    HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC*, FORMATETC* out) override {
        if (!out) return E_INVALIDARG;
        out->ptd = nullptr;
        // The data does not vary with the target device, so the caller may treat requests that
        // differ only in ptd as the same. Just ptd is written; the other fields of out stay as
        // they were.
        return DATA_S_SAMEFORMATETC;
    }
    // With release set, the medium is taken over as it is, but only on success: after an error it
    // is still the caller's to free. Without release a copy is stored and the caller keeps its
    // own.
    HRESULT STDMETHODCALLTYPE SetData(FORMATETC* format, STGMEDIUM* medium, BOOL release) override {
        if (!format || !medium) return E_INVALIDARG;
        STGMEDIUM stored = *medium;
        if (!release) {
            // The copy comes before any change to items_, so a failure leaves the object as it
            // was.
            const HRESULT hr = CopyMedium(*medium, format->cfFormat, &stored);
            if (FAILED(hr)) return hr;
        }
        FORMATETC f = *format;
        f.ptd = nullptr;
        // Records the medium really held, since the caller's tymed may be a mask: HGLOBAL|ISTREAM
        // with a global handle is kept as HGLOBAL, which makes the comparison below exact.
        f.tymed = stored.tymed;
        for (Item& item : items_) {
            if (item.format.cfFormat == f.cfFormat && item.format.tymed == f.tymed) {
                // A second value for the same format and medium type takes the place of the first,
                // so it keeps its position in the enumeration and the old medium must be released
                // before it is overwritten.
                ReleaseStgMedium(&item.medium);
                item.medium = stored;
                return S_OK;
            }
        }
        items_.push_back(Item{f, stored});
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD direction, IEnumFORMATETC** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (direction != DATADIR_GET) return E_NOTIMPL;
        std::vector<FORMATETC> formats;
        // Copied out, so the enumerator depends neither on this object's lifetime nor on later
        // SetData calls.
        for (const Item& item : items_) formats.push_back(item.format);
        *out = MakeObject<FormatEnum>(std::move(formats), 0).Detach();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override {
        return OLE_E_ADVISENOTSUPPORTED;
    }
    HRESULT STDMETHODCALLTYPE DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
    HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA**) override { return OLE_E_ADVISENOTSUPPORTED; }

private:
    struct Item {
        FORMATETC format;
        STGMEDIUM medium;
    };
    // tymed is a bit mask and one shared bit is enough, so among several items that fit, the one
    // added first wins. The pointer leads into items_ and holds only until SetData adds to the
    // vector.
    const Item* Find(const FORMATETC& request) const {
        for (const Item& item : items_)
            if (item.format.cfFormat == request.cfFormat && (item.format.tymed & request.tymed) &&
                (request.dwAspect & DVASPECT_CONTENT))
                return &item;
        return nullptr;
    }
    std::vector<Item> items_;
};

// The clipboard's content as a data object: the formats on offer when it was made, each read when asked for.
class ClipboardObject final : public ComObject<IDataObject> {
public:
    ClipboardObject() {
        // Only the format numbers are collected here, each with a single medium type: a GDI handle
        // for CF_BITMAP and global memory for the rest. No data is read before GetData.
        for (UINT f = EnumClipboardFormats(0); f; f = EnumClipboardFormats(f))
            formats_.push_back(Format(static_cast<CLIPFORMAT>(f), f == CF_BITMAP ? TYMED_GDI : TYMED_HGLOBAL));
    }
    HRESULT STDMETHODCALLTYPE GetData(FORMATETC* request, STGMEDIUM* medium) override {
        if (!request || !medium) return E_INVALIDARG;
        *medium = STGMEDIUM{};
        const FORMATETC* f = Find(*request);
        if (!f) return DV_E_FORMATETC;
        // Read through an opening of this process's when the clipboard is open already.
        const bool opened = OpenClipboard(nullptr);
        HANDLE h = GetClipboardData(f->cfFormat);
        // The handle from GetClipboardData remains the clipboard's, so the caller gets a
        // duplicate, made before the close below.
        HANDLE copy = h ? OleDuplicateData(h, f->cfFormat, GMEM_MOVEABLE) : nullptr;
        // Closes only what was opened here; code that already had the clipboard open finds it
        // still open afterwards.
        if (opened) CloseClipboard();
        // Also reached when a format listed at construction has since left the clipboard or could
        // not be duplicated.
        if (!copy) return DV_E_FORMATETC;
        medium->tymed = f->tymed;
        if (f->tymed == TYMED_GDI) medium->hBitmap = static_cast<HBITMAP>(copy);
        else medium->hGlobal = static_cast<HGLOBAL>(copy);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* request) override {
        if (!request) return E_INVALIDARG;
        if (!(request->dwAspect & DVASPECT_CONTENT)) return DV_E_DVASPECT;
        // formats_ is a snapshot, so the live clipboard is asked as well: a format on offer at
        // construction but removed since gives DV_E_FORMATETC.
        return Find(*request) && IsClipboardFormatAvailable(request->cfFormat) ? S_OK : DV_E_FORMATETC;
    }
    HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC*, FORMATETC* out) override {
        if (!out) return E_INVALIDARG;
        out->ptd = nullptr;
        return DATA_S_SAMEFORMATETC;
    }
    HRESULT STDMETHODCALLTYPE SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD direction, IEnumFORMATETC** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (direction != DATADIR_GET) return E_NOTIMPL;
        *out = MakeObject<FormatEnum>(formats_, 0).Detach();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override {
        return OLE_E_ADVISENOTSUPPORTED;
    }
    HRESULT STDMETHODCALLTYPE DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
    HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA**) override { return OLE_E_ADVISENOTSUPPORTED; }

private:
    const FORMATETC* Find(const FORMATETC& request) const {
        for (const FORMATETC& f : formats_)
            if (f.cfFormat == request.cfFormat && (f.tymed & request.tymed)) return &f;
        return nullptr;
    }
    std::vector<FORMATETC> formats_;
};

// The object OleSetClipboard put there, while its content is the clipboard's.
struct OleClipboard {
    // Guards object and serial, which must change together.
    std::mutex mutex;
    // Holds one reference while set.
    IDataObject* object = nullptr;
    // The OwnContentSerial value noted when object was stored; a different value later means the
    // clipboard has other content.
    uint64_t serial = 0;
};
// Allocated once and never deleted, so the mutex stays usable for calls made while static objects
// are being destroyed at exit.
OleClipboard& Ole() {
    static auto* ole = new OleClipboard;
    return *ole;
}

// Drops the kept object when the clipboard changed since; answers it (no reference) while current.
IDataObject* CurrentObject() {
    OleClipboard& o = Ole();
    IDataObject* gone = nullptr;
    IDataObject* current = nullptr;
    {
        std::lock_guard<std::mutex> lock(o.mutex);
        if (o.object && o.serial != OwnContentSerial()) {
            gone = o.object;
            o.object = nullptr;
        }
        current = o.object;
    }
    // Released outside the lock: the last reference runs the object's own code, and if that came
    // back to these clipboard functions it would block on the mutex this thread holds.
    if (gone) gone->Release();
    return current;
}

// A clipboard handle for one medium the object handed out, or null.
HANDLE ClipboardHandle(CLIPFORMAT format, STGMEDIUM& medium) {
    // The result is a new handle in each case. The medium stays the caller's, who must still
    // release it.
    switch (medium.tymed) {
    case TYMED_HGLOBAL: return OleDuplicateData(medium.hGlobal, format, GMEM_MOVEABLE);
    case TYMED_GDI: return format == CF_BITMAP ? OleDuplicateData(medium.hBitmap, CF_BITMAP, 0) : nullptr;
    case TYMED_ISTREAM: {
        if (!medium.pstm) return nullptr;
        // The stream from its start, at most 256 MiB.
        LARGE_INTEGER zero = {};
        medium.pstm->Seek(zero, STREAM_SEEK_SET, nullptr);
        std::vector<char> bytes;
        char chunk[65536];
        ULONG got = 0;
        // The size is tested before each read: 4096 full chunks of 64 KiB make 256 MiB and end the
        // loop, leaving the rest unread. A failed or empty read ends it too, and the bytes
        // gathered so far are kept.
        while (bytes.size() < (size_t(256) << 20) && SUCCEEDED(medium.pstm->Read(chunk, sizeof chunk, &got)) && got)
            bytes.insert(bytes.end(), chunk, chunk + got);
        HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
        // An empty stream asks for a block of size 0 and has nothing to copy.
        if (h && !bytes.empty()) {
            std::memcpy(GlobalLock(h), bytes.data(), bytes.size());
            GlobalUnlock(h);
        }
        return h;
    }
    default: return nullptr;
    }
}

}  // namespace

// Renders the standard formats at once, so the object does not refer to mime afterwards. The
// caller owns the returned reference.
IDataObject* DataObjectFromMime(const QMimeData& mime) {
    IDataObject* object = qwin32::NewDataObject();
    // The order matters to readers that take the first format they can use: SetData appends, so
    // files are enumerated before text and text before the bitmap.
    for (UINT f : {UINT(CF_HDROP), UINT(CF_UNICODETEXT), UINT(CF_TEXT), UINT(CF_BITMAP)}) {
        HANDLE h = RenderStandard(mime, f);
        if (!h) continue;
        FORMATETC format = Format(static_cast<CLIPFORMAT>(f), f == CF_BITMAP ? TYMED_GDI : TYMED_HGLOBAL);
        STGMEDIUM medium = {};
        medium.tymed = format.tymed;
        if (f == CF_BITMAP) medium.hBitmap = static_cast<HBITMAP>(h);
        else medium.hGlobal = static_cast<HGLOBAL>(h);
        // TRUE hands the handle to the object; only a refusal leaves it here to be freed.
        if (FAILED(object->SetData(&format, &medium, TRUE))) FreeHandle(f, h);
    }
    return object;
}

}  // namespace qwin32::ui::clip

using namespace qwin32::ui::clip;

// The new object starts empty, and its one reference belongs to the caller.
IDataObject* qwin32::NewDataObject() { return MakeObject<DataObject>().Detach(); }

// Frees what the medium holds by its type, then clears the structure, so releasing the same medium
// again does nothing.
void ReleaseStgMedium(LPSTGMEDIUM medium) {
    if (!medium) return;
    if (medium->pUnkForRelease) {
        // The medium belongs to whoever handed out the release interface.
        medium->pUnkForRelease->Release();
    } else {
        switch (medium->tymed) {
        case TYMED_HGLOBAL:
            if (medium->hGlobal) GlobalFree(medium->hGlobal);
            break;
        case TYMED_GDI:
            if (medium->hBitmap) DeleteObject(medium->hBitmap);
            break;
        case TYMED_ISTREAM:
            if (medium->pstm) medium->pstm->Release();
            break;
        case TYMED_ISTORAGE:
            if (medium->pstg) reinterpret_cast<IUnknown*>(medium->pstg)->Release();
            break;
        case TYMED_FILE:
            if (medium->lpszFileName) CoTaskMemFree(medium->lpszFileName);
            break;
        default: break;
        }
    }
    *medium = STGMEDIUM{};
}

// Bitmaps are copied by way of a QImage, and flags plays no part for them. Any other format is
// taken to be a global memory block and copied byte for byte.
HANDLE OleDuplicateData(HANDLE source, CLIPFORMAT format, UINT flags) {
    if (!source) return nullptr;
    if (format == CF_BITMAP) {
        QImage image;
        if (!qwin32::BitmapImage(static_cast<HBITMAP>(source), &image)) return nullptr;
        return qwin32::CreateBitmapFromImage(image);
    }
    const auto block = static_cast<HGLOBAL>(source);
    const SIZE_T size = GlobalSize(block);
    const void* from = GlobalLock(block);
    if (!from) return nullptr;
    // A flags value of 0 asks for movable memory here, the kind SetClipboardData requires.
    HGLOBAL copy = GlobalAlloc(flags ? flags : GMEM_MOVEABLE, size);
    if (copy) {
        if (size) std::memcpy(GlobalLock(copy), from, size);
        GlobalUnlock(copy);
    }
    // Reached also when the allocation failed, so the source's lock count is balanced either way.
    GlobalUnlock(block);
    return copy;
}

// Empties the clipboard, fills it with copies of the object's data and only then remembers the
// object. A null object leaves the clipboard empty and drops the one kept before.
HRESULT OleSetClipboard(LPDATAOBJECT object) {
    if (!OpenClipboard(nullptr)) return CLIPBRD_E_CANT_OPEN;
    if (!EmptyClipboard()) {
        CloseClipboard();
        return CLIPBRD_E_CANT_EMPTY;
    }
    // Every format is rendered now, so the content stays whatever the object does later.
    IEnumFORMATETC* formats = nullptr;
    if (object && SUCCEEDED(object->EnumFormatEtc(DATADIR_GET, &formats)) && formats) {
        FORMATETC f;
        ULONG got = 0;
        std::vector<CLIPFORMAT> done;
        while (formats->Next(1, &f, &got) == S_OK && got == 1) {
            // The first entry that succeeds settles a format. Failures are not put in done, so a
            // format offered as a stream that cannot be read may still come from a later entry in
            // global memory.
            if (std::find(done.begin(), done.end(), f.cfFormat) != done.end()) continue;
            FORMATETC request = f;
            // Leaves only the media ClipboardHandle can turn into a handle; an entry offered
            // solely as TYMED_ISTORAGE becomes 0 and is skipped.
            request.tymed = f.tymed & (TYMED_HGLOBAL | TYMED_GDI | TYMED_ISTREAM);
            if (!request.tymed) continue;
            STGMEDIUM medium = {};
            if (FAILED(object->GetData(&request, &medium))) continue;
            if (HANDLE h = ClipboardHandle(f.cfFormat, medium)) {
                // On success the clipboard owns the handle and it must not be freed here.
                if (SetClipboardData(f.cfFormat, h)) done.push_back(f.cfFormat);
                else FreeHandle(f.cfFormat, h);
            }
            // The clipboard got a duplicate, so the object's own medium is released whether or not
            // that worked.
            ReleaseStgMedium(&medium);
        }
        formats->Release();
    }
    if (!CloseClipboard()) return CLIPBRD_E_CANT_CLOSE;
    OleClipboard& o = Ole();
    IDataObject* old = nullptr;
    {
        std::lock_guard<std::mutex> lock(o.mutex);
        old = o.object;
        o.object = object;
        // Taken after the last change made above, so CurrentObject compares against the finished
        // content.
        o.serial = object ? OwnContentSerial() : 0;
        if (object) object->AddRef();
    }
    // Comes after the AddRef, so setting the object that is already kept never lets its count
    // reach zero in between.
    if (old) old->Release();
    return S_OK;
}

HRESULT OleGetClipboard(LPDATAOBJECT* out) {
    if (!out) return E_INVALIDARG;
    *out = nullptr;
    if (IDataObject* current = CurrentObject()) {
        // CurrentObject gives no reference, and the caller will release the one it gets.
        current->AddRef();
        *out = current;
        return S_OK;
    }
    *out = MakeObject<ClipboardObject>().Detach();
    return S_OK;
}

HRESULT OleIsCurrentClipboard(LPDATAOBJECT object) {
    IDataObject* current = CurrentObject();
    // Compares interface pointers, not content. A null object gives S_FALSE even when none is
    // kept.
    return object && current == object ? S_OK : S_FALSE;
}

// Has no data to write, since OleSetClipboard rendered it all. It only lets the object go, after
// which OleGetClipboard answers with a ClipboardObject over the same content.
HRESULT OleFlushClipboard() {
    OleClipboard& o = Ole();
    IDataObject* old = nullptr;
    {
        std::lock_guard<std::mutex> lock(o.mutex);
        old = o.object;
        o.object = nullptr;
    }
    if (old) old->Release();
    return S_OK;
}
