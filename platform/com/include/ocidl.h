/*
 * Declares the binary contracts between a control and its host: method order fixes the vtable
 * layout and each uuid is the identity given to QueryInterface, so changing either breaks callers
 * built against it. A host that wants events can take the event IID from IProvideClassInfo2, look
 * up the matching connection point and attach its sink there. A windowless control has no window
 * of its own, so messages reach it through IOleInPlaceObjectWindowless, and it asks
 * IOleInPlaceSiteWindowless for capture, focus, a DC and repainting. The base interfaces and
 * HACCEL come from oleidl.h.
 */
#pragma once
// Connection points: how an object's event sinks are attached (Advise) and detached (Unadvise); and the interfaces of
// controls: windowless activation, extended views, property notifications, stream persistence, class information.

#include "oaidl.h"
#include "oleidl.h"

struct IConnectionPointContainer;
struct IEnumConnections;
struct IEnumConnectionPoints;

struct IConnectionPoint : IUnknown {
  static constexpr IID uuid = quillo::com::MakeGuid("B196B286-BAB4-101A-B69C-00AA00341D07");
  using base_interface = IUnknown;

  virtual HRESULT STDMETHODCALLTYPE GetConnectionInterface(IID* pIID) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetConnectionPointContainer(IConnectionPointContainer** ppCPC) = 0;
  // The cookie is the sole key for Unadvise, so the caller must keep it. The point holds a
  // reference to the sink until then, which can keep both sides alive in a cycle.
  virtual HRESULT STDMETHODCALLTYPE Advise(IUnknown* pUnkSink, DWORD* pdwCookie) = 0;
  virtual HRESULT STDMETHODCALLTYPE Unadvise(DWORD dwCookie) = 0;
  virtual HRESULT STDMETHODCALLTYPE EnumConnections(IEnumConnections** ppEnum) = 0;
};

struct IConnectionPointContainer : IUnknown {
  static constexpr IID uuid = quillo::com::MakeGuid("B196B284-BAB4-101A-B69C-00AA00341D07");
  using base_interface = IUnknown;

  virtual HRESULT STDMETHODCALLTYPE EnumConnectionPoints(IEnumConnectionPoints** ppEnum) = 0;
  // Looks up by the event interface's IID, not by IID_IConnectionPoint. A point handed out carries
  // a reference that the caller releases.
  virtual HRESULT STDMETHODCALLTYPE FindConnectionPoint(REFIID riid, IConnectionPoint** ppCP) = 0;
};

inline constexpr IID IID_IConnectionPoint = IConnectionPoint::uuid;
inline constexpr IID IID_IConnectionPointContainer = IConnectionPointContainer::uuid;

// ---- Controls
#define DISPID_ENABLED (-514)

// The container's way to hear of property changes (a control's IPropertyNotifySink connection point).
struct IPropertyNotifySink : IUnknown {
  static constexpr IID uuid = quillo::com::MakeGuid("9BFBBC02-EFF1-101A-84ED-00AA00341D07");
  using base_interface = IUnknown;

  // A dispID of -1 (DISPID_UNKNOWN) means that several properties may have changed, so the sink
  // rereads whatever it shows.
  virtual HRESULT STDMETHODCALLTYPE OnChanged(DISPID dispID) = 0;
  // S_OK lets the property change, S_FALSE refuses it.
  virtual HRESULT STDMETHODCALLTYPE OnRequestEdit(DISPID dispID) = 0;
};

typedef struct tagCONTROLINFO {
  // Size of the structure in bytes, set before the call so that the callee can tell which layout
  // it was given.
  ULONG cb;
  HACCEL hAccel;
  USHORT cAccel;
  DWORD dwFlags;
} CONTROLINFO, *LPCONTROLINFO;

struct IOleControl : IUnknown {
  static constexpr IID uuid = quillo::com::MakeGuid("B196B288-BAB4-101A-B69C-00AA00341D07");
  using base_interface = IUnknown;

  virtual HRESULT STDMETHODCALLTYPE GetControlInfo(CONTROLINFO* pCI) = 0;
  // Called after the container has matched a keystroke against the accelerator table that
  // GetControlInfo reported.
  virtual HRESULT STDMETHODCALLTYPE OnMnemonic(MSG* pMsg) = 0;
  virtual HRESULT STDMETHODCALLTYPE OnAmbientPropertyChange(DISPID dispID) = 0;
  // Calls nest: after two TRUE calls it takes two FALSE calls before events flow again.
  virtual HRESULT STDMETHODCALLTYPE FreezeEvents(BOOL bFreeze) = 0;
};

