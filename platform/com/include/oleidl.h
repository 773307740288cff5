/*
 * Fixes the vtable order and IIDs through which a container and its embedded objects call each
 * other. The container gives the object an IOleClientSite, sizes it with SetExtent, draws it
 * through IViewObject and starts it with DoVerb. To activate in place, the object asks the site's
 * CanInPlaceActivate, reports OnInPlaceActivate, reads GetWindowContext and announces
 * OnUIActivate; deactivation undoes this in reverse, the user interface first. In a drag,
 * IDropSource decides when it ends while IDropTarget picks the effect. References held in both
 * directions must be dropped explicitly, as by a null client site, or neither side is freed.
 */
#pragma once
// OLE embedding: the interfaces between a container (such as the rich edit control) and the objects embedded in
// it (IOleObject, IOleClientSite, IOleWindow, IViewObject, IViewObject2), and the drag-and-drop interfaces
// (IDropTarget, IDropSource). The functions over them are in ole2.h.

#include "objidl.h"
#include "winuser.h"

struct IOleContainer;  // declared only: the rich edit control's site has no container
struct IEnumOLEVERB;
// An incomplete type is enough here because the methods below take palettes by pointer.
typedef struct tagLOGPALETTE LOGPALETTE;

// Values for IOleObject::Close. With OLECLOSE_SAVEIFDIRTY a changed object asks its site to
// SaveObject before it shuts down.
enum tagOLECLOSE : DWORD { OLECLOSE_SAVEIFDIRTY = 0, OLECLOSE_NOSAVE = 1, OLECLOSE_PROMPTSAVE = 2 };
// Alternatives for dwAssign, not bits: 3 is UNASSIGN, not ONLYIFTHERE combined with FORCEASSIGN.
enum tagOLEGETMONIKER : DWORD {
  OLEGETMONIKER_ONLYIFTHERE = 1,
  OLEGETMONIKER_FORCEASSIGN = 2,
  OLEGETMONIKER_UNASSIGN = 3,
  OLEGETMONIKER_TEMPFORUSER = 4,
};
enum tagOLEWHICHMK : DWORD { OLEWHICHMK_CONTAINER = 1, OLEWHICHMK_OBJREL = 2, OLEWHICHMK_OBJFULL = 3 };
enum tagUSERCLASSTYPE : DWORD { USERCLASSTYPE_FULL = 1, USERCLASSTYPE_SHORT = 2, USERCLASSTYPE_APPNAME = 3 };
// Bits to be combined and tested with a mask: INSIDEOUT with ACTIVATEWHENVISIBLE is 0x80 | 0x100 =
// 0x180.
enum tagOLEMISC : DWORD {
  OLEMISC_RECOMPOSEONRESIZE = 0x1,
  OLEMISC_ONLYICONIC = 0x2,
  OLEMISC_INSERTNOTREPLACE = 0x4,
  OLEMISC_STATIC = 0x8,
  OLEMISC_CANTLINKINSIDE = 0x10,
  OLEMISC_CANLINKBYOLE1 = 0x20,
  OLEMISC_ISLINKOBJECT = 0x40,
  OLEMISC_INSIDEOUT = 0x80,
  OLEMISC_ACTIVATEWHENVISIBLE = 0x100,
  OLEMISC_RENDERINGISDEVICEINDEPENDENT = 0x200,
  OLEMISC_INVISIBLEATRUNTIME = 0x400,
  OLEMISC_ALWAYSRUN = 0x800,
  OLEMISC_ACTSLIKEBUTTON = 0x1000,
  OLEMISC_ACTSLIKELABEL = 0x2000,
  OLEMISC_NOUIACTIVATE = 0x4000,
  OLEMISC_ALIGNABLE = 0x8000,
  OLEMISC_SIMPLEFRAME = 0x10000,
  // OleCreate tests this bit to set the client site ahead of initialisation, for objects that need
  // their site while they load or start empty.
  OLEMISC_SETCLIENTSITEFIRST = 0x20000,
};
enum tagOLERENDER : DWORD { OLERENDER_NONE = 0, OLERENDER_DRAW = 1, OLERENDER_FORMAT = 2, OLERENDER_ASIS = 3 };

