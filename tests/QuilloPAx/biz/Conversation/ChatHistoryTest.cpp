// Recent history shown when a chat window opens.
#include "tests/QuilloPAx/biz/Conversation/ChatFixture.h"

namespace quillo::test {
namespace {

using History = ChatTest;

// The minute is i % 60 under a fixed hour 8, so from row 60 on the times repeat and only a row's
// place in the vector and the number in its text tell its age.
std::vector<FakeZqCore::HistoryRow> Rows(int count, int type = 1, const std::wstring& prefix = L"消息") {
    std::vector<FakeZqCore::HistoryRow> rows;
    for (int i = 0; i < count; ++i) rows.push_back({L"张三", 8, i % 60, type, prefix + std::to_wstring(i)});
    return rows;
}

TEST_F(History, TheLastFiveQualifyingRowsComeUnderTheLink) {
    core.showLatest = 1;
    auto& rows = core.history[kZhang];
    rows = Rows(3, 1, L"旧");
    // Fourteen new rows: seven messages whose type alternates between 1 and 4, each followed by a
    // row of type 0x10. Both message types qualify and 0x10 does not, so the newest five are 新2 to
    // 新6.
    for (int i = 0; i < 7; ++i) {
        rows.push_back({L"张三", 10, i, i % 2 ? 4 : 1, L"新" + std::to_wstring(i)});
        rows.push_back({L"系统", 10, i, 0x10, L"文件" + std::to_wstring(i)});
    }
    auto conversation = Open(kZhang);
    ASSERT_EQ(core.historyRequests.size(), 1u);
    // Page 2147483647 stands for the last page of 50 rows, so the query needs no row count first.
    EXPECT_EQ(core.Count(L"ZqQueryContactHistoryMessage(1, 2147483647, 50, 101)"), 1u);
    // The answer comes only here, after the window is already open, so the text must be read after
    // this call.
    ASSERT_TRUE(core.CompleteHistory());
    const std::wstring output = Text(Page(conversation).output_editor());
    const size_t link = output.find(L"查看历史记录");
    ASSERT_NE(link, std::wstring::npos) << output;
    for (int i = 0; i < 7; ++i) {
        const size_t at = output.find(L"新" + std::to_wstring(i));
        if (i < 2) {
            EXPECT_EQ(at, std::wstring::npos) << i;
        }
        else EXPECT_NE(at, std::wstring::npos) << i;
    }
    EXPECT_EQ(output.find(L"文件"), std::wstring::npos);
    // In time order, the link to the whole history after them.
    EXPECT_LT(output.find(L"新2"), output.find(L"新6"));
    EXPECT_LT(output.find(L"新6"), link);
    EXPECT_NE(output.find(L"张三 说"), std::wstring::npos);
    EXPECT_NE(output.find(L"(10:06):"), std::wstring::npos);
}

TEST_F(History, ManyMessagesGiveTheNewestFiveFromTheLastPages) {
    core.showLatest = 1;
    // 10007 rows are 200 full pages of 50 and a last one of 7. Seven cover the five wanted, so no
    // second request may remain.
    core.history[kZhang] = Rows(10007);
    auto conversation = Open(kZhang);
    ASSERT_TRUE(core.CompleteHistory());  // the last page holds 7 rows
    const std::wstring output = Text(Page(conversation).output_editor());
    for (int i = 10002; i < 10007; ++i) EXPECT_NE(output.find(L"消息" + std::to_wstring(i)), std::wstring::npos) << i;
    EXPECT_EQ(output.find(L"消息10001"), std::wstring::npos);
    EXPECT_TRUE(core.historyRequests.empty());

    // Only three rows on the last page: the page before is asked too.
    controller->CloseAllDialog();
    // 103 rows leave 100 to 102 on page 3; 98 and 99 have to come from page 2, and 97 must not
    // come with them.
    core.history[kZhang] = Rows(103);
    auto second = Open(kZhang);
    ASSERT_TRUE(core.CompleteHistory());
    ASSERT_EQ(core.historyRequests.size(), 1u);
    EXPECT_EQ(core.historyRequests[0].page, 2);
    ASSERT_TRUE(core.CompleteHistory());
    const std::wstring both = Text(Page(second).output_editor());
    for (int i = 98; i < 103; ++i) EXPECT_NE(both.find(L"消息" + std::to_wstring(i)), std::wstring::npos) << i;
    EXPECT_EQ(both.find(L"消息97"), std::wstring::npos);
}

TEST_F(History, AChatClosedBeforeTheAnswerGetsNothing) {
    core.showLatest = 1;
    core.history[kZhang] = Rows(3);
    auto conversation = Open(kZhang);
    conversation->CloseWindow();
    // The test's own reference has to go before ReleaseClosed, or it would keep the conversation
    // alive and the late answer would still find it.
    conversation.reset();
    controller->ReleaseClosed();
    ASSERT_TRUE(core.CompleteHistory());
    EXPECT_TRUE(controller->Conversations().empty());
}

TEST_F(History, NothingIsAskedWhenTheSettingIsOff) {
    // showLatest keeps its default here; the stored rows show that the setting, not an empty
    // history, prevents the query.
    core.history[kZhang] = Rows(3);
    Open(kZhang);
    EXPECT_EQ(core.Count(L"ZqQueryContactHistoryMessage"), 0u);
}

}  // namespace
}  // namespace quillo::test
