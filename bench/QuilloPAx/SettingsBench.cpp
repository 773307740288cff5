// The personal settings window on the fake core, offscreen. Targets in a Release build: ShowSettingsPage(0) to
// the first painted frame in at most 100 ms the first time in a session and at most 50 ms later.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLineEdit>

#include <chrono>
#include <ctime>

#include <qwin32.h>
#include <qwin32ui.h>
#include <windows.h>

#include "BenchApplication.h"
#include "PersonalSetting/personal_setting_page.h"
#include "QuilloPAx/Main/util/MsgMgr.h"
#include "QuilloPAx/biz/Settings/Settings.h"
#include "tests/support/FakeCoreLink.h"
#include "tests/support/fakezq/FakeZqCore.h"

namespace {

using quillo::bench::Pump;

// Before a user can open the settings the session has shown the sign-in window and the main panel: text drawn
// through the GDI stand-in and an edit box made, so the process holds its font database and the client's fonts.
void DrawLikeTheSessionsEarlierWindows() {
    HDC dc = CreateCompatibleDC(nullptr);
    HFONT font = CreateFontW(-12, 0, 0, 0, FW_NORMAL, 0, 0, 0, GB2312_CHARSET, 0, 0, 0, 0, L"宋体");
    HGDIOBJ previous = SelectObject(dc, font);
    RECT area{0, 0, 200, 20};
    DrawTextW(dc, L"登录 Quillo 123", -1, &area, DT_SINGLELINE);
    SelectObject(dc, previous);
    DeleteObject(font);
    DeleteDC(dc);
    QLineEdit edit(QStringLiteral("900001"));
    (void)edit.sizeHint();
}

void EnsureApplication() {
    quillo::bench::EnsureApplication("bench_quillo_settings", quillo::bench::kSharedImages, [] {
        quillo::bench::StartComPages();
        DrawLikeTheSessionsEarlierWindows();
    });
}

// A signed-in user with a full profile, three custom presences and the away settings.
struct SignedIn {
    SignedIn() {
        EnsureApplication();
        core.agents.insert(1);
        link.agent = 1;
        link.loggedIn = true;
        link.serviceId = L"360000001";
        core.personal = quillo::test::FakeZqCore::Personal{L"小红", L"今天真好", L"360000001", L"13900000001", 1, 0, 3};
        core.personalDetails.birthYear = 1980;
        core.personalDetails.birthMonth = 7;
        core.personalDetails.birthDay = 1;
        core.personalDetails.birthdayValid = 1;
        core.globalPermission = _ZqGlobalPermission{1, 0, 0, 0, 2, 1, 2};
        core.scoreConfig = std::vector<std::pair<int32_t, int32_t>>{{3, 100}, {4, 120}};
        core.customPresences = std::vector<std::pair<int32_t, std::wstring>>{{100, L"开会"}, {600, L"出差"}, {400, L"在岗"}};
        core.awayConfig = quillo::test::FakeZqCore::AwayConfig{};
        Settings::SetWindowMaker([] { return std::make_unique<personal_setting_page>(); });
    }
    ~SignedIn() {
        Settings::Instance().Reset(LOGOUT_MSG, boost::any());
        Settings::SetWindowMaker(nullptr);
        Pump();
    }
    quillo::test::FakeCoreLink link;
    quillo::test::FakeZqCore core;
};

void OpenToFirstFrame(benchmark::State& state) {
    SignedIn user;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        ShowSettingsPage(0);
        settings_window* window = Settings::Instance().Window();
        auto* page = static_cast<personal_setting_page*>(window);
        if (page == nullptr || page->window() == nullptr) {
            state.SkipWithError("the window did not open");
            break;
        }
        UpdateWindow(page->window()->get_hwnd());
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        page->destroy_window();
        Pump();
    }
}

// The first opening of the program pays for the layouts and images it loads.
void BM_SettingsFirstOpenToFirstFrame(benchmark::State& state) { OpenToFirstFrame(state); }
BENCHMARK(BM_SettingsFirstOpenToFirstFrame)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_SettingsOpenToFirstFrame(benchmark::State& state) { OpenToFirstFrame(state); }
BENCHMARK(BM_SettingsOpenToFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
