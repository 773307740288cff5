// group_chat_page: the window of one group chat, built from theme/config/group_chat.xml. It makes the output and
// input editors, skins the controls, draws the member rows (presence, name, role icon; the user's own row bold),
// the portrait frame and the SMS counter, answers the role icons' tooltips, folds the member panel, switches the
// SMS look and opens the emoticon picker; it saves the input font when it goes. The chat's event sink hears every
// control and window message after the page. UI thread only.
#pragma once

#include "QuilloPAx/UI/ChatInput.h"
#include "QuilloPAx/UI/RichEdit/ZqRichEdit.h"
#include "QuilloPAx/UI/SharedControls.h"

#include <quilloui.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class CSmileCanvas;

// The row data of a member list: what the page draws of a member. The chat's data owns it; rows point at it.
struct CltsterTreeLParamdata {
    int32_t member = 0;
    int32_t roleIcon = -1;  // index in the list's images; negative: none
    uint8_t identity = 0;
    uint8_t self = 0;
};

class group_chat_page : public ns_quillo_ui::ievent_callback,
                        public ns_quillo_ui::imsg_holder,
                        public ns_quillo_ui::ipainter,
                        public ns_quillo_ui::itree_painter {
public:
    enum : int {
        kMoreButton = 3, kInvite = 4, kSmsSwitch = 5, kWebsite = 6, kSettings = 7, kPortrait = 8, kSearch = 9,
        kStepUp = 10, kMemberList = 11, kPanelSwitch = 12, kChatBlock = 13, kEmoticons = 16, kFontButton = 17,
        kSend = 18, kStepDown = 19, kAboveOutput = 21, kMemberPanel = 23, kResultList = 24, kNoResult = 25,
        kInputHost = 27, kOutputHost = 28, kSmsLabel = 47, kNotice = 200002, kCounter = 300001,
    };
    static constexpr int kWidth = 610, kHeight = 573;

    group_chat_page();
    ~group_chat_page();
    group_chat_page(const group_chat_page&) = delete;
    group_chat_page& operator=(const group_chat_page&) = delete;

    // Builds the window; the sink hears every event and message after the page. Shown normally or minimised.
    // False when the layout cannot be built.
    bool create(const std::wstring& layoutPath, ns_quillo_ui::ievent_callback* sink, ns_quillo_ui::imsg_holder* hook,
                const chat_font_info* font, bool startMinimised);
    // Unhooks the sink (before it goes).
    void detach_sink();

    ns_quillo_ui::iwindow* get_frame() const { return m_window; }
    HWND get_hwnd() const;
    ns_quillo_ui::icontrol* control(int id) const;
    CZqRichEdit& input_editor() { return m_input; }
    CZqRichEdit& output_editor() { return m_output; }
    ns_quillo_ui::itree* member_list() const;
    ns_quillo_ui::itree* result_list() const;
    CSmileCanvas* picker() const { return m_picker.get(); }

    void set_caption(const std::wstring& text);
    const std::wstring& caption() const { return m_caption; }
    void set_notice_text(const std::wstring& text);
    std::wstring& get_notice_text(std::wstring& out) const;
    // Managers may edit the notice; others see it read-only.
    void set_notice_flag(bool editable);
    void set_portrait(HBITMAP image);
    void set_counter(int number);
    const std::wstring& counter_text() const { return m_counterText; }
    void enable_send(bool on);
    void show_owner_controls(bool show);
    // Shows the search results (24), the member list (11) and the empty results' background (25).
    void show_member_panels(bool results, bool members, bool noResult);
    bool is_search_list_shown() const;
    bool is_member_panel_shown() const { return m_panelShown; }
    bool show(int command);
    void bring_to_top();
    int get_search_edit_id() const;
    // The SMS switch: selected shows the counter and the SMS label, cleared hides them.
    void toggle_sms_mode();
    bool is_sms_switch_on() const;
    void toggle_member_panel();
    // Steps the visible member list one row: 0 up, 1 down.
    bool step_member_list(int direction);
    // Opens the emoticon picker over the input (an open one is closed first); false when it cannot be made.
    bool on_button_motion_click();

    void on_event(unsigned message, WPARAM wparam, LPARAM lparam, int& result,
                  ns_quillo_ui::icontrol* control) override;
    LRESULT on_msg(UINT message, WPARAM wparam, LPARAM lparam, bool& handled) override;
    // The counter and the portrait's frame.
    void on_paint(HDC dc, const RECT& rect, ns_quillo_ui::icontrol* control) override;
    // The member rows.
    bool paint_row(HDC, const RECT&, int, unsigned, HTREEITEM, ns_quillo_ui::itree*) override { return false; }
    bool paint_selection(HDC, const RECT&, HTREEITEM, ns_quillo_ui::itree*) override { return false; }
    bool paint_item(HDC dc, const RECT& row, int indent, unsigned state, HTREEITEM node,
                    ns_quillo_ui::itree* tree) override;
    bool paint_text(HDC, const RECT&, HTREEITEM, ns_quillo_ui::itree*) override { return false; }

private:
    void set_up();
    void on_list_event(unsigned message, WPARAM wparam, LPARAM lparam, int& result, ns_quillo_ui::icontrol* list);
    void redraw_editors();
    void close_picker();
    // Writes the input's font to the profile, once, as the window goes (never from the destructor, which may run
    // after the profile is gone).
    void save_font();

    ns_quillo_ui::ifactory* m_factory = nullptr;
    ns_quillo_ui::iwindow* m_window = nullptr;
    ns_quillo_ui::icontrol* m_container = nullptr;
    ns_quillo_ui::ievent_callback* m_sink = nullptr;
    ns_quillo_ui::imsg_holder* m_hook = nullptr;
    std::optional<search_box> m_search;
    CZqRichEdit m_input;
    CZqRichEdit m_output;
    std::unique_ptr<CSmileCanvas> m_picker;
    bool m_panelShown = true;
    bool m_fontSaved = false;
    std::wstring m_caption;
    std::wstring m_counterText;
    HFONT m_sendFont = nullptr;
    HFONT m_boldFont = nullptr;
};
