// The group search dialog on the fake core and the real wizard: the criteria it sends, paging through the answer,
// the counts shown, number searches and answers that come for a window closed since.
#include "QuilloPAx/biz/Cluster/SearchClusterDlg.h"

#include "QuilloPAx/UI/group_search_join_page.h"
#include "QuilloPAx/UI/group_search_main_page.h"
#include "QuilloPAx/biz/Cluster/ClusterHost.h"
#include "QuilloPAx/biz/Cluster/JoinClusterDlg.h"
#include "tests/QuilloPAx/biz/ClusterDialogsFixture.h"

#include <string>
#include <vector>

namespace quillo::test {
namespace {

// Exercises the search dialog against a directory of 25 made-up groups. A search is recorded by
// the fake core as a text line and waits there until the test completes it, so the tests can check
// the request, the waiting text and the filled list one after another. The answer finds its dialog
// through the context of the window that asked. The search and join dialogs are single shared
// instances, so SetUp shows the search dialog and TearDown closes both to keep their state out of
// the next test.
class SearchClusterDlgTest : public ClusterDialogs {
protected:
    void SetUp() override {
        ClusterDialogs::SetUp();
        // Two top categories with their subcategories; the ids 1, 2, 11, 21 and 22 are what the
        // searches send and what the category column is worked out from.
        core.pgroupCategories = std::vector<FakeZqCore::PGroupCategoryRecord>{
            {L"1", L"娱乐", {{L"11", L"音乐"}}}, {L"2", L"行业", {{L"21", L"IT"}, {L"22", L"金融"}}}};
        // 25 groups at 10 to a page give pages of 10, 10 and 5. Their numbers run from 10000 to
        // 10024, so the last digits tell the row.
        for (uint32_t i = 0; i < 25; ++i) {
            FakeZqCore::PGroupFound group;
            group.number = 10000 + i;
            group.name = L"读书群" + std::to_wstring(i);
            // Group 0 gets a subcategory id, group 1 a top category id, and the rest an id found
            // in neither, one for each form of the category column.
            group.category = i == 0 ? L"21" : i == 1 ? L"1" : L"99";
            // The join policy cycles through 1, 2 and 3 by row: row 3 gets 1 and row 5 gets 3,
            // which the join test relies on.
            group.validType = static_cast<uint8_t>(1 + i % 3);
            group.memberCount = static_cast<int32_t>(i);
            core.directory.push_back(group);
        }
        dialog.Show();
        ASSERT_NE(dialog.GetPage(), nullptr);
        Track(dialog.GetPage()->get_window());
    }
    void TearDown() override {
        CJoinClusterDlg::Instance().Close();
        dialog.Close();
        ClusterDialogs::TearDown();
    }
    // Fetched anew on each call, because closing and showing the dialog gives it another page. The
    // dialog must be open.
    group_search_main_page& Page() { return *dialog.GetPage(); }
    group_search_display_page& Display() { return *Page().display_page(); }
    std::wstring Status() { return Display().control(3)->get_text(); }
    bool NextPageEnabled() { return Display().control(5)->is_enabled(); }
    int Rows() { return Display().control(4)->get_list()->get_row_count(); }
    std::wstring Cell(int row, int column) { return Display().control(4)->get_list()->get_cell_text(row, column); }
    // The search calls since the last look.
    std::vector<std::wstring> Searches() { return Calls(L"ZqSearch"); }
    void SearchKeyword(const std::wstring& keyword) {
        Page().search_page()->control(8)->set_text(keyword.c_str());
        // Cleared after the text is set and just before the click, so that the next look finds
        // what the click itself sent.
        core.ClearLines();
        ClickOn(Page().control(8));
    }
    void SearchNumber(const std::wstring& number) {
        // Switches to the number search first; the same button, control 8, then sends either kind.
        ClickOn(Page().search_page()->control(5));
        Page().search_page()->control(100)->set_text(number.c_str());
        core.ClearLines();
        ClickOn(Page().control(8));
    }

