// What only our QuilloUI stand-in has: hooks that let tests and the viewer meet every window as it is built and
// every modal loop as it starts (by layout file), a sink for its log, and rendering a window to an image. Qt types
// are declared forward, so this header stays toolkit-free.
#pragma once

#include <functional>
#include <string>

#include "quilloui.h"

class QImage;

namespace qquilloui {

// Called with the layout file and the new window: after create_window built it (create hook), and when run_modal
// has shown it, before its loop waits (modal hook). A test answers a modal box from the modal hook by clicking,
// typing or closing through the same input path real input takes. Null removes the hook.
using WindowHook = std::function<void(const std::wstring& layout, ns_quillo_ui::iwindow* window)>;
void SetCreateHook(WindowHook hook);
void SetModalHook(WindowHook hook);

// Where refused layouts, resource files and foreign-thread calls are reported (one line each); null: stderr.
void SetLogSink(std::function<void(const std::string& line)> sink);

// Every event QuilloUI sends to a window's callbacks, before they run (the viewer prints them). Null removes it.
using EventObserver = std::function<void(ns_quillo_ui::iwindow* window, unsigned message, WPARAM wparam,
                                         LPARAM lparam, ns_quillo_ui::icontrol* control)>;
void SetEventObserver(EventObserver observer);

// Takes a tree drag that its tree's callbacks allowed: the data object's format (kTreeDragFormat) and bytes.
// The OLE layer installs it to run the drag loop; without one the drag ends at once. Null removes it.
using DragStarter = std::function<void(const std::wstring& format, const std::string& bytes)>;
void SetDragStarter(DragStarter starter);
// The starter the factory has from the start: an OLE drag (DoDragDrop, copy or move) of a data object offering the
// bytes in the format registered under its name, with the standard drop source.
DragStarter OleDragStarter();

// A control's rectangle on the screen (for tests that click it).
RECT ScreenRect(ns_quillo_ui::icontrol* control);

// Paints the window's client area as it shows now into an image (works with or without the UI backend).
bool RenderWindow(ns_quillo_ui::iwindow* window, QImage* image);
bool RenderWindowToPng(ns_quillo_ui::iwindow* window, const std::string& path);

}  // namespace qquilloui
