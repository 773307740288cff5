// The report exports on a harness agent against a loopback HTTPS report service: the contact report's form (the
// reasons as "1,3", the reported and own addresses), the link report's user kinds, and one completion per report
// with the service's verdict, also when the report cannot leave.
#include <gtest/gtest.h>
#include <qwininet.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/AgentHarness.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/ManualQlpClock.h"
#include "tests/support/TestTls.h"
#include "zqlib/biz/config/ConfigurationManager.h"
#include "zqlib/biz/contact/ContactManager.h"
#include "zqlib/biz/core/LoginManager.h"
#include "zqlib/biz/core/ProcessContext.h"
#include "zqlib/sys/util/StringUtil.h"
#include "zqlib/zqlib.h"

namespace {

using quillo::test::AgentHarness;
using quillo::test::HttpRecordedRequest;
using quillo::test::HttpScriptedReply;
using quillo::test::HttpTestServer;
using quillo::test::TestTls;

// Completions arrive through a plain function, so they are collected in a global. SetUp empties
// it, and the context in each entry tells which report it belongs to.
std::vector<_ZqAsyncArgs> g_done;
void Record(_ZqAsyncArgs args) { g_done.push_back(args); }

// A form value as the service reads it: %XX decoded.
std::string FormValue(const std::string& body, const std::string& name) {
    const std::string key = name + "=";
    // The name must stand at the start of the body or right after an '&', so a longer field name
    // that ends in the same letters is not taken for it.
    size_t at = body.rfind(key, 0) == 0 ? 0 : body.find("&" + key);
    if (at == std::string::npos) return "(none)";
    // A match inside the body begins at the '&', which has to be skipped as well. In "Type=1&SS=x"
    // the field SS is found at 6, and 6 + 3 + 1 gives 10, the position of the x.
    at += body.compare(at, 1, "&") == 0 ? key.size() + 1 : key.size();
    // For the last field find returns npos. The length is then larger than the text that is left,
    // and substr stops at the end of the body.
    const std::string raw = body.substr(at, body.find('&', at) - at);
    std::string out;
    for (size_t i = 0; i < raw.size(); ++i) {
        // A '%' without two characters after it is copied as it stands. A '+' is not turned into a
        // space either, so a space in a description must come as %20 or unescaped for the
        // comparison to hold.
        if (raw[i] == '%' && i + 2 < raw.size()) {
            out += static_cast<char>(std::stoi(raw.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += raw[i];
        }
    }
    return out;
}

// The text of an element of the link report (empty for an empty element, written either way).
std::string Child(const std::string& text, const std::string& name) {
    // Empty and absent are kept apart: an empty element gives an empty string, a missing one gives
    // "(none)".
    if (text.find("<" + name + " />") != std::string::npos || text.find("<" + name + "/>") != std::string::npos) {
        return "";
    }
    const std::string open = "<" + name + ">";
    const size_t start = text.find(open);
    if (start == std::string::npos) return "(none)";
    const size_t from = start + open.size();
    // The text is returned as written, with entities left alone, so the test can see whether the
    // export escaped it.
    return text.substr(from, text.find("</" + name + ">", from) - from);
}

// Gives each test a fresh agent, an HTTPS server on this machine and the two service addresses
// that point to it. A test sets the server's handler, calls an export, pumps until the completion
// arrives and then reads the recorded request.
class ZqReportExports : public ::testing::Test {
  protected:
    void SetUp() override {
        g_done.clear();
        // The server's certificate comes from the test authority, so HTTPS requests to it would
        // fail without this extra CA file. The setting outlives the fixture's objects, which is
        // why TearDown clears it.
        WinInetSetExtraCaFile(TestTls::Get().CaFile());
        agent = std::make_unique<AgentHarness>(zqbiz::GetGlobalContext(), quillo::test::QlpTestPeer::Script{}, false);
        // The contact report must carry this value in its Cookie header, where the first test
        // looks for "ssic=ssic-secret".
        agent->Manager().GetLoginManager().SetSessionCredential(L"ssic-secret");
        zqbiz::CHttpApplicationsConfiguration& apps =
            agent->Manager().GetConfigurationManager().GetSet().httpApplications;
        // Entry 33 is the complete address of the contact report. Entry 34 is a base that ends in
        // a slash, to which the link report adds its page name.
        apps.SetAt(33, zqsys::Utf8ToWide(server.Url("/inform")));
        apps.SetAt(34, zqsys::Utf8ToWide(server.Url("/complain/")));
    }
    void TearDown() override {
        // The agent goes first, while the server and the CA setting that its requests may still
        // use are in place.
        agent.reset();
        WinInetSetExtraCaFile("");
    }
    // Carrier and basic service status are parameters because the link report derives the user's
    // kind from the contact. The contact joins the agent's collection, where the exports look up
    // the id they are given.
    zqbiz::CContactPtr Add(const wchar_t* uri, const wchar_t* carrier, int32_t basicServiceStatus) {
        auto contact = std::make_shared<zqbiz::CContact>();
        contact->SetUri(std::wstring(uri));
        contact->m_kind = zqbiz::CContact::KindBuddy;
        contact->SetCarrier(carrier);
        contact->m_basicServiceStatus = basicServiceStatus;
        agent->Manager().GetContactManager().GetCollection().AddContact(contact);
        return contact;
    }
    // The result starts as -1, a value that no test here expects, so a completion that left it
    // unset would be noticed.
    _ZqAsyncArgs Args(intptr_t context) const { return _ZqAsyncArgs{agent->id, context, -1}; }
    // Waits for at least this many completions. An extra one does not fail here, so the tests
    // compare the exact number at their end.
    static bool WaitDone(size_t count) {
        return AgentHarness::Pump([count] { return g_done.size() >= count; }, 10000);
    }

    // Members are destroyed in reverse order, so the agent must stay last: it then goes before the
    // server it talks to.
    quillo::test::ManualQlpClock clock;
    HttpTestServer server{{}, TestTls::Get().ServerContext()};
    std::unique_ptr<AgentHarness> agent;
};

TEST_F(ZqReportExports, AContactReportSendsItsReasonsAndTheVerdictComesOnce) {
    const zqbiz::CContactPtr bob = Add(L"sip:900002@qlp.example.cn;p=100002", L"KRVN", 1);
    // The description picks the verdict: a body with "Desc=again" is refused with 403, the others
    // are accepted. The word needs no escaping, so it can be searched for in the raw body.
    server.SetHandler([](const HttpRecordedRequest& r) {
        return HttpScriptedReply::Body(r.body.find("Desc=again") != std::string::npos
                                           ? "<results status-code=\"403\" />"
                                           : "<results status-code=\"200\" />");
    });
    // Reasons 5 (and a bit no reason stands for) go as "1,3".
    ASSERT_EQ(ZqInformContact(Args(1), bob->m_contactId, L"spam 广告", 0x05 | 0x40, Record), 0);
    // Nothing has been pumped yet, so this shows that the completion does not run inside the
    // export.
    EXPECT_TRUE(g_done.empty());
    ASSERT_TRUE(WaitDone(1));
    EXPECT_EQ(g_done[0].context, 1);
    EXPECT_EQ(g_done[0].result, 0);
    ASSERT_EQ(server.Requests().size(), 1u);
    const HttpRecordedRequest sent = server.Requests()[0];
    EXPECT_EQ(sent.target, "/inform");
    EXPECT_EQ(sent.Header("Cookie"), "ssic=ssic-secret");
    // Reasons are bits counted from 1: 0x05 has bits 0 and 2 set and gives "1,3", while 0x40 adds
    // nothing. The later report with reason 2 has just bit 1 set and gives "2".
    EXPECT_EQ(FormValue(sent.body, "Type"), "1,3") << sent.body;
    EXPECT_EQ(FormValue(sent.body, "SourceUri"), "sip:900002@qlp.example.cn;p=100002");
    EXPECT_EQ(FormValue(sent.body, "SS"), zqsys::WideToUtf8(AgentHarness::kUri));
    EXPECT_EQ(FormValue(sent.body, "Desc"), "spam 广告");
    // The field must be sent although it is empty; a missing one would read "(none)".
    EXPECT_EQ(FormValue(sent.body, "Content"), "");

    // The service refuses: its status in the code. A null description and completion are allowed.
    ASSERT_EQ(ZqInformContact(Args(2), bob->m_contactId, L"again", 2, Record), 0);
    ASSERT_TRUE(WaitDone(2));
    // The code is 30191000 plus the service's status, here 403.
    EXPECT_EQ(g_done[1].result, 30191403);
    ASSERT_EQ(ZqInformContact(Args(3), bob->m_contactId, nullptr, 2, nullptr), 0);
    // With a null completion there is nothing to wait for in g_done, so the server's third request
    // marks the end. This report also adds no entry, which is why the next one is found at index
    // 2.
    ASSERT_TRUE(AgentHarness::Pump([&] { return server.Requests().size() == 3; }, 10000));
    EXPECT_EQ(FormValue(server.Requests()[2].body, "Type"), "2");

    // Without the service's address the report fails, after the export has returned, once.
    agent->Manager().GetConfigurationManager().GetSet().httpApplications.SetAt(33, L"");
    ASSERT_EQ(ZqInformContact(Args(4), bob->m_contactId, L"d", 1, Record), 0);
    EXPECT_EQ(g_done.size(), 2u);
    ASSERT_TRUE(WaitDone(3));
    EXPECT_EQ(g_done[2].context, 4);
    // The same base of 30191000 with 1 in place of a status, since no service was there to answer.
    EXPECT_EQ(g_done[2].result, 30191001);
    // A condition that is never true keeps the loop running for the full time, which gives a
    // second completion the chance to show up before the count is compared.
    AgentHarness::Pump([] { return false; }, 50);
    EXPECT_EQ(g_done.size(), 3u);
}

TEST_F(ZqReportExports, ALinkReportNamesTheReportedUsersKind) {
    server.SetHandler(
        [](const HttpRecordedRequest&) { return HttpScriptedReply::Body("<results status-code=\"200\" />"); });
    // The contacts are created while the table is filled. A contact known by its number gives "1"
    // even with the home carrier KRVN, so that is decided before the carrier is looked at. With a
    // basic service status of 1, KRVN gives "0", and another carrier or none gives "2".
    const struct {
        const char* name;
        zqbiz::CContactPtr contact;
        const char* kind;
    } rows[] = {
        {"known by a mobile number only", Add(L"tel:13900000009", L"KRVN", 0), "1"},
        {"of the home carrier", Add(L"sip:900002@qlp.example.cn;p=100002", L"KRVN", 1), "0"},
        {"of another carrier", Add(L"sip:900003@qlp.example.cn;p=100003", L"KRVZ", 1), "2"},
        {"with no carrier", Add(L"sip:900004@qlp.example.cn;p=100004", L"", 1), "2"},
    };
    size_t n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Counted up before the call, so n serves both as the context of the report and as the
        // number of completions to wait for.
        ++n;
        // The first row passes a null description, which must arrive as an empty msg element and
        // not be refused.
        const wchar_t* description = n == 1 ? nullptr : L"look <here>";
        ASSERT_EQ(ZqInformUrl(Args(static_cast<intptr_t>(n)), row.contact->m_contactId,
                              L"http://bad.example/?a=1&b=2", description, Record),
                  0);
        ASSERT_TRUE(WaitDone(n));
        EXPECT_EQ(g_done.back().context, static_cast<intptr_t>(n));
        EXPECT_EQ(g_done.back().result, 0);
        const HttpRecordedRequest sent = server.Requests().back();
        EXPECT_EQ(sent.target, "/complain/SendUrlComplainInfo.aspx");
        EXPECT_EQ(Child(sent.body, "tousertype"), row.kind);
        EXPECT_EQ(Child(sent.body, "touri"), zqsys::WideToUtf8(row.contact->Uri().GetText()));
        // The '&' must travel as an entity or the XML would be broken. Child does not decode, so
        // the escaped form is what is compared.
        EXPECT_EQ(Child(sent.body, "url"), "http://bad.example/?a=1&amp;b=2");
        EXPECT_EQ(Child(sent.body, "msg"), n == 1 ? "" : "look &lt;here&gt;");
    }
    // The service's refusal is 1.
    server.SetHandler(
        [](const HttpRecordedRequest&) { return HttpScriptedReply::Body("<results status-code=\"500\" />"); });
    ASSERT_EQ(ZqInformUrl(Args(9), rows[1].contact->m_contactId, L"http://x.example/", L"", Record), 0);
    ASSERT_TRUE(WaitDone(n + 1));
    // Unlike the contact report, the service's status is not worked into the code: a 500 gives
    // plain 1.
    EXPECT_EQ(g_done.back().result, 1);
    AgentHarness::Pump([] { return false; }, 50);
    // One completion for each row and one for the refused report.
    EXPECT_EQ(g_done.size(), n + 1);
}

}  // namespace
