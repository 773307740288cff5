// The item controls at the sizes enterprise users have, offscreen. Targets in a Release build:
// - a tree of 3,000 contacts in 60 groups: fill within 60 ms; repainting its 600-pixel-high view with the
//   pages' row painters, and one scroll step with its repaint, within 8 ms each;
// - a list of 10,000 rows: fill within 100 ms, repaint within 8 ms (only the rows in view are painted).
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

using ns_quillo_ui::itree;

void EnsureApplication() {
    // The variable is set before QApplication is built because its constructor picks the platform
    // plugin; the 0 leaves a value already in the environment alone.
    static QApplication* app = [] {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        static int argc = 1;
        static char name[] = "bench_quilloui_items";
        static char* argv[] = {name, nullptr};
        auto* a = new QApplication(argc, argv);
        qwin32::AttachUiBackend();
        return a;
    }();
    (void)app;
}

// Writes the file anew on every call; the name suffix keeps the tree's and the list's layouts
// apart within one process. The stream is a temporary, closed before the path is returned.
std::wstring Layout(const std::string& name, const std::string& control) {
    const auto file = std::filesystem::temp_directory_path() / ("quilloui-bench-" + std::to_string(::getpid()) + name);
    std::ofstream(file) << "<window title=\"t\" width=\"240\" height=\"600\"><control kind=\"panel\" name=\"container\" "
                           "rect=\"0,0,240,600\">" + control + "</control></window>";
    return file.wstring();
}

// Empties the message queue, so that what a teardown leaves behind is not handled in a later timed
// part.
void Pump() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

