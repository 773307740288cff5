// The contact request windows, the add-group window and the invitation window through fake pages.
#include "QuilloPAx/biz/Add/AddGroupDlg.h"
#include "QuilloPAx/biz/Add/InviteFriendDlg.h"
#include "QuilloPAx/biz/BuddyManage/ContactsModule.h"
#include "QuilloPAx/biz/BuddyManage/SubscriptionDlg.h"
#include "tests/QuilloPAx/biz/ContactDialogsFixture.h"

#include <gdiplus.h>

namespace quillo::test {
namespace {

// Adds a recorder for the notices that go with a request. The windows themselves are the base
// fixture's fake pages, which log what is done to them in pageLog.
class Requests : public ContactDialogs {
protected:
    struct Notice {
        int type;
        std::wstring info, title, value;
        std::shared_ptr<Gdiplus::Image> image;
    };
    void SetUp() override {
        ContactDialogs::SetUp();
        // The lambda captures this, so it must not be called once the fixture is gone.
        ContactHost::Get().popupLadderWindow = [this](int type, const std::wstring& info, const std::wstring& title,
                                                      const std::shared_ptr<Gdiplus::Image>& image,
                                                      const std::wstring& value) {
            // The callback gets the image before the value, while Notice holds the value first;
            // the braces fill the members in their declared order.
            notices.push_back({type, info, title, value, image});
        };
        ContactHost::Get().noticePortrait = &ContactNoticePortrait;
    }
    // number carries the requester's message: the 你好 passed here comes back in the greeting and as
    // the value of the notice.
    void Request(int32_t requester, const wchar_t* number, const wchar_t* name, uint8_t typeOne = 0) {
        const _ZqAddBuddyApplicationArgs args{requester, number, typeOne, name, 3};
        CSubscriptionDlg::OnRequest(args);
    }
    // The page opened last. At least one request must have opened a window, since back() on an
    // empty vector is undefined.
    FakeSubscriptionPage& Page() { return *requestPages.back(); }

