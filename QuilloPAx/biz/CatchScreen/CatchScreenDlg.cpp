// The screen capture (see CatchScreenDlg.h).
#include "CatchScreenDlg.h"

#include <atldlgs.h>
#include <atlimage.h>
#include <fcntl.h>
#include <qwin32.h>
#include <shlobj.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cwctype>
#include <filesystem>
#include <system_error>

#include "QuilloPAx/Main/util/HostFolders.h"
#include "QuilloPAx/Main/util/ZQLog.h"
#include "QuilloPAx/UI/MsgBox.h"

namespace fs = std::filesystem;

namespace {

constexpr wchar_t kCaption[] = L"Quillo企业版";
constexpr COLORREF kGrey = 0x808080;

// Registers an empty popup template under the dialog's IDD, so the dialog can be created without a
// template resource. The static makes the registration happen once per process.
void RegisterTemplate() {
    static const bool registered = [] {
        qwin32::DialogTemplate empty;
        empty.style = WS_POPUP;
        qwin32::RegisterDialogTemplate(_AtlBaseModule.GetResourceInstance(), MAKEINTRESOURCEW(CCatchScreenDlg::IDD),
                                       empty);
        return true;
    }();
    (void)registered;
}

// Returns a memory DC with a new screen-compatible bitmap selected. The caller keeps the bitmap
// and the replaced object, since FreeCanvas needs both.
HDC MakeCanvas(HDC screen, int width, int height, HBITMAP* bitmap, HGDIOBJ* old) {
    HDC dc = CreateCompatibleDC(screen);
    *bitmap = CreateCompatibleBitmap(screen, width, height);
    *old = SelectObject(dc, *bitmap);
    return dc;
}

// A bitmap cannot be deleted while a DC holds it, so the old object goes back first. Null handles
// are accepted, which covers a dialog destroyed before OnInitDialog ran.
void FreeCanvas(HDC& dc, HBITMAP& bitmap, HGDIOBJ old) {
    if (dc) {
        SelectObject(dc, old);
        DeleteDC(dc);
    }
    if (bitmap) DeleteObject(bitmap);
    dc = nullptr;
    bitmap = nullptr;
}

// "pic_" and the local time to the millisecond without its year.
std::wstring CaptureName() {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    wchar_t stamp[32];
    // Seventeen digits are written and the first four, the year, are skipped on return; a capture
    // at 14:07:09.042 ends in 140709042.
    std::swprintf(stamp, 32, L"%04d%02d%02d%02d%02d%02d%03d", now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute,
                  now.wSecond, now.wMilliseconds);
    return L"pic_" + std::wstring(stamp + 4);
}

// A new file for a capture in folder, made so that no other capture gets it: name.png, name_1.png, ...
std::wstring NewCaptureFile(const std::wstring& folder) {
    const std::wstring name = CaptureName();
    // The first try has no suffix, later ones run from _1 to _999; after that the result is empty.
    for (int n = 0; n < 1000; ++n) {
        const fs::path path = fs::path(folder) / (name + (n ? L"_" + std::to_wstring(n) : std::wstring()) + L".png");
        // O_EXCL makes the check and the creation one step, so two captures in the same
        // millisecond cannot get the same name. The empty file stays behind to hold the name until
        // the picture is written over it.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
            return path.wstring();
        }
        // Only a taken name is worth another try; a missing folder or a denied write would fail
        // for each number.
        if (errno != EEXIST) break;
    }
    return std::wstring();
}