// An object that saves itself to a stream and can start empty.
struct IPersistStreamInit : IPersist {
  static constexpr IID uuid = quillo::com::MakeGuid("7FD52380-4E07-101B-AE2D-08002B2EC713");
  using base_interface = IPersist;

  // S_OK means dirty and S_FALSE means unchanged. Both pass SUCCEEDED, so compare with S_OK.
  virtual HRESULT STDMETHODCALLTYPE IsDirty() = 0;
  // An alternative to InitNew: an object is initialised by one or the other, not by both.
  virtual HRESULT STDMETHODCALLTYPE Load(LPSTREAM pStm) = 0;
  // With fClearDirty FALSE the object stays dirty, as when a copy is saved elsewhere.
  virtual HRESULT STDMETHODCALLTYPE Save(LPSTREAM pStm, BOOL fClearDirty) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetSizeMax(ULARGE_INTEGER* pCbSize) = 0;
  virtual HRESULT STDMETHODCALLTYPE InitNew() = 0;
};
typedef IPersistStreamInit* LPPERSISTSTREAMINIT;

#define GUIDKIND_DEFAULT_SOURCE_DISP_IID 1
struct IProvideClassInfo : IUnknown {
  static constexpr IID uuid = quillo::com::MakeGuid("B196B283-BAB4-101A-B69C-00AA00341D07");
  using base_interface = IUnknown;

  virtual HRESULT STDMETHODCALLTYPE GetClassInfo(ITypeInfo** ppTI) = 0;
};
struct IProvideClassInfo2 : IProvideClassInfo {
  static constexpr IID uuid = quillo::com::MakeGuid("A6BC3AC0-DBAA-11CE-9DE3-00AA004BB851");
  using base_interface = IProvideClassInfo;

  // GUIDKIND_DEFAULT_SOURCE_DISP_IID: the IID of the object's default event interface.
  virtual HRESULT STDMETHODCALLTYPE GetGUID(DWORD dwGuidKind, GUID* pGUID) = 0;
};

// Windowless objects: the container passes them their window messages.
struct IOleInPlaceObjectWindowless : IOleInPlaceObject {
  static constexpr IID uuid = quillo::com::MakeGuid("1C2056CC-5EF4-101B-8BC8-00AA003E3B29");
  using base_interface = IOleInPlaceObject;

  // S_OK when the object handled the message (result set), S_FALSE when not.
  virtual HRESULT STDMETHODCALLTYPE OnWindowMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* plResult) = 0;
  // A windowless object has no HWND to pass to RegisterDragDrop, so the container fetches its
  // target here and forwards drags to it.
  virtual HRESULT STDMETHODCALLTYPE GetDropTarget(IDropTarget** ppDropTarget) = 0;
};

#define ACTIVATE_WINDOWLESS 1
struct IOleInPlaceSiteEx : IOleInPlaceSite {
  static constexpr IID uuid = quillo::com::MakeGuid("9C2CAD80-3424-11CF-B670-00AA004CD6D8");
  using base_interface = IOleInPlaceSite;

  // dwFlags carries ACTIVATE_WINDOWLESS when the object activates without a window. pfNoRedraw is
  // an output: TRUE tells the object that it need not redraw itself.
  virtual HRESULT STDMETHODCALLTYPE OnInPlaceActivateEx(BOOL* pfNoRedraw, DWORD dwFlags) = 0;
  virtual HRESULT STDMETHODCALLTYPE OnInPlaceDeactivateEx(BOOL fNoRedraw) = 0;
  virtual HRESULT STDMETHODCALLTYPE RequestUIActivate() = 0;
};

struct IOleInPlaceSiteWindowless : IOleInPlaceSiteEx {
  static constexpr IID uuid = quillo::com::MakeGuid("922EADA0-3424-11CF-B670-00AA004CD6D8");
  using base_interface = IOleInPlaceSiteEx;

