// The proxy test through a loopback HTTP proxy with Basic authentication: the navigation service over HTTPS
// (trusted through the test CA) and the connection-test address over plain HTTP, so the proxy sees its headers.
#include "zqlib/biz/config/ProxyTester.h"

#include <gtest/gtest.h>
#include <qwininet.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/HostQueue.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestTls.h"
#include "zqlib/biz/core/ProcessContext.h"
#include "zqlib/sys/util/StringUtil.h"

namespace zqbiz {
namespace {

using quillo::test::HttpProxyServer;
using quillo::test::HttpRecordedRequest;
using quillo::test::HttpScriptedReply;
using quillo::test::HttpTestServer;
using quillo::test::TestTls;
using Steps = std::vector<std::pair<int, int>>;

// An answer that lets phase 2 end with result 1. The tests swap it for bodies without a servers
// element, which make the same phase end with result 2.
const char kServers[] = "<config><servers version=\"1\"><qlp-proxy>1.2.3.4:8080</qlp-proxy></servers></config>";

// The members' order matters: they are destroyed in reverse, so the link disconnects before the
// steps vector its lambda writes to and before the context that owns the tester.
class ProxyTesterTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The navigation server presents a certificate of the test CA, so the CA file must be set
        // before the first HTTPS request. TearDown clears it again for the tests that follow.
        WinInetSetExtraCaFile(TestTls::Get().CaFile());
        CGlobalConfiguration& global = context.GetGlobalConfiguration();
        ASSERT_TRUE(global.InitGlobalWebRequestFactory());
        global.appSettings.navigatorUrl = zqsys::Utf8ToWide(navigation.Url("/nav/getsystemconfig.aspx"));
        global.appSettings.testConnectionUrl = zqsys::Utf8ToWide(connectionTest.Url("/nav/tc.aspx"));
        // The recorder stays connected for the whole test and only RunTest clears it. A test that
        // calls Start itself therefore sees the steps of all its runs in one list.
        link = tester().OnProgress.connect([this](int32_t phase, int32_t result) { steps.emplace_back(phase, result); });
    }
    void TearDown() override {
        context.GetGlobalConfiguration().Stop();
        WinInetSetExtraCaFile("");
    }

    CProxyTester& tester() { return context.GetProxyTester(); }
    void UseProxy(const std::wstring& user, const std::wstring& password, int type = 0) {
        zqsys::TProxySetting settings;
        settings.mode = 2;
        settings.proxyType = type;
        settings.server = L"127.0.0.1";
        // The port is read from the running proxy, since it is not a fixed number.
        settings.port = proxy.Port();
        settings.user = user;
        settings.password = password;
        tester().SetProxy(settings);
    }
    // Starts a test and pumps until it ended; the steps it reported.
    Steps RunTest() {
        steps.clear();
        EXPECT_TRUE(tester().Start());
        // The end is recognised by the state alone, so every step must have been reported by the
        // time the tester turns Idle.
        EXPECT_TRUE(quillo::test::PumpHostQueue([&] { return tester().GetState() == CProxyTester::Idle; }, 10000));
        return steps;
    }
    static HttpTestServer::Handler Reply(std::string body, int status = 200) {
        // Body and status are captured by value, because the handler runs long after this function
        // has returned.
        return [body, status](const HttpRecordedRequest&) {
            HttpScriptedReply reply = HttpScriptedReply::Body(body);
            reply.status = status;
            return reply;
        };
    }

    CProcessContext context;
    HttpTestServer navigation{Reply(kServers), TestTls::Get().ServerContext()};
    HttpTestServer connectionTest;
    HttpProxyServer proxy{"tester", "pr0xy-secret"};
    Steps steps;
    boost::signals2::scoped_connection link;
};

TEST_F(ProxyTesterTest, ASuccessfulTestReportsEveryStepWithTheHeadersAtTheProxy) {
    quillo::test::LogCapture log;
    UseProxy(L"tester", L"pr0xy-secret");
    // Each pair is {phase, result}, and result 0 marks a phase's start. Phase 2 asks the
    // navigation service, phase 3 the connection-test address, and {4, 1} closes the whole test as
    // passed.
    EXPECT_EQ(RunTest(), (Steps{{2, 0}, {2, 1}, {3, 0}, {3, 1}, {4, 1}}));
    const auto nav = navigation.Requests();
    ASSERT_EQ(nav.size(), 1u);
    EXPECT_EQ(nav[0].body,
              "<config><user mobile-no=\"13900000000\" /><client type=\"PC\" version=\"4.0.0000\" platform=\"W6.0\" />"
              "<servers version=\"0\" /></config>");
    const auto seen = proxy.Requests();
    // The HTTPS navigation request shows up at the proxy only as a CONNECT, so its body is checked
    // at the service above. The plain GET can be checked here.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].method, "CONNECT");
    EXPECT_EQ(seen[1].method, "GET");
    EXPECT_EQ(seen[1].Header("Proxy-Connection"), "Keep-Alive");
    EXPECT_EQ(seen[1].Header("Pragma"), "no-cache");
    EXPECT_EQ(connectionTest.Requests().size(), 1u);
    // The capture began before UseProxy, so it covers the setting of the password as well as its
    // use.
    EXPECT_EQ(log.Finish().find(L"pr0xy-secret"), std::wstring::npos);
}