// The picture in the format its name's extension gives (PNG for any other), written beside it first.
bool SavePicture(const ATL::CImage& picture, const std::wstring& target) {
    const fs::path path(target);
    std::wstring extension = path.extension().wstring();
    // Lower-cased so that .JPG selects JPEG just as .jpg does.
    for (wchar_t& c : extension) c = static_cast<wchar_t>(std::towlower(c));
    GUID format = Gdiplus::ImageFormatPNG;
    if (extension == L".bmp") format = Gdiplus::ImageFormatBMP;
    if (extension == L".jpg" || extension == L".jpeg") format = Gdiplus::ImageFormatJPEG;
    if (extension == L".gif") format = Gdiplus::ImageFormatGIF;
    // shot.png is first written as .shot.png.saving in the same folder, which keeps the rename on
    // one file system. The name then ends in .saving, so the format has to be passed to Save
    // explicitly.
    const fs::path temp = path.parent_path() / (L"." + path.filename().wstring() + L".saving");
    // A failed write removes the partial file and leaves an existing target untouched.
    if (FAILED(picture.Save(temp.wstring().c_str(), format))) {
        std::error_code ignored;
        fs::remove(temp, ignored);
        return false;
    }
    std::error_code error;
    fs::rename(temp, path, error);
    if (error) fs::remove(temp, error);
    return !error;
}

}  // namespace

// Turns toolbar commands into calls on the dialog; other messages and events without a control are
// ignored.
void CCatchScreenToolEvent::on_event(unsigned message, WPARAM, LPARAM, int&, ns_quillo_ui::icontrol* control) {
    if (message != ns_quillo_ui::kEventCommand || control == nullptr) return;
    switch (control->get_id()) {
    case screen_snap_page::kCancelSelection: m_owner->CancelSelection(); break;
    case screen_snap_page::kSaveAs: m_owner->SaveAs(); break;
    case screen_snap_page::kClose: m_owner->Close(); break;
    case screen_snap_page::kFinish: m_owner->Finish(); break;
    default: break;
    }
}

// The template has to be registered before the dialog window is created from it.
CCatchScreenDlg::CCatchScreenDlg() : m_cross(LoadCursorW(nullptr, IDC_CROSS)) {
    RegisterTemplate();
    m_screenWidth = GetSystemMetrics(SM_CXSCREEN);
    m_screenHeight = GetSystemMetrics(SM_CYSCREEN);
}

CCatchScreenDlg::~CCatchScreenDlg() {
    m_toolbar.destroy();
    FreeCanvas(m_screenDC, m_screen, m_oldScreen);
    FreeCanvas(m_dimmedDC, m_dimmed, m_oldDimmed);
    FreeCanvas(m_bufferDC, m_buffer, m_oldBuffer);
    if (m_font) DeleteObject(m_font);
}

// The order matters: the desktop is copied while this window is still hidden, then the dimmed copy
// is derived from it, and only at the end is the window shown over the whole screen.
LRESULT CCatchScreenDlg::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&) {
    m_screenWidth = GetSystemMetrics(SM_CXSCREEN);
    m_screenHeight = GetSystemMetrics(SM_CYSCREEN);
    const int w = m_screenWidth, h = m_screenHeight;
    HDC screen = ::GetDC(nullptr);
    m_screenDC = MakeCanvas(screen, w, h, &m_screen, &m_oldScreen);
    BitBlt(m_screenDC, 0, 0, w, h, screen, 0, 0, SRCCOPY);
    m_dimmedDC = MakeCanvas(screen, w, h, &m_dimmed, &m_oldDimmed);
    HBRUSH grey = CreateSolidBrush(kGrey);
    RECT all{0, 0, w, h};
    FillRect(m_dimmedDC, &all, grey);
    DeleteObject(grey);
    // A constant alpha of 128 mixes the screen about half and half with the grey: white comes out
    // near 192 and black near 64.
    AlphaBlend(m_dimmedDC, 0, 0, w, h, m_screenDC, 0, 0, w, h, BLENDFUNCTION{AC_SRC_OVER, 0, 128, 0});
    m_bufferDC = MakeCanvas(screen, w, h, &m_buffer, &m_oldBuffer);
    ::ReleaseDC(nullptr, screen);
    // The height is -MulDiv(9, 96, 72) = -12; a negative height asks for 12 pixel characters
    // rather than 12 pixel cells.
    m_font = CreateFontW(-MulDiv(9, 96, 72), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, GB2312_CHARSET, 0, 0, 0, 0,
                         L"宋体");
    m_tracker.m_owner = m_hWnd;
    // A missing toolbar is only logged, since a double click or the OK command can still finish
    // the capture.
    if (!m_toolbar.create(m_hWnd, Util::ResolveInstallPath(L"theme/config/screen_snap_page.xml"), &m_toolEvent))
        ZQLOG_ERROR(L"The capture toolbar cannot be built");
    SetWindowPos(HWND_TOPMOST, 0, 0, w, h, SWP_SHOWWINDOW);
    // Without an input context the window receives plain keys instead of starting an IME
    // composition; the previous context is kept in m_imc.
    m_imc = ImmAssociateContext(m_hWnd, nullptr);
    return TRUE;
}

