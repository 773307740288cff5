// The automatic presence on the fake core and fake ticks: the four rules, their priorities and returns, a presence
// the user chose, failed changes, the sign-in and logout that start and stop it, and the relay's callbacks from
// another thread.
#include <gtest/gtest.h>
#include <objbase.h>
#include <qsens.h>
#include <qwin32.h>
#include <qwin32input.h>

#include <filesystem>
#include <thread>

#include "QuilloPAx/Main/SyswatchHelper.h"
#include "tests/QuilloPAx/Main/ShellTest.h"
#include "tests/support/HostLogText.h"

namespace quillo::test {
namespace {

constexpr ULONGLONG kMinute = 60'000;

class SyswatchHelperTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        agent = SignIn();
        fake.presence = std::make_pair(400, std::wstring());
        Away(/*screen saver and lock*/ 1, /*full screen*/ 1, /*idle*/ 1, 5);
        Input();
    }
    void TearDown() override {
        helper.reset();
        qwin32::SetDesktopIdleSource(nullptr);
        qwin32::PublishSessionEvent(qwin32::SessionEvent::ScreenSaverStopped);
        Login::Instance().Logout();  // the next test signs in afresh
        Settle();
        ShellTest::TearDown();
    }
    void Away(uint8_t screen, uint8_t fullScreen, uint8_t idle, int minutes) {
        FakeZqCore::AwayConfig config;
        config.awayOnScreenSaver = screen;
        config.busyOnFullScreen = fullScreen;
        config.awayOnIdle = idle;
        config.awayOnIdleMinutes = minutes;
        fake.awayConfig = config;
    }
    // A key press: the last input is now.
    static void Input() {
        qwin32::InputEvent key;
        key.kind = qwin32::InputEvent::Kind::Key;
        key.virtualKey = VK_SHIFT;
        qwin32::SendInput(key);
        key.down = false;
        qwin32::SendInput(key);
        InputScript::Pump();
    }
    // Lets the fake clock run, a tick of the monitor at a time.
    static void Run(ULONGLONG milliseconds) {
        for (ULONGLONG done = 0; done < milliseconds; done += CSyswatchHelper::kIntervalMs) {
            QtUiEnvironment::Ticks().Advance(CSyswatchHelper::kIntervalMs);
            InputScript::Pump();
        }
    }
    // The presence changes asked for since the last call, as "100" or "400".
    std::vector<std::wstring> Changes() {
        std::vector<std::wstring> changes;
        for (const std::wstring& line : fake.Lines()) {
            const std::wstring prefix = L"ZqChangePresence(" + std::to_wstring(agent) + L", ";
            if (line.rfind(prefix, 0) == 0) changes.push_back(line.substr(prefix.size(), 3));
        }
        fake.ClearLines();
        return changes;
    }
    // Answers every waiting change.
    void Complete(int32_t result = 0) {
        while (fake.CompletePresenceChange(result)) {
        }
    }
    CSyswatchHelper& Started() {
        helper = std::make_unique<CSyswatchHelper>(Util::CSyswatchController::Path::Sessions);
        helper->Start();
        fake.ClearLines();
        return *helper;
    }

    int32_t agent = 0;
    std::unique_ptr<CSyswatchHelper> helper;
};

TEST_F(SyswatchHelperTest, IdleInputSetsAwayAfterItsMinutesAndInputBringsTheUserBack) {
    struct Case {
        int minutes;
        ULONGLONG idle;
        bool away;
    };
    const Case cases[] = {{5, 5 * kMinute, false}, {5, 5 * kMinute + CSyswatchHelper::kIntervalMs, true},
                          {0, 600 * kMinute, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.minutes << " minutes, idle " << c.idle);
        fake.presence = std::make_pair(400, std::wstring());
        Away(0, 0, 1, c.minutes);
        CSyswatchHelper& monitor = Started();
        Input();
        Run(c.idle);
        if (!c.away) {
            EXPECT_EQ(Changes(), std::vector<std::wstring>{});
            continue;
        }
        EXPECT_EQ(Changes(), std::vector<std::wstring>{L"100"});
        Complete();
        EXPECT_EQ(monitor.CurrentPriority(), 1);
        Run(kMinute);
        EXPECT_EQ(Changes(), std::vector<std::wstring>{});  // applied once
        Input();
        Run(CSyswatchHelper::kIntervalMs);
        EXPECT_EQ(Changes(), std::vector<std::wstring>{L"400"});
        Complete();
        EXPECT_EQ(monitor.CurrentPriority(), 0);
    }
}

