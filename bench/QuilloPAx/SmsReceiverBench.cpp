// The SMS windows' receiver tree over 3,000 generated contacts in 60 groups, loaded from the fake core into an
// offscreen tree with check boxes. Targets in a Release build: the tree filled and painted 80 ms; a search keystroke
// to the painted results 16 ms; ticking a receiver 5 ms.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QApplication>

#include <string>
#include <vector>

#include <qquilloui.h>
#include <quilloui.h>
#include <qwin32ui.h>
#include <windows.h>

#include "QuilloPAx/biz/BuddyManage/ContactController.h"
#include "QuilloPAx/biz/SchedualSms/SmsReceiverPicker.h"
#include "QuilloPAx/search/PinyinTable.h"
#include "bench/QuilloPAx/GeneratedAccount.h"

namespace {

// The state the three benchmarks share: the application, a window with a check box tree as control
// 19, the fake core and the picker. W() builds it once, so each benchmark loads the tree itself
// rather than rely on what an earlier one left there.
struct World {
    World() {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        // QApplication keeps referring to argc and argv after its constructor returns, so they are
        // static and not locals.
        static int argc = 1;
        static char name[] = "bench_quillo_sms";
        static char* argv[] = {name, nullptr};
        app = new QApplication(argc, argv);
        qwin32::AttachUiBackend();
        PinyinTable::Init();
        auto* factory = get_factory(nullptr);
        factory->get_resources()->set_folder(QUILLO_THEME_DIR L"/default");
        factory->get_resources()->load(L"resource.xml");
        window = quillo::bench::LayoutWindow(
            "<window title=\"t\" width=\"260\" height=\"400\"><control kind=\"panel\" name=\"container\" "
            "rect=\"0,0,260,400\"><control kind=\"tree\" id=\"19\" rect=\"0,0,242,322\"/></control></window>",
            "bench_sms_receivers");
        treeControl = window->get_root()->find_child(19);
        treeControl->get_tree()->set_check_boxes(true);
        // The core gets its contacts and personal record before the controller loads them, and the
        // picker is attached last, when the tree control has been found.
        quillo::bench::FillGeneratedAccount(core, link, 3000, 60,
                                            [](quillo::test::FakeZqCore::ContactRecord& r, const searchtest::ItemTexts&) {
                                                r.smsOffline = 1;
                                            });
        core.personal = quillo::test::FakeZqCore::Personal{L"我", L"", L"360000001", L"13900000001", 1, 0, 3};
        CContactController::Instance().Load();
        picker.Attach({treeControl, nullptr, nullptr, window->get_hwnd()});
    }
    // Handles the queued messages first, then has UpdateWindow paint whatever is still invalid at
    // once, so that the painting falls inside the timed step.
    void Paint() {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        UpdateWindow(window->get_hwnd());
    }

    QApplication* app;
    ns_quillo_ui::iwindow* window = nullptr;
    ns_quillo_ui::icontrol* treeControl = nullptr;
    // Default member initialisers run before the constructor's body, so the core, the link and the
    // picker are built before the QApplication exists.
    quillo::test::FakeZqCore core;
    quillo::test::FakeCoreLink link;
    SmsReceiverPicker picker{L"SchedualSmsDelMenu.xml"};
};

World& W() {
    // Created on first use and never deleted, so no destructor runs on windows or the application
    // at exit.
    static World* world = new World;
    return *world;
}

void BM_LoadReceiverTree(benchmark::State& state) {
    World& w = W();
    for (auto _ : state) {
        w.picker.LoadReceiverTree();
        w.Paint();
    }
    state.counters["nodes"] = w.treeControl->get_tree()->get_count();
}
BENCHMARK(BM_LoadReceiverTree)->Unit(benchmark::kMillisecond);

void BM_SearchKeystroke(benchmark::State& state, const wchar_t* key) {
    World& w = W();
    // Loaded outside the loop, so that only the search and its painting are timed.
    w.picker.LoadReceiverTree();
    for (auto _ : state) {
        w.picker.SearchReceivers(key);
        w.Paint();
    }
    state.counters["results"] = w.treeControl->get_tree()->get_count();
    w.picker.SearchReceivers(L"");
}
BENCHMARK_CAPTURE(BM_SearchKeystroke, z, L"z")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SearchKeystroke, zs, L"zs")->Unit(benchmark::kMillisecond);

void BM_TickReceiver(benchmark::State& state) {
    World& w = W();
    w.picker.LoadReceiverTree();
    ns_quillo_ui::itree* tree = w.treeControl->get_tree();
    // Takes the first child of the second top-level node. The handles serve every iteration, so
    // the tree must not be reloaded inside the loop.
    HTREEITEM group = tree->get_next_sibling(tree->get_root_item());
    HTREEITEM contact = tree->get_child(group);
    for (auto _ : state) {
        tree->set_check(contact, 1, 0);
        w.picker.OnReceiverChecked(contact, 1);
        w.Paint();
        // Unticking is untimed and restores the start state; without it, later iterations would
        // tick a box already ticked.
        state.PauseTiming();
        tree->set_check(contact, 0, 0);
        w.picker.OnReceiverChecked(contact, 0);
        w.Paint();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_TickReceiver)->Unit(benchmark::kMillisecond);

}  // namespace
