// Qt's widget dialogs run for the window system: window-modal over an owner inside a message loop of ours on the UI
// thread (the standard dialogs and message boxes without a handler).
#pragma once

#include <string>

#include "windows.h"

class QDialog;
class QWidget;

namespace qwin32::ui {

// The widget showing the owner's top-level window; null for none.
QWidget* OwnerWidget(HWND owner);
// Runs the dialog window-modal over the owner until it finishes; the owner takes no input meanwhile, and a dialog
// whose owner goes away is rejected. True when it was accepted and the owner (if any) still lives.
bool RunQtDialog(QDialog& dialog, HWND owner);
// A message box as a QMessageBox with the type's buttons, icon and default button; answers the button's ID*
// value. Esc or closing answers IDCANCEL where a Cancel button is, IDOK for a lone OK, and is refused otherwise.
// An owner going away answers IDCANCEL.
int AskQtMessageBox(HWND owner, const std::wstring& text, const std::wstring& caption, UINT type);

}  // namespace qwin32::ui
