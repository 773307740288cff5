// CSmileCanvas: the emoticon picker the chat window opens from its emoticon button. A pop-up (dialog 129) with the
// grid of the built-in emoticons as still pictures, a tooltip with the description and shortcut of the one under
// the mouse, its animated preview on the side away from the mouse, and on a press the emoticon inserted into the
// target editor, which then takes the focus; losing activation closes the picker. The owner makes it with the
// screen rectangle, creates its dialog and hands it the editor's weak handle, so a picker outliving its editor
// inserts nothing. UI thread only.
#pragma once

#include <windows.h>

#include <atlbase.h>
#include <atlctrls.h>
#include <atlhost.h>
#include <atlwin.h>
#include <pictureex.h>

#include <memory>
#include <string>
#include <vector>

#include "ImageListCtrl.h"
#include "RichEdit/Emotion.h"

class CZqRichEdit;

class CSmileCanvas : public ATL::CAxDialogImpl<CSmileCanvas> {
public:
    enum { IDD = 129 };
    static constexpr int kGridId = 1000;
    static constexpr int kPreviewHostId = 1001;

    BEGIN_MSG_MAP(CSmileCanvas)
        MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
        MESSAGE_HANDLER(WM_PAINT, OnPaint)
        MESSAGE_HANDLER(WM_CTLCOLORSTATIC, OnWhiteBackground)
        MESSAGE_HANDLER(WM_CTLCOLORDLG, OnWhiteBackground)
        MESSAGE_HANDLER(WM_ACTIVATE, OnActivate)
        MESSAGE_HANDLER(CImageListCtrl::kHoverChanged, OnShowPreview)
        MESSAGE_HANDLER(CImageListCtrl::kMouseLeft, OnHidePreview)
        MESSAGE_HANDLER(CImageListCtrl::kPressed, OnPick)
    END_MSG_MAP()

    // The picker's place on the screen.
    CSmileCanvas(int left, int top, int right, int bottom);
    ~CSmileCanvas();
    CSmileCanvas(const CSmileCanvas&) = delete;
    CSmileCanvas& operator=(const CSmileCanvas&) = delete;

    void SetOwner(std::weak_ptr<CZqRichEdit> editor) { m_owner = std::move(editor); }

    // Registers dialog 129 with the UI library's module (its init call does).
    static void RegisterDialogTemplate();

    CImageListCtrl& Grid() { return m_grid; }
    const CPictureExWnd& Preview() const { return m_preview; }
    HWND ToolTip() const { return m_toolTip.m_hWnd; }
    size_t GetEntryCount() const { return m_entries.size(); }

private:
    LRESULT OnInitDialog(UINT message, WPARAM wParam, LPARAM lParam, BOOL& handled);
    LRESULT OnPaint(UINT message, WPARAM wParam, LPARAM lParam, BOOL& handled);
    LRESULT OnWhiteBackground(UINT message, WPARAM wParam, LPARAM lParam, BOOL& handled);
    LRESULT OnActivate(UINT message, WPARAM wParam, LPARAM lParam, BOOL& handled);
    LRESULT OnShowPreview(UINT message, WPARAM wParam, LPARAM lParam, BOOL& handled);
    LRESULT OnHidePreview(UINT message, WPARAM wParam, LPARAM lParam, BOOL& handled);
    LRESULT OnPick(UINT message, WPARAM wParam, LPARAM lParam, BOOL& handled);
    void LoadEmotions();
    void AddGridImage(HDC dc, const std::wstring& path);
    void DrawSmileTitle(HDC dc);
    void Close();

    RECT m_place{};
    std::weak_ptr<CZqRichEdit> m_owner;
    CImageListCtrl m_grid;
    WTL::CToolTipCtrl m_toolTip;
    CPictureExWnd m_preview;
    WTL::CImageList m_images;
    // The face folder with its separator; each entry's image name holds it in front.
    std::wstring m_faceFolder;
    std::vector<TEmotionEntry> m_entries;
    bool m_previewLeft = false;
    bool m_previewRight = false;
    bool m_closing = false;
};
