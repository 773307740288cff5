// The notice bar above a chat's messages: a light-yellow strip with a read-only text of at most two visible lines
// (that a participant is not a contact, with a link to add them; that the user refuses strangers; or a plain
// notice) and two small buttons that scroll a longer text. The owning page places it and moves its controls when
// the bar posts its new size (kSizeChanged). UI thread only.
#pragma once

#include <windows.h>

#include <atlbase.h>
#include <atlwin.h>
#include <atlctrls.h>
#include <atlctrlx.h>

#include <string>
#include <vector>

#include "RichEdit/ZqRichEdit.h"

// One participant's notice of a chat: a stranger (refused when ban is set) shown by text with the service number
// the add-friend link carries, or a plain hint.
struct ParticipantNotice {
    bool stranger = false;
    bool ban = false;
    std::wstring text;
    std::wstring serviceNumber;
    std::wstring hint;
};

class InfoBox : public ATL::CWindowImpl<InfoBox, WTL::CStaticT<ATL::CWindow>,
                                        ATL::CWinTraits<WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN>> {
public:
    // Posted to the parent after the bar's size changed: lParam MAKELPARAM(width, height).
    static constexpr UINT kSizeChanged = 11033;
    static constexpr int kUpButton = 1001;
    static constexpr int kDownButton = 1002;

    DECLARE_WND_SUPERCLASS(L"QuilloInfoBox", L"STATIC")
    using ATL::CWindowImpl<InfoBox, WTL::CStaticT<ATL::CWindow>,
                           ATL::CWinTraits<WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN>>::Create;

    BEGIN_MSG_MAP(InfoBox)
        MESSAGE_HANDLER(WM_SIZE, OnSize)
        MESSAGE_HANDLER(WM_WINDOWPOSCHANGED, OnWindowPosChanged)
        MESSAGE_HANDLER(OCM_CTLCOLORSTATIC, OnColorStatic)
        MESSAGE_HANDLER(WM_CTLCOLORSTATIC, OnColorStatic)
        COMMAND_HANDLER(kUpButton, BN_CLICKED, OnScrollButton)
        COMMAND_HANDLER(kDownButton, BN_CLICKED, OnScrollButton)
        REFLECT_NOTIFICATIONS()
    END_MSG_MAP()

    InfoBox();
    ~InfoBox() override;
    InfoBox(const InfoBox&) = delete;
    InfoBox& operator=(const InfoBox&) = delete;

    // After the bar's own window exists: its buttons and text; false when one cannot be made.
    bool Create();
    void SetPosition(int x, int y, int width);
    int GetHeight() const { return m_height; }
    void Clear();
    // Replaces the text with the notices' and lays the bar out; no notice only empties it.
    void SetNotices(const std::vector<ParticipantNotice>& notices);
    void Relayout();

    CZqRichEdit& Editor() { return m_editor; }
    HWND UpButton() const { return m_up.m_hWnd; }
    HWND DownButton() const { return m_down.m_hWnd; }

private:
    LRESULT OnSize(UINT message, WPARAM wParam, LPARAM lParam, BOOL& handled);
    LRESULT OnWindowPosChanged(UINT message, WPARAM wParam, LPARAM lParam, BOOL& handled);
    LRESULT OnColorStatic(UINT message, WPARAM wParam, LPARAM lParam, BOOL& handled);
    LRESULT OnScrollButton(WORD code, WORD id, HWND control, BOOL& handled);
    void AppendText(const std::wstring& text);
    void AppendStrangerWarning(const ParticipantNotice& notice);
    void OnAddFriendLink(const std::wstring& number);
    void PostSizeIfChanged();

    WTL::CBitmapButton m_up;
    WTL::CBitmapButton m_down;
    CZqRichEdit m_editor;
    CHARFORMAT2W m_font{};
    int m_x = 0;
    int m_y = 0;
    int m_width = 0;
    int m_height = 0;
    int m_visibleLines = 1;
    bool m_created = false;
    bool m_inRelayout = false;
    // The size last posted to the parent; a page that answers by moving the bar does not start another round.
    SIZE m_posted{-1, -1};
    HBRUSH m_background = nullptr;
    HIMAGELIST m_upImages = nullptr;
    HIMAGELIST m_downImages = nullptr;
};
