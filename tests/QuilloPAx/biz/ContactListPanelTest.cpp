// The contact tree of the multi-contact selection frame, on the real selection page and the process's contact
// controller: which contacts are offered and where, the limit with and without participants, a contact in two
// groups, the group click, search in the engine's order and picks kept across searches.
#include "QuilloPAx/biz/BuddyManage/CContactSearchEngine.h"
#include "QuilloPAx/biz/BuddyManage/ContactListPanel.h"
#include "QuilloPAx/biz/BuddyManage/TContactInfo.h"
#include "QuilloPAx/UI/RichEdit/ZqRichEdit.h"
#include "tests/QuilloPAx/biz/SelectionFrameFixture.h"

#include <algorithm>

namespace quillo::test {
namespace {

// Fixture for the contact tree tests. SetUp fills the fake core, reloads the shared controller
// from it and hooks the page so that each frame leaves its panel in the field below. A test then
// calls Run with one function that shows the frame and one that checks it; Tree, Row and the panel
// are used only inside that second function. Tick and ClickRow play the user, and the checks
// compare three views of one choice: the tree's check marks, the panel's picks and the receiver
// box's entries.
class Picker : public SelectionFrame {
protected:
    // Contacts added to those of the base fixture. The restricted one is expected in no list
    // although its presence is online, so its basic presence alone keeps it out.
    enum : int32_t {
        kZhangFeng = 110,  // busy, in 同事 and 朋友
        kRestricted = 111, // online, basic presence 499, 朋友
        kFirstMate = 300,  // 35 online classmates
    };
    // Must stay above the largest limit tested, 31: the limit test ticks one classmate more than
    // the limit, up to 同学131 of the 同学100 to 同学134 made here.
    static constexpr int kMates = 35;

    void SetUp() override {
        SelectionFrame::SetUp();
        core.contactGroups->push_back({40, L"同学"});
        core.contacts.push_back(Contact(kZhangFeng, L"张丰", {kColleagues, kFriends}, 600));
        core.contacts.push_back(Contact(kRestricted, L"受限", {kFriends}, 400));
        core.FindContact(kRestricted)->basicPresence = 499;
        // Counting from 100 gives every name three digits, so the order by text and the order by
        // id agree.
        for (int i = 0; i < kMates; ++i)
            core.contacts.push_back(Contact(kFirstMate + i, L"同学" + std::to_wstring(100 + i), {40}, 400));
        // The controller is shared by the whole process and has to be loaded again after the
        // records above are in the core; contacts loaded before would lack them.
        CContactController::Instance().Clear();
        CContactController::Instance().Load();
        // The page owns the panel it gets from this hook; the fixture keeps a bare pointer,
        // replaced whenever another frame is made.
        ContactPages::SetPanelHook([this](HWND window, ns_quillo_ui::itree* tree, CZqRichEdit* box,
                                          const std::vector<int32_t>* fixed) -> std::unique_ptr<IContactListPanel> {
            auto made = std::make_unique<ContactListPanel>(window, tree, box, fixed);
            panel = made.get();
            return made;
        });
    }
    void TearDown() override {
        // The hook captures this fixture, so it must go before the fixture does, or a later page
        // would call into a dead object.
        ContactPages::SetPanelHook({});
        SelectionFrame::TearDown();
    }

