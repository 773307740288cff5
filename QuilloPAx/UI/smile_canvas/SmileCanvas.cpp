/*
 * Shows a pop-up grid of emoticons and puts the pressed one into an editor. The dialog template is
 * built in code, so RegisterDialogTemplate has to run before a picker window is created.
 * OnInitDialog wires the grid, the tooltip and the hidden preview together, and LoadEmotions fills
 * m_entries, the image list and the grid under one shared index. The grid then reports hover,
 * leave and press as messages, and OnShowPreview and OnPick use the hovered index to find the
 * entry. Close takes the windows down in a fixed order, on deactivation or from the destructor.
 */
#include "SmileCanvas.h"

#include <commctrl.h>
#include <gdiplus.h>
#include <qwin32.h>

#include <exception>
#include <filesystem>
#include <system_error>

#include "QuilloPAx/Main/util/HostFolders.h"
#include "QuilloPAx/Main/util/HostText.h"
#include "QuilloPAx/Main/util/ZQLog.h"
#include "RichEdit/ZqRichEdit.h"

namespace {

// Where the preview shows in the grid: a 62 x 60 area at its top left or top right.
constexpr int kPreviewWidth = 62;
constexpr int kPreviewTop = 3;
constexpr int kPreviewBottom = 63;

// Opening the iterator with an error code keeps a missing folder from throwing: it answers false,
// the same as an empty one. A subfolder counts as an entry too.
bool FolderHoldsAFile(const std::wstring& folder) {
    std::error_code error;
    std::filesystem::directory_iterator files(Util::ToFsPath(folder), error);
    return !error && files != std::filesystem::directory_iterator();
}

}  // namespace

CSmileCanvas::CSmileCanvas(int left, int top, int right, int bottom) : m_place{left, top, right, bottom} {
    ZQLOG_TRACE(L"Create Object Sucessful.");
}

CSmileCanvas::~CSmileCanvas() { Close(); }

// The template goes into the module under IDD, the number the class itself names. The item
// positions are dialog units, not pixels, and the preview host lies above the visible area with a
// top of -30.
void CSmileCanvas::RegisterDialogTemplate() {
    qwin32::DialogTemplate dialog;
    dialog.style = WS_POPUP | WS_VISIBLE | WS_SYSMENU | DS_SETFONT;
    dialog.fontFace = L"MS Sans Serif";
    dialog.pointSize = 8;
    dialog.cx = 242;
    dialog.cy = 185;
    dialog.items = {
        {WC_LISTVIEWW, L"", kGridId,
         WS_CHILD | WS_VISIBLE | WS_TABSTOP | LVS_ICON | LVS_AUTOARRANGE | LVS_NOSCROLL, 0, 5, 19, 235, 100},
        {L"STATIC", L"", kPreviewHostId, WS_CHILD | SS_BITMAP, 0, 221, -30, 15, 15},
    };
    qwin32::RegisterDialogTemplate(ATL::_AtlBaseModule.GetResourceInstance(), MAKEINTRESOURCEW(IDD),
                                   std::move(dialog));
}

LRESULT CSmileCanvas::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&) {
    // m_place holds edges while MoveWindow wants a size: left 100 and right 460 give a width of
    // 360.
    MoveWindow(m_place.left, m_place.top, m_place.right - m_place.left, m_place.bottom - m_place.top, FALSE);

    // The grid has to be subclassed first, because the tooltip and the preview below are both
    // created as children or tools of its window.
    m_grid.SubclassWindow(GetDlgItem(kGridId));
    m_toolTip.Create(m_grid.m_hWnd);
    m_toolTip.SetDelayTime(TTDT_INITIAL, 10);
    WTL::CToolInfo tool(TTF_IDISHWND | TTF_SUBCLASS, m_hWnd, reinterpret_cast<UINT_PTR>(m_grid.m_hWnd), nullptr,
                        const_cast<LPWSTR>(L"sdfsd asd "));
    m_toolTip.AddTool(&tool);
    m_toolTip.Activate(TRUE);
    m_grid.SetToolTip(m_toolTip.m_hWnd);

    // The preview lies over the grid, hidden until the mouse reaches an emoticon.
    const RECT area{0, kPreviewTop, kPreviewWidth, kPreviewBottom};
    m_preview.Create(m_grid.m_hWnd, area, kPreviewHostId, WS_CHILD);

    // A tool window gets no taskbar button, so the picker does not look like a second application
    // window.
    ModifyStyleEx(WS_EX_APPWINDOW, WS_EX_TOOLWINDOW);
    LoadEmotions();
    ZQLOG_TRACE(L"Init Motion Dialog Sucessful.");
    return TRUE;
}

