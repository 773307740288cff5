// The join and detail windows of a found group (see group_search_join_page.h).
#include "group_search_join_page.h"

using group_pages::Bind;
using group_pages::Container;
using group_pages::Unbind;
using ns_quillo_ui::icontrol;

namespace {

// The order in which the join page binds its controls.
constexpr int kJoinControls[] = {14, 6, 16, 5, 7, 18, 17, 10, 13, 12, 15, 4, 11, 9, 3, 19, 8};
constexpr int kDetailControls[] = {3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
// The two windows share part of their numbering: 5 is the portrait and 15 the introduction in
// both. Id 16 is kCancel in the join window but kClose in the detail window, and kDetailControls
// stops there, so 17 to 19 belong to the join window.
constexpr int kNote = 3, kPortrait = 5, kIntroduction = 15, kCancel = 16, kMessageLabel = 17, kJoin = 18,
              kMessage = 19;
constexpr int kClose = 16;

// Shifts a control vertically and keeps its size; a negative dy moves it up. With dy = -134 a
// rectangle from top 400 to bottom 424 ends up at 266 to 290. A null control is ignored.
void MoveBy(icontrol* control, int dy) {
    if (control == nullptr) return;
    RECT r{};
    control->get_rect(r);
    OffsetRect(&r, 0, dy);
    control->move(r);
}

}  // namespace

// ---- group_search_join_page

group_search_join_page::~group_search_join_page() {
    close();
}

icontrol* group_search_join_page::control(int id) const {
    // The control is looked up through m_window on each call instead of being cached, so the page
    // holds no control pointer that could outlive the window.
    icontrol* container = Container(m_window);
    return container ? container->find_child(id) : nullptr;
}

int group_search_join_page::create(const std::wstring& path, const std::wstring& layout,
                                   ns_quillo_ui::ievent_callback* dialog, HWND parent, bool verify) {
    m_path = path;
    m_dialog = dialog;
    m_verify = verify;
    m_factory = get_factory(nullptr);
    m_window = m_factory->get_builder()->create_window(layout.c_str(), nullptr, parent);
    // After this failure m_window stays null, the state in which close() returns at once and
    // run_modal() gives -1.
    if (m_window == nullptr) return -1;
    HWND hwnd = m_window->get_hwnd();
    icontrol* container = Container(m_window);
    container->set_msg_holder(this);
    // Once this callback has cleared m_window, a later close() or the destructor finds nothing
    // left to destroy.
    m_watch.attach(m_window, [this] { m_window = nullptr; });
    for (int id : kJoinControls) Bind(control(id), this);
    RECT client{};
    GetClientRect(hwnd, &client);
    MoveWindow(hwnd, 0, 0, client.right - client.left, client.bottom - client.top, TRUE);
    // The dialog is bound in a second pass, after the resize, so it is not yet listening while the
    // window takes its first size. Only the raw pointer is kept: the dialog must stay alive until
    // forget_window() has unbound it.
    if (m_dialog)
        for (int id : kJoinControls) Bind(control(id), m_dialog);
    group_pages::SetTextColours(control(kNote), L"static_color103");
    if (icontrol* portrait = control(kPortrait)) portrait->set_bk_color(L"picture_border_color1");
    if (icontrol* introduction = control(kIntroduction)) {
        group_pages::SetMultiLine(introduction, 256);
        group_pages::SetReadOnly(introduction, true);
    }
    for (int id : {kCancel, kJoin}) group_pages::SkinImageButton(control(id));
    if (icontrol* message = control(kMessage)) {
        group_pages::SetMultiLine(message, 128);
        message->set_focus();
    }
    // The message label and edit are hidden, not removed, so get_verification() still finds its
    // control in this mode.
    if (!verify) {
        for (int id : {kMessageLabel, kMessage})
            if (icontrol* c = control(id)) c->show(false);
        RECT window{};
        GetWindowRect(hwnd, &window);
        // Position and width stay as they are and the height drops by kNoVerificationShrink: a
        // window 420 high becomes 316 high.
        MoveWindow(hwnd, window.left, window.top, window.right - window.left,
                   window.bottom - window.top - kNoVerificationShrink, TRUE);
        MoveBy(control(kJoin), -kNoVerificationButtonsUp);
        MoveBy(control(kCancel), -kNoVerificationButtonsUp);
    }
    m_window->center();
    return 0;
}

void group_search_join_page::set_line(int id, const std::wstring& text) {
    group_pages::SetLine(control(id), text);
}
void group_search_join_page::set_portrait(HBITMAP bitmap) {
    group_pages::SetPortrait(control(kPortrait), bitmap);
}
void group_search_join_page::set_caption(const std::wstring& text) {
    group_pages::SetCaption(m_window, text);
}

std::wstring group_search_join_page::get_verification() const {
    // An empty result can mean an empty message or a window that is already gone, so the text has
    // to be read before close().
    icontrol* message = control(kMessage);
    return message ? message->get_text() : std::wstring();
}

int group_search_join_page::run_modal() {
    return m_window ? m_window->run_modal() : -1;
}

void group_search_join_page::forget_window() {
    if (m_window == nullptr) return;
    // Everything is unhooked while m_window is still set, because control() finds the children
    // through it; clearing the pointer has to come last.
    if (icontrol* container = Container(m_window)) container->remove_msg_holder(this);
    for (int id : kJoinControls) {
        Unbind(control(id), this);
        Unbind(control(id), m_dialog);
    }
    m_watch.detach(m_window);
    m_window = nullptr;
}

void group_search_join_page::close() {
    if (m_window == nullptr) return;
    // forget_window() clears m_window, so the pointer is saved first for destroy_window().
    // Unhooking before destroying keeps events raised during the destruction away from the page
    // and the dialog.
    ns_quillo_ui::iwindow* window = m_window;
    forget_window();
    m_factory->destroy_window(window, ns_quillo_ui::kDestroyNow);
}

// The dialog answers the join page's controls; the page itself only needs to hear them.
void group_search_join_page::on_event(unsigned, WPARAM, LPARAM, int&, icontrol*) {}

LRESULT group_search_join_page::on_msg(UINT message, WPARAM, LPARAM, bool&) {
    // The flag is set for WM_CLOSE and is not reset afterwards. A close() from code removes the
    // message holder first and so leaves it unchanged.
    if (message == WM_CLOSE) m_closedByUser = true;
    return 0;
}

// ---- group_search_detail_info_page

group_search_detail_info_page::~group_search_detail_info_page() {
    destroy();
}

icontrol* group_search_detail_info_page::control(int id) const {
    icontrol* container = Container(m_window);
    return container ? container->find_child(id) : nullptr;
}

int group_search_detail_info_page::create(HWND parent, const std::wstring& path, const std::wstring& layout) {
    m_path = path;
    m_factory = get_factory(nullptr);
    m_window = m_factory->get_builder()->create_window(layout.c_str(), nullptr, parent);
    if (m_window == nullptr) return -1;
    // If the window goes away by another route than destroy(), this clears the pointer and makes
    // the later destroy() a no-op.
    m_watch.attach(m_window, [this] { m_window = nullptr; });
    for (int id : kDetailControls) Bind(control(id), this);
    if (icontrol* introduction = control(kIntroduction)) {
        group_pages::SetMultiLine(introduction, 0);
        group_pages::SetReadOnly(introduction, true);
    }
    if (icontrol* close = control(kClose)) {
        group_pages::SkinImageButton(close);
        Container(m_window)->set_default_control(close);
        close->set_focus();
    }
    m_window->center();
    return 0;
}

void group_search_detail_info_page::set_line(int id, const std::wstring& text) {
    group_pages::SetLine(control(id), text);
}
void group_search_detail_info_page::set_portrait(HBITMAP bitmap) {
    group_pages::SetPortrait(control(kPortrait), bitmap);
}
void group_search_detail_info_page::set_caption(const std::wstring& text) {
    group_pages::SetCaption(m_window, text);
}

int group_search_detail_info_page::show_modal() {
    if (m_window == nullptr) return -1;
    // The close button may already have run destroy() inside the modal loop; the call below then
    // returns early. The result is kept in a local so it survives the cleanup.
    const int result = m_window->run_modal();
    destroy();
    return result;
}

void group_search_detail_info_page::destroy() {
    if (m_window == nullptr) return;
    ns_quillo_ui::iwindow* window = m_window;
    // Unbinding goes through control(), which needs m_window, so it precedes the reset of the
    // pointer.
    for (int id : kDetailControls) Unbind(control(id), this);
    m_watch.detach(window);
    m_window = nullptr;
    m_factory->destroy_window(window, ns_quillo_ui::kDestroyNow);
}

void group_search_detail_info_page::on_event(unsigned message, WPARAM, LPARAM, int&, icontrol* control) {
    // This destroys the window that owns the control, so nothing may use the control or the window
    // after it.
    if (control && message == ns_quillo_ui::kEventCommand && control->get_id() == kClose) destroy();
}
