// The member list a host reads when it opens a large group: ZqQueryPGroupMembers and ZqFreePGroupMembers over
// 2,000 members with their texts, a quarter of them the user's contacts. Target: both together within 5 ms.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench/zqlib/BenchAgent.h"
#include "zqlib/biz/contact/ContactManager.h"
#include "zqlib/biz/pgroup/PGroupManager.h"

namespace {

// Every fourth index also becomes a contact, so 2000 members bring 500 contacts, and the check
// after the loop expects exactly 2000 entries from each query.
constexpr int kMembers = 2000;

void BM_QueryAndFreePGroupMembers(benchmark::State& state) {
    // Everything up to the timing loop is setup, so the measured time holds only the query, the
    // count and the free.
    quillo::bench::BenchAgent agent("pgroup-members-bench");
    zqbiz::CPGroupManagerImpl& groups = *agent.Manager().GetPGroupManager().GetImpl();
    zqbiz::CContactCollection& contacts = agent.Manager().GetContactManager().GetCollection();
    auto group = std::make_shared<zqbiz::CPersonalGroup>(L"sip:PG5001@qlp.example.cn", L"大群");
    groups.AddGroup(group);
    for (int i = 0; i < kMembers; ++i) {
        const std::wstring uri = L"sip:" + std::to_wstring(700000000 + i) + L"@qlp.example.cn;p=" + std::to_wstring(5000 + i);
        auto member = std::make_shared<zqbiz::CPGroupMember>(group->localId);
        member->uri.Assign(uri);
        member->userId = std::to_wstring(300000 + i);
        member->nickname = L"群成员" + std::to_wstring(i);
        member->platformNickname = L"昵称" + std::to_wstring(i);
        member->displayName = L"名字" + std::to_wstring(i);
        member->identity = i == 0 ? 1 : 3;
        member->t6svcid = i % 2;
        member->online = i % 3 == 0;
        groups.AddMember(group, member);
        if (i % 4 == 0) {
            auto contact = std::make_shared<zqbiz::CContact>();
            // The contact gets the same uri string as the member, p parameter included, so the two
            // records can be matched by it: index 4 has number 700000004 and p=5004 on both sides.
            contact->SetUri(uri);
            contact->SetLocalName(L"本地名" + std::to_wstring(i));
            contact->SetKind(zqbiz::CContact::KindBuddy);
            contacts.AddContact(contact);
        }
    }
    int64_t seen = 0;
    for (auto _ : state) {
        _ZqPGroupMemberList* list = ZqQueryPGroupMembers(agent.id, group->localId);
        // A null list adds 0, which leaves the total short and makes the check below report an
        // error.
        seen += list != nullptr ? list->count : 0;
        ZqFreePGroupMembers(list);
    }
    // Compared once, outside the timed loop: 10 iterations must total 20000.
    if (seen != static_cast<int64_t>(state.iterations()) * kMembers) state.SkipWithError("wrong count");
}

BENCHMARK(BM_QueryAndFreePGroupMembers)->Unit(benchmark::kMillisecond);

}  // namespace