// Instance and Release form a pair: once the table is there, the method runs through to Release
// even if the face folder is empty. In that case m_entries stays empty and the index checks in
// OnShowPreview and OnPick turn every index away.
void CSmileCanvas::LoadEmotions() {
    CEmotion* table = CEmotion::Instance();
    if (table == nullptr) return;
    m_faceFolder = Util::ResolveInstallPath(L"face/CartoonFace") + L"/";
    if (FolderHoldsAFile(m_faceFolder)) {
        // One memory device context for every picture: a screen one per picture costs a copy of the screen each.
        HDC dc = ::CreateCompatibleDC(nullptr);
        for (int i = 0; i < table->GetCount(); ++i) {
            TEmotionEntry entry;
            if (!table->GetEntry(i, entry)) continue;
            entry.strImageName = m_faceFolder + entry.strImageName;
            // The entry and its picture are added in the same step, so entry i, image i and grid
            // item i belong together. An entry that GetEntry refuses is skipped in all three: if
            // table row 2 fails, row 3 becomes index 2 everywhere.
            m_entries.push_back(entry);
            // The stored name has no extension: the still picture adds .png here and the moving
            // preview adds .gif later.
            AddGridImage(dc, entry.strImageName + L".png");
        }
        ::DeleteDC(dc);
        for (size_t i = 0; i < m_entries.size(); ++i) m_grid.InsertItem(static_cast<int>(i), L"", static_cast<int>(i));
        m_grid.SetIconSpacing(32, 32);
        m_grid.SetImageList(m_images, LVSIL_NORMAL);
        m_grid.SetEntries(m_entries);
    }
    CEmotion::Release();
}

