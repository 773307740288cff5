// The SMS and history windows built from their layouts and painted once, offscreen. Targets in a Release build:
// - the scheduled SMS wizard with its five inner pages: at most 60 ms;
// - the group SMS window: at most 40 ms;
// - the history window: at most 40 ms.
// Users notice a window that takes 100 ms to appear.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QApplication>

#include <memory>
#include <string>

#include <quilloui.h>
#include <qwin32ui.h>
#include <windows.h>

#include "BenchApplication.h"
#include "QuilloPAx/Main/util/HostFolders.h"
#include "QuilloPAx/Main/util/XMLProfile.h"
#include "QuilloPAx/UI/MessageHistory/history_manager_page.h"
#include "QuilloPAx/UI/SchedualSms/group_sendmsg_page.h"
#include "QuilloPAx/UI/SchedualSms/schedual_sms_main_page.h"
#include "QuilloPAx/UI/SharedControls.h"

namespace {

const std::wstring kTheme = std::wstring(QUILLOPAX_INSTALL_DIR) + L"/theme/";

void EnsureApplication() {
    quillo::bench::EnsureApplication("bench_quillo_sms_history", quillo::bench::kSharedImages);
}

using quillo::bench::Pump;

void BM_SchedualWizardToFirstPaint(benchmark::State& state) {
    EnsureApplication();
    for (auto _ : state) {
        auto page = std::make_unique<schedual_sms_main_page>();
        if (page->create(kTheme, kTheme + L"config/schedual_sms/schedual_sms.xml") != 0) {
            state.SkipWithError("no wizard");
            break;
        }
        UpdateWindow(page->frame->get_hwnd());
        state.PauseTiming();
        page.reset();
        Pump();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SchedualWizardToFirstPaint)->Unit(benchmark::kMillisecond);

void BM_GroupSmsWindowToFirstPaint(benchmark::State& state) {
    EnsureApplication();
    for (auto _ : state) {
        auto page = std::make_unique<group_sendmsg_page>();
        if (page->create(kTheme, kTheme + L"config/group_sendmsg.xml") != 0) {
            state.SkipWithError("no window");
            break;
        }
        UpdateWindow(page->window->get_hwnd());
        state.PauseTiming();
        page.reset();
        Pump();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_GroupSmsWindowToFirstPaint)->Unit(benchmark::kMillisecond);

void BM_HistoryWindowToFirstPaint(benchmark::State& state) {
    EnsureApplication();
    CConfigManager::Open(L"benchuser");
    for (auto _ : state) {
        auto* page = new history_manager_page;
        if (page->create(kTheme, kTheme + L"config/history_manager/history_manager.xml") != 0) {
            state.SkipWithError("no window");
            delete page;
            break;
        }
        UpdateWindow(page->window->get_hwnd());
        state.PauseTiming();
        delete page;
        Pump();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_HistoryWindowToFirstPaint)->Unit(benchmark::kMillisecond);

}  // namespace
