// The add-contact window's logic through a fake page: lookups while typing, the checks of OK, the request sent
// and the core's answers.
#include "QuilloPAx/biz/Add/AddFriendDlg.h"
#include "tests/QuilloPAx/biz/ContactDialogsFixture.h"

namespace quillo::test {
namespace {

// The dialog is one instance for the whole process, reached through Instance(), while its window
// is a fake page that the fixture collects in addFriendPages. The tests write the fields of that
// page, call the dialog's handlers and read the results back from the page, the message boxes and
// the core's call log.
class AddFriend : public ContactDialogs {
protected:
    CAddFriendDlg& Dialog() { return CAddFriendDlg::Instance(); }
    // back() of an empty list is undefined, so a test has to call Show before it touches the page.
    FakeAddFriendPage& Page() { return *addFriendPages.back(); }
    // Types a number into the edit of the mode (1 mobile, 2 service number) as the page reports it.
    void Type(int mode, const std::wstring& number) {
        // SetMode is called only on a real change of mode, so typing twice in the same mode sends
        // just the text notification.
        if (Page().mode != mode) {
            Page().mode = mode;
            Dialog().SetMode(mode);
        }
        if (mode == 1) {
            Page().mobile = number;
            Dialog().OnMobileTextChanged();
        } else {
            Page().service = number;
            Dialog().OnServiceNumberTextChanged();
        }
    }
    // Opens the window and sends a request for the service number 123456789.
    void SendByServiceNumber() {
        // The fields are set without the typing notifications, so onOK has to read them from the
        // page itself. The own name is needed because an empty one is refused.
        Dialog().Show(-1, L"", L"");
        Page().mode = 2;
        Page().service = L"123456789";
        Page().myName = L"我";
        Dialog().onOK();
    }
    // Counts over the whole log, which these tests never clear, so the expected values are running
    // totals.
    size_t Lookups() const { return core.Count(L"ZqFindOrCreateContact("); }
    // A contact the core knows but the list does not hold.
    void KnownToCore(int32_t id, const std::wstring& sid, const std::wstring& mobile, uint8_t service = 1) {
        FakeZqCore::ContactRecord r = Contact(id, L"查到的人", {}, 0);
        r.sid = sid;
        r.mobileNo = mobile;
        r.basicServiceStatus = service;
        core.contacts.push_back(r);
    }
};

TEST_F(AddFriend, TypedNumbersAreLookedUpOnlyAtTheirLengths) {
    KnownToCore(201, L"123456789", L"13800000000");
    Dialog().Show(-1, L"", L"");
    ASSERT_EQ(addFriendPages.size(), 1u);
    EXPECT_EQ(pageLog.front(), L"create addfriend.xml");
    EXPECT_TRUE(Page().mobileLink);

    Type(1, L"1380000000");  // ten digits
    EXPECT_EQ(Lookups(), 0u);
    Type(1, L"13800000000");
    EXPECT_EQ(Lookups(), 1u);
    EXPECT_EQ(Dialog().FoundContactId(), 201);
    EXPECT_EQ(Page().localName, L"查到的人");
    EXPECT_TRUE(Page().contactShown);

    Type(2, L"123456789");
    EXPECT_EQ(Lookups(), 2u);
    // rfind from position 0 can match only at the start, so this is a starts-with test: the last
    // call must be the information request for contact 201, which the lookup has just found.
    EXPECT_EQ(core.Lines()[core.Lines().size() - 1].rfind(L"ZqGetContactInfo(1, 201)", 0), 0u);
    Type(2, L"1234567890");  // ten digits reset the lookup
    EXPECT_EQ(Lookups(), 2u);
    EXPECT_FALSE(Page().contactShown);
    EXPECT_EQ(Page().localName, L"");

    Type(2, L"12345678a");  // pasted letters
    // Type switches the mode before it writes the number, and the edit still holds 13800000000
    // from above. Replacing it first keeps the switch from running with a full number, which could
    // add a lookup of its own. The new text has the right length of 11 but ends in a letter.
    Page().mobile = L"1380000000x";
    Type(1, L"1380000000x");
    EXPECT_EQ(Lookups(), 2u);
}

TEST_F(AddFriend, LookupAnswersFillOnlyThePageTheyWereAskedFor) {
    KnownToCore(201, L"123456789", L"13800000000", 0);
    KnownToCore(202, L"987654321", L"");
    Dialog().Show(-1, L"", L"");
    Type(1, L"13800000000");
    EXPECT_EQ(Page().notice, L"该用户未开通Quillo，将添加为手机好友。");
    // The text of the notice is set at the lookup, but it stays hidden until the answer 30032404
    // arrives for this contact.
    EXPECT_FALSE(Page().noticeShown);
    ASSERT_TRUE(core.CompleteAsync(L"ZqGetContactInfo", 30032404));
    EXPECT_TRUE(Page().noticeShown);

    // The answer to a number the user has since changed is dropped.
    Type(2, L"987654321");
    // Lowers the flag left by the first part; otherwise a late answer that wrongly raised it could
    // not be told apart.
    Page().noticeShown = false;
    Type(2, L"98765432");  // eight digits: another lookup, of a number the core does not know
    const int portraits = Page().portraits;
    ASSERT_TRUE(core.CompleteAsync(L"ZqGetContactInfo", 30032404));
    EXPECT_FALSE(Page().noticeShown);
    EXPECT_EQ(Page().portraits, portraits);

    // And so is one that comes after the window closed.
    Type(2, L"987654321");
    Dialog().Close();
    // Even a successful answer must not bring the closed window back.
    ASSERT_TRUE(core.CompleteAsync(L"ZqGetContactInfo", 0));
    EXPECT_FALSE(Dialog().IsOpen());
}

TEST_F(AddFriend, OkChecksTheInputBeforeSending) {
    // The number has the full 11 digits, so its case below fails on the operator check and not on
    // the length.
    core.nonOperatorNumbers.insert(L"12000000000");
    struct Case {
        int mode;
        std::wstring number, myName, box;
    } cases[] = {
        {1, L"", L"我", L"请输入对方的手机号！"},
        {1, L"1390000000", L"我", L"错误的手机号码。"},
        {1, L"1390000000a", L"我", L"错误的手机号码。"},
        {1, L"12000000000", L"我", L"错误的手机号码。"},
        {2, L"", L"我", L"请输入对方的Quillo号！"},
        {2, L"123456789", L"", L"请输入您的名称。"},
        {2, L"360000001", L"我", L"不能将自己添加为好友。"},
        {1, L"13900000001", L"我", L"不能将自己添加为好友。"},
    };
    for (const Case& c : cases) {
        // A refused OK leaves the window open, so from the second round on Show meets an open
        // dialog. The boxes are cleared and the mode, its number and the own name are set anew, to
        // keep the rounds apart.
        boxes.clear();
        Dialog().Show(-1, L"", L"");
        Page().mode = c.mode;
        (c.mode == 1 ? Page().mobile : Page().service) = c.number;
        Page().myName = c.myName;
        Dialog().onOK();
        ASSERT_EQ(BoxTexts(), std::vector<std::wstring>{c.box}) << c.number;
        EXPECT_EQ(boxes[0].owner, Page().window);
        // Adding oneself is the one refusal here with the caption 提示; the other cases share the
        // general caption.
        EXPECT_EQ(boxes[0].caption, c.box == L"不能将自己添加为好友。" ? L"提示" : L"Quillo企业版");
        EXPECT_TRUE(Dialog().IsOpen());
        EXPECT_EQ(core.Count(L"ZqAddBuddy("), 0u);
    }
}

TEST_F(AddFriend, NumbersOnTheListAreRefusedWithTheirGroups) {
    core.FindContact(kLi)->localName = L"老李";
    // The name was changed in the core only, so the controller is emptied and loaded again to take
    // it over.
    CContactController::Instance().Clear();
    CContactController::Instance().Load();
    Dialog().Show(-1, L"", L"");
    Page().mode = 2;
    Page().service = L"360000102";
    Dialog().onOK();
    EXPECT_EQ(BoxTexts(), std::vector<std::wstring>{L"老李已经在您的好友列表中，所在组：同事;朋友"});

    // A long text is cut into lines of 35 characters.
    core.FindContact(kLi)->localName = std::wstring(40, L'名');
    CContactController::Instance().Clear();
    CContactController::Instance().Load();
    boxes.clear();
    Dialog().onOK();
    const std::wstring full = std::wstring(40, L'名') + L"已经在您的好友列表中，所在组：同事;朋友";
    ASSERT_EQ(boxes.size(), 1u);
    // 40 characters of name and 20 of fixed text make 60, which gives one line of 35 and one of
    // 25.
    EXPECT_EQ(boxes[0].text, full.substr(0, 35) + L"\n" + full.substr(35));

    // Past 70 characters the rest is dropped, and a line break goes after the 70th character.
    core.FindContact(kLi)->localName = std::wstring(80, L'名');
    CContactController::Instance().Clear();
    CContactController::Instance().Load();
    boxes.clear();
    Dialog().onOK();
    ASSERT_EQ(boxes.size(), 1u);
    // Of 100 characters 70 are kept. The second break counts the first one as a character: 35 + 1
    // + 34 = 70, then the break, then the last kept character.
    EXPECT_EQ(boxes[0].text, std::wstring(35, L'名') + L"\n" + std::wstring(34, L'名') + L"\n名");
    EXPECT_EQ(core.Count(L"ZqAddBuddy("), 0u);
}

TEST_F(AddFriend, StrangersAndPendingContactsMayBeAddedAgain) {
    core.FindContact(kWang)->relationStatus = 0;
    CContactController::Instance().Clear();
    CContactController::Instance().Load();
    // An accepted OK closes the window, so each round opens it afresh. The service number is built
    // from the id: 360000000 + 107 gives 360000107.
    for (int32_t id : {kStranger, kWang}) {
        Dialog().Show(kColleagues, L"", L"");
        Page().mode = 2;
        Page().service = std::to_wstring(360000000 + id);
        Page().myName = L"我";
        Page().localName = L"朋友" + std::to_wstring(id);
        Dialog().onOK();
        EXPECT_TRUE(boxes.empty());
        EXPECT_FALSE(Dialog().IsOpen());
    }
    EXPECT_EQ(Calls({L"ZqAddBuddy("}),
              (std::vector<std::wstring>{L"ZqAddBuddy(1, {1, \"360000107\", \"朋友107\", \"我\", 10, 0})",
                                         L"ZqAddBuddy(1, {1, \"360000103\", \"朋友103\", \"我\", 10, 0})"}));
}

// An ASCII letter takes one unit and a Chinese character two, so twelve letters are cut to ten and
// six characters to five.
TEST_F(AddFriend, OwnNameIsCutToTenWidthUnits) {
    const std::pair<std::wstring, std::wstring> cases[] = {{L"abcdefghijkl", L"abcdefghij"},
                                                           {L"一二三四五六", L"一二三四五"}};
    // The window is not closed between the rounds, so Show has to fill in the own name again even
    // when the window is already open.
    for (const auto& [name, shown] : cases) {
        core.personalName = name;
        Dialog().Show(-1, L"", L"");
        EXPECT_EQ(Page().myName, shown);
    }
    // With the personal name empty the edit falls back to 小明 instead of staying blank.
    core.personalName.clear();
    Dialog().Show(-1, L"", L"");
    EXPECT_EQ(Page().myName, L"小明");
}

TEST_F(AddFriend, TheCoresAnswersShowTheirTexts) {
    const std::pair<int32_t, std::wstring> cases[] = {
        {22562521, L"您所要添加的好友已在您的好友中。"}, {22562486, L"添加好友次数达到限制或者添加好友被阻止"},
        {22562495, L"添加好友次数达到限制或者添加好友被阻止"}, {22562404, L"您输入的号码不存在!"},
        {22562520, L"超过最大可添加好友数目"},           {22562406, L"输入包含敏感词!"},
        {22562420, L""},                                  {0, L""},
    };
    // The last two results, 22562420 and 0, must show no box at all, which the empty text stands
    // for.
    for (const auto& [result, text] : cases) {
        boxes.clear();
        SendByServiceNumber();
        ASSERT_TRUE(core.CompleteAddBuddy(result));
        EXPECT_EQ(BoxTexts(), text.empty() ? std::vector<std::wstring>{} : std::vector<std::wstring>{text}) << result;
        if (!boxes.empty()) {
            // The window has closed by the time the answer comes, so the box cannot have it as its
            // owner.
            EXPECT_EQ(boxes[0].owner, nullptr);
        }
    }
    // A start the core refuses says so, and the window closes all the same.
    core.SetResult("ZqAddBuddy", -5);
    boxes.clear();
    // The box comes from the refused call itself, so no answer is completed here.
    SendByServiceNumber();
    EXPECT_EQ(BoxTexts(), std::vector<std::wstring>{L"对不起，您所添加的用户没有开通Quillo业务"});
    EXPECT_FALSE(Dialog().IsOpen());
}

TEST_F(AddFriend, GroupListOffersTheUserGroupsAndSelectsANewOne) {
    Dialog().Show(kFriends, L"", L"");
    EXPECT_EQ(Page().groups, (std::vector<std::wstring>{L"家人", L"朋友", L"同事"}));
    EXPECT_EQ(Page().groups[static_cast<size_t>(Page().groupIndex)], L"朋友");
    EXPECT_EQ(Dialog().SelectedGroupId(), kFriends);

    // The message below carries only the name of the group. The core and the controller must hold
    // group 40 before it is sent, so that the dialog can list the name and give its id.
    core.contactGroups->push_back({40, L"新组"});
    const _ZqContactGroupChangedArgs added{40, L"新组", 1};
    CContactController::Instance().OnContactGroupChanged(added);
    MsgMgr::Notify(CONTACT_GROUP_ADDED_MSG, boost::any(std::wstring(L"新组")), false);
    // Stops the test on -1, which the cast to size_t would turn into an index far out of range.
    ASSERT_GE(Page().groupIndex, 0);
    EXPECT_EQ(Page().groups[static_cast<size_t>(Page().groupIndex)], L"新组");
    EXPECT_EQ(Dialog().SelectedGroupId(), 40);

    // A second show raises the open window and keeps its list.
    Dialog().Show(-1, L"360000555", L"");
    EXPECT_EQ(addFriendPages.size(), 1u);
    EXPECT_EQ(pageLog.back(), L"bring_to_top");
    // Passing a service number to Show switches the mode to 2 and fills the edit, also on the open
    // window.
    EXPECT_EQ(Page().mode, 2);
    EXPECT_EQ(Page().service, L"360000555");
}

}  // namespace
}  // namespace quillo::test