// Zero and positive numbers are the object's own verbs; the negative ones have the same meaning
// for every object.
#define OLEIVERB_PRIMARY (0L)
#define OLEIVERB_SHOW (-1L)
#define OLEIVERB_OPEN (-2L)
#define OLEIVERB_HIDE (-3L)
// Activates in place with the object's menus and tools, whereas OLEIVERB_INPLACEACTIVATE activates
// without them.
#define OLEIVERB_UIACTIVATE (-4L)
#define OLEIVERB_INPLACEACTIVATE (-5L)
#define OLEIVERB_DISCARDUNDOSTATE (-6L)

// Result codes of embedding and drawing.
#define OLE_E_ADVISENOTSUPPORTED (static_cast<HRESULT>(0x80040003L))
#define OLE_E_NOCONNECTION (static_cast<HRESULT>(0x80040004L))
#define OLE_E_NOTRUNNING (static_cast<HRESULT>(0x80040005L))
#define OLE_E_BLANK (static_cast<HRESULT>(0x80040007L))
#define OLE_E_INVALIDRECT (static_cast<HRESULT>(0x8004000DL))
// A success code that hands the question back: the caller is to read the registry instead. The
// output is not filled, so SUCCEEDED alone is not enough before using it.
#define OLE_S_USEREG (static_cast<HRESULT>(0x00040000L))
#define DV_E_DVASPECT (static_cast<HRESULT>(0x8004006BL))
#define DV_E_LINDEX (static_cast<HRESULT>(0x80040068L))
#define DV_E_FORMATETC (static_cast<HRESULT>(0x80040064L))
#define VIEW_E_DRAW (static_cast<HRESULT>(0x80040140L))

struct IOleWindow : IUnknown {
  static constexpr IID uuid = quillo::com::MakeGuid("00000114-0000-0000-C000-000000000046");
  using base_interface = IUnknown;

  // The handle is lent, not given: the caller must not destroy it. An object active without a
  // window fails here.
  virtual HRESULT STDMETHODCALLTYPE GetWindow(HWND* phwnd) = 0;
  virtual HRESULT STDMETHODCALLTYPE ContextSensitiveHelp(BOOL fEnterMode) = 0;
};
typedef IOleWindow* LPOLEWINDOW;

// The container's side of one embedded object.
struct IOleClientSite : IUnknown {
  static constexpr IID uuid = quillo::com::MakeGuid("00000118-0000-0000-C000-000000000046");
  using base_interface = IUnknown;

  // Called by the object, not the container; the save has to be finished when this returns.
  virtual HRESULT STDMETHODCALLTYPE SaveObject() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetMoniker(DWORD dwAssign, DWORD dwWhichMoniker, IMoniker** ppmk) = 0;
  // Objects must cope with failure, since a site need not have a container to offer.
  virtual HRESULT STDMETHODCALLTYPE GetContainer(IOleContainer** ppContainer) = 0;
  virtual HRESULT STDMETHODCALLTYPE ShowObject() = 0;
  virtual HRESULT STDMETHODCALLTYPE OnShowWindow(BOOL fShow) = 0;
  // Asks for a new size; the container decides, and may leave the layout as it is.
  virtual HRESULT STDMETHODCALLTYPE RequestNewObjectLayout() = 0;
};
typedef IOleClientSite* LPOLECLIENTSITE;

// An embedded object as its container drives it. Sizes are in HIMETRIC (1/100 mm).
struct IOleObject : IUnknown {
  static constexpr IID uuid = quillo::com::MakeGuid("00000112-0000-0000-C000-000000000046");
  using base_interface = IUnknown;

