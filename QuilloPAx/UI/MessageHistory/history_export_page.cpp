/*
 * Drives a modal wizard of five steps: run() builds the window and wires the buttons, on_next()
 * and on_previous() change the step, and show_step() hides the pages and builds the wanted one on
 * first use. Page objects are kept until the destructor, so a choice survives going back. Leaving
 * step 4 gathers the pages' choices into one request for the start callback. A null window marks
 * the wizard as closed; close() clears it, or end_sink when the window goes by itself.
 */
#include "history_export_page.h"

#include "QuilloPAx/UI/MsgBox.h"
#include "QuilloPAx/UI/PickerTreeLook.h"
#include "QuilloPAx/UI/SharedControls.h"
#include "history_export_sel_folder_page.h"
#include "history_export_sel_format_page.h"
#include "history_export_sel_partition_custom_page.h"
#include "history_export_sel_partition_page.h"

using ns_quillo_ui::icontrol;

namespace {
// Shared by the step pages, 336 by 280, so a change of step repaints just this area.
constexpr RECT kPageRect{157, 69, 493, 349};
constexpr wchar_t kCaption[] = L"Quillo企业版";
}  // namespace

// The last step: its status line (control 3).
class history_export_end_page : public history_export_step_page {
public:
    void on_event(unsigned, WPARAM, LPARAM, int&, icontrol*) override {}
    void set_status(const std::wstring& text) {
        if (status_line) status_line->set_text(text.c_str(), 1);
    }
    icontrol* status_line = nullptr;

protected:
    void init() override { status_line = window ? window->find_child(3) : nullptr; }
};

// Clears the page's window pointer when the window goes without close(), so the close() after
// run_modal() finds nothing left to destroy.
struct history_export_page::end_sink : ns_quillo_ui::ievent_callback {
    explicit end_sink(history_export_page* page) : page(page) {}
    void on_event(unsigned message, WPARAM, LPARAM, int&, icontrol* control) override {
        if (control == nullptr && message == ns_quillo_ui::kEventWindowGone) {
            page->window = nullptr;
            // The selection page's hook went with the window: the page must not reach for it later.
            if (page->custom_page) page->custom_page->parent_frame = nullptr;
        }
    }
    history_export_page* page;
};

history_export_page::history_export_page(history_export_source source, start_function start)
    : source_(std::move(source)), start_(std::move(start)) {}

history_export_page::~history_export_page() {
    // Has to come first: by its end custom_page->parent_frame is null, and that page's destructor
    // would otherwise use it to reach the root of a window that is gone.
    close();
    delete format_page;
    delete partition_page;
    delete custom_page;
    delete folder_page;
    delete end_page;
}

// Blocks in run_modal() until the wizard ends and then returns 0, or returns -1 at once when the
// layout gives no window.
int history_export_page::run(HWND parent, const std::wstring& theme, const std::wstring& layout_path) {
    theme_path = theme;
    factory = get_factory(nullptr);
    window = factory->get_builder()->create_window(layout_path.c_str(), nullptr, parent);
    if (window == nullptr) return -1;
    sink_ = std::make_unique<end_sink>(this);
    window->get_event_source()->add_callback(sink_.get());
    icontrol* container = window->get_root();
    // A control missing from the layout comes back null, hence the null tests wherever the buttons
    // are used.
    auto bind = [&](int id) {
        icontrol* control = container->find_child(id);
        if (control) control->get_event_source()->add_callback(this);
        return control;
    };
    cancel_button = bind(6);
    previous_button = bind(4);
    step_label = bind(2);
    next_button = bind(5);
    title_control = container->find_child(3);
    window->set_min_size(509, 397);
    if (next_button) container->set_default_control(next_button);
    container->set_msg_holder(this);
    for (icontrol* button : {previous_button, next_button, cancel_button}) SkinButton(button);
    step = 1;
    show_step(1);
    if (previous_button) previous_button->enable(false);
    window->center();
    window->show(SW_SHOW, ns_quillo_ui::kShowActivate);
    window->run_modal();
    // Does nothing if a button handler or end_sink has already cleared window.
    close();
    return 0;
}

// May run from a button handler inside run_modal() and again after it. The window pointer is
// cleared before the teardown so that a nested call returns at once, and the sink and message
// holders are unhooked before the window is destroyed.
void history_export_page::close() {
    if (window == nullptr) return;
    ns_quillo_ui::iwindow* ending = window;
    window = nullptr;
    ending->get_event_source()->remove_callback(sink_.get());
    ending->get_root()->remove_msg_holder(this);
    if (custom_page) {
        ending->get_root()->remove_msg_holder(custom_page);
        custom_page->parent_frame = nullptr;
    }
    factory->destroy_window(ending, ns_quillo_ui::kDestroyNow);
}

// Text may arrive before step 5 is built; create_step_page() then hands the kept text to the new
// page.
void history_export_page::set_status(const std::wstring& text) {
    status_ = text;
    if (window && end_page) end_page->set_status(text);
}

