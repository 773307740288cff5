// The group windows end to end: the client's main object over the real libzqlib.so signs A in against the local
// service run in this process; B and C are agents driven through the library's exports. C finds A's group 围棋 by
// keyword and by number and applies with a note; A's approval window announces it and A accepts. B invites A into
// 书法 and A accepts. A makes C an administrator and then hands 围棋 over. A creates a group with a portrait and
// deletes it in the delete window.
#include <gtest/gtest.h>

#include <qquilloui.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <zqlib/ZqContacts.h>

#include "QuilloPAx/UI/creategroup_page.h"
#include "QuilloPAx/UI/del_cluster_dlg_page.h"
#include "QuilloPAx/UI/invite_join_cluster_page.h"
#include "QuilloPAx/UI/request_join_cluster_dlg_page.h"
#include "QuilloPAx/biz/BuddyManage/ContactHost.h"
#include "QuilloPAx/biz/Cluster/ApprovalClusterDlg.h"
#include "QuilloPAx/biz/Cluster/ApprovalInviteClusterDlg.h"
#include "QuilloPAx/biz/Cluster/Cluster.h"
#include "QuilloPAx/biz/Cluster/ClusterController.h"
#include "QuilloPAx/biz/Cluster/ClusterHost.h"
#include "QuilloPAx/biz/Cluster/ClusterTree.h"
#include "QuilloPAx/biz/Cluster/CreateClusterDlg.h"
#include "QuilloPAx/biz/Cluster/DeleteClusterDlg.h"
#include "QuilloPAx/biz/Cluster/InviteClusterDlg.h"
#include "QuilloPAx/UI/cluster_setting_page.h"
#include "QuilloPAx/UI/multicontact_invitation_page.h"
#include "QuilloPAx/biz/BuddyManage/ContactController.h"
#include "QuilloPAx/biz/Cluster/ClusterSetting.h"
#include "QuilloPAx/biz/Cluster/ClusterSettingController.h"
#include "QuilloPAx/Main/util/CoreLink.h"
#include "tests/QuilloPAx/biz/e2e/ExportAgent.h"
#include "tests/QuilloPAx/biz/e2e/ServiceE2e.h"

namespace quillo::test {
namespace {

constexpr uint32_t kGo = 5004;    // 围棋: A owns it, an administrator approves applications
constexpr uint32_t kBrush = 5005;  // 书法: B owns it
const std::wstring kAddressC = L"sip:900003@example.com;p=100003";

bool WaitFor(const std::function<bool()>& done) { return ClientUnderTest::WaitFor(done); }

class ClusterFlowsE2e : public ServiceE2e {
protected:
    void SetUp() override {
        PaxUi::SetUp();
        sim::TSimStartOptions options;
        options.seed = Seed();
        StartService("quillo-group-flows-e2e", options);
        StartClient();
        ClusterHost::Get().messageBox = [this](HWND, const std::wstring& text, const std::wstring&, UINT) {
            boxes.push_back(text);
            return 1;
        };
        ClusterHost::Get().noticeBox = [this](const std::wstring& text, const std::wstring&) {
            boxes.push_back(text);
            return static_cast<HWND>(nullptr);
        };
        ContactHost::Get().popupLadderWindow = [this](int, const std::wstring& info, const std::wstring&,
                                                      const std::shared_ptr<Gdiplus::Image>&, const std::wstring&) {
            popups.push_back(info);
        };
    }
    void TearDown() override {
        qquilloui::SetModalHook(nullptr);
        ClusterHost::Get() = ClusterHost{};
        ContactHost::Get().popupLadderWindow = nullptr;
        ServiceE2e::TearDown();
    }

    static sim::TSimSeed Seed() {
        sim::TSimSeed seed = GroupsSeed();
        auto group = [&](uint32_t number, const char* name, const char* owner) {
            SeedGroup(seed, number, name, {GroupMember(owner, 1, owner)});
        };
        group(kGo, "围棋", "100001");
        group(kBrush, "书法", "100002");
        return seed;
    }