    ns_quillo_ui::itree* Tree() { return Page().contact_tree->get_tree(); }
    // Reads one level only, in display order: the children of the given row, not their children.
    std::vector<std::wstring> Texts(HTREEITEM parent = TVI_ROOT) {
        std::vector<std::wstring> texts;
        for (HTREEITEM row = Tree()->get_child(parent); row; row = Tree()->get_next_sibling(row))
            texts.push_back(Tree()->get_item_text(row));
        return texts;
    }
    // A row by its text, under a group row (or at the top level for an empty group).
    HTREEITEM Row(const std::wstring& group, const std::wstring& name) {
        // A named group is looked up by one recursive call with an empty group, which searches the
        // top level. A missing group gives null, as a missing contact does.
        HTREEITEM parent = TVI_ROOT;
        if (!group.empty()) {
            parent = Row(L"", group);
            if (!parent) return nullptr;
        }
        for (HTREEITEM row = Tree()->get_child(parent); row; row = Tree()->get_next_sibling(row))
            if (Tree()->get_item_text(row) == name) return row;
        return nullptr;
    }
    // A click on a row's check box: the change, then the click's end.
    void Tick(HTREEITEM row, int state = 1) {
        // A fatal assertion leaves only this helper: a missing row fails the test, but the calling
        // test goes on.
        ASSERT_TRUE(row);
        Tree()->set_check(row, state, 1);
        Tree()->get_control()->get_event_source()->fire(ns_quillo_ui::kEventTreeCheckClickEnd,
                                                        reinterpret_cast<WPARAM>(row), state);
    }
    // A mouse click on a row's text, never taken for the second click of a double-click.
    void ClickRow(HTREEITEM row) {
        // Without this step two clicks in a row on one group would fall within the double-click
        // time.
        QtUiEnvironment::Ticks().Advance(GetDoubleClickTime() + 1);
        RECT r{};
        ASSERT_TRUE(Tree()->get_item_rect(row, &r));
        POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        // The row's rectangle is in the page window's client coordinates, while the simulated
        // mouse takes screen coordinates.
        ClientToScreen(Page().get_hwnd(), &p);
        input.Click(p.x, p.y);
    }
    bool Expanded(const std::wstring& group) {
        return (Tree()->get_item_state(Row(L"", group)) & ns_quillo_ui::kNodeExpanded) != 0;
    }
    std::vector<int> BoxKeys() {
        std::vector<int> keys;
        for (const auto& entry : Page().receiver_box.KeyedItems()) keys.push_back(entry.key);
        return keys;
    }
    void Search(const std::wstring& text) { Page().search_box->get_edit()->set_text(text.c_str()); }