    std::vector<Notice> notices;
};

// The second request raises the open window and leaves its greeting as the first one set it; its
// own text reaches the user through the second notice.
TEST_F(Requests, TwoRequestsOfOneContactOpenOneWindowAndTwoNotices) {
    SetPortrait(kStranger, qRgb(200, 0, 0));
    Request(kStranger, L"你好", L"路人甲");
    Request(kStranger, L"再问一次", L"路人甲");
    // Has to stop the test on failure, because Page() below reads the last element.
    ASSERT_EQ(requestPages.size(), 1u);
    EXPECT_EQ(CSubscriptionDlg::OpenCount(), 1u);
    EXPECT_EQ(pageLog, (std::vector<std::wstring>{L"request create subscription_page.xml", L"request show 107",
                                                  L"request bring_to_top 107"}));
    EXPECT_EQ(Page().greeting, L"你好，我是路人甲，想要加你为Quillo好友，方便咱们联系。");
    EXPECT_EQ(Page().title, L"来自路人甲的邀请函");
    EXPECT_EQ(Colour(Page().portrait), RGB(200, 0, 0));
    // No group is chosen when the window opens.
    EXPECT_EQ(Page().groupIndex, -1);
    ASSERT_EQ(notices.size(), 2u);
    for (const Notice& n : notices) {
        EXPECT_EQ(n.type, 1001);
        EXPECT_EQ(n.info, L"路人甲");
        EXPECT_EQ(n.title, L"Quillo企业版");
        ASSERT_TRUE(n.image);
        EXPECT_EQ(n.image->GetWidth(), 8u);
    }
    EXPECT_EQ(notices[0].value, L"你好");
    EXPECT_EQ(notices[1].value, L"再问一次");

    // Only the requester's own portrait changes reach the page.
    PortraitChanged(kZhang, qRgb(0, 0, 200));
    EXPECT_EQ(Colour(Page().portrait), RGB(200, 0, 0));
    PortraitChanged(kStranger, qRgb(0, 200, 0));
    EXPECT_EQ(Colour(Page().portrait), RGB(0, 200, 0));
}

TEST_F(Requests, AnswersCarryTheChoiceTheGroupAndTheBlock) {
    struct Case {
        const wchar_t* how;
        // What the page reports when Accept asks it: 1 agrees and 2 refuses. The cancel and close
        // box rows show that it does not count there, as both send 2 to the core.
        int answer;
        // Counts only with a refusal. It then sets the low byte of the flags, 0x0001, and adds a
        // ZqBlockContact call; the accept row has it set too and still sends 0x0100.
        bool block;
        // Returns to the core in the high byte of the flags: 1 gives 0x0100, 0 gives 0x0000.
        uint8_t typeOne;
        // The calls expected in order. The local name and the group id go out only with an
        // acceptance; the other answers send an empty name and group 0.
        std::vector<std::wstring> calls;
    } cases[] = {
        {L"accept", 1, true, 1, {L"ZqHandleContactRequest(1, 1, 107, \"阿路\", 20, 0x0100)"}},
        {L"refuse", 2, false, 0, {L"ZqHandleContactRequest(1, 0, 107, \"\", 0, 0x0000)"}},
        {L"refuse", 2, true, 0,
         {L"ZqHandleContactRequest(1, 0, 107, \"\", 0, 0x0001)", L"ZqBlockContact(1, 107, \"\")"}},
        {L"cancel", 1, true, 1, {L"ZqHandleContactRequest(1, 2, 107, \"\", 0, 0x0100)"}},
        {L"close box", 2, true, 0, {L"ZqHandleContactRequest(1, 2, 107, \"\", 0, 0x0000)"}},
    };
    for (const Case& c : cases) {
        core.ClearLines();
        Request(kStranger, L"你好", L"路人甲", c.typeOne);
        FakeSubscriptionPage& page = Page();
        page.answer = c.answer;
        page.block = c.block;
        page.localName = L"阿路";
        // An index into the page's list, not an id: entry 1 reaches the core as group 20.
        page.groupIndex = 1;  // 朋友
        const std::wstring how = c.how;
        // Refusals go through Accept as well, since the page holds the actual choice. OnPageGone
        // plays a window closed by its own close box.
        if (how == L"accept" || how == L"refuse")
            CSubscriptionDlg::Accept(kStranger);
        else if (how == L"cancel")
            CSubscriptionDlg::Ignore(kStranger);
        else
            CSubscriptionDlg::OnPageGone(kStranger);
        EXPECT_EQ(Calls({L"ZqHandleContactRequest(", L"ZqBlockContact("}), c.calls) << how;
        // The window must be gone before the next case, or that request would only raise it and
        // Page() would be the old page.
        EXPECT_EQ(CSubscriptionDlg::OpenCount(), 0u);
        // Compares two truths: the log ends with a close for each way but the close box, where the
        // page has already gone and is not closed again.
        EXPECT_EQ(pageLog.back() == L"request close 107", how != L"close box") << how;
    }
}

TEST_F(Requests, ANewGroupIsSelectedAndLogoutAnswersNothing) {
    Request(kStranger, L"你好", L"路人甲");
    Request(kAyi, L"你好", L"阿一");
    // The group enters the core's list, then the controller is told, and last comes the message,
    // which carries just the name.
    core.contactGroups->push_back({40, L"A组"});
    const _ZqContactGroupChangedArgs added{40, L"A组", 1};
    CContactController::Instance().OnContactGroupChanged(added);
    MsgMgr::Notify(CONTACT_GROUP_ADDED_MSG, boost::any(std::wstring(L"A组")), false);
    for (FakeSubscriptionPage* page : requestPages) {
        // Stops before the cast below, where an index of -1 would become a huge size_t.
        ASSERT_GE(page->groupIndex, 0);
        EXPECT_EQ(page->groups[static_cast<size_t>(page->groupIndex)], L"A组");
    }
    core.ClearLines();
    // Unlike OnPageGone, which answers for the user, this closes both windows and sends nothing to
    // the core.
    CSubscriptionDlg::CloseAll();
    EXPECT_EQ(core.Count(L"ZqHandleContactRequest("), 0u);
    EXPECT_EQ(CSubscriptionDlg::OpenCount(), 0u);
    EXPECT_EQ(std::count(pageLog.begin(), pageLog.end(), L"request close 107"), 1);
    EXPECT_EQ(std::count(pageLog.begin(), pageLog.end(), L"request close 105"), 1);
}

class AddGroup : public ContactDialogs {
protected:
    // Opens the window; while it is open the user types each name and presses OK.
    void OpenAndTry(std::vector<std::wstring> names) {
        // The hook stays set after this function returns, so both lambdas hold their own copy of
        // the names.
        ContactPages::SetHook<IAddGroupPage>([this, names] {
            return std::make_unique<FakeAddGroupPage>(pageLog, [names](FakeAddGroupPage& page) {
                for (const std::wstring& name : names) {
                    // A name that is taken closes the page, so the names after it are not tried.
                    if (!page.open) break;
                    page.name = name;
                    CAddGroupDlg::Instance().onOK();
                }
            });
        });
        // Comes back only after the fake user has finished, so callers can check the results at
        // once.
        CAddGroupDlg::Open(nullptr);
    }
};

// The first text is empty once trimmed and the next three are reserved names, so none of them
// reaches the core. Only 同学 does, without its spaces, and the core's answer 1 means the name
// exists.
TEST_F(AddGroup, NamesAreTrimmedAndCheckedBeforeTheyReachTheCore) {
    core.SetResult("ZqAddContactGroup", 1);
    OpenAndTry({L" \u3000", L"陌生人", L"联系人", L"黑名单", L"\u3000同学 "});
    EXPECT_EQ(BoxTexts(), (std::vector<std::wstring>{L"请输入组名称。", L"不能添加和系统默认组名称相同的组。",
                                                     L"不能添加和系统默认组名称相同的组。",
                                                     L"不能添加和系统默认组名称相同的组。", L"已有相同名称的组。"}));
    EXPECT_EQ(Calls({L"ZqAddContactGroup("}), std::vector<std::wstring>{L"ZqAddContactGroup(1, \"同学\")"});
    for (const Box& b : boxes) EXPECT_EQ(b.caption, L"警告");
    // The instance goes when Open returns, even though no name was taken.
    EXPECT_FALSE(CAddGroupDlg::Exists());

    boxes.clear();
    core.SetResult("ZqAddContactGroup", 3);
    OpenAndTry({L"很长的名字", L"x"});
    EXPECT_EQ(BoxTexts(), (std::vector<std::wstring>{L"组名长度超过限制。", L"组名长度超过限制。"}));
    // The window stayed open through both: it closed only when the test's user left it.
    EXPECT_EQ(std::count(pageLog.begin(), pageLog.end(), L"addgroup close"), 0);
}

TEST_F(AddGroup, EachAnswerAnnouncesItsOwnName) {
    auto& added = Watch(CONTACT_GROUP_ADDED_MSG);
    OpenAndTry({L"甲组"});
    OpenAndTry({L"乙组"});
    EXPECT_EQ(std::count(pageLog.begin(), pageLog.end(), L"addgroup close"), 2);
    // Both windows have closed while the core still owes two answers, so each name has to be kept
    // with its request and not in the window.
    EXPECT_EQ(CAddGroupDlg::PendingCount(), 2u);
    // Answers the oldest waiting request, as the order of the names below shows.
    ASSERT_TRUE(core.CompleteAsync(L"ZqAddContactGroup", 0));
    ASSERT_TRUE(core.CompleteAsync(L"ZqAddContactGroup", 0));
    ASSERT_EQ(added.size(), 2u);
    EXPECT_EQ(boost::any_cast<std::wstring>(added[0]), L"甲组");
    EXPECT_EQ(boost::any_cast<std::wstring>(added[1]), L"乙组");

    OpenAndTry({L"丙组"});
    OpenAndTry({L"丁组"});
    // A failure brings a box and no announcement. One code has a text of its own; another, such as
    // 77, is shown as a number.
    ASSERT_TRUE(core.CompleteAsync(L"ZqAddContactGroup", 22212520));
    ASSERT_TRUE(core.CompleteAsync(L"ZqAddContactGroup", 77));
    EXPECT_EQ(BoxTexts(), (std::vector<std::wstring>{L"已达到最大组数。", L"errorid = 77"}));
    // The window has closed by the time the answer arrives, so the box has no owner.
    EXPECT_EQ(boxes[0].owner, nullptr);
    EXPECT_EQ(added.size(), 2u);
}

TEST_F(AddGroup, TheInstanceGoesOnlyAfterItsWindowClosed) {
    // A second open while the window shows raises it; the outer open still owns the instance.
    ContactPages::SetHook<IAddGroupPage>([this] {
        return std::make_unique<FakeAddGroupPage>(pageLog, [this](FakeAddGroupPage& page) {
            // Runs while the outer Open is still waiting for the page to be created. It must
            // return without destroying the instance, which onOK uses right after.
            CAddGroupDlg::Open(nullptr);
            EXPECT_TRUE(CAddGroupDlg::Exists());
            page.name = L"新组";
            CAddGroupDlg::Instance().onOK();
        });
    });
    CAddGroupDlg::Open(nullptr);
    // The close is logged before the creation returns, so the outer Open still works with the
    // instance after its window has closed.
    EXPECT_EQ(pageLog, (std::vector<std::wstring>{L"addgroup create addgroup.xml", L"addgroup bring_to_top",
                                                  L"addgroup close", L"addgroup create returns"}));
    EXPECT_FALSE(CAddGroupDlg::Exists());
}

class Invite : public ContactDialogs {};

// A rejected entry shows a box and leaves the window open for another try; only a call the core
// accepts with 0 closes it.
TEST_F(Invite, TheWindowClosesOnlyOnceTheInvitationIsOnItsWay) {
    CInviteFriendDlg& dialog = CInviteFriendDlg::Instance();
    core.personalName = L"一二三四五六";
    dialog.Show(L"13800000000");
    ASSERT_EQ(invitePages.size(), 1u);
    EXPECT_EQ(invitePages[0]->number, L"13800000000");
    // The page gets five of the six characters of the user's name.
    EXPECT_EQ(invitePages[0]->myName, L"一二三四五");
    dialog.Show(L"13800000000");
    EXPECT_EQ(pageLog.back(), L"invite bring_to_top");

    struct Case {
        std::wstring number, name;
        // The first two rows set 0, which would be a success, so their boxes must come from the
        // checks on the entries. The third passes those checks and fails in the core.
        int32_t coreResult;
        std::wstring box;
    } cases[] = {
        {L"13800000000", L"", 0, L"请输入您的名称"},
        {L"", L"小明", 0, L"错误的手机号码。"},
        {L"13800000000", L"小明", -5, L"错误的手机号码。"},
    };
    for (const Case& c : cases) {
        boxes.clear();
        core.SetResult("ZqInviteUser", c.coreResult);
        dialog.OnOK(c.number, c.name);
        EXPECT_EQ(BoxTexts(), std::vector<std::wstring>{c.box}) << c.number << " " << c.name;
        EXPECT_EQ(boxes[0].owner, invitePages[0]->window);
        EXPECT_TRUE(dialog.IsOpen());
    }
    core.SetResult("ZqInviteUser", 0);
    core.ClearLines();
    dialog.OnOK(L"13800000000", L"小明");
    EXPECT_EQ(Calls({L"ZqInviteUser("}), std::vector<std::wstring>{L"ZqInviteUser(1, \"13800000000\", \"小明\", 0)"});
    EXPECT_FALSE(dialog.IsOpen());
    EXPECT_EQ(pageLog.back(), L"invite close");
}

}  // namespace
}  // namespace quillo::test
