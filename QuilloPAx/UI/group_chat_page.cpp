/*
 * Turns a layout file into a live group chat window and keeps its controls in step with the chat.
 * create builds the window, registers the page ahead of the chat's sink and calls set_up, which
 * makes the two editors and dresses the controls. After that, events arrive in on_event, messages
 * in on_msg and drawing requests in on_paint and paint_item. Controls are looked up by id through
 * m_container, so clearing that pointer turns the setters into no-ops. The window may go before
 * the page: kEventWindowGone then clears the pointers, and the destructor skips the window.
 */
#include "QuilloPAx/UI/group_chat_page.h"

#include "QuilloPAx/Main/util/ZQLog.h"
#include "QuilloPAx/UI/ChatSettings.h"
#include "QuilloPAx/UI/UiUtil.h"
#include "QuilloPAx/UI/smile_canvas/SmileCanvas.h"

#include <algorithm>
#include <cwchar>

namespace {

using ns_quillo_ui::icontrol;

constexpr const wchar_t* kSearchTip = L"请输入成员昵称、Quillo号等查找群成员\r\n其中汉字支持拼音和拼音首字母缩写。";
constexpr const wchar_t* kNoticeTip = L"Ctrl+Enter键换行，Enter键提交修改";
// The switch shows the left folder while the member panel is open and the right folder while it is
// folded away.
constexpr const wchar_t* kShownPanelImage = L"xresource\\chatDialog\\leftfolder.png";
constexpr const wchar_t* kHiddenPanelImage = L"xresource\\chatDialog\\rightfolder.png";
constexpr unsigned kReadOnly = ns_quillo_ui::kStateReadOnly;
constexpr COLORREF kWhite = 0xFFFFFF;
// Height in pixels of a row's text and icons. on_list_event repeats the 16 as a literal for its
// tooltip box, so the two have to change together.
constexpr int kRowText = 16;

void Show(icontrol* control, bool on) {
    if (control) control->show(on);
}

// One picture serves all four button states, so the switch looks the same whatever the mouse does.
void SetFolderImage(icontrol* control, const wchar_t* image) {
    if (control) control->set_state_images(image, image, image, image);
}

}  // namespace

group_chat_page::group_chat_page() = default;

// Takes things down from the inside out: picker, editors, search box, then the window that holds
// them. The font is not saved on this path, because the input editor is already destroyed and the
// page no longer hears the root's messages when the window goes.
group_chat_page::~group_chat_page() {
    close_picker();
    for (CZqRichEdit* editor : {&m_input, &m_output})
        if (editor->IsWindow()) editor->DestroyWindow();
    m_search.reset();
    if (m_window && m_factory) {
        ns_quillo_ui::iwindow* window = m_window;
        // Cleared before the window is destroyed, so get_hwnd answers null during the teardown;
        // the local copy carries the pointer through the remaining steps.
        m_window = nullptr;
        if (m_hook && window->get_root()) window->get_root()->remove_msg_holder(m_hook);
        window->get_root()->remove_msg_holder(this);
        window->get_event_source()->remove_callback(this);
        // m_sink is null after detach_sink, so a sink that has already gone is not touched here.
        if (m_sink) window->get_event_source()->remove_callback(m_sink);
        m_factory->destroy_window(window, ns_quillo_ui::kDestroyNow);
    }
    // The fonts outlive the window because the send button and the SMS label were given
    // m_sendFont; deleting it earlier would leave them with a dead handle.
    if (m_sendFont) DeleteObject(m_sendFont);
    if (m_boldFont) DeleteObject(m_boldFont);
}

