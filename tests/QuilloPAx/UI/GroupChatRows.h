// The member rows of a group chat as the user reads them: each name with "on" or "off" by its presence icon,
// told apart by the first row's, which must be online (the user's own row, online while signed in, sorts first).
#pragma once

#include <string>
#include <vector>

#include "QuilloPAx/UI/group_chat_page.h"

namespace quillo::test {

inline std::vector<std::wstring> MemberPresenceRows(group_chat_page* page) {
    std::vector<std::wstring> rows;
    ns_quillo_ui::itree* list = page ? page->member_list() : nullptr;
    if (!list) return rows;
    int online = -1, selected = -1;
    list->get_item_images(list->get_child(TVI_ROOT), &online, &selected);
    for (HTREEITEM n = list->get_child(TVI_ROOT); n; n = list->get_next_sibling(n)) {
        int image = -1;
        list->get_item_images(n, &image, &selected);
        rows.push_back(list->get_item_text(n) + (image == online ? L" on" : L" off"));
    }
    return rows;
}

}  // namespace quillo::test
