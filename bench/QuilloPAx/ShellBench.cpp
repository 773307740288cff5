// The control shell on the fake core: a burst of received messages through the core callback adapter to a slot of
// notification 4010, as after a reconnect (target: 500,000 messages a second or more); and the automatic presence's
// 500 ms tick with every rule on and nothing to change (target: 20 us median, so an idle client stays near 0% CPU),
// with the process's own last input and with the desktop's on a virtual X server.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <QApplication>

#include <memory>
#include <string>

#include <qwin32ui.h>

#include "QuilloPAx/Main/Login.h"
#include "QuilloPAx/Main/QuilloMain.h"
#include "QuilloPAx/Main/SyswatchHelper.h"
#include "QuilloPAx/Main/util/MsgMgr.h"
#include "QuilloPAx/Main/util/MsgValues.h"
#include "tests/support/VirtualXServer.h"
#include "tests/support/fakezq/FakeZqCore.h"

namespace {

void BM_MessageBurstToTheConversationSlot(benchmark::State& state) {
    Login::Instance().OnLoginSuccess(LOGIN_SUCCESS_MSG, boost::any());
    int64_t received = 0;
    boost::signals2::scoped_connection slot = MsgMgr::Connect(MESSAGE_RECEIVED_MSG, [&](unsigned long, boost::any v) {
        received += boost::any_cast<const MsgValue::MessageReceived&>(v).get<3>().size() > 0;
    }, -1);
    const auto handler = CQuilloMain::Instance().GetEventHandlers().OnMessageReceived;
    const std::wstring text = L"<Font Face='宋体' Size='10'>今天下午三点开会，请准时参加。</Font>";
    _ZqMessageReceivedArgs args{3, {2026, 12, 3, 16, 14, 40, 0, 0}, 0x1001, text.c_str(), 1};
    for (auto _ : state) {
        for (int i = 0; i < 10000; ++i) {
            args.dialog = i;
            handler(1, args);
        }
    }
    state.SetItemsProcessed(state.iterations() * 10000);
    if (received != state.iterations() * 10000) state.SkipWithError("messages lost");
}
BENCHMARK(BM_MessageBurstToTheConversationSlot)->Unit(benchmark::kMillisecond);

// One tick: the settings read and freed, the last input and the screen saver checked, the presence asked for.
void RunPresenceTicks(benchmark::State& state) {
    quillo::test::FakeZqCore core;
    Login::Instance().OnLoginSuccess(LOGIN_SUCCESS_MSG, boost::any());
    core.agents.insert(Login::Instance().GetAgent());
    core.presence = std::make_pair(400, std::wstring());
    quillo::test::FakeZqCore::AwayConfig away;
    away.awayOnScreenSaver = 1;
    away.busyOnFullScreen = 1;
    away.awayOnIdle = 1;
    away.awayOnIdleMinutes = 1'000'000;  // the user is never idle that long
    core.awayConfig = away;
    int changes = 0;
    core.onLine = [&changes](const std::wstring& line) { changes += line.rfind(L"ZqChangePresence", 0) == 0; };
    CSyswatchHelper helper(Util::CSyswatchController::Path::Sessions);
    for (auto _ : state) {
        helper.TimerCallBack();
        if (core.Lines().size() > 1000) core.ClearLines();
    }
    if (changes != 0) state.SkipWithError("a rule applied");
}

// Without a desktop: the last input is the process's own.
void BM_PresenceTick(benchmark::State& state) { RunPresenceTicks(state); }
BENCHMARK(BM_PresenceTick)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

// A virtual X desktop of the program's own with the Qt backend attached on it, made on first use and ended at exit.
class XDesktop {
public:
    XDesktop() {
        if (!m_server.Start(&m_why)) return;
        ::setenv("DISPLAY", m_server.Display().c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        static int argc = 1;
        static char name[] = "bench_quillo_shell";
        static char* argv[] = {name, nullptr};
        m_app = std::make_unique<QApplication>(argc, argv);
        if (QGuiApplication::platformName() != QLatin1String("xcb")) {
            m_why = "Qt did not start on X11";
            return;
        }
        qwin32::AttachUiBackend();
        m_attached = true;
    }
    ~XDesktop() {
        if (m_attached) qwin32::DetachUiBackend();
        m_app.reset();
    }
    const std::string& Why() const { return m_why; }

private:
    quillo::test::VirtualXServer m_server;
    std::unique_ptr<QApplication> m_app;
    std::string m_why;
    bool m_attached = false;
};

// On an X desktop, whose idle time the X server tells (the screen-saver extension) in a round trip: a tick asks only
// once the last input it read is older than the idle minutes, or while the user is away for idleness.
void BM_PresenceTickOnAnXDesktop(benchmark::State& state) {
    static XDesktop desktop;
    if (!desktop.Why().empty()) {
        state.SkipWithError(desktop.Why().c_str());
        return;
    }
    RunPresenceTicks(state);
}
BENCHMARK(BM_PresenceTickOnAnXDesktop)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