// Draws nothing itself: BeginPaint sends WM_ERASEBKGND, whose handler paints the frame. A redraw
// therefore has to invalidate with erasing, as Invalidate() does by default.
LRESULT CCatchScreenDlg::OnPaint(UINT, WPARAM, LPARAM, BOOL&) {
    PAINTSTRUCT paint;
    BeginPaint(&paint);
    EndPaint(&paint);
    return 0;
}

LRESULT CCatchScreenDlg::OnEraseBkgnd(UINT, WPARAM wParam, LPARAM, BOOL&) {
    DrawFrame(reinterpret_cast<HDC>(wParam));
    return 1;
}

// Sides swapped by a drag are put in order before clipping, because IntersectRect treats an
// inverted rectangle as empty. On a 1920 by 1080 screen {300, 200, -50, 100} gives {0, 100, 300,
// 200}.
RECT CCatchScreenDlg::ClippedSelection() const {
    RECT selection = m_tracker.m_rect;
    if (selection.left > selection.right) std::swap(selection.left, selection.right);
    if (selection.top > selection.bottom) std::swap(selection.top, selection.bottom);
    const RECT screen{0, 0, m_screenWidth, m_screenHeight};
    RECT clipped{};
    IntersectRect(&clipped, &selection, &screen);
    return clipped;
}

// Builds the frame in the buffer and copies it out in one step, so no half-drawn state is seen.
// The selection looks bright because its part of the untouched screen copy is laid over the dimmed
// one.
void CCatchScreenDlg::DrawFrame(HDC dc) {
    if (!m_bufferDC) return;
    const int w = m_screenWidth, h = m_screenHeight;
    BitBlt(m_bufferDC, 0, 0, w, h, m_dimmedDC, 0, 0, SRCCOPY);
    if (m_hasSelection) {
        const RECT clipped = ClippedSelection();
        if (!IsRectEmpty(&clipped))
            BitBlt(m_bufferDC, clipped.left, clipped.top, clipped.right - clipped.left, clipped.bottom - clipped.top,
                   m_screenDC, clipped.left, clipped.top, SRCCOPY);
        if (!IsRectEmpty(&m_tracker.m_rect)) m_tracker.Draw(m_bufferDC);
    }
    // Drawn last so that the selection and its frame cannot cover the box.
    if (m_readoutShown) DrawReadout(m_bufferDC);
    if (dc) BitBlt(dc, 0, 0, w, h, m_bufferDC, 0, 0, SRCCOPY);
}

// Prefers the space above and to the right of the point, moves left when the right edge would be
// crossed, and goes below when there is no room above.
RECT CCatchScreenDlg::ReadoutRect(int x, int y) const {
    RECT box{x + 3, y - kReadoutHeight - 3, x + kReadoutWidth + 3, y - 3};
    if (x + kReadoutWidth + 3 > m_screenWidth) {
        box.left = x - kReadoutWidth - 6;
        box.right = x - 3;
        if (y - kReadoutHeight - 3 < 0) {
            box.top = y + 3;
            box.bottom = y + kReadoutHeight + 3;
        }
    }
    // Reached with a negative top only if the box fits on the right, as the branch above has
    // already dealt with the other case. A point at (0, 0) puts the box's corner at (3, 3).
    if (box.top < 0) box = RECT{x + 3, y + 3, x + kReadoutWidth + 3, y + kReadoutHeight + 3};
    return box;
}

