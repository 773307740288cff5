// The contact trees end to end: the client's main object over the real libzqlib.so signs user A in against the
// local service run in this process, and the contacts module fills both trees of a test panel; B's presence, a
// watched contact's came-online document, in-place renames, a local name saved in the personal information window
// and a pinyin search go through the service and back.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include <qquilloui.h>

#include "QuilloPAx/Main/util/XMLProfile.h"
#include "QuilloPAx/UI/personal_info_basic_page.h"
#include "QuilloPAx/UI/personal_info_page.h"
#include "QuilloPAx/biz/BuddyManage/Contact.h"
#include "QuilloPAx/biz/BuddyManage/ContactController.h"
#include "QuilloPAx/biz/BuddyManage/ContactSearchTree.h"
#include "QuilloPAx/biz/BuddyManage/ContactTree.h"
#include "QuilloPAx/biz/BuddyManage/PersonController.h"
#include "tests/QuilloPAx/biz/e2e/ServiceE2e.h"
#include "tests/QuilloPAx/biz/e2e/TestContactPanel.h"

namespace quillo::test {
namespace {

constexpr wchar_t kIdB[] = L"100002";

class ContactTreesE2e : public ServiceE2e {
protected:
    void SetUp() override {
        sim::TSimStartOptions options;
        options.seed = Seed();
        options.clock = [this] { return start + std::chrono::milliseconds(simMs.load()); };
        SetUpSkinnedService("quillo-contacts-e2e", options);
        window = Show(Make(Window("<control kind=\"tree\" id=\"1\" rect=\"0,0,200,300\"/>"
                                  "<control kind=\"tree\" id=\"2\" rect=\"200,0,400,300\"/>",
                                  400, 300)),
                      300, 100);
        panel.contactTree = window->get_root()->find_child(1)->get_tree();
        panel.searchTree = window->get_root()->find_child(2)->get_tree();
        StartClient();
        // The client's start registers the main panel as the trees' panel: the test's window takes its place.
        ContactPanel::Set(&panel);
    }
    void TearDown() override {
        client.reset();
        ContactPanel::Set(nullptr);
        ServiceE2e::TearDown();
    }

    // The demo seed's A with groups 同事 and 朋友: B (小红) offline and 张三 online in 同事, Lee offline in 朋友.
    static sim::TSimSeed Seed() {
        sim::TSimSeed seed = DemoSeed();
        sim::TSimUser& a = seed.users[0];
        a.contacts[0].presence = 0;
        sim::TSimContact zhang;
        zhang.userId = "100005";
        zhang.uri = "sip:900005@example.com;p=100005";
        zhang.groups = {1};
        zhang.presence = 400;
        zhang.nickname = "张三";
        a.contacts.push_back(zhang);
        a.chatFriends.clear();
        return seed;
    }

    CContactTree& Tree() { return *CContact::Instance().GetContactTree(); }
    // The names the nodes under a parent (TVI_ROOT for the root) show, in order.
    std::vector<std::wstring> Names(ns_quillo_ui::itree* control, HTREEITEM parent = TVI_ROOT) {
        CBaseTree* tree = control == panel.contactTree ? static_cast<CBaseTree*>(&Tree())
                                                       : CContact::Instance().GetSearchTree();
        std::vector<std::wstring> names;
        for (HTREEITEM node = control->get_child(parent); node; node = control->get_next_sibling(node)) {
            const TreeItem* item = tree->GetItem(node);
            names.push_back(!item ? L"?" : item->kind == TreeItem::kGroup ? item->data.groupName
                                                                          : item->data.contact.name);
        }
        return names;
    }
    HTREEITEM GroupNode(int32_t id) { return Tree().FindGroupItem(id).node; }
    int Icon(HTREEITEM node) {
        int image = -1, selected = -1;
        panel.contactTree->get_item_images(node, &image, &selected);
        return image;
    }
    static bool WaitFor(const std::function<bool()>& done) { return ClientUnderTest::WaitFor(done); }
    // Ends the open in-place edit with the text and Enter, as the user does.
    static void Type(const wchar_t* text) {
        QLineEdit* editor = nullptr;
        for (QWidget* widget : QApplication::allWidgets())
            if (auto* edit = qobject_cast<QLineEdit*>(widget); edit && edit->isVisible()) editor = edit;
        ASSERT_TRUE(editor);
        editor->setText(QString::fromWCharArray(text));
        QTest::keyClick(editor, Qt::Key_Return);
    }

