// What the dialog manager shares with the system's control classes (STATIC, BUTTON).
#pragma once

#include <vector>

#include "wingdi.h"
#include "winuser.h"

namespace qwin32::ui {

// The colours of a control on a dialog when its parent leaves WM_CTLCOLOR* to the default: window text on the 3D
// face; answers the face's brush.
HBRUSH DefaultControlColor(HDC dc);
// Whether a class name is the system class (case does not matter, as with class names).
bool IsClass(const wchar_t* name, const wchar_t* systemClass);
// The BS_ type of a BUTTON control; ~0 for a control of another class.
DWORD ButtonTypeOf(HWND control);

// The controls of a control's group among its siblings, in order (a group starts at a control with WS_GROUP and
// runs to the next one), and where the control is in it.
std::vector<HWND> GroupOf(HWND control, size_t* index);

// Registers a control class whose windows keep extraBytes of their own (CS_DBLCLKS, the arrow cursor).
void RegisterControlClass(const wchar_t* name, WNDPROC proc, UINT style, int extraBytes);
// The common controls' classes, registered with the system's classes.
void RegisterTreeView();
void RegisterDateTimePicker();
void RegisterListView();
void RegisterToolTips();

}  // namespace qwin32::ui
