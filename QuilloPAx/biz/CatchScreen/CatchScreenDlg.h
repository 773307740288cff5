// CCatchScreenDlg: the screen capture a chat window runs modally. It freezes the screen into a full-screen topmost
// window shown dimmed, lets the user draw and adjust a selection (pcapp::CMyTracker) with a readout of its size and
// the colour under the cursor, and offers the toolbar (screen_snap_page). Finishing (double click or the finish
// button) puts the picture on the clipboard and writes it as a PNG file of a new name in the user's temporary
// folder, whose path GetResultPath answers afterwards; save as writes it where the user chooses, in the format
// of the chosen name, and answers no path. UI thread only; the tracker runs a nested loop while a handle is dragged.
#pragma once

#include <windows.h>

#include <atlwin.h>
#include <imm.h>

#include <string>

#include <quilloui.h>

#include "QuilloPAx/UI/screen_snap_page.h"
#include "QuilloPAx/biz/CatchScreen/MyTracker.h"

class CCatchScreenDlg;

// The toolbar's clicks, handed to the capture dialog.
class CCatchScreenToolEvent : public ns_quillo_ui::ievent_callback {
public:
    explicit CCatchScreenToolEvent(CCatchScreenDlg* owner) : m_owner(owner) {}
    void on_event(unsigned message, WPARAM wparam, LPARAM lparam, int& result,
                  ns_quillo_ui::icontrol* control) override;

private:
    CCatchScreenDlg* const m_owner;
};

class CCatchScreenDlg : public ATL::CDialogImpl<CCatchScreenDlg> {
public:
    enum { IDD = 301 };
    static constexpr int kReadoutWidth = 167, kReadoutHeight = 65;

    // Registers the empty template 301 when it is not yet.
    CCatchScreenDlg();
    ~CCatchScreenDlg() override;
    CCatchScreenDlg(const CCatchScreenDlg&) = delete;
    CCatchScreenDlg& operator=(const CCatchScreenDlg&) = delete;

    // The picture file written by finishing; empty when the user cancelled or saved elsewhere.
    const std::wstring& GetResultPath() const { return m_resultPath; }

    BEGIN_MSG_MAP(CCatchScreenDlg)
        MESSAGE_HANDLER(WM_PAINT, OnPaint)
        MESSAGE_HANDLER(WM_ERASEBKGND, OnEraseBkgnd)
        MESSAGE_HANDLER(WM_SETCURSOR, OnSetCursor)
        MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
        COMMAND_ID_HANDLER(IDOK, OnOK)
        COMMAND_ID_HANDLER(IDCANCEL, OnCancel)
        MESSAGE_HANDLER(WM_MOUSEMOVE, OnMouseMove)
        MESSAGE_HANDLER(WM_LBUTTONDOWN, OnLButtonDown)
        MESSAGE_HANDLER(WM_LBUTTONUP, OnLButtonUp)
        MESSAGE_HANDLER(WM_LBUTTONDBLCLK, OnLButtonDblClk)
        MESSAGE_HANDLER(WM_RBUTTONUP, OnRButtonUp)
    END_MSG_MAP()

    // The toolbar's commands.
    void CancelSelection();
    void SaveAs();
    void Close();
    void Finish();

    // Draws the frame the window shows into dc (the drawing buffer first).
    void DrawFrame(HDC dc);

    const pcapp::CMyTracker& Tracker() const { return m_tracker; }
    screen_snap_page& Toolbar() { return m_toolbar; }
    bool HasSelection() const { return m_hasSelection; }
    bool ReadoutShown() const { return m_readoutShown; }
    // Where the readout goes for the selection's corner (x, y).
    RECT ReadoutRect(int x, int y) const;

private:
    LRESULT OnPaint(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnEraseBkgnd(UINT, WPARAM wParam, LPARAM, BOOL&);
    LRESULT OnSetCursor(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnOK(WORD, WORD, HWND, BOOL&);
    LRESULT OnCancel(WORD, WORD, HWND, BOOL&);
    LRESULT OnMouseMove(UINT, WPARAM, LPARAM lParam, BOOL&);
    LRESULT OnLButtonDown(UINT, WPARAM, LPARAM lParam, BOOL&);
    LRESULT OnLButtonUp(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnLButtonDblClk(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnRButtonUp(UINT, WPARAM, LPARAM, BOOL&);

    // The selection clipped to the screen.
    RECT ClippedSelection() const;
    void PlaceToolbar();
    void DrawReadout(HDC dc);
    // Copies the rectangle of the frozen screen to the clipboard and saves it: to target when given, else to a
    // new file in the temporary folder that becomes the result path. False when nothing was written.
    bool Capture(RECT rect, const std::wstring& target);
    void DropSelection();

    std::wstring m_resultPath;
    pcapp::CMyTracker m_tracker;
    screen_snap_page m_toolbar;
    CCatchScreenToolEvent m_toolEvent{this};
    HCURSOR m_cross = nullptr;
    int m_screenWidth = 0, m_screenHeight = 0;
    HDC m_screenDC = nullptr, m_dimmedDC = nullptr, m_bufferDC = nullptr;
    HBITMAP m_screen = nullptr, m_dimmed = nullptr, m_buffer = nullptr;
    HGDIOBJ m_oldScreen = nullptr, m_oldDimmed = nullptr, m_oldBuffer = nullptr;
    HFONT m_font = nullptr;
    POINT m_start = {};
    bool m_hasSelection = false;
    bool m_drawing = false;
    bool m_readoutShown = false;
    bool m_finished = false;
    HIMC m_imc = nullptr;
};
