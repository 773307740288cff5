// The window that invites contacts into a group, on the fake core with the real page: the contacts it offers,
// the limit of 32 with its warning, the exact ZqInviteFriends and its result table, contacts ticked in advance,
// one window per group, search results in the engine's order, the receivers box's double click and menu, the
// groups opening one at a time, and the window as the user sees it before and after picks.
#include "QuilloPAx/biz/Cluster/InviteClusterDlg.h"

#include "QuilloPAx/Main/UiModules.h"
#include "QuilloPAx/Main/util/MsgMgr.h"
#include "QuilloPAx/UI/MenuManager.h"
#include "QuilloPAx/UI/multicontact_invitation_page.h"
#include "QuilloPAx/biz/BuddyManage/CContactSearchEngine.h"
#include "QuilloPAx/biz/BuddyManage/ContactController.h"
#include "QuilloPAx/biz/BuddyManage/TContactInfo.h"
#include "QuilloPAx/biz/Cluster/Cluster.h"
#include "QuilloPAx/biz/Cluster/ClusterController.h"
#include "QuilloPAx/biz/Cluster/ClusterSettingController.h"
#include "QuilloPAx/biz/Cluster/ClustersModule.h"
#include "QuilloPAx/search/PinyinTable.h"
#include "tests/QuilloPAx/biz/Cluster/ClusterRecords.h"
#include "tests/QuilloPAx/biz/ClusterDialogsFixture.h"
#include "tests/QuilloPAx/biz/MenuEntries.h"
#include "tests/QuilloPAx/biz/SchedualSms/SmsWorld.h"

#include <qquilloui.h>

#include <string>
#include <vector>

namespace quillo::test {
namespace {

using namespace sms_contacts;

constexpr int32_t kGroup = 10, kOtherGroup = 11;
constexpr int32_t kMobileOnly = 212;

class ClusterInviteTest : public ClusterDialogs {
protected:
    // The client reads names by their pinyin from its start: the contacts' order and the search use it.
    static void SetUpTestSuite() { PinyinTable::Init(); }
    void SetUp() override {
        ClusterDialogs::SetUp();
        RecordBoxes();
        qquilloui::SetModalHook([this](const std::wstring&, ns_quillo_ui::iwindow* box) {
            boxes.push_back(L"modal " + box->get_root()->find_child(4)->get_text());
            Click(box->get_root()->find_child(2));
        });
        core.pgroups = std::vector<FakeZqCore::PGroupRecord>{GroupRecord(kGroup, 5001, L"读书", kClusterMember),
                                                             GroupRecord(kOtherGroup, 5002, L"爬山", kClusterOwner)};
        // The SMS world, with a contact reached by phone only among the colleagues.
        core.contacts.clear();
        FillSmsCore(core, link);
        FakeZqCore::ContactRecord mobile = SmsContact(kMobileOnly, L"手机", {10}, 0);
        mobile.basicServiceStatus = 0;  // reached by phone only
        core.contacts.push_back(mobile);
        CContactController::Instance().Clear();
        CContactController::Instance().Load();
    }
    void TearDown() override {
        MsgMgr::Notify(LOGOUT_MSG, boost::any(), false);
        InputScript::Pump();
        qquilloui::SetModalHook(nullptr);
        CClusterController::Instance()->Clear();
        CContactController::Instance().Clear();
        ClusterDialogs::TearDown();
    }

    static CInviteClusterMessage& Invites() { return CInviteClusterMessage::Instance(); }
    CInviteClusterDlg* Open(int32_t group = kGroup) {
        Invites().ShowInviteDlg(group);
        const auto dialog = Invites().Find(group, 0);
        EXPECT_TRUE(dialog && dialog->GetPage());
        if (!dialog) return nullptr;
        page = dialog->GetPage();
        tree = page->contact_tree->get_tree();
        return dialog.get();
    }
    // The texts of a node's children (the root's: TVI_ROOT).
    std::vector<std::wstring> Children(HTREEITEM parent) const {
        std::vector<std::wstring> texts;
        for (HTREEITEM node = tree->get_child(parent); node; node = tree->get_next_sibling(node))
            texts.push_back(tree->get_item_text(node));
        return texts;
    }
    // The item of a path of texts from the root: {name} at the root, {group, name} under a group.
    HTREEITEM At(std::initializer_list<std::wstring> path) const {
        HTREEITEM node = TVI_ROOT;
        for (const std::wstring& text : path) {
            HTREEITEM child = tree->get_child(node);
            while (child && tree->get_item_text(child) != text) child = tree->get_next_sibling(child);
            if (!child) return nullptr;
            node = child;
        }
        return node;
    }
    // A click on a check box: the change, then the end of the click.
    void Click(HTREEITEM node, int state = 1) {
        ASSERT_TRUE(node);
        tree->set_check(node, state, 1);
        tree->get_control()->get_event_source()->fire(ns_quillo_ui::kEventTreeCheckClickEnd,
                                                      reinterpret_cast<WPARAM>(node), state);
    }
    using ClusterDialogs::Click;
    std::wstring Counter() const { return page->counter_label->get_text(); }
    bool OkEnabled() const { return page->ok_button->is_enabled(); }
    std::vector<std::wstring> Sent() { return Calls(L"ZqInviteFriends"); }
    static std::vector<std::shared_ptr<TContactInfo>> Mates(int count) {
        std::vector<std::shared_ptr<TContactInfo>> mates;
        for (int i = 0; i < count; ++i) mates.push_back(CContactController::Instance().FindContactInfo(kFirstMate + i));
        return mates;
    }

