// The history window: paging through links and the drop-down, the preview pane's switch kept in the user's profile,
// Enter in the search box, the buttons, the record list's and the tree's events, and its end at logout, also while
// a message box or the export wizard runs from one of its handlers; what it shows with and without the preview.
#include <commctrl.h>

#include <string>
#include <vector>

#include "QuilloPAx/Main/util/MsgMgr.h"
#include "QuilloPAx/Main/util/XMLProfile.h"
#include "QuilloPAx/UI/MessageHistory/history_manager_page.h"
#include "QuilloPAx/UI/MsgBox.h"
#include "SmsPageTest.h"

namespace quillo::test {
namespace {

// The history logic as the tests play it: every operation is logged, the page's own run first.
class RecordingHistory : public history_manager_page {
public:
    // The log and the flag belong to the fixture and are held by reference, so they can be read
    // after the page has freed itself.
    RecordingHistory(std::vector<std::string>& calls, bool& deleted) : calls_(calls), deleted_(deleted) {}
    // The pointer in the fixture says nothing about whether the page still lives, so the tests go
    // by this flag.
    ~RecordingHistory() override { deleted_ = true; }
    // The paging operations run the real code first and log afterwards, so the tests can check the
    // page number and the links. The search, delete and the rest below only log, without the
    // base's work.
    void on_first_page() override { history_manager_page::on_first_page(); calls_.push_back("first"); }
    void on_last_page() override { history_manager_page::on_last_page(); calls_.push_back("last"); }
    void on_prev_page() override { history_manager_page::on_prev_page(); calls_.push_back("prev"); }
    void on_next_page() override { history_manager_page::on_next_page(); calls_.push_back("next"); }
    void on_page_selected() override { history_manager_page::on_page_selected(); calls_.push_back("selected"); }
    void on_button_search_click() override { calls_.push_back("search " + Utf8(search_edit->get_text())); }
    void on_delete() override {
        calls_.push_back("delete");
        // A false result from run_modal means that the page came to its end during the box. The
        // handler must then return at once without touching a member, and the log lacks its "after
        // box".
        if (deleteBox && !run_modal([&] {
                Util::CZqMsgBoxController::Instance().ShowMsgBox(window->get_hwnd(), L"确定删除吗？", L"Quillo企业版", 1);
            }))
            return;
        if (deleteBox) calls_.push_back("after box");
    }
    void on_reload() override { calls_.push_back("reload"); }
    void on_export() override {
        calls_.push_back("export");
        if (!exportWizard) return;
        // The wizard of an earlier export is freed before a new one is made; deleting a null
        // pointer does nothing.
        delete export_page;
        auto* wizard = exportWizard();
        // The member is set before the modal loop starts, because a logout during the loop has to
        // find the wizard in order to close it.
        export_page = wizard;
        // As with the delete box, a false result ends the handler before it uses anything of the
        // page.
        if (!run_modal([&] { wizard->run(); })) return;
        calls_.push_back("after wizard");
    }
    void on_tree_sel_changed(HTREEITEM, LPARAM data) override { calls_.push_back("tree " + std::to_string(data)); }
    void on_tree_rclick(WPARAM, tagNMHDR* header, bool&) override {
        calls_.push_back("tree rclick " + std::to_string(static_cast<int>(header->code)));
    }
    void on_list_select(WPARAM row, LPARAM second) override {
        calls_.push_back("select " + std::to_string(static_cast<int>(row)) + " " + std::to_string(second));
    }
    void on_list_rclick(WPARAM row, LPARAM second) override {
        calls_.push_back("rclick " + std::to_string(static_cast<int>(row)) + " " + std::to_string(second));
    }
    void on_list_resize(int width) override { calls_.push_back("resize " + std::to_string(width)); }

