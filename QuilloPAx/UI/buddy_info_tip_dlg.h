// buddy_info_tip_dlg: the contact card that pops up beside a contact of a contact tree, built from
// theme/config/BuddyInfoTipDlg.xml: portrait, name with presence icon and status, detail lines, levels and the
// mood phrase. It is only the window; the tree's tip controller fills, places, shows and destroys it. The card
// never takes the focus and has no task-bar entry. UI thread only.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include <quilloui.h>

#include "EmotionDraw.h"
#include "GroupPageParts.h"
#include "RichEdit/ZqRichEdit.h"
#include "SharedControls.h"

class buddy_info_tip_dlg : public ns_quillo_ui::ievent_callback, public ns_quillo_ui::ipainter {
public:
    enum : int {
        kPortrait = 2, kNickname = 7, kMobile = 8, kServiceNumber = 9, kGroup = 10, kPresence = 11, kName = 12,
        kStatus = 13, kFurther = 14, kMoodHost = 15, kMoodBand = 16,
    };
    static constexpr int kBaseHeight = 125;
    static constexpr int kNameWidth = 130, kNicknameWidth = 100;

    buddy_info_tip_dlg();
    ~buddy_info_tip_dlg();
    buddy_info_tip_dlg(const buddy_info_tip_dlg&) = delete;
    buddy_info_tip_dlg& operator=(const buddy_info_tip_dlg&) = delete;

    // Builds the card (not shown). sink hears the controls' events (null: the card's own handler, which does
    // nothing); holder sees the window's messages (may be null). False when the layout cannot be built.
    bool Create(const std::wstring& text, const std::wstring& layout, ns_quillo_ui::ievent_callback* sink,
                ns_quillo_ui::imsg_holder* holder);

    void set_details(const std::wstring& nickname, const std::wstring& mobile, const std::wstring& serviceNumber,
                     const std::wstring& group);
    // The name line, the presence icon (theme-relative path) and the status text right after the drawn name.
    void set_header(const std::wstring& name, const std::wstring& presenceIcon, const std::wstring& status);
    void set_portrait(HBITMAP image);
    void set_levels(const std::vector<HICON>& levels);
    void set_level_text(const std::wstring& text);
    // The mood phrase: the card grows by at most two of its lines; empty hides the band.
    void set_mood(const std::wstring& text);

    void show();
    bool not_yet_shown() const { return m_notYetShown; }
    void move_to(int x, int y);
    bool cursor_inside() const;

    HWND get_hwnd() const;
    ns_quillo_ui::iwindow* window() const { return m_window; }
    ns_quillo_ui::icontrol* control(int id) const;
    CZqRichEdit& mood_editor() { return m_mood; }
    const level_strip& levels() const { return m_levels; }
    ns_quillo_ui::icontrol* level_control() const { return m_levelControl; }

    void on_event(unsigned message, WPARAM wparam, LPARAM lparam, int& result,
                  ns_quillo_ui::icontrol* control) override;
    // Draws the name and the nickname line with their emoticons.
    void on_paint(HDC dc, const RECT& rect, ns_quillo_ui::icontrol* control) override;

private:
    void set_look();
    void set_line(int id, const std::wstring& text);
    // The right edge the name drawer reaches for a text starting at left.
    int name_extent(const std::wstring& text, int left);

    std::wstring m_text;
    ns_quillo_ui::ifactory* m_factory = nullptr;
    ns_quillo_ui::iwindow* m_window = nullptr;
    ns_quillo_ui::imsg_holder* m_holder = nullptr;
    ns_quillo_ui::icontrol* m_levelControl = nullptr;
    CZqRichEdit m_mood;
    level_strip m_levels;
    emotion_drawer m_nameDrawer;
    emotion_drawer m_nicknameDrawer;
    std::wstring m_name;
    std::wstring m_nickname;
    HFONT m_nameFont = nullptr;
    HFONT m_lineFont = nullptr;
    group_pages::window_watch m_watch;  // forgets the window when it ends by other means
    bool m_notYetShown = true;
};
