// The receiver rules, one table for the scheduled-SMS wizard and the group-SMS page: which contacts are offered,
// a contact in two groups, the limit of 32 with and without the user himself, the counter, search in the engine's
// order, removal from the receivers box while searching and through its menu.
#include <algorithm>

#include "QuilloPAx/biz/BuddyManage/CContactSearchEngine.h"
#include "QuilloPAx/biz/BuddyManage/TContactInfo.h"
#include "tests/QuilloPAx/biz/SchedualSms/SmsLogicFixture.h"

namespace quillo::test {
namespace {

using namespace sms_contacts;

// Runs the same receiver checks against two windows, with the test parameter saying which one is
// open. Open() must come first: it creates the window and stores its tree and receivers box, which
// the tests then click and read, while the other helpers branch on the same parameter to reach the
// picker, counter and search edit. A choice shows in four places, namely the picker's receivers,
// the box entries, the tree's check marks and the counter text, and the tests compare them after
// clicks on the tree or events handed straight to the picker.
enum class Window { Wizard, GroupPage };

// The tree and box pointers belong to the open window, so they are stale once it is destroyed and
// valid again after the next Open().
class SmsReceiverRules : public SmsLogic, public ::testing::WithParamInterface<Window> {
protected:
    void Open() {
        if (GetParam() == Window::Wizard) {
            schedual_sms_controller::OpenOrRaise();
            auto* controller = schedual_sms_controller::Find();
            ASSERT_TRUE(controller && controller->MainPage());
            tree = TreeOf(controller->MainPage()->select_page->contact_tree);
            box = &controller->MainPage()->select_page->receiver_box;
        } else {
            schedual_sms_page::OpenOrRaise({}, false);
            auto* page = schedual_sms_page::Find();
            ASSERT_TRUE(page && page->Page());
            tree = TreeOf(page->Page()->contact_tree);
            box = &page->Page()->receiver_box;
        }
        ASSERT_TRUE(tree);
        Settle();
    }
    SmsReceiverPicker& Picker() {
        return GetParam() == Window::Wizard ? schedual_sms_controller::Find()->Picker()
                                            : schedual_sms_page::Find()->Picker();
    }
    std::wstring Counter() {
        if (GetParam() == Window::Wizard)
            return schedual_sms_controller::Find()->MainPage()->select_page->counter_label->get_text();
        return schedual_sms_page::Find()->Page()->control_6->get_text();
    }
    // The keys are contact ids, and 0 stands for the user himself, who is not among the contacts.
    std::vector<int> BoxKeys() {
        std::vector<int> keys;
        for (const auto& entry : box->KeyedItems()) keys.push_back(entry.key);
        return keys;
    }
    void Search(const std::wstring& text) {
        ns_quillo_ui::icontrol* edit =
            GetParam() == Window::Wizard
                ? schedual_sms_controller::Find()->MainPage()->select_page->search_box->get_edit()
                : schedual_sms_page::Find()->Page()->search_box->get_edit();
        edit->set_text(text.c_str(), 1);
        Settle();
    }
    // Ticks classmates from 同学100 upwards, so a count of 32 ends at 同学131.
    void TickMates(int count) {
        for (int i = 0; i < count; ++i) Tick(tree, Item(tree, L"同学", L"同学" + std::to_wstring(100 + i)));
    }

