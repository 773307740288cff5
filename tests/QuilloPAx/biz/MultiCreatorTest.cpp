// The multi-contact selection frame on the real selection page with a fake contact list panel: counters, the
// limit, the picked list's place, removing picks, searching, a second show and the result.
#include "QuilloPAx/UI/MenuManager.h"
#include "tests/QuilloPAx/biz/SelectionFrameFixture.h"

#include <QImage>

namespace quillo::test {
namespace {

// A panel over the page's tree: one row per contact id (top level), picks mirrored into the picked box.
class FakePanel : public IContactListPanel {
public:
    // The tree and the box are borrowed and must outlive the panel's use of them. The limit may be
    // zero or negative, in which case every tick is refused.
    FakePanel(ns_quillo_ui::itree* tree, CZqRichEdit* box, std::vector<int32_t> contacts, int limit)
        : m_tree(tree), m_box(box), m_contacts(std::move(contacts)), m_limit(limit) {}
    // Starts from an empty tree and overwrites the stored handles, so m_rows points at the new
    // rows after a refill. The contact id travels as item data, which is how ToggleCheck gets from
    // a row back to a contact.
    void Fill() override {
        m_tree->delete_all();
        m_tree->set_check_boxes(true);
        for (int32_t id : m_contacts) {
            const std::wstring name = L"联系人" + std::to_wstring(id);
            ns_quillo_ui::tree_insert row;
            row.text = name.c_str();
            row.item_data = id;
            m_rows[id] = m_tree->insert_item(row, TVI_ROOT, TVI_LAST);
        }
        ++fills;
    }
    // Finds something for every text except one, which lets a test choose between the tree and the
    // no-result area.
    bool Search(const std::wstring& text) override {
        searches.push_back(text);
        return text != L"无";
    }
    // Keeps the picked list and the box in step with the ticks. Ticking a contact that is already
    // picked, or unticking one that is not, changes nothing, so the list holds no duplicates.
    void ToggleCheck(HTREEITEM row, bool ticked) override {
        const int32_t id = static_cast<int32_t>(m_tree->get_item_data(row));
        const auto at = std::find(m_picked.begin(), m_picked.end(), id);
        if (ticked && at == m_picked.end()) {
            if (static_cast<int>(m_picked.size()) >= m_limit) {
                limit = true;
                // Takes the refused tick back without notification, so it doesn't return here as
                // an untick. The limit flag stays set until a pick is unticked.
                m_tree->set_check(row, 0, 0);
                return;
            }
            m_picked.push_back(id);
            m_box->AddKeyedItem({id, L"联系人" + std::to_wstring(id), 0, 0, L""});
        } else if (!ticked && at != m_picked.end()) {
            m_picked.erase(at);
            m_box->RemoveKeyedItem(id);
            limit = false;
        }
    }
    void OnClick() override { ++clicks; }
    // Goes through the tree with notification on, because setting the check alone doesn't add to
    // m_picked; ToggleCheck does that.
    void Preselect(const std::vector<int32_t>& contacts) override {
        for (int32_t id : contacts) SetContactChecks(id, true, true);
    }
    bool HasRowFor(int32_t id) override { return m_rows.count(id) != 0; }
    void SetContactChecks(int32_t id, bool ticked, bool notify) override {
        // The lookup comes first because operator[] would add a null handle for an id without a
        // row. Such ids are ignored.
        if (m_rows.count(id)) m_tree->set_check(m_rows[id], ticked ? 1 : 0, notify ? 1 : 0);
    }
    // Touches just the list; the box entry and the tree's tick are left to the caller. An id that
    // isn't picked is no error.
    void RemovePicked(int32_t id) override {
        m_picked.erase(std::remove(m_picked.begin(), m_picked.end(), id), m_picked.end());
    }
    void ForgetRow(int32_t id) override { forgotten.push_back(id); }
    bool limit_reached() override { return limit; }
    std::vector<int32_t> picked() override { return m_picked; }

