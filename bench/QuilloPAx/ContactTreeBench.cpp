// The contact trees over 2,000 generated contacts in 60 groups (CJK names, some local names and Latin nicknames,
// 11-digit mobile and 9-digit service numbers), loaded from the fake core into offscreen tree controls. Targets in
// a Release build:
// - a keystroke to the redrawn search tree: 16 ms with about 500 matches, 50 ms with all of them;
// - Load with both trees filled: 80 ms;
// - 2,000 contacts coming online with every group expanded: 100 ms as one record list, 300 ms as 2,000 lists.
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
#include "QuilloPAx/biz/BuddyManage/ContactPanel.h"
#include "QuilloPAx/biz/BuddyManage/ContactSearchTree.h"
#include "QuilloPAx/biz/BuddyManage/ContactTree.h"
#include "QuilloPAx/search/PinyinTable.h"
#include "bench/QuilloPAx/GeneratedAccount.h"

namespace {

// Hands the trees the controls they fill and keeps the search handler. The other callbacks do
// nothing, so the work of a real panel behind them is not in the timings.
class Panel : public IContactPanel {
public:
    ns_quillo_ui::itree* GetContactTree() override { return contactTree; }
    ns_quillo_ui::itree* GetSearchTree() override { return searchTree; }
    // Kept so that a benchmark can call the handler directly in place of typing. Until a handler
    // has been set, calling the empty function would throw std::bad_function_call.
    void SetSearchHandler(std::function<bool(const std::wstring&)> handler) override { search = std::move(handler); }
    void SetOpenHandler(std::function<void(HTREEITEM)>) override {}
    void SetContactCounts(int, int) override {}
    void RelayoutDrawer() override {}
    void ClearSearchText() override {}

    ns_quillo_ui::itree* contactTree = nullptr;
    ns_quillo_ui::itree* searchTree = nullptr;
    std::function<bool(const std::wstring&)> search;
};

// The process's offscreen window with the two trees, the fake core holding the generated list, and a controller.
struct World {
    World() {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        // QApplication holds on to references to argc and argv, so they must live as long as it
        // does and cannot be plain locals.
        static int argc = 1;
        static char name[] = "bench_quillo_contact_tree";
        static char* argv[] = {name, nullptr};
        app = new QApplication(argc, argv);
        qwin32::AttachUiBackend();
        PinyinTable::Init();
        auto* factory = get_factory(nullptr);
        factory->get_resources()->set_folder(QUILLO_THEME_DIR L"/default");
        factory->get_resources()->load(L"resource.xml");
        window = quillo::bench::LayoutWindow(
            "<window title=\"t\" width=\"400\" height=\"600\"><control kind=\"panel\" name=\"container\" "
            "rect=\"0,0,400,600\"><control kind=\"tree\" id=\"1\" rect=\"0,0,200,600\"/>"
            "<control kind=\"tree\" id=\"2\" rect=\"200,0,400,600\"/></control></window>",
            "bench_contact_trees");
        // The ids 1 and 2 are those in the layout above. Both pointers are filled in before the
        // panel is published through ContactPanel::Set.
        panel.contactTree = window->get_root()->find_child(1)->get_tree();
        panel.searchTree = window->get_root()->find_child(2)->get_tree();
        ContactPanel::Set(&panel);
        quillo::bench::FillGeneratedAccount(core, link, 2000, 60,
                                            [](quillo::test::FakeZqCore::ContactRecord& r, const searchtest::ItemTexts& t) {
                                                // Ids divisible by 11 (11, 22, 33 and so on) get
                                                // client type 1, the rest 0.
                                                r.clientType = t.id % 11 == 0 ? 1 : 0;
                                            });
    }
    // Drains the queue first, then UpdateWindow has what is still invalid painted at once, so the
    // painting falls inside the caller's timing.
    void Paint() {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        UpdateWindow(window->get_hwnd());
    }
    // Pairs with Close, which takes the same steps back in reverse: both trees are detached before
    // the controller is cleared.
    void Open() {
        controller.Load();
        main.Attach(&controller);
        search.Attach(&controller);
    }
    void Close() {
        search.Detach();
        main.Detach();
        controller.Clear();
        core.ClearLines();
    }
    void ExpandAll() {
        // Walks the top-level nodes only; nodes nested below them are not expanded. An empty tree
        // gives a null root and no steps.
        for (HTREEITEM node = panel.contactTree->get_root_item(); node;
             node = panel.contactTree->get_next_sibling(node))
            panel.contactTree->expand(node, true);
    }
    // Sets every contact's presence in the core and tells the controller, as one list or one list per contact.
    void SetPresence(int32_t presence, bool oneList) {
        // Every record in the core is changed before the controller hears of any. With one list
        // per contact, the first call therefore already finds all the new presences in the core.
        std::vector<_ZqContactsInfoItem> items;
        for (auto& r : core.contacts) {
            r.presence = presence;
            r.basicPresence = presence;
            items.push_back({r.contactId, CContactController::kCoreContactDataChanged});
        }
        if (oneList) {
            controller.UpdateContactList(static_cast<int32_t>(items.size()), items.data());
        } else {
            for (const auto& item : items) controller.UpdateContactList(1, &item);
        }
    }