    ns_quillo_ui::itree* tree = nullptr;
    CZqRichEdit* box = nullptr;
};

TEST_P(SmsReceiverRules, TheTreeOffersOnlyContactsThatCanReceiveSms) {
    Open();
    // The user first, the ungrouped contact at the root; no strangers and no group left empty by its contacts.
    EXPECT_EQ(Texts(tree, TVI_ROOT), (std::vector<std::wstring>{L"我自己", L"陈七", L"同事", L"朋友", L"同学"}));
    // The core puts five contacts in 同事; the offline one, the one without SMS and the restricted
    // one are left out. 王五, who is away, still appears under 朋友 below.
    EXPECT_EQ(Texts(tree, Node(tree, L"同事")), (std::vector<std::wstring>{L"张三", L"李四"}));
    EXPECT_EQ(Texts(tree, Node(tree, L"朋友")), (std::vector<std::wstring>{L"张三", L"王五"}));
    // 40 classmates are more than the limit of 32, so the limit can be passed from this group
    // alone.
    EXPECT_EQ(Texts(tree, Node(tree, L"同学")).size(), static_cast<size_t>(kMates));
    EXPECT_EQ(Counter(), L"已选择[0]人，还能再邀请[32]人");
}

TEST_P(SmsReceiverRules, TheBuiltInGroupsAreKnownByTheirIdsWhereverTheListHoldsThem) {
    // The ungrouped and stranger groups moved behind the user's groups.
    auto& groups = const_cast<CBaseController::GroupList&>(CContactController::Instance().GetGroupList());
    // More than two groups are needed, so that begin() + 2 names a user group that can move to the
    // front.
    ASSERT_GT(groups.size(), 2u);
    // The controller's own list is reordered in place, before Open(), so that the tree is built
    // from the new order. 陈七 then moves from second place to last, while the user stays first.
    std::rotate(groups.begin(), groups.begin() + 2, groups.end());
    Open();
    EXPECT_EQ(Texts(tree, TVI_ROOT), (std::vector<std::wstring>{L"我自己", L"同事", L"朋友", L"同学", L"陈七"}));
    EXPECT_EQ(Texts(tree, Node(tree, L"同事")), (std::vector<std::wstring>{L"张三", L"李四"}));
}

TEST_P(SmsReceiverRules, AContactInTwoGroupsIsOneReceiverTickedAndClearedInBoth) {
    Open();
    HTREEITEM colleague = Item(tree, L"同事", L"张三");
    HTREEITEM friendItem = Item(tree, L"朋友", L"张三");
    Tick(tree, colleague);
    // The two nodes stand for one contact id, so a tick on one must appear on the other without a
    // second receiver being added.
    EXPECT_EQ(tree->get_check(friendItem), 1);
    ASSERT_EQ(Picker().Receivers().size(), 1u);
    EXPECT_EQ(Picker().Receivers()[0].id, kZhang);
    EXPECT_EQ(BoxKeys(), std::vector<int>{kZhang});
    EXPECT_EQ(Counter(), L"已选择[1]人，还能再邀请[31]人");

    // Cleared through the other node than the one that was ticked, to show that either can undo
    // the choice.
    Tick(tree, friendItem, 0);
    EXPECT_EQ(tree->get_check(colleague), 0);
    EXPECT_TRUE(Picker().Receivers().empty());
    EXPECT_TRUE(BoxKeys().empty());
    EXPECT_EQ(Counter(), L"已选择[0]人，还能再邀请[32]人");

    // The user alone counts as one receiver.
    Tick(tree, Node(tree, L"我自己"));
    // The user is held as a flag apart from Receivers(), yet takes a box entry and one place of
    // the 32.
    EXPECT_TRUE(Picker().Myself());
    EXPECT_EQ(BoxKeys(), std::vector<int>{0});
    EXPECT_EQ(Counter(), L"已选择[1]人，还能再邀请[31]人");
    EXPECT_TRUE(boxTexts.empty());
}

TEST_P(SmsReceiverRules, TheThirtyThirdReceiverIsUndoneWithTheWarningAtTheEndOfTheClick) {
    struct Case {
        const char* name;
        bool myselfFirst;
        size_t contacts;
    };
    // The last field is the number of contacts kept. With the user chosen first, 1 + 31 fill the
    // 32 places and the 32nd classmate is the one refused; otherwise 32 contacts fill them and the
    // user is refused.
    const Case cases[] = {{"32 contacts, then the user", false, 32}, {"the user, then 32 contacts", true, 31}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Open();
        HTREEITEM self = Node(tree, L"我自己");
        if (c.myselfFirst) Tick(tree, self);
        TickMates(32);
        if (!c.myselfFirst) Tick(tree, self);
        EXPECT_EQ(Picker().Receivers().size(), c.contacts);
        EXPECT_EQ(Picker().Myself(), c.myselfFirst);
        EXPECT_EQ(tree->get_check(self), c.myselfFirst ? 1 : 0);
        // 同学131 is the last classmate clicked: the 32nd receiver in the first case, which stays,
        // and the 33rd in the second, whose tick is taken back.
        EXPECT_EQ(tree->get_check(Item(tree, L"同学", L"同学131")), c.myselfFirst ? 0 : 1);
        EXPECT_EQ(box->KeyedItems().size(), 32u);
        EXPECT_EQ(Counter(), L"已选择[32]人，还能再邀请[0]人");
        EXPECT_EQ(boxTexts, std::vector<std::wstring>{L"您最多能选择32个联系人"});
        // The noted texts pile up over the whole test, so they are emptied before the next case
        // expects exactly one warning.
        boxTexts.clear();
        // Room again after one is cleared.
        Tick(tree, Item(tree, L"同学", L"同学100"), 0);
        EXPECT_FALSE(Picker().LimitReached());
        // The next case calls Open() again and must start with no receivers, so the window and its
        // picker are destroyed here.
        schedual_sms_controller::DestroyInstance();
        schedual_sms_page::DestroyInstance();
        Settle();
    }
}

TEST_P(SmsReceiverRules, SearchListsMatchesInTheEnginesOrderAndClearingTicksTheChoiceAgain) {
    Open();
    Tick(tree, Item(tree, L"同事", L"李四"));
    Tick(tree, Item(tree, L"同事", L"张三"));
    Search(L"张");
    // The engine's order, strangers left out.
    CContactSearchEngine engine(CContactController::Instance().GetContactMap());
    std::vector<std::wstring> expected;
    for (const auto& match : engine.SearchInGroup(L"张", -1))
        if (auto contact = std::dynamic_pointer_cast<TContactInfo>(match))
            if (!CContactController::Instance().IsStranger(contact->GetId())) expected.push_back(contact->GetNickname());
    EXPECT_EQ(Texts(tree, TVI_ROOT), expected);
    // The literal list backs the comparison above, which two empty lists would also satisfy. 张路人
    // matches the search too but is a stranger.
    EXPECT_EQ(Texts(tree, TVI_ROOT), std::vector<std::wstring>{L"张三"});
    EXPECT_EQ(tree->get_check(Node(tree, L"张三")), 1);

    // 李四 is not among the results: a double-click on its entry removes it from the receivers all the same.
    Picker().OnReceiverBoxEvent(WM_LBUTTONDBLCLK, kLi);
    ASSERT_EQ(Picker().Receivers().size(), 1u);
    EXPECT_EQ(Picker().Receivers()[0].id, kZhang);
    EXPECT_EQ(BoxKeys(), std::vector<int>{kZhang});

    Search(L"");
    EXPECT_EQ(Texts(tree, TVI_ROOT).front(), L"我自己");
    // The group tree is back, and its ticks follow the picker's receivers: 张三 is ticked in both
    // groups, while 李四, removed during the search, does not regain the tick he had before it.
    EXPECT_EQ(tree->get_check(Item(tree, L"同事", L"张三")), 1);
    EXPECT_EQ(tree->get_check(Item(tree, L"朋友", L"张三")), 1);
    EXPECT_EQ(tree->get_check(Item(tree, L"同事", L"李四")), 0);
    EXPECT_EQ(Picker().Receivers().size(), 1u);
}

TEST_P(SmsReceiverRules, TheReceiverMenuDeletesTheEntryAndItsTick) {
    Open();
    Tick(tree, Item(tree, L"", L"陈七"));
    Tick(tree, Node(tree, L"我自己"));
    // Stands in for the popup menu by returning the delete command's id, as if the user had chosen
    // it. The fixture's TearDown takes the handler away again.
    qwin32::SetMenuTrackHandler([&](HMENU, UINT, POINT, HWND) {
        return CMenuManager::Instance().GetCommandId(SmsReceiverPicker::kDeleteCommand);
    });
    Picker().OnReceiverBoxEvent(WM_RBUTTONUP, kChen);
    Settle();
    EXPECT_EQ(tree->get_check(Item(tree, L"", L"陈七")), 0);
    EXPECT_TRUE(Picker().Receivers().empty());
    // Only the entry whose key came with the event goes; the user's entry, key 0, stays until the
    // double-click below.
    EXPECT_EQ(BoxKeys(), std::vector<int>{0});
    Picker().OnReceiverBoxEvent(WM_LBUTTONDBLCLK, 0);
    EXPECT_FALSE(Picker().Myself());
    EXPECT_EQ(tree->get_check(Node(tree, L"我自己")), 0);
    EXPECT_EQ(Counter(), L"已选择[0]人，还能再邀请[32]人");
}

// The lambda names the two runs, so a failure reads Wizard or GroupPage instead of a parameter
// index.
INSTANTIATE_TEST_SUITE_P(BothWindows, SmsReceiverRules, ::testing::Values(Window::Wizard, Window::GroupPage),
                         [](const auto& info) { return info.param == Window::Wizard ? "Wizard" : "GroupPage"; });

}  // namespace
}  // namespace quillo::test
