// The windows that announce group applications and invitations, and the delete and declaration windows, on the
// fake core with the real pages: one window per pair, the exact answers sent, their result tables, the sentences
// with their links and cursor, and logout closing them.
#include "QuilloPAx/biz/Cluster/ApprovalClusterDlg.h"
#include "QuilloPAx/biz/Cluster/ApprovalInviteClusterDlg.h"

#include "QuilloPAx/Main/util/MsgMgr.h"
#include "QuilloPAx/UI/FlashWindow.h"
#include "QuilloPAx/UI/del_cluster_dlg_page.h"
#include "QuilloPAx/UI/invite_join_cluster_page.h"
#include "QuilloPAx/UI/request_join_cluster_dlg_page.h"
#include "QuilloPAx/biz/BuddyManage/ContactHost.h"
#include "QuilloPAx/biz/Cluster/AdminDeclarationDlg.h"
#include "QuilloPAx/biz/Cluster/Cluster.h"
#include "QuilloPAx/biz/Cluster/DeleteClusterDlg.h"
#include "tests/QuilloPAx/biz/Cluster/ClusterRecords.h"
#include "tests/QuilloPAx/biz/ClusterDialogsFixture.h"

#include <qquilloui.h>

#include <string>
#include <vector>

namespace quillo::test {
namespace {

// Applicants are known by member handle (100, 101) and inviters by contact id (7, 8). The numbers
// are kept apart so that an expected call shows which of the two was sent.
constexpr int32_t kGroup = 10, kLongGroup = 11, kApplicantA = 100, kApplicantB = 101, kContactA = 7, kContactB = 8;

// Loads two groups, two applicants and their contacts into the fake core and gathers what the
// windows say in `boxes` and `popups`. The application and invitation queues are reached through
// Instance() and outlive a test, so TearDown has to empty them or the next test would start with
// windows already counted.
class ClusterApprovalsTest : public ClusterDialogs {
protected:
    void SetUp() override {
        ClusterDialogs::SetUp();
        RecordBoxes();
        // The prefix "notice " keeps these texts apart from message boxes, which are recorded with
        // their style number in front. Returning a null handle means that no window is made.
        ClusterHost::Get().noticeBox = [this](const std::wstring& text, const std::wstring&) {
            boxes.push_back(L"notice " + text);
            return static_cast<HWND>(nullptr);
        };
        // Keeps just the sentence of the popup; its title, picture and other arguments are not
        // checked here.
        ContactHost::Get().popupLadderWindow = [this](int, const std::wstring& info, const std::wstring&,
                                                      const std::shared_ptr<Gdiplus::Image>&, const std::wstring&) {
            popups.push_back(info);
        };
        // The second name has eleven characters so that it must be shortened: the sentences are
        // expected to show the first nine, followed by the number 5002. The numbers 5001 and 5002
        // are what the user reads, while calls to the core carry the handles 10 and 11.
        core.pgroups = std::vector<FakeZqCore::PGroupRecord>{
            GroupRecord(kGroup, 5001, L"读书", kClusterOwner),
            GroupRecord(kLongGroup, 5002, L"一二三四五六七八九十壹", kClusterAdmin)};
        // The member names differ from the contact names on purpose. The contact ids set below
        // lead from an applicant's handle to a contact, and the popups are expected to show the
        // contact's name, 张三丰, not the member's, 张三.
        core.pgroupMembers[kGroup] = {MemberRecord(kGroup, kApplicantA, L"张三", 3, true),
                                      MemberRecord(kGroup, kApplicantB, L"李四", 3, true)};
        core.pgroupMembers[kGroup][0].contactId = kContactA;
        core.pgroupMembers[kGroup][1].contactId = kContactB;
        // One contact has just a nickname and the other just a local name, so both sources of a
        // shown name are covered. The second is eleven characters long and is expected to be cut
        // to nine, as group names are.
        FakeZqCore::ContactRecord a;
        a.contactId = kContactA;
        a.sid = L"360100";
        a.nickname = L"张三丰";
        FakeZqCore::ContactRecord b;
        b.contactId = kContactB;
        b.sid = L"360101";
        b.localName = L"甲乙丙丁戊己庚辛壬癸子";
        core.contacts = {a, b};
    }
    void TearDown() override {
        // Logout makes the queues close their windows, so this comes first, while the groups and
        // the hooks the windows may use are still in place.
        MsgMgr::Notify(LOGOUT_MSG, boost::any(), false);
        CCluster::Instance().Clear();
        // The hook captures this fixture and would point at a destroyed object if it stayed set
        // after the test.
        ContactHost::Get().popupLadderWindow = nullptr;
        ClusterDialogs::TearDown();
    }
    static CApprovalClusterMessage& Applications() { return CApprovalClusterMessage::Instance(); }
    static CApprovalInviteClusterMessage& Invitations() { return CApprovalInviteClusterMessage::Instance(); }
    // The window's point at the middle of a rectangle of its client area, in screen coordinates.
    static POINT ScreenPoint(HWND window, const RECT& r) {
        POINT at{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        ClientToScreen(window, &at);
        return at;
    }
    // The cursor after the mouse moved to the middle of a rectangle of the window.
    static HCURSOR CursorOver(HWND window, const RECT& r) {
        // SendMessageW returns after the window has handled the move, so GetCursor reads the
        // cursor chosen for this very point. The coordinates in the message are relative to the
        // client area, unlike those of ScreenPoint.
        SendMessageW(window, WM_MOUSEMOVE, 0, MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2));
        return GetCursor();
    }

