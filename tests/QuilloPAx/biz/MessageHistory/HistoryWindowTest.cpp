// The history window on the fake core: its tree, paging over the core's pages, stale and late answers, searches,
// deletions with their boxes and the list menu.
#include <commctrl.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <qwin32ui.h>

#include "QuilloPAx/Main/util/HostText.h"
#include "QuilloPAx/Main/util/MsgMgr.h"
#include "QuilloPAx/UI/MenuManager.h"
#include "QuilloPAx/UI/MessageHistory/history_export_page.h"
#include "QuilloPAx/UI/MessageHistory/history_export_sel_folder_page.h"
#include "QuilloPAx/UI/MessageHistory/history_export_sel_partition_custom_page.h"
#include "QuilloPAx/UI/MessageHistory/history_export_sel_partition_page.h"
#include "QuilloPAx/UI/MsgBox.h"
#include "QuilloPAx/biz/BuddyManage/ContactController.h"
#include "QuilloPAx/biz/MessageHistory/MessageHistoryManager.h"
#include "QuilloPAx/biz/MessageHistory/OldHistoryImport.h"
#include "tests/support/PumpUntil.h"
#include "tests/QuilloPAx/UI/PaxUiTest.h"
#include "tests/support/ChildProgram.h"
#include "tests/support/FakeCoreLink.h"
#include "tests/support/HostLogText.h"
#include "tests/support/ImageFixtures.h"
#include "tests/support/PostsWindow.h"
#include "tests/support/fakezq/FakeZqCore.h"
#include "tests/support/fakezq/FakeZqHistory.h"

namespace quillo::test {
namespace {

constexpr int32_t kFriend = 101, kPending = 102, kStranger = 103;

// Runs the real history window against a fake core with three contacts. Opening the window or
// selecting in its tree queues queries in the fake, and they stay there until a test answers them,
// so a test decides the order and the outcome. Message boxes are answered by a hook that also
// records their texts.
class HistoryWindow : public PaxUi {
protected:
    void SetUp() override {
        PaxUi::SetUp();
        // The install folder: the source's menus beside the theme.
        const std::filesystem::path staged =
            std::filesystem::temp_directory_path() / ("quillo-history-install-" + std::to_string(::getpid()));
        std::filesystem::create_directories(staged);
        // The staged folder is shared by the tests of one process. From the second test on the
        // links are already there, and the error for that is ignored.
        std::error_code ignored;
        std::filesystem::create_directory_symlink(installDir / "menu", staged / "menu", ignored);
        std::filesystem::create_directory_symlink(std::getenv("QUILLO_THEME"), staged / "theme", ignored);
        Util::SetInstallPath(staged.wstring());
        factory->get_resources()->set_folder((staged / "theme" / "default").wstring().c_str());

        // The link and the core must name the same agent. It is the 1 that begins the arguments of
        // the recorded calls.
        core.agents.insert(1);
        link.agent = 1;
        link.loggedIn = true;
        core.personal = FakeZqCore::Personal{L"我", L"", L"360000001", L"13800000000"};
        core.contactGroups = std::vector<FakeZqCore::ContactGroup>{{10, L"同事"}};
        core.contacts = {Contact(kFriend, L"张三", {10}), Contact(kPending, L"李四", {10}),
                         Contact(kStranger, L"路人", {-1})};
        // These two settings mark contacts that cannot be written to: the tree test expects
        // is_no_message for both and not for kFriend.
        core.FindContact(kPending)->relationStatus = 0;
        core.FindContact(kStranger)->relationKind = 3;
        // Loaded only after the records and their relations are complete. A test that changes a
        // contact's number or address later has to clear and load again.
        CContactController::Instance().Load();
        HistoryCalls().clear();
        // A modal box would wait for a user. The hook notes the text of control 4 and clicks the
        // button whose id is in answer, which is read for each box, so a test can change it in
        // between.
        qquilloui::SetModalHook([this](const std::wstring&, ns_quillo_ui::iwindow* box) {
            boxTexts.push_back(box->get_root()->find_child(4)->get_text());
            Click(box->get_root()->find_child(answer));
        });
    }
    void TearDown() override {
        // The window goes first, while the core and the controllers it uses are still there. The
        // pump afterwards lets the manager go as well.
        if (CMessageHistoryManager* m = CMessageHistoryManager::Current())
            if (m->window) get_factory(nullptr)->destroy_window(m->window, 1);
        InputScript::Pump();
        // The hook holds a pointer to this fixture and must not outlive it.
        qquilloui::SetModalHook(nullptr);
        qwin32::SetMenuTrackHandler(nullptr);
        Util::CZqMsgBoxController::Instance().CloseAllMsgBox();
        CContactController::Instance().Clear();
        PaxUi::TearDown();
    }
    // Number and user id follow from the contact id: 101 gives 360000101 and "u101".
    static FakeZqCore::ContactRecord Contact(int32_t id, const std::wstring& nickname, std::vector<int32_t> groups) {
        FakeZqCore::ContactRecord r;
        r.contactId = id;
        r.groupIds = std::move(groups);
        r.nickname = nickname;
        r.sid = std::to_wstring(360000000 + id);
        r.userId = L"u" + std::to_wstring(id);
        return r;
    }
    // With id 0 the window opens on the messages to oneself; with a contact's id that contact is
    // selected in the tree. The reference is good only until the window is destroyed.
    CMessageHistoryManager& Open(int32_t id = 0) {
        CMessageHistoryManager::Show(id, false);
        EXPECT_TRUE(CMessageHistoryManager::Current());
        return *CMessageHistoryManager::Current();
    }