    // The receivers box's entries by key.
    std::vector<int> BoxKeys() const {
        std::vector<int> keys;
        for (const CZqRichEdit::KeyedItem& entry : page->receiver_box.KeyedItems()) keys.push_back(entry.key);
        return keys;
    }
    // A mouse message on the box's entry of that key, as the box reports its names' links.
    void OnEntry(int key, UINT message) {
        for (const CZqRichEdit::KeyedItem& entry : page->receiver_box.KeyedItems()) {
            if (entry.key != key) continue;
            ENLINK link{};
            link.msg = message;
            link.chrg = {entry.start, entry.end};
            page->receiver_box.OnLinkNotify(link);
            InputScript::Pump();
            return;
        }
        ADD_FAILURE() << "no entry " << key;
    }
    // A click with the mouse on a row, away from its check box.
    void ClickRow(HTREEITEM row) {
        QtUiEnvironment::Ticks().Advance(GetDoubleClickTime() + 1);
        RECT r{};
        ASSERT_TRUE(tree->get_item_rect(row, &r));
        POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        ClientToScreen(page->get_frame()->get_hwnd(), &p);
        input.Click(p.x, p.y);
        InputScript::Pump();
    }
    bool Expanded(const std::wstring& group) const {
        return (tree->get_item_state(At({group})) & ns_quillo_ui::kNodeExpanded) != 0;
    }