    // Expects an id that Fill has inserted.
    HTREEITEM Row(int32_t id) { return m_rows[id]; }
    bool limit = false;
    int fills = 0, clicks = 0;
    std::vector<std::wstring> searches;
    std::vector<int32_t> forgotten;

private:
    ns_quillo_ui::itree* m_tree;
    CZqRichEdit* m_box;
    std::vector<int32_t> m_contacts;
    int m_limit;
    std::map<int32_t, HTREEITEM> m_rows;
    std::vector<int32_t> m_picked;
};

// Puts a FakePanel behind the real page by way of the panel hook and keeps a pointer to it for the
// tests.
class Selection : public SelectionFrame {
protected:
    void SetUp() override {
        SelectionFrame::SetUp();
        // The hook runs when a page is shown, so it sees the contacts added below. It captures the
        // fixture, which is why TearDown clears it first.
        ContactPages::SetPanelHook([this](HWND, ns_quillo_ui::itree* tree, CZqRichEdit* box,
                                          const std::vector<int32_t>* participants) {
            EXPECT_TRUE(tree);
            // Participants use up places: five leave 26, and forty give -9, which refuses every
            // tick.
            const int limit = 31 - (participants ? static_cast<int>(participants->size()) : 0);
            auto made = std::make_unique<FakePanel>(tree, box, contacts, limit);
            // Ownership passes to the caller with the return, so this pointer is good only as long
            // as the page keeps its panel.
            panel = made.get();
            return made;
        });
        // Forty contacts, 1001 to 1040, are enough to run past the limit of 31.
        for (int32_t id = 1; id <= 40; ++id) contacts.push_back(1000 + id);
    }
    void TearDown() override {
        ContactPages::SetPanelHook({});
        SelectionFrame::TearDown();
    }
    // Imitates a user's click in two steps: the check changes with notification, then the
    // click-end event follows.
    void Tick(int32_t id) {
        int result = 0;
        panel->SetContactChecks(id, true, 1);
        // The tree's check click ends with 3389; the frame shows the limit message when the tick was refused.
        Frame().OnPageEvent(ns_quillo_ui::kEventTreeCheckClickEnd, reinterpret_cast<WPARAM>(panel->Row(id)), 0,
                            result, Page().contact_tree);
    }
    int ListTop() {
        RECT r{};
        GetWindowRect(Page().receiver_box.m_hWnd, &r);
        POINT p{r.left, r.top};
        // Screen coordinates become page coordinates, so the expected values don't depend on where
        // the window stands.
        ScreenToClient(Page().get_hwnd(), &p);
        return p.y;
    }

