// The frame: start and pump, agents, the wrapper's codes and log record, nested pumps and deletion inside a
// callback.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/AgentHarness.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ManualQlpClock.h"
#include "zqlib/api/ExportFrame.h"
#include "zqlib/biz/config/GlobalConfiguration.h"
#include "zqlib/biz/core/ProcessContext.h"
#include "zqlib/protocol/web/WebRequest.h"
#include "zqlib/sys/util/EventQueue.h"
#include "zqlib/zqlib.h"

namespace {

// Exercises the library's life cycle and the helpers that wrap its exports. Work is posted to the
// process-wide event queue and runs only when the host sends the drain message between ZqInit and
// ZqClean; the hook given to ZqInit tells the host that something waits. Queue, agent counter and
// started state are shared by the whole process, so tests that start the library clean it again
// and several empty the queue before they end.
std::atomic<int> g_hookCalls{0};

// Counts wake-ups only and does not drain; the counter is atomic, so the hook may be called from
// any thread.
int32_t CountingHook(int32_t message, intptr_t, intptr_t) {
    if (message == ZQ_MSG_DRAIN) ++g_hookCalls;
    return 0;
}

int32_t StartLibrary() {
    const std::wstring data = std::filesystem::temp_directory_path().wstring();
    return ZqInit(L"", L"", data.c_str(), nullptr, L"", L"", 255, 20, 0, nullptr, 0, CountingHook);
}

class TestException : public zqsys::zq_exception {
  public:
    TestException(uint16_t category, uint16_t code) : zq_exception(category, code) {}
    // This text has to turn up in the log behind the padded category and code.
    std::wstring GetMessage() const override { return L"Broken"; }
};

TEST(ZqFrame, NothingRunsBeforeInitNorWithoutAHook) {
    bool ran = false;
    // Posted before the start, this stays queued through both refused drains and runs in the first
    // drain after a successful ZqInit.
    zqsys::GetEventQueue().Post([&] { ran = true; });
    EXPECT_EQ(ZqProcessMessage(ZQ_MSG_DRAIN, 0, 0), 0);
    EXPECT_FALSE(ran);
    // A missing hook is refused as a bad argument and leaves the library stopped, so the next
    // drain still runs nothing.
    EXPECT_EQ(ZqInit(L"", L"", L"", nullptr, L"", L"", 255, 20, 0, nullptr, 0, nullptr), -5);
    EXPECT_EQ(ZqProcessMessage(ZQ_MSG_DRAIN, 0, 0), 0);
    EXPECT_FALSE(ran);

    ASSERT_EQ(StartLibrary(), 0);
    EXPECT_EQ(StartLibrary(), -1);  // twice without ZqClean
    EXPECT_GT(g_hookCalls.load(), 0);  // the post wakes the host
    EXPECT_EQ(ZqProcessMessage(ZQ_MSG_DRAIN, 0, 0), 0);
    EXPECT_TRUE(ran);
    EXPECT_EQ(ZqClean(), 0);
    ran = false;
    zqsys::GetEventQueue().Post([&] { ran = true; });
    EXPECT_EQ(ZqProcessMessage(ZQ_MSG_DRAIN, 0, 0), 0);
    EXPECT_FALSE(ran);
    // The last closure is still queued and refers to the local ran, so it must go before a later
    // test drains the queue.
    zqsys::GetEventQueue().Clear();
}

// A host may stop the library and start it again: the process-wide web requests then work once more.
TEST(ZqFrame, TheLibraryStartsAgainAfterClean) {
    quillo::test::HttpTestServer server(
        [](const quillo::test::HttpRecordedRequest&) { return quillo::test::HttpScriptedReply::Body("up"); });
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(StartLibrary(), 0);
        // Fetched anew in each round, after the start, because the point is that the factory works
        // again after ZqClean.
        auto& factory = zqbiz::GetGlobalContext().GetGlobalConfiguration().webRequestFactory;
        std::wstring text;
        auto request = factory.CreateRequest([&](zqprotocol::web::THttpResponseResult& r) { text = r.text; }, 0);
        ASSERT_TRUE(request);
        const std::string url = server.Url("/again");
        ASSERT_TRUE(request->Send(std::wstring(url.begin(), url.end()), 0));
        // Pumps for up to 2000 turns of 2 ms, at least four seconds in all, and stops as soon as
        // the reply's text is there.
        for (int i = 0; i < 2000 && text.empty(); ++i) {
            ZqProcessMessage(ZQ_MSG_DRAIN, 0, 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        EXPECT_EQ(text, L"up");
        EXPECT_EQ(ZqClean(), 0);
    }
    zqsys::GetEventQueue().Clear();
}

// The counter is process-wide: other tests of this program may have handed out ids before, so the ids are
// counted from the first one this test gets (a fresh process starts at 1, as the C host's test checks).
TEST(ZqFrame, AgentIdsAreNeverReused) {
    const int32_t first = ZqCreateAgent();
    ASSERT_GT(first, 0);
    EXPECT_EQ(ZqCreateAgent(), first + 1);
    EXPECT_EQ(ZqDeleteAgent(first), 0);
    EXPECT_EQ(ZqDeleteAgent(first), -2);
    // Gets first + 2 although first is free again: deleting an agent does not give its number
    // back.
    EXPECT_EQ(ZqCreateAgent(), first + 2);
    const _ZqLogonIdentity identity{};
    EXPECT_EQ(ZqAgentInit(first, identity), -2);
    EXPECT_EQ(ZqLogon(first, 0, nullptr), -2);
    EXPECT_EQ(ZqDeleteAgent(first + 1), 0);
    EXPECT_EQ(ZqDeleteAgent(first + 2), 0);
    zqsys::GetEventQueue().Drain();
}

TEST(ZqFrame, TheWrapperTurnsExceptionsIntoCodesAndOneLogRecord) {
    quillo::test::LogCapture log;
    struct Case {
        const char* name;
        std::function<int32_t()> body;
        int32_t expected;
    };
    // A zq_exception becomes its category in the high 16 bits and its code in the low 16, so (1,2)
    // gives 0x10002. Anything else thrown gives the fallback passed to CallExport, here -1.
    const std::vector<Case> cases = {
        {"zq_exception (1,2)", [] () -> int32_t { throw TestException(1, 2); }, 0x10002},
        {"category 0x8001", [] () -> int32_t { throw TestException(0x8001, 3); }, static_cast<int32_t>(0x80010003u)},
        {"bad_alloc", [] () -> int32_t { throw std::bad_alloc(); }, -1},
        {"not a std exception", [] () -> int32_t { throw 5; }, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(zqapi::CallExport<int32_t>(L"ZqTest", -1, c.body), c.expected);
    }
    // Category 0x8001 sets the top bit, so the code is negative as an int32_t.
    EXPECT_LT(zqapi::CallExport<int32_t>(L"ZqTest", -1, [] () -> int32_t { throw TestException(0x8001, 3); }), 0);
    // A pointer export cannot return a code, so even a zq_exception ends in the null fallback.
    EXPECT_EQ(zqapi::CallExport<int*>(L"ZqTest", nullptr, [] () -> int* { throw TestException(1, 2); }), nullptr);
    EXPECT_EQ(zqapi::CallExport<int*>(L"ZqTest", nullptr, [] () -> int* { throw std::bad_alloc(); }), nullptr);
    const std::wstring all = log.Finish();
    EXPECT_NE(all.find(L"ZqAPI"), std::wstring::npos);
    EXPECT_NE(all.find(L"ZqTest Exception"), std::wstring::npos);
    EXPECT_NE(all.find(L"[   1][   2]Broken"), std::wstring::npos);
    size_t records = 0;
    for (size_t at = all.find(L"ZqTest Exception"); at != std::wstring::npos; at = all.find(L"ZqTest Exception", at + 1)) {
        ++records;
    }
    // Four from the table, one from the sign check and two from the pointer calls.
    EXPECT_EQ(records, 7u);  // one per exception
}

// The nested pump: a completion that pumps again runs nothing; the outer drain goes on afterwards.
bool g_innerRan = false;
// Starts at a value the pump does not return here, so the 0 expected later also proves that the
// callback ran.
int32_t g_nestedResult = -100;
// Starts true, so only the callback can turn it false.
bool g_otherRanBeforeReturn = true;

void NestedCompletion(_ZqAsyncArgs) {
    // Pumps while the outer drain is still running, then notes whether the second posted item got
    // its turn.
    g_nestedResult = ZqProcessMessage(ZQ_MSG_DRAIN, 0, 0);
    g_otherRanBeforeReturn = g_innerRan;
}

TEST(ZqFrame, APumpInsideACallbackRunsNothing) {
    ASSERT_EQ(StartLibrary(), 0);
    quillo::test::ManualQlpClock clock;
    quillo::test::AgentHarness agent(zqbiz::GetGlobalContext(), {}, false);
    const zqbiz::AsyncCompletion completion = zqapi::BindCompletion(NestedCompletion, _ZqAsyncArgs{agent.id, 0, 0});
    // Must be posted before the flag setter: in the other order the flag would already be set when
    // the callback looks at it.
    zqsys::GetEventQueue().Post([completion] {
        zqbiz::CAsyncResult result;
        result.code = 0;
        completion(result);
    });
    zqsys::GetEventQueue().Post([] { g_innerRan = true; });
    // One outer drain runs both items, the second after the callback has returned.
    EXPECT_EQ(ZqProcessMessage(ZQ_MSG_DRAIN, 0, 0), 0);
    EXPECT_EQ(g_nestedResult, 0);
    EXPECT_FALSE(g_otherRanBeforeReturn);
    EXPECT_TRUE(g_innerRan);
    ZqClean();
}

TEST(ZqFrame, MutableStringsNeedRoomForTheNull) {
    wchar_t buffer[4] = {L'x', L'x', L'x', L'x'};
    // Three characters plus the null need four places, so a length of 3 is refused and the buffer
    // stays untouched.
    EXPECT_EQ(zqapi::WriteMutableString(_ZqMutableString{3, buffer}, L"abc"), -1);
    EXPECT_EQ(buffer[0], L'x');
    EXPECT_EQ(zqapi::WriteMutableString(_ZqMutableString{4, nullptr}, L"abc"), -1);
    EXPECT_EQ(zqapi::WriteMutableString(_ZqMutableString{4, buffer}, L"abc"), 0);
    EXPECT_EQ(std::wstring(buffer), L"abc");
}

TEST(ZqFrame, TheLoggerTypeNeedsAFunctionForType2) {
    quillo::test::LogCapture log;
    // Type 2 without a function is a bad argument, while type 1 takes the null.
    EXPECT_EQ(ZqChangeLoggerType(2, nullptr), -5);
    EXPECT_EQ(ZqChangeLoggerType(1, nullptr), 0);
}

}  // namespace