// A row painter as the main panel's: name, status and mood phrase in their colours.
class RowText : public ns_quillo_ui::itree_painter {
public:
    // Only paint_text draws and returns true; the other three hooks draw nothing and return false.
    bool paint_row(HDC, const RECT&, int, unsigned, HTREEITEM, itree*) override { return false; }
    bool paint_selection(HDC, const RECT&, HTREEITEM, itree*) override { return false; }
    bool paint_item(HDC, const RECT&, int, unsigned, HTREEITEM, itree*) override { return false; }
    bool paint_text(HDC dc, const RECT& text, HTREEITEM node, itree* tree) override {
        ++calls;
        // A copy, since the left edge moves on for each part: the status starts 60 pixels in and
        // the mood phrase at 60 + 44 = 104, whatever the width of the name.
        RECT r = text;
        const std::wstring name = tree->get_item_text(node);
        // Keeps what is already painted behind the glyphs.
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, RGB(0, 0, 0));
        DrawTextW(dc, name.c_str(), static_cast<int>(name.size()), &r, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
        r.left += 60;
        SetTextColor(dc, RGB(0x1E, 0x5A, 0xA0));
        DrawTextW(dc, L" [在线]", -1, &r, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
        r.left += 44;
        SetTextColor(dc, RGB(0x88, 0x88, 0x88));
        DrawTextW(dc, L"-今天很开心", -1, &r, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
        return true;
    }
    // One per paint_text call, from which the benchmarks report the rows painted.
    long calls = 0;
};

// The tree is given a pointer to the painter, a member here, so the window has to go first: the
// destructor body destroys it before the members end.
struct TreeFixture {
    TreeFixture() {
        EnsureApplication();
        window = get_factory(nullptr)->get_builder()->create_window(
            Layout("-tree.xml", "<control kind=\"tree\" id=\"1\" rect=\"0,0,240,600\"/>").c_str(), nullptr, nullptr);
        tree = window->get_root()->find_child(1)->get_tree();
        // Set before show, so that the painter is in place for the first paint.
        tree->set_painter(&painter);
        window->show(SW_SHOWNOACTIVATE, 0);
    }
    ~TreeFixture() {
        get_factory(nullptr)->destroy_window(window, ns_quillo_ui::kDestroyNow);
        Pump();
    }
    // 60 groups and 60 * 50 = 3,000 contacts make 3,060 items. Contacts are numbered through: with
    // g = 2 and c = 3 the number is 2 * 50 + 3 = 103.
    void Fill() {
        for (int g = 0; g < 60; ++g) {
            const std::wstring group = L"分组 " + std::to_wstring(g);
            ns_quillo_ui::tree_insert item;
            item.style = ns_quillo_ui::kTreeGroupRow;
            item.text = group.c_str();
            item.row_height = 22;
            const HTREEITEM node = tree->insert_item(item, TVI_ROOT, TVI_LAST);
            for (int c = 0; c < 50; ++c) {
                const std::wstring name = L"联系人" + std::to_wstring(g * 50 + c);
                ns_quillo_ui::tree_insert contact;
                contact.text = name.c_str();
                contact.item_data = g * 50 + c;
                tree->insert_item(contact, node, TVI_LAST);
            }
            // Expanded, the contacts become rows to paint and scroll through, not just the 60
            // groups.
            tree->expand(node, true);
        }
    }
    // UpdateWindow sends WM_PAINT at once rather than leaving it to a message loop, so the repaint
    // falls inside the caller's timing.
    void Paint() {
        InvalidateRect(window->get_hwnd(), nullptr, FALSE);
        UpdateWindow(window->get_hwnd());
    }
    ns_quillo_ui::iwindow* window = nullptr;
    itree* tree = nullptr;
    RowText painter;
};

void BM_TreeFill3000Contacts(benchmark::State& state) {
    TreeFixture f;
    for (auto _ : state) {
        f.Fill();
        state.PauseTiming();
        // The tree is emptied untimed after this check, so each fill starts from nothing;
        // otherwise the second round would count 6,120.
        if (f.tree->get_count() != 3060) state.SkipWithError("wrong count");
        f.tree->delete_all();
        Pump();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_TreeFill3000Contacts)->Unit(benchmark::kMillisecond);

void BM_TreeRepaint600Pixels(benchmark::State& state) {
    TreeFixture f;
    f.Fill();
    // The first paint after the fill stays outside the timing and, through the reset below,
    // outside the count.
    f.Paint();
    f.painter.calls = 0;
    for (auto _ : state) f.Paint();
    // The total divided by the iterations: 270 calls in 10 repaints give 27.
    state.counters["rows"] = benchmark::Counter(static_cast<double>(f.painter.calls), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_TreeRepaint600Pixels)->Unit(benchmark::kMillisecond);

void BM_TreeScrollStep(benchmark::State& state) {
    TreeFixture f;
    f.Fill();
    f.Paint();
    int direction = 1;
    for (auto _ : state) {
        // A false result is taken as the end of the range: the direction flips between 1 and 0 (1
        // - 1 = 0, 1 - 0 = 1) and the step is made the other way, so the run can go on for any
        // number of iterations.
        if (!f.tree->step(direction)) {
            direction = 1 - direction;
            f.tree->step(direction);
        }
        f.Paint();
    }
    state.counters["rows"] = benchmark::Counter(static_cast<double>(f.painter.calls), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_TreeScrollStep)->Unit(benchmark::kMillisecond);

struct ListFixture {
    ListFixture() {
        EnsureApplication();
        window = get_factory(nullptr)->get_builder()->create_window(
            Layout("-list.xml", "<control kind=\"list\" id=\"1\" rect=\"0,0,240,600\"><column title=\"时间\" width=\"90\"/>"
                                "<column title=\"内容\" width=\"150\"/></control>").c_str(),
            nullptr, nullptr);
        list = window->get_root()->find_child(1)->get_list();
        list->set_list_style(0x1C0);
        list->set_color(ns_quillo_ui::kListColourAlternate, L"#EEF4FB");
        window->show(SW_SHOWNOACTIVATE, 0);
    }
    ~ListFixture() {
        get_factory(nullptr)->destroy_window(window, ns_quillo_ui::kDestroyNow);
        Pump();
    }
    void Fill() {
        for (int i = 0; i < 10000; ++i) {
            // The cells are set by the index insert_row returns, not by i.
            const int row = list->insert_row(-1, i);
            // Minutes wrap within the hour: i = 125 gives 125 % 60 = 5.
            const std::wstring time = L"12-15 09:" + std::to_wstring(i % 60);
            list->set_cell(row, 0, time.c_str(), -1);
            list->set_cell(row, 1, L"今天下午三点开会，请准时参加", -1);
        }
    }
    ns_quillo_ui::iwindow* window = nullptr;
    ns_quillo_ui::ilist* list = nullptr;
};

void BM_ListFill10000Rows(benchmark::State& state) {
    ListFixture f;
    for (auto _ : state) {
        f.Fill();
        state.PauseTiming();
        // Emptied untimed, or each fill would add 10,000 rows to those of the last.
        f.list->remove_all_rows();
        Pump();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ListFill10000Rows)->Unit(benchmark::kMillisecond);

void BM_ListRepaint(benchmark::State& state) {
    ListFixture f;
    f.Fill();
    // Scrolls to the middle of the 10,000 rows before the timing starts, so the repaint is
    // measured deep in the list and not at its top.
    f.list->ensure_visible(5000);
    for (auto _ : state) {
        InvalidateRect(f.window->get_hwnd(), nullptr, FALSE);
        UpdateWindow(f.window->get_hwnd());
    }
}
BENCHMARK(BM_ListRepaint)->Unit(benchmark::kMillisecond);

}  // namespace
