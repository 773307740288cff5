/*
 * Builds the receiver selection page as a panel under the frame's root and keeps plain pointers to
 * the controls it finds there by id. create must come first: bind_select_event works through the
 * parent_frame and search_box it sets, and on_event ignores events until search_box exists. The
 * page's own event handling is limited to the search button's command, which empties the edit.
 * release_controls drops the pointers and unhooks the trees' painters; the destructor runs it
 * again, where the null tests make a second pass do nothing.
 */
#include "schedual_sms_select_page.h"

#include "QuilloPAx/UI/PickerTreeLook.h"
#include "QuilloPAx/UI/UiUtil.h"

using ns_quillo_ui::icontrol;

namespace {

// Fills the area white where the no-result text stands.
class white_painter final : public ns_quillo_ui::ipainter {
public:
    ~white_painter() = default;
    void on_paint(HDC dc, const RECT& rect, icontrol*) override {
        FillRect(dc, &rect, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    }
};

}  // namespace

schedual_sms_select_page::schedual_sms_select_page() = default;

// The receiver box is a child of the frame's window, so Windows destroys it with the frame; the
// IsWindow test covers that case.
schedual_sms_select_page::~schedual_sms_select_page() {
    release_controls();
    if (receiver_box.IsWindow()) receiver_box.DestroyWindow();
}

// Must run while the controls still exist: search_box's destructor removes its callbacks and
// painter from them, and the trees are called to drop theirs. Nulling the pointers first would
// leave those links in place.
void schedual_sms_select_page::release_controls() {
    search_box.reset();
    if (contact_tree && contact_tree->get_tree()) contact_tree->get_tree()->set_painter(nullptr);
    if (result_tree && result_tree->get_tree()) result_tree->get_tree()->set_painter(nullptr);
    window = header_control = counter_label = result_tree = no_result_label = search_edit_control = nullptr;
    contact_tree = no_result_area = receiver_host = nullptr;
    parent_frame = nullptr;
}

bool schedual_sms_select_page::create(ns_quillo_ui::iwindow* frame, const std::wstring& layout_path,
                                      const RECT& rect) {
    parent_frame = frame;
    factory = get_factory(nullptr);
    icontrol* frameContainer = frame ? frame->get_root() : nullptr;
    if (frameContainer == nullptr) return false;
    window = factory->get_builder()->create_panel(layout_path.c_str(), frameContainer);
    if (window == nullptr) return false;
    window->move(rect);
    // The receiver box is a child of the frame window over the page's right side; its host shows and hides it with
    // the page.
    receiver_host = factory->create_control(window, "winctl", "receiver_host");
    RECT receiverRect = kReceiverRect;
    if (receiver_host && receiver_box.Create(frame->get_hwnd(), receiverRect, kEditReceiver)) {
        // The host lies inside the page, so the frame coordinates are shifted by the page's
        // origin. With rect starting at 10, 40 the host gets 188, 90, 510, 315.
        receiver_host->move(RECT{kReceiverRect.left - rect.left, kReceiverRect.top - rect.top,
                                 kReceiverRect.right - rect.left, kReceiverRect.bottom - rect.top});
        receiver_host->host_window(receiver_box.m_hWnd);
    }
    // Gives null for an id the layout lacks, so the uses below test their pointer.
    auto bind = [&](int id, bool listen) {
        icontrol* control = window->find_child(id);
        if (control && listen) control->get_event_source()->add_callback(this);
        return control;
    };
    header_control = bind(100, false);
    counter_label = bind(102, false);
    result_tree = bind(105, true);
    no_result_label = bind(107, true);
    search_edit_control = bind(103, true);
    contact_tree = bind(104, true);
    no_result_area = bind(106, true);

    if (contact_tree) contact_tree->show(true);
    if (result_tree) result_tree->show(false);
    if (no_result_area) no_result_area->show(false);
    search_box.emplace();
    search_box->create(search_edit_control, this);
    StylePickerTree(contact_tree, nullptr, 33, true, false, nullptr);
    StylePickerTree(result_tree, nullptr, 33, false, false, nullptr);
    // Static because no_result_area keeps a pointer to it that release_controls does not clear; it
    // has no state, so pages can share it.
    static white_painter white;
    if (no_result_area) no_result_area->set_painter(&white);
    return true;
}

// Does nothing before create or after release_controls, as parent_frame is null then. A failed
// lookup keeps the pointer that create found.
void schedual_sms_select_page::bind_select_event(ns_quillo_ui::ievent_callback* select_event) {
    if (parent_frame == nullptr || select_event == nullptr) return;
    icontrol* frameContainer = parent_frame->get_root();
    // The page's controls are reached through the frame, in which the page is embedded.
    if (icontrol* search = frameContainer->find_child(103)) search_edit_control = search;
    if (icontrol* tree = frameContainer->find_child(104)) contact_tree = tree;
    if (icontrol* edit = search_box ? search_box->get_edit() : nullptr)
        edit->get_event_source()->add_callback(select_event);
    if (contact_tree) contact_tree->get_event_source()->add_callback(select_event);
}

void schedual_sms_select_page::on_event(unsigned message, WPARAM, LPARAM, int&, icontrol* control) {
    if (control == nullptr || !search_box) return;
    if (control == search_box->get_button() && message == ns_quillo_ui::kEventCommand) {
        if (icontrol* edit = search_box->get_edit()) edit->set_text(L"", 1);
    }
}