  // The object keeps a reference to the site and releases the previous one. Taking the new
  // reference first keeps a repeated call with the same site from freeing it. Null detaches the
  // object.
  virtual HRESULT STDMETHODCALLTYPE SetClientSite(IOleClientSite* pClientSite) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetClientSite(IOleClientSite** ppClientSite) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetHostNames(LPCOLESTR szContainerApp, LPCOLESTR szContainerObj) = 0;
  virtual HRESULT STDMETHODCALLTYPE Close(DWORD dwSaveOption) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetMoniker(DWORD dwWhichMoniker, IMoniker* pmk) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetMoniker(DWORD dwAssign, DWORD dwWhichMoniker, IMoniker** ppmk) = 0;
  // fCreation TRUE builds a new object from the data; FALSE replaces the content of an existing
  // one.
  virtual HRESULT STDMETHODCALLTYPE InitFromData(IDataObject* pDataObject, BOOL fCreation, DWORD dwReserved) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetClipboardData(DWORD dwReserved, IDataObject** ppDataObject) = 0;
  // pActiveSite is the site to activate in, and lprcPosRect is in the client coordinates of
  // hwndParent.
  virtual HRESULT STDMETHODCALLTYPE DoVerb(LONG iVerb, LPMSG lpmsg, IOleClientSite* pActiveSite, LONG lindex,
                                           HWND hwndParent, LPCRECT lprcPosRect) = 0;
  virtual HRESULT STDMETHODCALLTYPE EnumVerbs(IEnumOLEVERB** ppEnumOleVerb) = 0;
  virtual HRESULT STDMETHODCALLTYPE Update() = 0;
  virtual HRESULT STDMETHODCALLTYPE IsUpToDate() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetUserClassID(CLSID* pClsid) = 0;
  // The text is allocated by the object with the COM task allocator, and the caller frees it with
  // CoTaskMemFree.
  virtual HRESULT STDMETHODCALLTYPE GetUserType(DWORD dwFormOfType, LPOLESTR* pszUserType) = 0;
  // An inch is 2540 HIMETRIC units, so at 96 dots per inch a width of 192 pixels is passed as 192
  // * 2540 / 96 = 5080.
  virtual HRESULT STDMETHODCALLTYPE SetExtent(DWORD dwDrawAspect, SIZEL* psizel) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetExtent(DWORD dwDrawAspect, SIZEL* psizel) = 0;
  // The connection number has to be kept for Unadvise. This is separate from
  // IViewObject::SetAdvise, which reports changes of the view.
  virtual HRESULT STDMETHODCALLTYPE Advise(IAdviseSink* pAdvSink, DWORD* pdwConnection) = 0;
  virtual HRESULT STDMETHODCALLTYPE Unadvise(DWORD dwConnection) = 0;
  virtual HRESULT STDMETHODCALLTYPE EnumAdvise(IEnumSTATDATA** ppenumAdvise) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetMiscStatus(DWORD dwAspect, DWORD* pdwStatus) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetColorScheme(LOGPALETTE* pLogpal) = 0;
};
typedef IOleObject* LPOLEOBJECT;

// Drawing an object into a device context. Draw's bounds are in the DC's logical units.
struct IViewObject : IUnknown {
  static constexpr IID uuid = quillo::com::MakeGuid("0000010D-0000-0000-C000-000000000046");
  using base_interface = IUnknown;

  // lindex is -1 for the whole object. lprcWBounds matters when hdcDraw is a metafile and is null
  // otherwise. pfnContinue may be null; if given, it receives dwContinue, and a FALSE answer stops
  // the drawing.
  virtual HRESULT STDMETHODCALLTYPE Draw(DWORD dwDrawAspect, LONG lindex, void* pvAspect, DVTARGETDEVICE* ptd,
                                         HDC hdcTargetDev, HDC hdcDraw, LPCRECTL lprcBounds, LPCRECTL lprcWBounds,
                                         BOOL(STDMETHODCALLTYPE* pfnContinue)(ULONG_PTR dwContinue),
                                         ULONG_PTR dwContinue) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetColorSet(DWORD dwDrawAspect, LONG lindex, void* pvAspect,
                                                DVTARGETDEVICE* ptd, HDC hicTargetDev, LOGPALETTE** ppColorSet) = 0;
  // The key written to pdwFreeze is what Unfreeze takes; until then the drawn picture must not
  // change.
  virtual HRESULT STDMETHODCALLTYPE Freeze(DWORD dwDrawAspect, LONG lindex, void* pvAspect, DWORD* pdwFreeze) = 0;
  virtual HRESULT STDMETHODCALLTYPE Unfreeze(DWORD dwFreeze) = 0;
  // One sink per object: a new one replaces the old, null removes it. OnViewChange tells it to repaint.
  virtual HRESULT STDMETHODCALLTYPE SetAdvise(DWORD aspects, DWORD advf, IAdviseSink* pAdvSink) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetAdvise(DWORD* pAspects, DWORD* pAdvf, IAdviseSink** ppAdvSink) = 0;
};
typedef IViewObject* LPVIEWOBJECT;