void history_export_page::create_step_page(int n) {
    const std::wstring folder = theme_path + L"config/history_manager/";
    // Deduces the page class from the member passed in. The member is set whatever create()
    // returns, so show_step() counts the page as existing from then on.
    auto make = [&](auto*& page, const wchar_t* layout) {
        using Page = std::remove_reference_t<decltype(*page)>;
        page = new Page;
        page->create(window, theme_path, folder + layout, kPageRect);
    };
    switch (n) {
    case 1: make(format_page, L"history_export_sel_format.xml"); break;
    case 2: make(partition_page, L"history_export_sel_partition.xml"); break;
    case 3:
        // Made apart from the others: its create() also takes the contact and group source, and it
        // does not derive from history_export_step_page.
        custom_page = new history_export_sel_partition_custom_page;
        custom_page->create(window, theme_path, folder + L"history_export_sel_partition_custom.xml", kPageRect,
                            source_);
        break;
    case 4: make(folder_page, L"history_export_sel_folder.xml"); break;
    case 5:
        make(end_page, L"history_export_end.xml");
        end_page->set_status(status_);
        break;
    default: break;
    }
}

void history_export_page::hide_pages() {
    for (history_export_step_page* page : std::initializer_list<history_export_step_page*>{
             format_page, partition_page, folder_page, end_page})
        if (page && page->window) page->window->show(false);
    if (custom_page && custom_page->window) custom_page->window->show(false);
}

// Returns -1 and changes nothing for a step outside 1 to 5 or once the window is gone. It does not
// update step; the callers do that first.
int history_export_page::show_step(int n) {
    if (n < 1 || n > 5 || window == nullptr) return -1;
    hide_pages();
    const bool exists = (n == 1 && format_page) || (n == 2 && partition_page) || (n == 3 && custom_page) ||
                        (n == 4 && folder_page) || (n == 5 && end_page);
    if (!exists) create_step_page(n);
    icontrol* shown = n == 1   ? (format_page ? format_page->window : nullptr)
                      : n == 2 ? (partition_page ? partition_page->window : nullptr)
                      : n == 3 ? (custom_page ? custom_page->window : nullptr)
                      : n == 4 ? (folder_page ? folder_page->window : nullptr)
                               : (end_page ? end_page->window : nullptr);
    if (shown) shown->show(true);
    // The tree's last report decides the button, so coming back with ticks keeps Next usable,
    // while a first visit starts with it off.
    if (n == 3 && next_button) next_button->enable(next_allowed);
    // The export has been started by now, so there is no way back or out; Next becomes the
    // finishing button, which closes the wizard in on_next().
    if (n == 5) {
        if (previous_button) previous_button->enable(false);
        if (cancel_button) cancel_button->enable(false);
        if (next_button) {
            next_button->enable(true);
            next_button->set_text(L"完成", 1);
        }
    }
    if (step_label) step_label->set_text((L"第" + std::to_wstring(n) + L"步，共5步").c_str(), 1);
    InvalidateRect(window->get_hwnd(), &kPageRect, FALSE);
    return 0;
}

// Has to run while the window exists, because the folder and the ticks are read from live
// controls. A page that was not built counts as its default: XML, not all history, the default
// folder.
void history_export_page::export_run() {
    history_export_request request;
    request.xml = !format_page || format_page->format == 0;
    request.all = partition_page && partition_page->choice == 1;
    request.folder = folder_page ? folder_page->get_folder() : history_export_sel_folder_page::default_folder();
    // Skipped for a full export, so ticks left from an earlier visit to step 3 do not enter the
    // request.
    if (!request.all && custom_page) custom_page->collect(request.selection);
    // Set before the callback, so that a status reported during it replaces this text instead of
    // being overwritten.
    status_ = L"正在导出历史记录……";
    if (start_) start_(request);
}

void history_export_page::on_next() {
    if (step == 1 && previous_button) previous_button->enable(true);
    if (step == 5) {
        close();
        return;
    }
    if (step == 4) export_run();
    // The start callback may have closed the wizard.
    if (window == nullptr) return;
    const bool all = partition_page && partition_page->is_visible() && partition_page->choice == 1;
    // With all history chosen the tree page is skipped, 2 + 2 = 4; otherwise 2 + 1 = 3.
    step += all && step == 2 ? 2 : 1;
    show_step(step);
}

void history_export_page::on_previous() {
    if (step == 5) return;
    // Mirrors the jump in on_next(): 4 goes back to 2 with all history chosen, otherwise to 3.
    step = step == 4 && partition_page && partition_page->choice == 1 ? 2 : step - 1;
    if (step < 1) step = 1;
    show_step(step);
    if (step == 1) {
        if (previous_button) previous_button->enable(false);
    } else if (next_button) {
        // Step 3 may have left Next off with nothing ticked; step 2 needs it on again.
        next_button->enable(true);
    }
}

void history_export_page::on_cancel() {
    int answer = 0;
    HWND owner = window ? window->get_hwnd() : nullptr;
    answer = Util::CZqMsgBoxController::Instance().ShowMsgBox(owner, L"正在导出历史记录,您确定要取消吗？", kCaption,
                                                              MB_OKCANCEL);
    // 2 is IDCANCEL, the answer that keeps the wizard open.
    if (answer == 2) return;
    close();
}

void history_export_page::on_event(unsigned message, WPARAM, LPARAM, int&, icontrol* control) {
    if (control == nullptr || message != ns_quillo_ui::kEventCommand) return;
    if (control == previous_button) on_previous();
    else if (control == next_button) on_next();
    else if (control == cancel_button) on_cancel();
}

LRESULT history_export_page::on_msg(UINT message, WPARAM wparam, LPARAM, bool& handled) {
    if (message != kSelectionMessage) return 0;
    // Kept as well as applied, since show_step(3) sets the button from it.
    next_allowed = wparam != 0;
    if (next_button) next_button->enable(next_allowed);
    handled = true;
    return 0;
}
