// The group windows' pages at the sizes users meet, offscreen. Targets in a Release build:
// - the portrait chooser with 5 system and 60 custom portraits from its run to its first painted frame: at
// most
//   80 ms;
// - the group settings frame with its three panels built and painted: at most 20 ms.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <QApplication>
#include <QImage>

#include <chrono>
#include <filesystem>
#include <string>

#include <qquilloui.h>
#include <quilloui.h>
#include <qwin32ui.h>
#include <windows.h>

#include "BenchApplication.h"
#include "QuilloPAx/Main/util/HostFolders.h"
#include "SharedControls.h"
#include "cluster_setting_page.h"
#include "groupface_page.h"

namespace {

namespace fs = std::filesystem;

void EnsureApplication() {
    quillo::bench::EnsureApplication("bench_quillo_group_pages", quillo::bench::kSharedImages);
}

using quillo::bench::Pump;

// 60 custom portraits of 96 x 96 in a folder of their own.
fs::path CustomFolder() {
    // The static initializer writes the pictures once per process, so later calls only return the
    // path. The process id in the name keeps parallel runs out of each other's folder.
    static const fs::path folder = [] {
        const fs::path f = fs::temp_directory_path() / ("bench-groupface-" + std::to_string(::getpid()));
        fs::create_directories(f);
        for (int i = 0; i < 60; ++i) {
            QImage image(96, 96, QImage::Format_RGB32);
            // Gives each picture its own colour with the channels kept within 0 to 255: the last
            // one, i = 59, is (217, 120, 82). From i = 72 red would pass 255.
            image.fill(qRgb(40 + i * 3, 120, 200 - i * 2));
            image.save(QString::fromStdString((f / ("portrait" + std::to_string(i) + ".png")).string()),
                       "PNG");
        }
        return f;
    }();
    return folder;
}

// Times only the part from just before run to the end of the first paint, measured by hand inside
// the modal hook. Building the page and handing it the 5 system and 60 custom portraits happens
// before the clock starts.
void BM_GroupfaceWith65PortraitsToFirstPaint(benchmark::State& state) {
    EnsureApplication();
    // Called ahead of the loop so that writing the 60 files is not part of an iteration.
    const fs::path custom = CustomFolder();
    const std::wstring install = QUILLOPAX_INSTALL_DIR;
    const std::wstring layout = Util::ResolveInstallPath(L"theme/config/groupface.xml");
    for (auto _ : state) {
        groupface_page page;
        for (const wchar_t* name : {L"default", L"1", L"2", L"3", L"4"})
            page.add_system_portrait(
                Util::ResolveInstallPath(std::wstring(L"face/GroupPortraits/") + name + L".jpg"), name);
        page.set_custom_folder(custom.wstring());
        page.set_current(Util::ResolveInstallPath(L"face/GroupPortraits/default.jpg"), nullptr);
        // Stays zero unless the hook runs, and that zero would then be reported as the iteration's
        // time.
        std::chrono::steady_clock::duration elapsed{};
        const auto start = std::chrono::steady_clock::now();
        // Must be set before run, because control comes back here only through the hook while the
        // page is up. UpdateWindow paints synchronously, so the clock is read after the frame is
        // drawn; cancel follows the reading, which leaves closing out of the figure.
        qquilloui::SetModalHook([&](const std::wstring&, ns_quillo_ui::iwindow* w) {
            UpdateWindow(w->get_hwnd());
            elapsed = std::chrono::steady_clock::now() - start;
            page.cancel();
        });
        page.run(nullptr, install, layout);
        // The hook refers to this iteration's page, elapsed and start, so it is removed before
        // they go out of scope.
        qquilloui::SetModalHook(nullptr);
        // UseManualTime makes this value the reported time.
        state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
        Pump();
    }
}
BENCHMARK(BM_GroupfaceWith65PortraitsToFirstPaint)->Unit(benchmark::kMillisecond)->UseManualTime();

// Each iteration builds a new frame, fills the basic panel and paints it; these three steps are
// the timed part.
void BM_SettingsFrameBuiltAndPainted(benchmark::State& state) {
    EnsureApplication();
    const std::wstring theme = Util::ResolveInstallPath(L"theme");
    const std::wstring layout = Util::ResolveInstallPath(L"theme/config/cluster_setting/cluster_setting.xml");
    for (auto _ : state) {
        {
            cluster_setting_page page;
            if (page.create(theme, layout, nullptr) != 0) {
                state.SkipWithError("no frame");
                break;
            }
            // Filled before the paint, so that drawing these texts is included.
            page.basic()->set_values(L"10001", L"张三", L"产品讨论", L"周五开会", L"小李",
                                     L"创建于2026-03-01", 1, false);
            UpdateWindow(page.get_window()->get_hwnd());
            // Paused inside the inner scope: the page is destroyed at the closing brace, and
            // neither that nor the pumping of leftover messages is counted.
            state.PauseTiming();
        }
        Pump();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SettingsFrameBuiltAndPainted)->Unit(benchmark::kMillisecond);

}  // namespace
