/*
 * Runs the window of a chat between two people: the controls of the layout, the rich edits, notice
 * bar and level strips hosted in them, and the saved placement. create builds the window, hosts
 * the child windows, then calls init_look and place in that order. move_output_top,
 * toggle_left_panel and a moved splitter all go through relayout, which shares the height between
 * output and input. handle_msg keeps the last normal placement in m_restore for get_layout to use
 * while minimised or maximised, and save_on_close writes layout and font once. When the window
 * goes, handle_event drops the control pointers, so that later calls find no controls.
 */
#include "QuilloPAx/UI/two_person_chat_page.h"

#include "QuilloPAx/Main/util/XMLProfile.h"
#include "QuilloPAx/Main/util/ZQLog.h"
#include "QuilloPAx/UI/ChatSettings.h"
#include "QuilloPAx/UI/EmotionDraw.h"
#include "QuilloPAx/UI/TwoChatDropTarget.h"
#include "QuilloPAx/UI/UiUtil.h"
#include "QuilloPAx/UI/persons_chat_invite_friend_page.h"
#include "QuilloPAx/UI/smile_canvas/SmileCanvas.h"

#include <algorithm>
#include <cwchar>

namespace {

using ns_quillo_ui::icontrol;

constexpr COLORREF kInfoLineColour = 0x787878;
constexpr COLORREF kCaptionColour = RGB(0x3C, 0x78, 0xC8);
constexpr COLORREF kWritable = 0xFFFFFF;
// A COLORREF keeps blue in its high byte, so this is red 0xEC, green 0xE9, blue 0xD8.
constexpr COLORREF kReadOnly = 0xD8E9EC;


// Moves the upper edge and leaves the lower one, so the height changes. A control from 86 to 106
// with a new top of 120 becomes 120 to 120, empty but not inverted.
void SetTop(icontrol* control, int top) {
    if (!control) return;
    RECT rect = ControlRect(control);
    rect.top = top;
    if (rect.bottom < rect.top) rect.bottom = rect.top;
    control->move(rect);
}

// set_state takes the bits to add and the bits to remove, so one of the two is 0 and the other
// state bits stay as they are.
void SetStateBit(icontrol* control, unsigned bit, bool on) {
    if (control) control->set_state(on ? bit : 0, on ? 0 : bit);
}

// Made on first use and shared by all chat windows, so a user has to set the colour and width
// again before each drawing.
emotion_drawer& CaptionDrawer() {
    static emotion_drawer drawer;
    return drawer;
}

}  // namespace

two_person_chat_page::two_person_chat_page() = default;

// The order matters: layout and font are read while the window and the input still exist, and the
// picker and the invite page go before the editors are destroyed. The drop target is revoked here
// only if WM_DESTROY has not done it already.
two_person_chat_page::~two_person_chat_page() {
    save_on_close();
    if (HWND window = get_hwnd()) {
        // The property points into m_title, which dies with this object, so it must not stay on
        // the window.
        RemovePropW(window, L"title");
        if (m_dropTarget) RevokeDragDrop(window);
    }
    m_dropTarget = nullptr;
    close_picker();
    m_participantWrapper.reset();
    m_invitePage.reset();
    for (CZqRichEdit* editor : {&m_input, &m_output, &m_firstInfo, &m_secondInfo})
        if (editor->IsWindow()) editor->DestroyWindow();
    if (m_notice.IsWindow()) m_notice.DestroyWindow();
    if (m_sendFont) DeleteObject(m_sendFont);
}

// Gives null before create has found the container, after the window has gone, and for an id the
// layout lacks, so the result needs a test.
icontrol* two_person_chat_page::control(int id) { return m_container ? m_container->find_child(id) : nullptr; }

ns_quillo_ui::itree* two_person_chat_page::participant_list() {
    return m_participantTree ? m_participantTree->get_tree() : nullptr;
}

