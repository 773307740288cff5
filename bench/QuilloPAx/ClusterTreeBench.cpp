// The group tree over 30 groups of 100 members each (CJK names, half of them online, an owner and three
// administrators a group), loaded from the fake core into an offscreen tree control. Targets in a Release build:
// - the tree filled from the loaded controller and painted: 60 ms (users watch it fill at sign-in);
// - one member's role changed, its row re-placed and the tree painted: 4 ms.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include <quilloui.h>
#include <windows.h>

#include "BenchApplication.h"
#include "QuilloPAx/biz/Cluster/ClusterController.h"
#include "QuilloPAx/biz/Cluster/ClusterPanel.h"
#include "QuilloPAx/biz/Cluster/ClusterTree.h"
#include "QuilloPAx/search/PinyinTable.h"
#include "tests/support/FakeCoreLink.h"
#include "tests/support/fakezq/FakeZqCore.h"

namespace {

using quillo::test::FakeZqCore;

constexpr int32_t kGroups = 30, kMembers = 100;

class Panel : public IClusterPanel {
public:
    ns_quillo_ui::itree* GetGroupTree() override { return tree; }
    void SetGroupPortrait(HTREEITEM, HBITMAP) override {}
    void SetGroupCount(int) override {}
    void RelayoutDrawer() override {}

    ns_quillo_ui::itree* tree = nullptr;
};

// The process's offscreen window with the tree, the fake core holding the groups, and the loaded controller.
struct World {
    World() {
        quillo::bench::EnsureApplication("bench_quillo_cluster_tree", quillo::bench::kTheme);
        PinyinTable::Init();
        const std::string layout = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") +
                                   "/bench_cluster_tree_" + std::to_string(::getpid()) + ".xml";
        FILE* file = std::fopen(layout.c_str(), "wb");
        std::fputs("<window title=\"t\" width=\"240\" height=\"600\"><control kind=\"panel\" name=\"container\" "
                   "rect=\"0,0,240,600\"><control kind=\"tree\" id=\"1\" rect=\"0,0,240,600\"/></control></window>",
                   file);
        std::fclose(file);
        window = get_factory(nullptr)->get_builder()->create_window(
            std::wstring(layout.begin(), layout.end()).c_str(), nullptr, nullptr);
        std::remove(layout.c_str());
        window->show(SW_SHOW, 1);
        panel.tree = window->get_root()->find_child(1)->get_tree();
        ClusterPanel::Set(&panel);
        core.agents.insert(1);
        link.agent = 1;
        link.loggedIn = true;
        std::vector<FakeZqCore::PGroupRecord> groups;
        int32_t handle = 1;
        for (int32_t g = 0; g < kGroups; ++g) {
            FakeZqCore::PGroupRecord group;
            group.groupHandle = handle++;
            group.number = 50000 + static_cast<uint32_t>(g);
            group.name = L"项目群" + std::to_wstring(g);
            group.identity = static_cast<uint8_t>(1 + g % 3);
            groups.push_back(group);
            auto& members = core.pgroupMembers[group.groupHandle];
            for (int32_t m = 0; m < kMembers; ++m) {
                FakeZqCore::PGroupMemberRecord member;
                member.groupHandle = group.groupHandle;
                member.memberHandle = handle++;
                member.nickname = std::wstring(1, static_cast<wchar_t>(0x5F20 + m % 40)) + L"成员" + std::to_wstring(m);
                member.sid = std::to_wstring(360000 + member.memberHandle);
                member.identity = static_cast<uint8_t>(m == 0 ? 1 : m < 4 ? 2 : 3);
                member.stateFlag = m % 2;
                members.push_back(member);
            }
            core.pgroupPersonal[group.groupHandle].myMemberHandle = members.front().memberHandle;
        }
        core.pgroups = groups;
        controller.GroupLoadStatusChanged({0, 1});
        for (const auto& group : groups) controller.GroupLoadStatusChanged({group.groupHandle, 2});
    }
    void Paint() {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        UpdateWindow(window->get_hwnd());
    }

    ns_quillo_ui::iwindow* window = nullptr;
    Panel panel;
    FakeZqCore core;
    quillo::test::FakeCoreLink link;
    CClusterController controller;
    CClusterTree tree;
};

World& W() {
    static World* world = new World;
    return *world;
}

void BM_GroupTreeFilled(benchmark::State& state) {
    World& w = W();
    for (auto _ : state) {
        w.tree.Attach(&w.controller);
        w.Paint();
        state.PauseTiming();
        w.tree.Detach();
        w.core.ClearLines();
        state.ResumeTiming();
    }
    w.tree.Attach(&w.controller);
    state.counters["rows"] = w.panel.tree->get_count();
    w.tree.Detach();
}
BENCHMARK(BM_GroupTreeFilled)->Unit(benchmark::kMillisecond);

void BM_RoleChangeReplaced(benchmark::State& state) {
    World& w = W();
    w.tree.Attach(&w.controller);
    w.panel.tree->expand(w.panel.tree->get_root_item(), true);
    w.Paint();
    // An ordinary member of the first group becomes an administrator and back, each a change of its own.
    FakeZqCore::PGroupMemberRecord& member = w.core.pgroupMembers.begin()->second[50];
    uint8_t identity = 2;
    for (auto _ : state) {
        member.identity = identity;
        const _ZqPGroupMemberChangedItem changed{member.memberHandle, 1};
        w.controller.OnMemberChanged({&changed, 1});
        w.Paint();
        identity = identity == 2 ? 3 : 2;
        state.PauseTiming();
        w.core.ClearLines();
        state.ResumeTiming();
    }
    w.tree.Detach();
}
BENCHMARK(BM_RoleChangeReplaced)->Unit(benchmark::kMillisecond);

}  // namespace
