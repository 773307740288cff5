// The delete-group window (see del_cluster_dlg_page.h).
#include "del_cluster_dlg_page.h"

using group_pages::Bind;
using group_pages::Container;
using group_pages::Unbind;
using ns_quillo_ui::icontrol;

namespace {

// Asks for confirmation in a modal window whose delete button stays disabled until the check box
// is ticked. Create() binds the controls to both the page and the caller's sink, then blocks in
// the modal loop. The page itself reacts only to the check box; other clicks are left to the sink.
constexpr int kControls[] = {2, 6, 4, 3, 5};

}  // namespace

del_cluster_dlg_page::~del_cluster_dlg_page() {
    destroy();
}

icontrol* del_cluster_dlg_page::control(int id) const {
    icontrol* container = Container(m_window);
    return container ? container->find_child(id) : nullptr;
}

// Returns -1 when the window cannot be made, otherwise the modal loop's result. The second
// parameter is ignored.
int del_cluster_dlg_page::Create(HWND parent, const std::wstring&, const std::wstring& layout,
                                 ns_quillo_ui::ievent_callback* sink, const std::wstring& groupText) {
    m_sink = sink;
    m_factory = get_factory(nullptr);
    m_window = m_factory->get_builder()->create_window(layout.c_str(), nullptr, parent);
    if (m_window == nullptr) return -1;
    // If the window goes by itself, clearing the pointer keeps destroy() from destroying it again.
    m_watch.attach(m_window, [this] { m_window = nullptr; });
    for (int id : kControls) {
        Bind(control(id), this);
        Bind(control(id), m_sink);
    }
    // Set here because UpdateOkButton() first runs on a click of the check box.
    if (icontrol* del = control(kDelete)) del->set_state(ns_quillo_ui::kStateDisabled);
    for (int id : {kDelete, kCancel}) {
        group_pages::SkinImageButton(control(id));
        control(id)->set_text_color(L"button_text_color1");
    }
    group_pages::SkinCheckBox(control(kConfirm));
    group_pages::SetLine(control(kGroup), groupText);
    m_window->center();
    return m_window->run_modal();
}

// Reads the box's current state instead of toggling, so the button cannot drift from it.
void del_cluster_dlg_page::UpdateOkButton() {
    icontrol* del = control(kDelete);
    if (del == nullptr) return;
    if (group_pages::IsSelected(control(kConfirm)))
        del->set_state(0, ns_quillo_ui::kStateDisabled);
    else
        del->set_state(ns_quillo_ui::kStateDisabled);
    del->redraw();
}

// m_window is cleared last, as control() needs it to find what to unbind.
void del_cluster_dlg_page::forget_window() {
    if (m_window == nullptr) return;
    for (int id : kControls) {
        Unbind(control(id), this);
        Unbind(control(id), m_sink);
    }
    m_watch.detach(m_window);
    m_window = nullptr;
}

void del_cluster_dlg_page::destroy() {
    if (m_window == nullptr) return;
    // Saved because forget_window() clears the member.
    ns_quillo_ui::iwindow* window = m_window;
    forget_window();
    m_factory->destroy_window(window, ns_quillo_ui::kDestroyNow);
}

void del_cluster_dlg_page::on_event(unsigned message, WPARAM, LPARAM, int&, icontrol* control) {
    if (control && message == ns_quillo_ui::kEventCommand && control->get_id() == kConfirm) UpdateOkButton();
}
