// Bound procedures, which only our Windows stand-in has (beside qwin32.h): procedure values that stand for a C++
// object, put by the ATL stand-in's window classes in place of a window's or a dialog's procedure.
#pragma once

#include "windef.h"
#include "winuser.h"

namespace qwin32 {

// A window or dialog procedure value made for one object (a C++ window class binds its windows with one): calls go
// to call(context, ...) until it is released, from then on to the fallback given here (null: they answer 0), never
// to the object again. The value is an address in a reserved inaccessible range, so a direct call faults at once;
// every procedure call of the window system (CallWindowProcW, DispatchMessage, SendMessage, a dialog's DWLP_DLGPROC)
// resolves it, and GetWindowLongPtrW(GWLP_WNDPROC) answers it as it was set. Values are never reused. A bound
// procedure is used on the thread of its window; binding and releasing may happen on any thread.
using BoundCall = LRESULT (*)(void* context, HWND window, UINT message, WPARAM wParam, LPARAM lParam);
WNDPROC BindProcedure(BoundCall call, void* context, WNDPROC fallback);
// Later calls go to the fallback; releasing twice, or a value that is not bound, does nothing.
void ReleaseProcedure(WNDPROC bound);
bool IsBoundProcedure(WNDPROC procedure);
// Calls a procedure value as the window system does: a bound one through its object or fallback, null answers 0.
LRESULT CallProcedure(WNDPROC procedure, HWND window, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace qwin32