void CCatchScreenDlg::DrawReadout(HDC dc) {
    const RECT clipped = ClippedSelection();
    POINT cursor{};
    GetCursorPos(&cursor);
    ScreenToClient(&cursor);
    // The pixel is read before the box is painted, otherwise the box's own grey could be reported.
    const COLORREF colour = GetPixel(dc, cursor.x + 3, cursor.y + 3);
    RECT box = ReadoutRect(clipped.left, clipped.top);
    HBRUSH fill = CreateSolidBrush(kGrey);
    FillRect(dc, &box, fill);
    DeleteObject(fill);
    FrameRect(dc, &box, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    wchar_t text[96];
    std::swprintf(text, 96, L" 区域大小%d*%d\n 当前位置RGB:(%d,%d,%d)", static_cast<int>(clipped.bottom - clipped.top),
                  static_cast<int>(clipped.right - clipped.left), GetRValue(colour), GetGValue(colour),
                  GetBValue(colour));
    HGDIOBJ oldFont = SelectObject(dc, m_font);
    const int oldMode = SetBkMode(dc, TRANSPARENT);
    const COLORREF oldColour = SetTextColor(dc, RGB(255, 255, 255));
    RECT textBox = box;
    textBox.top += 2;
    DrawTextW(dc, text, -1, &textBox, DT_LEFT | DT_TOP);
    // The hint sits on the box's last line whatever the font's line height, so that it is never cut off.
    textBox = box;
    textBox.bottom -= 2;
    DrawTextW(dc, L" 双击可以快速完成截图。", -1, &textBox, DT_LEFT | DT_BOTTOM | DT_SINGLELINE);
    // The buffer DC is reused for later frames, so its text colour, mode and font are put back.
    SetTextColor(dc, oldColour);
    SetBkMode(dc, oldMode);
    SelectObject(dc, oldFont);
}

// The tracker chooses the cursor only over a selection that is no longer being drawn. Returning
// TRUE keeps the default handling from replacing it.
LRESULT CCatchScreenDlg::OnSetCursor(UINT, WPARAM, LPARAM, BOOL&) {
    if (m_drawing || !m_hasSelection || !m_tracker.SetCursor(m_hWnd)) ::SetCursor(m_cross);
    return TRUE;
}

LRESULT CCatchScreenDlg::OnOK(WORD, WORD, HWND, BOOL&) {
    if (m_hasSelection) Finish();
    return 0;
}

LRESULT CCatchScreenDlg::OnCancel(WORD, WORD, HWND, BOOL&) {
    EndDialog(IDCANCEL);
    return 0;
}

LRESULT CCatchScreenDlg::OnMouseMove(UINT, WPARAM, LPARAM lParam, BOOL&) {
    if (m_drawing) {
        m_readoutShown = true;
        const POINT at{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        // The corners are sorted, so a drag in any direction gives an ordered rectangle: from
        // (300, 200) to (100, 250) it is {100, 200, 300, 250}.
        m_tracker.m_rect = RECT{std::min(m_start.x, at.x), std::min(m_start.y, at.y), std::max(m_start.x, at.x),
                                std::max(m_start.y, at.y)};
        Invalidate();
    } else if (m_readoutShown) {
        Invalidate();  // its colour follows the cursor
    }
    return 0;
}

LRESULT CCatchScreenDlg::OnLButtonDown(UINT, WPARAM, LPARAM lParam, BOOL&) {
    const POINT at{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    if (m_tracker.HitTest(at) == pcapp::CMyTracker::hitNothing) {
        // A press outside an existing selection does nothing; that selection must be cancelled
        // before a new one can start.
        if (m_hasSelection) return 0;
        m_drawing = true;
        m_start = at;
        m_hasSelection = true;
        // Starts empty, which is how OnLButtonUp recognises a click without a drag.
        m_tracker.m_rect = RECT{at.x, at.y, at.x, at.y};
    } else {
        // The drag loop takes the button's release: the toolbar follows the selection here.
        if (m_tracker.Track(m_hWnd, at) && m_finished) PlaceToolbar();
        // Pulling a handle past the opposite side can invert the rectangle, and IsRectEmpty would
        // then report it as empty and block the double click.
        m_tracker.NormalizeRect();
    }
    Invalidate();
    return 0;
}

// Aligns the toolbar with the selection's right side, or with its left when right is below 102. It
// goes below if 27 pixels are free, else above, else inside. At a screen height of 1080, bottom
// 1000 gives y 1002; bottom 1070 gives 473 for top 500 and 1043 for top 10.
void CCatchScreenDlg::PlaceToolbar() {
    const RECT& r = m_tracker.m_rect;
    const int x = r.right < 102 ? r.left + 2 : r.right - 102;
    int y = r.top - 27;
    if (r.bottom + 27 <= m_screenHeight) y = r.bottom + 2;
    else if (r.top <= 26) y = r.bottom - 27;
    m_toolbar.move_to(x, y);
    m_toolbar.show(true);
}

// Ends the drawing. A drag with no width or no height counts as a click and is dropped.
LRESULT CCatchScreenDlg::OnLButtonUp(UINT, WPARAM, LPARAM, BOOL&) {
    if (IsRectEmpty(&m_tracker.m_rect)) {
        // A click without a drag.
        DropSelection();
    } else {
        PlaceToolbar();
        // Capture refuses to work until this is set.
        m_finished = true;
        m_drawing = false;
    }
    Invalidate();
    return 0;
}

LRESULT CCatchScreenDlg::OnLButtonDblClk(UINT, WPARAM, LPARAM, BOOL&) {
    if (m_hasSelection && !IsRectEmpty(&m_tracker.m_rect)) Finish();
    return 0;
}

// Steps back one stage at a time: the first right click drops the selection, the next closes the
// dialog.
LRESULT CCatchScreenDlg::OnRButtonUp(UINT, WPARAM, LPARAM, BOOL&) {
    if (m_hasSelection) CancelSelection();
    else EndDialog(IDCANCEL);
    return 0;
}

// Returns to the state before the first press. The rectangle is empty and lies off the screen, so
// Capture would reject it too.
void CCatchScreenDlg::DropSelection() {
    m_hasSelection = m_drawing = m_readoutShown = m_finished = false;
    m_tracker.m_rect = RECT{-1, -1, -1, -1};
    m_toolbar.show(false);
}

void CCatchScreenDlg::CancelSelection() {
    if (!m_hasSelection) {
        EndDialog(IDCANCEL);
        return;
    }
    DropSelection();
    Invalidate();
}

void CCatchScreenDlg::Close() {
    // CancelSelection ends the dialog itself when nothing is selected, so it is called only with a
    // selection and EndDialog runs once.
    if (m_hasSelection) CancelSelection();
    EndDialog(IDCANCEL);
}

void CCatchScreenDlg::Finish() {
    // Must precede CancelSelection, which clears both the rectangle and the finished flag that
    // Capture reads.
    Capture(m_tracker.m_rect, std::wstring());
    CancelSelection();
    EndDialog(IDOK);
}

void CCatchScreenDlg::SaveAs() {
    wchar_t desktop[MAX_PATH] = {};
    SHGetSpecialFolderPathW(nullptr, desktop, CSIDL_DESKTOPDIRECTORY, FALSE);
    // A new name must be possible: only its folder has to exist.
    WTL::CFileDialog dialog(FALSE, L"png", L"Quillo企业版截屏未命名", OFN_HIDEREADONLY | OFN_PATHMUSTEXIST,
                            L"Png Files (*.png)|*.png|Bitmap Files (*.bmp)|*.bmp|JPEG Files (*.jpg)|*.jpg|"
                            L"Gif Files (*.gif)|*.gif|",
                            ::GetActiveWindow());
    dialog.m_ofn.lpstrInitialDir = desktop;
    if (dialog.DoModal(::GetActiveWindow()) != IDOK) {
        // Cancelling the file dialog drops the selection but leaves the capture window open for
        // another one.
        CancelSelection();
        return;
    }
    const std::wstring target = dialog.m_szFileName;
    // An existing file is overwritten only after the answer 1; any other answer returns with the
    // selection still in place.
    std::error_code error;
    if (fs::exists(fs::path(target), error) &&
        Util::CZqMsgBoxController::Instance().ShowMsgBox(m_hWnd, L"文件已经存在，确认要覆盖吗？", kCaption, 0x41) != 1)
        return;
    Capture(m_tracker.m_rect, target);
    EndDialog(IDOK);
}

// Copies the selected part to the clipboard and then to a file: target if one is given, else a new
// PNG in the user's temp folder. Only the second case sets m_resultPath.
bool CCatchScreenDlg::Capture(RECT rect, const std::wstring& target) {
    if (rect.left > rect.right) std::swap(rect.left, rect.right);
    if (rect.top > rect.bottom) std::swap(rect.top, rect.bottom);
    const RECT screen{0, 0, m_screenWidth, m_screenHeight};
    RECT part{};
    // Fails for a selection entirely off the screen and for one whose drag has not ended.
    if (!IntersectRect(&part, &rect, &screen) || !m_finished) return false;
    const int w = part.right - part.left, h = part.bottom - part.top;
    ATL::CImage picture;
    // The negative height makes a top-down bitmap, with the top row first in memory.
    if (!picture.Create(w, -h, 32)) return false;
    HDC pictureDC = picture.GetDC();
    // Taken from the untouched screen copy, so dimming, tracker frame and readout never get into
    // the picture.
    BitBlt(pictureDC, 0, 0, w, h, m_screenDC, part.left, part.top, SRCCOPY);
    // The clipboard gets its own bitmap; a clipboard that cannot be opened does not stop the save.
    if (OpenClipboard(m_hWnd)) {
        // Also makes this window the clipboard owner, which SetClipboardData depends on.
        EmptyClipboard();
        HBITMAP copy = CreateCompatibleBitmap(pictureDC, w, h);
        HDC copyDC = CreateCompatibleDC(pictureDC);
        HGDIOBJ old = SelectObject(copyDC, copy);
        BitBlt(copyDC, 0, 0, w, h, pictureDC, 0, 0, SRCCOPY);
        // The bitmap must be out of the DC before the clipboard receives it.
        SelectObject(copyDC, old);
        DeleteDC(copyDC);
        // After a successful call the system owns the bitmap and it must not be deleted here; only
        // a refused one is still ours.
        if (!SetClipboardData(CF_BITMAP, copy)) DeleteObject(copy);
        CloseClipboard();
    } else {
        ZQLOG_ERROR(L"The clipboard cannot be opened: the capture is saved only");
    }
    // Pairs with GetDC above and frees the bitmap from its DC before either way of saving.
    picture.ReleaseDC();
    if (!target.empty()) return SavePicture(picture, target);
    const std::wstring folder = Util::GetUserTempFolder();
    Util::CreateDirectoryRecursive(folder);
    const std::wstring path = NewCaptureFile(folder);
    if (path.empty() || FAILED(picture.Save(path.c_str(), Gdiplus::ImageFormatPNG))) {
        ZQLOG_ERROR(L"The capture cannot be saved");
        return false;
    }
    // Set only after a successful save, so a failure leaves the earlier value.
    m_resultPath = path;
    return true;
}
