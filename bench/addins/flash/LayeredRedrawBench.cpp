// One redraw of a layered movie window of 620 x 540, offscreen, as a scene's invalidation brings it: the scene
// paints its frame, the window draws the player over black and over white, computes alpha and updates its picture.
// Target: 6 ms at most, so that a scene animating at 25 frames a second costs under 15% of a core.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <QApplication>

#include <filesystem>
#include <fstream>

#include <ole2.h>
#include <qwin32ui.h>

#include "CFlashWnd.h"
#include "tests/support/PumpUntil.h"
#include "tests/support/ScriptedScene.h"

extern "C" HRESULT DllRegisterServer();

namespace {

void BM_LayeredRedraw620x540(benchmark::State& state) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char name[] = "bench_flash_layered";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    (void)app;
    qwin32::AttachUiBackend();
    OleInitialize(nullptr);
    DllRegisterServer();

    auto script = std::make_shared<quillo::test::Script>();
    script->fill = 0xC0FFE0A0;  // a translucent card
    script->band = 0xFF2060C0;
    SetFlashAddinHooks(
        {nullptr, [script](IUnknown* player) { quillo::test::RegisterScriptedScene(player, L"bench.scene", script); }});
    const std::filesystem::path movie =
        std::filesystem::temp_directory_path() / ("quillo-bench-movie-" + std::to_string(::getpid()) + ".xml");
    std::ofstream(movie) << "<quillo-movie version=\"1\" scene=\"bench.scene\" width=\"620\" height=\"540\" "
                            "bgcolor=\"#FFFFFF\"/>";
    auto* window = new TransFlashWnd;
    window->CreatePopup(0, 0, 620, 540);
    const std::string path = movie.string();
    window->GetControl()->LoadMovie(0, CComBSTR(std::wstring(path.begin(), path.end()).c_str()));
    auto paints = [&] { return std::count(script->events.begin(), script->events.end(), "paint"); };
    quillo::test::PumpUntil([&] { return paints() >= 1; });

    for (auto _ : state) {
        const auto before = paints();
        script->site->Invalidate();
        quillo::test::PumpUntil([&] { return paints() > before; });
    }

    window->Destroy();
    delete window;
    SetFlashAddinHooks({});
    std::filesystem::remove(movie);
    OleUninitialize();
    qwin32::DetachUiBackend();
}
BENCHMARK(BM_LayeredRedraw620x540)->Unit(benchmark::kMillisecond);

}  // namespace
