// The multi-contact selection frame on its real page, offscreen, with a panel that fills the tree with 3,000
// contacts in 60 groups. Target in a Release build: from the chat frame's Show to its first painted frame, at most
// 50 ms beyond the panel's fill (users notice 100 ms when a window opens; native ones take tens).
#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <qquilloui.h>
#include <quilloui.h>
#include <windows.h>

#include "QuilloPAx/Main/util/HostThread.h"
#include "QuilloPAx/UI/select_contacts_page.h"
#include "QuilloPAx/biz/BuddyManage/ContactPages.h"
#include "QuilloPAx/biz/BuddyManage/MultiCreator.h"
#include "tests/support/OffscreenClientUi.h"

namespace {

using Clock = std::chrono::steady_clock;

// A panel over the page's tree: 60 groups of 50 contacts, filled on Fill; the time the fill took.
class BenchPanel : public IContactListPanel {
public:
    BenchPanel(ns_quillo_ui::itree* tree, Clock::duration& fillTime) : m_tree(tree), m_fillTime(fillTime) {}
    void Fill() override {
        const auto start = Clock::now();
        m_tree->delete_all();
        m_tree->set_check_boxes(true);
        for (int g = 0; g < 60; ++g) {
            const std::wstring group = L"分组" + std::to_wstring(g + 1);
            ns_quillo_ui::tree_insert node;
            node.text = group.c_str();
            HTREEITEM parent = m_tree->insert_item(node, TVI_ROOT, TVI_LAST);
            for (int c = 0; c < 50; ++c) {
                const std::wstring name = L"联系人" + std::to_wstring(g * 50 + c + 1);
                ns_quillo_ui::tree_insert row;
                row.text = name.c_str();
                row.item_data = g * 50 + c + 1;
                m_tree->insert_item(row, parent, TVI_LAST);
            }
            if (g == 0) m_tree->expand(parent, true);
        }
        m_fillTime = Clock::now() - start;
    }
    bool Search(const std::wstring&) override { return true; }
    void ToggleCheck(HTREEITEM, bool) override {}
    void OnClick() override {}
    void Preselect(const std::vector<int32_t>&) override {}
    bool HasRowFor(int32_t) override { return false; }
    void SetContactChecks(int32_t, bool, bool) override {}
    void RemovePicked(int32_t) override {}
    void ForgetRow(int32_t) override {}
    bool limit_reached() override { return false; }
    std::vector<int32_t> picked() override { return {}; }

private:
    ns_quillo_ui::itree* m_tree;
    Clock::duration& m_fillTime;
};

void BM_SelectionFrameShowToFirstPaint(benchmark::State& state) {
    quillo::test::StartOffscreenClientUi("bench_quillo_contact_tips", QUILLOPAX_INSTALL_DIR);
    Util::BindUiThread();
    Clock::duration fillTime{};
    ContactPages::SetPanelHook([&](HWND, ns_quillo_ui::itree* tree, CZqRichEdit*, const std::vector<int32_t>*) {
        return std::make_unique<BenchPanel>(tree, fillTime);
    });
    Clock::time_point painted;
    // The modal loop starts with the window shown: paint it, note the time, and cancel.
    qquilloui::SetModalHook([&](const std::wstring&, ns_quillo_ui::iwindow* window) {
        UpdateWindow(window->get_hwnd());
        painted = Clock::now();
        PostMessageW(window->get_hwnd(), WM_CLOSE, 0, 0);
    });
    const std::vector<int32_t> participants{1, 2};
    for (auto _ : state) {
        const auto start = Clock::now();
        CMultiCreator::Instance().ShowChatFrame(&participants, nullptr);
        state.SetIterationTime(std::chrono::duration<double>(painted - start - fillTime).count());
    }
    state.counters["fill_ms"] = std::chrono::duration<double, std::milli>(fillTime).count();
    qquilloui::SetModalHook(nullptr);
    ContactPages::SetPanelHook({});
}
BENCHMARK(BM_SelectionFrameShowToFirstPaint)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