// Returns false when there is no factory, no window or no container. A failure to register for
// drops or to create an editor is not fatal, and the window opens without that part.
bool two_person_chat_page::create(const std::wstring& themeFolder, const std::wstring& layoutPath,
                                  const chat_window_layout_info* layout, const chat_font_info* font,
                                  bool startMinimised) {
    m_factory = get_factory(nullptr);
    if (!m_factory) return false;
    m_title = themeFolder;
    m_themeFolder = themeFolder;
    window_ = m_factory->get_builder()->create_window(layoutPath.c_str(), nullptr, nullptr);
    if (!window_) {
        ZQLOG_ERROR(L"The chat layout cannot be built: %ls", layoutPath);
        return false;
    }
    attach_sink();
    HWND hwnd = window_->get_hwnd();
    // WS_CLIPCHILDREN keeps the window's own painting from running over the hosted editors.
    SetWindowLongW(hwnd, GWL_STYLE, GetWindowLongW(hwnd, GWL_STYLE) | WS_CLIPCHILDREN | WS_CAPTION | WS_SYSMENU);
    window_->set_min_size(kMinWidth, kMinHeight);
    icontrol* root = window_->get_root();
    // The container may be the root itself or lie below it; control() looks up ids from there.
    m_container = root && root->get_name() == "container" ? root : (root ? root->find("container") : nullptr);
    if (!m_container) return false;
    // The window's sink hears every control's events too; a second registration on a control would hand each of
    // its clicks to the dialog twice.
    window_->set_caption_painter(this);

    // Drops: a window without them still works (logged).
    auto* target = new CTwoChatDropTarget(hwnd);
    // This reference holds the target through the registration, and the Release below gives it
    // back. RegisterDragDrop takes a reference of its own, which RevokeDragDrop returns.
    target->AddRef();
    if (RegisterDragDrop(hwnd, target) == S_OK) {
        // The window takes two kinds of drop: the contact tree's own format and files from the
        // shell.
        FORMATETC formats[] = {{CTwoChatDropTarget::TreeDragFormat(), nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL},
                               {CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL}};
        for (const FORMATETC& format : formats) target->AddSuportedFormat(format);
        m_dropTarget = target;
    } else {
        ZQLOG_ERROR(L"RegisterDragDrop failed: the chat window takes no drops");
    }
    target->Release();

    if (font) ApplyChatFont(m_input, *font);
    m_input.SetAcceptContactDrop(true);
    RECT inputRect{152, 415, 607, 544};
    // The rectangle is just a start. Once hosted, the editor is placed through its control:
    // relayout moves the controls and does not touch the editors.
    if (m_input.Create(hwnd, inputRect, 0)) control(kInput)->host_window(m_input.m_hWnd);
    RECT outputRect{152, 84, 607, 405};
    if (m_output.Create(hwnd, outputRect, 1)) control(kOutput)->host_window(m_output.m_hWnd);
    make_info_line(m_firstInfo, kFirstInfo, RECT{35, 200, 130, 215});
    make_info_line(m_secondInfo, kSecondInfo, RECT{35, 215, 105, 233});
    RECT noticeRect{152, 86, 607, 106};
    // The first call creates the window and the second sets up its contents; the bar is hosted
    // only if both succeed.
    if (m_notice.Create(hwnd, noticeRect, nullptr, WS_CHILD | WS_VISIBLE) && m_notice.Create()) {
        m_notice.SetPosition(152, 86, 455);
        control(kNoticeBand)->host_window(m_notice.m_hWnd);
    }
    if (icontrol* peer = m_container->find("peer_level")) {
        // The control is kept beside the strip because set_level has to clear the control's own
        // text.
        m_peerLevelControl = peer;
        m_peerLevel.attach(m_factory, peer->get_parent(), peer);
    }
    if (icontrol* self = m_container->find("self_level")) {
        m_selfLevelControl = self;
        m_selfLevel.attach(m_factory, self->get_parent(), self);
    }
    // init_look comes first, since it sets the smallest size and the default splitter position,
    // which place then replaces with the saved values.
    init_look();
    place(layout, startMinimised);
    if (m_input.IsWindow()) m_input.SetFocus();
    // The controls moved and resized above: paint the whole window once more.
    window_->redraw();
    refresh_hosted();
    return true;
}

// An editor that cannot be created leaves its line empty; write_info_line tests the window before
// it writes.
void two_person_chat_page::make_info_line(CZqRichEdit& editor, int hostId, RECT rect) {
    if (!editor.Create(get_hwnd(), rect, 2)) return;
    if (icontrol* host = control(hostId)) host->host_window(editor.m_hWnd);
}

