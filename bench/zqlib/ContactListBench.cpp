// The contact list of a 2,000-contact account on the host thread, where a user sees the list appear and the window
// stall as contacts come online. Targets: the registration answer's list applied with the kind-4 cache write
// <= 50 ms; a fresh agent started from both caches <= 100 ms; 2,000 one-entry presence notices <= 40 ms in all;
// one 2,000-entry presence notice <= 30 ms; the 10 s presence tick over 2,000 contacts <= 1 ms.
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
#include "zqlib/protocol/qlp/QlpHeaders.h"
#include "zqlib/sys/util/StringUtil.h"
#include "zqlib/sys/xml/XmlDocument.h"

namespace {

// Sizes the whole file: ids run from 700000000 to 700001999, and the size checks compare the
// collection with this count, so a list applied in part ends the run with an error instead of a
// flattering time.
constexpr int kContacts = 2000;

std::wstring UserId(int i) { return std::to_wstring(700000000 + i); }

std::wstring ListAnswer(const std::wstring& version) {
    // The groups alternate through 1 + i % 2: contact 0 goes to list 1 "Friends", contact 1 to
    // list 2 "Work", contact 2 to list 1 again. Both group ids must be declared in buddy-lists
    // above the entries that refer to them.
    std::wstring text = L"<results><user-info><contact-list version=\"" + version +
                        L"\"><buddy-lists><buddy-list id=\"1\" name=\"Friends\"/><buddy-list id=\"2\" name=\"Work\"/>"
                        L"</buddy-lists><buddies>";
    for (int i = 0; i < kContacts; ++i) {
        text += L"<b i=\"" + UserId(i) + L"\" u=\"sip:" + UserId(i) + L"@qlp.example.cn;p=5166\" n=\"Contact " +
                std::to_wstring(i) + L"\" l=\"" + std::to_wstring(1 + i % 2) + L"\" r=\"1\" o=\"1\"/>";
    }
    return text + L"</buddies><chat-friends/><blacklist/><allow-list/></contact-list></user-info></results>";
}

// The id must be one that ListAnswer wrote, or the entry would not address a listed contact.
// PresenceEntry(0, 400) gives id 700000000, nickname "Nick 0" and b="400".
std::wstring PresenceEntry(int i, int value) {
    return L"<c id=\"" + UserId(i) + L"\"><p n=\"Nick " + std::to_wstring(i) + L"\" i=\"mood\"/><pr b=\"" +
           std::to_wstring(value) + L"\" d=\"\" dt=\"PC\"/></c>";
}

// Takes already joined entries, so the same wrapper serves a notice for one contact and a notice
// for all 2,000.
std::shared_ptr<zqprotocol::qlp::CQlpRequest> PresenceNotice(const std::wstring& entries) {
    auto request = std::make_shared<zqprotocol::qlp::CQlpRequest>(L"BN", L"sip:916098834@qlp.example.cn");
    request->AddHeader(new zqprotocol::qlp::CQlpEventHeader(L"PresenceV4"));
    request->body = L"<events><event type=\"PresenceChanged\"><contacts>" + entries + L"</contacts></event></events>";
    return request;
}

// A signed-in agent with its files in a private folder.
struct Agent {
    // Declared before session so that it is destroyed after it.
    zqbiz::CProcessContext context;
    zqbiz::CSessionPtr session;
    std::filesystem::path folder;