    // Not owned. Valid only while the page that holds the panel lives, so results needed after Run
    // are copied out first.
    ContactListPanel* panel = nullptr;
};

TEST_F(Picker, OffersAwayOnlineAndBusyContactsByGroupWithoutStrangersOrParticipants) {
    struct Case {
        const char* name;
        std::vector<int32_t> participants;
        std::vector<std::wstring> top, colleagues, friends;
    };
    // In the second case 张三 and 张丰 empty 同事, and 赵六 and 张丰 empty 朋友. The restricted contact, also
    // in 朋友, does not keep that group alive, because it is not offered.
    const Case cases[] = {
        {"no participants", {}, {L"阿一", L"阿二", L"朋友", L"同事", L"同学"}, {L"张三", L"张丰"}, {L"赵六", L"张丰"}},
        // A participant never shows; a group left without rows goes.
        {"participants", {kZhang, kZhao, kAyi, kZhangFeng}, {L"阿二", L"同学"}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without participants the frame gets a null pointer, not a pointer to an empty list.
        Run([&] { return CMultiCreator::Instance().ShowChatFrame(c.participants.empty() ? nullptr : &c.participants, nullptr); },
            [&] {
                EXPECT_EQ(Texts(), c.top);
                // An empty expected list means the group itself is gone, which the top-level
                // comparison has already shown; there is no row to read children from.
                if (!c.colleagues.empty()) {
                    EXPECT_EQ(Texts(Row(L"", L"同事")), c.colleagues);
                }
                if (!c.friends.empty()) {
                    EXPECT_EQ(Texts(Row(L"", L"朋友")), c.friends);
                }
                EXPECT_EQ(Texts(Row(L"", L"同学")).size(), static_cast<size_t>(kMates));
            },
            false);
    }
    // Online, away and busy rows carry three different icons.
    Run([&] { return CMultiCreator::Instance().ShowChatFrame(nullptr, nullptr); },
        [&] {
            std::vector<int> images;
            for (HTREEITEM row : {Row(L"", L"阿一"), Row(L"", L"阿二"), Row(L"同事", L"张丰")}) {
                int image = -1, selected = -1;
                Tree()->get_item_images(row, &image, &selected);
                EXPECT_GE(image, 0);
                EXPECT_EQ(selected, image);
                images.push_back(image);
            }
            // std::unique drops only neighbouring duplicates, so the images are sorted first.
            // Getting the old end back means all three differ.
            std::sort(images.begin(), images.end());
            EXPECT_EQ(std::unique(images.begin(), images.end()), images.end());
        },
        false);
}

TEST_F(Picker, ATickPastTheLimitIsUndoneAndReportedOnce) {
    struct Case {
        const char* name;
        std::vector<int32_t> participants;
        int limit;
    };
    // Each participant already in the chat takes one place: 31 - 5 = 26.
    const Case cases[] = {{"alone", {}, 31}, {"five participants", {1, 2, 3, 4, 5}, 26}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Messages gather over the whole test; clearing them lets each case count just its own.
        boxes.clear();
        std::vector<int32_t> expected;
        Run([&] { return CMultiCreator::Instance().ShowChatFrame(c.participants.empty() ? nullptr : &c.participants, nullptr); },
            [&] {
                // Runs to the limit inclusive, so one tick too many: alone, 同学100 to 同学130 fill
                // the 31 places and 同学131 is the one undone.
                for (int i = 0; i <= c.limit; ++i) Tick(Row(L"同学", L"同学" + std::to_wstring(100 + i)));
                const HTREEITEM last = Row(L"同学", L"同学" + std::to_wstring(100 + c.limit));
                EXPECT_EQ(Tree()->get_check(last), 0);
                EXPECT_TRUE(panel->limit_reached());
                EXPECT_EQ(BoxKeys().size(), static_cast<size_t>(c.limit));
                EXPECT_EQ(Counter(), L"已选择[" + std::to_wstring(c.limit) + L"]人，还能再邀请[0]人");
                // Room again once one is unticked.
                Tick(Row(L"同学", L"同学100"), 0);
                EXPECT_FALSE(panel->limit_reached());
                // Unticking 同学100 left 30 picks, so this tick makes 31 again. It fills the last
                // place without passing the limit and must add no second message.
                Tick(last);
                EXPECT_EQ(Tree()->get_check(last), 1);
                // Copied here because the panel belongs to the page; it is compared after Run with
                // what the creator hands out.
                expected = panel->picked();
            });
        // Exactly one message, although the limit was reached twice.
        EXPECT_EQ(BoxTexts(), std::vector<std::wstring>{L"您最多能选择" + std::to_wstring(c.limit) + L"个联系人"});
        std::vector<int32_t> chosen;
        CMultiCreator::Instance().GetChatSelection(chosen);
        EXPECT_EQ(chosen.size(), static_cast<size_t>(c.limit));
        // Order counts as well: 同学101 to 同学130 first, then 同学131, which was picked last.
        EXPECT_EQ(chosen, expected);
    }
}

TEST_F(Picker, AContactInTwoGroupsIsOnePickTickedAndUntickedInBoth) {
    struct Case {
        const wchar_t* tickIn;
        const wchar_t* untickIn;
    };
    // Both directions are tried, so neither group's row may act as the main one that the other
    // merely copies.
    for (const Case& c : {Case{L"同事", L"朋友"}, Case{L"朋友", L"同事"}}) {
        Run([&] { return CMultiCreator::Instance().ShowChatFrame(nullptr, nullptr); },
            [&] {
                Tick(Row(c.tickIn, L"张丰"));
                EXPECT_EQ(Tree()->get_check(Row(L"同事", L"张丰")), 1);
                EXPECT_EQ(Tree()->get_check(Row(L"朋友", L"张丰")), 1);
                // Two rows are ticked but the id stands once, so a contact in several groups uses
                // one place of the limit.
                EXPECT_EQ(panel->picked(), std::vector<int32_t>{kZhangFeng});
                EXPECT_EQ(BoxKeys(), std::vector<int>{kZhangFeng});
                Tick(Row(c.untickIn, L"张丰"), 0);
                EXPECT_EQ(Tree()->get_check(Row(L"同事", L"张丰")), 0);
                EXPECT_EQ(Tree()->get_check(Row(L"朋友", L"张丰")), 0);
                EXPECT_TRUE(panel->picked().empty());
                EXPECT_TRUE(BoxKeys().empty());
            },
            false);
    }
    // Preselected contacts are ticked in every row and picked in the order given.
    Run([&] { return CMultiCreator::Instance().ShowChatFrameWith({kZhangFeng, kAer}, nullptr); },
        [&] {
            EXPECT_EQ(panel->picked(), (std::vector<int32_t>{kZhangFeng, kAer}));
            EXPECT_EQ(Tree()->get_check(Row(L"朋友", L"张丰")), 1);
            EXPECT_EQ(Tree()->get_check(Row(L"", L"阿二")), 1);
            EXPECT_EQ(Page().receiver_box.KeyedItems().front().text, L"张丰");
            // Preselected contacts count against the limit too: 31 - 2 = 29.
            EXPECT_EQ(Counter(), L"已选择[2]人，还能再邀请[29]人");
            ExpectMatchesReference(Grab(pageWindow), "select_contacts_picker");
        },
        false);
}

TEST_F(Picker, AGroupClickOpensItAndClosesTheOthersAndASecondClickFlipsTheToggle) {
    struct Step {
        const wchar_t* group;  // the group whose row (or, with contact, whose contact row) is clicked
        const wchar_t* contact;
        std::vector<bool> open;  // 同事, 朋友, 同学
    };
    // The steps depend on their order: each starts from the groups and the toggle that the step
    // before left behind.
    const Step steps[] = {
        {L"同事", nullptr, {true, false, false}},
        {L"朋友", nullptr, {false, true, false}},
        {L"朋友", nullptr, {false, true, false}},   // toggle now true: open
        {L"朋友", nullptr, {false, false, false}},  // toggle false again: closed
        {L"同事", L"张三", {true, false, false}},   // a contact row opens its group
        {L"", L"阿一", {false, false, false}},      // a top-level contact closes them all
    };
    Run([&] { return CMultiCreator::Instance().ShowChatFrame(nullptr, nullptr); },
        [&] {
            for (const Step& s : steps) {
                SCOPED_TRACE(testing::Message() << "click " << (s.contact ? "contact of " : "group ") << s.group);
                // The step before may have left the group closed, and its contact's row must be
                // showing to be clicked. A top-level contact has no group to open.
                if (s.contact && *s.group) Tree()->expand(Row(L"", s.group), true);
                ClickRow(s.contact ? Row(s.group, s.contact) : Row(L"", s.group));
                EXPECT_EQ((std::vector<bool>{Expanded(L"同事"), Expanded(L"朋友"), Expanded(L"同学")}), s.open);
            }
        },
        false);
}

TEST_F(Picker, SearchListsTheEnginesOrderAndClearingKeepsThePicks) {
    Run([&] { return CMultiCreator::Instance().ShowChatFrame(nullptr, nullptr); },
        [&] {
            Tick(Row(L"", L"阿一"));
            Tick(Row(L"同事", L"张三"));
            Search(L"张");
            // A second engine over the same contact map gives the expected order, so the test
            // compares with the engine's ranking and does not fix one itself.
            CContactSearchEngine engine(CContactController::Instance().GetContactMap());
            std::vector<std::wstring> expected;
            for (const auto& match : engine.SearchInGroup(L"张", -1)) expected.push_back(match->GetNickname());
            // Keeps the comparison below from passing on two empty lists. 张丰 is in two groups but
            // is matched once.
            ASSERT_EQ(expected.size(), 2u);
            EXPECT_EQ(Texts(), expected);
            // Results stand at the top level without group rows, and a pick made in the grouped
            // tree shows ticked here.
            EXPECT_EQ(Tree()->get_check(Row(L"", L"张三")), 1);
            EXPECT_EQ(Tree()->get_check(Row(L"", L"张丰")), 0);
            // A stranger is found by the engine but never offered.
            Search(L"路人");
            EXPECT_TRUE(Texts().empty());
            // The tree gives way to the no-result area only when the engine itself finds nothing,
            // as for the next text, not when its matches are all withheld.
            EXPECT_TRUE(Page().contact_tree->is_visible());
            Search(L"qqq");
            EXPECT_FALSE(Page().contact_tree->is_visible());
            EXPECT_TRUE(Page().no_result_area->is_visible());

            Search(L"");
            EXPECT_TRUE(Page().contact_tree->is_visible());
            EXPECT_EQ(Texts(), (std::vector<std::wstring>{L"阿一", L"阿二", L"朋友", L"同事", L"同学"}));
            EXPECT_EQ(Tree()->get_check(Row(L"", L"阿一")), 1);
            EXPECT_EQ(Tree()->get_check(Row(L"同事", L"张三")), 1);
            // Rebuilding the tree twice keeps the picks and their order, the first tick first.
            EXPECT_EQ(panel->picked(), (std::vector<int32_t>{kAyi, kZhang}));
            EXPECT_EQ(BoxKeys(), (std::vector<int>{kAyi, kZhang}));

            // A pick whose row the search hides leaves by a double-click on its entry; clearing shows it unticked.
            Search(L"张");
            // 阿一 has no row while 张 is searched, so the removal must reach the picks without a row
            // to untick.
            Frame().OnItemClick(WM_LBUTTONDBLCLK, kAyi);
            EXPECT_EQ(panel->picked(), std::vector<int32_t>{kZhang});
            Search(L"");
            EXPECT_EQ(Tree()->get_check(Row(L"", L"阿一")), 0);
            EXPECT_EQ(BoxKeys(), std::vector<int>{kZhang});
        },
        false);
}

}  // namespace
}  // namespace quillo::test
