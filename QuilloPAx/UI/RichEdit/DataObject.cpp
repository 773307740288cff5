/*
 * Implements an OLE data object, as used for drag and drop and the clipboard, and the enumerator
 * that lists its formats. SetData stores a format and its medium at the same index of two parallel
 * vectors, and GetData hands out a copy of the stored medium. An entry stored with TYMED_NULL is a
 * promise, for which GetData calls OnRenderData at the time of the request. The data object owns
 * its stored media and releases them when it is destroyed.
 */
#include "DataObject.h"

#include <windows.h>

namespace ZqRichEditDrop {

// Works on its own copy of the list, so formats added to the data object later do not show up in a
// running enumeration.
CEnumFormatEtc::CEnumFormatEtc(std::vector<FORMATETC> formats, size_t index)
    : m_formats(std::move(formats)), m_index(index) {}

HRESULT CEnumFormatEtc::QueryInterface(REFIID riid, void** object) {
    if (object == nullptr) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IEnumFORMATETC)) {
        *object = static_cast<IEnumFORMATETC*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG CEnumFormatEtc::AddRef() { return ++m_refs; }

ULONG CEnumFormatEtc::Release() {
    // The count is kept in a local because the member is gone after the delete.
    const ULONG left = --m_refs;
    if (left == 0) delete this;
    return left;
}

HRESULT CEnumFormatEtc::Next(ULONG count, FORMATETC* out, ULONG* fetched) {
    if (fetched) *fetched = 0;
    // The COM rule for enumerators: fetched may be null only when exactly one element is asked
    // for, as the caller could not learn the count otherwise.
    if (count == 0 || out == nullptr || m_index >= m_formats.size() || (fetched == nullptr && count != 1))
        return S_FALSE;
    ULONG copied = 0;
    while (copied < count && m_index < m_formats.size()) out[copied++] = m_formats[m_index++];
    if (fetched) *fetched = copied;
    // With three formats and the index at 2, a request for two copies one, sets fetched to 1 and
    // answers S_FALSE.
    return copied == count ? S_OK : S_FALSE;
}

HRESULT CEnumFormatEtc::Skip(ULONG count) {
    if (m_index + count >= m_formats.size()) return S_FALSE;
    m_index += count;
    return S_OK;
}

HRESULT CEnumFormatEtc::Reset() {
    m_index = 0;
    return S_OK;
}

// The clone starts at the current position, not at the beginning.
HRESULT CEnumFormatEtc::Clone(IEnumFORMATETC** out) {
    if (out == nullptr) return E_POINTER;
    *out = new CEnumFormatEtc(m_formats, m_index);
    (*out)->AddRef();
    return S_OK;
}

// Handle media are duplicated, while streams and storages are shared through one more reference. A
// stream copy therefore shares its seek position with the source.
bool CopyMedium(STGMEDIUM& target, const STGMEDIUM& source, CLIPFORMAT format) {
    target = STGMEDIUM{};
    switch (source.tymed) {
        case TYMED_HGLOBAL:
        case TYMED_FILE:
        case TYMED_GDI:
        case TYMED_MFPICT:
        case TYMED_ENHMF:
            target.hGlobal = static_cast<HGLOBAL>(OleDuplicateData(source.hGlobal, format, 0));
            break;
        case TYMED_ISTREAM:
            target.pstm = source.pstm;
            if (target.pstm) target.pstm->AddRef();
            break;
        case TYMED_ISTORAGE:
            target.pstg = source.pstg;
            // The stand-in declares IStorage without its methods; it begins with IUnknown's.
            if (target.pstg) reinterpret_cast<IUnknown*>(target.pstg)->AddRef();
            break;
        default:
            break;
    }
    target.tymed = source.tymed;
    target.pUnkForRelease = source.pUnkForRelease;
    if (target.pUnkForRelease) target.pUnkForRelease->AddRef();
    return true;
}

CDataObject::CDataObject() : m_swappedButtons(GetSystemMetrics(SM_SWAPBUTTON) != 0) {}

CDataObject::~CDataObject() {
    for (STGMEDIUM& medium : m_media) ReleaseStgMedium(&medium);
}

HRESULT CDataObject::QueryInterface(REFIID riid, void** object) {
    if (object == nullptr) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDataObject)) {
        *object = static_cast<IDataObject*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG CDataObject::AddRef() { return ++m_refs; }

ULONG CDataObject::Release() {
    const ULONG left = --m_refs;
    if (left == 0) delete this;
    return left;
}

// The first entry that matches in medium type, aspect and format decides; later matches are not
// tried, even if rendering fails.
HRESULT CDataObject::GetData(FORMATETC* format, STGMEDIUM* medium) {
    if (format == nullptr || medium == nullptr) return E_INVALIDARG;
    for (size_t i = 0; i < m_formats.size(); ++i) {
        FORMATETC& entry = m_formats[i];
        if ((entry.tymed & format->tymed) == 0 || entry.dwAspect != format->dwAspect ||
            entry.cfFormat != format->cfFormat)
            continue;
        if (m_media[i].tymed != TYMED_NULL) {
            CopyMedium(*medium, m_media[i], entry.cfFormat);
            return S_OK;
        }
        // GetAsyncKeyState reports the physical buttons, so with swapped buttons the primary one
        // is the right. The high bit means held down, hence primaryUp is false while a drag still
        // goes on.
        const bool primaryUp = (GetAsyncKeyState(m_swappedButtons ? VK_RBUTTON : VK_LBUTTON) & 0x8000) == 0;
        return OnRenderData(entry, medium, primaryUp) ? S_OK : DV_E_FORMATETC;
    }
    return DV_E_FORMATETC;
}

HRESULT CDataObject::GetDataHere(FORMATETC*, STGMEDIUM*) { return E_NOTIMPL; }

HRESULT CDataObject::QueryGetData(FORMATETC* format) {
    if (format == nullptr) return E_INVALIDARG;
    if ((format->dwAspect & DVASPECT_CONTENT) == 0) return DV_E_DVASPECT;
    HRESULT answer = DV_E_TYMED;
    for (const FORMATETC& entry : m_formats) {
        if (entry.tymed & format->tymed) {
            // A promised entry counts as available too, though GetData may still fail to render
            // it.
            if (entry.cfFormat == format->cfFormat) return S_OK;
            answer = DV_E_CLIPFORMAT;
        } else {
            answer = DV_E_TYMED;
        }
    }
    return answer;
}

HRESULT CDataObject::GetCanonicalFormatEtc(FORMATETC*, FORMATETC* out) {
    return out == nullptr ? E_INVALIDARG : DATA_S_SAMEFORMATETC;
}

HRESULT CDataObject::SetData(FORMATETC* format, STGMEDIUM* medium, BOOL release) {
    if (format == nullptr || medium == nullptr) return E_INVALIDARG;
    // With release set, the object takes over the caller's medium as it is; otherwise it stores a
    // copy and the caller keeps the original.
    STGMEDIUM kept = *medium;
    if (!release) CopyMedium(kept, *medium, format->cfFormat);
    if (format->dwAspect & DVASPECT_CONTENT) {
        for (size_t i = 0; i < m_formats.size(); ++i) {
            if ((m_formats[i].tymed & format->tymed) && m_formats[i].cfFormat == format->cfFormat) {
                // The old medium must be released before it is overwritten, or its data would
                // leak.
                ReleaseStgMedium(&m_media[i]);
                m_media[i] = kept;
                return S_OK;
            }
        }
    }
    // Both vectors grow together, since GetData uses one index for the two. Formats without the
    // content aspect always land here and never replace an entry.
    m_formats.push_back(*format);
    m_media.push_back(kept);
    return S_OK;
}

HRESULT CDataObject::EnumFormatEtc(DWORD direction, IEnumFORMATETC** out) {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    // Only the formats that GetData can deliver are listed; DATADIR_SET is not supported.
    if (direction != DATADIR_GET) return E_NOTIMPL;
    *out = new CEnumFormatEtc(m_formats);
    (*out)->AddRef();
    return S_OK;
}

HRESULT CDataObject::DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) { return OLE_E_ADVISENOTSUPPORTED; }

HRESULT CDataObject::DUnadvise(DWORD) { return E_NOTIMPL; }

HRESULT CDataObject::EnumDAdvise(IEnumSTATDATA**) { return OLE_E_ADVISENOTSUPPORTED; }

// Renders nothing, and with this answer GetData returns DV_E_FORMATETC for a promised entry.
bool CDataObject::OnRenderData(FORMATETC&, STGMEDIUM*, bool) { return false; }

}  // namespace ZqRichEditDrop
