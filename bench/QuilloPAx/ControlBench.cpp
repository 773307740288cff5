// The client control's first start-up in a process on the fake core, as a container sees it: the control made
// (the main object's PreCreate: configuration, rich edit library, the animated image control's registration) and
// its window created (Create: the message manager, the pinyin table, the machine identity, the core's start and
// the login objects), with the page modules absent. Each iteration starts a fresh process of this program, which
// times its one start-up after the toolkit is up; the time is that child's. Target: a median of at most 150 ms
// (users judge a client by how soon its panel shows).
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <QApplication>

#include <atlcom.h>
#include <ole2.h>
#include <qwin32ui.h>
#include <windows.h>

#include <chrono>
#include <cstring>
#include <string>

#include "QuilloPAx/Control/QuilloPAxCtrl.h"
#include "QuilloPAx/Main/QuilloMain.h"
#include "QuilloPAx/Main/util/HostFolders.h"
#include "tests/support/PrivateHome.h"
#include "tests/support/fakezq/FakeZqCore.h"

namespace {

// The child: one start-up, its time in microseconds on standard output (-1 when it failed).
int StartOnce(int argc, char** argv) {
    quillo::test::UsePrivateHome();
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    qwin32::AttachUiBackend();
    OleInitialize(nullptr);
    Util::SetInstallPath(QUILLOPAX_INSTALL_DIR);
    quillo::test::FakeZqCore core;
    HWND container = CreateWindowExW(0, L"STATIC", L"container", WS_POPUP | WS_VISIBLE, 0, 0, 300, 640, nullptr,
                                     nullptr, nullptr, nullptr);
    const auto start = std::chrono::steady_clock::now();
    CComPtr<IQuilloPAxCtrl> control;
    HWND window = nullptr;
    if (SUCCEEDED(CQuilloPAxCtrl::CreateInstance(&CQuilloMain::Instance(), IID_IQuilloPAxCtrl,
                                                 reinterpret_cast<void**>(&control)))) {
        RECT position{0, 0, 300, 640};
        window = static_cast<CQuilloPAxCtrl*>(control.p)->CreateControlWindow(container, position);
    }
    const auto took = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    const bool started = window && core.Count(L"ZqInit") == 1;
    printf("%lld\n", started ? static_cast<long long>(took.count()) : -1LL);
    fflush(stdout);
    DestroyWindow(window);
    control.Release();
    DestroyWindow(container);
    OleUninitialize();
    return started ? 0 : 1;
}

void BM_ControlFirstStartUp(benchmark::State& state) {
    char self[4096] = {};
    if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0) state.SkipWithError("no program path");
    const std::string command = std::string("'") + self + "' --start-once";
    for (auto _ : state) {
        FILE* child = popen(command.c_str(), "r");
        long long micros = -1;
        if (!child || fscanf(child, "%lld", &micros) != 1) micros = -1;
        if (child) pclose(child);
        if (micros < 0) {
            state.SkipWithError("the control did not start");
            break;
        }
        state.SetIterationTime(static_cast<double>(micros) / 1e6);
    }
}
BENCHMARK(BM_ControlFirstStartUp)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(15)
    ->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--start-once") == 0) return StartOnce(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
