/*
 * Builds the invite window from a layout, hooks the controls of its container and runs it as a
 * modal dialog. The page registers itself with the window and with the controls it finds, so
 * on_event receives both kinds of event. The window and container pointers are the shared state:
 * they are cleared when the window goes, after which control finds nothing.
 */
#include "QuilloPAx/UI/persons_chat_invite_friend_page.h"

#include "QuilloPAx/UI/MsgBox.h"

// After run the pointer is already null and nothing is left to do. Otherwise the callback is
// removed first, so the window's end is not reported to a page being destroyed.
persons_chat_invite_friend_page::~persons_chat_invite_friend_page() {
    if (m_window) {
        ns_quillo_ui::iwindow* window = m_window;
        m_window = nullptr;
        window->get_event_source()->remove_callback(this);
        get_factory(nullptr)->destroy_window(window, ns_quillo_ui::kDestroyNow);
    }
}

ns_quillo_ui::icontrol* persons_chat_invite_friend_page::control(int id) const {
    return m_container ? m_container->find_child(id) : nullptr;
}

bool persons_chat_invite_friend_page::create(const std::wstring& layout, HWND owner) {
    ns_quillo_ui::ifactory* factory = get_factory(nullptr);
    m_window = factory ? factory->get_builder()->create_window(layout.c_str(), nullptr, owner) : nullptr;
    if (!m_window) return false;
    m_window->get_event_source()->add_callback(this);
    ns_quillo_ui::icontrol* root = m_window->get_root();
    // The container may be the root itself or lie below it.
    m_container = root && root->get_name() == "container" ? root : (root ? root->find("container") : nullptr);
    // The window stays in m_window on this failure, so the destructor still destroys it.
    if (!m_container) return false;
    for (int id : kControlIds)
        if (ns_quillo_ui::icontrol* found = control(id)) found->get_event_source()->add_callback(this);
    m_search.create(control(2), this);
    SkinButton(control(11));
    SkinButton(control(12));
    return true;
}

// Returns -1 if the page could not be built, else the modal loop's result.
int persons_chat_invite_friend_page::run(const std::wstring& layout, HWND owner) {
    if (!create(layout, owner)) return -1;
    m_window->center();
    m_window->show(SW_SHOW, ns_quillo_ui::kShowActivate);
    const int result = m_window->run_modal();
    m_window = nullptr;  // the modal loop ends with the window
    return result;
}

void persons_chat_invite_friend_page::on_event(unsigned message, WPARAM wparam, LPARAM, int&,
                                               ns_quillo_ui::icontrol* source) {
    // Window events carry no source control.
    if (!source) {
        if (message == ns_quillo_ui::kEventWindowGone) {
            m_window = nullptr;
            m_container = nullptr;
        }
        return;
    }
    const int id = source->get_id();
    if (message == ns_quillo_ui::kEventCommand && (id == 11 || id == 12)) {
        Util::CZqMsgBoxController::Instance().ShowMsgBox(m_window ? m_window->get_hwnd() : nullptr,
                                                         L"此功能暂未开放", L"", MB_OK);
    } else if (message == ns_quillo_ui::kEventSplitterMoved && id == 7) {
        // When splitter 7 moves, control 200 takes over the rectangle of control 4. It is not
        // among kControlIds, so it is looked up here.
        ns_quillo_ui::icontrol* moved = control(kMovedControl);
        ns_quillo_ui::icontrol* place = control(4);
        if (moved && place) {
            RECT rect{};
            place->get_rect(rect);
            moved->move(rect);
        }
    }
    (void)wparam;
}
