// The event bridge's share of a roster coming online: 2,000 one-contact presence changes raised in one drain of
// the host queue reach the host's slot 4, against the same drain with the slot left null (no conversion, no
// call). Target: the difference stays under 5 ms.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "zqlib/biz/contact/ContactManager.h"
#include "zqlib/biz/core/AccountManager.h"
#include "zqlib/biz/core/LogonIdentity.h"
#include "zqlib/biz/core/ProcessContext.h"
#include "zqlib/biz/store/DataFile.h"
#include "zqlib/sys/util/EventQueue.h"
#include "zqlib/sys/util/StringUtil.h"
#include "zqlib/zqlib.h"

namespace {

constexpr int kEvents = 2000;
int64_t g_seen = 0;

void OnContactsInfo(int32_t, int32_t count, const _ZqContactsInfoItem* items) {
    g_seen += count > 0 ? items[0].change : 0;
}

struct Agent {
    int32_t id = 0;
    std::vector<zqbiz::CContactPtr> contacts;
    std::filesystem::path folder;

    Agent() {
        folder = std::filesystem::temp_directory_path() / ("quillo-bridge-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        zqbiz::SetDataFolder(zqsys::Utf8ToWide(folder.string()));
        id = ZqCreateAgent();
        const _ZqLogonIdentity identity{L"916098834", nullptr, 1, L"sip:916098834@qlp.example.cn", L"1", L"d", 400};
        ZqAgentInit(id, identity);
        for (int i = 0; i < kEvents; ++i) {
            auto contact = std::make_shared<zqbiz::CContact>();
            contact->m_contactId = 0x1001 + i;
            contacts.push_back(contact);
        }
    }
    ~Agent() {
        ZqDeleteAgent(id);
        zqsys::GetEventQueue().Drain();
        zqsys::GetEventQueue().Drain();
        std::filesystem::remove_all(folder);
    }
    zqbiz::CContactManager& Contacts() {
        zqbiz::CSessionPtr session;
        zqbiz::GetGlobalContext().FindAgent(id, session);
        return session->GetAccountManager()->GetContactManager();
    }
};

void RunDrain(benchmark::State& state, bool registered) {
    Agent agent;
    _ZqSessionEventHandlers table{};
    if (registered) table.OnContactsInfoChanged = OnContactsInfo;
    ZqRegisterEventHandlers(agent.id, table);
    zqbiz::CContactManager& contacts = agent.Contacts();
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < kEvents; ++i) {
            zqsys::GetEventQueue().Post([&contacts, contact = agent.contacts[i]] {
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