    CSearchClusterDlg& dialog = CSearchClusterDlg::Instance();
};

TEST_F(SearchClusterDlgTest, KeywordResultsPageThroughAndStartAgainAfterTheLast) {
    SearchKeyword(L"读书");
    // With no category chosen the first request carries "-1", unlike the later pages below, which
    // carry an empty id.
    EXPECT_EQ(Searches(), std::vector<std::wstring>{L"ZqSearchPGroup(1, \"-1\", \"读书\", 0)"});
    EXPECT_EQ(Status(), L"搜索结果正在获取中！");
    ASSERT_TRUE(core.CompleteSearch());
    EXPECT_EQ(Status(), L"搜索结果中符合你的条件共25个！");
    EXPECT_TRUE(NextPageEnabled());
    ASSERT_EQ(Rows(), 10);
    // Id 21 is a subcategory, so the column names both levels. Row 1 has just the top category and
    // row 2 an unknown id, and the missing levels read 其他.
    EXPECT_EQ(std::vector<std::wstring>({Cell(0, 0), Cell(0, 1), Cell(0, 2), Cell(0, 3), Cell(0, 4)}),
              (std::vector<std::wstring>{L"否", L"0/100", L"10000", L"读书群0", L"行业/IT"}));
    EXPECT_EQ(Cell(1, 4), L"娱乐/其他");
    EXPECT_EQ(Cell(2, 4), L"其他/其他");
    // The first column follows the policy: 1 gives 否, 2 gives 全部拒绝 and 3 gives 是.
    EXPECT_EQ(Cell(1, 0), L"全部拒绝");
    EXPECT_EQ(Cell(2, 0), L"是");
    PixelProbe(Grab(Page().get_window())).Save("search_cluster_results");

    // Later pages leave an unchosen category out; after the last page the first comes again.
    for (int32_t page : {1, 2, 0}) {
        SCOPED_TRACE(page);
        dialog.NextPage();
        EXPECT_EQ(Searches(), std::vector<std::wstring>{L"ZqSearchPGroup(1, \"\", \"读书\", " + std::to_wstring(page) +
                                                        L")"});
        ASSERT_TRUE(core.CompleteSearch());
        EXPECT_EQ(Rows(), page == 2 ? 5 : 10);
        // After the short last page the number stands at -1, one before the first page, so the
        // next request asks for -1 + 1 = 0.
        EXPECT_EQ(dialog.GetPageNumber(), page == 2 ? -1 : page);
    }
}

TEST_F(SearchClusterDlgTest, TheCountsDecideTheTextAndTheNextPageLink) {
    struct Case {
        uint32_t total;
        std::wstring status;
        bool nextPage;
    };
    // The values sit on either side of two borders: the link appears from 11, one more than a page
    // holds, and from 60 the text stops giving the exact count.
    const Case cases[] = {{0, L"搜索结果中符合你的条件共0个！", false},
                          {10, L"搜索结果中符合你的条件共10个！", false},
                          {11, L"搜索结果中符合你的条件共11个！", true},
                          {59, L"搜索结果中符合你的条件共59个！", true},
                          {60, L"搜索结果中符合你的条件超过60个！", true}};
    SearchKeyword(L"读书");
    // The answers below are made by hand and must carry the context of the window that searched,
    // or they would be dropped.
    const intptr_t window = core.pgroupSearches.at(0).args.context;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.total);
        // The list pointer is null in these answers, so the status and the link can depend on the
        // total alone.
        CSearchClusterDlg::OnSearchResult(_ZqAsyncArgs{1, window, 0},
                                          _ZqPGroupSearchResult{nullptr, 0, 10, static_cast<int32_t>(c.total)});
        EXPECT_EQ(Status(), c.status);
        EXPECT_EQ(NextPageEnabled(), c.nextPage);
    }
}

TEST_F(SearchClusterDlgTest, ACategoryChoiceSendsItsIdOnEveryPage) {
    // The category is set before the subcategory, whose entries belong to it. Index 2 picks the
    // second loaded record in both boxes, as entry 0 comes before them, which leads to 行业 and then
    // to id 22.
    Page().search_page()->category_box().set_cur_sel(2);
    Page().search_page()->sub_category_box().set_cur_sel(2);
    SearchKeyword(L"读书");
    EXPECT_EQ(Searches(), std::vector<std::wstring>{L"ZqSearchPGroup(1, \"22\", \"读书\", 0)"});
    dialog.NextPage();
    EXPECT_EQ(Searches(), std::vector<std::wstring>{L"ZqSearchPGroup(1, \"22\", \"读书\", 1)"});
}