struct IViewObject2 : IViewObject {
  static constexpr IID uuid = quillo::com::MakeGuid("00000127-0000-0000-C000-000000000046");
  using base_interface = IViewObject;

  // Not an override of IOleObject::GetExtent: the parameters differ, so a class offering both
  // interfaces implements both methods.
  virtual HRESULT STDMETHODCALLTYPE GetExtent(DWORD dwDrawAspect, LONG lindex, DVTARGETDEVICE* ptd,
                                              LPSIZEL lpsizel) = 0;
};
typedef IViewObject2* LPVIEWOBJECT2;

// Drag and drop: effects and the key state's mouse bits.
#define DROPEFFECT_NONE 0
// Effects are bits, so a source that allows copying and moving passes 1 | 2 = 3.
#define DROPEFFECT_COPY 1
#define DROPEFFECT_MOVE 2
#define DROPEFFECT_LINK 4
// Added to another effect while the target scrolls: 0x80000002 is a move with scrolling. Mask this
// bit off before comparing effects.
#define DROPEFFECT_SCROLL 0x80000000
// These three are success codes, so test for them by value. DRAGDROP_E_NOTREGISTERED has the same
// low bits and differs from DRAGDROP_S_DROP in the failure bit.
#define DRAGDROP_S_DROP (static_cast<HRESULT>(0x00040100L))
#define DRAGDROP_S_CANCEL (static_cast<HRESULT>(0x00040101L))
#define DRAGDROP_S_USEDEFAULTCURSORS (static_cast<HRESULT>(0x00040102L))
#define DRAGDROP_E_NOTREGISTERED (static_cast<HRESULT>(0x80040100L))
#define DRAGDROP_E_ALREADYREGISTERED (static_cast<HRESULT>(0x80040101L))
#define DRAGDROP_E_INVALIDHWND (static_cast<HRESULT>(0x80040102L))

struct IDropTarget : IUnknown {
  static constexpr IID uuid = quillo::com::MakeGuid("00000122-0000-0000-C000-000000000046");
  using base_interface = IUnknown;

  // pt is in screen coordinates. pdwEffect goes both ways: it enters with the effects the source
  // allows and leaves with the one the target chose.
  virtual HRESULT STDMETHODCALLTYPE DragEnter(IDataObject* pDataObj, DWORD grfKeyState, POINTL pt,
                                              DWORD* pdwEffect) = 0;
  // The data object is not passed again, so a target that needs it here keeps a reference from
  // DragEnter and releases it in DragLeave or Drop.
  virtual HRESULT STDMETHODCALLTYPE DragOver(DWORD grfKeyState, POINTL pt, DWORD* pdwEffect) = 0;
  virtual HRESULT STDMETHODCALLTYPE DragLeave() = 0;
  // Ends the drag over this target without a DragLeave, so the cleanup done there is needed here
  // too.
  virtual HRESULT STDMETHODCALLTYPE Drop(IDataObject* pDataObj, DWORD grfKeyState, POINTL pt, DWORD* pdwEffect) = 0;
};
typedef IDropTarget* LPDROPTARGET;

struct IDropSource : IUnknown {
  static constexpr IID uuid = quillo::com::MakeGuid("00000121-0000-0000-C000-000000000046");
  using base_interface = IUnknown;

  // S_OK goes on, DRAGDROP_S_DROP drops and DRAGDROP_S_CANCEL gives up. A source typically drops
  // once the button that began the drag is missing from grfKeyState.
  virtual HRESULT STDMETHODCALLTYPE QueryContinueDrag(BOOL fEscapePressed, DWORD grfKeyState) = 0;
  // DRAGDROP_S_USEDEFAULTCURSORS leaves the cursor to the drag loop; S_OK means the source has set
  // its own.
  virtual HRESULT STDMETHODCALLTYPE GiveFeedback(DWORD dwEffect) = 0;
};
typedef IDropSource* LPDROPSOURCE;