    // Answers every waiting query of an export from a history of n rows "m0" (oldest) .. "m<n-1>", as the core
    // pages it: a page below 1 or past the end is the last one.
    template <class Row, class Result>
    void AnswerAll(const std::wstring& name, int64_t n, int32_t error = 0) {
        FakeHistoryCall call;
        // Loops until no call of this name waits, which also covers a call that a completion has
        // just queued.
        while (TakeHistoryCall(name, call)) {
            // Rounded up, and an empty history still has one page: 31 rows at 30 a page give (31 +
            // 29) / 30 = 2.
            const int64_t pages = n == 0 ? 1 : (n + call.size - 1) / call.size;
            int64_t page = call.page < 1 || call.page > pages ? pages : call.page;
            // The core's pages start at the oldest row. Page 2 of 31 rows begins at 30 and ends at
            // 31, so it holds only "m30".
            const int64_t begin = (page - 1) * call.size, end = std::min<int64_t>(n, begin + call.size);
            // The ids are complete before a pointer into them is taken; a vector that grew later
            // could move the strings and leave the rows pointing at nothing.
            std::vector<std::wstring> ids;
            for (int64_t i = begin; i < end; ++i) ids.push_back(L"m" + std::to_wstring(i));
            std::vector<Row> rows(ids.size());
            for (size_t i = 0; i < ids.size(); ++i) {
                rows[i] = Row{};
                rows[i].id = ids[i].c_str();
                rows[i].year = 2026, rows[i].month = 1, rows[i].day = 2;
            }
            // The index counts from 0 while the query counts from 1. A failed read carries index
            // -1.
            Result result{static_cast<int32_t>(rows.size()), rows.empty() ? nullptr : rows.data(),
                          error ? -1 : static_cast<int32_t>(page - 1), static_cast<int32_t>(pages),
                          static_cast<int32_t>(call.size)};
            call.Complete(error, result);
        }
    }
    void AnswerSelf(int64_t n, int32_t error = 0) {
        AnswerAll<_ZqSelfSmsHistoryMessage, _ZqSelfSmsHistoryMessageResult>(L"ZqQuerySelfSmsHistoryMessage", n, error);
    }
    static std::vector<std::wstring> Ids(const CMessageHistoryManager& m) {
        std::vector<std::wstring> ids;
        for (const HistoryRow& row : m.page_rows()) ids.push_back(row.id);
        return ids;
    }
    // The end is not included: Range(1, 31) is "m1" to "m30".
    static std::vector<std::wstring> Range(int64_t begin, int64_t end) {
        std::vector<std::wstring> ids;
        for (int64_t i = begin; i < end; ++i) ids.push_back(L"m" + std::to_wstring(i));
        return ids;
    }
    // Selecting goes through the tree control, so the window hears of it as it would from a user
    // and queries the chosen category.
    void Select(CMessageHistoryManager& m, HTREEITEM item) { TreeView_SelectItem(m.tree_view, item); }
    // The history names one group the user left: 5001 "老群".
    static void AnswerGroupInfoWithLeftGroup() {
        // Opening the window queues this query, so the helper is called after Open; without a
        // waiting call it fails the test.
        FakeHistoryCall call;
        ASSERT_TRUE(TakeHistoryCall(L"ZqQueryHistoryGroupInfo", call));
        const _ZqHistoryGroupInfoArgs groups[] = {{5001, L"老群"}};
        call.Complete(0, _ZqHistoryGroupInfoResult{1, groups});
    }