// Input can only be later than the last input read, so the desktop (on X11 a round trip to the server) is asked only
// once that input is older than the idle minutes, and while the user is away for idleness; the user still goes away
// and comes back on the very ticks that asking at every tick would give.
TEST_F(SyswatchHelperTest, TheDesktopIsAskedOnlyWhenItsAnswerCouldChangeThePresence) {
    ULONGLONG desktopInput = QtUiEnvironment::Ticks().Now();
    int asked = 0;
    qwin32::SetDesktopIdleSource([&](DWORD* idle) {
        ++asked;
        *idle = static_cast<DWORD>(QtUiEnvironment::Ticks().Now() - desktopInput);
        return true;
    });
    Away(0, 0, 1, 5);
    Started();
    Run(3 * kMinute);
    EXPECT_EQ(asked, 1);
    desktopInput = QtUiEnvironment::Ticks().Now();  // input to another program
    Run(2 * kMinute + CSyswatchHelper::kIntervalMs);
    EXPECT_EQ(asked, 2);  // the input read first is older than 5 minutes: the new one is seen
    Run(3 * kMinute - CSyswatchHelper::kIntervalMs);
    EXPECT_EQ(Changes(), std::vector<std::wstring>{});
    EXPECT_EQ(asked, 2);
    Run(CSyswatchHelper::kIntervalMs);  // 5 minutes and a tick after that input
    EXPECT_EQ(Changes(), std::vector<std::wstring>{L"100"});
    EXPECT_EQ(asked, 3);
    Complete();

    Run(2 * CSyswatchHelper::kIntervalMs);
    EXPECT_EQ(asked, 5);
    Away(0, 0, 1, 0);  // the rule switched off while away: back at the next tick
    Run(CSyswatchHelper::kIntervalMs);
    EXPECT_EQ(Changes(), std::vector<std::wstring>{L"400"});
    Complete();
    Away(0, 0, 1, 5);  // and on again: the input read last is still too old
    Run(CSyswatchHelper::kIntervalMs);
    EXPECT_EQ(Changes(), std::vector<std::wstring>{L"100"});
    Complete();
    desktopInput = QtUiEnvironment::Ticks().Now();
    Run(CSyswatchHelper::kIntervalMs);
    EXPECT_EQ(Changes(), std::vector<std::wstring>{L"400"});
    Complete();
    EXPECT_EQ(asked, 8);
    Run(4 * kMinute);
    EXPECT_EQ(asked, 8);
}

// The screen saver (priority 2) and the lock (4) set away from online; their ends bring the user back. An unlock
// after a lock that found the user busy changes nothing, nor does a lock with the rule off.
TEST_F(SyswatchHelperTest, TheScreenSaverAndALockSetAwayAndTheirEndsReturn) {
    CSyswatchHelper& monitor = Started();
    qwin32::PublishSessionEvent(qwin32::SessionEvent::ScreenSaverStarted);
    Run(CSyswatchHelper::kIntervalMs);
    EXPECT_EQ(Changes(), std::vector<std::wstring>{L"100"});
    Complete();
    EXPECT_EQ(monitor.CurrentPriority(), 2);
    qwin32::PublishSessionEvent(qwin32::SessionEvent::ScreenSaverStopped);
    Run(CSyswatchHelper::kIntervalMs);
    EXPECT_EQ(Changes(), std::vector<std::wstring>{L"400"});
    Complete();

    qwin32::PublishSessionEvent(qwin32::SessionEvent::Lock);
    InputScript::Pump();
    EXPECT_EQ(Changes(), std::vector<std::wstring>{L"100"});
    Complete();
    EXPECT_EQ(monitor.CurrentPriority(), 4);
    qwin32::PublishSessionEvent(qwin32::SessionEvent::Unlock);
    InputScript::Pump();
    EXPECT_EQ(Changes(), std::vector<std::wstring>{L"400"});
    Complete();

    // An unlock while the change to away is still on its way brings the user back all the same.
    qwin32::PublishSessionEvent(qwin32::SessionEvent::Lock);
    qwin32::PublishSessionEvent(qwin32::SessionEvent::Unlock);
    InputScript::Pump();
    EXPECT_EQ(Changes(), (std::vector<std::wstring>{L"100", L"400"}));
    Complete();
    EXPECT_EQ(fake.presence->first, 400);

    fake.presence = std::make_pair(600, std::wstring());
    qwin32::PublishSessionEvent(qwin32::SessionEvent::Lock);
    qwin32::PublishSessionEvent(qwin32::SessionEvent::Unlock);
    InputScript::Pump();
    fake.presence = std::make_pair(400, std::wstring());
    Away(0, 0, 0, 0);
    qwin32::PublishSessionEvent(qwin32::SessionEvent::Lock);
    InputScript::Pump();
    EXPECT_EQ(Changes(), std::vector<std::wstring>{});
}

// Busy while a full-screen program runs, only with the rule on (read at a tick) and no other automatic presence.
TEST_F(SyswatchHelperTest, AFullScreenProgramSetsBusyOnlyWithTheRuleAndNoOtherRuleActive) {
    Away(0, 0, 0, 0);
    CSyswatchHelper& monitor = Started();
    Run(CSyswatchHelper::kIntervalMs);
    monitor.OnFullScreenRunning(5);
    EXPECT_EQ(Changes(), std::vector<std::wstring>{});

    Away(1, 1, 0, 0);
    Run(CSyswatchHelper::kIntervalMs);
    monitor.OnFullScreenRunning(5);
    EXPECT_EQ(Changes(), std::vector<std::wstring>{L"600"});
    Complete();
    EXPECT_EQ(monitor.CurrentPriority(), 3);
    monitor.OnFullScreenRunning(6);
    EXPECT_EQ(Changes(), std::vector<std::wstring>{L"400"});
    Complete();

    qwin32::PublishSessionEvent(qwin32::SessionEvent::Lock);
    InputScript::Pump();
    Complete();
    fake.ClearLines();
    monitor.OnFullScreenRunning(5);
    EXPECT_EQ(Changes(), std::vector<std::wstring>{});
}

