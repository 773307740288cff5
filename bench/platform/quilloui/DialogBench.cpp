// Building a dialog of 40 controls (statics, edits, buttons, check boxes, radios, a combo box, pictures, a link and
// a progress bar) from its layout XML and painting it the first time, offscreen. Target in a Release build: within
// 10 ms (users notice 100 ms).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <QApplication>

#include <filesystem>
#include <fstream>
#include <string>

#include <qquilloui.h>
#include <quilloui.h>
#include <qwin32ui.h>
#include <windows.h>

namespace {

std::wstring DialogLayout() {
    // The static's lambda writes the file on the first call; later calls return the same path. The
    // process id keeps runs side by side apart.
    static const std::wstring path = [] {
        const auto file = std::filesystem::temp_directory_path() / ("quilloui-bench-" + std::to_string(::getpid()) + ".xml");
        std::string xml = "<window title=\"设置\" width=\"480\" height=\"420\">"
                          "<control kind=\"panel\" name=\"container\" rect=\"0,0,480,420\" anchor=\"15\">";
        // Three controls a row make 30, the fourth column adds 7 and the last block 3: 40 besides
        // the panel. Rows are 36 pixels apart, so row 9 starts at 10 + 9 * 36 = 334.
        for (int i = 0; i < 10; ++i) {
            const std::string y = std::to_string(10 + i * 36);
            xml += "<control kind=\"static\" id=\"" + std::to_string(100 + i) + "\" rect=\"10," + y + ",90,20\" text=\"选项 " + std::to_string(i) + "\"/>";
            xml += "<control kind=\"edit\" id=\"" + std::to_string(200 + i) + "\" rect=\"110," + y + ",160,24\" text=\"文本\"/>";
            const char* kinds[] = {"button", "check", "radio", "picture"};
            xml += std::string("<control kind=\"") + kinds[i % 4] + "\" id=\"" + std::to_string(300 + i) + "\" rect=\"280," + y +
                   ",90,24\" text=\"确定\"/>";
            // Rows 7 to 9 leave this column free at y 262, 298 and 334 for the combo box, the link
            // and the progress bar.
            if (i < 7) xml += "<control kind=\"static\" id=\"" + std::to_string(400 + i) + "\" rect=\"380," + y + ",90,20\" text=\"说明\"/>";
        }
        xml += "<control kind=\"combobox\" id=\"500\" rect=\"380,262,90,24\" style=\"2\"><item text=\"在线\"/></control>"
               "<control kind=\"link\" id=\"501\" rect=\"380,298,90,20\" text=\"帮助\"/>"
               "<control kind=\"progress\" id=\"502\" rect=\"380,334,90,12\"/>";
        xml += "</control></window>";
        // The temporary stream is closed at the end of this statement, so the XML is written out
        // before the path is handed on.
        std::ofstream(file) << xml;
        return file.wstring();
    }();
    return path;
}

void EnsureApplication() {
    static QApplication* app = [] {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        // QApplication keeps references to argc and argv, so they must live as long as it does.
        static int argc = 1;
        static char name[] = "bench_quilloui_dialog";
        static char* argv[] = {name, nullptr};
        auto* a = new QApplication(argc, argv);
        qwin32::AttachUiBackend();
        return a;
    }();
    (void)app;
}

void BM_BuildAndFirstPaint(benchmark::State& state) {
    EnsureApplication();
    auto* factory = get_factory(nullptr);
    const std::wstring layout = DialogLayout();
    int controls = 0;
    for (auto _ : state) {
        auto* window = factory->get_builder()->create_window(layout.c_str(), nullptr, nullptr);
        // SkipWithError does not leave the loop by itself, and the code below uses the window.
        if (!window) {
            state.SkipWithError("layout refused");
            break;
        }
        window->show(SW_SHOWNOACTIVATE, 0);  // shows and paints (UpdateWindow)
        // The check and the teardown are not part of the measured time.
        state.PauseTiming();
        controls = 0;
        // One id from each range; all seven found gives 7, and the reset above keeps iterations
        // from adding up.
        for (int id : {100, 200, 300, 400, 500, 501, 502})
            controls += window->get_root()->find_child(id) != nullptr;
        factory->destroy_window(window, ns_quillo_ui::kDestroyNow);
        // Messages left by the destroyed window are handled here, not in the next timed build.
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        state.ResumeTiming();
    }
    state.counters["found"] = controls;
}
BENCHMARK(BM_BuildAndFirstPaint)->Unit(benchmark::kMillisecond);

}  // namespace
