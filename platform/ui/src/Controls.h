// What the dialog manager shares with the system's control classes (STATIC, BUTTON).
#pragma once

#include "wingdi.h"
#include "winuser.h"

namespace qwin32::ui {

// The colours of a control on a dialog when its parent leaves WM_CTLCOLOR* to the default: window text on the 3D
// face; answers the face's brush.
HBRUSH DefaultControlColor(HDC dc);
// Whether a class name is the system class (case does not matter, as with class names).
bool IsClass(const wchar_t* name, const wchar_t* systemClass);

// Registers a control class whose windows keep extraBytes of their own (CS_DBLCLKS, the arrow cursor).
void RegisterControlClass(const wchar_t* name, WNDPROC proc, UINT style, int extraBytes);
// The common controls' classes, registered with the system's classes.
void RegisterTreeView();
void RegisterDateTimePicker();
void RegisterListView();
void RegisterToolTips();

}  // namespace qwin32::ui
