// The contact trees' fixture: a fake core with a scripted contact list (three groups, two ungrouped contacts, a
// stranger, a contact in two groups and a blocked online contact), a contact controller loaded from it, offscreen
// windows with two tree controls and a recording host.
#pragma once

#include "QuilloPAx/Main/util/HostFolders.h"
#include "QuilloPAx/biz/BuddyManage/BaseTree.h"
#include "QuilloPAx/biz/BuddyManage/ContactController.h"
#include "QuilloPAx/biz/BuddyManage/ContactHost.h"
#include "QuilloPAx/biz/BuddyManage/ContactPanel.h"
#include "QuilloPAx/search/PinyinTable.h"
#include "tests/QuilloPAx/UI/PaxUiTest.h"
#include "tests/support/FakeCoreLink.h"
#include "tests/support/fakezq/FakeZqCore.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace quillo::test {

// The main panel as the trees see it: the two tree controls of a test window and recorders.
class FakeContactPanel : public IContactPanel {
public:
    ns_quillo_ui::itree* GetContactTree() override { return contactTree; }
    ns_quillo_ui::itree* GetSearchTree() override { return searchTree; }
    void SetSearchHandler(std::function<bool(const std::wstring&)> handler) override { search = std::move(handler); }
    void SetOpenHandler(std::function<void(HTREEITEM)> handler) override { open = std::move(handler); }
    void SetContactCounts(int online, int total) override { counts = {online, total}; }
    void RelayoutDrawer() override { ++relayouts; }
    void ClearSearchText() override { ++searchTextClears; }

    ns_quillo_ui::itree* contactTree = nullptr;
    ns_quillo_ui::itree* searchTree = nullptr;
    std::function<bool(const std::wstring&)> search;
    std::function<void(HTREEITEM)> open;
    std::pair<int, int> counts{-1, -1};
    int relayouts = 0;
    int searchTextClears = 0;
};

class ContactTrees : public PaxUi {
protected:
    // Contact ids of the fixture.
    enum : int32_t {
        kZhang = 101,    // 同事, online
        kLi = 102,       // 同事 and 朋友, offline
        kWang = 103,     // 同事, offline
        kZhao = 104,     // 朋友, blocked and online
        kAyi = 105,      // ungrouped, online
        kAer = 106,      // ungrouped, away
        kStranger = 107, // a chat friend
    };
    enum : int32_t { kColleagues = 10, kFriends = 20, kFamily = 30 };

    struct MenuEvent {
        int command;
        std::vector<int32_t> contacts;  // the selection's contact ids (0 for a group node)
        std::vector<int32_t> groups;    // the selection's group ids
        int groupId;
        int value;
        bool operator==(const MenuEvent& o) const {
            return command == o.command && contacts == o.contacts && groups == o.groups && groupId == o.groupId &&
                   value == o.value;
        }
    };

    void SetUp() override {
        PaxUi::SetUp();
        PinyinTable::Init();
        core.agents.insert(1);
        link.agent = 1;
        link.loggedIn = true;
        core.contactGroups = std::vector<FakeZqCore::ContactGroup>{
            {kColleagues, L"同事"}, {kFriends, L"朋友"}, {kFamily, L"家人"}};
        core.contacts = {
            Contact(kZhang, L"张三", {kColleagues}, 400),
            Contact(kLi, L"李四", {kColleagues, kFriends}, 0),
            Contact(kWang, L"王五", {kColleagues}, 0),
            Contact(kZhao, L"赵六", {kFriends}, 400),
            Contact(kAyi, L"阿一", {}, 400),
            Contact(kAer, L"阿二", {}, 100),
            Contact(kStranger, L"路人", {-1}, 400),
        };
        core.FindContact(kZhao)->blacklistId = 5;
        core.FindContact(kStranger)->relationKind = 3;
        core.FindContact(kZhang)->impresa = L"加油";
        core.FindContact(kStranger)->impresa = L"不显示";
        auto& host = ContactHost::Get();
        host.onMenuEvent = [this](int command, const std::vector<TreeItem>* items, int groupId, int value) {
            MenuEvent e{command, {}, {}, groupId, value};
            for (const TreeItem& item : *items) {
                e.contacts.push_back(TreeItemContactId(item));
                e.groups.push_back(TreeItemGroupId(item));
            }
            menuEvents.push_back(e);
        };
        host.onContactStateChange = [this](int kind, const std::wstring& document) {
            stateChanges.push_back(std::to_wstring(kind) + L" " + document);
        };
        host.ownedGroupTitles = [this] { return ownedGroups; };
    }
    void TearDown() override {
        controller.Clear();
        ContactPanel::Set(nullptr);
        ContactHost::Get() = ContactHost();
        PaxUi::TearDown();
    }

