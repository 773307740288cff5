// What only our UI stand-in has: the Qt backend that shows windows, the Qt objects behind GDI handles, for
// stand-ins that paint with Qt themselves (QuilloUI) and for tests, and the table that maps font faces to font files. Qt types are declared forward, so
// this header stays toolkit-free.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <oleidl.h>

#include "wingdi.h"

class QPainter;
class QImage;
class QWidget;

namespace qwin32 {

// The painter behind a DC, opened on its bitmap with the DC's origin and clip region applied; null for a DC without
// a bitmap or a bad handle. It stays the DC's: drawing through it and through GDI interleaves in call order until
// the DC is deleted or its bitmap selected out. The caller restores any state it changes (save/restore).
QPainter* DcPainter(HDC dc);

// A copy of a bitmap's pixels as a Format_ARGB32 image, top row first; false for a bad handle.
bool BitmapImage(HBITMAP bitmap, QImage* image);
// A new 32-bit bitmap holding the image (converted to Format_ARGB32).
HBITMAP CreateBitmapFromImage(const QImage& image);

// Whether the address is a live Gdiplus::Bitmap of this process (for code that is handed such addresses as numbers).
bool IsLiveGdiplusBitmap(const void* address);

// How font faces resolve to fonts. A face in faces (matched without case) loads that font file; any other face
// loads an installed family of that name when installedFamilies is set, else fallbackFile.
struct FontTable {
    std::map<std::wstring, std::string> faces;
    std::string fallbackFile;
    bool installedFamilies = true;
};
// The default table: the Windows faces the client names map to WenQuanYi Micro Hei.
FontTable DefaultFontTable();
// Replaces the table; every font resolves again at its next use.
void SetFontTable(const FontTable& table);

// The rich edit control's class ("RichEdit20W", richedit.h) and its built-in module RICHED20.DLL: registered when
// platform_ui is loaded and again by AttachUiBackend; a program without the backend may call it (any thread, once
// or more).
void RegisterRichEditClass();

// Registers the system's control classes STATIC and BUTTON (and the dialog class), once. AttachUiBackend and the
// first dialog do it; a program that makes such windows without either calls it first.
void RegisterSystemClasses();

// ---- standard dialogs
// The file, font and folder pickers (commdlg.h, SHBrowseForFolderW) ask the handler when one is set, and it answers
// for the user (tests do so); otherwise, with the Qt backend attached, Qt's own dialog is shown window-modal inside a
// modal loop of ours; without either they answer cancel. The callers' structures are filled from the answer as the
// request's flags say.
struct StandardDialogRequest {
    enum class Kind { Open, Save, Font, Folder } kind = Kind::Open;
    HWND owner = nullptr;
    std::wstring title;
    std::vector<std::pair<std::wstring, std::wstring>> filters;  // description and patterns ("*.png;*.jpg")
    int filterIndex = 1;                                         // 1-based
    std::wstring initialFolder;
    std::wstring initialName;
    std::wstring defaultExtension;
    DWORD flags = 0;  // OFN_*, CF_* or BIF_* flags
    LOGFONTW font = {};
    int pointSize = 0;  // tenths of a point
    COLORREF color = 0;
    int minSize = 0, maxSize = 0;  // CF_LIMITSIZE, in points
};
struct StandardDialogAnswer {
    bool accepted = false;
    std::vector<std::wstring> paths;  // the chosen file (or files) or folder
    int filterIndex = 0;              // the filter in use at the end, 0: as asked
    LOGFONTW font = {};               // lfHeight may be 0 when pointSize is given
    int pointSize = 0;                // tenths of a point
    COLORREF color = 0;
};
using StandardDialogHandler = std::function<StandardDialogAnswer(const StandardDialogRequest& request)>;
// Null removes the handler.
void SetStandardDialogHandler(StandardDialogHandler handler);

// ---- the Qt backend
// Attaches the Qt backend on the calling thread, which becomes the UI thread (a QApplication must exist): its
// visible top-level windows appear, each as a frameless Qt window presenting the window's surface, and Qt's input
// reaches them. DetachUiBackend (on the same thread) hides them; they stay valid and toolkit-free.
void AttachUiBackend();
void DetachUiBackend();
// What the window shows now (its window rectangle, frame, hosted widgets and alpha included) as Format_ARGB32;
// false when the backend does not show it.
bool GrabWindow(HWND window, QImage* image);
bool GrabWindowToPng(HWND window, const std::string& path);
// Hosts a Qt widget in a child window of the UI thread: it follows the window's rectangle, visibility, enabled
// state and clip, lies above what the surface shows there, and takes the keyboard focus with the window. The
// caller keeps owning the widget. False for a window that is not a child of the UI thread.
bool HostWidget(HWND window, QWidget* widget);
// The Qt window that shows a window's top-level window (null when none), for tests that send Qt events.
QWidget* WindowWidget(HWND window);

// ---- the clipboard and drag and drop
// A data object of this process: SetData stores media (a copy when fRelease is FALSE; the same format and medium
// type replaces), GetData hands out copies, QueryGetData and EnumFormatEtc answer the formats in the order set. One
// reference for the caller.
IDataObject* NewDataObject();
// The standard drop source: Esc cancels, letting the left button go drops, the cursors are the defaults. One
// reference for the caller.
IDropSource* NewDropSource();
// A CF_HDROP block (moveable) listing the paths, wide, with the drop point.
HGLOBAL MakeDropFiles(const std::vector<std::wstring>& paths, POINT point, bool nonClient);
// The text of a CF_UNICODETEXT block, or of a CF_TEXT or CF_OEMTEXT block in code page 936, up to its terminator,
// read within GlobalSize; a block without a terminator reads as empty.
std::wstring ReadClipboardText(HGLOBAL block, UINT format);
// The drag-image helper's calls since the last clear, in order: "DragEnter x,y effect", "DragOver x,y effect",
// "DragLeave", "Drop x,y effect", "Show 0|1".
std::vector<std::string> DragHelperCalls();
void ClearDragHelperCalls();

}  // namespace qwin32