// Sets what the layout leaves open: fonts, images, splitter limits, and the controls hidden at the
// start. It begins in ordinary chat mode, with the notice band, the counter and the SMS send
// button hidden, as set_sms_mode(false) would leave them.
void two_person_chat_page::init_look() {
    HWND hwnd = get_hwnd();
    SetWindowPos(hwnd, nullptr, 0, 0, kMinWidth, kMinHeight, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    if (icontrol* font = control(kFontButton)) {
        font->set_state_images(L"xresource\\chatDialog\\changefont_normal.png", L"xresource\\chatDialog\\changefont_on.png",
                               L"xresource\\chatDialog\\changefont_down.png",
                               L"xresource\\chatDialog\\changefont_normal.png");
        font->set_text_color(L"button_text_color1");
    }
    // A memory DC answers the screen's pixels per inch; the screen's own DC would copy the whole screen first.
    HDC screen = CreateCompatibleDC(nullptr);
    const int pixels = GetDeviceCaps(screen, LOGPIXELSY);
    DeleteDC(screen);
    // 9 points become pixels, for example -15 at 120 pixels per inch. The handle stays in
    // m_sendFont because the send buttons go on drawing with it; the destructor deletes it.
    m_sendFont = CreateFontW(-MulDiv(9, pixels, 72), 0, 0, 0, FW_BOLD, 0, 0, 0, GB2312_CHARSET, 0, 0, 0, 0, L"宋体");
    for (int id : {kSend, kSmsSend})
        if (icontrol* send = control(id)) {
            send->set_font(m_sendFont);
            send->set_hover_color(L"button_hot_text_color1");
        }
    SetStateBit(control(kSmsButton), 8, false);
    if (icontrol* band = control(kNoticeBand)) {
        band->show(false);
        // With the band hidden the output starts where the band would, so no gap is left above it.
        move_output_top(ControlRect(band).top);
    }
    if (icontrol* band = control(kBand)) band->redraw();
    if (icontrol* output = control(kOutput)) output->set_bk_color(L"chat_rich_text_bk_color1");
    if (icontrol* splitter = control(kSplitter)) {
        splitter->set_splitter(kDefaultBarPos, ns_quillo_ui::kSplitterBarWidth, ns_quillo_ui::kSplitterFreeSides,
                               ns_quillo_ui::kSplitterMinBefore, ns_quillo_ui::kSplitterMinAfter,
                               ns_quillo_ui::kSplitterHorizontal);
        splitter->set_image(L"xresource\\ChatDialog\\dot.png", ns_quillo_ui::kImageOwnSizeCentred);
    }
    if (icontrol* counter = control(kCounter)) {
        // The counter's text is drawn by on_paint, so the page registers as its painter.
        counter->set_painter(this);
        counter->show(false);
        counter->redraw();
    }
    if (icontrol* smsSend = control(kSmsSend)) smsSend->show(false);
    if (icontrol* arrow = control(kFoldArrow)) {
        const wchar_t* image = L"xresource\\chatDialog\\leftfolder.png";
        arrow->set_state_images(image, image, image, image);
    }
    // These are the images for an open left panel; toggle_left_panel swaps them for the ones
    // ending in two when it hides the panel.
    for (const auto& [id, name] : {std::pair<int, const wchar_t*>{kInputLeft, L"inputleftone.png"},
                                   {kInputTopLeft, L"inputlefttopone.png"}, {kInputBottomLeft, L"inputleftbottomone.png"}})
        if (icontrol* decoration = control(id))
            decoration->set_image((std::wstring(L"xresource\\chatDialog\\") + name).c_str(),
                                  id == kInputLeft ? ns_quillo_ui::kImageStretchedFill : ns_quillo_ui::kImageOwnSizeCentred);
    relayout();
}

// Without a saved layout the window is centred. A maximised one is centred first, so that a
// restore has a sensible place to return to. Otherwise the saved rectangle is used if it can be
// seen. Splitter and panel come last, once the window has its size.
void two_person_chat_page::place(const chat_window_layout_info* layout, bool startMinimised) {
    HWND hwnd = get_hwnd();
    auto showPlaced = [&] {
        if (startMinimised) window_->show(SW_SHOWMINIMIZED, ns_quillo_ui::kShowNoActivate);
        else window_->show(SW_SHOW, ns_quillo_ui::kShowActivate);
    };
    if (!layout) {
        window_->center();
        showPlaced();
        return;
    }
    RECT work{0, 0, 0, 0};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    const int workWidth = work.right - work.left, workHeight = work.bottom - work.top;
    if (layout->is_maximum) {
        window_->center();
        window_->show(SW_SHOWMAXIMIZED, ns_quillo_ui::kShowActivate);
        if (startMinimised) window_->show(SW_SHOWMINIMIZED, ns_quillo_ui::kShowNoActivate);
    } else {
        // The rectangle must overlap the work area's size. With a width of 700, a left of -700
        // gives 0 and the window is centred, while a left of -600 leaves 100 pixels in view and is
        // accepted. An empty size is turned down too.
        const bool inside = layout->width + layout->left > 0 && layout->height + layout->top > 0 &&
                            layout->left < workWidth && layout->top < workHeight && layout->width > 0 &&
                            layout->height > 0;
        if (inside)
            SetWindowPos(hwnd, nullptr, layout->left, layout->top, layout->width, layout->height, SWP_NOZORDER);
        else
            window_->center();
        showPlaced();
    }
    // A position of 0 or less means none was saved, and the default from init_look stays.
    if (layout->bar_pos > 0)
        if (icontrol* splitter = control(kSplitter)) {
            splitter->set_value(layout->bar_pos);
            relayout();
        }
    // This is a toggle and not a setter, so it relies on the panel still being visible here.
    if (!layout->show_left_panel) toggle_left_panel();
}

// Fits output, splitter and input into the column that the output defines: its left, right and top
// edges lead and the others follow. It takes the splitter's current top as the wanted position, so
// callers move the splitter or the output first and then call this.
void two_person_chat_page::relayout() {
    icontrol* splitter = control(kSplitter);
    icontrol* output = control(kOutput);
    icontrol* input = control(kInput);
    if (!splitter || !output || !input || !m_container) return;
    const RECT all = ControlRect(m_container);
    RECT bar = ControlRect(splitter);
    // A splitter without height would let the two editors touch, so it counts as at least 1 pixel.
    const int thickness = std::max<int>(1, bar.bottom - bar.top);
    const RECT out = ControlRect(output);
    // The splitter stays between the output's top and the send row, with room for both editors.
    const int lowest = all.bottom - 40 - ns_quillo_ui::kSplitterMinAfter + 100;
    // clamp needs its lower limit not to exceed the upper one. With the output's top at 84 the
    // lower limit is 124; in a window so short that lowest is 100, the max lifts the upper limit
    // to 124 as well. A bar dragged to 50 lands on 124.
    int position = std::clamp<int>(bar.top, out.top + 40, std::max<int>(out.top + 40, lowest));
    bar.top = position;
    bar.bottom = position + thickness;
    bar.left = out.left;
    bar.right = out.right;
    splitter->move(bar);
    output->move(RECT{out.left, out.top, out.right, position});
    RECT in = ControlRect(input);
    // With the bar at 405 and 5 thick, the output ends at 405, the input starts at 415 and its
    // bottom is at least 440. The input therefore stays at least 25 high, and its old bottom is
    // kept when that is lower down.
    input->move(RECT{out.left, position + thickness + 5, out.right, std::max<int>(in.bottom, position + thickness + 30)});
    for (int id : {kInputLeft, kInputTopLeft, kInputBottomLeft})
        if (icontrol* decoration = control(id)) {
            RECT r = ControlRect(decoration);
            const int height = r.bottom - r.top;
            // The side piece stretches along the input, the top corner follows the splitter at its
            // own height, and the bottom corner stays where it was.
            if (id == kInputLeft) {
                r.top = position + thickness + 5;
                r.bottom = std::max<int>(r.top, ControlRect(input).bottom);
            } else if (id == kInputTopLeft) {
                r.top = position + thickness;
                r.bottom = r.top + height;
            }
            decoration->move(r);
        }
    if (window_) window_->redraw();
    // The editors and the notice bar keep what they drew at their old place: they paint again too.
    if (HWND hwnd = get_hwnd()) RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

// The caption painter reads the title through the window property, which holds a pointer into
// m_title and not a copy. Changing m_title can move its buffer, so the property is set again right
// after each change; code that assigns m_title elsewhere has to do the same while the window is
// open.
void two_person_chat_page::set_title(const std::wstring& text) {
    m_title = text;
    HWND hwnd = get_hwnd();
    if (!hwnd) return;
    SetPropW(hwnd, L"title", reinterpret_cast<HANDLE>(const_cast<wchar_t*>(m_title.c_str())));
    SetWindowTextW(hwnd, m_title.c_str());
    RECT top{};
    GetClientRect(hwnd, &top);
    // Only the caption band, the top 30 pixels, shows the title, so the rest is not repainted.
    top.bottom = std::min<LONG>(top.bottom, 30);
    InvalidateRect(hwnd, &top, FALSE);
}

void two_person_chat_page::set_peer_portrait(const std::shared_ptr<CImage>& image, const std::wstring& name) {
    icontrol* picture = control(kPeerPortrait);
    if (!picture || !image || image->IsNull()) return;
    // The control is given a bare bitmap handle, so the shared pointer is kept here to hold the
    // bitmap while the control draws it.
    m_portraits.push_back(image);
    picture->set_bitmap(static_cast<HBITMAP>(*image), ns_quillo_ui::kImageFitCentred);
    picture->set_tooltip(name.c_str());
    picture->redraw();
}

void two_person_chat_page::set_self_portrait(const std::shared_ptr<CImage>& image, const std::wstring& name) {
    icontrol* picture = control(kSelfPortrait);
    if (!picture || !image || image->IsNull()) return;
    // Held for the same reason as the peer's picture: the control does not share in the ownership.
    m_portraits.push_back(image);
    picture->set_bitmap(static_cast<HBITMAP>(*image), ns_quillo_ui::kImageFitCentred);
    picture->set_tooltip(name.c_str());
    picture->redraw();
}

// Replaces the text of one of the two lines. The default font and colour are set after the
// clearing and before the new text, so that the text takes them.
void two_person_chat_page::write_info_line(CZqRichEdit& editor, int hostId, const std::wstring& text) {
    if (!editor.IsWindow()) return;
    CZqRichEdit::ClearWindowText(editor.m_hWnd);
    icontrol* host = control(hostId);
    if (host) host->set_text_color(L"edit_text_color3");
    bool notFound = true;
    COLORREF colour = m_factory->get_resources()->get_value(notFound, L"person", L"edit_text_color3", L"color");
    // A theme without this colour falls back to the built-in grey.
    if (notFound) colour = kInfoLineColour;
    editor.SetDefaultFont(L"MS Shell Dlg 2", 9, colour, 0);
    editor.SetWindowText(text.c_str());
    if (host) host->redraw();
}

void two_person_chat_page::set_first_info_line(const std::wstring& text) { write_info_line(m_firstInfo, kFirstInfo, text); }

void two_person_chat_page::set_second_info_line(const std::wstring& text) {
    write_info_line(m_secondInfo, kSecondInfo, text);
}

void two_person_chat_page::set_level(level_strip& strip, const std::vector<HICON>& icons) {
    // The strip's address tells which of the two controls belongs to it, so strip has to be one of
    // the two members and not a copy.
    icontrol* control = &strip == &m_peerLevel ? m_peerLevelControl : m_selfLevelControl;
    if (!control) return;
    if (icons.empty()) {
        // An empty list shows a text saying that there is no level yet, in place of icons.
        strip.set_text(L"暂无等级");
        return;
    }
    // The control's own text is cleared, or it would show beneath the icons.
    control->set_text(L"");
    std::vector<INT_PTR> values;
    for (HICON icon : icons) values.push_back(reinterpret_cast<INT_PTR>(icon));
    strip.set_icons(values, 4);
}

void two_person_chat_page::set_peer_level(const std::vector<HICON>& icons) { set_level(m_peerLevel, icons); }
void two_person_chat_page::set_self_level(const std::vector<HICON>& icons) { set_level(m_selfLevel, icons); }

// Ids outside the range kInvite to kHistory are ignored, so that this cannot disable other
// controls. The bit stands for disabled, hence the negation.
void two_person_chat_page::enable_tool(int id, bool on) {
    if (id < kInvite || id > kHistory) return;
    SetStateBit(control(id), ns_quillo_ui::kStateDisabled, !on);
}

// A tool the layout lacks counts as not enabled.
bool two_person_chat_page::is_tool_enabled(int id) {
    icontrol* tool = control(id);
    return tool && !(tool->get_state() & ns_quillo_ui::kStateDisabled);
}

void two_person_chat_page::set_sms_button_checked(bool on) {
    SetStateBit(control(kSmsButton), ns_quillo_ui::kStateSelected, on);
}

void two_person_chat_page::set_counter_text(const std::wstring& text) {
    // The text is kept here, and the redraw leads back through on_paint to paint_counter, which
    // draws it.
    m_counterText = text;
    if (icontrol* counter = control(kCounter)) counter->redraw();
}

void two_person_chat_page::show_counter(bool on) {
    if (icontrol* counter = control(kCounter)) {
        counter->show(on);
        counter->redraw();
    }
}

// Moves just the output's upper edge; relayout then works from that new top and adjusts the
// splitter and the input.
void two_person_chat_page::move_output_top(int top) {
    SetTop(control(kOutput), top);
    relayout();
}

// Switches four things together: notice band, counter, and the two send buttons, of which one is
// visible at a time. Without a notice band in the layout the mode does not change at all.
void two_person_chat_page::set_sms_mode(bool on) {
    if (!control(kNoticeBand)) return;
    show_notice_band(on);
    show_counter(on);
    if (icontrol* send = control(kSend)) send->show(!on);
    if (icontrol* smsSend = control(kSmsSend)) smsSend->show(on);
}

void two_person_chat_page::show_notice_band(bool show) {
    icontrol* band = control(kNoticeBand);
    if (!band) return;
    if (show) {
        band->set_bk_color(L"tip_color1");
        RECT rect = ControlRect(band);
        // At least 1 high, so that the band keeps a valid rectangle while the bar has no height
        // yet. A band at 86 with a bar 20 high ends at 106 and the output starts at 109.
        rect.bottom = rect.top + std::max(m_notice.GetHeight(), 1);
        band->move(rect);
        move_output_top(rect.bottom + 3);
        band->show(true);
    } else {
        band->show(false);
        // The hidden band keeps its place, and the output moves up to the band's top.
        move_output_top(ControlRect(band).top);
    }
    if (icontrol* bar = control(kBand)) bar->redraw();
}

void two_person_chat_page::enable_send(bool on) {
    // Both buttons change together, so the state is still right after set_sms_mode swaps them.
    for (int id : {kSend, kSmsSend}) SetStateBit(control(id), ns_quillo_ui::kStateDisabled, !on);
}

// Mind the sense: true disables the tools, the reverse of enable_tool and enable_send.
void two_person_chat_page::set_input_tools_disabled(bool on) {
    for (int id : {kEmoticonButton, kFontButton}) SetStateBit(control(id), ns_quillo_ui::kStateDisabled, on);
}

void two_person_chat_page::set_input_editable(bool on) {
    if (!m_input.IsWindow()) return;
    m_input.SetReadOnly(!on);
    // A wParam of 0 makes the edit use the colour in lParam and not the system one. The grey shows
    // the user that typing is off.
    m_input.SendMessage(EM_SETBKGNDCOLOR, 0, on ? kWritable : kReadOnly);
}

void two_person_chat_page::redraw_editors() {
    // RDW_UPDATENOW has the editors paint before the call returns, and does not wait for the next
    // paint message.
    for (HWND editor : {m_input.m_hWnd, m_output.m_hWnd, m_firstInfo.m_hWnd, m_secondInfo.m_hWnd, m_notice.m_hWnd})
        if (editor && IsWindow(editor)) RedrawWindow(editor, nullptr, nullptr, RDW_UPDATENOW | RDW_ERASE | RDW_INVALIDATE);
}

void two_person_chat_page::create_participant_list() {
    // The list is made once, and not before create has obtained the factory.
    if (m_participantTree || !m_factory) return;
    icontrol* left = control(kLeftPanel);
    icontrol* parent = left ? left : m_container;
    m_participantTree = m_factory->create_control(parent, "tree", "participants");
    m_participantUp = m_factory->create_control(parent, "button", "participants_up");
    m_participantDown = m_factory->create_control(parent, "button", "participants_down");
    if (!m_participantTree || !m_participantUp || !m_participantDown) return;
    m_participantWrapper = std::make_unique<contact_tree>();
    // The rectangle of the list in the window, less the left column's own top.
    const RECT column = ControlRect(left);
    // No owner: the page's sink hears the list's events through the window already, and a second listener on
    // the list made each click and menu come twice.
    m_participantWrapper->create(m_participantTree, m_participantUp, m_participantDown, 12, 80 - column.top, 122,
                                 327 - column.top, 3, nullptr);
}

void two_person_chat_page::show_participant_list(bool show) {
    for (icontrol* part : {m_participantTree, m_participantUp, m_participantDown})
        if (part) part->show(show);
}

// Hides or shows the left panel and gives its width to the right-hand controls or takes it back.
// The direction comes from the panel's visibility before the change, so two calls in a row restore
// the horizontal positions.
void two_person_chat_page::toggle_left_panel() {
    icontrol* left = control(kLeftPanel);
    if (!left) return;
    const bool hiding = left->is_visible();
    left->show(!hiding);
    if (m_participantTree) {
        // When the panel comes back, the list comes back only if it holds more than one item.
        if (hiding) show_participant_list(false);
        else if (participant_list() && participant_list()->get_count() > 1) show_participant_list(true);
    }
    const RECT column = ControlRect(left);
    const int d = column.right - column.left;
    // With a column 130 wide, hiding shifts by -130, so an output starting at 152 starts at 22;
    // showing shifts by +130.
    const int shift = hiding ? -d : d;
    if (icontrol* arrow = control(kFoldArrow)) {
        const wchar_t* image = hiding ? L"xresource\\chatDialog\\rightfolder.png" : L"xresource\\chatDialog\\leftfolder.png";
        arrow->set_state_images(image, image, image, image);
        RECT r = ControlRect(arrow);
        OffsetRect(&r, shift, 0);
        arrow->move(r);
    }
    // The right-hand controls widen into the column's room (or give it back).
    for (int id : {int(kBand), 33, int(kNoticeBand), int(kOutput), int(kSplitter), int(kInput), int(kEmoticonButton),
                   int(kFontButton), int(kCounter), 35}) {
        icontrol* part = control(id);
        if (!part) continue;
        RECT r = ControlRect(part);
        r.left += shift;
        // The two buttons and the counter move as a whole. For the others just the left edge
        // moves, which makes them wider or narrower.
        if (id == kEmoticonButton || id == kFontButton || id == kCounter) r.right += shift;
        part->move(r);
    }
    const wchar_t* part = hiding ? L"two" : L"one";
    const int width = hiding ? 5 : 16;
    const std::pair<int, const wchar_t*> decorations[] = {
        {kInputLeft, L"inputleft"}, {kInputTopLeft, L"inputlefttop"}, {kInputBottomLeft, L"inputleftbottom"}};
    for (const auto& [id, name] : decorations)
        if (icontrol* decoration = control(id)) {
            const std::wstring image = std::wstring(L"xresource\\chatDialog\\") + name + part + L".png";
            decoration->set_image(image.c_str(), id == kInputLeft ? ns_quillo_ui::kImageStretchedFill
                                                                  : ns_quillo_ui::kImageOwnSizeCentred);
            RECT r = ControlRect(decoration);
            r.right += shift;
            // The decorations stay attached to the input's left side, but the two image sets
            // differ in width: a right edge of 152 becomes 22 on hiding, and the left edge is 22 -
            // 5 = 17.
            r.left = r.right - width;
            decoration->move(r);
        }
    // The output's left edge has changed, and relayout carries it over to the splitter and the
    // input.
    relayout();
    if (HWND hwnd = get_hwnd()) {
        InvalidateRect(hwnd, nullptr, FALSE);
        RECT client{};
        GetClientRect(hwnd, &client);
        // Sends the window an unchanged size, so that size handling runs once more. It is posted,
        // so that happens after this method has returned.
        PostMessageW(hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(client.right, client.bottom));
    }
}

// The clearing works even when the band is missing or stays hidden. New notices are taken only
// when show is set, and before the band is shown, because the band's height comes from the bar.
void two_person_chat_page::set_notice(const std::vector<ParticipantNotice>& notices, bool clear, bool show) {
    if (!m_notice.IsWindow()) return;
    if (clear) m_notice.Clear();
    if (!control(kNoticeBand)) return;
    if (show) m_notice.SetNotices(notices);
    show_notice_band(show);
}

// Describes the window as it should reopen. A maximised or minimised window has no useful
// rectangle of its own, so the one in m_restore is used; otherwise it is read from the window.
// Splitter and panel are read from the controls in each case.
chat_window_layout_info two_person_chat_page::get_layout() {
    chat_window_layout_info layout;
    HWND hwnd = get_hwnd();
    if (hwnd) {
        if (IsZoomed(hwnd)) {
            // While maximised the last normal placement is kept, so that a restore comes back to it.
            layout = m_restore;
            layout.is_maximum = 1;
        } else if (IsIconic(hwnd)) {
            // Here the maximised flag comes from m_restore too: handle_msg recorded it when the
            // minimise command arrived, so a window minimised from full size is saved as
            // maximised.
            layout = m_restore;
        } else {
            RECT rect{};
            GetWindowRect(hwnd, &rect);
            layout.is_maximum = 0;
            layout.left = rect.left;
            layout.top = rect.top;
            layout.width = rect.right - rect.left;
            layout.height = rect.bottom - rect.top;
        }
    }
    if (icontrol* splitter = control(kSplitter)) layout.bar_pos = splitter->get_value();
    if (icontrol* left = control(kLeftPanel)) layout.show_left_panel = left->is_visible() ? 1 : 0;
    return layout;
}

void two_person_chat_page::save_layout() {
    if (!get_hwnd()) return;
    const chat_window_layout_info layout = get_layout();
    using namespace ChatSettings;
    CConfigManager& profile = CConfigManager::GetCurUserConfig();
    profile.SetInt(kLayoutSection, kLayoutWidth, layout.width, false);
    profile.SetInt(kLayoutSection, kLayoutHeight, layout.height, false);
    profile.SetInt(kLayoutSection, kLayoutBarPos, layout.bar_pos, false);
    profile.SetInt(kLayoutSection, kLayoutShowLeftPanel, layout.show_left_panel ? 1 : 0, false);
    profile.SetInt(kLayoutSection, kLayoutIsMaximum, layout.is_maximum ? 1 : 0, false);
    profile.SetInt(kLayoutSection, kLayoutLeft, layout.left, false);
    profile.SetInt(kLayoutSection, kLayoutTop, layout.top, true);
}

void two_person_chat_page::save_font() { SaveChatFont(ChatSettings::kFontSection, m_input); }

// Returns false when there is no window. The hosted children are refreshed afterwards, because
// that has an effect only on a window already visible.
bool two_person_chat_page::show(int command) {
    if (!window_ || !get_hwnd()) return false;
    ShowWindow(get_hwnd(), command);
    refresh_hosted();
    return true;
}

void two_person_chat_page::refresh_hosted() {
    // Child windows placed while their window was hidden or minimised are shown again once it shows, so that
    // they stand above the controls drawn under them.
    HWND hwnd = get_hwnd();
    // While the window is hidden or minimised the refresh would achieve nothing; show calls it
    // again later.
    if (!hwnd || !IsWindowVisible(hwnd) || IsIconic(hwnd)) return;
    for (HWND child : {m_output.m_hWnd, m_input.m_hWnd, m_firstInfo.m_hWnd, m_secondInfo.m_hWnd, m_notice.m_hWnd})
        if (child && IsWindow(child) && IsWindowVisible(child)) {
            // Children that are hidden on purpose, such as the notice bar outside its mode, failed
            // the visibility test above and stay hidden.
            ShowWindow(child, SW_HIDE);
            ShowWindow(child, SW_SHOW);
        }
}

// The picker is held in m_picker and writes into m_input; the destructor closes it before that
// editor is destroyed.
bool two_person_chat_page::on_button_send_face_click() {
    // Above the input, from just right of the left column.
    return OpenEmoticonPicker(m_picker, get_hwnd(), ControlRect(control(kPeerPanel)).right, m_input);
}

void two_person_chat_page::close_picker() { CloseEmoticonPicker(m_picker); }

void two_person_chat_page::open_invite_friend_page() {
    // The page exists for the length of run and is freed as soon as run returns.
    m_invitePage = std::make_unique<persons_chat_invite_friend_page>();
    m_invitePage->run(m_title + L"config/persons_chat_invite_friend.xml", get_hwnd());
    m_invitePage.reset();
}

// Reached from both WM_DESTROY and the destructor; m_saved lets the first one write and the second
// pass. Without a window nothing is written, since there is nothing to read the layout from.
void two_person_chat_page::save_on_close() {
    if (m_saved || !get_hwnd()) return;
    m_saved = true;
    save_layout();
    save_font();
}

// An event without a source comes from the window itself, and one with a source from a control.
// Other messages and ids are left to the dialog.
void two_person_chat_page::handle_event(unsigned message, WPARAM, LPARAM lparam, int&, icontrol* source) {
    if (!source) {
        if (message == ns_quillo_ui::kEventWindowGone) {
            // The controls went with the window: nothing may reach them any more.
            m_participantWrapper.reset();
            m_participantTree = m_participantUp = m_participantDown = nullptr;
            m_peerLevelControl = m_selfLevelControl = nullptr;
            // From here on control() gives null, which turns the later setters into calls without
            // effect.
            m_container = nullptr;
            m_dropTarget = nullptr;
        }
        return;
    }
    const int id = source->get_id();
    if (message == ns_quillo_ui::kEventCommand) {
        // The page deals with these two buttons itself, since they change nothing outside the
        // window.
        if (id == kFoldArrow) toggle_left_panel();
        else if (id == kEmoticonButton) on_button_send_face_click();
    } else if (message == ns_quillo_ui::kEventSplitterMoved && id == kSplitter) {
        relayout();
    }
    (void)lparam;
}

// Watches the window's messages for three purposes: saving before the window is destroyed, keeping
// m_restore current, and refitting the notice band. It leaves the handled flag alone and returns
// 0.
LRESULT two_person_chat_page::handle_msg(UINT message, WPARAM wparam, LPARAM lparam, bool&) {
    HWND hwnd = get_hwnd();
    if (message == WM_DESTROY) {
        // The window and its editors still exist: the last moment to read the layout and the font.
        save_on_close();
        // Revoking needs a valid window, so it happens here; clearing m_dropTarget keeps the
        // destructor from doing it a second time.
        if (m_dropTarget && hwnd) RevokeDragDrop(hwnd);
        m_dropTarget = nullptr;
    } else if (message == WM_SYSCOMMAND && (wparam & 0xFFF0) == SC_MINIMIZE && hwnd) {
        // The command arrives before the window shrinks, so its state and rectangle are still the
        // old ones. The low four bits of the command are used by the system and are masked off in
        // the test.
        m_restore.is_maximum = IsZoomed(hwnd) ? 1 : 0;
        // A maximised window changes just the flag: its present rectangle is the full screen, and
        // the earlier normal one has to survive for a restore.
        if (!m_restore.is_maximum) {
            RECT rect{};
            GetWindowRect(hwnd, &rect);
            m_restore.left = rect.left;
            m_restore.top = rect.top;
            m_restore.width = rect.right - rect.left;
            m_restore.height = rect.bottom - rect.top;
        }
    } else if (message == WM_SIZE && wparam != SIZE_MINIMIZED && hwnd && !IsZoomed(hwnd)) {
        // The normal placement, kept for the save made while minimised or maximised.
        RECT rect{};
        GetWindowRect(hwnd, &rect);
        m_restore.left = rect.left;
        m_restore.top = rect.top;
        m_restore.width = rect.right - rect.left;
        m_restore.height = rect.bottom - rect.top;
        // A window back at its normal size must not be saved as maximised, so an earlier flag is
        // cleared.
        m_restore.is_maximum = 0;
    } else if (message == 4173) {
        redraw_editors();
    } else if (message == InfoBox::kSizeChanged) {
        icontrol* band = control(kNoticeBand);
        // A hidden band needs no fitting now; show_notice_band measures the bar when it shows it.
        if (band && band->is_visible()) {
            RECT rect = ControlRect(band);
            // The bar gets the band's width first, and its height is read after that. A bar grown
            // from 20 to 40 in a band at 86 moves the band's bottom to 126 and the output's top to
            // 129.
            m_notice.SetPosition(rect.left, rect.top, rect.right - rect.left);
            rect.bottom = rect.top + m_notice.GetHeight();
            band->move(rect);
            move_output_top(rect.bottom + 3);
            if (m_output.IsWindow()) {
                // Repaints the output at once, so that no remains of the old position show under
                // the moved band.
                m_output.RedrawWindow();
                m_output.UpdateWindow();
            }
        }
    }
    (void)lparam;
    return 0;
}

void two_person_chat_page::on_paint(HDC dc, const RECT& rect, icontrol* source) {
    // The window paints its controls with the same DC afterwards: leave it as it was.
    const int saved = SaveDC(dc);
    // Two registrations lead here: the counter arrives with its control and the caption without
    // one. Other controls draw nothing.
    if (source && source->get_id() == kCounter) paint_counter(dc, rect);
    else if (!source) paint_caption(dc, rect);
    RestoreDC(dc, saved);
}

void two_person_chat_page::paint_caption(HDC dc, const RECT& rect) {
    HWND hwnd = get_hwnd();
    std::wstring text;
    // The property set by set_title comes first; before the first title the window text is used,
    // cut to the buffer.
    if (const auto* title = reinterpret_cast<const wchar_t*>(GetPropW(hwnd, L"title"))) {
        text = title;
    } else {
        wchar_t buffer[257] = {};
        GetWindowTextW(hwnd, buffer, 256);
        text = buffer;
    }
    RECT client{};
    GetClientRect(hwnd, &client);
    // Some room is kept free at the right of the caption, but a narrow window does not push the
    // text width below kMinCaptionWidth.
    const int width = std::max<int>(client.right - kCaptionMargin, kMinCaptionWidth);
    // The caption band: the top 30 pixels, which the layout leaves free.
    RECT band{rect.left, rect.top, rect.right, rect.top + 30};
    // The band is filled first, because the title is drawn over it and an older title would show
    // through.
    HBRUSH brush = CreateSolidBrush(kCaptionColour);
    FillRect(dc, &band, brush);
    DeleteObject(brush);
    RECT area = band;
    area.left += 5;
    emotion_drawer& drawer = CaptionDrawer();
    // The drawer is shared with other chat windows, so colour and width are set on each painting
    // and not once.
    drawer.set_text_color(GetThemeColor("title_font"));
    drawer.set_fixed_width(true, width);
    drawer.draw_text(text, dc, area);
}

// Draws what set_counter_text stored last; the text itself is not worked out here.
void two_person_chat_page::paint_counter(HDC dc, const RECT& rect) { PaintCharsLeft(dc, rect, m_counterText); }
