// Personal groups: applying to join, withdrawing an application and leaving a group on the scripted peer, with the
// leave notice handed to the history.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/zqlib/biz/PGroupFixture.h"
#include "zqlib/biz/config/ConfigurationManager.h"
#include "zqlib/biz/conversation/ConversationManager.h"
#include "zqlib/biz/user/UserManager.h"
#include "zqlib/sys/util/DateTime.h"
#include "zqlib/sys/util/Hash.h"
#include "zqlib/sys/util/StringUtil.h"

namespace zqbiz {
namespace {

using quillo::test::SmsPeer;

const std::string kA = "sip:PG1@qlp.example.cn";
const std::string kB = "sip:PG2@qlp.example.cn";

std::string ApplyAnswer(const std::string& status, const std::string& uri) {
    return "<result><status-code value=\"" + status + "\"/><group uri=\"" + uri + "\"/></result>";
}

class PGroupJoinTest : public PGroupAgentTest {
  protected:
    void SetUp() override {
        PGroupAgentTest::SetUp();
        Manager().GetUserManager().GetUser()->SetDisplayName(L"小明");
        peer.Answer("PGPresence", 200);
    }
    AsyncCompletion Record() {
        return [this](const CAsyncResult& r) { codes.push_back(r.code); };
    }
    // Logs in holding the groups (identity 3) and waits until the start is done.
    void LoadGroups(const std::vector<std::string>& uris) {
        std::string body = "<results><group-list version=\"5\">";
        for (const std::string& uri : uris) body += "<group uri=\"" + uri + "\" identity=\"3\"/>";
        peer.Answer("PGGetGroupList", 200, body + "</group-list></results>");
        Login();
        Settle();
        Settle();
        events.clear();
        peer.Clear();
    }
    // The events the peer received, by name (PG commands and the conversation's I and B).
    // What the peer received (a round trip first, so that requests sent on an answer have arrived).
    std::vector<std::string> Sent() {
        Settle();
        std::vector<std::string> out;
        for (const auto& r : peer.Requests()) {
            if (r.event.rfind("PG", 0) == 0) out.push_back(r.event);
            if (r.method == "I" || r.method == "B") out.push_back(r.method + " " + r.to);
        }
        return out;
    }
    void Apply(const std::string& uri, const std::string& name = "G") {
        Impl().ApplyGroup(Record(), zqsys::Utf8ToWide(uri), zqsys::Utf8ToWide(name), L"");
        Settle();
    }