    static CClusterController& Groups() { return *CClusterController::Instance(); }
    static TClusterListPtr Group(uint32_t number) { return Groups().FindCluster(static_cast<int32_t>(number)); }
    static TClusterInfoPtr Member(uint32_t number, const std::wstring& address) {
        if (const TClusterListPtr group = Group(number))
            for (const TClusterInfoPtr& member : Groups().GetAllMembers(group->GetGroupId()))
                if (member->GetAddress() == address) return member;
        return nullptr;
    }
    bool Boxed(const std::wstring& text) const {
        for (const std::wstring& box : boxes)
            if (box.find(text) != std::wstring::npos) return true;
        return false;
    }
    // The contact id of a service number in the agent's contact list; 0 when none.
    static int32_t ContactOf(int32_t agent, const std::wstring& sid) {
        int32_t id = 0;
        _ZqContactList* list = ZqQueryContactList(agent);
        for (int32_t i = 0; list && i < list->count; ++i)
            if (list->items[i].sid && sid == list->items[i].sid) id = list->items[i].contactId;
        ZqFreeContactList(list);
        return id;
    }
    // Clicks a control as the user does: its state first for a check box, then the click event.
    static void Press(ns_quillo_ui::icontrol* control, bool tick = false) {
        ASSERT_NE(control, nullptr);
        if (tick) group_pages::SetSelected(control, true);
        control->get_event_source()->fire(ns_quillo_ui::kEventCommand, control->get_id(), 0);
    }

