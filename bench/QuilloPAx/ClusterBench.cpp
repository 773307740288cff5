// The group controller on the fake core: the member list of a 2,000-member group filed at once, as when the user
// opens a big group right after sign-in (target: 20 ms median, Release).
#include <benchmark/benchmark.h>

#include <string>

#include "QuilloPAx/biz/BuddyManage/ContactHost.h"
#include "QuilloPAx/biz/Cluster/ClusterController.h"
#include "QuilloPAx/search/PinyinTable.h"
#include "tests/support/FakeCoreLink.h"
#include "tests/support/fakezq/FakeZqCore.h"

namespace {

using quillo::test::FakeZqCore;

// The fake core is filled once and reused. Each pass builds a fresh controller, and only its
// second load notification, the one naming group 1, is meant to be measured.
void BM_MemberLoadOf2000(benchmark::State& state) {
    PinyinTable::Init();
    FakeZqCore core;
    quillo::test::FakeCoreLink link;
    core.agents.insert(1);
    link.agent = 1;
    FakeZqCore::PGroupRecord group;
    group.groupHandle = 1;
    group.number = 9001;
    group.name = L"大群";
    core.pgroups = std::vector<FakeZqCore::PGroupRecord>{group};
    const wchar_t* const family = L"张王李赵刘陈杨黄周吴";
    const wchar_t* const given = L"伟芳娜敏静丽强磊军洋";
    for (int i = 0; i < 2000; ++i) {
        FakeZqCore::PGroupMemberRecord m;
        m.groupHandle = 1;
        m.memberHandle = 2 + i;
        // The two digits pick the name's characters and the index keeps it unique: i = 123 takes
        // family[3] and given[2], giving 赵娜123.
        m.nickname = std::wstring(1, family[i % 10]) + given[(i / 10) % 10] + std::to_wstring(i);
        m.ovtNickname = L"user" + std::to_wstring(i);
        m.sid = std::to_wstring(360000000 + i);
        m.uri = L"sip:" + m.sid + L"@q";
        // Member 0 gets identity 1, members 1 to 19 get 2, and the other 1,980 get 3.
        m.identity = static_cast<uint8_t>(i == 0 ? 1 : i < 20 ? 2 : 3);
        m.stateFlag = static_cast<uint8_t>(i % 3 == 0);
        core.pgroupMembers[1].push_back(m);
    }
    for (auto _ : state) {
        state.PauseTiming();
        CClusterController controller;
        ContactHost::GroupsReloadFlag() = true;
        controller.GroupLoadStatusChanged({0, 1});
        core.ClearLines();
        state.ResumeTiming();
        controller.GroupLoadStatusChanged({1, 2});
        state.PauseTiming();
        if (controller.GetContactMap().size() != 2000) state.SkipWithError("members lost");
        // Emptied while the clock is stopped, since the controller's destructor runs at the end of
        // the body, after timing has resumed.
        controller.Clear();
        state.ResumeTiming();
    }
}
// Wall-clock time, not CPU time, decides how many iterations run.
BENCHMARK(BM_MemberLoadOf2000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
