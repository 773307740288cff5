// Hosting controls in windows (ATL's "AtlAxWin"): AtlAxWinInit registers the window class; a window of it owns one
// windowed-only site (IOleClientSite, IOleInPlaceSiteEx, IOleInPlaceFrame) for one control. A window text that is a
// registered ProgID or a {CLSID} creates that control (SetClientSite first when its misc status asks, InitNew,
// in-place activation at the client rectangle); a text naming no registered class (a URL, HTML) fails the
// creation. WM_SIZE gives the control its extent (HIMETRIC at the screen's pixels per inch) and then its rectangles;
// OnPosRectChange applies the control's rectangle; WM_DESTROY deactivates, closes the control without saving, takes
// the site back and releases it. CAxDialogImpl is a CDialogImpl that calls AtlAxWinInit first.
//
// LoadLibrary of "atl" or "atl.dll" (any case, any folder) answers a module built into platform_atl whose
// GetProcAddress gives AtlAxWinInit, AtlAxAttachControl, AtlAxGetControl and AtlAxCreateControl; no file is ever
// opened for it. Everything runs on the thread of the windows.
#pragma once

#include <atlwin.h>
#include <ole2.h>

#define CAxWindow_ClassName L"AtlAxWin"

// TRUE once the class is registered (also on later calls).
extern "C" BOOL AtlAxWinInit();
// Attaches an initialised control to the host window, closing and releasing one held before. ppUnkContainer, when
// given, receives the site.
extern "C" HRESULT AtlAxAttachControl(IUnknown* pControl, HWND hWnd, IUnknown** ppUnkContainer);
// The control the host window holds (with a reference), E_FAIL when none.
extern "C" HRESULT AtlAxGetControl(HWND h, IUnknown** pp);
// Creates the control a ProgID or {CLSID} names (loaded from the stream when given, else InitNew) and attaches it.
extern "C" HRESULT AtlAxCreateControl(LPCOLESTR lpszName, HWND hWnd, IStream* pStream, IUnknown** ppUnkContainer);

namespace qatl {
// Makes "atl" and "atl.dll" built-in modules. Loading platform_atl does this too; a program that reaches ATL only
// through LoadLibrary calls it at start-up.
void RegisterAtlModule();
}  // namespace qatl

namespace ATL {

// A dialog that may hold "AtlAxWin" controls.
template <class T, class TBase = CWindow>
class CAxDialogImpl : public CDialogImpl<T, TBase> {
public:
    INT_PTR DoModal(HWND parent = ::GetActiveWindow(), LPARAM initParam = 0) {
        AtlAxWinInit();
        return CDialogImpl<T, TBase>::DoModal(parent, initParam);
    }
    HWND Create(HWND parent, LPARAM initParam = 0) {
        AtlAxWinInit();
        return CDialogImpl<T, TBase>::Create(parent, initParam);
    }
};

}  // namespace ATL

#ifndef _ATL_NO_AUTOMATIC_NAMESPACE
using namespace ATL;
#endif