    static FakeZqCore::ContactRecord Contact(int32_t id, const std::wstring& nickname, std::vector<int32_t> groups,
                                             int32_t presence) {
        FakeZqCore::ContactRecord r;
        r.contactId = id;
        r.groupIds = std::move(groups);
        r.nickname = nickname;
        r.sid = std::to_wstring(360000000 + id);
        r.userId = L"u" + std::to_wstring(id);
        r.presence = presence;
        r.basicPresence = presence;
        r.smsOffline = 1;
        return r;
    }

    // The boxes read their layouts from the theme: an install folder of the source's menus and the theme.
    void UseThemedBoxes() {
        const std::filesystem::path staged =
            std::filesystem::temp_directory_path() / ("quillo-biz-install-" + std::to_string(::getpid()));
        std::filesystem::create_directories(staged);
        std::error_code ignored;
        std::filesystem::create_directory_symlink(installDir / "menu", staged / "menu", ignored);
        std::filesystem::create_directory_symlink(std::getenv("QUILLO_THEME"), staged / "theme", ignored);
        Util::SetInstallPath(staged.wstring());
        factory->get_resources()->set_folder((staged / "theme" / "default").wstring().c_str());
    }

    // A window holding two trees (1 the contact tree, 2 the search tree) side by side.
    ns_quillo_ui::iwindow* MakeWindow() {
        window = Show(Make(Window("<control kind=\"tree\" id=\"1\" rect=\"0,0,200,260\"/>"
                                  "<control kind=\"tree\" id=\"2\" rect=\"200,0,400,260\"/>",
                                  400, 260)),
                      300, 100);
        panel.contactTree = Tree(1);
        panel.searchTree = Tree(2);
        ContactPanel::Set(&panel);
        return window;
    }
    ns_quillo_ui::itree* Tree(int id) { return Find(window, id)->get_tree(); }

    // Simulates the core reporting changed contact data (event slot 4 with the data bit).
    void CoreChanged(int32_t id) {
        const _ZqContactsInfoItem item{id, CContactController::kCoreContactDataChanged};
        controller.UpdateContactList(1, &item);
    }

    // The rows of a tree as users read them: a group as name and count, a contact as name, status and mood with
    // its icon index; children indented.
    static std::vector<std::wstring> TreeRows(CBaseTree& tree, ns_quillo_ui::itree* control, bool children = true) {
        std::vector<std::wstring> rows;
        std::function<void(HTREEITEM, const std::wstring&)> walk = [&](HTREEITEM parent, const std::wstring& indent) {
            for (HTREEITEM node = control->get_child(parent); node; node = control->get_next_sibling(node)) {
                const TreeItem* item = tree.GetItem(node);
                if (!item) {
                    rows.push_back(indent + L"?");
                    continue;
                }
                if (item->kind == TreeItem::kGroup) {
                    rows.push_back(indent + item->data.groupName + item->data.groupCount);
                    if (children) walk(node, indent + L"  ");
                } else {
                    int image = -1, selected = -1;
                    control->get_item_images(node, &image, &selected);
                    rows.push_back(indent + item->data.contact.name + item->data.contact.status +
                                   (item->data.contact.mood.empty() ? L"" : L" " + item->data.contact.mood) +
                                   L" #" + std::to_wstring(image));
                }
            }
        };
        walk(TVI_ROOT, L"");
        return rows;
    }

    FakeZqCore core;
    FakeContactPanel panel;
    FakeCoreLink link;
    CContactController controller;
    ns_quillo_ui::iwindow* window = nullptr;
    std::vector<MenuEvent> menuEvents;
    std::vector<std::wstring> stateChanges;
    std::vector<std::wstring> ownedGroups;
};

}  // namespace quillo::test
