// The data object an editor's copy puts on the clipboard (its formats and media by index) and its format
// enumerator. Plain reference counts: UI thread only.
#pragma once

#include <ole2.h>
#include <oleidl.h>
#include <objidl.h>

#include <vector>

namespace ZqRichEditDrop {

class CEnumFormatEtc : public IEnumFORMATETC {
public:
    explicit CEnumFormatEtc(std::vector<FORMATETC> formats, size_t index = 0);
    virtual ~CEnumFormatEtc() = default;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE Next(ULONG count, FORMATETC* out, ULONG* fetched) override;
    HRESULT STDMETHODCALLTYPE Skip(ULONG count) override;
    HRESULT STDMETHODCALLTYPE Reset() override;
    HRESULT STDMETHODCALLTYPE Clone(IEnumFORMATETC** out) override;

private:
    std::vector<FORMATETC> m_formats;
    ULONG m_refs = 0;
    size_t m_index = 0;
};

class CDataObject : public IDataObject {
public:
    CDataObject();

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE GetData(FORMATETC* format, STGMEDIUM* medium) override;
    HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC* format, STGMEDIUM* medium) override;
    HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* format) override;
    HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC* in, FORMATETC* out) override;
    // Replaces the medium of an entry of the same format and medium type, else adds one; without release the
    // object keeps a copy of the medium and the caller keeps its own.
    HRESULT STDMETHODCALLTYPE SetData(FORMATETC* format, STGMEDIUM* medium, BOOL release) override;
    HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD direction, IEnumFORMATETC** out) override;
    HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC* format, DWORD advf, IAdviseSink* sink, DWORD* connection) override;
    HRESULT STDMETHODCALLTYPE DUnadvise(DWORD connection) override;
    HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA** out) override;

    virtual ~CDataObject();
    // Renders an entry that holds no medium; this object has none to render.
    virtual bool OnRenderData(FORMATETC& format, STGMEDIUM* medium, bool dropComplete);

private:
    std::vector<FORMATETC> m_formats;
    std::vector<STGMEDIUM> m_media;
    ULONG m_refs = 0;
    bool m_swappedButtons = false;
};

// A copy of a medium: handles duplicated, interfaces shared (AddRef'ed).
bool CopyMedium(STGMEDIUM& target, const STGMEDIUM& source, CLIPFORMAT format);

}  // namespace ZqRichEditDrop