TEST_F(ProxyTesterTest, FailuresEndTheTestAtTheirStep) {
    UseProxy(L"tester", L"wrong");
    EXPECT_EQ(RunTest(), (Steps{{2, 0}, {2, 3}}));  // 407 at the proxy

    UseProxy(L"tester", L"pr0xy-secret");
    navigation.SetHandler(Reply("<config><hints/></config>"));
    // Result 2 stands for a 200 answer that holds no servers, result 3 for an HTTP error such as
    // 407 or 404. Either way phase 3 never starts and no phase 4 is reported.
    EXPECT_EQ(RunTest(), (Steps{{2, 0}, {2, 2}}));
    navigation.SetHandler(Reply("not xml"));
    EXPECT_EQ(RunTest(), (Steps{{2, 0}, {2, 2}}));
    navigation.SetHandler(Reply("", 404));
    EXPECT_EQ(RunTest(), (Steps{{2, 0}, {2, 3}}));

    navigation.SetHandler(Reply(kServers));
    connectionTest.SetHandler(Reply("", 500));
    // A failure in phase 3 differs from one in phase 2: the HTTP error 500 gives result 2, and the
    // closing phase 4 is still reported, also with 2.
    EXPECT_EQ(RunTest(), (Steps{{2, 0}, {2, 1}, {3, 0}, {3, 2}, {4, 2}}));

    // Type 1 is an HTTP proxy as well; any other type sends nothing.
    connectionTest.SetHandler(Reply("ok"));
    UseProxy(L"tester", L"pr0xy-secret", 1);
    EXPECT_EQ(RunTest(), (Steps{{2, 0}, {2, 1}, {3, 0}, {3, 1}, {4, 1}}));
    const size_t sent = proxy.Requests().size();
    UseProxy(L"tester", L"pr0xy-secret", 7);
    // The refusal comes without a preceding {2, 0}, and the unchanged request count shows that the
    // proxy was not contacted.
    EXPECT_EQ(RunTest(), (Steps{{2, 3}}));
    EXPECT_EQ(proxy.Requests().size(), sent);
}

TEST_F(ProxyTesterTest, OneTestAtATimeAndAStoppedTestReportsNothing) {
    UseProxy(L"tester", L"pr0xy-secret");
    std::atomic<int> count{0};
    navigation.SetHandler([&](const HttpRecordedRequest&) {
        // The two runs get answers that can be told apart: the late first one would report {2, 1},
        // the second reports {2, 2}. The counter is atomic because the handler and the test read
        // it on different threads.
        if (++count == 1) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            return HttpScriptedReply::Body(kServers);
        }
        return HttpScriptedReply::Body("<config/>");
    });
    ASSERT_TRUE(tester().Start());
    EXPECT_FALSE(tester().Start());  // still running
    // Stop only once the first request is at the service, so the second test is surely the second request.
    ASSERT_TRUE(quillo::test::PumpHostQueue([&] { return count.load() == 1; }, 10000));
    tester().Stop();
    // Checked without pumping, so Stop must reach Idle before it returns, even though the service
    // still holds the first request.
    EXPECT_EQ(tester().GetState(), CProxyTester::Idle);
    ASSERT_TRUE(tester().Start());
    ASSERT_TRUE(quillo::test::PumpHostQueue([&] { return tester().GetState() == CProxyTester::Idle; }, 10000));
    // Let the first test's answer arrive: it must change and report nothing.
    quillo::test::PumpHostQueue([&] { return false; }, 800);
    EXPECT_EQ(count.load(), 2);
    // The first {2, 0} is from the stopped run, the other two pairs from the second run. A late
    // report of the first answer, sent after 300 ms and well within the 800 ms pumped, would add a
    // fourth pair.
    EXPECT_EQ(steps, (Steps{{2, 0}, {2, 0}, {2, 2}}));
    EXPECT_EQ(tester().GetState(), CProxyTester::Idle);
}

}  // namespace
}  // namespace zqbiz
