// Drag and drop inside platform_ui: what the Qt backend calls for drops from other programs and for destroyed
// windows.
#pragma once

#include "windows.h"

class QDropEvent;
class QDragLeaveEvent;
class QWidget;

namespace qwin32::ui::dnd {

// A drag from another program over (or dropped on) a top-level window's widget: delivered to the registered target
// under the point as a data object of its MIME data; the event's action is the effect the target chose.
void ExternalDragMove(QWidget* widget, QDropEvent* event);
void ExternalDragLeave();
void ExternalDrop(QWidget* widget, QDropEvent* event);

// The window is gone: its drop target is revoked.
void WindowDestroyed(HWND window);

}  // namespace qwin32::ui::dnd
