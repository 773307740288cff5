// System messages pushed on the scripted peer: the 200 answer, the show-once rule, the style items, the link
// kept with its credential tokens, the list of handled notices and bodies that are no notice.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/zqlib/biz/SmsFixture.h"
#include "zqlib/biz/store/DataFile.h"
#include "zqlib/biz/sysmsg/SystemMessageManager.h"

namespace zqbiz {
namespace {

class SystemMessageTest : public SmsAgentTest {
  protected:
    void SetUp() override {
        SmsAgentTest::SetUp();
        if (HasFatalFailure()) return;
        link = Notices().SystemMessageReceived.connect([this](const CSystemMessagePtr& m) { shown.push_back(m); });
    }
    CSystemMessageManagerImpl& Notices() { return *Manager().GetSystemMessageManager().GetImpl(); }
    void PushNotice(const std::string& body, const std::string& event = "system-message") {
        std::string request = quillo::test::QlpTestPeer::Request("M", ++callId, 1, body);
        request.insert(request.find("\r\n") + 2, "N: " + event + "\r\n");
        ASSERT_TRUE(agent->Push(request));
        Settle();
    }
    static std::string Notice(const std::string& id, const std::string& showOnce, const std::string& extra = {}) {
        return "<msg id=\"" + id + "\" type=\"2\"" + (showOnce.empty() ? "" : " show-once=\"" + showOnce + "\"") +
               "><validity end=\"2027-1-2 3:04:05\"/><content>news &amp; more</content>" + extra + "</msg>";
    }
    size_t Answers() {
        size_t count = 0;
        for (const std::string& m : agent->peer.Received()) count += m.rfind("QLP/4.0 200 OK", 0) == 0;
        return count;
    }

    boost::signals2::scoped_connection link;
    std::vector<CSystemMessagePtr> shown;
    int callId = 900;
};

TEST_F(SystemMessageTest, ShowOnceNoticesAreShownAndSavedOnce) {
    const std::string marked = "SystemMessage:1234567890123";
    PushNotice(Notice(marked, "1"));
    PushNotice(Notice(marked, "1"));
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0]->messageId, L"1234567890123");
    EXPECT_EQ(shown[0]->GetMessageId(), L"SystemMessage:1234567890123");
    EXPECT_EQ(shown[0]->content, L"news & more");
    EXPECT_EQ(shown[0]->GetType(), L"2");
    EXPECT_NE(shown[0]->validityEnd, 0);
    // A plain id is recognised as well (the list and the check both hold the marked id), and a longer marked id
    // keeps all of it.
    PushNotice(Notice("plain-7", "1"));
    PushNotice(Notice("plain-7", "1"));
    PushNotice(Notice("SystemMessage:a-much-longer-id-than-thirteen", "1"));
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[2]->messageId, L"a-much-longer-id-than-thirteen");
    // show-once "0": shown every time, saved once; none without the attribute.
    PushNotice(Notice("again", "0"));
    PushNotice(Notice("again", "0"));
    PushNotice(Notice("never", ""));
    EXPECT_EQ(shown.size(), 5u);
    EXPECT_TRUE(agent->Pump([&] { return Answers() >= 8; }));  // every notice answered once
    EXPECT_EQ(Answers(), 8u);
    const std::vector<CMessagePtr> saved = History(MessageTypeSystem);
    ASSERT_EQ(saved.size(), 4u);
    EXPECT_EQ(saved[0]->GetMessageId(), L"SystemMessage:1234567890123");
    // The handled ids survive in the user's data file, and a new manager's first notice reads them.
    EXPECT_EQ(LoadUserDataFile(quillo::test::AgentHarness::kUserId, UserFileSystemMessage),
              L"SystemMessage:1234567890123\r\nSystemMessage:plain-7\r\nSystemMessage:a-much-longer-id-than-"
              L"thirteen\r\nSystemMessage:again");
}

TEST_F(SystemMessageTest, StyleItemsAndTheLinkWithItsTokens) {
    auto& login = Manager().GetLoginManager();
    login.GetImpl()->credentials[L"example.cn"] = L"secret+1";
    struct Row {
        const char* name;
        std::string url;
        int width, height, mini, autoFlag;
        const wchar_t* stored;  // the final link as stored and saved
        const wchar_t* filled;  // with the credential filled in on request
    } rows[] = {
        {"three items", "<url style=\"mini:300,200;auto:1;c:abc\">https://a.example.cn/n?c=[c:example.cn]</url>", 300,
         200, 1, 1, L"https://a.example.cn/n?c=[c:example.cn]/c=abc", L"https://a.example.cn/n?c=secret%2B1/c=abc"},
        {"one number", "<url style=\"mini:250\">https://a.example.cn/</url>", 250, 250, 1, 0,
         L"https://a.example.cn/", L"https://a.example.cn/"},
        {"bad numbers", "<url style=\"mini:x,y;auto:z\">L</url>", 0, 0, 1, 0, L"L", L"L"},
        {"no c without link", "<url style=\"c:abc\"></url>", 400, 400, 0, 0, L"", L""},
        {"plain http keeps the token", "<url style=\"c:q\">http://a.example.cn/[c:example.cn]</url>", 400, 400, 0,
         0, L"http://a.example.cn/[c:example.cn]/c=q", L"http://a.example.cn/[c:example.cn]/c=q"},
        {"foreign host keeps the token", "<url>https://evil.test/[c:example.cn]</url>", 400, 400, 0, 0,
         L"https://evil.test/[c:example.cn]", L"https://evil.test/[c:example.cn]"},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        shown.clear();
        PushNotice(Notice("style" + std::to_string(++n), "0", row.url));
        ASSERT_EQ(shown.size(), 1u);
        const CSystemMessage& m = *shown[0];
        EXPECT_EQ(m.width, row.width);
        EXPECT_EQ(m.height, row.height);
        EXPECT_EQ(m.miniFlag, row.mini);
        EXPECT_EQ(m.autoFlag, row.autoFlag);
        EXPECT_EQ(m.GetExtension(), row.stored);
        EXPECT_EQ(m.GetFilledLink(login), row.filled);
    }
    // The history keeps the link with its token, never the credential.
    for (const CMessagePtr& saved : History(MessageTypeSystem)) {
        EXPECT_EQ(saved->GetExtension().find(L"secret"), std::wstring::npos);
    }
}

TEST_F(SystemMessageTest, BodiesThatAreNoNoticeAreAnsweredAndDropped) {
    PushNotice("<!-- nothing -->");
    PushNotice("not xml at all");
    PushNotice("<other id=\"1\" show-once=\"1\"/>");
    PushNotice(Notice("elsewhere", "1"), "SendSMS");  // another event: not a notice
    EXPECT_TRUE(shown.empty());
    EXPECT_TRUE(agent->Pump([&] { return Answers() >= 3; }));
    EXPECT_EQ(Answers(), 3u);
    PushNotice(Notice("after", "1"));
    EXPECT_EQ(shown.size(), 1u);
}

}  // namespace
}  // namespace zqbiz