inline constexpr IID IID_IOleWindow = IOleWindow::uuid;
inline constexpr IID IID_IOleClientSite = IOleClientSite::uuid;
inline constexpr IID IID_IOleObject = IOleObject::uuid;
inline constexpr IID IID_IViewObject = IViewObject::uuid;
inline constexpr IID IID_IViewObject2 = IViewObject2::uuid;
inline constexpr IID IID_IDropTarget = IDropTarget::uuid;
inline constexpr IID IID_IDropSource = IDropSource::uuid;

// ---- In-place activation: an object shown inside its container's window (or, windowless, drawn by it), and the
// container's site, document window and frame that it talks to while active.
struct IOleInPlaceActiveObject;
// Declared ahead of OLEINPLACEFRAMEINFO, which stores one; CONTROLINFO in ocidl.h relies on it
// too.
DECLARE_HANDLE(HACCEL);
typedef HGLOBAL HOLEMENU;
// A RECT whose fields are thicknesses, not coordinates: {0, 24, 0, 0} means 24 pixels along the
// top edge.
typedef RECT BORDERWIDTHS;
typedef LPRECT LPBORDERWIDTHS;
typedef LPCRECT LPCBORDERWIDTHS;
typedef struct tagOleMenuGroupWidths {
  // Number of menus in each group of the shared menu bar. The container fills entries 0, 2 and 4
  // and the object 1, 3 and 5, so with {2, 0, 0, 0, 1, 0} the object's first group starts at
  // position 2.
  LONG width[6];
} OLEMENUGROUPWIDTHS, *LPOLEMENUGROUPWIDTHS;
// What GetWindowContext tells an object about its frame.
typedef struct tagOIFI {
  // The object sets the size before calling GetWindowContext.
  UINT cb;
  BOOL fMDIApp;
  HWND hwndFrame;
  HACCEL haccel;
  UINT cAccelEntries;
} OLEINPLACEFRAMEINFO, *LPOLEINPLACEFRAMEINFO;

struct IOleInPlaceObject : IOleWindow {
  static constexpr IID uuid = quillo::com::MakeGuid("00000113-0000-0000-C000-000000000046");
  using base_interface = IOleWindow;

  // Also ends UI activation if it is still on, so the container need not call UIDeactivate first.
  virtual HRESULT STDMETHODCALLTYPE InPlaceDeactivate() = 0;
  virtual HRESULT STDMETHODCALLTYPE UIDeactivate() = 0;
  // The object's rectangle and the visible part of it, both in the container window's client coordinates.
  virtual HRESULT STDMETHODCALLTYPE SetObjectRects(LPCRECT lprcPosRect, LPCRECT lprcClipRect) = 0;
  virtual HRESULT STDMETHODCALLTYPE ReactivateAndUndo() = 0;
};
typedef IOleInPlaceObject* LPOLEINPLACEOBJECT;

struct IOleInPlaceUIWindow : IOleWindow {
  static constexpr IID uuid = quillo::com::MakeGuid("00000115-0000-0000-C000-000000000046");
  using base_interface = IOleWindow;

  virtual HRESULT STDMETHODCALLTYPE GetBorder(LPRECT lprectBorder) = 0;
  // Asks whether the space could be granted; SetBorderSpace is the call that claims it.
  virtual HRESULT STDMETHODCALLTYPE RequestBorderSpace(LPCBORDERWIDTHS pborderwidths) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetBorderSpace(LPCBORDERWIDTHS pborderwidths) = 0;
  // Null when the object stops being UI-active, so that the frame does not keep passing it
  // keystrokes.
  virtual HRESULT STDMETHODCALLTYPE SetActiveObject(IOleInPlaceActiveObject* pActiveObject, LPCOLESTR pszObjName) = 0;
};
typedef IOleInPlaceUIWindow* LPOLEINPLACEUIWINDOW;

struct IOleInPlaceFrame : IOleInPlaceUIWindow {
  static constexpr IID uuid = quillo::com::MakeGuid("00000116-0000-0000-C000-000000000046");
  using base_interface = IOleInPlaceUIWindow;