// Each early return leaves what was built so far in the members, and the destructor is what
// releases it. The window is sized, filled and centred before it is first shown, so the user does
// not see it being put together.
bool group_chat_page::create(const std::wstring& layoutPath, ns_quillo_ui::ievent_callback* sink,
                             ns_quillo_ui::imsg_holder* hook, const chat_font_info* font, bool startMinimised) {
    m_sink = sink;
    m_hook = hook;
    m_factory = get_factory(nullptr);
    if (!m_factory) return false;
    m_window = m_factory->get_builder()->create_window(layoutPath.c_str(), nullptr, nullptr);
    if (!m_window) {
        ZQLOG_ERROR(L"The group chat layout cannot be built: %ls", layoutPath);
        return false;
    }
    icontrol* root = m_window->get_root();
    // The container may be the root itself or lie somewhere below it. Without one no control could
    // be found by id, so creation fails.
    m_container = root && root->get_name() == "container" ? root : (root ? root->find("container") : nullptr);
    if (!m_container) return false;
    // The window hears every control's events: the page first, then the chat's sink.
    m_window->get_event_source()->add_callback(this);
    if (m_sink) m_window->get_event_source()->add_callback(m_sink);
    root->set_msg_holder(this);
    if (m_hook) root->set_msg_holder(m_hook);
    HWND hwnd = m_window->get_hwnd();
    // Only the size is applied here; the position is left to center() once set_up has finished.
    SetWindowPos(hwnd, nullptr, 0, 0, kWidth, kHeight, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    SetWindowLongW(hwnd, GWL_STYLE, GetWindowLongW(hwnd, GWL_STYLE) | WS_CLIPCHILDREN | WS_CAPTION | WS_SYSMENU);
    if (font) ApplyChatFont(m_input, *font);
    set_up();
    m_window->center();
    if (startMinimised) {
        // A minimised start neither activates the window nor moves the focus, so it does not
        // interrupt typing elsewhere.
        m_window->show(SW_SHOWMINIMIZED, ns_quillo_ui::kShowNoActivate);
    } else {
        m_window->show(SW_SHOW, ns_quillo_ui::kShowActivate);
        if (m_input.IsWindow()) m_input.SetFocus();
    }
    m_window->redraw();
    return true;
}

// Clears both pointers after unhooking, so the destructor does not unhook them again. If the
// window has already gone, the pointers stay set but are not used, since the destructor looks at
// them only while m_window is set.
void group_chat_page::detach_sink() {
    if (!m_window) return;
    if (m_sink) m_window->get_event_source()->remove_callback(m_sink);
    if (m_hook && m_window->get_root()) m_window->get_root()->remove_msg_holder(m_hook);
    m_sink = nullptr;
    m_hook = nullptr;
}

// Runs once from create, after m_window and m_container are set and before the window is shown.
void group_chat_page::set_up() {
    HWND hwnd = m_window->get_hwnd();
    // Applies a caption that was set before the window existed; later changes go straight through
    // set_caption.
    SetWindowTextW(hwnd, m_caption.c_str());
    m_search.emplace();
    m_search->create(control(kSearch), nullptr);
    Show(control(kResultList), false);
    if (icontrol* noResult = control(kNoResult)) {
        noResult->set_bk_color(L"search_tree_bk");
        noResult->show(false);
    }
    if (icontrol* above = control(kAboveOutput)) {
        above->set_bk_color(L"edit_bk_color3");
        above->show(false);
        // The strip above the output is hidden, so the output's host is stretched up over its
        // place: with the strip's top at 40 and the host's at 70, the host now starts at 40 and
        // keeps its bottom edge.
        if (icontrol* host = control(kOutputHost)) {
            RECT rect = ControlRect(host);
            rect.top = ControlRect(above).top;
            host->move(rect);
        }
    }
    if (icontrol* notice = control(kNotice)) {
        notice->set_style(notice->get_style() | ns_quillo_ui::kEditMultiLine);
        notice->set_text_color(L"edit_text_color1");
    }
    if (icontrol* block = control(kChatBlock)) block->set_image(L"xresource\\ChatDialog\\dot.png", 0);
    if (icontrol* portrait = control(kPortrait)) {
        portrait->set_image(L"xresource\\clustermember.bmp", ns_quillo_ui::kImageFitCentred);
        portrait->set_painter(this);
    }
    // Only a starting size for the two editors; each is then handed to its host control.
    RECT rect{0, 0, 100, 100};
    if (m_input.Create(hwnd, rect, 0)) {
        m_input.SendMessage(EM_SETBKGNDCOLOR, 0, kWhite);
        if (icontrol* host = control(kInputHost)) host->host_window(m_input.m_hWnd);
    }
    if (m_output.Create(hwnd, rect, 1)) {
        m_output.SendMessage(EM_SETBKGNDCOLOR, 0, kWhite);
        if (icontrol* host = control(kOutputHost)) host->host_window(m_output.m_hWnd);
    }
    // Both step buttons start disabled; a scroll event from the visible list enables them in
    // on_list_event.
    for (int id : {kStepUp, kStepDown})
        if (icontrol* step = control(id)) step->enable(false);
    if (icontrol* edit = m_search ? m_search->get_edit() : nullptr) {
        edit->set_tooltip(kSearchTip);
        edit->set_text(L"");
    }
    Show(control(kMemberList), true);
    // Makes the page the painter of both lists, which is how their rows reach paint_item.
    for (int id : {kMemberList, kResultList})
        if (ns_quillo_ui::itree* list = control(id) ? control(id)->get_tree() : nullptr) list->set_painter(this);
    // Starts with the SMS switch cleared, and the loop below hides the counter and the label to
    // match. toggle_sms_mode derives the next look from this state, so the two must agree.
    if (icontrol* sms = control(kSmsSwitch)) sms->set_state(0, ns_quillo_ui::kStateSelected);
    for (int id : {kCounter, kSmsLabel})
        if (icontrol* shown = control(id)) {
            shown->show(false);
            shown->redraw();
        }
    if (icontrol* fontButton = control(kFontButton)) {
        fontButton->set_state_images(L"xresource\\chatDialog\\changefont_normal.png",
                                     L"xresource\\chatDialog\\changefont_on.png",
                                     L"xresource\\chatDialog\\changefont_down.png",
                                     L"xresource\\chatDialog\\changefont_normal.png");
        fontButton->set_text(L"");
        fontButton->set_text_color(L"button_text_color1");
    }
    if (icontrol* counter = control(kCounter)) counter->set_painter(this);
    SetFolderImage(control(kPanelSwitch), kShownPanelImage);
    // A memory DC answers the screen's pixels per inch without copying the screen.
    HDC screen = CreateCompatibleDC(nullptr);
    const int pixels = GetDeviceCaps(screen, LOGPIXELSY);
    DeleteDC(screen);
    // Nine points converted to pixels: at 96 pixels per inch MulDiv(9, 96, 72) gives 12. The minus
    // sign asks for a character height instead of a cell height.
    m_sendFont = CreateFontW(-MulDiv(9, pixels, 72), 0, 0, 0, FW_BOLD, 0, 0, 0, GB2312_CHARSET, 0, 0, 0, 0, L"宋体");
    if (icontrol* send = control(kSend)) {
        send->set_font(m_sendFont);
        send->set_hover_color(L"button_hot_text_color1");
    }
    if (icontrol* label = control(kSmsLabel)) {
        label->set_font(m_sendFont);
        // Room for exactly "#RRGGBB" and the terminating null: 7 + 1 = 8. A shadow colour of 160,
        // 160, 160 becomes "#A0A0A0". The label takes its colour as text, so the system colour is
        // split into its parts first.
        wchar_t shadow[8];
        const COLORREF colour = GetSysColor(COLOR_BTNSHADOW);
        std::swprintf(shadow, 8, L"#%02X%02X%02X", GetRValue(colour), GetGValue(colour), GetBValue(colour));
        label->set_text_color(shadow);
    }
}

// IsWindow is asked as well, so a handle whose window has already been destroyed is answered as
// null.
HWND group_chat_page::get_hwnd() const {
    HWND hwnd = m_window ? m_window->get_hwnd() : nullptr;
    return hwnd && IsWindow(hwnd) ? hwnd : nullptr;
}

icontrol* group_chat_page::control(int id) const { return m_container ? m_container->find_child(id) : nullptr; }

ns_quillo_ui::itree* group_chat_page::member_list() const {
    icontrol* list = control(kMemberList);
    return list ? list->get_tree() : nullptr;
}

ns_quillo_ui::itree* group_chat_page::result_list() const {
    icontrol* list = control(kResultList);
    return list ? list->get_tree() : nullptr;
}

void group_chat_page::set_caption(const std::wstring& text) {
    m_caption = text;
    if (HWND hwnd = get_hwnd()) SetWindowTextW(hwnd, text.c_str());
}

void group_chat_page::set_notice_text(const std::wstring& text) {
    if (icontrol* notice = control(kNotice)) notice->set_text(text.c_str(), 1);
}

// Fills the caller's string and returns that same string; it comes back empty when there is no
// notice control.
std::wstring& group_chat_page::get_notice_text(std::wstring& out) const {
    icontrol* notice = control(kNotice);
    out = notice ? notice->get_text() : std::wstring();
    return out;
}

void group_chat_page::set_notice_flag(bool editable) {
    // The first argument names the state bits to set and the second those to clear, so making the
    // notice editable clears the read-only bit and the opposite sets it.
    if (icontrol* notice = control(kNotice)) notice->set_state(editable ? 0 : kReadOnly, editable ? kReadOnly : 0);
}

void group_chat_page::set_portrait(HBITMAP image) {
    if (icontrol* portrait = control(kPortrait)) {
        portrait->set_bitmap(image, ns_quillo_ui::kImageFitCentred);
        portrait->redraw();
    }
}

void group_chat_page::set_counter(int number) {
    // on_paint draws the counter from this string, so it has to change before the redraw. It is
    // kept even when the control is missing.
    m_counterText = std::to_wstring(number);
    if (icontrol* counter = control(kCounter)) {
        counter->set_text(m_counterText.c_str());
        counter->redraw();
    }
}

void group_chat_page::enable_send(bool on) {
    if (icontrol* send = control(kSend)) send->enable(on);
}

void group_chat_page::show_owner_controls(bool show) {
    Show(control(kInvite), show);
    Show(control(kSmsSwitch), show);
}

// The three flags are applied independently. is_search_list_shown counts the results as shown only
// when the member list is hidden too, so callers should not pass both lists as true.
void group_chat_page::show_member_panels(bool results, bool members, bool noResult) {
    Show(control(kResultList), results);
    Show(control(kMemberList), members);
    Show(control(kNoResult), noResult);
    if (m_window) m_window->redraw();
}

bool group_chat_page::is_search_list_shown() const {
    icontrol* members = control(kMemberList);
    icontrol* results = control(kResultList);
    return members && results && !members->is_visible() && results->is_visible();
}

// The answer tells whether there was a window to show. ShowWindow's own result is the earlier
// visibility, so it is not passed on.
bool group_chat_page::show(int command) {
    HWND hwnd = get_hwnd();
    if (!hwnd) return false;
    ShowWindow(hwnd, command);
    return true;
}

void group_chat_page::bring_to_top() {
    if (HWND hwnd = get_hwnd()) BringWindowToTop(hwnd);
}

// -1 stands for no search edit, either before set_up or after the window has gone.
int group_chat_page::get_search_edit_id() const {
    icontrol* edit = m_search ? m_search->get_edit() : nullptr;
    return edit ? edit->get_id() : -1;
}

void group_chat_page::toggle_sms_mode() {
    icontrol* sms = control(kSmsSwitch);
    if (!sms) return;
    // The new state is the opposite of the switch's current bit; no separate flag is kept, so the
    // control itself holds the mode.
    const bool on = (sms->get_state() & ns_quillo_ui::kStateSelected) == 0;
    sms->set_state(on ? ns_quillo_ui::kStateSelected : 0, on ? 0 : ns_quillo_ui::kStateSelected);
    for (int id : {kCounter, kSmsLabel})
        if (icontrol* shown = control(id)) {
            shown->show(on);
            shown->redraw();
        }
}

bool group_chat_page::is_sms_switch_on() const {
    icontrol* sms = control(kSmsSwitch);
    return sms && (sms->get_state() & ns_quillo_ui::kStateSelected) != 0;
}

// Folding hides the panel and lets the chat block take over its width; unfolding reverses this by
// the same amount. With a panel 150 wide, folding moves the block's left edge from 150 to 0 while
// its right edge stays, and slides the switch 150 to the left.
void group_chat_page::toggle_member_panel() {
    icontrol* panel = control(kMemberPanel);
    icontrol* block = control(kChatBlock);
    icontrol* button = control(kPanelSwitch);
    // Checked before the flag is flipped, so m_panelShown cannot drift from what is on screen when
    // a control is missing.
    if (!panel || !block || !button) return;
    m_panelShown = !m_panelShown;
    const RECT panelRect = ControlRect(panel);
    const int width = panelRect.right - panelRect.left;
    const int shift = m_panelShown ? width : -width;
    panel->show(m_panelShown);
    RECT rect = ControlRect(block);
    rect.left += shift;
    block->move(rect);
    // The block is anchored to all four sides so that it stretches with the window; the switch,
    // anchored left and top only, keeps its size and place.
    block->set_anchor(ns_quillo_ui::kAnchorLeft | ns_quillo_ui::kAnchorTop | ns_quillo_ui::kAnchorRight |
                      ns_quillo_ui::kAnchorBottom);
    rect = ControlRect(button);
    OffsetRect(&rect, shift, 0);
    button->move(rect);
    button->set_anchor(ns_quillo_ui::kAnchorLeft | ns_quillo_ui::kAnchorTop);
    SetFolderImage(button, m_panelShown ? kShownPanelImage : kHiddenPanelImage);
    if (m_window) m_window->redraw();
    // The editors are windows of their own, so they are repainted explicitly after the block under
    // them has moved.
    redraw_editors();
}

bool group_chat_page::step_member_list(int direction) {
    icontrol* members = control(kMemberList);
    icontrol* results = control(kResultList);
    // The member list wins if both lists are visible. With neither visible nothing is stepped, and
    // the method still returns true.
    icontrol* visible = members && members->is_visible() ? members : results && results->is_visible() ? results : nullptr;
    if (visible && visible->get_tree()) visible->get_tree()->step(direction);
    return true;
}

bool group_chat_page::on_button_motion_click() {
    // Above the input, from just right of the member panel.
    return OpenEmoticonPicker(m_picker, get_hwnd(), m_panelShown ? ControlRect(control(kMemberPanel)).right : 0, m_input);
}

void group_chat_page::close_picker() { CloseEmoticonPicker(m_picker); }

void group_chat_page::redraw_editors() {
    for (CZqRichEdit* editor : {&m_output, &m_input})
        if (editor->IsWindow()) {
            RedrawWindow(editor->m_hWnd, nullptr, nullptr, RDW_UPDATENOW | RDW_ERASE | RDW_INVALIDATE);
            UpdateWindow(editor->m_hWnd);
        }
}

// Events without a source concern the window itself; the others are sorted by the control's id.
// Ids not handled here are left to the chat's sink, which listens to the same event source.
void group_chat_page::on_event(unsigned message, WPARAM wparam, LPARAM lparam, int& result, icontrol* source) {
    if (!source) {
        if (message == ns_quillo_ui::kEventWindowGone) {
            // Stops the destructor from destroying the window a second time, and makes control()
            // answer null from here on.
            m_window = nullptr;
            m_container = nullptr;
            // The controls go with the window: the search box lets go of them first.
            m_search.reset();
        }
        return;
    }
    const int id = source->get_id();
    // Tested ahead of the switch because the search edit's id is known only at run time, from the
    // search box.
    if (id == get_search_edit_id() && message == ns_quillo_ui::kEventTextChanged) {
        // The lists are laid out again as the panel changes under them.
        for (int list : {kMemberList, kResultList})
            if (icontrol* tree = control(list)) tree->move(ControlRect(tree));
        if (m_window) m_window->redraw();
        return;
    }
    switch (id) {
    case kSmsSwitch:
        if (message == ns_quillo_ui::kEventCommand) toggle_sms_mode();
        break;
    case kStepUp:
    case kStepDown:
        // Repeat events step the list as well as single clicks, one row for each event.
        if (message == ns_quillo_ui::kEventCommand || message == ns_quillo_ui::kEventRepeat)
            step_member_list(id == kStepUp ? 0 : 1);
        break;
    case kMemberList:
    case kResultList: on_list_event(message, wparam, lparam, result, source); break;
    case kPanelSwitch:
        if (message == ns_quillo_ui::kEventCommand) toggle_member_panel();
        break;
    case kEmoticons:
        if (message == ns_quillo_ui::kEventCommand) on_button_motion_click();
        break;
    case kNotice:
        if (message == ns_quillo_ui::kEventFocusLost) {
            source->set_tooltip(L"");
            source->set_text_color(L"edit_text_color1");
        } else if (message == ns_quillo_ui::kEventFocus) {
            source->set_tooltip(kNoticeTip);
            source->set_text_color(L"edit_text_color2");
        } else if (message == ns_quillo_ui::kEventKey && wparam == VK_RETURN && GetKeyState(VK_CONTROL) >= 0 &&
                   (source->get_state() & kReadOnly) == 0) {
            // Enter ends the editing: the notice loses the focus to the input, which commits it.
            if (m_input.IsWindow()) m_input.SetFocus();
        }
        break;
    default: break;
    }
}

void group_chat_page::on_list_event(unsigned message, WPARAM wparam, LPARAM lparam, int& result, icontrol* list) {
    if (message == ns_quillo_ui::kEventTreeScroll) {
        // Both lists share the two step buttons, so a hidden list must not change them.
        if (!list->is_visible()) return;
        icontrol* up = control(kStepUp);
        icontrol* down = control(kStepDown);
        // Bit 0 of lparam enables stepping up and bit 1 stepping down; a wparam of 0 disables
        // both. With wparam 1 and lparam 2, only the down button is enabled.
        if (up) up->enable(wparam != 0 && (lparam & 0x1) != 0);
        if (down) down->enable(wparam != 0 && (lparam & 0x2) != 0);
        return;
    }
    if (message != ns_quillo_ui::kEventTreeTooltip || !lparam) return;
    ns_quillo_ui::itree* tree = list->get_tree();
    auto node = reinterpret_cast<HTREEITEM>(wparam);
    const auto* data = tree ? reinterpret_cast<const CltsterTreeLParamdata*>(tree->get_item_data(node)) : nullptr;
    RECT row{};
    // Only identities 1 and 2 have a tooltip text; other members' rows leave result untouched.
    if (!data || (data->identity != 1 && data->identity != 2) || !tree->get_item_rect(node, &row)) return;
    // The role icon's box: 16 x 16 from the row's right edge less 18, centred vertically.
    const int top = (row.top + row.bottom) / 2 - 8;
    const RECT box{row.right - 18, top, row.right - 2, top + 16};
    POINT cursor{};
    GetCursorPos(&cursor);
    ScreenToClient(get_hwnd(), &cursor);
    if (!PtInRect(&box, cursor)) return;
    auto* text = reinterpret_cast<wchar_t*>(lparam);
    std::wcsncpy(text, data->identity == 1 ? L"超级管理员" : L"管理员", ns_quillo_ui::kTooltipChars - 1);
    // wcsncpy adds no null when the text fills the space it is given, so the last character is set
    // by hand.
    text[ns_quillo_ui::kTooltipChars - 1] = 0;
    result = 1;
}

// Watches without taking over: it returns 0 and leaves handled as it was.
LRESULT group_chat_page::on_msg(UINT message, WPARAM, LPARAM, bool&) {
    if (message == ns_quillo_ui::kEventSelectionChanged) redraw_editors();
    // The input goes with its window: its font is saved first.
    if (message == WM_DESTROY) save_font();
    return 0;
}

void group_chat_page::save_font() {
    // A second WM_DESTROY does not write the font again, and an editor that is already gone has no
    // font to read.
    if (m_fontSaved || !m_input.IsWindow()) return;
    SaveChatFont(ChatSettings::kClusterFontSection, m_input);
    m_fontSaved = true;
}

void group_chat_page::on_paint(HDC dc, const RECT& rect, icontrol* source) {
    if (!source) return;
    const int saved = SaveDC(dc);
    if (source->get_id() == kCounter) {
        PaintCharsLeft(dc, rect, m_counterText);
    } else if (source->get_id() == kPortrait) {
        HBRUSH brush = CreateSolidBrush(GetThemeColor("group_chat_custom_color1"));
        // CreateRoundRectRgn leaves out its right and bottom edges, hence the + 1 on each. Neither
        // the region nor the brush is selected into the DC, so both can be deleted straight after
        // use.
        HRGN frame = CreateRoundRectRgn(rect.left, rect.top, rect.right + 1, rect.bottom + 1, 3, 3);
        FrameRgn(dc, frame, brush, 1, 1);
        DeleteObject(frame);
        DeleteObject(brush);
    }
    RestoreDC(dc, saved);
}

// Draws a row from left to right: list image, name, role icon. A row without data is left undrawn
// and answered with false.
bool group_chat_page::paint_item(HDC dc, const RECT& row, int indent, unsigned state, HTREEITEM node,
                                 ns_quillo_ui::itree* tree) {
    const auto* data = reinterpret_cast<const CltsterTreeLParamdata*>(tree->get_item_data(node));
    if (!data) return false;
    const int middle = (row.top + row.bottom) / 2;
    // The last 20 pixels are kept free of text for the role icon. A row from 20 to 40 with its
    // right edge at 200 gives an area from 22 to 38 that ends at 180.
    RECT area{row.left + indent, middle - kRowText / 2, row.right - 20, middle + kRowText / 2};
    int image = -1, selected = -1;
    tree->get_item_images(node, &image, &selected);
    const bool hot = (state & (ns_quillo_ui::kPaintSelected | ns_quillo_ui::kPaintHot)) != 0;
    // A selected or hovered row uses the selected image if it has one and otherwise falls back to
    // the normal image.
    const int shown = hot && selected != -1 ? selected : image;
    if (shown != -1) {
        tree->draw_image(dc, shown, RECT{area.left, area.top, area.left + 16, area.top + 16});
        // The 16-pixel image and a gap of 4; without an image the name starts at the indent.
        area.left += 20;
    }
    std::wstring text = tree->get_item_text(node);
    // Caps the text handed to DrawTextW at 128 characters; whatever is still too wide ends in an
    // ellipsis.
    if (text.size() > 128) text.resize(128);
    const int saved = SaveDC(dc);
    SetBkMode(dc, TRANSPARENT);
    if (data->self) {
        // Derived from the font in the DC on the first own row and kept for later paints until the
        // destructor deletes it.
        if (!m_boldFont) m_boldFont = CreateBoldFont(static_cast<HFONT>(GetCurrentObject(dc, OBJ_FONT)));
        SelectObject(dc, m_boldFont);
        SetTextColor(dc, GetThemeColor("text_manager_color"));
    }
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &area,
              DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
    // Puts the earlier font, colour and background mode back, so the bold look does not carry over
    // to the next row and m_boldFont is no longer selected.
    RestoreDC(dc, saved);
    if (data->roleIcon >= 0)
        tree->draw_image(dc, data->roleIcon, RECT{area.right + 2, area.top, area.right + 18, area.top + 16});
    return true;
}