  // S_FALSE is a refusal that still passes SUCCEEDED; the object then has to create a window
  // instead.
  virtual HRESULT STDMETHODCALLTYPE CanWindowlessActivate() = 0;
  // The answer is the result code itself: S_OK when this object has the capture, S_FALSE when not.
  // GetFocus works the same way.
  virtual HRESULT STDMETHODCALLTYPE GetCapture() = 0;
  virtual HRESULT STDMETHODCALLTYPE SetCapture(BOOL fCapture) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetFocus() = 0;
  virtual HRESULT STDMETHODCALLTYPE SetFocus(BOOL fFocus) = 0;
  // Pair each successful call with ReleaseDC, since the container may finish its painting only
  // then.
  virtual HRESULT STDMETHODCALLTYPE GetDC(LPCRECT pRect, DWORD grfFlags, HDC* phDC) = 0;
  virtual HRESULT STDMETHODCALLTYPE ReleaseDC(HDC hDC) = 0;
  virtual HRESULT STDMETHODCALLTYPE InvalidateRect(LPCRECT pRect, BOOL fErase) = 0;
  virtual HRESULT STDMETHODCALLTYPE InvalidateRgn(HRGN hRGN, BOOL fErase) = 0;
  virtual HRESULT STDMETHODCALLTYPE ScrollRect(INT dx, INT dy, LPCRECT pRectScroll, LPCRECT pRectClip) = 0;
  virtual HRESULT STDMETHODCALLTYPE AdjustRect(LPRECT prc) = 0;
  // Default handling for messages the object leaves alone, in place of DefWindowProc, which would
  // need a window.
  virtual HRESULT STDMETHODCALLTYPE OnDefWindowMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* plResult) = 0;
};

// Views that say whether they are opaque and answer hit tests.
enum tagVIEWSTATUS : DWORD {
  // Bits that may be combined: 1 | 4 = 5 reports both VIEWSTATUS_OPAQUE and
  // VIEWSTATUS_DVASPECTOPAQUE.
  VIEWSTATUS_OPAQUE = 1,
  VIEWSTATUS_SOLIDBKGND = 2,
  VIEWSTATUS_DVASPECTOPAQUE = 4,
  VIEWSTATUS_DVASPECTTRANSPARENT = 8,
};
enum tagHITRESULT : DWORD {
  // Ordered grades, not bits: 3 is a hit, not TRANSPARENT combined with CLOSE.
  HITRESULT_OUTSIDE = 0,
  HITRESULT_TRANSPARENT = 1,
  HITRESULT_CLOSE = 2,
  HITRESULT_HIT = 3,
};
typedef struct tagExtentInfo {
  ULONG cb;
  DWORD dwExtentMode;
  SIZEL sizelProposed;
} DVEXTENTINFO;

struct IViewObjectEx : IViewObject2 {
  static constexpr IID uuid = quillo::com::MakeGuid("3AF24292-0C96-11CE-A0CF-00AA00600AB8");
  using base_interface = IViewObject2;

  virtual HRESULT STDMETHODCALLTYPE GetRect(DWORD dwAspect, LPRECTL pRect) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetViewStatus(DWORD* pdwStatus) = 0;
  // The verdict is in pHitResult; a success code alone does not mean that the point was hit.
  virtual HRESULT STDMETHODCALLTYPE QueryHitPoint(DWORD dwAspect, LPCRECT pRectBounds, POINT ptlLoc, LONG lCloseHint,
                                                  DWORD* pHitResult) = 0;
  virtual HRESULT STDMETHODCALLTYPE QueryHitRect(DWORD dwAspect, LPCRECT pRectBounds, LPCRECT pRectLoc,
                                                 LONG lCloseHint, DWORD* pHitResult) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetNaturalExtent(DWORD dwAspect, LONG lindex, DVTARGETDEVICE* ptd,
                                                     HDC hicTargetDev, DVEXTENTINFO* pExtentInfo,
                                                     LPSIZEL pSizel) = 0;
};

inline constexpr IID IID_IPropertyNotifySink = IPropertyNotifySink::uuid;
inline constexpr IID IID_IOleControl = IOleControl::uuid;
inline constexpr IID IID_IPersistStreamInit = IPersistStreamInit::uuid;
inline constexpr IID IID_IProvideClassInfo = IProvideClassInfo::uuid;
inline constexpr IID IID_IProvideClassInfo2 = IProvideClassInfo2::uuid;
inline constexpr IID IID_IOleInPlaceObjectWindowless = IOleInPlaceObjectWindowless::uuid;
inline constexpr IID IID_IOleInPlaceSiteEx = IOleInPlaceSiteEx::uuid;
inline constexpr IID IID_IOleInPlaceSiteWindowless = IOleInPlaceSiteWindowless::uuid;
inline constexpr IID IID_IViewObjectEx = IViewObjectEx::uuid;
