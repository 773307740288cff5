// Deleting contacts and groups after confirmation, and copying, moving and removing contacts between groups.
#include "QuilloPAx/biz/BuddyManage/BaseTree.h"
#include "QuilloPAx/biz/Delete/ContactGroupMoves.h"
#include "QuilloPAx/biz/Delete/DeleteNoticeDlg.h"
#include "tests/QuilloPAx/biz/ContactDialogsFixture.h"

namespace quillo::test {
namespace {

// The base fixture has loaded the contact controller and answers message boxes with OK, so entries
// can be looked up by id and a dialog runs to its end inside Delete. The core's answer comes
// later, through CompleteAsync.
class Deletion : public ContactDialogs {
protected:
    TreeItem ContactEntry(int32_t contact, int32_t group) {
        TreeItem item;
        item.kind = TreeItem::kContact;
        item.contact = CContactController::Instance().FindContact(contact);
        item.group = CContactController::Instance().FindGroup(group);
        return item;
    }
    TreeItem GroupEntry(int32_t group) {
        TreeItem item;
        item.kind = TreeItem::kGroup;
        item.group = CContactController::Instance().FindGroup(group);
        return item;
    }
    // Runs one menu command's dialog as the main object's menu handler does.
    void Delete(int kind, const TreeItem& item) {
        // The dialog is destroyed when Delete returns, before any CompleteAsync, so handling the
        // core's answer can't depend on it.
        CDeleteNoticeDlg dialog;
        dialog.SetKind(kind, nullptr);
        dialog.SetItem(item);
        dialog.Show();
    }
};

TEST_F(Deletion, ConfirmedContactDeletionsReportTheirOwnContacts) {
    auto& done = Watch(DELETE_NOTICE_DONE_MSG);
    Delete(CDeleteNoticeDlg::kContact, ContactEntry(kZhang, kColleagues));
    Delete(CDeleteNoticeDlg::kContact, ContactEntry(kLi, kFriends));
    // The bracket in the prefix keeps ZqDelContactGroup lines out of the match.
    EXPECT_EQ(Calls({L"ZqDelContact("}), (std::vector<std::wstring>{L"ZqDelContact(1, 101)", L"ZqDelContact(1, 102)"}));
    // Both deletions are waiting by now. The first answer, 0, belongs to contact 101 and the
    // second, 12, to contact 102; mixing them up would put the wrong id in done.
    ASSERT_TRUE(core.CompleteAsync(L"ZqDelContact", 0));
    ASSERT_TRUE(core.CompleteAsync(L"ZqDelContact", 12));
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(boost::any_cast<int>(done[0]), kZhang);
    // Both confirmations come before the failure because both dialogs ran before either answer.
    // The contact confirmation has no text of its own, so the hook records a placeholder.
    EXPECT_EQ(BoxTexts(), (std::vector<std::wstring>{L"(delete contact)", L"(delete contact)",
                                                     L"从组中删除联系人失败! errorid = 12"}));
    EXPECT_EQ(boxes[2].caption, L"提示");
    EXPECT_EQ(CDeleteNoticeDlg::PendingCount(), 0u);
}

TEST_F(Deletion, GroupDeletionsAndRefusals) {
    // start is what the core returns from the call itself; answer is the later asynchronous code,
    // used when start is 0. Start 5 has its own text without a number, while -2 at once and 7
    // later share one text that shows the code.
    struct Case {
        int32_t start, answer;
        std::vector<std::wstring> boxes;
    } cases[] = {
        {0, 0, {L"确认删除该组吗？"}},
        {0, 7, {L"确认删除该组吗？", L"删除组失败! errorid = 7"}},
        {5, 0, {L"确认删除该组吗？", L"不允许删除“我的好友”组！"}},
        {-2, 0, {L"确认删除该组吗？", L"删除组失败! errorid = -2"}},
    };
    for (const Case& c : cases) {
        // Boxes and logged calls pile up across rows; without clearing, the second row would also
        // see the first row's.
        boxes.clear();
        core.ClearLines();
        core.SetResult("ZqDelContactGroup", c.start);
        Delete(CDeleteNoticeDlg::kGroup, GroupEntry(kFamily));
        EXPECT_EQ(Calls({L"ZqDelContactGroup("}), std::vector<std::wstring>{L"ZqDelContactGroup(1, 30, 0)"});
        if (c.start == 0) {
            ASSERT_TRUE(core.CompleteAsync(L"ZqDelContactGroup", c.answer));
        }
        EXPECT_EQ(BoxTexts(), c.boxes) << c.start << " " << c.answer;
        // A refused start must leave no pending entry either, since no answer follows to remove
        // it.
        EXPECT_EQ(CDeleteNoticeDlg::PendingCount(), 0u);
    }
    // A contact deletion the core refuses at once says so too.
    boxes.clear();
    core.SetResult("ZqDelContact", -5);
    Delete(CDeleteNoticeDlg::kContact, ContactEntry(kZhang, kColleagues));
    EXPECT_EQ(BoxTexts(), (std::vector<std::wstring>{L"(delete contact)", L"从组中删除联系人失败! errorid = -5"}));
}

TEST_F(Deletion, CancelCallsNothing) {
    // Replaces the OK hook from SetUp. Button 3 is Cancel in an ordinary box; in the contact
    // confirmation the hook clicks 3 + 3 = 6.
    AnswerBoxes(3);
    Delete(CDeleteNoticeDlg::kGroup, GroupEntry(kFamily));
    Delete(CDeleteNoticeDlg::kContact, ContactEntry(kZhang, kColleagues));
    EXPECT_EQ(core.Count(L"ZqDel"), 0u);
    EXPECT_EQ(BoxTexts(), (std::vector<std::wstring>{L"确认删除该组吗？", L"(delete contact)"}));
}

TEST_F(Deletion, MovesCopiesAndRemovalsShowOnlyFailures) {
    // The entry carries its group, so the move below takes its source, 20, from the item and is
    // passed just the target, 30.
    const TreeItem li = ContactEntry(kLi, kFriends);
    CopyContactToGroup(li, kFamily);
    MoveContactToGroup(li, kFamily);
    DeleteContactFromGroup(li, TreeItemGroupId(li));
    EXPECT_EQ(Calls({L"ZqCopyContactToGroup(", L"ZqMoveContactToGroup(", L"ZqDeleteContactFromGroup("}),
              (std::vector<std::wstring>{L"ZqCopyContactToGroup(1, 102, 30)", L"ZqMoveContactToGroup(1, 102, 20, 30)",
                                         L"ZqDeleteContactFromGroup(1, 102, 20)"}));
    for (const wchar_t* name : {L"ZqCopyContactToGroup", L"ZqMoveContactToGroup", L"ZqDeleteContactFromGroup"})
        ASSERT_TRUE(core.CompleteAsync(name, 0));
    // These operations ask for no confirmation, so after three successes not one box may have
    // appeared.
    EXPECT_TRUE(boxes.empty());

    CopyContactToGroup(li, kFamily);
    MoveContactToGroup(li, kFamily);
    DeleteContactFromGroup(li, kFriends);
    for (const wchar_t* name : {L"ZqCopyContactToGroup", L"ZqMoveContactToGroup", L"ZqDeleteContactFromGroup"})
        ASSERT_TRUE(core.CompleteAsync(name, 4));
    // Code 4 is left out of these texts, unlike in the deletion failures.
    const std::vector<std::wstring> failures{L"复制联系人失败!", L"移动联系人失败!", L"从该组删除联系人失败!"};
    EXPECT_EQ(BoxTexts(), failures);
    for (const Box& b : boxes) EXPECT_EQ(b.caption, L"提示");

    // Starts the core refuses at once fail the same way.
    boxes.clear();
    for (const char* name : {"ZqCopyContactToGroup", "ZqMoveContactToGroup", "ZqDeleteContactFromGroup"})
        core.SetResult(name, -5);
    CopyContactToGroup(li, kFamily);
    MoveContactToGroup(li, kFamily);
    DeleteContactFromGroup(li, kFriends);
    EXPECT_EQ(BoxTexts(), failures);
}

}  // namespace
}  // namespace quillo::test