    QApplication* app;
    ns_quillo_ui::iwindow* window = nullptr;
    Panel panel;
    quillo::test::FakeZqCore core;
    quillo::test::FakeCoreLink link;
    CContactController controller;
    CContactTree main;
    CContactSearchTree search;
};

World& W() {
    // Built on first use and never deleted, so the benchmarks share one window and controller.
    // Each must therefore end with Close to leave the next one a clean start.
    static World* world = new World;
    return *world;
}

void BM_LoadWithBothTrees(benchmark::State& state) {
    World& w = W();
    for (auto _ : state) {
        w.Open();
        w.Paint();
        // Close is left out of the time, which covers the load, both attaches and the paint.
        state.PauseTiming();
        w.Close();
        state.ResumeTiming();
    }
    state.counters["nodes"] = 0;
    // The loop ends closed, so the trees are filled once more, untimed, to count the nodes.
    w.Open();
    state.counters["nodes"] = w.panel.contactTree->get_count();
    w.Close();
}
BENCHMARK(BM_LoadWithBothTrees)->Unit(benchmark::kMillisecond);

void BM_SearchTreeKeystroke(benchmark::State& state, const wchar_t* key) {
    World& w = W();
    w.Open();
    for (auto _ : state) {
        w.panel.search(key);
        w.Paint();
    }
    // Read before Close detaches the search tree.
    state.counters["matches"] = static_cast<double>(w.search.GetResults().size());
    w.Close();
}
BENCHMARK_CAPTURE(BM_SearchTreeKeystroke, z, L"z")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SearchTreeKeystroke, l, L"l")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SearchTreeKeystroke, zs, L"zs")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SearchTreeKeystroke, digits36_all, L"36")->Unit(benchmark::kMillisecond);

void BM_ContactsComeOnline(benchmark::State& state, bool oneList) {
    World& w = W();
    w.Open();
    // Puts everyone at presence 0 first, so that the first iteration starts from the same state as
    // the later ones.
    w.SetPresence(0, true);
    w.ExpandAll();
    w.Paint();
    for (auto _ : state) {
        w.SetPresence(400, oneList);
        w.Paint();
        state.PauseTiming();
        // The way back always goes as one list, whichever form is measured, and is painted while
        // the timer is paused; otherwise its repaint would fall into the next iteration's time.
        w.SetPresence(0, true);
        w.Paint();
        w.core.ClearLines();
        state.ResumeTiming();
    }
    w.Close();
}
BENCHMARK_CAPTURE(BM_ContactsComeOnline, one_list, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ContactsComeOnline, list_per_contact, false)->Unit(benchmark::kMillisecond);

}  // namespace