// A presence the user picked is never changed by a rule, nor overridden when the rule that set away ends.
TEST_F(SyswatchHelperTest, APresenceTheUserChoseIsNeitherChangedNorOverriddenOnReturn) {
    CSyswatchHelper& monitor = Started();
    fake.presence = std::make_pair(600, std::wstring());
    qwin32::PublishSessionEvent(qwin32::SessionEvent::ScreenSaverStarted);
    Run(6 * kMinute);
    monitor.OnFullScreenRunning(5);
    EXPECT_EQ(Changes(), std::vector<std::wstring>{});
    qwin32::PublishSessionEvent(qwin32::SessionEvent::ScreenSaverStopped);

    fake.presence = std::make_pair(400, std::wstring());
    Input();
    Run(5 * kMinute + CSyswatchHelper::kIntervalMs);
    EXPECT_EQ(Changes(), std::vector<std::wstring>{L"100"});
    Complete();
    fake.presence = std::make_pair(600, std::wstring());  // the user picks busy while away
    Input();
    Run(CSyswatchHelper::kIntervalMs);
    EXPECT_EQ(Changes(), std::vector<std::wstring>{});
    EXPECT_EQ(monitor.CurrentPriority(), 0);
}

// A refused change leaves the priority as it was, so the rule applies again at a later tick; a completion whose
// monitor is gone is dropped.
TEST_F(SyswatchHelperTest, AFailedChangeIsAppliedAgainAndALateAnswerIsDropped) {
    CSyswatchHelper& monitor = Started();
    qwin32::PublishSessionEvent(qwin32::SessionEvent::ScreenSaverStarted);
    Run(CSyswatchHelper::kIntervalMs);
    Complete(-1);
    EXPECT_EQ(monitor.CurrentPriority(), 0);
    Run(CSyswatchHelper::kIntervalMs);
    EXPECT_EQ(Changes(), (std::vector<std::wstring>{L"100", L"100"}));
    helper.reset();
    Complete();
    EXPECT_EQ(fake.presenceChanges.size(), 0u);
}

// The monitor runs from a sign-in to the logout; without settings a tick changes nothing.
TEST_F(SyswatchHelperTest, SignInStartsTheMonitorAndLogoutStopsIt) {
    helper = std::make_unique<CSyswatchHelper>(Util::CSyswatchController::Path::Sessions);
    EXPECT_EQ(helper->Create(window.Handle()), 1);
    EXPECT_FALSE(helper->Running());
    MsgMgr::Notify(LOGIN_SUCCESS_MSG, boost::any(), false);
    EXPECT_TRUE(helper->Running());
    fake.awayConfig.reset();
    const std::wstring none = L"ZqQueryAwaystautsConfig return NULL!";
    const size_t before = Occurrences(HostLogText(), none);
    qwin32::PublishSessionEvent(qwin32::SessionEvent::ScreenSaverStarted);
    Run(CSyswatchHelper::kIntervalMs);
    EXPECT_EQ(Changes(), std::vector<std::wstring>{});
    EXPECT_GT(Occurrences(HostLogText(), none), before);
    EXPECT_EQ(fake.liveRecords, 0);
    MsgMgr::Notify(LOGOUT_MSG, boost::any(), false);
    EXPECT_FALSE(helper->Running());
}

// Without session notifications the relay from libsyswatch.so reports locks on its own thread; the monitor changes
// the presence on the UI thread.
TEST_F(SyswatchHelperTest, TheRelaysCallbacksFromAnotherThreadReachTheCoreOnTheUiThread) {
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    helper = std::make_unique<CSyswatchHelper>(Util::CSyswatchController::Path::Syswatch,
                                               std::filesystem::path(SYSWATCH_LIBRARY).parent_path().wstring());
    helper->Start();
    fake.ClearLines();
    const std::thread::id ui = std::this_thread::get_id();
    std::thread::id changedOn;
    fake.onLine = [&](const std::wstring& line) {
        if (line.rfind(L"ZqChangePresence", 0) == 0) changedOn = std::this_thread::get_id();
    };
    std::thread([] { qsens::Publish(qsens::SystemEvent::DisplayLock); }).join();
    for (int i = 0; i < 1000 && changedOn == std::thread::id(); ++i) InputScript::Pump();
    fake.onLine = nullptr;
    EXPECT_EQ(changedOn, ui);
    EXPECT_EQ(Changes(), std::vector<std::wstring>{L"100"});
    helper.reset();
    CoUninitialize();
}

}  // namespace
}  // namespace quillo::test