    const std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    std::atomic<int64_t> simMs{0};
    ns_quillo_ui::iwindow* window = nullptr;
    TestContactPanel panel;
};

TEST_F(ContactTreesE2e, TheTreesFillAtSignInAndFollowTheServiceAndTheUsersEdits) {
    const auto signIn = std::chrono::steady_clock::now();
    client->SignIn(kSidA, kPasswordA);
    ASSERT_TRUE(WaitFor([&] { return CContact::Instance().GetContactTree() && Names(panel.contactTree).size() == 2; }));
    const auto filled = std::chrono::steady_clock::now();
    std::printf("sign-in to filled contact tree: %.1f ms\n",
                std::chrono::duration<double, std::milli>(filled - signIn).count());
    EXPECT_EQ(Names(panel.contactTree), (std::vector<std::wstring>{L"朋友", L"同事"}));
    // The contacts' names come with their details from the service.
    ASSERT_TRUE(WaitFor([&] { return Names(panel.contactTree, GroupNode(2)) == std::vector<std::wstring>{L"Lee"}; }));
    ASSERT_TRUE(WaitFor([&] {
        return Names(panel.contactTree, GroupNode(1)) == std::vector<std::wstring>{L"张三", L"小红"};
    }));
    EXPECT_EQ(panel.counts.second, 3);

    // The search tree: "zs" finds 张三 by the initials of its name.
    ASSERT_TRUE(panel.search);
    EXPECT_TRUE(panel.search(L"zs"));
    EXPECT_EQ(Names(panel.searchTree), (std::vector<std::wstring>{L"张三"}));

    // B comes online and moves up with the online icon; A watches B, but within 40 s of loading it is not
    // flagged as coming online.
    CConfigManager::GetCurUserConfig().SetInt(L"Setting", L"OnlineNotifyType", 2, false);  // the chosen contacts only
    CUserConfig::Instance().SetOnlineNotify(kIdB, true);
    client->events.lines.clear();
    service.PushPresence("100002", 400);
    ASSERT_TRUE(WaitFor([&] { return Names(panel.contactTree, GroupNode(1)).front() == L"小红"; }));
    EXPECT_EQ(Icon(Tree().FindContactItem(CContactController::Instance().FindContactByText(L"900002", true), 1)), 1);
    ASSERT_TRUE(WaitFor([&] { return !client->events.Starting(L"OnContactStateChange").empty(); }));
    EXPECT_NE(client->events.Starting(L"OnContactStateChange").back().find(L"chgflag=\"0\""), std::wstring::npos);

    // 40 s of the client's clock later, B going off and on again is.
    QtUiEnvironment::Ticks().Advance(CContactController::kNoticesArmDelayMs);
    ASSERT_TRUE(WaitFor([] { return CContactController::Instance().NoticesArmed(); }));
    service.PushPresence("100002", 0);
    ASSERT_TRUE(WaitFor([&] { return Names(panel.contactTree, GroupNode(1)).front() == L"张三"; }));
    client->events.lines.clear();
    service.PushPresence("100002", 400);
    ASSERT_TRUE(WaitFor([&] { return !client->events.Starting(L"OnContactStateChange").empty(); }));
    const std::wstring document = client->events.Starting(L"OnContactStateChange").back();
    EXPECT_NE(document.find(L"chgflag=\"1\""), std::wstring::npos) << document;
    EXPECT_NE(document.find(L"uid=\"100002\""), std::wstring::npos) << document;

    // In-place renames go to the service and come back re-sorted: the group 朋友 becomes 总部 (after 同事),
    // 张三 becomes 阿三 (before 小红).
    Tree().BeginEdit(*Tree().GetItem(GroupNode(2)));
    Type(L"总部");
    ASSERT_TRUE(WaitFor([&] { return Names(panel.contactTree) == std::vector<std::wstring>{L"同事", L"总部"}; }));
    HTREEITEM zhang = Tree().FindContactItem(CContactController::Instance().FindContactByText(L"900005", true), 1);
    ASSERT_TRUE(zhang);
    Tree().BeginEdit(*Tree().GetItem(zhang));
    Type(L"阿三");
    ASSERT_TRUE(WaitFor([&] {
        return Names(panel.contactTree, GroupNode(1)) == std::vector<std::wstring>{L"阿三", L"小红"};
    }));
}

TEST_F(ContactTreesE2e, ALocalNameSavedInTheInformationWindowShowsInTheTree) {
    client->SignIn(kSidA, kPasswordA);
    ASSERT_TRUE(WaitFor([&] {
        return CContact::Instance().GetContactTree() &&
               Names(panel.contactTree, GroupNode(1)) == std::vector<std::wstring>{L"张三", L"小红"};
    }));
    ns_quillo_ui::iwindow* info = nullptr;
    qquilloui::SetCreateHook([&](const std::wstring& layout, ns_quillo_ui::iwindow* built) {
        if (layout.find(L"personal_info.xml") != std::wstring::npos) info = built;
    });
    CPersonController::Instance().GetOrCreatePersonal(CContactController::Instance().FindContactByText(L"900005", true));
    const bool opened = WaitFor([&] { return info != nullptr; });
    qquilloui::SetCreateHook(nullptr);
    ASSERT_TRUE(opened);
    ns_quillo_ui::icontrol* localName = info->get_root()->find_child(personal_info_basic_page::kLocalName);
    ASSERT_TRUE(localName);
    localName->set_text(L"三哥");
    Click(info->get_root()->find_child(personal_info_page::kSave));
    EXPECT_EQ(CPersonController::Instance().Count(), 0u);
    ASSERT_TRUE(WaitFor([&] {
        return Names(panel.contactTree, GroupNode(1)) == std::vector<std::wstring>{L"三哥", L"小红"};
    }));
}

}  // namespace
}  // namespace quillo::test
