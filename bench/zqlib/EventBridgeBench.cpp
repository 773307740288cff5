// The event bridge's share of a roster coming online: 2,000 one-contact presence changes raised in one drain of
// the host queue reach the host's slot 4, against the same drain with the slot left null (no conversion, no
// call). Target: the difference stays under 5 ms.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bench/zqlib/BenchAgent.h"
#include "zqlib/biz/contact/ContactManager.h"

namespace {

constexpr int kEvents = 2000;
int64_t g_seen = 0;

void OnContactsInfo(int32_t, int32_t count, const _ZqContactsInfoItem* items) {
    g_seen += count > 0 ? items[0].change : 0;
}

// The agent and the contacts whose changes it raises, made before the timing.
struct Roster {
    quillo::bench::BenchAgent agent{"bridge-bench"};
    std::vector<zqbiz::CContactPtr> contacts;

    Roster() {
        for (int i = 0; i < kEvents; ++i) {
            auto contact = std::make_shared<zqbiz::CContact>();
            contact->m_contactId = 0x1001 + i;
            contacts.push_back(contact);
        }
    }
};

void RunDrain(benchmark::State& state, bool registered) {
    Roster roster;
    _ZqSessionEventHandlers table{};
    if (registered) table.OnContactsInfoChanged = OnContactsInfo;
    ZqRegisterEventHandlers(roster.agent.id, table);
    zqbiz::CContactManager& contacts = roster.agent.Manager().GetContactManager();
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < kEvents; ++i) {
            zqsys::GetEventQueue().Post([&contacts, contact = roster.contacts[i]] {
                contacts.OnContactsInfoChanged({std::make_shared<zqbiz::CContactInfoChanged>(0x1, contact, true)});
            });
        }
        state.ResumeTiming();
        zqsys::GetEventQueue().Drain();
    }
    benchmark::DoNotOptimize(g_seen);
}

void BM_PresenceDrainThroughSlot4(benchmark::State& state) { RunDrain(state, true); }
void BM_PresenceDrainWithNullSlot4(benchmark::State& state) { RunDrain(state, false); }

BENCHMARK(BM_PresenceDrainThroughSlot4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PresenceDrainWithNullSlot4)->Unit(benchmark::kMillisecond);

}  // namespace