    std::vector<int32_t> codes;
};

TEST_F(PGroupJoinTest, RequestsGoOutByteForByte) {
    const auto group = std::make_shared<CPersonalGroup>(zqsys::Utf8ToWide(kA), L"G");
    PGroups().ApplyJoinGroup(Record(), zqsys::Utf8ToWide(kA), L"G", L"");
    PGroups().ApplyJoinGroup(Record(), zqsys::Utf8ToWide(kA), L"G", L"让我进 <1>");
    PGroups().CancelApplyJoinGroup(Record(), group);
    PGroups().QuitGroup(Record(), group);
    Settle();
    EXPECT_EQ(Bodies("PGApplyGroup"),
              (std::vector<std::string>{"<args><group uri=\"" + kA + "\" nickname=\"小明\" /></args>",
                                        "<args><group uri=\"" + kA + "\" nickname=\"小明\" desc=\"让我进 &lt;1&gt;\" /></args>"}));
    EXPECT_EQ(Bodies("PGCancelApplication"),
              std::vector<std::string>{"<args><applications><application group-uri=\"" + kA +
                                       "\" /></applications></args>"});
    EXPECT_EQ(Bodies("PGQuitGroup"), std::vector<std::string>{"<args><group uri=\"" + kA + "\" /></args>"});
    EXPECT_EQ(peer.Requests("PGQuitGroup").at(0).method, "S");

    // Without a display name an application is refused at once; a quit without a group sends nothing.
    Manager().GetUserManager().GetUser()->SetDisplayName(L"");
    codes.clear();
    PGroups().ApplyJoinGroup(Record(), zqsys::Utf8ToWide(kA), L"G", L"");
    PGroups().QuitGroup(Record(), nullptr);
    EXPECT_EQ(codes, (std::vector<int32_t>{50082012, 50122404}));
    Settle();
    EXPECT_EQ(peer.Count("PGApplyGroup"), 2u);
    EXPECT_EQ(peer.Count("PGQuitGroup"), 1u);
}

TEST_F(PGroupJoinTest, AnAcceptedApplicationAddsTheGroupWithItsIdentityAndFollowUps) {
    LoadGroups({kB});
    const int32_t next = Impl().nextLocalId;
    struct Row {
        std::string status;
        uint8_t identity;
        std::vector<std::string> followUps;
    } rows[] = {
        {"1", 3, {"PGApplyGroup", "PGGetPersonalInfo", "PGGetGroupInfo", "I " + kA, "PGSetPresence", "PGGetGroupMembers",
                  "PGPresence"}},
        {"2", 5, {"PGApplyGroup", "PGGetPersonalInfo", "PGGetGroupInfo"}},
        {"0", 4, {"PGApplyGroup", "PGGetPersonalInfo", "PGGetGroupInfo", "PGPresence"}},
    };
    int32_t id = next;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.status);
        peer.Answer("PGApplyGroup", 200, ApplyAnswer(row.status, kA));
        codes.clear();
        events.clear();
        peer.Clear();
        Apply(kA, "山");
        EXPECT_EQ(codes, std::vector<int32_t>{0});
        ASSERT_EQ(Impl().groups.size(), 2u);
        const CPersonalGroupPtr added = Impl().groups[1];
        EXPECT_EQ(added->Uri().GetText(), zqsys::Utf8ToWide(kA));
        EXPECT_EQ(added->identity, row.identity);
        EXPECT_EQ(added->GetName(), L"山");
        EXPECT_EQ(added->localId, id);
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events[0], "modified " + std::to_string(id) + " 1");
        EXPECT_EQ(Sent(), row.followUps);
        // The next row starts without it.
        Impl().RemoveGroup(added);
        ++id;
    }

    // An application for a group the user holds changes its identity; a 200 without a result changes nothing.
    peer.Answer("PGApplyGroup", {SmsPeer::Row{200, ApplyAnswer("2", kB)}, SmsPeer::Row{200, "<results/>"},
                                 SmsPeer::Row{404, ""}});
    events.clear();
    codes.clear();
    Apply(kB);
    Apply(kB);
    Apply(kB);
    EXPECT_EQ(codes, (std::vector<int32_t>{0, 0, 50082404}));
    EXPECT_EQ(Impl().groups.size(), 1u);
    EXPECT_EQ(Impl().groups[0]->identity, 5);
    EXPECT_EQ(events, std::vector<std::string>{"modified 1 1"});
}

TEST_F(PGroupJoinTest, ARepeatedApplicationActsOnlyOnAHeldGroup) {
    LoadGroups({kB});
    peer.Answer("PGApplyGroup", {SmsPeer::Row{202, ApplyAnswer("1", kB)}, SmsPeer::Row{202, ApplyAnswer("0", kB)},
                                 SmsPeer::Row{202, ApplyAnswer("1", kA)}, SmsPeer::Row{202, "not xml"}});
    Apply(kB);
    // The service's word decides: an accepted repeated application gives identity 2.
    EXPECT_EQ(Impl().groups[0]->identity, 2);
    EXPECT_EQ(Sent(), (std::vector<std::string>{"PGApplyGroup", "PGGetGroupMembers", "PGSetPresence", "PGPresence"}));
    Apply(kB);
    EXPECT_EQ(Impl().groups[0]->identity, 4);
    Apply(kA);
    Apply(kA);
    EXPECT_EQ(codes, (std::vector<int32_t>{0, 0, 0, 50082001}));
    EXPECT_EQ(Impl().groups.size(), 1u);
    EXPECT_EQ(events, (std::vector<std::string>{"changed 1 16", "changed 1 16"}));
}

