// two_person_chat_page: the window of one chat, two-person or multi-party, built from
// theme/config/two_person_chat.xml. It makes the output and input editors, the two info lines, the notice bar,
// the level bars and (on demand) the participant list, registers the window's drop target, paints the caption
// and the SMS counter, folds the left panel, and saves the layout and the input font to the user's profile when
// it goes. It holds no chat logic: the chat dialog calls it and hears its events and messages through the
// base's signals. UI thread only.
#pragma once

#include "QuilloPAx/UI/ChatInput.h"
#include "QuilloPAx/UI/InfoBox.h"
#include "QuilloPAx/UI/RichEdit/ZqRichEdit.h"
#include "QuilloPAx/UI/SharedControls.h"
#include "QuilloPAx/UI/ui_wnd_base.h"

#include <atlimage.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CSmileCanvas;
class CTwoChatDropTarget;
class persons_chat_invite_friend_page;

// A chat window's placement; also the values of the profile's "LayoutInfo".
struct chat_window_layout_info {
    uint8_t is_maximum = 0;
    int32_t left = 0, top = 0, width = 0, height = 0;
    int32_t bar_pos = 0;
    int32_t show_left_panel = 1;
};


class two_person_chat_page : public ui_wnd_base, public ns_quillo_ui::ipainter {
public:
    // Control ids of the layout.
    enum : int {
        kInvite = 4, kSmsButton = 5, kCapture = 6, kSendFile = 7, kVoice = 8, kHistory = 9, kFoldArrow = 10,
        kLeftPanel = 11, kPeerPanel = 12, kSelfPanel = 13, kPeerPortrait = 14, kFirstInfo = 18, kSecondInfo = 19,
        kContactInfoButton = 20, kSelfPortrait = 21, kSplitter = 31, kBand = 32, kEmoticonButton = 36,
        kFontButton = 37, kSend = 38, kSmsSend = 1038, kOutput = 200, kInput = 201, kNoticeBand = 202,
        kCounter = 303, kInputLeft = 431, kInputTopLeft = 430, kInputBottomLeft = 429,
    };
    static constexpr int kMinWidth = 550, kMinHeight = 470;
    static constexpr int kDefaultBarPos = 232;
    // The caption is fitted to the client width less this, but never narrower than kMinCaptionWidth.
    static constexpr int kCaptionMargin = 150, kMinCaptionWidth = 450;

    two_person_chat_page();
    ~two_person_chat_page() override;

    // Builds the window and shows it (or minimises it); false when the layout cannot be built.
    bool create(const std::wstring& themeFolder, const std::wstring& layoutPath, const chat_window_layout_info* layout,
                const chat_font_info* font, bool startMinimised);

    void set_title(const std::wstring& text);
    const std::wstring& title() const { return m_title; }
    void set_peer_portrait(const std::shared_ptr<CImage>& image, const std::wstring& name);
    void set_self_portrait(const std::shared_ptr<CImage>& image, const std::wstring& name);
    void set_first_info_line(const std::wstring& text);
    void set_second_info_line(const std::wstring& text);
    void set_peer_level(const std::vector<HICON>& icons);
    void set_self_level(const std::vector<HICON>& icons);
    // Tools 4 to 9 by id: on clears the disabled bit.
    void enable_tool(int id, bool on);
    bool is_tool_enabled(int id);
    void set_sms_button_checked(bool on);
    // The number of characters left that the counter paints.
    void set_counter_text(const std::wstring& text);
    const std::wstring& counter_text() const { return m_counterText; }
    void show_counter(bool on);
    void set_sms_mode(bool on);
    void enable_send(bool on);
    void set_input_tools_disabled(bool on);
    void set_input_editable(bool on);
    void redraw_editors();
    void create_participant_list();
    // Shows or hides the participant list with its two buttons.
    void show_participant_list(bool show);
    // Lays the window out again (after the left column changed).
    void relayout();
    void toggle_left_panel();
    // The notice bar: emptied first when clear is set; shown with the notices when show is set, else hidden.
    void set_notice(const std::vector<ParticipantNotice>& notices, bool clear, bool show);
    chat_window_layout_info get_layout();
    void save_layout();
    void save_font();
    // Both, once: when the window is being destroyed, or by the page's destructor while the window lives.
    void save_on_close();
    bool show(int command);
    // Shows the hosted editors and the notice bar again above the window's controls.
    void refresh_hosted();
    // Opens the emoticon picker over the input (an open one is closed first); false when it cannot be made.
    bool on_button_send_face_click();
    // The open emoticon picker, or null.
    CSmileCanvas* picker() const { return m_picker.get(); }
    virtual void open_invite_friend_page();

    CZqRichEdit& input_editor() { return m_input; }
    CZqRichEdit& output_editor() { return m_output; }
    InfoBox& notice_bar() { return m_notice; }
    ns_quillo_ui::icontrol* control(int id);
    ns_quillo_ui::icontrol* font_button() { return control(kFontButton); }
    // The participant list's tree (null until created) and its wrapper.
    ns_quillo_ui::itree* participant_list();
    ns_quillo_ui::iwindow* window() { return window_; }
    bool drops_registered() const { return m_dropTarget != nullptr; }

    // Hooks of the base.
    void handle_event(unsigned message, WPARAM wparam, LPARAM lparam, int& result,
                      ns_quillo_ui::icontrol* control) override;
    LRESULT handle_msg(UINT message, WPARAM wparam, LPARAM lparam, bool& handled) override;
    // The caption and the counter.
    void on_paint(HDC dc, const RECT& rect, ns_quillo_ui::icontrol* control) override;

private:
    void init_look();
    void place(const chat_window_layout_info* layout, bool startMinimised);
    void make_info_line(CZqRichEdit& editor, int hostId, RECT rect);
    void write_info_line(CZqRichEdit& editor, int hostId, const std::wstring& text);
    void set_level(level_strip& strip, const std::vector<HICON>& icons);
    void move_output_top(int top);
    void paint_caption(HDC dc, const RECT& rect);
    void paint_counter(HDC dc, const RECT& rect);
    void close_picker();
    // Shows the notice band at the notice bar's height above the output, or hides it and gives the room back.
    void show_notice_band(bool show);

    ns_quillo_ui::ifactory* m_factory = nullptr;
    ns_quillo_ui::icontrol* m_container = nullptr;
    std::wstring m_title;
    std::wstring m_themeFolder;
    CZqRichEdit m_firstInfo;
    InfoBox m_notice;
    CZqRichEdit m_secondInfo;
    ns_quillo_ui::icontrol* m_participantTree = nullptr;
    ns_quillo_ui::icontrol* m_participantUp = nullptr;
    ns_quillo_ui::icontrol* m_participantDown = nullptr;
    std::unique_ptr<contact_tree> m_participantWrapper;
    level_strip m_peerLevel;
    level_strip m_selfLevel;
    ns_quillo_ui::icontrol* m_peerLevelControl = nullptr;
    ns_quillo_ui::icontrol* m_selfLevelControl = nullptr;
    CZqRichEdit m_input;
    CZqRichEdit m_output;
    std::unique_ptr<persons_chat_invite_friend_page> m_invitePage;
    std::unique_ptr<CSmileCanvas> m_picker;
    CTwoChatDropTarget* m_dropTarget = nullptr;
    chat_window_layout_info m_restore;
    bool m_saved = false;
    std::wstring m_counterText;
    HFONT m_sendFont = nullptr;
    std::vector<std::shared_ptr<CImage>> m_portraits;
};