    std::vector<int32_t> contacts;
    FakePanel* panel = nullptr;
};

TEST_F(Selection, CountersFollowTheParticipantsAndTheTicks) {
    std::vector<std::wstring> seen;
    const std::vector<int32_t> five{1, 2, 3, 4, 5};
    Run([&] { return CMultiCreator::Instance().ShowChatFrame(&five, nullptr); },
        [&] {
            seen.push_back(Counter());
            EXPECT_EQ(Page().control_6->get_text(), L"在多人聊天中，您只能选择在线的联系人，最多31人");
            EXPECT_EQ(ListTop(), 373);
            for (int32_t id : {1001, 1002, 1003}) Tick(id);
            seen.push_back(Counter());
            // With picks present the list box sits 23 pixels lower than without.
            EXPECT_EQ(ListTop(), 396);
            EXPECT_TRUE(Page().ok_button->is_enabled());
        });
    EXPECT_EQ(seen, (std::vector<std::wstring>{L"已选择[0]人，还能再邀请[26]人", L"已选择[3]人，还能再邀请[23]人"}));
    std::vector<int32_t> chosen;
    // The selection is read after the window has closed and keeps the order of the ticks.
    CMultiCreator::Instance().GetChatSelection(chosen);
    EXPECT_EQ(chosen, (std::vector<int32_t>{1001, 1002, 1003}));

    // Forty participants already: nothing is left, and the counter says 0.
    std::vector<int32_t> forty(40, 7);
    Run([&] { return CMultiCreator::Instance().ShowChatFrame(&forty, nullptr); },
        [&] { seen.push_back(Counter()); }, false);
    EXPECT_EQ(seen.back(), L"已选择[0]人，还能再邀请[0]人");
}

TEST_F(Selection, TheLimitIsReportedOnce) {
    Run([&] { return CMultiCreator::Instance().ShowChatFrame(nullptr, nullptr); },
        [&] {
            // These are 32 ticks. The first 31 fill the places and the last one is refused, which
            // must bring up exactly one message.
            for (int32_t id = 1001; id <= 1032; ++id) Tick(id);
            EXPECT_EQ(Counter(), L"已选择[31]人，还能再邀请[0]人");
        });
    EXPECT_EQ(BoxTexts(), std::vector<std::wstring>{L"您最多能选择31个联系人"});
    std::vector<int32_t> chosen;
    CMultiCreator::Instance().GetChatSelection(chosen);
    EXPECT_EQ(chosen.size(), 31u);
}

TEST_F(Selection, PicksLeaveByDoubleClickAndByTheMenu) {
    Run([&] { return CMultiCreator::Instance().ShowChatFrameWith({1001, 1002, 1003}, nullptr); },
        [&] {
            EXPECT_EQ(panel->picked(), (std::vector<int32_t>{1001, 1002, 1003}));
            // Removing a pick must reach three places: the panel's list, the box and the tick in
            // the tree.
            Frame().OnItemClick(WM_LBUTTONDBLCLK, 1002);
            EXPECT_EQ(panel->picked(), (std::vector<int32_t>{1001, 1003}));
            EXPECT_EQ(Page().receiver_box.KeyedItems().size(), 2u);
            EXPECT_EQ(Page().contact_tree->get_tree()->get_check(panel->Row(1002)), 0);
            // Stands in for the user choosing the delete command, since the handler's return value
            // is taken as the chosen menu item.
            qwin32::SetMenuTrackHandler([](HMENU, UINT, POINT, HWND) {
                return static_cast<UINT>(CMenuManager::Instance().GetCommandId(L"ID_QUILLO_MUL_DELSMS"));
            });
            Frame().OnItemClick(WM_RBUTTONUP, 1001);
            qwin32::SetMenuTrackHandler(nullptr);
            EXPECT_EQ(panel->picked(), std::vector<int32_t>{1003});
            // Both ways of removal must also tell the panel to forget the row, in the order the
            // picks left.
            EXPECT_EQ(panel->forgotten, (std::vector<int32_t>{1002, 1001}));
            EXPECT_EQ(Counter(), L"已选择[1]人，还能再邀请[30]人");
            // Once the last pick is gone, the list box moves back up and the OK button is
            // disabled.
            Frame().OnItemClick(WM_LBUTTONDBLCLK, 1003);
            EXPECT_EQ(ListTop(), 373);
            EXPECT_FALSE(Page().ok_button->is_enabled());
        },
        false);
}

TEST_F(Selection, SearchSwapsTheTreeAndTheNoResultArea) {
    Run([&] { return CMultiCreator::Instance().ShowChatFrame(nullptr, nullptr); },
        [&] {
            // Typing into the search box raises its text-changed event.
            Page().search_box->get_edit()->set_text(L"无");
            EXPECT_FALSE(Page().contact_tree->is_visible());
            EXPECT_TRUE(Page().no_result_area->is_visible());
            Page().search_box->get_edit()->set_text(L"联");
            EXPECT_TRUE(Page().contact_tree->is_visible());
            EXPECT_FALSE(Page().no_result_area->is_visible());
            // Each change of the text must reach the panel once, in order.
            EXPECT_EQ(panel->searches, (std::vector<std::wstring>{L"无", L"联"}));
        },
        false);
}

TEST_F(Selection, ASecondShowRaisesTheOpenWindow) {
    int inner = -1;
    const int outer = Run([&] { return CMultiCreator::Instance().ShowChatFrame(nullptr, nullptr); },
                          [&] {
                              Tick(1005);
                              Tick(1004);
                              // Called while the first window is still open: it returns 0 at once
                              // and leaves the ticks of the open window alone.
                              inner = CMultiCreator::Instance().ShowChatFrame(nullptr, nullptr);
                          });
    EXPECT_EQ(inner, 0);
    EXPECT_EQ(outer, 1);
    std::vector<int32_t> chosen;
    CMultiCreator::Instance().GetChatSelection(chosen);
    // 1005 was ticked first, so the result isn't sorted by id.
    EXPECT_EQ(chosen, (std::vector<int32_t>{1005, 1004}));
    // The vector still holds the two chat picks, so the call has to empty it; a chat selection
    // must not show up as a file selection.
    CMultiCreator::Instance().GetFileSelection(chosen);
    EXPECT_TRUE(chosen.empty());
}

TEST_F(Selection, TheFilledWindowLooksRight) {
    Run([&] { return CMultiCreator::Instance().ShowFileFrame(nullptr, nullptr); },
        [&] {
            EXPECT_EQ(Page().control_6->get_text(), L"只能向客户端在线的联系人群发文件");
            // Two ticks give the compared picture filled rows in the list as well as in the tree.
            for (int32_t id : {1001, 1003}) Tick(id);
            ExpectMatchesReference(Grab(pageWindow), "select_contacts_files");
        },
        false);
}

}  // namespace
}  // namespace quillo::test