    FakeZqCore core;
    FakeCoreLink link;
    std::vector<std::wstring> boxTexts;
    int answer = 2;  // OK
};

// The window counts its pages from the newest row, so the last page is full and the first holds
// the remainder. 65 rows make pages of 5, 30 and 30, and 50000 rows make 20 + 1666 * 30, which is
// 1667 pages. The core counts from the oldest row, so the two kinds of page do not line up.
TEST_F(HistoryWindow, OpensOnTheNewestPageAndPagesBackToTheOldestRows) {
    const struct {
        int64_t n;
        int32_t pages;
        std::vector<std::wstring> last, first;
    } cases[] = {
        {0, 1, {}, {}},
        {30, 1, Range(0, 30), Range(0, 30)},
        {31, 2, Range(1, 31), Range(0, 1)},
        {65, 3, Range(35, 65), Range(0, 5)},
        {50000, 1667, Range(49970, 50000), Range(0, 20)},
    };
    for (const auto& c : cases) {
        CMessageHistoryManager& m = Open();
        AnswerSelf(c.n);
        EXPECT_EQ(m.category(), CMessageHistoryManager::kSelf);
        // The row count is that of the whole history, not of the page shown.
        EXPECT_EQ(m.row_count(), c.n);
        EXPECT_EQ(m.page_count, c.pages) << c.n;
        EXPECT_EQ(m.current_page, c.pages);
        EXPECT_EQ(Ids(m), c.last) << c.n;
        EXPECT_EQ(m.count_label->get_text(), std::to_wstring(c.n));
        EXPECT_EQ(m.delete_button->is_enabled(), c.n > 0);
        // Turning to another page queues a new query, so the answer has to be given again before
        // the rows are compared.
        m.on_first_page();
        AnswerSelf(c.n);
        EXPECT_EQ(Ids(m), c.first) << c.n;
        if (c.n == 50000) {
            m.page_combo->set_cur_sel(2);  // page 3
            m.on_page_selected();
            AnswerSelf(c.n);
            // These rows span two of the core's pages of 30, rows 30 to 59 and 60 to 89.
            EXPECT_EQ(Ids(m), Range(50, 80));  // rows 20 + 30 .. 20 + 60
        }
    }
}

TEST_F(HistoryWindow, OnlyTheLatestQueryIsShownAndAFailedReadKeepsTheList) {
    CMessageHistoryManager& m = Open();
    // The queries of the opening and of this selection are both overtaken by the selection after
    // it.
    Select(m, m.system_item());
    Select(m, m.self_item());
    AnswerSelf(3);
    // The system messages arrive last, after the category has changed back. Their 40 rows must not
    // replace the three on show.
    AnswerAll<_ZqSystemHistoryMessage, _ZqSystemHistoryMessageResult>(L"ZqQuerySystemHistoryMessage", 40);
    EXPECT_EQ(m.category(), CMessageHistoryManager::kSelf);
    EXPECT_EQ(Ids(m), Range(0, 3));
    m.on_reload();
    // A failed read after a good one: rows and count stay as they were, where an empty list would
    // look like an empty history.
    AnswerSelf(5, -1);
    EXPECT_EQ(Ids(m), Range(0, 3));
    EXPECT_EQ(m.row_count(), 3);
}

TEST_F(HistoryWindow, TheDetailHeaderLeavesOutEmptyPartsUntilTheUserChoosesARow) {
    CMessageHistoryManager& m = Open();
    AnswerSelf(3);
    // The page shows its last row: an SMS to oneself names no sender and no receivers.
    EXPECT_EQ(m.preview_title->get_text(), L"日期: 2026-01-02  时间: 00:00:00");
    // Selection counts from 0, so 2 is the last of the three rows.
    EXPECT_EQ(m.record_list->list->get_list()->get_selected(), 2);
    // Chosen by the user, a row shows all four parts.
    m.record_list->list->get_list()->select(1);
    EXPECT_EQ(m.preview_title->get_text(), L"日期: 2026-01-02  时间: 00:00:00  发信人:   收信人: ");
}

TEST_F(HistoryWindow, AnAnswerAfterTheWindowClosedIsDropped) {
    // Opening has queued two queries, for the messages to oneself and for the groups. Both stay in
    // the fake after the window is gone and are completed below.
    CMessageHistoryManager& m = Open();
    get_factory(nullptr)->destroy_window(m.window, 1);
    InputScript::Pump();
    EXPECT_EQ(CMessageHistoryManager::Current(), nullptr);
    AnswerSelf(3);  // under the sanitizers: nothing reaches the gone manager
    FakeHistoryCall call;
    ASSERT_TRUE(TakeHistoryCall(L"ZqQueryHistoryGroupInfo", call));
    call.Complete(0, _ZqHistoryGroupInfoResult{0, nullptr});
}

TEST_F(HistoryWindow, TheTreeHoldsContactsStrangersLastAndGroupsKnownOnlyFromTheHistory) {
    // Only the stranger has a portrait in the core, so its picture must come to differ from that
    // of kFriend.
    const QByteArray jpeg = images::Jpeg(96, 96);
    core.contactPortraits[kStranger] = {kStranger, std::vector<uint8_t>(jpeg.begin(), jpeg.end())};
    CMessageHistoryManager& m = Open(kPending);
    // A portrait shows once its row does: the strangers' group opens with the stranger's own picture.
    const auto image = [&m](HTREEITEM item) {
        TVITEMW tv{};
        tv.mask = TVIF_HANDLE | TVIF_IMAGE;
        tv.hItem = item;
        TreeView_GetItem(m.tree_view, &tv);
        return tv.iImage;
    };
    // The image index is read while the group is still closed, to be compared with the one after
    // it opens.
    const int before = image(m.contact_item(kStranger));
    TreeView_Expand(m.tree_view, TreeView_GetParent(m.tree_view, m.contact_item(kStranger)), TVE_EXPAND);
    EXPECT_NE(image(m.contact_item(kStranger)), before);
    EXPECT_NE(image(m.contact_item(kStranger)), image(m.contact_item(kFriend)));
    EXPECT_EQ(TreeView_GetSelection(m.tree_view), m.contact_item(kPending));
    EXPECT_FALSE(m.is_no_message(m.contact_item(kFriend)));
    EXPECT_TRUE(m.is_no_message(m.contact_item(kPending)));
    EXPECT_TRUE(m.is_no_message(m.contact_item(kStranger)));
    AnswerGroupInfoWithLeftGroup();
    // The item exists only once the group query has been answered: the contacts come from the
    // controller, this group from the history alone.
    HTREEITEM left = m.history_group_item(5001);
    ASSERT_TRUE(left);
    EXPECT_EQ(TreeView_GetParent(m.tree_view, left), m.groups_item());
    // The branches are opened so that the picture taken below shows their rows.
    TreeView_Expand(m.tree_view, TreeView_GetParent(m.tree_view, m.contact_item(kFriend)), TVE_EXPAND);
    TreeView_Expand(m.tree_view, m.groups_item(), TVE_EXPAND);
    InputScript::Pump();
    // QUILLO_TEST_OUTPUT must be set, since a string cannot be built from a null pointer.
    const std::string output = std::getenv("QUILLO_TEST_OUTPUT");
    std::filesystem::create_directories(output);
    EXPECT_TRUE(qwin32::GrabWindowToPng(m.window->get_hwnd(), output + "/history-window.png"));
    Select(m, left);
    FakeHistoryCall call;
    // A group is read by its number, and page 0 asks for the newest rows, which the core finds on
    // its last page.
    ASSERT_TRUE(TakeHistoryCall(L"ZqQueryGroupHistoryMessage", call));
    EXPECT_EQ(call.subject, 5001);
    EXPECT_EQ(call.page, 0);
}

// Each case selects a category, deletes it, and checks the calls to the core, the boxes and the
// reading afterwards. The file messages take two calls, one for each of two kinds, but end in a
// single box.
TEST_F(HistoryWindow, DeletionsAskFirstAndReportEveryOutcome) {
    const struct {
        HTREEITEM (CMessageHistoryManager::*item)() const;
        std::string failing;
        std::vector<std::wstring> calls;
        std::wstring box;
    } cases[] = {
        {&CMessageHistoryManager::add_buddy_item, "ZqClearHistoryMessage:0x100", {L"ZqClearHistoryMessage(1, 0x100)"},
         L"删除历史记录失败，错误码：-1"},
        {&CMessageHistoryManager::file_item, "", {L"ZqClearHistoryMessage(1, 0x10)", L"ZqClearHistoryMessage(1, 0x20)"},
         L"已经成功删除所有文件消息。"},
        {&CMessageHistoryManager::self_item, "", {L"ZqDeleteSelfSmsHistoryMessage(1)"},
         L"已经成功删除所有给自己发送的短信历史。"},
    };
    for (const auto& c : cases) {
        CMessageHistoryManager& m = Open();
        AnswerSelf(1);
        Select(m, (m.*c.item)());
        // Selecting has queued a query of its own. It is dropped here so that the check at the end
        // sees only those made after the deletion.
        HistoryCalls().clear();
        // The part after the colon limits the failure to that one argument.
        if (!c.failing.empty()) core.SetResult(c.failing, -1);
        core.ClearLines();
        boxTexts.clear();
        m.on_delete();
        std::vector<std::wstring> calls;
        for (const std::wstring& line : core.Lines())
            if (line.find(L"Delete") != std::wstring::npos || line.find(L"Clear") != std::wstring::npos)
                calls.push_back(line);
        EXPECT_EQ(calls, c.calls);
        // The first box asks and the hook agrees; the second tells the outcome, the error code
        // included.
        ASSERT_EQ(boxTexts.size(), 2u);
        EXPECT_EQ(boxTexts[1], c.box);
        EXPECT_FALSE(HistoryCalls().empty());  // the category is read again
        // Put back so that the next case, which may use the same function, does not inherit the
        // failure.
        if (!c.failing.empty()) core.SetResult(c.failing, 0);
    }
}

TEST_F(HistoryWindow, TheListMenuDeletesTheRowUnderTheCursorAndReloads) {
    CMessageHistoryManager& m = Open();
    AnswerSelf(31);
    // With 31 rows the first page holds the single row "m0", so the row under the cursor is known
    // without measuring the list.
    m.on_first_page();
    AnswerSelf(31);
    // Stands in for the user's pick by returning the command id that the menu manager holds for
    // the delete entry.
    qwin32::SetMenuTrackHandler([](HMENU, UINT, POINT, HWND) {
        return static_cast<UINT>(CMenuManager::Instance().GetCommandId(L"ID_DELETE_MSG"));
    });
    core.ClearLines();
    m.on_list_rclick(0, 0);
    EXPECT_EQ(core.Count(L"ZqDeleteHistoryMessage(1, \"m0\")"), 1u);
    EXPECT_EQ(boxTexts, std::vector<std::wstring>{L"您是否要删除这条记录?"});
    // The reload asks for page 0, the newest rows, although the oldest page was on show when the
    // row was deleted.
    EXPECT_EQ(core.Count(L"ZqQuerySelfSmsHistoryMessage(1, 0, 30)"), 1u);
}

TEST_F(HistoryWindow, TheWizardExportsEverythingIntoADatedFolderAndShowsTheOutcome) {
    CMessageHistoryManager& m = Open();
    AnswerSelf(0);
    // The group must be known before the wizard starts, as exporting everything covers the groups
    // that the tree has learnt of.
    AnswerGroupInfoWithLeftGroup();
    const std::filesystem::path out =
        std::filesystem::temp_directory_path() / ("quillo-history-wizard-" + std::to_string(::getpid()));
    // What an earlier run left would break the check that exactly one dated folder is made.
    std::filesystem::remove_all(out);
    std::vector<std::wstring> statuses;
    // Replaces the fixture's hook. The wizard is modal, so on_export returns only after it has
    // closed, and its steps have to be driven from inside the hook.
    qquilloui::SetModalHook([&](const std::wstring&, ns_quillo_ui::iwindow* shown) {
        auto* wizard = dynamic_cast<history_export_page*>(m.export_page);
        ASSERT_TRUE(wizard && wizard->window == shown);
        wizard->on_next();  // the format: XML
        ASSERT_EQ(wizard->step, 2);
        // Choice 1 exports everything, so the wizard goes from step 2 straight to step 4; step 3
        // is the selection of single items.
        wizard->partition_page->choice = 1;  // all of it: the selection is skipped
        wizard->on_next();
        ASSERT_EQ(wizard->step, 4);
        wizard->folder_page->folder_edit->set_text(out.wstring().c_str());
        wizard->on_next();
        ASSERT_EQ(wizard->step, 5);
        statuses.push_back(wizard->status());
        // Every kind, every contact and the group known only from the history were asked for. The reads of the
        // kinds and the group fail; the contacts' reads end.
        for (const wchar_t* name : {L"ZqQuerySelfSmsHistoryMessage", L"ZqQuerySystemHistoryMessage",
                                    L"ZqQueryAddBuddyHistoryMessage", L"ZqQueryTransferFilesHistoryMessage",
                                    L"ZqQueryInviteGroupHistoryMessage", L"ZqQueryGroupHistoryMessage"}) {
            FakeHistoryCall call;
            ASSERT_TRUE(TakeHistoryCall(name, call)) << name;
            EXPECT_EQ(call.size, 10000u);
            if (call.name == L"ZqQueryGroupHistoryMessage") {
                EXPECT_EQ(call.subject, 5001);
            }
            call.Complete(-1, _ZqSelfSmsHistoryMessageResult{0, nullptr, -1, 1, 10000});
        }
        EXPECT_TRUE(HistoryCalls().empty());
        // The contacts' queries wait in a list of their own in the core, one for each of the three
        // contacts.
        EXPECT_EQ(core.historyRequests.size(), 3u);
        // Runs until nothing waits, so queries for further pages would be answered too.
        while (core.CompleteHistory()) {
        }
        statuses.push_back(wizard->status());
        wizard->on_next();  // 完成
    });
    m.on_export();
    // The end page showed the run going, then named the files that failed.
    ASSERT_EQ(statuses.size(), 2u);
    EXPECT_EQ(statuses[0].find(L"正在导出"), 0u);
    // Six failures: the five kinds of message and the one group.
    EXPECT_EQ(statuses[1].find(L"导出未全部完成：6 个文件失败（"), 0u) << statuses[1];
    std::vector<std::string> folders;
    for (const auto& entry : std::filesystem::directory_iterator(out)) folders.push_back(entry.path().filename().string());
    ASSERT_EQ(folders.size(), 1u);
    // Four digits of the year and two each for month, day, hour, minute and second, as in
    // 20100203040506.
    EXPECT_EQ(folders[0].size(), 14u);
    EXPECT_TRUE(std::filesystem::exists(out / folders[0] / "MessageLog.xsl"));
    // A file whose read failed is not left in the folder.
    std::wstring files;
    for (const auto& entry : std::filesystem::directory_iterator(out / folders[0]))
        files += Util::Utf8ToWide(entry.path().filename().string()) + L"|";
    for (const wchar_t* name : {L"给自己发短信记录", L"系统消息", L"添加好友记录", L"文件传输记录", L"邀请加入群记录"}) {
        EXPECT_NE(statuses[1].find(name), std::wstring::npos) << name;
        EXPECT_EQ(files.find(name), std::wstring::npos) << files;
    }
    std::filesystem::remove_all(out);
}

TEST_F(HistoryWindow, TheSelectionPageTicksWhatAnItemHoldsAndEnablesNextOnlyWhileSomethingIsTicked) {
    CMessageHistoryManager& m = Open();
    AnswerSelf(0);
    AnswerGroupInfoWithLeftGroup();
    // A failed ASSERT inside the hook leaves only the hook. The flag shows at the end that it ran
    // through to its last check.
    bool ran = false;
    qquilloui::SetModalHook([&](const std::wstring&, ns_quillo_ui::iwindow* shown) {
        auto* wizard = dynamic_cast<history_export_page*>(m.export_page);
        ASSERT_TRUE(wizard && wizard->window == shown);
        wizard->on_next();
        wizard->partition_page->choice = 0;  // a part of it
        wizard->on_next();
        ASSERT_EQ(wizard->step, 3);
        ASSERT_TRUE(wizard->custom_page);
        history_export_sel_partition_custom_page& page = *wizard->custom_page;
        const HWND tree = page.tree;
        ASSERT_EQ(page.contact_items.size(), 3u);  // 张三 and 李四 in 同事, 路人 among the strangers
        ASSERT_EQ(page.group_items.size(), 1u);    // the group known only from the history
        // Counts the ticked items of a set by asking the page about each, so it sees what the tree
        // shows and not a stored selection.
        const auto count = [&](const std::set<HTREEITEM>& items) {
            return std::count_if(items.begin(), items.end(), [&](HTREEITEM item) { return page.ticked(item); });
        };
        // A click as the user's mouse gives it, on the item's check box or on its text.
        const auto click = [&](HTREEITEM item, bool box) {
            RECT r{};
            // TRUE asks for the rectangle of the text alone, so the point taken from it lies just
            // inside the text.
            ASSERT_TRUE(TreeView_GetItemRect(tree, item, &r, TRUE));
            TVHITTESTINFO hit{};
            hit.pt = POINT{r.left + 2, (r.top + r.bottom) / 2};
            // The tree gives no rectangle for a check box. The point moves left from the text one
            // pixel at a time until the hit test reports this item's state icon, and a click there
            // changes the tick.
            while (box && hit.pt.x > 0) {
                --hit.pt.x;
                if (TreeView_HitTest(tree, &hit) == item && (hit.flags & TVHT_ONITEMSTATEICON)) break;
            }
            POINT at = hit.pt;
            // The input script works in screen coordinates, the hit test in those of the tree.
            ClientToScreen(tree, &at);
            input.Click(at.x, at.y);
        };
        // The steps build on one another: a row gives the ticks after its own click and those
        // before it. Clicking a parent ticks what it holds, and clicking it again clears that.
        // Next stays enabled as long as any tick is left.
        const struct {
            HTREEITEM item;
            bool box;
            long contacts, groups;
            bool system, self, next;
        } steps[] = {
            {page.my_groups_item, true, 0, 1, false, false, true},
            {page.my_groups_item, true, 0, 0, false, false, false},
            {page.contacts_item, true, 3, 0, false, false, true},
            {page.other_item, true, 3, 0, true, false, true},
            {page.contacts_item, true, 0, 0, true, false, true},  // the system messages keep Next
            {page.other_item, true, 0, 0, false, false, false},
            {page.myself_item, false, 0, 0, false, false, false},  // its text: nothing changes
            {page.myself_item, true, 0, 0, false, true, true},
        };
        int n = 0;
        for (const auto& step : steps) {
            click(step.item, step.box);
            EXPECT_EQ(count(page.contact_items), step.contacts) << n;
            EXPECT_EQ(count(page.group_items), step.groups) << n;
            for (HTREEITEM kind : {page.system_item, page.add_buddy_item, page.file_item, page.invite_item})
                EXPECT_EQ(page.ticked(kind), step.system) << n;
            EXPECT_EQ(page.ticked(page.myself_item), step.self) << n;
            EXPECT_EQ(wizard->next_allowed, step.next) << n;
            EXPECT_EQ(wizard->next_button->is_enabled(), step.next) << n;
            ++n;
        }
        // The ticks become the selection: the left group by its number.
        click(page.my_groups_item, true);
        ExportSelection selection;
        page.collect(selection);
        EXPECT_EQ(selection.groups, std::vector<int32_t>{5001});
        EXPECT_TRUE(selection.contacts.empty());
        EXPECT_TRUE(selection.self_sms);
        EXPECT_FALSE(selection.system_messages);
        ran = true;
        // Closing the wizard ends the modal loop and lets on_export return.
        wizard->close();
    });
    m.on_export();
    EXPECT_TRUE(ran);
}


// Makes a keyed database of the older client with the companion program (four rows, one of another kind).
bool MakeOldHistory(const std::filesystem::path& file, std::string key) {
    // The companion program writes into an existing folder, so that is made first. True means that
    // it ended with exit code 0.
    std::filesystem::create_directories(file.parent_path());
    return RunChildProgram({QUILLO_OLDHISTORY_FIXTURE, file.string(), std::move(key), "rows"}, "/dev/null",
                           "/dev/null") == 0;
}

std::string Bytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Goes through the import's outcomes in turn on one file path: a key that doesn't open the file, a
// batch the core refuses, a batch it stores, and no file at all. The file may disappear only after
// the third.
TEST_F(HistoryWindow, OpeningItImportsTheOlderHistoryOnceAndItsFileGoesOnlyWhenEveryRowIsStored) {
    PostsWindow posts;
    // The controller looks contacts up by these two values: a receiver with this number is
    // expected to come out with this address.
    core.FindContact(kFriend)->sid = L"13900139000";
    core.FindContact(kFriend)->uri = L"sip:360000101@example.com;p=101";
    // The controller was filled in SetUp, before these changes, and has to read the contact again.
    CContactController::Instance().Clear();
    CContactController::Instance().Load();
    OldHistorySettings& settings = GetOldHistorySettings();
    settings.tool = QUILLO_OLDHISTORY_TOOL;
    // The folder and the key both follow from the user's own number, the one given to the core's
    // personal record in SetUp.
    const std::filesystem::path folder(Util::ToFsPath(OldHistoryImport::UserFolder(L"360000001")));
    const std::filesystem::path file = folder / "msg.db";
    auto& imports = HistoryImports();
    imports.clear();
    // Each opening of the window tries once; the import ends before the window closes.
    const auto open = [&] {
        CMessageHistoryManager& m = Open();
        // Waits for whichever comes first: a batch waiting in the core, or the end of an import
        // that had nothing to send.
        EXPECT_TRUE(PumpUntil([&] { return !imports.empty() || !OldHistoryImport::Running(); }));
        return &m;
    };
    const auto close = [&](CMessageHistoryManager* m) {
        // The import has to end before the window goes, so that the file checks afterwards see its
        // final state.
        EXPECT_TRUE(PumpUntil([] { return !OldHistoryImport::Running(); }));
        get_factory(nullptr)->destroy_window(m->window, 1);
        InputScript::Pump();
    };
    const auto complete = [&](int32_t result) {
        // Copied and taken out before the completion runs, since that may queue another batch into
        // the same list.
        FakeImportCall call = imports.front();
        imports.erase(imports.begin());
        _ZqAsyncArgs args = call.args;
        args.result = result;
        call.completion(args);
        return call.messages;
    };

    // A wrong key: nothing imported, the file unchanged, the window usable.
    ASSERT_TRUE(MakeOldHistory(file, "not the key"));
    const std::string locked = Bytes(file);
    CMessageHistoryManager* m = open();
    EXPECT_TRUE(imports.empty());
    EXPECT_TRUE(m->window);
    close(m);
    // A file that couldn't be read must stay byte for byte as it was, because it is still the only
    // copy.
    EXPECT_EQ(Bytes(file), locked);

    // The right key and a batch the core fails: the file stays beside its byte-identical backup.
    std::filesystem::remove(file);
    ASSERT_TRUE(MakeOldHistory(file, OldHistoryImport::MakeKey(L"360000001")));
    const std::string original = Bytes(file);
    m = open();
    ASSERT_EQ(imports.size(), 1u);
    // The core refuses the batch, so its rows count as not stored. They are kept to compare with
    // those of the next try.
    const std::vector<FakeImportedMessage> first = complete(-1);
    close(m);
    EXPECT_EQ(Bytes(file), original);
    EXPECT_EQ(Bytes(folder / "msgBackup.db"), original);

    // Opened again: the same rows with the same ids, and once stored the file goes.
    m = open();
    ASSERT_EQ(imports.size(), 1u);
    const std::vector<FakeImportedMessage> rows = complete(0);
    close(m);
    EXPECT_FALSE(std::filesystem::exists(file));
    // The database holds four rows; the one of another kind is not imported.
    ASSERT_EQ(rows.size(), 3u);
    ASSERT_EQ(first.size(), 3u);
    // The ids must not depend on the attempt: a batch sent again then names the same messages, not
    // new ones.
    for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].id, first[i].id);
    // A known number becomes its address; an unknown one stays bare.
    EXPECT_EQ(rows[0].receivers, (std::vector<std::pair<std::wstring, std::wstring>>{
                                     {L"Bob", L"sip:360000101@example.com;p=101"}, {L"Carol", L"13700137000"}}));
    EXPECT_EQ(rows[1].groupId, L"12345678");

    // Nothing is left to import.
    m = open();
    EXPECT_TRUE(imports.empty());
    close(m);
    // The log tells what kept the file, and never holds the key or its digest.
    const std::wstring log = HostLogText();
    EXPECT_NE(log.find(L"The older history was not read"), std::wstring::npos);
    EXPECT_NE(log.find(L"An import batch of the older history failed"), std::wstring::npos);
    const std::string key = OldHistoryImport::MakeKey(L"360000001");
    // The 32 characters from position 14 are also searched for alone, since a log that held only
    // this part would pass the check for the whole key.
    for (const std::string& secret : {key, key.substr(14, 32)})
        EXPECT_EQ(log.find(std::wstring(secret.begin(), secret.end())), std::wstring::npos) << secret;
    posts.Destroy();
    // The settings are shared by the whole process. Without a tool path, windows opened by later
    // tests have no import program to run.
    settings.tool.clear();
}

}  // namespace
}  // namespace quillo::test
