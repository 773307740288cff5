// The main panel's part the contact trees talk to, for the end-to-end tests: the two trees of a test window and
// the handlers the trees register.
#pragma once

#include <functional>
#include <string>
#include <utility>

#include "QuilloPAx/biz/BuddyManage/ContactPanel.h"

namespace quillo::test {

// The panel's two trees in a test window; the search handler the search tree registers.
class TestContactPanel : public IContactPanel {
public:
    ns_quillo_ui::itree* GetContactTree() override { return contactTree; }
    ns_quillo_ui::itree* GetSearchTree() override { return searchTree; }
    void SetSearchHandler(std::function<bool(const std::wstring&)> handler) override { search = std::move(handler); }
    void SetOpenHandler(std::function<void(HTREEITEM)>) override {}
    void SetContactCounts(int online, int total) override { counts = {online, total}; }
    void RelayoutDrawer() override {}
    void ClearSearchText() override {}

    ns_quillo_ui::itree* contactTree = nullptr;
    ns_quillo_ui::itree* searchTree = nullptr;
    std::function<bool(const std::wstring&)> search;
    std::pair<int, int> counts{-1, -1};
};

}  // namespace quillo::test
