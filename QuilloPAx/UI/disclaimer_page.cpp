// The administrator declaration window (see disclaimer_page.h).
#include "disclaimer_page.h"

#include "QuilloPAx/Main/util/HostFolders.h"
#include "creategroup_page.h"

using group_pages::Bind;
using group_pages::Container;
using group_pages::Unbind;
using ns_quillo_ui::icontrol;

namespace {

// Create binds these ids to the page and destroy unbinds the same ones, so a control missing from
// this list sends the page no events.
constexpr int kControls[] = {4, 3, 5, 6, 2};

}  // namespace

disclaimer_page::~disclaimer_page() {
    destroy();
}

// Looks the control up afresh through m_window, so the answer is null once the container cannot be
// found.
icontrol* disclaimer_page::control(int id) const {
    icontrol* container = Container(m_window);
    return container ? container->find_child(id) : nullptr;
}

int disclaimer_page::Create(const std::wstring&, const std::wstring& layout) {
    m_factory = get_factory(nullptr);
    m_window = m_factory->get_builder()->create_window(layout.c_str(), nullptr, nullptr);
    if (m_window == nullptr) return -1;
    // The callback clears m_window when the window goes by another route, so a later destroy
    // returns at once instead of using a dead pointer.
    m_watch.attach(m_window, [this] { m_window = nullptr; });
    for (int id : kControls) Bind(control(id), this);
    if (icontrol* agreement = control(kAgreement)) {
        group_pages::SetMultiLine(agreement, 0);
        agreement->set_text(
            creategroup_page::ReadAgreement(Util::ResolveInstallPath(L"Theme/config/create_group/group_protocol.txt"))
                .c_str());
        group_pages::SetReadOnly(agreement, true);
    }
    group_pages::SetTextColours(control(kDeclaration), L"static_color101");
    group_pages::SetTextColours(control(kDescription), L"static_setting_des_color1");
    if (icontrol* ok = control(kOk)) {
        group_pages::SkinImageButton(ok);
        ok->set_text_color(L"button_text_color1");
    }
    HWND hwnd = m_window->get_hwnd();
    // WS_CLIPCHILDREN keeps the window's own painting out of its child windows' areas.
    SetWindowLongW(hwnd, GWL_STYLE, GetWindowLongW(hwnd, GWL_STYLE) | WS_CLIPCHILDREN);
    return 0;
}

// Create does not copy m_text into the control, so the text has to be set after Create to be seen.
void disclaimer_page::SetText(const std::wstring& text) {
    m_text = text;
    group_pages::SetLine(control(kDeclaration), text);
}

void disclaimer_page::destroy() {
    if (m_window == nullptr) return;
    ns_quillo_ui::iwindow* window = m_window;
    // Unbinding comes first because control() still needs m_window; the pointer is then cleared
    // before the window is destroyed.
    for (int id : kControls) Unbind(control(id), this);
    m_watch.detach(window);
    m_window = nullptr;
    m_factory->destroy_window(window, ns_quillo_ui::kDestroyNow);
}

void disclaimer_page::on_event(unsigned message, WPARAM, LPARAM, int&, icontrol* control) {
    if (control && message == ns_quillo_ui::kEventCommand && control->get_id() == kOk) destroy();
}