    multicontact_invitation_page* page = nullptr;
    ns_quillo_ui::itree* tree = nullptr;
};

TEST_F(ClusterInviteTest, TheTreeOffersContactsThatCanBeInvitedAndNamesTheGroup) {
    Open();
    // No item of the user's own; ungrouped contacts at the root; a group whose contacts cannot be invited is gone;
    // groups and contacts in the contact list's order, by pinyin.
    EXPECT_EQ(Children(TVI_ROOT), (std::vector<std::wstring>{L"陈七", L"朋友", L"同事", L"同学"}));
    // Offline, restricted and phone-only contacts are left out; a contact without SMS may be invited.
    EXPECT_EQ(Children(At({L"同事"})), (std::vector<std::wstring>{L"李四", L"无短信", L"张三"}));
    EXPECT_EQ(page->group_label->get_text(), L"读书（5001）");
    EXPECT_EQ(Counter(), L"已选中[0]人，还能再邀请[32]人");
    EXPECT_FALSE(OkEnabled());
    ExpectMatchesReference(Grab(page->get_frame()), "invite_contacts_empty");
}

TEST_F(ClusterInviteTest, TicksCountInviteesOnceMoveTheBoxBelowTheTipAndStopAtThirtyTwo) {
    Open();
    Click(At({L"同事", L"张三"}));
    // The same contact under 朋友 is ticked too, one invitee.
    EXPECT_EQ(tree->get_check(At({L"朋友", L"张三"})), 1);
    EXPECT_EQ(Counter(), L"已选择[1]人，还能再邀请[31]人");
    EXPECT_TRUE(OkEnabled());
    EXPECT_TRUE(page->notice_panel->is_visible());
    RECT box{};
    GetWindowRect(page->receiver_box.m_hWnd, &box);
    MapWindowPoints(nullptr, page->get_frame()->get_hwnd(), reinterpret_cast<POINT*>(&box), 2);
    EXPECT_EQ(box.top, CInviteClusterDlg::kBoxBelowTipRect.top);
    ExpectMatchesReference(Grab(page->get_frame()), "invite_contacts_picked");

    Click(At({L"朋友", L"张三"}), 0);
    EXPECT_EQ(Counter(), L"已选择[0]人，还能再邀请[32]人");
    EXPECT_FALSE(OkEnabled());

    // The 33rd tick is undone and the warning follows at the end of the click.
    for (int i = 0; i < 33; ++i) Click(At({L"同学", L"同学" + std::to_wstring(100 + i)}));
    EXPECT_EQ(tree->get_check(At({L"同学", L"同学132"})), 0);
    EXPECT_EQ(Counter(), L"已选择[32]人，还能再邀请[0]人");
    EXPECT_EQ(boxes, std::vector<std::wstring>{L"modal 您最多只能邀请32位好友 ！"});
}

TEST_F(ClusterInviteTest, OkSendsTheInviteesInAscendingOrderAndClosesTheWindow) {
    Open();
    // OK is forced on with nobody chosen to reach the guard: a warning, the window stays.
    page->get_frame()->get_root()->find_child(10)->enable(true);
    Click(page->ok_button);
    EXPECT_EQ(boxes, std::vector<std::wstring>{L"48 您至少要选择一个联系人！"});
    EXPECT_TRUE(Sent().empty());
    ASSERT_TRUE(Invites().Find(kGroup, 0));

    Click(At({L"同学", L"同学101"}));
    Click(At({L"陈七"}));
    Click(At({L"同事", L"李四"}));
    Click(page->ok_button);
    InputScript::Pump();
    EXPECT_EQ(Sent(), std::vector<std::wstring>{L"ZqInviteFriends(1, [202,204,301], 3, 10, \"\")"});
    EXPECT_EQ(Invites().Count(), 0u);
}

TEST_F(ClusterInviteTest, TheAnswerShowsItsTextOverTheMainWindow) {
    const struct {
        int32_t result;
        std::wstring box;
    } cases[] = {
        {0, L"64 邀请加入群的消息已经发送成功！"},
        {50182434, L"64 成员发起邀请时，群的验证方式为“成员不能邀请自己的好友加入群”！！"},
        {50182522, L"64 超过当天邀请次数！"},
        {12345, L"48 邀请加入群错误,错误码：12345"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.result);
        boxes.clear();
        CInviteClusterDlg::ZqAsyncCallback(_ZqAsyncArgs{1, 0, c.result});
        EXPECT_EQ(boxes, std::vector<std::wstring>{c.box});
    }
}

TEST_F(ClusterInviteTest, ContactsTickedInAdvanceStayUnderTheLimitAndASecondOpenKeepsTheChoice) {
    UiModules::IGroupsModule& groups = ClustersModule();
    std::vector<int32_t> ids;
    for (int i = 0; i < 33; ++i) ids.push_back(kFirstMate + i);
    groups.InviteContacts(kGroup, ids);
    Open();
    EXPECT_EQ(Counter(), L"已选择[32]人，还能再邀请[0]人");
    // Raised, not rebuilt: the choice stays.
    Open();
    EXPECT_EQ(Invites().Count(), 1u);
    EXPECT_EQ(Counter(), L"已选择[32]人，还能再邀请[0]人");
    Click(page->ok_button);
    InputScript::Pump();
    const std::vector<std::wstring> sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_NE(sent[0].find(L"], 32, 10, "), std::wstring::npos);

    // One window per group; cancel closes one, logout the rest.
    Open(kGroup);
    Open(kOtherGroup);
    EXPECT_EQ(Invites().Count(), 2u);
    Click(page->get_frame()->get_root()->find_child(11));
    InputScript::Pump();
    EXPECT_FALSE(Invites().Find(kOtherGroup, 0));
    MsgMgr::Notify(LOGOUT_MSG, boost::any(), false);
    InputScript::Pump();
    EXPECT_EQ(Invites().Count(), 0u);
}

TEST_F(ClusterInviteTest, SearchLeavesStrangersOutAndClearingItTicksTheChoiceAgain) {
    Open();
    Click(At({L"同事", L"张三"}));
    Type(page->search_box->get_edit(), L"张");
    InputScript::Pump();
    EXPECT_EQ(Children(TVI_ROOT), std::vector<std::wstring>{L"张三"});
    EXPECT_EQ(tree->get_check(At({L"张三"})), 1);
    page->search_box->get_edit()->set_text(L"", 1);
    InputScript::Pump();
    EXPECT_EQ(tree->get_check(At({L"朋友", L"张三"})), 1);
    EXPECT_EQ(Counter(), L"已选择[1]人，还能再邀请[31]人");
}

TEST_F(ClusterInviteTest, SearchResultsStandInTheEnginesOrder) {
    struct Case {
        const wchar_t* key;
        std::vector<std::wstring> shown;
    };
    const Case cases[] = {
        {L"s", {L"李四", L"张三"}},
        {L"w", {L"无短信", L"王五"}},
        {L"同学11", {L"同学110", L"同学111", L"同学112", L"同学113", L"同学114", L"同学115", L"同学116",
                     L"同学117", L"同学118", L"同学119"}},
    };
    Open();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.key)));
        page->search_box->get_edit()->set_text(L"", 1);
        Type(page->search_box->get_edit(), c.key);
        InputScript::Pump();
        // What the engine finds, less what cannot be invited, in its order.
        CContactSearchEngine engine(CContactController::Instance().GetContactMap());
        std::vector<std::wstring> offered;
        for (const auto& match : engine.SearchInGroup(c.key, -1))
            if (const auto contact = std::dynamic_pointer_cast<TContactInfo>(match))
                if (Invites().Find(kGroup, 0)->Picker().Offered(*contact, true))
                    offered.push_back(SmsReceiverPicker::DisplayName(*contact));
        EXPECT_EQ(Children(TVI_ROOT), offered);
        EXPECT_EQ(Children(TVI_ROOT), c.shown);
    }
}

