// The movie player control as its hosts call it: the class, its dual interface and its event interface. Our player
// (platform_flash) serves the class in process; see qflash.h for the scenes it plays.
#pragma once

#include <guiddef.h>
#include <oaidl.h>

inline constexpr CLSID CLSID_ShockwaveFlash = quillo::com::MakeGuid("D27CDB6E-AE6D-11CF-96B8-444553540000");
inline constexpr IID DIID__IShockwaveFlashEvents = quillo::com::MakeGuid("D27CDB6D-AE6D-11CF-96B8-444553540000");

// The events, fired through IDispatch::Invoke.
enum : DISPID {
    DISPID_FLASH_FSCOMMAND = 150,         // (BSTR command, BSTR args)
    DISPID_FLASH_FLASHCALL = 197,         // (BSTR request)
    DISPID_FLASH_ONPROGRESS = 1958,       // (long percentDone)
    DISPID_FLASH_READYSTATECHANGE = -609  // (long newState)
};

// The members hosts use; properties are also reachable by name through IDispatch.
struct IShockwaveFlash : IDispatch {
    static constexpr IID uuid = quillo::com::MakeGuid("D27CDB6C-AE6D-11CF-96B8-444553540000");
    using base_interface = IDispatch;

    virtual HRESULT STDMETHODCALLTYPE get_ReadyState(long* state) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_WMode(BSTR* mode) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_WMode(BSTR mode) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Scale(BSTR* scale) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Scale(BSTR scale) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_BackgroundColor(long* color) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_BackgroundColor(long color) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_EmbedMovie(VARIANT_BOOL* embed) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_EmbedMovie(VARIANT_BOOL embed) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Movie(BSTR* path) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Movie(BSTR path) = 0;
    virtual HRESULT STDMETHODCALLTYPE LoadMovie(int layer, BSTR url) = 0;
    virtual HRESULT STDMETHODCALLTYPE Play() = 0;
    virtual HRESULT STDMETHODCALLTYPE Stop() = 0;
    virtual HRESULT STDMETHODCALLTYPE CallFunction(BSTR request, BSTR* response) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetReturnValue(BSTR returnValue) = 0;
};
inline constexpr IID IID_IShockwaveFlash = IShockwaveFlash::uuid;