// A grid picture: the emoticon's still picture at (6, 6) inside a light frame on white.
void CSmileCanvas::AddGridImage(HDC dc, const std::wstring& path) {
    // The image list is made with the first picture. If that fails nothing is added, and the next
    // picture tries again.
    if (m_images.IsNull() && !m_images.Create(CImageListCtrl::kItemSize, CImageListCtrl::kItemSize, ILC_COLORDDB, 0, 8))
        return;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = CImageListCtrl::kItemSize;
    // A negative height makes the bitmap top-down, with its first row at the top.
    info.bmiHeader.biHeight = -CImageListCtrl::kItemSize;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP bitmap = ::CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = ::SelectObject(dc, bitmap);
    RECT all{0, 0, CImageListCtrl::kItemSize, CImageListCtrl::kItemSize};
    ::FillRect(dc, &all, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
    {
        // The inner block ends the Graphics object before the bitmap is taken out of the device
        // context, so that its drawing is finished by then.
        Gdiplus::Graphics graphics(dc);
        const Gdiplus::Pen frame(Gdiplus::Color(0xFF, 0xDE, 0xDE, 0xDE), 1.0f);
        graphics.DrawRectangle(&frame, 2, 2, 26, 26);
        Gdiplus::Image picture(path.c_str());
        // A picture that cannot be loaded still leaves a white framed cell. Skipping the cell
        // instead would shift the images after it against their entries.
        if (picture.GetLastStatus() == Gdiplus::Ok && picture.GetWidth() > 0)
            graphics.DrawImage(&picture, 6, 6, static_cast<INT>(picture.GetWidth()),
                               static_cast<INT>(picture.GetHeight()));
    }
    ::SelectObject(dc, old);
    // The image list copies the bitmap, so the local one can be deleted right after.
    m_images.Add(bitmap);
    ::DeleteObject(bitmap);
}

LRESULT CSmileCanvas::OnPaint(UINT, WPARAM, LPARAM, BOOL&) {
    PAINTSTRUCT paint{};
    HDC dc = BeginPaint(&paint);
    RECT client{};
    GetClientRect(&client);
    ::FillRect(dc, &client, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
    DrawSmileTitle(dc);
    EndPaint(&paint);
    return 0;
}

// Draws the heading and then the frame around the upper 198 pixels. Without a font the heading is
// drawn in the font the device context already has; without a pen the frame is left out.
void CSmileCanvas::DrawSmileTitle(HDC dc) {
    try {
        HFONT font = ::CreateFontW(12, 6, 0, 0, 0, FALSE, FALSE, FALSE, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                                   CLIP_DEFAULT_PRECIS, 100, DEFAULT_PITCH, L"宋体");
        if (font == nullptr) ZQLOG_ERROR(L"CreateFont Fail!");
        HGDIOBJ oldFont = font ? ::SelectObject(dc, font) : nullptr;
        ::SetBkMode(dc, TRANSPARENT);
        ::SetTextColor(dc, RGB(43, 43, 43));
        RECT title{10, 10, 60, 30};
        ::DrawTextW(dc, L"我的表情", -1, &title, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
        // A GDI object must not be deleted while it is selected, so the old font goes back in
        // first.
        if (oldFont) ::SelectObject(dc, oldFont);
        if (font) ::DeleteObject(font);

        HPEN pen = ::CreatePen(PS_SOLID, 1, RGB(222, 222, 222));
        if (pen == nullptr) {
            ZQLOG_ERROR(L"CreatePen Fail!");
            return;
        }
        HGDIOBJ oldPen = ::SelectObject(dc, pen);
        RECT client{};
        GetClientRect(&client);
        const int right = client.right - 2;
        ::MoveToEx(dc, 0, 0, nullptr);
        ::LineTo(dc, right, 0);
        ::LineTo(dc, right, 198);
        ::LineTo(dc, 0, 198);
        ::LineTo(dc, 0, 0);
        ::SelectObject(dc, oldPen);
        ::DeleteObject(pen);
    } catch (const std::exception&) {
        ZQLOG_ERROR(L"DrawSmileTitle(CDC& cdc) Fail! ");
    }
}

LRESULT CSmileCanvas::OnWhiteBackground(UINT, WPARAM, LPARAM, BOOL&) {
    return reinterpret_cast<LRESULT>(::GetStockObject(WHITE_BRUSH));
}

LRESULT CSmileCanvas::OnActivate(UINT, WPARAM wParam, LPARAM, BOOL& handled) {
    // Left unhandled, so that the dialog's default activation work still runs.
    handled = FALSE;
    // Destroying an active window sends this message again from inside Close; m_closing stops that
    // second entry.
    if (LOWORD(wParam) == WA_INACTIVE && !m_closing) Close();
    return 0;
}

// Can be called more than once, since each window and the image list are tested before they are
// destroyed. The children go before the dialog, while their handles are still valid.
void CSmileCanvas::Close() {
    m_closing = true;
    if (m_preview.m_hWnd != nullptr) m_preview.DestroyWindow();
    if (m_grid.IsWindow()) {
        // The list would destroy the image list with itself; the picker owns it.
        m_grid.SetImageList(nullptr, LVSIL_NORMAL);
        m_grid.DestroyWindow();
    }
    if (m_toolTip.IsWindow()) m_toolTip.DestroyWindow();
    if (!m_images.IsNull()) m_images.Destroy();
    if (IsWindow()) DestroyWindow();
}

// The preview goes to the side of the grid away from the mouse.
LRESULT CSmileCanvas::OnShowPreview(UINT, WPARAM, LPARAM, BOOL&) {
    const int index = m_grid.GetHoverIndex();
    // The hover index can be negative when no item is under the mouse, so it is checked at both
    // ends before it is used on m_entries.
    if (index < 0 || static_cast<size_t>(index) >= m_entries.size() || m_preview.m_hWnd == nullptr) return 0;
    RECT grid{};
    m_grid.GetClientRect(&grid);
    // In a grid 352 wide, a mouse at x = 300 is right of 176, so the preview goes left to 0..62;
    // at x = 100 it goes right to 290..352.
    const bool left = m_grid.GetHoverPoint().x > grid.right / 2;
    const RECT leftArea{0, kPreviewTop, kPreviewWidth, kPreviewBottom};
    const RECT rightArea{grid.right - kPreviewWidth, kPreviewTop, grid.right, kPreviewBottom};
    // On a change of side, the strip the preview leaves is repainted, or the old picture would
    // stay on the grid.
    if (left && !m_previewLeft) m_grid.InvalidateRect(&rightArea, TRUE);
    if (!left && !m_previewRight) m_grid.InvalidateRect(&leftArea, TRUE);
    m_previewLeft = left;
    m_previewRight = !left;
    const RECT& area = left ? leftArea : rightArea;
    ::MoveWindow(m_preview, area.left, area.top, area.right - area.left, area.bottom - area.top, FALSE);
    m_preview.ShowWindow(SW_SHOW);
    // The previous animation is dropped before the next one is loaded into the same window.
    m_preview.UnLoad();
    const std::wstring path = m_entries[static_cast<size_t>(index)].strImageName + L".gif";
    if (m_preview.Load(path.c_str())) m_preview.SetBkColor(RGB(255, 255, 255));
    const SIZE size = m_preview.GetSize();
    // Centres the picture in the area: 24 x 24 in 62 x 60 is drawn at (19, 18).
    m_preview.Draw(POINT{(area.right - area.left - size.cx) / 2, (area.bottom - area.top - size.cy) / 2});
    return 0;
}

LRESULT CSmileCanvas::OnHidePreview(UINT, WPARAM, LPARAM, BOOL&) {
    if (m_preview.m_hWnd != nullptr) {
        m_preview.ShowWindow(SW_HIDE);
        m_preview.UnLoad();
    }
    // Repaints the items that the preview had covered.
    if (m_grid.IsWindow()) m_grid.Invalidate(TRUE);
    return 0;
}

// The editor takes the emoticon and the focus, which closes the picker; an editor gone meanwhile gets nothing.
LRESULT CSmileCanvas::OnPick(UINT, WPARAM, LPARAM, BOOL&) {
    const int index = m_grid.GetHoverIndex();
    if (index < 0 || static_cast<size_t>(index) >= m_entries.size()) return 0;
    const TEmotionEntry& entry = m_entries[static_cast<size_t>(index)];
    std::wstring name = entry.strImageName;
    // The entries carry the full path, but the editor is given the name relative to the face
    // folder, so the prefix put on in LoadEmotions comes off again.
    if (name.compare(0, m_faceFolder.size(), m_faceFolder) == 0) name.erase(0, m_faceFolder.size());
    const std::shared_ptr<CZqRichEdit> editor = m_owner.lock();
    if (!editor || !editor->IsWindow()) return 0;
    editor->InsertEmoticonAtSelection(name, entry.strShortcut);
    // Taking the focus comes last: it can deactivate the picker and run Close within this call, so
    // no member is used after it. The locked pointer keeps the editor alive until the return.
    editor->SetFocus();
    return 0;
}