  virtual HRESULT STDMETHODCALLTYPE InsertMenus(HMENU hmenuShared, LPOLEMENUGROUPWIDTHS lpMenuWidths) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetMenu(HMENU hmenuShared, HOLEMENU holemenu, HWND hwndActiveObject) = 0;
  // The object takes its own menus out first; the container then removes those it added through
  // InsertMenus.
  virtual HRESULT STDMETHODCALLTYPE RemoveMenus(HMENU hmenuShared) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetStatusText(LPCOLESTR pszStatusText) = 0;
  virtual HRESULT STDMETHODCALLTYPE EnableModeless(BOOL fEnable) = 0;
  virtual HRESULT STDMETHODCALLTYPE TranslateAccelerator(LPMSG lpmsg, WORD wID) = 0;
};
typedef IOleInPlaceFrame* LPOLEINPLACEFRAME;

struct IOleInPlaceActiveObject : IOleWindow {
  static constexpr IID uuid = quillo::com::MakeGuid("00000117-0000-0000-C000-000000000046");
  using base_interface = IOleWindow;

  // S_OK when the object used the message, S_FALSE when the container should handle it.
  virtual HRESULT STDMETHODCALLTYPE TranslateAccelerator(LPMSG lpmsg) = 0;
  virtual HRESULT STDMETHODCALLTYPE OnFrameWindowActivate(BOOL fActivate) = 0;
  virtual HRESULT STDMETHODCALLTYPE OnDocWindowActivate(BOOL fActivate) = 0;
  virtual HRESULT STDMETHODCALLTYPE ResizeBorder(LPCRECT prcBorder, IOleInPlaceUIWindow* pUIWindow,
                                                 BOOL fFrameWindow) = 0;
  virtual HRESULT STDMETHODCALLTYPE EnableModeless(BOOL fEnable) = 0;
};
typedef IOleInPlaceActiveObject* LPOLEINPLACEACTIVEOBJECT;

// The container's side of an in-place object.
struct IOleInPlaceSite : IOleWindow {
  static constexpr IID uuid = quillo::com::MakeGuid("00000119-0000-0000-C000-000000000046");
  using base_interface = IOleWindow;

  virtual HRESULT STDMETHODCALLTYPE CanInPlaceActivate() = 0;
  virtual HRESULT STDMETHODCALLTYPE OnInPlaceActivate() = 0;
  virtual HRESULT STDMETHODCALLTYPE OnUIActivate() = 0;
  // Both interface pointers come back with references for the object to release. ppDoc receives
  // null when the document window is the frame itself.
  virtual HRESULT STDMETHODCALLTYPE GetWindowContext(IOleInPlaceFrame** ppFrame, IOleInPlaceUIWindow** ppDoc,
                                                     LPRECT lprcPosRect, LPRECT lprcClipRect,
                                                     LPOLEINPLACEFRAMEINFO lpFrameInfo) = 0;
  virtual HRESULT STDMETHODCALLTYPE Scroll(SIZE scrollExtant) = 0;
  virtual HRESULT STDMETHODCALLTYPE OnUIDeactivate(BOOL fUndoable) = 0;
  virtual HRESULT STDMETHODCALLTYPE OnInPlaceDeactivate() = 0;
  virtual HRESULT STDMETHODCALLTYPE DiscardUndoState() = 0;
  virtual HRESULT STDMETHODCALLTYPE DeactivateAndUndo() = 0;
  // The object does not move itself here: the container answers with SetObjectRects, which may
  // give another rectangle than the one asked for.
  virtual HRESULT STDMETHODCALLTYPE OnPosRectChange(LPCRECT lprcPosRect) = 0;
};
typedef IOleInPlaceSite* LPOLEINPLACESITE;

// Copies of the uuid members under their conventional names; being inline, they can be included in
// several sources without duplicate definitions.
inline constexpr IID IID_IOleInPlaceObject = IOleInPlaceObject::uuid;
inline constexpr IID IID_IOleInPlaceUIWindow = IOleInPlaceUIWindow::uuid;
inline constexpr IID IID_IOleInPlaceFrame = IOleInPlaceFrame::uuid;
inline constexpr IID IID_IOleInPlaceActiveObject = IOleInPlaceActiveObject::uuid;
inline constexpr IID IID_IOleInPlaceSite = IOleInPlaceSite::uuid;