    // A stand-in export wizard: a modal window owned by the history window.
    struct Wizard : history_export_frame {
        explicit Wizard(ns_quillo_ui::iwindow* w) : window(w) {}
        void run() {
            if (window) window->run_modal();
        }
        // Destroying the window ends its modal loop. The pointer is cleared so that a second close
        // does nothing and a later run does not start.
        void close() override {
            if (window) get_factory(nullptr)->destroy_window(window, 1);
            window = nullptr;
        }
        ns_quillo_ui::iwindow* window;
    };
    // While this is empty an export is only logged, which is enough for the button test.
    std::function<Wizard*()> exportWizard;
    bool deleteBox = false;

private:
    static std::string Utf8(const std::wstring& text) { return RecordingCallback::Utf8(text); }
    std::vector<std::string>& calls_;
    bool& deleted_;
};

class HistoryPage : public SmsPages {
protected:
    void SetUp() override {
        SmsPages::SetUp();
        // The preview switch is stored in a user's profile, so one must be open before the page is
        // created.
        ASSERT_TRUE(CConfigManager::Open(L"historyuser"));
    }
    void TearDown() override {
        // The hook captures variables of the test body, which are gone by now.
        qquilloui::SetModalHook(nullptr);
        // After a logout the page has freed itself and the pointer dangles, so the flag decides
        // whether it is still the fixture's to delete. This comes before the profile is closed.
        if (page && !deleted) delete page;
        Settle();
        Util::CZqMsgBoxController::Instance().CloseAllMsgBox();
        Settle();
        CConfigManager::CloseUserConfigForTest();
        SmsPages::TearDown();
    }
    void Open() {
        // A test may open several pages one after another, and the flag of the last one must not
        // count for the new one.
        deleted = false;
        page = new RecordingHistory(calls, deleted);
        ASSERT_EQ(page->create(ThemePath(), LayoutPath(L"config\\history_manager\\history_manager.xml")), 0);
        SetWindowPos(page->window->get_hwnd(), nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        Settle();
    }
    // Reading the log also empties it, so each check sees only what happened since the one before.
    std::vector<std::string> Calls() { return std::exchange(calls, {}); }
    // The window is wider than the offscreen screen: controls at its right are pressed through their events.
    static void Press(ns_quillo_ui::icontrol* c, unsigned event = ns_quillo_ui::kEventCommand) {
        // The control's own event source fires the event with the control's id, which takes the
        // same path as a real click without needing a visible point.
        c->get_event_source()->fire(event, static_cast<WPARAM>(c->get_id()), 0);
        InputScript::Pump();
    }
    bool Enabled(ns_quillo_ui::icontrol* c) { return !Disabled(c); }
    std::wstring SavedDisplay() {
        // A second manager opened on the same path reads what was really saved, not the value the
        // running page holds in memory. A missing key gives "none".
        CConfigManager saved(CConfigManager::GetCurUserConfig().Path(), false);
        return saved.GetString(L"HistoryManagerPage", L"DisplayRichEdit", L"none");
    }

    RecordingHistory* page = nullptr;
    bool deleted = false;
    std::vector<std::string> calls;
};

TEST_F(HistoryPage, TheLinksAndTheDropDownMoveThroughThePages) {
    Open();
    page->page_count = 5;
    for (int i = 1; i <= 5; ++i) page->page_combo->add_item(std::to_wstring(i));
    page->current_page = 5;
    // Chooses a drop-down row by walking from the first root node over its siblings, so index 0 is
    // page 1.
    auto choose = [&](int index) {
        auto* tree = page->page_list->get_tree();
        HTREEITEM node = tree->get_child(TVI_ROOT);
        for (int i = 0; i < index; ++i) node = tree->get_next_sibling(node);
        tree->select(node);  // as the click on the row does
        page->page_list->get_event_source()->fire(ns_quillo_ui::kEventTreeClick, 0, reinterpret_cast<LPARAM>(node));
    };
    struct Case {
        const char* action;
        int before;
        int page;
        bool first, prev, next, last;
        const wchar_t* combo;
    };
    // Each row names the action, the page before and after, the state of the four links and the
    // drop-down's text. Reaching page 1 turns off first and previous, page 5 turns off next and
    // last, and pages between leave all four on; "prev" from 4 gives 3 with everything enabled.
    const Case cases[] = {
        {"first", 5, 1, false, false, true, true, L"1"},
        {"last", 1, 5, true, true, false, false, L"5"},
        {"prev", 2, 1, false, false, true, true, L"1"},
        {"prev", 4, 3, true, true, true, true, L"3"},
        {"next", 4, 5, true, true, false, false, L"5"},
        {"next", 2, 3, true, true, true, true, L"3"},
        {"item 0", 3, 1, false, false, true, true, L"1"},
        {"item 4", 3, 5, true, true, false, false, L"5"},
        {"item 2", 5, 3, true, true, true, true, L"3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        // All links are turned on again because the case before may have disabled some. Only what
        // this action itself disables is then measured.
        for (auto* link : {page->first_link, page->prev_link, page->next_link, page->last_link}) link->enable(true);
        // The page number is set directly, without running the page's update, so the links and the
        // text must be worked out by the action.
        page->current_page = c.before;
        const std::string action = c.action;
        if (action == "first") Press(page->first_link, ns_quillo_ui::kEventLinkClick);
        if (action == "last") Press(page->last_link, ns_quillo_ui::kEventLinkClick);
        if (action == "prev") Press(page->prev_link, ns_quillo_ui::kEventLinkClick);
        if (action == "next") Press(page->next_link, ns_quillo_ui::kEventLinkClick);
        // The digit at the end of the action is the row index: "item 4" picks the fifth row, page
        // 5.
        if (action.rfind("item ", 0) == 0) choose(action.back() - '0');
        EXPECT_EQ(page->current_page, c.page);
        EXPECT_EQ((std::vector<bool>{Enabled(page->first_link), Enabled(page->prev_link), Enabled(page->next_link),
                                     Enabled(page->last_link)}),
                  (std::vector<bool>{c.first, c.prev, c.next, c.last}));
        EXPECT_EQ(page->page_combo_control->get_text(), c.combo);
        const auto done = Calls();
        // Exactly one operation may run, so a page change that set off a second one through the
        // drop-down would be caught.
        ASSERT_EQ(done.size(), 1u);
        EXPECT_EQ(done[0], action.rfind("item ", 0) == 0 ? "selected" : action);
    }
}

TEST_F(HistoryPage, ThePreviewSwitchMovesTheListAndIsKeptInTheProfile) {
    // The setting is written before the page opens, because the page takes its starting layout
    // from the profile.
    CConfigManager::GetCurUserConfig().SetInt(L"HistoryManagerPage", L"DisplayRichEdit", 1, true);
    Open();
    // These positions with the preview shown are the measure for everything below.
    const RECT listShown = Rect(page->record_list->list);
    const RECT toggleShown = Rect(page->toggle_button);
    EXPECT_TRUE(page->preview_title->is_visible());
    EXPECT_TRUE(IsWindowVisible(page->display_edit.m_hWnd));
    ExpectMatchesReference(Grab(page->window), "history_manager");
    // Only one page at a time is held in the fixture. Clearing the pointer keeps TearDown away
    // from the deleted page.
    delete page;
    page = nullptr;
    Settle();

    CConfigManager::GetCurUserConfig().SetInt(L"HistoryManagerPage", L"DisplayRichEdit", 0, true);
    Open();
    EXPECT_FALSE(page->preview_title->is_visible());
    EXPECT_FALSE(page->preview_panel->is_visible());
    EXPECT_FALSE(IsWindowVisible(page->display_edit.m_hWnd));
    // Without the preview the switch sits 184 pixels lower and the list's bottom edge grows by the
    // same amount, while its top stays.
    EXPECT_EQ(Rect(page->toggle_button).top, toggleShown.top + 184);
    RECT client{};
    GetClientRect(page->window->get_hwnd(), &client);
    EXPECT_LE(Rect(page->toggle_button).bottom, client.bottom) << "the switch stays whole in the window";
    EXPECT_EQ(Rect(page->record_list->list).bottom, listShown.bottom + 184);
    EXPECT_EQ(Rect(page->record_list->list).top, listShown.top);
    ExpectMatchesReference(Grab(page->window), "history_manager_no_preview");
    // The page opened with the preview off, so three presses save 1, 0 and 1. The positions must
    // then equal those of the first page exactly, so repeated switching may not make the controls
    // drift.
    Press(page->toggle_button);
    EXPECT_EQ(SavedDisplay(), L"1");
    Press(page->toggle_button);
    EXPECT_EQ(SavedDisplay(), L"0");
    Press(page->toggle_button);
    EXPECT_EQ(Rect(page->toggle_button), toggleShown);
    EXPECT_EQ(Rect(page->record_list->list), listShown);
    EXPECT_TRUE(page->preview_title->is_visible());
    EXPECT_TRUE(IsWindowVisible(page->display_edit.m_hWnd));
    EXPECT_EQ(SavedDisplay(), L"1");
}

TEST_F(HistoryPage, ButtonsAndEnterInTheSearchBoxReachTheirOperations) {
    Open();
    Click(page->export_button);
    Click(page->delete_button);
    Click(page->reload_button);
    // The box is still empty, so the log entry is "search " with nothing behind the blank.
    Click(page->search_button);
    // The click gives the box the focus that the committed text and the Enter key need.
    Click(page->search_edit);
    input.Commit(L"会议");
    input.Keys("Enter");
    EXPECT_EQ(Calls(), (std::vector<std::string>{"export", "delete", "reload", "search ", "search 会议"}));
}

TEST_F(HistoryPage, ListEventsBecomeTheWindowsMessagesOnlyInsideCells) {
    Open();
    auto* list = page->record_list->list;
    page->record_list->set_columns({{L"日期", 100}, {L"内容", 300}});
    // Index -1 appends and the result is the row's index. The second row goes in at 0 and pushes
    // this one to row 1, which is why the data 8 is then found at row 0.
    EXPECT_EQ(page->record_list->insert_row({{L"2026-05-10", -1}, {L"你好", -1}}, -1, 7), 0);
    EXPECT_EQ(page->record_list->insert_row({{L"2026-05-09", -1}, {L"早", -1}}, 0, 8), 0);
    EXPECT_EQ(list->get_list()->get_row_data(0), 8);
    // Three cells do not fit two columns, and the row is refused with -1.
    EXPECT_EQ(page->record_list->insert_row({{L"a", -1}, {L"b", -1}, {L"too many", -1}}, -1, 9), -1);
    // Setting up columns and rows may have logged calls of its own; they are thrown away.
    Calls();
    auto* source = list->get_event_source();
    // A click needs a valid row and a valid column, so of the first three only (1, 0) passes; of
    // the two right clicks only (0, 1) does.
    source->fire(ns_quillo_ui::kEventListClick, 1, 0);
    source->fire(ns_quillo_ui::kEventListClick, static_cast<WPARAM>(-1), 0);
    source->fire(ns_quillo_ui::kEventListClick, 1, static_cast<LPARAM>(-1));
    source->fire(ns_quillo_ui::kEventListRightClick, 0, 1);
    source->fire(ns_quillo_ui::kEventListRightClick, static_cast<WPARAM>(-1), 1);
    // A change of the current row is passed on even with -1, unlike a click: no current row is a
    // state the page must hear of.
    source->fire(ns_quillo_ui::kEventListCurrent, static_cast<WPARAM>(-1), 0);
    // The width is the low word alone. MAKELONG(640, 1) is 66176 as a whole, yet 640 must arrive.
    source->fire(ns_quillo_ui::kEventListWidth, MAKELONG(640, 1), 0);
    source->fire(ns_quillo_ui::kEventListOther, 1, 0);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"select 1 0", "rclick 0 1", "select -1 0", "resize 640"}));
}

TEST_F(HistoryPage, TheTreeReportsItsSelectionAndRightClicks) {
    Open();
    ASSERT_TRUE(page->tree_view);
    EXPECT_EQ(GetDlgCtrlID(page->tree_view), 1000);
    TVINSERTSTRUCTW insert{};
    insert.hParent = TVI_ROOT;
    insert.hInsertAfter = TVI_LAST;
    insert.item.mask = TVIF_TEXT | TVIF_PARAM;
    insert.item.pszText = const_cast<wchar_t*>(L"我的好友");
    // The item's own value comes back with the selection and identifies the node.
    insert.item.lParam = 42;
    auto item = reinterpret_cast<HTREEITEM>(SendMessageW(page->tree_view, TVM_INSERTITEMW, 0,
                                                         reinterpret_cast<LPARAM>(&insert)));
    ASSERT_TRUE(item);
    SendMessageW(page->tree_view, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(item));
    // NM_RCLICK is -5 but the header's code is unsigned. The recorder casts it back, so the log
    // reads -5.
    NMHDR click{page->tree_view, 1000, static_cast<UINT>(NM_RCLICK)};
    SendMessageW(page->window->get_hwnd(), WM_NOTIFY, 1000, reinterpret_cast<LPARAM>(&click));
    EXPECT_EQ(Calls(), (std::vector<std::string>{"tree 42", "tree rclick -5"}));
    // The selection is marked handled.
    NMTREEVIEWW change{};
    change.hdr = NMHDR{page->tree_view, 1000, static_cast<UINT>(TVN_SELCHANGEDW)};
    change.itemNew.hItem = item;
    // The value differs from the 42 stored in the tree, which shows that the page takes it from
    // the notification. Calling on_msg directly makes the handled flag visible.
    change.itemNew.lParam = 43;
    bool handled = false;
    page->on_msg(WM_NOTIFY, 1000, reinterpret_cast<LPARAM>(&change), handled);
    EXPECT_TRUE(handled);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"tree 43"}));
}