    std::vector<std::wstring> popups;
};

// Three applications arrive for two pairs of group and applicant. The third repeats the first pair
// with another note: it adds neither a window nor a popup, and the note first received stays.
TEST_F(ClusterApprovalsTest, ApplicationsOpenOneWindowPerPairAndSendTheDecisionOnce) {
    CCluster::Instance().OnJoinApplication(_ZqApplyJoinPGroupArgs{kGroup, kApplicantA, L"我想加入"});
    CCluster::Instance().OnJoinApplication(_ZqApplyJoinPGroupArgs{kGroup, kApplicantB, L"我也想"});
    CCluster::Instance().OnJoinApplication(_ZqApplyJoinPGroupArgs{kGroup, kApplicantA, L"再次申请"});
    ASSERT_EQ(Applications().Count(), 2u);
    const auto first = Applications().Find(kGroup, kApplicantA);
    const auto second = Applications().Find(kGroup, kApplicantB);
    Track(first->GetPage()->get_window());
    Track(second->GetPage()->get_window());
    EXPECT_EQ(first->GetNote(), L"我想加入");
    EXPECT_EQ(first->GetContact(), kContactA);
    // Each shows minimised; the repeated pair was restored and raised.
    EXPECT_TRUE(IsIconic(second->GetPage()->get_hwnd()));
    EXPECT_FALSE(IsIconic(first->GetPage()->get_hwnd()));
    // A popup names the applicant with the contact's number and the group with its public number.
    // The list holds two entries after three applications, which shows that the repeat was not
    // announced.
    EXPECT_EQ(popups, (std::vector<std::wstring>{L"Quillo用户张三丰（360100）申请加入群读书（5001）",
                                                 L"Quillo用户甲乙丙丁戊己庚辛壬（360101）申请加入群读书（5001）"}));
    EXPECT_EQ(first->GetPage()->control(request_join_cluster_dlg_page::kNote)->get_text(), L"我想加入");
    // A new window stands at decision 1, so pressing OK without touching the choice would send 1.
    // The refusal below sends 2.
    EXPECT_EQ(first->GetPage()->GetDecision(), 1);

    // OK with refuse sends decision 2 and closes the window before the verdict.
    ShowWindow(second->GetPage()->get_hwnd(), SW_RESTORE);
    ClickOn(second->GetPage()->control(request_join_cluster_dlg_page::kRefuse));
    // Cleared between the choice and OK, so that the call found afterwards can come from OK alone.
    core.ClearLines();
    ClickOn(second->GetPage()->control(request_join_cluster_dlg_page::kOk));
    // The third argument is the applicant's member handle 101, not the contact id 8, and the
    // fourth is the decision taken from the page.
    EXPECT_EQ(Calls(L"ZqHandlePGroupJoin"), std::vector<std::wstring>{L"ZqHandlePGroupJoin(1, 10, 101, 2, 0)"});
    // No answer has been completed for the call yet, so the count of 1 shows that the window
    // closes on sending and does not wait for the verdict.
    EXPECT_EQ(Applications().Count(), 1u);

    // An immediate -15, then the verdict table.
    core.SetResult("ZqHandlePGroupJoin", -15);
    Applications().HandleApplication(kGroup, kApplicantA);
    EXPECT_EQ(boxes, std::vector<std::wstring>{L"64 此用户可能已经退出了该群！"});
    EXPECT_EQ(Applications().Count(), 0u);
    struct Case {
        int32_t result;
        std::wstring box;
    };
    // The number before a text is the style of the box: 64 is the information icon and 48 the
    // warning icon. Zero stays silent, two codes have their own text, and an unlisted one such as
    // 12345 falls to the general warning.
    const Case cases[] = {{0, L""},
                          {50212404, L"64 此用户可能已经退出了该群！"},
                          {50212432, L"64 申请已经被审批！"},
                          {12345, L"48 审批加入群错误！！"}};
    for (const Case& c : cases) {
        boxes.clear();
        // The callback is run with no application window left, so reporting a verdict must not
        // depend on one.
        CApprovalClusterDlg::ZqAsyncCallback(_ZqAsyncArgs{1, 0, c.result});
        // An empty expected text stands for no box at all, hence the empty list and not a list
        // holding one empty string.
        EXPECT_EQ(boxes, c.box.empty() ? std::vector<std::wstring>{} : std::vector<std::wstring>{c.box}) << c.result;
    }
}

// The same applicant asks to join two groups, which gives two windows because the group is part of
// the pair. One sentence fits its line and the other wraps, so a layout shared between the windows
// would show up.
TEST_F(ClusterApprovalsTest, SentencesWrapLongGroupNamesAndEachWindowKeepsItsOwnLinks) {
    CCluster::Instance().OnJoinApplication(_ZqApplyJoinPGroupArgs{kGroup, kApplicantA, L"短名"});
    CCluster::Instance().OnJoinApplication(_ZqApplyJoinPGroupArgs{kLongGroup, kApplicantA, L"长名"});
    const auto shortOne = Applications().Find(kGroup, kApplicantA);
    const auto longOne = Applications().Find(kLongGroup, kApplicantA);
    for (const auto& dialog : {shortOne, longOne}) {
        HWND window = dialog->GetPage()->get_hwnd();
        ShowWindow(window, SW_RESTORE);
        Track(dialog->GetPage()->get_window());
    }
    ExpectMatchesReference(Grab(shortOne->GetPage()->get_window()), "approval_cluster_short");
    ExpectMatchesReference(Grab(longOne->GetPage()->get_window()), "approval_cluster_wrapped");
    const link_sentence& shortSentence = shortOne->GetPage()->sentence();
    const link_sentence& longSentence = longOne->GetPage()->sentence();
    // The group text starts on the first line and its rest goes on the second.
    EXPECT_FALSE(IsRectEmpty(&longSentence.groupRect));
    EXPECT_FALSE(IsRectEmpty(&longSentence.tailRect));
    // The second line starts exactly where the first one ends. The first line is measured in the
    // other window, since both lay out their sentence from the same place.
    EXPECT_EQ(longSentence.tailRect.top, shortSentence.nameRect.bottom);
    // The name is cut from eleven characters to nine, but the number in brackets is kept whole, as
    // it is what identifies the group.
    EXPECT_EQ(longSentence.group, L"一二三四五六七八九（5002）");

    // The hand over every link of a window, the arrow elsewhere.
    const HCURSOR hand = LoadCursorW(nullptr, IDC_HAND), arrow = LoadCursorW(nullptr, IDC_ARROW);
    HWND longWindow = longOne->GetPage()->get_hwnd();
    for (const RECT& link : {longSentence.nameRect, longSentence.groupRect, longSentence.tailRect})
        EXPECT_EQ(CursorOver(longWindow, link), hand);
    // The middle of this rectangle is the point (3, 201), which lies on none of the links.
    EXPECT_EQ(CursorOver(longWindow, RECT{2, 200, 4, 202}), arrow);
    // Hit tests use the window's own rectangles.
    EXPECT_EQ(longOne->GetPage()->hit_test(ScreenPoint(longWindow, longSentence.tailRect)), 2);
    EXPECT_EQ(longOne->GetPage()->hit_test(ScreenPoint(longWindow, longSentence.nameRect)), 1);
    // The short window is asked about the place where the long one has its second line. It would
    // answer 2 if the two windows shared their rectangles.
    EXPECT_EQ(shortOne->GetPage()->hit_test(ScreenPoint(shortOne->GetPage()->get_hwnd(), longSentence.tailRect)), 0);

    // Logout closes every window and empties the queue.
    MsgMgr::Notify(LOGOUT_MSG, boost::any(), false);
    InputScript::Pump();
    EXPECT_EQ(Applications().Count(), 0u);
}

// Invitations are kept by group and inviter, the inviter given as a contact id. Accepting makes
// one call to the core, while refusing closes the window without telling the core anything.
TEST_F(ClusterApprovalsTest, InvitationsAreAcceptedOnceOrRefusedWithoutACall) {
    CCluster::Instance().OnInvitation(_ZqIviteJoinPGroupArgs{kLongGroup, kContactA});
    CCluster::Instance().OnInvitation(_ZqIviteJoinPGroupArgs{kGroup, kContactA});
    ASSERT_EQ(Invitations().Count(), 2u);
    const auto invitation = Invitations().Find(kLongGroup, kContactA);
    Track(invitation->GetPage()->get_window());
    Track(Invitations().Find(kGroup, kContactA)->GetPage()->get_window());
    EXPECT_TRUE(IsIconic(invitation->GetPage()->get_hwnd()));
    EXPECT_EQ(popups.front(), L"张三丰（360100）邀请您加入群一二三四五六七八九（5002）！");
    ShowWindow(invitation->GetPage()->get_hwnd(), SW_RESTORE);
    ExpectMatchesReference(Grab(invitation->GetPage()->get_window()), "invite_cluster_wrapped");

    // The same pair again asks for the inviter anew; its answer refreshes the texts of that window.
    EXPECT_EQ(Calls(L"ZqGetContactInfo").size(), 2u);
    Invitations().AddInvitation(kLongGroup, kContactA);
    EXPECT_EQ(Invitations().Count(), 2u);
    // The name changes in the core while three requests are waiting, two from the first
    // invitations and one from the repeat. Completing all three makes sure that the repeat's
    // answer has arrived, and the local name then wins over the nickname.
    core.contacts[0].localName = L"老张";
    ASSERT_TRUE(core.CompleteAsync(L"ZqGetContactInfo", 0));
    ASSERT_TRUE(core.CompleteAsync(L"ZqGetContactInfo", 0));
    ASSERT_TRUE(core.CompleteAsync(L"ZqGetContactInfo", 0));
    EXPECT_EQ(invitation->GetPage()->sentence().name, L"老张（360100）");

    // Refuse: the window closes and nothing reaches the core; a late answer for it is dropped.
    Invitations().AddInvitation(kGroup, kContactA);
    // Removes the recorded calls but not the pending request, which is still completed below.
    core.ClearLines();
    ClickOn(Invitations().Find(kGroup, kContactA)->GetPage()->control(invite_join_cluster_page::kRefuse));
    InputScript::Pump();
    EXPECT_EQ(Invitations().Count(), 1u);
    EXPECT_TRUE(Calls(L"ZqHandlePGroupInvite").empty());
    EXPECT_TRUE(core.CompleteAsync(L"ZqGetContactInfo", 0));

    // Accept sends the pair once.
    ClickOn(invitation->GetPage()->control(invite_join_cluster_page::kAccept));
    InputScript::Pump();
    // 11 is the handle of the long-named group and 7 the inviter's contact id.
    EXPECT_EQ(Calls(L"ZqHandlePGroupInvite"), std::vector<std::wstring>{L"ZqHandlePGroupInvite(1, 11, 7)"});
    EXPECT_EQ(Invitations().Count(), 0u);
    struct Case {
        int32_t result;
        std::wstring box;
    };
    // Unlike the table for applications, the fallback here puts the code into its text, so 777
    // must appear in the box.
    const Case cases[] = {{0, L""},
                          {50022434, L"64 已经是该群组成员！"},
                          {50022439, L"64 请求者关闭Quillo服务！"},
                          {777, L"48 邀请加入群错误,错误码：777"}};
    for (const Case& c : cases) {
        boxes.clear();
        CApprovalInviteClusterDlg::ZqAsyncCallback(_ZqAsyncArgs{1, 0, c.result});
        EXPECT_EQ(boxes, c.box.empty() ? std::vector<std::wstring>{} : std::vector<std::wstring>{c.box}) << c.result;
    }
}

// Follows a deletion from the question through the modal window and its tick to the request and
// its answer. Two requests are left open together to show that an answer finds its own group.
TEST_F(ClusterApprovalsTest, DeletingNeedsTheTickAndReportsTheGroupOfItsOwnRequest) {
    CDeleteClusterDlg& del = CDeleteClusterDlg::Instance();
    // Declined question: no window; confirmed: the window, whose delete waits for the tick.
    std::vector<std::string> steps;
    // The hook runs while the window is open inside DeleteGroup. The page has to be fetched here
    // because GetPage is null again once the window has closed.
    qquilloui::SetModalHook([&](const std::wstring&, ns_quillo_ui::iwindow* window) {
        del_cluster_dlg_page* page = del.GetPage();
        Track(window);
        ExpectMatchesReference(Grab(window), "del_cluster");
        // The state is noted before the first click, after one and after two, giving disabled,
        // enabled, disabled. The third click ticks the box again so that the delete can be
        // pressed.
        steps.push_back(page->control(del_cluster_dlg_page::kDelete)->is_enabled() ? "enabled" : "disabled");
        ClickOn(page->control(del_cluster_dlg_page::kConfirm));
        steps.push_back(page->control(del_cluster_dlg_page::kDelete)->is_enabled() ? "enabled" : "disabled");
        ClickOn(page->control(del_cluster_dlg_page::kConfirm));
        steps.push_back(page->control(del_cluster_dlg_page::kDelete)->is_enabled() ? "enabled" : "disabled");
        ClickOn(page->control(del_cluster_dlg_page::kConfirm));
        core.ClearLines();
        ClickOn(page->control(del_cluster_dlg_page::kDelete));
    });
    ClusterHost::Get().messageBox = [this](HWND, const std::wstring& text, const std::wstring&, UINT style) {
        boxes.push_back(std::to_wstring(style) + L" " + text);
        // 1 confirms the question, and DeleteGroup goes on to open its window.
        return 1;
    };
    CCluster::Instance().DeleteGroup(kGroup, 5001, L"读书");
    qquilloui::SetModalHook(nullptr);
    EXPECT_EQ(steps, (std::vector<std::string>{"disabled", "enabled", "disabled"}));
    // 68 is the sum of 4 for Yes and No buttons and 64 for the information icon.
    EXPECT_EQ(boxes, std::vector<std::wstring>{L"68 您确实要删除群读书（5001）吗？"});
    EXPECT_EQ(Calls(L"ZqDeletePGroup"), std::vector<std::wstring>{L"ZqDeletePGroup(1, 10)"});
    EXPECT_EQ(del.GetPage(), nullptr);

    // A second group's delete is asked and sent; each answer names its own group.
    qquilloui::SetModalHook([&](const std::wstring&, ns_quillo_ui::iwindow*) {
        ClickOn(del.GetPage()->control(del_cluster_dlg_page::kConfirm));
        ClickOn(del.GetPage()->control(del_cluster_dlg_page::kDelete));
    });
    CCluster::Instance().DeleteGroup(kLongGroup, 5002, L"长名群");
    qquilloui::SetModalHook(nullptr);
    boxes.clear();
    // The older request is answered first, after the window was last used for the other group. The
    // notice still says 读书, so the name must belong to the request and not to the shared dialog.
    ASSERT_TRUE(core.CompleteAsync(L"ZqDeletePGroup", 0));
    ASSERT_TRUE(core.CompleteAsync(L"ZqDeletePGroup", 50102404));
    EXPECT_EQ(boxes, (std::vector<std::wstring>{L"notice 群读书（5001）已经成功删除！", L"48 删除群失败！！"}));

    // Logout closes an open delete window without deleting.
    qquilloui::SetModalHook([&](const std::wstring&, ns_quillo_ui::iwindow*) {
        // The tick is set first, so that a disabled button cannot be the reason why nothing is
        // sent.
        ClickOn(del.GetPage()->control(del_cluster_dlg_page::kConfirm));
        MsgMgr::Notify(LOGOUT_MSG, boost::any(), false);
    });
    core.ClearLines();
    del.Show(nullptr, kGroup, 5001, L"读书");
    qquilloui::SetModalHook(nullptr);
    EXPECT_TRUE(Calls(L"ZqDeletePGroup").empty());
    EXPECT_EQ(del.GetPage(), nullptr);
}

// Identities 1 and 2 name a role, while 3 gives just the number and the name. The window comes
// without the user asking for it, so it has to stay minimised, leave the focus alone and flash.
TEST_F(ClusterApprovalsTest, DeclarationsNameTheRoleAndShowUnasked) {
    struct Case {
        uint8_t identity;
        std::wstring text;
    };
    const Case cases[] = {{1, L"您被指定为群（5001）读书的超级管理员！"},
                          {2, L"您被指定为群（5001）读书的管理员！"},
                          {3, L"（5001）读书"}};
    std::vector<FLASHWINFO> flashes;
    // The observer writes to a local vector, so it is removed after the loop, before that vector
    // goes.
    SetFlashObserver([&](const FLASHWINFO& f) { flashes.push_back(f); });
    for (const Case& c : cases) {
        flashes.clear();
        HWND window = CCluster::Instance().ShowAdminDeclaration(L"5001", L"读书", c.identity);
        ASSERT_NE(window, nullptr);
        CAdminDeclarationDlg* declaration = CCluster::Instance().GetDeclaration();
        Track(declaration->get_window());
        EXPECT_EQ(declaration->GetText(), c.text);
        EXPECT_TRUE(IsIconic(window));
        EXPECT_NE(GetFocus(), window);
        // Shown unasked, the window flashes its taskbar button twice at 500 ms.
        ASSERT_EQ(flashes.size(), 1u);
        EXPECT_EQ(flashes[0].hwnd, window);
        EXPECT_EQ(flashes[0].dwFlags, static_cast<DWORD>(FLASHW_TRAY));
        EXPECT_EQ(flashes[0].uCount, 2u);
        EXPECT_EQ(flashes[0].dwTimeout, 500u);
    }
    SetFlashObserver(nullptr);
    CAdminDeclarationDlg* declaration = CCluster::Instance().GetDeclaration();
    ShowWindow(declaration->get_window()->get_hwnd(), SW_RESTORE);
    // The window still shows the last case, identity 3, so the reference picture holds the text
    // without a role.
    ExpectMatchesReference(Grab(declaration->get_window()), "admin_declaration");
    ClickOn(declaration->control(CAdminDeclarationDlg::kOk));
    InputScript::Pump();
    // The declaration object outlives its window: after OK it can still be asked, and it answers
    // with a null window.
    EXPECT_EQ(declaration->get_window(), nullptr);
}

}  // namespace
}  // namespace quillo::test