    // The folder is set before the agent is created. Its name holds only the process id, which
    // keeps parallel processes apart but gives every Agent of one process the same path: two must
    // not be alive at once, as the destructor of one would delete the files of the other.
    Agent() {
        folder = std::filesystem::temp_directory_path() / ("quillo-contact-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        zqbiz::SetDataFolder(zqsys::Utf8ToWide(folder.string()));
        const int32_t id = context.CreateAgent();
        const _ZqLogonIdentity identity{L"916098834", nullptr, 1, L"sip:916098834@qlp.example.cn", L"1", L"d", 400};
        context.InitAgent(id, identity);
        context.FindAgent(id, session);
        // BM_StartFromBothCaches reads and writes the cache files under this same id, so the two
        // must change together.
        session->GetUserManager()->GetUser()->SetUserId(L"288651234");
        session->GetUserManager()->GetUser()->m_presence.SetBasicValue(400);
    }
    ~Agent() {
        session.reset();
        std::filesystem::remove_all(folder);
    }
    zqbiz::CContactManager& Contacts() { return session->GetAccountManager()->GetContactManager(); }
    // Takes the same route for every benchmark: the text is parsed and its root element handed
    // over. The XML parsing therefore counts in the time of BM_ApplyListAnswerWithCacheWrite.
    void Apply(const std::wstring& text) {
        zqsys::xml::CXmlDocument document;
        document.Parse(text);
        Contacts().ApplyRegisteredContactList(document.FirstChildElement());
    }
    // Calls the handler directly, so neither a connection nor the stream parser is part of the
    // figures.
    void Notify(const std::shared_ptr<zqprotocol::qlp::CQlpRequest>& request) {
        zqprotocol::qlp::TDownlinkQlpPackage package;
        package.request = request;
        Contacts().GetImpl()->OnRequest(package);
    }
};

void BM_ApplyListAnswerWithCacheWrite(benchmark::State& state) {
    const std::wstring answer = ListAnswer(L"1");
    for (auto _ : state) {
        state.PauseTiming();
        // A new agent for each pass, so that the list always meets an empty collection and not the
        // contacts of the pass before.
        auto agent = std::make_unique<Agent>();
        state.ResumeTiming();
        agent->Apply(answer);
        state.PauseTiming();
        if (agent->Contacts().GetCollection().GetContacts().size() != kContacts) state.SkipWithError("list not applied");
        // Destroyed here by hand while the clock stands; left to the end of the loop body, the
        // teardown and the removal of the folder would be timed.
        agent.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ApplyListAnswerWithCacheWrite)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StartFromBothCaches(benchmark::State& state) {
    std::wstring list, info;
    {
        // The scope ends this agent, and with it the shared folder, before the loop creates others
        // on the same path. Only the two strings survive it.
        Agent first;
        first.Apply(ListAnswer(L"1"));
        first.Contacts().SaveContactsInfoCache();
        list = zqbiz::LoadUserDataFile(L"288651234", zqbiz::UserFileContacts);
        info = zqbiz::LoadUserDataFile(L"288651234", zqbiz::UserFileContactsInfo);
    }
    for (auto _ : state) {
        state.PauseTiming();
        auto agent = std::make_unique<Agent>();
        // The files are put back on each pass because the previous agent's destructor removed
        // them, and only after the new agent exists, since its constructor creates the folder. The
        // clock thus covers LoadCachedContacts alone, not the agent's construction.
        zqbiz::SaveUserDataFile(L"288651234", zqbiz::UserFileContacts, list);
        zqbiz::SaveUserDataFile(L"288651234", zqbiz::UserFileContactsInfo, info);
        state.ResumeTiming();
        const bool loaded = agent->Contacts().LoadCachedContacts();
        state.PauseTiming();
        if (!loaded || agent->Contacts().GetCollection().GetContacts().size() != kContacts) {
            state.SkipWithError("caches not loaded");
        }
        agent.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_StartFromBothCaches)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OneEntryPresenceNotices(benchmark::State& state) {
    Agent agent;
    agent.Apply(ListAnswer(L"1"));
    std::vector<std::shared_ptr<zqprotocol::qlp::CQlpRequest>> online, away;
    // Both sets are built before the loop, which keeps the string building out of the time.
    for (int i = 0; i < kContacts; ++i) {
        online.push_back(PresenceNotice(PresenceEntry(i, 400)));
        away.push_back(PresenceNotice(PresenceEntry(i, 100)));
    }
    bool flip = false;
    for (auto _ : state) {
        // Passes alternate between 400 and 100, so each one changes every contact's value; sending
        // one set again and again would repeat what the contacts already hold. One pass is all
        // 2,000 notices, so its time compares directly with the 40 ms target.
        for (const auto& request : flip ? away : online) agent.Notify(request);
        flip = !flip;
    }
}
BENCHMARK(BM_OneEntryPresenceNotices)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OneNoticeOf2000Entries(benchmark::State& state) {
    Agent agent;
    agent.Apply(ListAnswer(L"1"));
    std::wstring online, away;
    // The same entries as in BM_OneEntryPresenceNotices, joined into one body: the gap between the
    // two results is the cost of handling notices singly.
    for (int i = 0; i < kContacts; ++i) {
        online += PresenceEntry(i, 400);
        away += PresenceEntry(i, 100);
    }
    const auto onlineNotice = PresenceNotice(online);
    const auto awayNotice = PresenceNotice(away);
    bool flip = false;
    for (auto _ : state) {
        agent.Notify(flip ? awayNotice : onlineNotice);
        flip = !flip;
    }
}
BENCHMARK(BM_OneNoticeOf2000Entries)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PresenceTickOver2000(benchmark::State& state) {
    Agent agent;
    agent.Apply(ListAnswer(L"1"));
    // The timer's handler is called directly, so no pass waits for the 10 s interval.
    for (auto _ : state) agent.Contacts().GetImpl()->OnPresenceTimer();
}
BENCHMARK(BM_PresenceTickOver2000)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
