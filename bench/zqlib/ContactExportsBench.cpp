// The host's roster read at sign-in: ZqQueryContactList and ZqFreeContactList over 2,000 contacts with their
// texts, groups and presence. Target: both together within 5 ms.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "zqlib/biz/contact/ContactManager.h"
#include "zqlib/biz/core/AccountManager.h"
#include "zqlib/biz/core/ProcessContext.h"
#include "zqlib/biz/store/DataFile.h"
#include "zqlib/sys/util/EventQueue.h"
#include "zqlib/sys/util/StringUtil.h"
#include "zqlib/zqlib.h"

namespace {

constexpr int kContacts = 2000;

// Fills an agent's contact collection directly, without a sign-in, then times only the query and
// the free. The setup and the teardown lie outside the loop.
void BM_QueryAndFreeContactList(benchmark::State& state) {
    const auto folder =
        std::filesystem::temp_directory_path() / ("quillo-contact-exports-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    zqbiz::SetDataFolder(zqsys::Utf8ToWide(folder.string()));
    const int32_t id = ZqCreateAgent();
    const _ZqLogonIdentity identity{L"916098834", nullptr, 1, L"sip:916098834@qlp.example.cn", L"1", L"d", 400};
    ZqAgentInit(id, identity);
    zqbiz::CSessionPtr session;
    zqbiz::GetGlobalContext().FindAgent(id, session);
    zqbiz::CContactCollection& collection = session->GetAccountManager()->GetContactManager().GetCollection();
    for (int i = 0; i < kContacts; ++i) {
        auto contact = std::make_shared<zqbiz::CContact>();
        // The index makes each contact's number, user id and names distinct: contact 3 has number
        // 700000003, p=5003 and user id 300003.
        const std::wstring number = std::to_wstring(700000000 + i);
        contact->SetUri(L"sip:" + number + L"@qlp.example.cn;p=" + std::to_wstring(5000 + i));
        contact->SetUserId(std::to_wstring(300000 + i));
        contact->SetNickname(L"联系人" + std::to_wstring(i));
        contact->SetLocalName(L"本地名" + std::to_wstring(i));
        contact->SetMobileNo(L"1380000" + std::to_wstring(1000 + i));
        contact->SetKind(zqbiz::CContact::KindBuddy);
        // Each contact is in two groups, one of 1 to 5 and also 7: contact 6 gets 2 and 7. Groups
        // 1 to 5 hold 400 contacts each and group 7 all 2,000.
        contact->SetBuddyListIds(std::set<int32_t>{1 + i % 5, 7});
        contact->m_presence.m_impresa = L"今天天气不错";
        contact->m_presence.m_description = L"忙碌";
        collection.AddContact(contact);
    }
    int64_t seen = 0;
    for (auto _ : state) {
        _ZqContactList* list = ZqQueryContactList(id);
        // A null list adds nothing, so a failed query shows up in the check after the loop.
        seen += list != nullptr ? list->count : 0;
        ZqFreeContactList(list);
    }
    // Three iterations must add up to 6,000; a short or failed list makes the run report an error
    // instead of a time.
    if (seen != static_cast<int64_t>(state.iterations()) * kContacts) state.SkipWithError("wrong count");
    ZqDeleteAgent(id);
    // This pointer would otherwise keep the session alive through the drains and the removal of
    // its folder.
    session.reset();
    zqsys::GetEventQueue().Drain();
    zqsys::GetEventQueue().Drain();
    std::filesystem::remove_all(folder);
}

BENCHMARK(BM_QueryAndFreeContactList)->Unit(benchmark::kMillisecond);

}  // namespace