TEST_F(SearchClusterDlgTest, NumberSearchesTrimAndRefuseWhatNoGroupCanHave) {
    SearchNumber(L" 10003 ");
    EXPECT_EQ(Searches(), std::vector<std::wstring>{L"ZqSearchPGroupById(1, 10003)"});
    ASSERT_TRUE(core.CompleteSearchById());
    EXPECT_EQ(Status(), L"搜索结果中符合你的条件共1个！");
    ASSERT_EQ(Rows(), 1);
    EXPECT_EQ(Cell(0, 3), L"读书群3");

    // One is a single step above the largest 32-bit signed value and the other comes to zero.
    // Neither is sent; the dialog shows an empty result at once.
    for (const wchar_t* number : {L"2147483648", L"00000"}) {
        // Leaves the results of the previous search, so that the number can be entered again.
        ClickOn(Page().control(7));
        SearchNumber(number);
        EXPECT_TRUE(Searches().empty()) << number;
        EXPECT_EQ(Status(), L"搜索结果中符合你的条件共0个！");
        EXPECT_EQ(Rows(), 0);
        // On the results page control 8 is the join button, which has nothing to act on without
        // rows.
        EXPECT_FALSE(Page().control(8)->is_enabled());
    }
    EXPECT_EQ(CSearchClusterDlg::ParseGroupNumber(L"2147483647"), 2147483647);
    EXPECT_FALSE(CSearchClusterDlg::ParseGroupNumber(L"12a45"));
}

TEST_F(SearchClusterDlgTest, AnAnswerForAClosedWindowIsDropped) {
    SearchKeyword(L"读书");
    dialog.Close();
    dialog.Show();
    Track(dialog.GetPage()->get_window());
    ASSERT_TRUE(core.CompleteSearch());
    // The new window has not searched, and this is the text it starts with. The late answer names
    // the closed window's context, so neither the text nor the rows change.
    EXPECT_EQ(Status(), L"搜索结果正在获取中！");
    EXPECT_EQ(Rows(), 0);
}

TEST_F(SearchClusterDlgTest, JoiningSendsTheNoteWhereThePolicyAsksAndReportsTheAnswer) {
    std::vector<std::wstring> boxes;
    // The style is noted in front of the text, so the cases below check the icon as well: 64 is
    // the information icon and 48 the warning.
    ClusterHost::Get().messageBox = [&](HWND, const std::wstring& text, const std::wstring&, UINT style) {
        boxes.push_back(std::to_wstring(style) + L" " + text);
        return 1;
    };
    // The addresses are set before the search, so that the rows of the answer carry them to the
    // join dialog.
    core.directory[3].uri = L"sip:PG10003@q";
    core.directory[5].uri = L"sip:PG10005@q";
    SearchKeyword(L"读书");
    ASSERT_TRUE(core.CompleteSearch());
    CJoinClusterDlg& join = CJoinClusterDlg::Instance();

    // Policy 1 (row 3): no message edit. Policy 3 (row 5) asks for a note.
    Display().control(4)->get_list()->select(3);
    // With results showing, this button opens the join dialog for the selected row instead of
    // searching.
    ClickOn(Page().control(8));
    ASSERT_NE(join.GetPage(), nullptr);
    Track(join.GetPage()->get_window());
    EXPECT_FALSE(join.GetPage()->verify());
    EXPECT_EQ(join.GetPage()->control(3)->get_text(), L"注: 允许任何人加入该群组");
    // The same group raises the window; another group replaces it.
    dialog.JoinSelected();
    EXPECT_EQ(join.GetUri(), L"sip:PG10003@q");
    Display().control(4)->get_list()->select(5);
    dialog.JoinSelected();
    ASSERT_NE(join.GetPage(), nullptr);
    // The second group has a window of its own, so it has to be tracked again.
    Track(join.GetPage()->get_window());
    EXPECT_EQ(join.GetUri(), L"sip:PG10005@q");
    EXPECT_TRUE(join.GetPage()->verify());
    PixelProbe(Grab(join.GetPage()->get_window())).Save("join_cluster_verify");
    join.GetPage()->control(19)->set_text(L"我是读者");
    core.ClearLines();
    ClickOn(join.GetPage()->control(18));
    EXPECT_EQ(core.Count(L"ZqApplyJoinPGroup(1, \"sip:PG10005@q\", \"我是读者\", \"读书群5\")"), 1u);
    // The join window closes as soon as the request is sent; the answer is reported later in a
    // message box.
    EXPECT_EQ(join.GetPage(), nullptr);

    struct Case {
        int32_t result;
        std::wstring box;
    };
    const Case cases[] = {{0, L""},
                          {50082404, L"64 要申请的群组不存在！！"},
                          {50082521, L"64 该群设置为拒绝所有加入申请，您不能加入！"},
                          {12345, L"48 申请加入群错误,错误码：12345"}};
    for (const Case& c : cases) {
        boxes.clear();
        // Called with no join window open, as after a real send. Success stays silent, two codes
        // have their own text, and another code is shown as a number.
        CJoinClusterDlg::ZqAsyncCallback(_ZqAsyncArgs{1, 0, c.result});
        EXPECT_EQ(boxes, c.box.empty() ? std::vector<std::wstring>{} : std::vector<std::wstring>{c.box}) << c.result;
    }
}

}  // namespace
}  // namespace quillo::test
