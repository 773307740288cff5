/*
 * Tests the timer adapter in hand-driven time: each test moves a fake clock, calls Tick and checks
 * which callbacks have left their names, and in what order. Due times are judged in whole seconds,
 * and a timer fires only once more seconds than its interval have passed. The tests also fix how a
 * tick behaves when callbacks edit the timer list or throw, and that changes to the system time
 * move no timer.
 */
#include "zqlib/biz/core/BizTimerAdapter.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/LogCapture.h"
#include "tests/support/ManualQlpClock.h"
#include "zqlib/sys/util/TimeValue.h"

namespace zqbiz {
namespace {

using quillo::test::ManualQlpClock;

constexpr int64_t kSecond = 1000000;

class TimerTest : public ::testing::Test {
  protected:
    // Moves the fake clock to whole second s (since the test began) and ticks.
    void TickAt(int s) {
        // The clock counts milliseconds while AddTimer takes microseconds, hence the factor 1000
        // here and kSecond for intervals.
        clock.Set(s * 1000);
        timers.Tick();
    }

    ManualQlpClock clock;
    CBizTimerAdapter timers;
    std::vector<std::string> fired;
};

TEST_F(TimerTest, OneShotAndRepeatingTimersFireAfterTheirIntervalInWholeSeconds) {
    timers.AddTimer([&] { fired.push_back("ten"); }, 10 * kSecond, false);
    timers.AddTimer([&] { fired.push_back("zero"); }, 0, false);
    timers.AddTimer([&] { fired.push_back("rep3"); }, 3 * kSecond, true);

    TickAt(0);
    EXPECT_TRUE(fired.empty()) << "interval 0 waits for a later clock second";
    TickAt(1);
    EXPECT_EQ(fired, std::vector<std::string>{"zero"});
    TickAt(3);
    EXPECT_EQ(fired.size(), 1u);
    TickAt(4);  // 4 s > 3 s: fires and restarts from second 4
    // Second 7 is exactly 3 s after the restart, which is not enough. At 10 the gap is 6 s, so the
    // timer fires and restarts there.
    TickAt(7);
    TickAt(10);
    EXPECT_EQ(fired, (std::vector<std::string>{"zero", "rep3", "rep3"}));
    TickAt(11);  // the 10 s timer fires in the 11th second
    EXPECT_EQ(fired.back(), "ten");
    // A late pump is not caught up: the repeating timer restarts from the tick that fired it.
    fired.clear();
    TickAt(30);
    EXPECT_EQ(fired, std::vector<std::string>{"rep3"});
    TickAt(33);
    EXPECT_EQ(fired.size(), 1u);
    EXPECT_EQ(timers.GetCount(), 1u);
}

TEST_F(TimerTest, CallbacksMayAddAndRemoveTimersDuringATick) {
    uint32_t self = 0, victim = 0;
    // The callback captures the id by reference because it is assigned only when AddTimer returns,
    // well before the first tick reads it.
    self = timers.AddTimer(
        [&] {
            fired.push_back("self");
            timers.RemoveTimer(self);
            timers.RemoveTimer(victim);  // removed in the same tick: still runs this time
            timers.AddTimer([&] { fired.push_back("added"); }, 0, false);
        },
        0, true);
    victim = timers.AddTimer([&] { fired.push_back("victim"); }, 0, true);
    TickAt(1);
    EXPECT_EQ(fired, (std::vector<std::string>{"self", "victim"}));
    TickAt(2);
    EXPECT_EQ(fired, (std::vector<std::string>{"self", "victim", "added"}));
    TickAt(3);
    EXPECT_EQ(fired.size(), 3u);
    EXPECT_EQ(timers.GetCount(), 0u);
}

TEST_F(TimerTest, RefusedIdsAndThrowingCallbacks) {
    EXPECT_EQ(timers.AddTimer({}, kSecond, false), 0u) << "an empty callback is refused";
    const uint32_t a = timers.AddTimer([&] { throw std::runtime_error("boom"); }, 0, true);
    const uint32_t b = timers.AddTimer([&] { fired.push_back("b"); }, 0, true);
    // The refused empty callback used up no id, so the first accepted timer gets 1.
    EXPECT_EQ(a, 1u);
    EXPECT_EQ(b, 2u);
    timers.RemoveTimer(0);
    timers.RemoveTimer(77);
    EXPECT_EQ(timers.GetCount(), 2u);

    quillo::test::LogCapture log;
    TickAt(1);
    EXPECT_EQ(fired, std::vector<std::string>{"b"});
    EXPECT_NE(log.Finish().find(L"Timer 1 threw: boom"), std::wstring::npos);
    timers.RemoveTimer(a);
    EXPECT_EQ(timers.AddTimer([] {}, 0, false), 3u) << "ids are never reused";
}

TEST_F(TimerTest, MovingTheSystemClockMovesNothing) {
    timers.AddTimer([&] { fired.push_back("t"); }, 5 * kSecond, false);
    int64_t systemTime = 13000000000000000LL;
    zqsys::SetClockSource({[] { return 0u; }, [&] { return systemTime; }});
    systemTime += 3600LL * kSecond;
    TickAt(2);
    systemTime -= 7200LL * kSecond;
    TickAt(5);
    EXPECT_TRUE(fired.empty());
    TickAt(6);
    EXPECT_EQ(fired.size(), 1u);
    // The installed source reads a local variable by reference, so it must be replaced before the
    // test returns.
    zqsys::SetClockSource({});
}

}  // namespace
}  // namespace zqbiz
