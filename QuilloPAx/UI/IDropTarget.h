// CIDropTarget: the OLE drop target base of the client's windows. It lets the shell's drag-image helper draw the
// dragged image, accepts a drag when the data offers one of its formats (the first in the order added wins),
// chooses the effect from the modifier keys and what the source allows, and on a drop hands the data in the
// matched format to OnDrop. Created with a reference count of 0; deleted by its last Release. UI thread only.
#pragma once

#include <windows.h>
#include <ole2.h>
#include <oleidl.h>
#include <shobjidl.h>

#include <vector>

class CIDropTarget : public IDropTarget {
public:
    explicit CIDropTarget(HWND window);
    CIDropTarget(const CIDropTarget&) = delete;
    CIDropTarget& operator=(const CIDropTarget&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE DragEnter(IDataObject* data, DWORD keys, POINTL point, DWORD* effect) override;
    HRESULT STDMETHODCALLTYPE DragOver(DWORD keys, POINTL point, DWORD* effect) override;
    HRESULT STDMETHODCALLTYPE DragLeave() override;
    HRESULT STDMETHODCALLTYPE Drop(IDataObject* data, DWORD keys, POINTL point, DWORD* effect) override;

    void AddSuportedFormat(const FORMATETC& format);
    // True when the caller is to release the medium.
    virtual bool OnDrop(const FORMATETC& format, STGMEDIUM& medium, DWORD* effect) = 0;

    HWND Window() const { return m_window; }
    // Whether the drag under way offers one of the accepted formats.
    bool Accepted() const { return m_accepted; }
    // The effect for the keys and what the source allows (DROPEFFECT_NONE without an accepted drag).
    DWORD ChooseEffect(DWORD keys, DWORD allowed) const;

protected:
    virtual ~CIDropTarget();

private:
    LONG m_references = 0;
    bool m_accepted = false;
    IDropTargetHelper* m_helper = nullptr;
    std::vector<FORMATETC> m_formats;
    const FORMATETC* m_matched = nullptr;
    HWND m_window;
};
