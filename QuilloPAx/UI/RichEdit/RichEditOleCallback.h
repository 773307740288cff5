// CRichEditOleCallbackImpl: the callback every CZqRichEdit gives its control. It allows every insertion, tells the
// editor when the control lets an object go, and decides what paste and drop take in. UI thread only.
#pragma once

#include <richole.h>

#include <atomic>

class CZqRichEdit;

class CRichEditOleCallbackImpl : public IRichEditOleCallback {
public:
    explicit CRichEditOleCallbackImpl(CZqRichEdit* editor) : m_editor(editor) {}
    virtual ~CRichEditOleCallbackImpl() = default;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    HRESULT STDMETHODCALLTYPE GetNewStorage(LPSTORAGE* storage) override;
    HRESULT STDMETHODCALLTYPE GetInPlaceContext(LPOLEINPLACEFRAME* frame, LPOLEINPLACEUIWINDOW* document,
                                                LPOLEINPLACEFRAMEINFO frameInfo) override;
    HRESULT STDMETHODCALLTYPE ShowContainerUI(BOOL show) override;
    HRESULT STDMETHODCALLTYPE QueryInsertObject(LPCLSID clsid, LPSTORAGE storage, LONG cp) override;
    HRESULT STDMETHODCALLTYPE DeleteObject(LPOLEOBJECT object) override;
    // The control imports the data itself for now.
    HRESULT STDMETHODCALLTYPE QueryAcceptData(LPDATAOBJECT data, CLIPFORMAT* format, DWORD reco, BOOL really,
                                              HGLOBAL metafile) override;
    HRESULT STDMETHODCALLTYPE ContextSensitiveHelp(BOOL enterMode) override;
    // The control builds its own data object for now.
    HRESULT STDMETHODCALLTYPE GetClipboardData(CHARRANGE* range, DWORD reco, LPDATAOBJECT* data) override;
    HRESULT STDMETHODCALLTYPE GetDragDropEffect(BOOL drag, DWORD keyState, LPDWORD effect) override;
    HRESULT STDMETHODCALLTYPE GetContextMenu(WORD selectionType, LPOLEOBJECT object, CHARRANGE* range,
                                             HMENU* menu) override;

    int SetAcceptContactDrop(int accept) {
        m_acceptContactDrop = accept;
        return 0;
    }
    int AcceptsContactDrop() const { return m_acceptContactDrop; }

private:
    std::atomic<LONG> m_references{0};
    CZqRichEdit* m_editor;
    int m_acceptContactDrop = 0;
};