TEST_F(PGroupJoinTest, AWithdrawnApplicationLeavesByTheApplicationsStatus) {
    LoadGroups({kA, kB});
    auto answer = [](const std::string& status) {
        return "<results><applications><application group-uri=\"" + kA + "\" status-code=\"" + status +
               "\"/></applications></results>";
    };
    peer.Answer("PGCancelApplication", {SmsPeer::Row{200, "<other/>"}, SmsPeer::Row{200, answer("404")},
                                        SmsPeer::Row{200, answer("200")}});
    for (int i = 0; i < 3; ++i) PGroups().CancelApplyJoinGroup(Record(), Impl().groups[0]);
    Settle();
    EXPECT_EQ(codes, (std::vector<int32_t>{1, 50102404, 0}));
    EXPECT_EQ(events, std::vector<std::string>{"modified 1 3"});
    ASSERT_EQ(Impl().groups.size(), 1u);
    EXPECT_EQ(Impl().groups[0]->Uri().GetText(), zqsys::Utf8ToWide(kB));
}

TEST_F(PGroupJoinTest, LeavingWritesTheNoticeOnlyAfterTheServiceAgreed) {
    // The group conversations are set up, so that leaving has one to end.
    peer.Answer("I", 200);
    peer.Answer("B", 200);
    LoadGroups({kA, kB});
    ASSERT_TRUE(Manager().GetConversationManager().FindDialogByTarget(zqsys::Utf8ToWide(kA)));
    PGroupNoticeRecorder& history = RecordNotices();
    Impl().groups[0]->SetName(L"G");
    const CPersonalGroupPtr a = Impl().groups[0];
    peer.Answer("PGQuitGroup", {SmsPeer::Row{403, ""}, SmsPeer::Row{200, "<results><group uri=\"" + kA + "\"/></results>"},
                                SmsPeer::Row{200, "<results><group uri=\"sip:PG9@qlp.example.cn\"/></results>"}});
    PGroups().QuitGroup(Record(), a);
    Settle();
    EXPECT_EQ(codes, std::vector<int32_t>{50122403});
    EXPECT_TRUE(history.saved.empty());
    EXPECT_EQ(Impl().groups.size(), 2u);

    peer.Clear();
    PGroups().QuitGroup(Record(), a);
    Settle();
    Settle();
    EXPECT_EQ(codes.back(), 0);
    EXPECT_EQ(events, std::vector<std::string>{"modified 1 3"});
    ASSERT_EQ(Impl().groups.size(), 1u);
    // Its subscription ends.
    const auto sent = Sent();
    EXPECT_EQ(sent.front(), "PGQuitGroup");
    EXPECT_NE(std::find(sent.begin(), sent.end(), "PGPresence"), sent.end());
    EXPECT_NE(peer.Requests("PGPresence").at(0).message.find("X: 0\r\n"), std::string::npos);
    // Its conversation is ended with a BYE to the group; the other group's stays.
    EXPECT_NE(std::find(sent.begin(), sent.end(), "B " + kA), sent.end());
    EXPECT_EQ(std::find(sent.begin(), sent.end(), "B " + kB), sent.end());
    EXPECT_TRUE(Manager().GetConversationManager().FindDialogByTarget(zqsys::Utf8ToWide(kB)));
    EXPECT_FALSE(Manager().GetConversationManager().FindDialogByTarget(zqsys::Utf8ToWide(kA)));
    ASSERT_EQ(history.saved.size(), 1u);
    const CMessagePtr notice = history.saved[0];
    EXPECT_EQ(notice->kind, MessageTypeGroupLeave);
    EXPECT_EQ(notice->text, L"(小明)退出群G(1)");
    EXPECT_EQ(notice->extension, L"1+G");
    EXPECT_EQ(notice->sender, Manager().GetUserManager().GetUser());
    EXPECT_TRUE(notice->participants.empty());
    const std::wstring stamp = zqsys::FormatDateTime(zqsys::GetLocalTime(zqsys::TimeValue(notice->time)), 3);
    EXPECT_EQ(notice->messageId, zqsys::BytesToHex(zqsys::Md5(zqsys::WideToUtf8(notice->text + stamp)), 1));

    // A 200 naming no held group still succeeds; with the history setting off no notice is written.
    Manager().GetConfigurationManager().GetSet().user.SaveMessage = false;
    PGroups().QuitGroup(Record(), Impl().groups[0]);
    Settle();
    EXPECT_EQ(codes.back(), 0);
    EXPECT_EQ(Impl().groups.size(), 1u);
    EXPECT_EQ(history.saved.size(), 1u);
}

}  // namespace
}  // namespace zqbiz