    std::vector<std::wstring> boxes;
    std::vector<std::wstring> popups;
};

TEST_F(ClusterFlowsE2e, ApplyApproveInviteHandOverCreateAndDelete) {
    client->SignIn(L"900001", L"demo-pass-1");
    ASSERT_TRUE(WaitFor([] { return Group(kGo) && Groups().GetAllMembers(Group(kGo)->GetGroupId()).size() == 1; }));
    ExportAgent b(L"900002", L"demo-pass-2");
    ExportAgent c(L"900003", L"demo-pass-3");
    ASSERT_TRUE(b.SignIn());
    ASSERT_TRUE(c.SignIn());

    // C finds 围棋 by keyword and by number, and applies with a note.
    const std::map<uint32_t, std::wstring> found = c.Search(L"围棋");
    ASSERT_EQ(found.count(kGo), 1u);
    const std::wstring uri = c.SearchById(kGo);
    EXPECT_EQ(uri, found.at(kGo));
    ASSERT_EQ(c.Call([&](_ZqAsyncArgs args, ZqAsyncCompletion done) {
        return ZqApplyJoinPGroup(args, uri.c_str(), L"小C", L"我想学围棋", done);
    }), 0);

    // A's approval window comes minimised with its pop-up; A accepts and C joins A's mirror of the group.
    CApprovalClusterMessage& applications = CApprovalClusterMessage::Instance();
    ASSERT_TRUE(WaitFor([&] { return applications.Count() == 1; }));
    ASSERT_TRUE(WaitFor([&] { return !popups.empty(); }));
    EXPECT_NE(popups.back().find(L"申请加入群围棋（5004）"), std::wstring::npos);
    const std::shared_ptr<CApprovalClusterDlg> approval = applications.Dialogs().front();
    ASSERT_NE(approval->GetPage(), nullptr);
    EXPECT_TRUE(IsIconic(approval->GetPage()->get_hwnd()));
    EXPECT_EQ(approval->GetNote(), L"我想学围棋");
    ShowWindow(approval->GetPage()->get_hwnd(), SW_RESTORE);
    PixelProbe(Grab(approval->GetPage()->get_window())).Save("flows_approval");
    Press(approval->GetPage()->control(request_join_cluster_dlg_page::kOk));
    ASSERT_TRUE(WaitFor([&] { return Member(kGo, kAddressC) != nullptr; }));
    EXPECT_EQ(applications.Count(), 0u);
    // The main panel's group tree shows C under 围棋.
    CClusterTree* tree = CCluster::Instance().GetTree();
    ASSERT_NE(tree, nullptr);
    const int numberOfC = Member(kGo, kAddressC)->GetId();
    EXPECT_TRUE(WaitFor([&] { return tree->FindContactItem(numberOfC, static_cast<int>(kGo)) != nullptr; }));

    // B invites A into 书法; A accepts and the group appears.
    const int32_t brush = b.GroupHandle(kBrush);
    const int32_t contactA = ContactOf(b.agent, L"900001");
    ASSERT_NE(contactA, 0);
    ASSERT_EQ(b.Call([&](_ZqAsyncArgs args, ZqAsyncCompletion done) {
        return ZqInviteFriends(args, &contactA, 1, brush, L"一起练字", done);
    }), 0);
    CApprovalInviteClusterMessage& invitations = CApprovalInviteClusterMessage::Instance();
    ASSERT_TRUE(WaitFor([&] { return invitations.Count() == 1; }));
    EXPECT_EQ(Group(kBrush), nullptr);
    EXPECT_TRUE(IsIconic(invitations.Dialogs().front()->GetPage()->get_hwnd()));
    ShowWindow(invitations.Dialogs().front()->GetPage()->get_hwnd(), SW_RESTORE);
    PixelProbe(Grab(invitations.Dialogs().front()->GetPage()->get_window())).Save("flows_invitation");
    invitations.Dialogs().front()->Accept();
    ASSERT_TRUE(WaitFor([] { return Group(kBrush) && Group(kBrush)->GetIdentity() == kClusterMember; }));
    EXPECT_TRUE(WaitFor([&] { return tree->FindGroupItem(static_cast<int>(kBrush)).node != nullptr; }));

    // A makes C an administrator (C's agent sees it), then hands 围棋 over to C and is a member.
    const TClusterInfoPtr memberC = Member(kGo, kAddressC);
    CCluster::Instance().SetAdmin(*memberC);
    ASSERT_TRUE(WaitFor([&] { return c.Identity(kGo) == kClusterAdmin; }));
    CCluster::Instance().TransferOwner(*Member(kGo, kAddressC));
    ASSERT_TRUE(WaitFor([&] { return c.Identity(kGo) == kClusterOwner; }));
    ASSERT_TRUE(WaitFor([] { return Group(kGo)->GetIdentity() == kClusterMember; }));

    // A creates a group with the form's portrait: the service holds it as a 90 x 90 bitmap.
    CCreateClusterDlg& create = CCreateClusterDlg::Instance();
    create.Show();
    ASSERT_NE(create.GetPage(), nullptr);
    create.GetPage()->show_form();
    PixelProbe(Grab(create.GetPage()->get_window())).Save("flows_create");
    create.GetPage()->control(7)->set_text(L"新棋社");
    create.Create();
    ASSERT_TRUE(WaitFor([&] { return Boxed(L"您已经成功创建群：新棋社"); }));
    EXPECT_EQ(create.GetPage(), nullptr);
    const std::vector<std::string> created = service.PGroupUris("新棋社");
    ASSERT_EQ(created.size(), 1u);
    std::string portrait;
    ASSERT_TRUE(WaitFor([&] { return !(portrait = service.PGroupPortrait(created[0])).empty(); }));
    ASSERT_GT(portrait.size(), 26u);
    EXPECT_EQ(portrait.substr(0, 2), "BM");
    auto le32 = [&](size_t at) {
        return static_cast<int32_t>(static_cast<uint8_t>(portrait[at]) | static_cast<uint8_t>(portrait[at + 1]) << 8 |
                                    static_cast<uint8_t>(portrait[at + 2]) << 16 |
                                    static_cast<uint32_t>(static_cast<uint8_t>(portrait[at + 3])) << 24);
    };
    EXPECT_EQ(le32(18), 90);
    EXPECT_EQ(std::abs(le32(22)), 90);

    // A deletes it in the delete window, after ticking its confirmation.
    TClusterListPtr newGroup;
    ASSERT_TRUE(WaitFor([&] {
        for (const auto& item : Groups().GetGroupList())
            if (*item->GetName() == L"新棋社") newGroup = std::dynamic_pointer_cast<TClusterList>(item);
        return newGroup != nullptr;
    }));
    qquilloui::SetModalHook([this](const std::wstring&, ns_quillo_ui::iwindow* window) {
        PixelProbe(Grab(window)).Save("flows_delete");
        del_cluster_dlg_page* page = CDeleteClusterDlg::Instance().GetPage();
        Press(page->control(del_cluster_dlg_page::kConfirm), true);
        Press(page->control(del_cluster_dlg_page::kDelete));
    });
    CCluster::Instance().DeleteGroup(newGroup->GetGroupId(), newGroup->GetGroupNumber(), L"新棋社");
    qquilloui::SetModalHook(nullptr);
    ASSERT_TRUE(WaitFor([&] { return Boxed(L"已经成功删除！"); }));
    ASSERT_TRUE(WaitFor([] {
        for (const auto& item : Groups().GetGroupList())
            if (*item->GetName() == L"新棋社") return false;
        return true;
    }));
    EXPECT_TRUE(service.PGroupUris("新棋社").empty());
}

// The invitations B's agent receives: (group, inviter).
std::vector<std::pair<int32_t, int32_t>>& InvitationsOfB() {
    static std::vector<std::pair<int32_t, int32_t>> invitations;
    return invitations;
}

TEST_F(ClusterFlowsE2e, InviteAContactFromTheWindowAndSaveTheGroupsSettings) {
    client->SignIn(L"900001", L"demo-pass-1");
    ASSERT_TRUE(WaitFor([] { return Group(kGo) != nullptr; }));
    ExportAgent b(L"900002", L"demo-pass-2");
    _ZqPGroupEventHandlers groupEvents{};
    groupEvents.OnInviteJoinPGroup = [](int32_t, _ZqIviteJoinPGroupArgs args) {
        InvitationsOfB().emplace_back(args.group, args.inviterContactId);
    };
    ZqRegisterPGroupEventHandlers(b.agent, groupEvents);
    ASSERT_TRUE(b.SignIn());

    // A ticks B, who is online, in the invite window of 围棋 and presses OK: B is invited.
    const int32_t go = Group(kGo)->GetGroupId();
    const int32_t contactB = ContactOf(Util::CoreCurrentAgent(), L"900002");
    ASSERT_NE(contactB, 0);
    std::shared_ptr<TContactInfo> itemB;
    ASSERT_TRUE(WaitFor([&] {
        itemB = CContactController::Instance().FindContactInfo(contactB);
        return itemB && SmsReceiverPicker(L"", {false, false, L""}).Offered(*itemB, false);
    }));
    CInviteClusterMessage& invites = CInviteClusterMessage::Instance();
    invites.ShowInviteDlg(go);
    invites.PreselectContacts(go, {itemB});
    const auto dialog = invites.Find(go, 0);
    ASSERT_TRUE(dialog && dialog->GetPage());
    EXPECT_EQ(dialog->Picker().ReceiverIds(), std::vector<int32_t>{contactB});
    PixelProbe(Grab(dialog->GetPage()->get_frame())).Save("flows_invite_contacts");
    Press(dialog->GetPage()->ok_button);
    ASSERT_TRUE(WaitFor([] { return !InvitationsOfB().empty(); }));
    EXPECT_NE(InvitationsOfB().front().second, 0);
    ASSERT_TRUE(WaitFor([&] { return Boxed(L"邀请加入群的消息已经发送成功！"); }));
    EXPECT_EQ(invites.Count(), 0u);

    // A, the owner, writes a bulletin in the group's settings and applies it: the service holds it.
    CCluster::Instance().ShowGroupSettings(go);
    const auto setting = CClusterSettingController::Instance().Find(go);
    ASSERT_TRUE(setting && setting->GetPage());
    setting->GetPage()->basic()->control(212)->set_text(L"周六下棋");
    PixelProbe(Grab(setting->GetPage()->get_window())).Save("flows_settings");
    Press(setting->GetPage()->control(107));
    ASSERT_TRUE(WaitFor([&] {
        _ZqPGroupDetail* group = ZqQueryPGroupInfo(Util::CoreCurrentAgent(), go);
        const bool saved = group && group->bulletin && std::wstring(group->bulletin) == L"周六下棋";
        if (group) ZqFreePGroupInfo(group);
        return saved;
    }));
    EXPECT_FALSE(Boxed(L"设置群错误"));
    setting->Close();
}

}  // namespace
}  // namespace quillo::test
