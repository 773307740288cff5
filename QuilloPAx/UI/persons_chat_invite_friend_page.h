// persons_chat_invite_friend_page: the multi-person invite page a chat can open (layout
// config/persons_chat_invite_friend.xml): a search box, a list and its buttons. It lists nothing yet; its two
// buttons (11, 12) each say so in a plain box. Runs modally over its owner. UI thread only.
#pragma once

#include "QuilloPAx/UI/SharedControls.h"

#include <quilloui.h>

#include <string>

class persons_chat_invite_friend_page : public ns_quillo_ui::ievent_callback {
public:
    // The controls the page binds, in the layout's "container".
    static constexpr int kControlIds[] = {2, 12, 3, 7, 4, 14, 5, 13, 15, 16, 11};
    static constexpr int kMovedControl = 200;

    persons_chat_invite_friend_page() = default;
    ~persons_chat_invite_friend_page();
    persons_chat_invite_friend_page(const persons_chat_invite_friend_page&) = delete;
    persons_chat_invite_friend_page& operator=(const persons_chat_invite_friend_page&) = delete;

    // Builds the window and binds its controls; false for a bad layout. run also shows it modally.
    bool create(const std::wstring& layout, HWND owner);
    int run(const std::wstring& layout, HWND owner);
    ns_quillo_ui::iwindow* window() const { return m_window; }
    ns_quillo_ui::icontrol* control(int id) const;

    void on_event(unsigned message, WPARAM wparam, LPARAM lparam, int& result,
                  ns_quillo_ui::icontrol* control) override;

private:
    ns_quillo_ui::iwindow* m_window = nullptr;
    ns_quillo_ui::icontrol* m_container = nullptr;
    search_box m_search;
};
