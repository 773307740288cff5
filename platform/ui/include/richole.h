#pragma once
// Embedded objects in the rich edit control: IRichEditOle (EM_GETOLEINTERFACE hands it out, with a reference) and
// the container's callback IRichEditOleCallback (EM_SETOLECALLBACK). Each object stands in the text as one U+FFFC.
//
// REOBJECT keeps the Windows field order; dwUser is pointer-sized. cbStruct is taken as 56 (the 32-bit size the
// client passes) or this platform's sizeof(REOBJECT).

#include <ole2.h>

#include "richedit.h"

typedef struct _reobject {
    DWORD cbStruct;
    LONG cp;              // REO_CP_SELECTION on insertion: the selection is replaced
    CLSID clsid;
    LPOLEOBJECT poleobj;  // the object (GetObject adds a reference with REO_GETOBJ_POLEOBJ)
    LPSTORAGE pstg;       // always null here
    LPOLECLIENTSITE polesite;
    SIZEL sizel;          // HIMETRIC; 0 x 0 on insertion asks the object (IOleObject::GetExtent)
    DWORD dvaspect;
    DWORD dwFlags;
    DWORD_PTR dwUser;
} REOBJECT;

#define REO_CP_SELECTION (static_cast<LONG>(-1))
#define REO_IOB_SELECTION (static_cast<LONG>(-1))
#define REO_IOB_USE_CP (static_cast<LONG>(-2))

// GetObject's flags: which interfaces to hand out (each with a reference).
#define REO_GETOBJ_NO_INTERFACES 0x00000000L
#define REO_GETOBJ_POLEOBJ 0x00000001L
#define REO_GETOBJ_PSTG 0x00000002L
#define REO_GETOBJ_POLESITE 0x00000004L
#define REO_GETOBJ_ALL_INTERFACES 0x00000007L

// The object's flags (dwFlags).
#define REO_NULL 0x00000000L
#define REO_RESIZABLE 0x00000001L
#define REO_BELOWBASELINE 0x00000002L  // the object's bottom sits on the line's descent, not on the baseline
#define REO_INVERTEDSELECT 0x00000004L
#define REO_DYNAMICSIZE 0x00000008L
#define REO_BLANK 0x00000010L
#define REO_DONTNEEDPALETTE 0x00000020L
#define REO_STATIC 0x40000000L
#define REO_LINK 0x80000000L
#define REO_SELECTED 0x08000000L
#define REO_OPEN 0x04000000L
#define REO_INPLACEACTIVE 0x02000000L
#define REO_HILITED 0x01000000L
#define REO_LINKAVAILABLE 0x00800000L

// The operation a callback's GetClipboardData is asked for.
#define RECO_PASTE 0x00000000L
#define RECO_DROP 0x00000001L
#define RECO_COPY 0x00000002L
#define RECO_CUT 0x00000003L
#define RECO_DRAG 0x00000004L

// The control's object interface. GetClientSite hands out a new site each time; GetObjectCount, GetObject and
// InsertObject work as documented; the other methods answer E_NOTIMPL.
struct IRichEditOle : IUnknown {
    static constexpr IID uuid = quillo::com::MakeGuid("00020D00-0000-0000-C000-000000000046");
    using base_interface = IUnknown;

    virtual HRESULT STDMETHODCALLTYPE GetClientSite(LPOLECLIENTSITE* lplpolesite) = 0;
    virtual LONG STDMETHODCALLTYPE GetObjectCount() = 0;
    virtual LONG STDMETHODCALLTYPE GetLinkCount() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetObject(LONG iob, REOBJECT* lpreobject, DWORD dwFlags) = 0;
    virtual HRESULT STDMETHODCALLTYPE InsertObject(REOBJECT* lpreobject) = 0;
    virtual HRESULT STDMETHODCALLTYPE ConvertObject(LONG iob, REFCLSID rclsidNew, LPCSTR lpstrUserTypeNew) = 0;
    virtual HRESULT STDMETHODCALLTYPE ActivateAs(REFCLSID rclsid, REFCLSID rclsidAs) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetHostNames(LPCSTR lpstrContainerApp, LPCSTR lpstrContainerObj) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetLinkAvailable(LONG iob, BOOL fAvailable) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetDvaspect(LONG iob, DWORD dvaspect) = 0;
    virtual HRESULT STDMETHODCALLTYPE HandsOffStorage(LONG iob) = 0;
    virtual HRESULT STDMETHODCALLTYPE SaveCompleted(LONG iob, LPSTORAGE lpstg) = 0;
    virtual HRESULT STDMETHODCALLTYPE InPlaceDeactivate() = 0;
    virtual HRESULT STDMETHODCALLTYPE ContextSensitiveHelp(BOOL fEnterMode) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetClipboardData(CHARRANGE* lpchrg, DWORD reco, LPDATAOBJECT* lplpdataobj) = 0;
    virtual HRESULT STDMETHODCALLTYPE ImportDataObject(LPDATAOBJECT lpdataobj, CLIPFORMAT cf, HGLOBAL hMetaPict) = 0;
};
typedef IRichEditOle* LPRICHEDITOLE;

// The container's callback. The control holds one reference from EM_SETOLECALLBACK until it is replaced or the
// control is destroyed, and calls DeleteObject before it lets an object go.
struct IRichEditOleCallback : IUnknown {
    static constexpr IID uuid = quillo::com::MakeGuid("00020D03-0000-0000-C000-000000000046");
    using base_interface = IUnknown;

    virtual HRESULT STDMETHODCALLTYPE GetNewStorage(LPSTORAGE* lplpstg) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetInPlaceContext(LPOLEINPLACEFRAME* lplpFrame, LPOLEINPLACEUIWINDOW* lplpDoc,
                                                        LPOLEINPLACEFRAMEINFO lpFrameInfo) = 0;
    virtual HRESULT STDMETHODCALLTYPE ShowContainerUI(BOOL fShow) = 0;
    virtual HRESULT STDMETHODCALLTYPE QueryInsertObject(LPCLSID lpclsid, LPSTORAGE lpstg, LONG cp) = 0;
    virtual HRESULT STDMETHODCALLTYPE DeleteObject(LPOLEOBJECT lpoleobj) = 0;
    virtual HRESULT STDMETHODCALLTYPE QueryAcceptData(LPDATAOBJECT lpdataobj, CLIPFORMAT* lpcfFormat, DWORD reco,
                                                      BOOL fReally, HGLOBAL hMetaPict) = 0;
    virtual HRESULT STDMETHODCALLTYPE ContextSensitiveHelp(BOOL fEnterMode) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetClipboardData(CHARRANGE* lpchrg, DWORD reco, LPDATAOBJECT* lplpdataobj) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDragDropEffect(BOOL fDrag, DWORD grfKeyState, LPDWORD pdwEffect) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetContextMenu(WORD seltype, LPOLEOBJECT lpoleobj, CHARRANGE* lpchrg,
                                                     HMENU* lphmenu) = 0;
};
typedef IRichEditOleCallback* LPRICHEDITOLECALLBACK;

inline constexpr IID IID_IRichEditOle = IRichEditOle::uuid;
inline constexpr IID IID_IRichEditOleCallback = IRichEditOleCallback::uuid;