TEST_F(HistoryPage, ALogoutFreesThePageAlsoWhileAModalLoopOfItsHandlersRuns) {
    // Without a loop.
    Open();
    MsgMgr::Notify(LOGOUT_MSG, 0, false);
    Settle();
    EXPECT_TRUE(deleted);
    // The page has freed itself, so the pointer must not be used again.
    page = nullptr;
    EXPECT_EQ(factory->get_window_count(), 0);

    // During the confirmation box of delete: the box ends first, the handler sees its page is done.
    Open();
    page->deleteBox = true;
    int boxes = 0;
    // The hook runs while the box is up, inside the page's delete handler. The logout may not free
    // the page yet, because that handler is still on the stack; the click then ends the box, and
    // the page is gone after the handler has returned.
    qquilloui::SetModalHook([&](const std::wstring&, ns_quillo_ui::iwindow* box) {
        ++boxes;
        MsgMgr::Notify(LOGOUT_MSG, 0, false);
        EXPECT_FALSE(deleted);
        Click(box->get_root()->find_child(2));
    });
    Click(page->delete_button);
    qquilloui::SetModalHook(nullptr);
    Settle();
    EXPECT_EQ(boxes, 1);
    EXPECT_TRUE(deleted);
    // The missing "after box" shows that the handler stopped as soon as the box was over.
    EXPECT_EQ(Calls(), (std::vector<std::string>{"delete"}));
    page = nullptr;

    // During the export wizard: the logout closes the wizard, then the window.
    Open();
    // The wizard's window is owned by the history window, as for a real modal dialog.
    page->exportWizard = [&] {
        return new RecordingHistory::Wizard(
            factory->get_builder()->create_window(Layout("wizard.xml", Window("", 509, 397)).c_str(), nullptr,
                                                  page->window->get_hwnd()));
    };
    int wizards = 0;
    // Unlike the hook for the box, this one closes nothing itself. The logout has to close the
    // wizard, or its modal loop would not end.
    qquilloui::SetModalHook([&](const std::wstring&, ns_quillo_ui::iwindow*) {
        ++wizards;
        MsgMgr::Notify(LOGOUT_MSG, 0, false);
        EXPECT_FALSE(deleted);
    });
    Click(page->export_button);
    qquilloui::SetModalHook(nullptr);
    Settle();
    EXPECT_EQ(wizards, 1);
    EXPECT_TRUE(deleted);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"export"}));
    page = nullptr;
    // Neither the wizard's window nor the history window may be left behind.
    EXPECT_EQ(factory->get_window_count(), 0);
}

}  // namespace
}  // namespace quillo::test
