// The search tree: matches in the engine's order (best first), the empty text, and how it follows changes of the
// listed contacts: a removal leaves without a new search, a change searches again once per batch, an addition
// waits for the next search.
#include "QuilloPAx/biz/BuddyManage/ContactSearchTree.h"
#include "tests/QuilloPAx/biz/ContactTreeFixture.h"

namespace quillo::test {
namespace {

using Rows = std::vector<std::wstring>;

class ContactSearchTree : public ContactTrees {
protected:
    void Open() {
        MakeWindow();
        controller.Load();
        tree.Attach(&controller);
    }
    Rows Shown() { return TreeRows(tree, Tree(2)); }

    CContactSearchTree tree;
};

TEST_F(ContactSearchTree, MatchesStandInTheEnginesOrderBestFirstAndEnterOpensTheBest) {
    Open();
    ASSERT_TRUE(panel.search);  // registered at attach
    const struct {
        const wchar_t* key;
        Rows rows;
    } cases[] = {
        {L"zs", {L"张三 [在线] 加油 #1"}},
        {L"ZS", {L"张三 [在线] 加油 #1"}},
        {L"Zs", {}},
        // Online buddies, then the online chat friend, then the offline buddy.
        {L"l", {L"赵六 [在线] #7", L"路人 #1", L"李四 [离线] #4"}},
        {L"a", {L"阿一 [在线] #1", L"张三 [在线] 加油 #1", L"赵六 [在线] #7", L"阿二 [离开] #0", L"王五 [离线] #4"}},
        {L"0105", {L"阿一 [在线] #1"}},  // digits inside the service number 360000105
        {L"nothing", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(panel.search(c.key), !c.rows.empty()) << RecordingCallback::Utf8(c.key);
        EXPECT_EQ(Shown(), c.rows) << RecordingCallback::Utf8(c.key);
    }
    // An empty text answers false and leaves the last matches shown.
    panel.search(L"zs");
    EXPECT_FALSE(panel.search(L""));
    EXPECT_EQ(Shown(), Rows{L"张三 [在线] 加油 #1"});
    tree.Detach();
    EXPECT_FALSE(panel.search);
    EXPECT_EQ(Tree(2)->get_count(), 0);
}

TEST_F(ContactSearchTree, ListedContactsFollowChangesAndRemovalsAddedOnesWaitForTheNextSearch) {
    Open();
    ASSERT_TRUE(panel.search(L"l"));
    // A change of a listed contact searches again: 李四 online now goes first.
    core.FindContact(kLi)->presence = 400;
    CoreChanged(kLi);
    EXPECT_EQ(Shown(), (Rows{L"李四 [在线] #1", L"赵六 [在线] #7", L"路人 #1"}));
    // A change of a contact not listed leaves the list as it is.
    core.FindContact(kZhang)->localName = L"老李";
    CoreChanged(kZhang);
    EXPECT_EQ(Shown(), (Rows{L"李四 [在线] #1", L"赵六 [在线] #7", L"路人 #1"}));
    // A listed contact that is removed leaves without a new search.
    controller.OnContactChanged(kStranger, 2);
    EXPECT_EQ(Shown(), (Rows{L"李四 [在线] #1", L"赵六 [在线] #7"}));
    EXPECT_EQ(tree.GetResults().size(), 2u);
    // A new contact that matches shows at the next search.
    core.contacts.push_back(Contact(300, L"刘备", {kFriends}, 400));
    controller.OnContactChanged(300, 1);
    EXPECT_EQ(Shown(), (Rows{L"李四 [在线] #1", L"赵六 [在线] #7"}));
    EXPECT_TRUE(panel.search(L"l"));
    EXPECT_EQ(Shown(), (Rows{L"老李 [在线] 加油 #1", L"李四 [在线] #1", L"刘备 [在线] #1", L"赵六 [在线] #7"}));
    // A removal and a change in one batch: one new search that keeps the removed contact out.
    tree.OnContactChanges({{1, kLi, -1}, {2, 300, 0}});
    EXPECT_EQ(Shown(), (Rows{L"老李 [在线] 加油 #1", L"刘备 [在线] #1", L"赵六 [在线] #7"}));
}

}  // namespace
}  // namespace quillo::test