TEST_F(ClusterInviteTest, TheReceiversBoxGivesUpAnEntryByDoubleClickOrItsMenu) {
    struct Case {
        const char* name;
        UINT message;
        const wchar_t* command;  // the menu's choice; empty: closed without one
        bool removed;
    };
    const Case cases[] = {
        {"double click", WM_LBUTTONDBLCLK, nullptr, true},
        {"menu, delete", WM_RBUTTONUP, L"ID_QUILLO_MUL_DELSMS", true},
        {"menu closed", WM_RBUTTONUP, L"", false},
        {"a single click", WM_LBUTTONDOWN, nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Open();
        Click(At({L"同事", L"张三"}));
        Click(At({L"同事", L"李四"}));
        std::wstring menu = L"none";
        qwin32::SetMenuTrackHandler([&](HMENU shown, UINT, POINT, HWND) {
            menu = Describe(shown);
            return c.command && *c.command ? static_cast<UINT>(CMenuManager::Instance().GetCommandId(c.command)) : 0u;
        });
        OnEntry(kZhang, c.message);
        qwin32::SetMenuTrackHandler(nullptr);
        EXPECT_EQ(menu, c.message == WM_RBUTTONUP ? L"ID_QUILLO_MUL_DELSMS" : L"none");
        EXPECT_EQ(BoxKeys(), c.removed ? std::vector<int>{kLi} : (std::vector<int>{kZhang, kLi}));
        // Unticked under both of its groups.
        EXPECT_EQ(tree->get_check(At({L"同事", L"张三"})), c.removed ? 0 : 1);
        EXPECT_EQ(tree->get_check(At({L"朋友", L"张三"})), c.removed ? 0 : 1);
        EXPECT_EQ(Counter(), c.removed ? L"已选择[1]人，还能再邀请[31]人" : L"已选择[2]人，还能再邀请[30]人");
        Invites().CloseDialog(kGroup);
        InputScript::Pump();
    }
}

TEST_F(ClusterInviteTest, AClickOpensOneGroupAndClosesTheOthers) {
    struct Step {
        const wchar_t* group;  // the group whose row (or, with contact, whose contact row) is clicked
        const wchar_t* contact;
        std::vector<bool> open;  // 同事, 朋友, 同学
    };
    const Step steps[] = {
        {L"同事", nullptr, {true, false, false}},
        {L"朋友", nullptr, {false, true, false}},
        {L"朋友", nullptr, {false, true, false}},   // the same group: its flag, still closed, turns open
        {L"朋友", nullptr, {false, false, false}},  // and closed again
        {L"同学", L"同学100", {false, false, true}},  // a contact's row opens its group
        {L"", L"陈七", {false, false, false}},      // an ungrouped contact closes them all
    };
    Open();
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << "click " << (s.contact ? "contact of " : "group ") << s.group);
        if (s.contact && *s.group) tree->expand(At({s.group}), true);
        ClickRow(s.contact ? (*s.group ? At({s.group, s.contact}) : At({s.contact})) : At({s.group}));
        EXPECT_EQ((std::vector<bool>{Expanded(L"同事"), Expanded(L"朋友"), Expanded(L"同学")}), s.open);
    }
}

TEST_F(ClusterInviteTest, TheGroupMenuAndTheGroupLinkOpenTheGroupsWindows) {
    core.pgroupPersonal[kGroup] = {101, L"小明", 1, 1};
    CClusterController::Instance()->GroupLoadStatusChanged({0, 1});
    TreeItem item;
    item.kind = TreeItem::kGroup;
    item.group = CClusterController::Instance()->FindCluster(5001);
    ASSERT_TRUE(item.group);
    CCluster::Instance().OnMenuCommand(4, {item});
    ASSERT_TRUE(Invites().Find(kGroup, 0));
    page = Invites().Find(kGroup, 0)->GetPage();
    // The group's name in the invite window leads to its settings.
    page->group_label->get_event_source()->fire(ns_quillo_ui::kEventLinkClick, 0, 0);
    EXPECT_TRUE(CClusterSettingController::Instance().Find(kGroup));
    CClusterSettingController::Instance().CloseAll();
    CCluster::Instance().OnMenuCommand(7, {item});
    EXPECT_TRUE(CClusterSettingController::Instance().Find(kGroup));
    CClusterSettingController::Instance().CloseAll();
}

}  // namespace
}  // namespace quillo::test
