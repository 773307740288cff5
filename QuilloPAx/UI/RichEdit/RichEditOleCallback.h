// CRichEditOleCallbackImpl: the callback every CZqRichEdit gives its control. It allows every insertion, tells the
// editor when the control lets an object go, takes pasted and dropped data in itself (text as plain text with its
// emoticon shortcuts made pictures again, files and contacts handed to the editor's parent as 22330 and 22329) and
// builds the data object of a copy: the text with each emoticon as its shortcut, in the private format and as
// CF_UNICODETEXT. UI thread only.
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
    // With really FALSE: S_FALSE when the data offers a format the editor takes, else DV_E_FORMATETC. With really
    // TRUE: 2 when the data was taken in here, E_NOTIMPL for data it cannot take (a bitmap), E_FAIL on failure.
    HRESULT STDMETHODCALLTYPE QueryAcceptData(LPDATAOBJECT data, CLIPFORMAT* format, DWORD reco, BOOL really,
                                              HGLOBAL metafile) override;
    HRESULT STDMETHODCALLTYPE ContextSensitiveHelp(BOOL enterMode) override;
    // A copy only (E_NOTIMPL for a cut or a drag, which the control serves itself); E_FAIL for an empty selection.
    HRESULT STDMETHODCALLTYPE GetClipboardData(CHARRANGE* range, DWORD reco, LPDATAOBJECT* data) override;
    HRESULT STDMETHODCALLTYPE GetDragDropEffect(BOOL drag, DWORD keyState, LPDWORD effect) override;
    HRESULT STDMETHODCALLTYPE GetContextMenu(WORD selectionType, LPOLEOBJECT object, CHARRANGE* range,
                                             HMENU* menu) override;

    int SetAcceptContactDrop(int accept) {
        m_acceptContactDrop = accept;
        return 0;
    }
    int AcceptsContactDrop() const { return m_acceptContactDrop; }

    // Sent to the editor's parent: a dropped file's path (wParam, one message per file) and a contact dragged from
    // a contact tree (wParam its id).
    static constexpr UINT kDroppedFile = 22330;
    static constexpr UINT kDroppedContact = 22329;

private:
    HRESULT CanAcceptData(IDataObject* data) const;
    HRESULT ImportDataObject(IDataObject* data);
    bool ImportText(IDataObject* data, CLIPFORMAT format, HRESULT& result);
    void SendDroppedFiles(HGLOBAL block);
    HRESULT ImportContact(IDataObject* data);
    void NotifyParent(UINT message, WPARAM wParam);

    std::atomic<LONG> m_references{0};
    CZqRichEdit* m_editor;
    int m_acceptContactDrop = 0;
};
