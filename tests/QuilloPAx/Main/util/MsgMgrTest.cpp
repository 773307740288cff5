/*
 * Checks how MsgMgr carries notifications to the slots connected under an id, either at once or
 * posted through the message queue of the window it is attached to. Posted work runs only when the
 * test pumps that queue. The attached window's procedure is replaced by the manager's, which
 * handles timers, session changes and destruction and passes some messages on to the previous
 * procedure. Calls meant for the core end up in FakeCoreLink, where the tests read them back.
 */
#include "QuilloPAx/Main/util/MsgMgr.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "tests/support/EventWait.h"
#include "tests/support/FakeCoreLink.h"
#include "tests/support/PumpUntil.h"
#include "tests/support/RecordingWndProc.h"

namespace {

using quillo::test::PumpOnce;
using quillo::test::PumpUntil;

// The manager is process-wide, so each test uses notification ids of its own.
class MsgMgrTest : public ::testing::Test {
protected:
    // The window is built with the fixture, before SetUp, so its handle exists here. Attaching
    // again for each test moves the one manager to that test's window.
    void SetUp() override { MsgMgr::Instance().Attach(window.Handle()); }

    quillo::test::RecordingWindow window;
    quillo::test::FakeCoreLink core;
};

// Uses TEST and not the fixture, because the fixture's SetUp would attach a window.
TEST(MsgMgrNoWindowTest, PostSignalBeforeAttachIsRefused) {
    // Runs first in this executable (test order is declaration order): no window is attached yet.
    ASSERT_EQ(nullptr, MsgMgr::Instance().GetWindow());
    bool ran = false;
    EXPECT_FALSE(MsgMgr::PostSignal([&] { ran = true; }));
    int delivered = 0;
    // The scoped connection ends with the test. The manager outlives it, and a slot left connected
    // would hold references to dead locals.
    boost::signals2::scoped_connection c1 = MsgMgr::Connect(50001, [&](unsigned long, boost::any) { ++delivered; }, -1);
    EXPECT_TRUE(MsgMgr::Notify(50001, 1, false));  // delivered at once even without a window
    // Notify still returns true here, unlike PostSignal, so its result does not tell whether a
    // posted value was delivered.
    EXPECT_TRUE(MsgMgr::Notify(50001, 2, true));   // posting without a window drops it
    PumpOnce();
    EXPECT_FALSE(ran);
    EXPECT_EQ(1, delivered);
}

// Position -2 puts a slot at the front, -1 at the back, and numbers from 0 up form groups that run
// in ascending order between the two. At the front the newest slot comes first, so front2 precedes
// front1; at the back the order of connecting is kept.
TEST_F(MsgMgrTest, SlotsRunByGroupWhateverTheOrderOfConnecting) {
    std::vector<std::string> order;
    auto slot = [&](const char* name) { return [&order, name](unsigned long, boost::any) { order.push_back(name); }; };
    boost::signals2::scoped_connection c2 = MsgMgr::Connect(50010, slot("back1"), -1);
    boost::signals2::scoped_connection c3 = MsgMgr::Connect(50010, slot("group1"), 1);
    boost::signals2::scoped_connection c4 = MsgMgr::Connect(50010, slot("group0"), 0);
    boost::signals2::scoped_connection c5 = MsgMgr::Connect(50010, slot("front1"), -2);
    boost::signals2::scoped_connection c6 = MsgMgr::Connect(50010, slot("back2"), -1);
    boost::signals2::scoped_connection c7 = MsgMgr::Connect(50010, slot("front2"), -2);
    // Positions below -2 have no meaning, and the caller gets back a connection that is not
    // connected.
    EXPECT_FALSE(MsgMgr::Connect(50010, slot("none"), -3).connected());
    MsgMgr::Notify(50010, boost::any(), false);
    EXPECT_EQ((std::vector<std::string>{"front2", "front1", "group0", "group1", "back1", "back2"}), order);
}

TEST_F(MsgMgrTest, NowRunsBeforeNotifyReturnsAndPostedAfterALoopTurn) {
    std::vector<int> values;
    boost::signals2::scoped_connection c8 = MsgMgr::Connect(50020, [&](unsigned long id, boost::any v) {
        EXPECT_EQ(50020u, id);
        // The cast throws unless the value is held as exactly an int, so it also checks that the
        // type survives posting.
        values.push_back(boost::any_cast<int>(v));
    }, -1);
    MsgMgr::Notify(50020, 1, false);
    EXPECT_EQ((std::vector<int>{1}), values);
    MsgMgr::Notify(50020, 2, true);
    // The second value is only queued at this point; it arrives when the queue is pumped below.
    EXPECT_EQ((std::vector<int>{1}), values);
    EXPECT_TRUE(PumpUntil([&] { return values.size() == 2; }));
    EXPECT_EQ(2, values[1]);
    EXPECT_EQ(0u, MsgMgr::Instance().PendingCount());
}

// Counts the copies made of a posted call's capture.
struct CopyCounter {
    explicit CopyCounter(int* copies) : copies(copies) {}
    CopyCounter(const CopyCounter& other) : copies(other.copies) { ++*copies; }
    // Moving is not counted: a posted call may be moved along freely, but not duplicated.
    CopyCounter(CopyCounter&&) = default;
    int* copies;
};

TEST_F(MsgMgrTest, PostedCallRunsOnceOnALaterTurnUncopiedAndAThrowingSlotIsContained) {
    int runs = 0;
    int copies = 0;
    EXPECT_TRUE(MsgMgr::PostSignal([&runs, counter = CopyCounter(&copies)] { ++runs; }));
    // Wrapping the lambda for posting may copy it, so the count so far is taken as the baseline.
    // Queuing and running it must add nothing.
    const int copiesWhenPosted = copies;
    EXPECT_EQ(0, runs);
    boost::signals2::scoped_connection c9 = MsgMgr::Connect(50030, [](unsigned long, boost::any) { throw std::runtime_error("slot failed"); }, -1);
    MsgMgr::Notify(50030, 0, true);
    // Throws an int, which a handler for std::exception would not catch, so the containment has to
    // cover other types too.
    EXPECT_TRUE(MsgMgr::PostSignal([] { throw 7; }));
    // Waiting for the pending count as well makes sure both throwing calls have been through the
    // loop, not just the counting one.
    EXPECT_TRUE(PumpUntil([&] { return runs == 1 && MsgMgr::Instance().PendingCount() == 0; }));
    PumpOnce();
    EXPECT_EQ(1, runs);
    EXPECT_EQ(copiesWhenPosted, copies);
}

TEST_F(MsgMgrTest, WakeUpsReachTheCoreWithTheHooksValues) {
    EXPECT_NE(0, QuilloSdkPostHook(0x8001, 0, 0));
    // Negative and largest values show that the sign and the full 32 bits survive the trip through
    // the window message.
    EXPECT_NE(0, QuilloSdkPostHook(-5, 0x7fffffff, -1));
    EXPECT_TRUE(PumpUntil([&] { return core.CallCount() >= 2; }));
    const auto calls = core.Calls();
    ASSERT_EQ(2u, calls.size());
    EXPECT_EQ(std::make_tuple(0x8001, 0, 0), calls[0]);
    EXPECT_EQ(std::make_tuple(-5, 0x7fffffff, -1), calls[1]);
}

// SendMessageW calls the window procedure directly, so no pumping is needed. Timer 1 is consumed
// by the manager and becomes one call to the core; timer 7 makes no core call and is passed on.
TEST_F(MsgMgrTest, TimerOneRunsAgentTimersOtherTimersReachThePreviousProcedure) {
    SendMessageW(window.Handle(), WM_TIMER, 1, 0);
    SendMessageW(window.Handle(), WM_TIMER, 7, 0);
    const auto calls = core.Calls();
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ(std::make_tuple(0x8002, 0, 0), calls[0]);
    std::vector<WPARAM> timers;
    for (const auto& seen : window.Messages())
        if (seen.message == WM_TIMER) timers.push_back(seen.wParam);
    EXPECT_EQ((std::vector<WPARAM>{7}), timers);
}

TEST_F(MsgMgrTest, SessionChangeIsNotifiedAndPassedOn) {
    int reason = 0;
    // The slot receives the message's wParam, stored as an int; casting it to another type would
    // throw.
    boost::signals2::scoped_connection c10 = MsgMgr::Connect(SESSION_CHANGE_MSG, [&](unsigned long, boost::any v) { reason = boost::any_cast<int>(v); }, -1);
    SendMessageW(window.Handle(), WM_WTSSESSION_CHANGE, 7, 0);
    EXPECT_EQ(7, reason);
    EXPECT_TRUE(window.Saw(WM_WTSSESSION_CHANGE));
}

TEST_F(MsgMgrTest, DestroyNotifiesFirstRestoresTheProcedureAndFreesWhatWaits) {
    std::vector<std::string> events;
    bool procedureRestored = false;
    const HWND handle = window.Handle();
    boost::signals2::scoped_connection c11 = MsgMgr::Connect(WINDOW_DESTROY_MSG, [&](unsigned long, boost::any) {
        events.push_back("notified");
        // Read while the notification runs: the manager's procedure must still be installed, so
        // the flag is expected to stay false. Slots therefore run before the window is handed
        // back.
        procedureRestored = GetWindowLongPtrW(handle, GWLP_WNDPROC) !=
                            reinterpret_cast<LONG_PTR>(&MsgMgr::WndProc);
    }, -1);
    window.onMessage = [&](UINT m) {
        if (m == WM_DESTROY) events.push_back("previous saw WM_DESTROY");
    };
    int ran = 0;
    boost::signals2::scoped_connection c12 = MsgMgr::Connect(50040, [&](unsigned long, boost::any) { ++ran; }, -1);
    // Each round queues one notification and one call, 100 in all, with payloads that own heap
    // memory and must be released with the queue.
    for (int i = 0; i < 50; ++i) {
        MsgMgr::Notify(50040, std::string(100, 'x'), true);
        MsgMgr::PostSignal([&ran, big = std::vector<int>(100)] { ++ran; });
    }
    EXPECT_EQ(100u, MsgMgr::Instance().PendingCount());
    DestroyWindow(handle);
    EXPECT_EQ((std::vector<std::string>{"notified", "previous saw WM_DESTROY"}), events);
    EXPECT_FALSE(procedureRestored);
    // DestroyWindow does not return until WM_DESTROY has been handled, so the queue is already
    // empty. The pump that follows shows that no leftover message runs a discarded call.
    EXPECT_EQ(0u, MsgMgr::Instance().PendingCount());
    PumpOnce();
    EXPECT_EQ(0, ran);
}

// Each call carries its thread number and its index, which makes the 10000 pairs distinct.
TEST_F(MsgMgrTest, HookCallsFromFourThreadsAllArrive) {
    constexpr int kPerThread = 2500;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < kPerThread; ++i) QuilloSdkPostHook(0x8001, t, i);
        });
    }
    // Only the hook's own calls count: the core's timer may also tick while a loaded machine runs this. The calls
    // are copied only once enough of them have arrived, not after every message the wait dispatches.
    auto hookCalls = [&] {
        std::vector<std::pair<int, int>> calls;
        for (const auto& [m, w, l] : core.Calls()) {
            if (m == 0x8001) calls.emplace_back(w, l);
        }
        return calls;
    };
    // Pumping starts while the threads may still be posting, so sending and delivery overlap. The
    // joins come afterwards.
    EXPECT_TRUE(PumpUntil([&] { return core.CallCount() >= 4 * kPerThread && hookCalls().size() >= 4 * kPerThread; },
                          quillo::test::kEventWait));
    for (auto& thread : threads) thread.join();
    PumpOnce();
    const auto calls = hookCalls();
    const std::set<std::pair<int, int>> seen(calls.begin(), calls.end());
    // The set's size shows that no pair was lost, and the equal size of the list below shows that
    // none came twice.
    EXPECT_EQ(static_cast<size_t>(4 * kPerThread), seen.size());
    EXPECT_EQ(static_cast<size_t>(4 * kPerThread), calls.size());
}

// Slots run on the window's thread only. An immediate notification from another thread is
// therefore dropped and connecting there is refused, while a posted one crosses over through the
// queue.
TEST_F(MsgMgrTest, PostedNotifyFromAnotherThreadArrivesAndImmediateIsRefused) {
    std::vector<int> values;
    boost::signals2::scoped_connection c13 = MsgMgr::Connect(50050, [&](unsigned long, boost::any v) { values.push_back(boost::any_cast<int>(v)); }, -1);
    std::thread([] {
        MsgMgr::Notify(50050, 1, false);
        MsgMgr::Notify(50050, 2, true);
        EXPECT_FALSE(MsgMgr::Connect(50050, [](unsigned long, boost::any) {}, -1).connected());
    }).join();
    EXPECT_TRUE(PumpUntil([&] { return !values.empty(); }));
    EXPECT_EQ((std::vector<int>{2}), values);
}

}  // namespace
