// History exports on a signed-in harness agent whose history is open (TZ fixed): every switched-off, unknown-agent
// and argument case with its code and nothing queued or deleted, the paging table with the corrected page figures,
// each kind's rows from stored messages (any sender kept, exact failure notes, add-buddy rows without receivers),
// the group list, a failed read, no completion after the agent's deletion, imports read back (a bad record skipped
// with one Warning) and the export codes; the converters' QuilloNum look-ups once per address.
#include <gtest/gtest.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/AgentHarness.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ScopedEnv.h"
#include "zqlib/api/HistoryRows.h"
#include "zqlib/biz/contact/ContactManager.h"
#include "zqlib/biz/core/LoginManager.h"
#include "zqlib/biz/core/ProcessContext.h"
#include "zqlib/biz/history/HistoryManager.h"
#include "zqlib/sys/util/DateTime.h"
#include "zqlib/sys/util/StringUtil.h"
#include "zqlib/zqlib.h"

namespace {

namespace fs = std::filesystem;
using quillo::test::AgentHarness;

// The signed-in user's own address. Chats saved with it as the sender count as sent by the user,
// and expected rows are built from it, so it must stay equal to the harness's address.
const std::wstring kSelf = AgentHarness::kUri;
// The one contact that SetUp registers; the exports that take a contact id are given his.
const std::wstring kBob = L"sip:900002@qlp.example.cn;p=100002";
// Not registered as a contact, so a row from this sender shows that messages are kept even when
// the sender is not in the contact list.
const std::wstring kStranger = L"sip:777@x";

// What a completion received: the page words and one summary text per row.
struct TPage {
    // Copied from the call's arguments; it tells which query a page answers when several are
    // queued together.
    intptr_t context = 0;
    // Starts at -99, a value no test expects, so a page that was never filled in cannot pass for a
    // success.
    int32_t result = -99;
    int32_t count = 0, index = 0, pages = 0, size = 0;
    // Kept apart from count, because an empty or failed page must give a null row pointer as well
    // as a zero count.
    bool nullRows = true;
    // Text made during the completion, so the tests never read the result's own row memory after
    // the callback has returned.
    std::vector<std::wstring> rows;
};
// The completions are plain functions without captures, so they leave their results in these
// globals. Wait counts both lists together, and a test must clear them before it counts afresh.
std::vector<TPage> g_pages;
std::vector<_ZqAsyncArgs> g_codes;

// Makes a null text visible as "(null)" while an empty one stays empty. The invite row of i2
// expects "|||", so a null group address there would fail the comparison rather than crash it.
std::wstring S(const wchar_t* text) { return text != nullptr ? text : L"(null)"; }
// Works for any row type with the six date fields. Zero padding gives the same form as the times
// passed to Save, so the expected rows can repeat those texts.
template <typename Row>
std::wstring Time(const Row& r) {
    wchar_t text[40];
    std::swprintf(text, 40, L"%04d-%02d-%02d %02d:%02d:%02d", r.year, r.month, r.day, r.hour, r.minute, r.second);
    return text;
}
// Joins people as name,uri,number with semicolons between them, as in "[Me,...;Bob,...]". A count
// of 0 gives "[]" without reading the list pointer.
std::wstring People(const _ZqHistoryMessageParticipant* list, int32_t count) {
    std::wstring text = L"[";
    for (int32_t i = 0; i < count; ++i) {
        text += (i ? L";" : L"") + S(list[i].name) + L"," + S(list[i].uri) + L"," + S(list[i].quilloNum);
    }
    return text + L"]";
}
// One Row overload exists for each row type, and OnPage picks it by the type of the result's rows.
// The id comes first so that tests can cut a row at its first bar and compare the id alone.
std::wstring Row(const _ZqContactHistoryMessage& r) {
    return S(r.id) + L"|" + S(r.senderName) + L"|" + S(r.senderUri) + L"|" + S(r.senderQuilloNum) + L"|" + Time(r) +
           L"|" + People(r.participants, r.participantCount) + L"|" + std::to_wstring(r.type) + L"|" + S(r.text) +
           L"|" + std::to_wstring(r.fileStatus);
}
std::wstring Row(const _ZqSystemHistoryMessage& r) {
    return S(r.id) + L"|" + S(r.body) + L"|" + S(r.extend) + L"|" + Time(r);
}
// The file name follows the id here, and the participants come before the time, so expected texts
// cannot be shared with the contact rows.
std::wstring Row(const _ZqTransferFilesHistoryMessage& r) {
    return S(r.id) + L"|" + S(r.file) + L"|" + S(r.senderName) + L"|" + S(r.senderUri) + L"|" +
           S(r.senderQuilloNum) + L"|" + People(r.participants, r.participantCount) + L"|" + Time(r) + L"|" +
           std::to_wstring(r.status);
}
// The last column is the direction: the expected rows have 2 for an invitation from bob and 1 for
// one from the user.
std::wstring Row(const _ZqInviteGroupHistoryMessage& r) {
    return S(r.id) + L"|" + S(r.senderUri) + L"|" + People(r.participants, r.participantCount) + L"|" +
           S(r.groupUri) + L"|" + S(r.groupName) + L"|" + Time(r) + L"|" + std::to_wstring(r.direction);
}
// Has a single receiver as name,uri,number without brackets, where the other kinds print a
// participant list.
std::wstring Row(const _ZqAddBuddyHistoryMessage& r) {
    return S(r.id) + L"|" + S(r.senderUri) + L"|" + S(r.receiverName) + L"," + S(r.receiverUri) + L"," +
           S(r.receiverQuilloNum) + L"|" + std::to_wstring(r.state) + L"|" + Time(r);
}
// The type is printed in decimal, so the stored kind 0xF000 appears as 61440.
std::wstring Row(const _ZqGroupHistoryMessage& r) {
    return S(r.id) + L"|" + S(r.body) + L"|" + S(r.senderName) + L"|" + S(r.senderUri) + L"|" + Time(r) + L"|" +
           std::to_wstring(r.type);
}
std::wstring Row(const _ZqSelfSmsHistoryMessage& r) { return S(r.id) + L"|" + S(r.body) + L"|" + Time(r); }

// One completion serves every paged result, since each has the same four page words and a rows
// array; the compiler deduces Result from the export it is passed to.
template <typename Result>
void OnPage(_ZqAsyncArgs args, Result result) {
    TPage page;
    page.context = args.context;
    page.result = args.result;
    page.count = result.count;
    page.index = result.pageIndex;
    page.pages = result.pageCount;
    page.size = result.pageSize;
    // Only the fact of a null pointer is kept. The loop below is safe for a null array only
    // because count must then be 0.
    page.nullRows = result.rows == nullptr;
    for (int32_t i = 0; i < result.count; ++i) page.rows.push_back(Row(result.rows[i]));
    g_pages.push_back(page);
}
// The group list has items but no page words, so index, pages and size keep their zeros. Each
// group becomes "number=name".
void OnGroups(_ZqAsyncArgs args, _ZqHistoryGroupInfoResult result) {
    TPage page;
    page.context = args.context;
    page.result = args.result;
    page.count = result.count;
    page.nullRows = result.items == nullptr;
    for (int32_t i = 0; i < result.count; ++i) {
        page.rows.push_back(std::to_wstring(result.items[i].number) + L"=" + S(result.items[i].name));
    }
    g_pages.push_back(page);
}
void OnCode(_ZqAsyncArgs args) { g_codes.push_back(args); }

class ZqHistoryExports : public ::testing::Test {
  protected:
    void SetUp() override {
        g_pages.clear();
        g_codes.clear();
        // The tz member has already set TZ when the fixture was constructed; tzset makes the C
        // library read it again before any time is converted.
        tzset();
        // The configuration is global to the process, so the old flags are saved here and put back
        // in TearDown; otherwise one test's switch would leak into the next.
        flags = zqbiz::GetGlobalContext().GetGlobalConfiguration().featureFlags;
        zqbiz::GetGlobalContext().GetGlobalConfiguration().featureFlags = flags | ZQ_FEATURE_HISTORY;
        agent = std::make_unique<AgentHarness>(zqbiz::GetGlobalContext(), quillo::test::QlpTestPeer::Script{}, false);
        // The account is a local copy; the changed id takes effect only through the SetAccount
        // call below.
        zqbiz::AccountRecord account = agent->Manager().GetLoginManager().GetAccount();
        account.internalId = AgentHarness::kUserId;
        agent->Manager().GetLoginManager().SetAccount(account);
        bob = std::make_shared<zqbiz::CContact>();
        bob->SetUri(kBob);
        bob->m_kind = zqbiz::CContact::KindBuddy;
        // The exports refuse a contact id they cannot find with -5, so bob must be in the
        // collection before a test uses his m_contactId.
        agent->Manager().GetContactManager().GetCollection().AddContact(bob);
        // Lies inside the agent's own data folder and starts empty, which lets a test check that a
        // refused export wrote nothing.
        folder = agent->dataFolder / "history-files";
        fs::create_directories(folder);
    }
    void TearDown() override {
        // The agent is destroyed before the flags are restored, so its shutdown runs under the
        // same flags as the test body.
        agent.reset();
        zqbiz::GetGlobalContext().GetGlobalConfiguration().featureFlags = flags;
    }

    zqbiz::CHistoryManager& History() { return agent->Manager().GetHistoryManager(); }
    // The -99 goes in as the result, so a 0 seen by a completion was set by the library and not
    // just handed back.
    _ZqAsyncArgs Args(intptr_t context = 0) const { return {agent->id, context, -99}; }
    // Not part of SetUp, because one test needs a history that was never opened. A failed ASSERT
    // in a helper leaves only the helper, so the test body would go on.
    void Open() { ASSERT_TRUE(History().Initialize()); }

    // In these tests type 1 marks the user, 0 another person, 8 a group and 9 the system sender.
    static zqbiz::CParticipantPtr Party(const std::wstring& uri, const std::wstring& name = L"", int32_t type = 0,
                                        const std::wstring& number = L"") {
        return std::make_shared<zqbiz::CHistoryParticipant>(uri, name, type, number);
    }
    // The extension's meaning depends on the kind: a file name for 0x10, "address+name" for an
    // invitation, and a state text before a plus for an add-buddy message.
    void Save(const std::wstring& id, const std::wstring& body, const zqbiz::CParticipantPtr& sender,
              const std::vector<zqbiz::CParticipantPtr>& receivers, int32_t kind = 1,
              const std::wstring& time = L"2024-05-01 10:00:00", const std::wstring& extend = L"", int32_t status = 0) {
        auto message = std::make_shared<zqbiz::CMessage>();
        message->messageId = id;
        message->text = body;
        message->extension = extend;
        message->sender = sender;
        message->participants = receivers;
        message->kind = kind;
        message->status = status;
        zqsys::TimeValue t;
        ASSERT_TRUE(zqsys::ParseDateTime(time, t));
        // Stored as a count, not as text. Parsing and the later split into date fields both run
        // under the fixed time zone, so the rows show the time that was passed in.
        message->time = t.GetCount();
        ASSERT_TRUE(History().SaveMessage(message));
    }
    // count chats from the user to bob, "m0" ... at increasing seconds.
    void SaveChats(int count) {
        for (int i = 0; i < count; ++i) {
            wchar_t time[32];
            // Gives each message its own second, so the order by time is also the order by number:
            // i = 65 becomes 10:01:05. The form holds up to 3600 messages.
            std::swprintf(time, 32, L"2024-05-01 10:%02d:%02d", i / 60, i % 60);
            // Ids depend only on i, so a second call saves m0 onwards again under the same ids.
            // SaveChats(20) followed by SaveChats(25) leaves 25 messages, not 45.
            Save(L"m" + std::to_wstring(i), L"hello " + std::to_wstring(i), Party(kSelf, L"Me", 1),
                 {Party(kBob, L"Bob")}, 1, time);
        }
    }
    // Pumps until n completions of either kind came; then makes sure no further one comes.
    bool Wait(size_t n) {
        // With n = 0 the condition holds at once, and the real check is the exact count after
        // Settle; Wait(0) therefore means that nothing was delivered.
        const bool arrived = AgentHarness::Pump([&] { return g_pages.size() + g_codes.size() >= n; }, 60000);
        // Without this a surplus completion still on its way would be missed, and the equality
        // below would pass too early.
        Settle();
        return arrived && g_pages.size() + g_codes.size() == n;
    }
    // Lets the worker finish every queued task and the host queue deliver what it posted.
    void Settle() {
        bool done = false;
        // Used as a marker: the worker answers it after the tasks queued before it, so its
        // callback shows that they are finished. It bypasses the exports and adds nothing to
        // g_pages.
        History().QueryHistoryGroupInfo([&](std::map<std::wstring, std::wstring>&) { done = true; });
        AgentHarness::Pump([&] { return done; }, 60000);
        // The condition is never true, so this pumps for the full 20 ms and delivers what is still
        // in the host queue.
        AgentHarness::Pump([] { return false; }, 20);
    }
    // Gives a default page, with result -99, when nothing came, so a check fails cleanly instead
    // of reading an empty vector.
    TPage Last() { return g_pages.empty() ? TPage() : g_pages.back(); }
    int Stored() {
        // Stays -1 if the query fails, which matches no expected count. Callers run Wait or Settle
        // first, so that the worker has no pending change.
        int n = -1;
        History().GetImpl()->db->QueryIntCached(L"SELECT COUNT(*) FROM MessageBody", {}, n);
        return n;
    }

    uint32_t flags = 0;
    // As a member it is set before SetUp runs and lives until after TearDown, so the whole life of
    // the agent falls within the fixed zone.
    quillo::test::ScopedEnv tz{"TZ", "Asia/Shanghai"};
    std::unique_ptr<AgentHarness> agent;
    zqbiz::CContactPtr bob;
    fs::path folder;
};

// Every export with the arguments of one case: its code.
struct TCall {
    // Shown by SCOPED_TRACE when a check in the loop fails, since each entry runs through the same
    // lines.
    const char* name;
    // Takes the agent twice because some exports receive it inside the async arguments and others
    // as a bare id; each entry uses one and ignores the other.
    std::function<int32_t(_ZqAsyncArgs args, int32_t agent)> call;
};

// The lambdas hold their own copy of contact, so &contact stays valid as long as the list does. Of
// the path they copy just the pointer, so the caller's string must outlive the calls.
std::vector<TCall> EveryExport(zq_contact_t contact, const wchar_t* path) {
    // Static, so the lambda can take its address without a capture and the record outlives this
    // function.
    static const _ZqImportHistoryMessage record{};
    return {
        {"QueryContact", [=](auto a, auto) { return ZqQueryContactHistoryMessage(a, 1, 10, contact, OnPage); }},
        {"SearchContacts",
         [=](auto a, auto) { return ZqSearchContactsHistoryMessage(a, 1, 10, 1, &contact, L"x", OnPage); }},
        {"QuerySystem", [](auto a, auto) { return ZqQuerySystemHistoryMessage(a, 1, 10, OnPage); }},
        {"SearchSystem", [](auto a, auto) { return ZqSearchSystemHistroyMessage(a, 1, 10, L"x", OnPage); }},
        {"QueryFiles", [](auto a, auto) { return ZqQueryTransferFilesHistoryMessage(a, 1, 10, OnPage); }},
        {"SearchFiles", [](auto a, auto) { return ZqSearchTransferFilesHistoryMessage(a, 1, 10, L"x", OnPage); }},
        {"QueryInvite", [](auto a, auto) { return ZqQueryInviteGroupHistoryMessage(a, 1, 10, OnPage); }},
        {"SearchInvite", [](auto a, auto) { return ZqSearchInviteGroupHistroyMessage(a, 1, 10, L"x", OnPage); }},
        {"QueryAddBuddy", [](auto a, auto) { return ZqQueryAddBuddyHistoryMessage(a, 1, 10, OnPage); }},
        {"SearchAddBuddy", [](auto a, auto) { return ZqSearchAddBuddyHistroyMessage(a, 1, 10, L"x", OnPage); }},
        {"QueryGroup", [](auto a, auto) { return ZqQueryGroupHistoryMessage(a, 1, 10, 5, OnPage); }},
        {"SearchGroup", [](auto a, auto) { return ZqSearchGroupHistoryMessage(a, 5, 1, 10, L"x", OnPage); }},
        {"QuerySelfSms", [](auto a, auto) { return ZqQuerySelfSmsHistoryMessage(a, 1, 10, OnPage); }},
        {"SearchSelfSms", [](auto a, auto) { return ZqSearchSelfSmsHistoryMessage(a, 1, 10, L"x", OnPage); }},
        {"GroupInfo", [](auto a, auto) { return ZqQueryHistoryGroupInfo(a, OnGroups); }},
        {"DeleteContacts", [=](auto, auto g) { return ZqDeleteContactsHistoryMessage(g, 1, &contact); }},
        {"DeleteMessage", [](auto, auto g) { return ZqDeleteHistoryMessage(g, L"m0"); }},
        {"Clear", [](auto, auto g) { return ZqClearHistoryMessage(g, 0x1); }},
        {"DeleteGroup", [](auto, auto g) { return ZqDeleteGroupHistoryMessage(g, 5); }},
        {"DeleteSelfSms", [](auto, auto g) { return ZqDeleteSelfSmsHistoryMessage(g); }},
        {"ExportFdb", [=](auto a, auto) { return ZqExportHistoryToFdb(a, path, OnCode); }},
        {"ImportFdb", [=](auto a, auto) { return ZqImportHistoryFromFdb(a, path, OnCode); }},
        {"ExportText", [=](auto a, auto) { return ZqExportHistoryToTextFiles(a, path, 1, &contact, OnCode); }},
        {"ImportRecords", [](auto a, auto) { return ZqImportHistoryMessages(a, 1, &record, OnCode); }},
    };
}

// Three chats are saved first while the feature is on, so that a delete or clear that slipped
// through would change the stored count.
TEST_F(ZqHistoryExports, WithoutTheFeatureEveryExportIsSwitchedOffBeforeAnyOtherCheck) {
    Open();
    SaveChats(3);
    // Cleared after the history was opened: the exports must look at the flag on each call, not
    // just at start-up.
    zqbiz::GetGlobalContext().GetGlobalConfiguration().featureFlags = flags & ~ZQ_FEATURE_HISTORY;
    const std::wstring path = (folder / "copy.dat").wstring();
    const std::vector<TCall> calls = EveryExport(bob->m_contactId, path.c_str());
    // Keeps an entry from being dropped from the table unnoticed; a new export needs both a row
    // and a higher number here.
    ASSERT_EQ(calls.size(), 24u);
    for (const TCall& c : calls) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.call(Args(), agent->id), ZQ_E_SWITCHED_OFF);
        // Agent 999 does not exist, yet the answer is the switched-off code, which shows that the
        // feature is checked before the agent is looked up.
        EXPECT_EQ(c.call({999, 0, 0}, 999), ZQ_E_SWITCHED_OFF);
    }
    // Also the checks that come before the agent elsewhere.
    EXPECT_EQ(ZqSearchContactsHistoryMessage({999, 0, 0}, 1, 0, 0, nullptr, L"x", OnPage), ZQ_E_SWITCHED_OFF);
    // 0xF0 is refused with -5 when the feature is on, so this shows that the flag also comes
    // before the check of the kind.
    EXPECT_EQ(ZqClearHistoryMessage(999, 0xF0), ZQ_E_SWITCHED_OFF);
    EXPECT_EQ(ZqQuerySystemHistoryMessage(Args(), 1, 0, OnPage), ZQ_E_SWITCHED_OFF);
    EXPECT_TRUE(Wait(0));
    EXPECT_EQ(Stored(), 3);
    EXPECT_FALSE(fs::exists(folder / "copy.dat"));
}

// First each export is called with good arguments and a missing agent, then with one bad argument
// at a time on the real agent, apart from a few cases that test which check comes first.
TEST_F(ZqHistoryExports, UnknownAgentsAndBadArgumentsGiveTheirCodesAndQueueNothing) {
    Open();
    SaveChats(3);
    const std::wstring path = (folder / "copy.dat").wstring();
    for (const TCall& c : EveryExport(bob->m_contactId, path.c_str())) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.call({999, 0, 0}, 999), ZQ_E_NO_AGENT);
    }
    const zq_contact_t unknown = 4242;
    // The known id comes first, so a count of 2 shows that a later unknown id refuses the whole
    // call, while a count of 1 makes the list valid.
    const zq_contact_t some[] = {bob->m_contactId, unknown};
    const _ZqAsyncArgs a = Args();
    const int32_t g = agent->id;
    struct Case {
        const char* name;
        int32_t code;
        std::function<int32_t()> call;
    };
    // Bad arguments give -5, but a null message id gives -2. Cases with agent 999 show the order:
    // size 0 in a contact search and an unaccepted clear kind win over the missing agent, while
    // the accepted kind 0x8000 gets as far as the agent look-up and gives -2.
    const std::vector<Case> cases = {
        {"contact query size 0", -5, [&] { return ZqQueryContactHistoryMessage(a, 1, 0, bob->m_contactId, OnPage); }},
        {"contact query unknown id", -5, [&] { return ZqQueryContactHistoryMessage(a, 1, 10, unknown, OnPage); }},
        {"contact query id 0", -5, [&] { return ZqQueryContactHistoryMessage(a, 1, 10, 0, OnPage); }},
        {"contact search size 0 before the agent", -5,
         [&] { return ZqSearchContactsHistoryMessage({999, 0, 0}, 1, 0, 1, some, L"x", OnPage); }},
        {"contact search an unknown id", -5,
         [&] { return ZqSearchContactsHistoryMessage(a, 1, 10, 2, some, L"x", OnPage); }},
        {"contact search null list", -5,
         [&] { return ZqSearchContactsHistoryMessage(a, 1, 10, 1, nullptr, L"x", OnPage); }},
        {"contact search null text", -5,
         [&] { return ZqSearchContactsHistoryMessage(a, 1, 10, 1, some, nullptr, OnPage); }},
        {"system size 0", -5, [&] { return ZqQuerySystemHistoryMessage(a, 1, 0, OnPage); }},
        {"system page -1", -5, [&] { return ZqQuerySystemHistoryMessage(a, -1, 10, OnPage); }},
        {"system search null text", -5, [&] { return ZqSearchSystemHistroyMessage(a, 1, 10, nullptr, OnPage); }},
        {"files size 0", -5, [&] { return ZqQueryTransferFilesHistoryMessage(a, 1, 0, OnPage); }},
        {"files search size 0", -5, [&] { return ZqSearchTransferFilesHistoryMessage(a, 1, 0, L"x", OnPage); }},
        {"invite size 0", -5, [&] { return ZqQueryInviteGroupHistoryMessage(a, 1, 0, OnPage); }},
        {"invite search null text", -5,
         [&] { return ZqSearchInviteGroupHistroyMessage(a, 1, 10, nullptr, OnPage); }},
        {"add-buddy size 0", -5, [&] { return ZqQueryAddBuddyHistoryMessage(a, 1, 0, OnPage); }},
        {"add-buddy search size 0", -5, [&] { return ZqSearchAddBuddyHistroyMessage(a, 1, 0, L"x", OnPage); }},
        {"group size 0", -5, [&] { return ZqQueryGroupHistoryMessage(a, 1, 0, 5, OnPage); }},
        {"group search size 0", -5, [&] { return ZqSearchGroupHistoryMessage(a, 5, 1, 0, L"x", OnPage); }},
        {"self SMS size 0", -5, [&] { return ZqQuerySelfSmsHistoryMessage(a, 1, 0, OnPage); }},
        {"self SMS search null text", -5, [&] { return ZqSearchSelfSmsHistoryMessage(a, 1, 10, nullptr, OnPage); }},
        {"delete an unknown contact", -5, [&] { return ZqDeleteContactsHistoryMessage(g, 2, some); }},
        {"delete a null list", -5, [&] { return ZqDeleteContactsHistoryMessage(g, 1, nullptr); }},
        {"delete a null id", -2, [&] { return ZqDeleteHistoryMessage(g, nullptr); }},
        {"clear 0xF0", -5, [&] { return ZqClearHistoryMessage(g, 0xF0); }},
        {"clear 0xF00", -5, [&] { return ZqClearHistoryMessage(g, 0xF00); }},
        {"clear 2", -5, [&] { return ZqClearHistoryMessage(g, 2); }},
        {"clear an unaccepted kind before the agent", -5, [&] { return ZqClearHistoryMessage(999, 0x40); }},
        {"clear 0x8000 of a missing agent", -2, [&] { return ZqClearHistoryMessage(999, 0x8000); }},
        {"export null path", -5, [&] { return ZqExportHistoryToFdb(a, nullptr, OnCode); }},
        {"import null path", -5, [&] { return ZqImportHistoryFromFdb(a, nullptr, OnCode); }},
        {"text export null folder", -5,
         [&] { return ZqExportHistoryToTextFiles(a, nullptr, 1, some, OnCode); }},
        {"text export unknown id", -5,
         [&] { return ZqExportHistoryToTextFiles(a, folder.wstring().c_str(), 2, some, OnCode); }},
        {"import of no records", 0, [&] { return ZqImportHistoryMessages(a, 0, nullptr, OnCode); }},
    };
    for (const Case& c : cases) EXPECT_EQ(c.call(), c.code) << c.name;
    // Covers the import of no records too: it returns 0 but must not call its completion.
    EXPECT_TRUE(Wait(0));
    EXPECT_EQ(Stored(), 3);
    EXPECT_TRUE(fs::is_empty(folder));
}

// The page asked for counts from 1 and the index reported counts from 0, so page 1 gives index 0.
// A contact query takes even -1 and reads the last page, whereas a system query refuses -1 with
// -5.
TEST_F(ZqHistoryExports, PagesCountWholePagesAndAPagePastTheEndReadsTheLastOne) {
    Open();
    SaveChats(20);
    struct Case {
        int32_t page;
        int32_t index, count;
        const wchar_t* first;
    };
    // 20 rows in pages of 10: two pages; page 3 (and 0, -1) reads the last one.
    for (const Case& c : {Case{1, 0, 10, L"m0"}, Case{2, 1, 10, L"m10"}, Case{3, 1, 10, L"m10"},
                          Case{0, 1, 10, L"m10"}, Case{-1, 1, 10, L"m10"}, Case{99, 1, 10, L"m10"}}) {
        // Needed on each round, because Wait(1) demands exactly one completion in the lists.
        g_pages.clear();
        ASSERT_EQ(ZqQueryContactHistoryMessage(Args(), c.page, 10, bob->m_contactId, OnPage), 0);
        // Results may arrive only while the host queue is pumped; a caller can rely on the export
        // returning before its completion runs.
        ASSERT_TRUE(g_pages.empty()) << "never inside the export";
        ASSERT_TRUE(Wait(1)) << c.page;
        const TPage p = Last();
        EXPECT_EQ(p.index, c.index) << c.page;
        // Twenty rows fill two pages of 10 exactly, and the full last page must not add an empty
        // third one.
        EXPECT_EQ(p.pages, 2) << c.page;
        EXPECT_EQ(p.size, 10);
        EXPECT_EQ(p.count, c.count);
        ASSERT_FALSE(p.rows.empty());
        EXPECT_EQ(p.rows[0].substr(0, p.rows[0].find(L'|')), c.first) << c.page;
    }
    // 25 rows: three pages, the last holding 5.
    SaveChats(25);
    g_pages.clear();
    ASSERT_EQ(ZqQueryContactHistoryMessage(Args(), 4, 10, bob->m_contactId, OnPage), 0);
    ASSERT_TRUE(Wait(1));
    // Page 4 lies past the end of three pages, so index 2 is read, holding m20 to m24.
    EXPECT_EQ(Last().index, 2);
    EXPECT_EQ(Last().pages, 3);
    EXPECT_EQ(Last().count, 5);
    // Nothing found: all five words 0; a null completion: nothing is called later.
    g_pages.clear();
    // This query and the next are both accepted, but the second has no completion, so exactly one
    // page must arrive.
    ASSERT_EQ(ZqSearchContactsHistoryMessage(Args(), 1, 10, 1, &bob->m_contactId, L"absent", OnPage), 0);
    ASSERT_EQ(ZqQuerySystemHistoryMessage(Args(), 0, 10, nullptr), 0);
    ASSERT_TRUE(Wait(1));
    const TPage empty = Last();
    EXPECT_EQ(empty.count, 0);
    EXPECT_TRUE(empty.nullRows);
    EXPECT_EQ(empty.index, 0);
    EXPECT_EQ(empty.pages, 0);
    // An empty page reports size 0 even though 10 was asked for; callers cannot read their own
    // page size back from it.
    EXPECT_EQ(empty.size, 0);
}

// Saves one history with every kind in it, reads it through ten exports and compares whole rows,
// then deletes part by part. The kinds share one store, so each list also shows that it leaves the
// other kinds out.
TEST_F(ZqHistoryExports, EachKindHasItsRowsFromTheStoredMessages) {
    Open();
    const auto me = Party(kSelf, L"Me", 1, L"916098834");
    const auto bobParty = Party(kBob, L"Bob", 0, L"900002");
    const auto stranger = Party(kStranger, L"Stranger", 0, L"777");
    // Chats and files with bob, one line from a stranger in a multi-party chat.
    Save(L"c1", L"hi bob", me, {bobParty}, 1, L"2024-05-01 10:00:01");
    Save(L"c2", L"hi all", stranger, {me, bobParty}, 1, L"2024-05-01 10:00:02");
    // The file name itself contains the failure word. The body is not the exact note "name +
    // 发送失败", so the row keeps status 1 as a normal send.
    Save(L"f1", L"您发送了文件失败.doc", me, {bobParty}, 0x10, L"2024-05-01 10:00:03", L"失败.doc", 1);
    // The body is exactly the file name plus the failed-to-send note, which turns stored status 1
    // into 2; the matching receive note on f3 gives 4.
    Save(L"f2", L"a.txt发送失败", me, {bobParty}, 0x10, L"2024-05-01 10:00:04", L"a.txt", 1);
    Save(L"f3", L"b.txt接收失败", bobParty, {me}, 0x10, L"2024-05-01 10:00:05", L"b.txt", 1);
    // With stored status 2 the two exports differ: the contact query reports 3 for this row and
    // the file query reports 0.
    Save(L"f4", L"您接收了文件c.txt", bobParty, {me}, 0x10, L"2024-05-01 10:00:06", L"c.txt", 2);
    // Other kinds.
    Save(L"s1", L"maintenance", Party(L"0", L"System", 9), {me}, 0x10000, L"2024-05-02 08:00:00", L"ext");
    // The extension is split at its first plus: "sip:PG5@x" is the group address and "Five+Group"
    // the name. Without a plus, as in i2, both are empty.
    Save(L"i1", L"join us", bobParty, {me}, 0x8000, L"2024-05-03 09:00:00", L"sip:PG5@x+Five+Group");
    Save(L"i2", L"join", me, {bobParty}, 0x8000, L"2024-05-03 09:00:01", L"noplus");
    // The state comes from the text before the first plus. "1" gives 3; other text such as "11",
    // or nothing at all, gives 2; an extension without a plus gives 1. Comparing only the first
    // character would get a2 wrong.
    Save(L"a1", L"add me", bobParty, {me}, 0x100, L"2024-05-04 09:00:00", L"1+ok");
    Save(L"a2", L"add me", bobParty, {me}, 0x100, L"2024-05-04 09:00:01", L"11+ok");
    // Kind 0x200 is listed together with 0x100 by the add-buddy query.
    Save(L"a3", L"add me", bobParty, {me}, 0x200, L"2024-05-04 09:00:02", L"+");
    Save(L"a4", L"add me", bobParty, {me}, 0x100, L"2024-05-04 09:00:03", L"none");
    Save(L"g1", L"group hello", bobParty, {Party(L"sip:PG5@x", L"Five", 8)}, 0xF000, L"2024-05-05 09:00:00");
    // 4294967296 is 2 to the power of 32, one more than an unsigned 32-bit number can hold.
    Save(L"g2", L"big group", bobParty, {Party(L"sip:PG4294967296@x", L"Huge", 8)}, 0xF000,
         L"2024-05-05 09:00:01");
    // Groups 100, 99 and 5 sort differently as text and as numbers, so the group list below can
    // tell the two orders apart.
    Save(L"g3", L"other group", me, {Party(L"sip:PG100@x", L"Hundred", 8)}, 0xF000, L"2024-05-05 09:00:02");
    Save(L"g4", L"ninety-nine", me, {Party(L"sip:PG99@x", L"NinetyNine", 8)}, 0xF000, L"2024-05-05 09:00:03");
    // A message from the user to himself, so the user is both sender and receiver.
    Save(L"m1", L"note to self", me, {me}, 4, L"2024-05-06 07:08:09");

    const zq_contact_t b = bob->m_contactId;
    // The first six of bob's messages (the later kinds are his too).
    ASSERT_EQ(ZqQueryContactHistoryMessage(Args(1), 1, 6, b, OnPage), 0);
    // Finds f1 by its file name and f2 and f3 by their failure notes; the body of f4 lacks the
    // word, so it must stay out.
    ASSERT_EQ(ZqSearchContactsHistoryMessage(Args(2), 1, 20, 1, &b, L"失败", OnPage), 0);
    ASSERT_EQ(ZqQuerySystemHistoryMessage(Args(3), 1, 20, OnPage), 0);
    ASSERT_EQ(ZqQueryTransferFilesHistoryMessage(Args(4), 1, 20, OnPage), 0);
    ASSERT_EQ(ZqQueryInviteGroupHistoryMessage(Args(5), 1, 20, OnPage), 0);
    ASSERT_EQ(ZqQueryAddBuddyHistoryMessage(Args(6), 1, 20, OnPage), 0);
    ASSERT_EQ(ZqQueryGroupHistoryMessage(Args(7), 1, 20, 5, OnPage), 0);
    // The body of g1 contains the word as well, but it belongs to group 5, so a search in group
    // 100 may return only g3.
    ASSERT_EQ(ZqSearchGroupHistoryMessage(Args(8), 100, 1, 20, L"group", OnPage), 0);
    ASSERT_EQ(ZqQuerySelfSmsHistoryMessage(Args(9), 1, 20, OnPage), 0);
    ASSERT_EQ(ZqQueryHistoryGroupInfo(Args(10), OnGroups), 0);
    // All ten are queued before the first pump, and the contexts 1 to 10 sort the pages
    // afterwards, so the checks do not depend on the order of arrival.
    ASSERT_TRUE(Wait(10));
    std::map<intptr_t, TPage> by;
    for (const TPage& p : g_pages) {
        EXPECT_EQ(p.result, 0);
        by[p.context] = p;
    }
    // The sender columns as the contact and file rows print them; toBob and toMe below are the
    // matching participant lists.
    const std::wstring meN = L"Me|" + kSelf + L"|916098834";
    const std::wstring bobN = L"Bob|" + kBob + L"|900002";
    const std::wstring toBob = L"[Bob," + kBob + L",900002]";
    const std::wstring toMe = L"[Me," + kSelf + L",916098834]";
    // For a file the text column holds the file name from the extension and not the body; for a
    // chat it holds the body.
    EXPECT_EQ(by[1].rows, (std::vector<std::wstring>{
                              L"c1|" + meN + L"|2024-05-01 10:00:01|" + toBob + L"|1|hi bob|0",
                              L"c2|Stranger|" + kStranger + L"|777|2024-05-01 10:00:02|[Me," + kSelf +
                                  L",916098834;Bob," + kBob + L",900002]|1|hi all|0",
                              L"f1|" + meN + L"|2024-05-01 10:00:03|" + toBob + L"|16|失败.doc|1",
                              L"f2|" + meN + L"|2024-05-01 10:00:04|" + toBob + L"|16|a.txt|2",
                              L"f3|" + bobN + L"|2024-05-01 10:00:05|" + toMe + L"|16|b.txt|4",
                              L"f4|" + bobN + L"|2024-05-01 10:00:06|" + toMe + L"|16|c.txt|3",
                          }));
    // The search form: the body, no file status.
    EXPECT_EQ(by[2].rows, (std::vector<std::wstring>{
                              L"f1|" + meN + L"|2024-05-01 10:00:03|" + toBob + L"|16|您发送了文件失败.doc|0",
                              L"f2|" + meN + L"|2024-05-01 10:00:04|" + toBob + L"|16|a.txt发送失败|0",
                              L"f3|" + bobN + L"|2024-05-01 10:00:05|" + toMe + L"|16|b.txt接收失败|0",
                          }));
    EXPECT_EQ(by[3].rows, std::vector<std::wstring>{L"s1|maintenance|ext|2024-05-02 08:00:00"});
    // A file row's status only when its stored status is 1.
    EXPECT_EQ(by[4].rows, (std::vector<std::wstring>{
                              L"f1|失败.doc|" + meN + L"|" + toBob + L"|2024-05-01 10:00:03|1",
                              L"f2|a.txt|" + meN + L"|" + toBob + L"|2024-05-01 10:00:04|2",
                              L"f3|b.txt|" + bobN + L"|" + toMe + L"|2024-05-01 10:00:05|4",
                              L"f4|c.txt|" + bobN + L"|" + toMe + L"|2024-05-01 10:00:06|0",
                          }));
    // Bob's invitation has direction 2 and the user's own has 1.
    EXPECT_EQ(by[5].rows, (std::vector<std::wstring>{
                              L"i1|" + kBob + L"|" + toMe + L"|sip:PG5@x|Five+Group|2024-05-03 09:00:00|2",
                              L"i2|" + kSelf + L"|" + toBob + L"|||2024-05-03 09:00:01|1",
                          }));
    EXPECT_EQ(by[6].rows, (std::vector<std::wstring>{
                              L"a1|" + kBob + L"|Me," + kSelf + L",916098834|3|2024-05-04 09:00:00",
                              L"a2|" + kBob + L"|Me," + kSelf + L",916098834|2|2024-05-04 09:00:01",
                              L"a3|" + kBob + L"|Me," + kSelf + L",916098834|2|2024-05-04 09:00:02",
                              L"a4|" + kBob + L"|Me," + kSelf + L",916098834|1|2024-05-04 09:00:03",
                          }));
    EXPECT_EQ(by[7].rows, std::vector<std::wstring>{L"g1|group hello|Bob|" + kBob + L"|2024-05-05 09:00:00|61440"});
    EXPECT_EQ(by[8].rows, std::vector<std::wstring>{L"g3|other group|Me|" + kSelf + L"|2024-05-05 09:00:02|61440"});
    EXPECT_EQ(by[9].rows, std::vector<std::wstring>{L"m1|note to self|2024-05-06 07:08:09"});
    // Groups in text order of their numbers; the number beyond 32 bits is left out and not counted.
    EXPECT_EQ(by[10].count, 3);
    EXPECT_EQ(by[10].rows, (std::vector<std::wstring>{L"100=Hundred", L"5=Five", L"99=NinetyNine"}));

    // The deletions, synchronous (the worker removes their messages before its next task).
    EXPECT_EQ(ZqDeleteHistoryMessage(agent->id, L"c1"), 0);
    EXPECT_EQ(ZqDeleteGroupHistoryMessage(agent->id, 5), 0);
    EXPECT_EQ(ZqDeleteSelfSmsHistoryMessage(agent->id), 0);
    EXPECT_EQ(ZqClearHistoryMessage(agent->id, 0x8000), 0);
    Settle();
    // Taken after the other deletions have settled, so the drop checked below comes from the
    // contact deletion alone. Bob's chat c2 and his file rows should still be there for it to
    // remove.
    const int before = Stored();
    EXPECT_EQ(ZqDeleteContactsHistoryMessage(agent->id, 1, &b), 0);
    Settle();
    EXPECT_LT(Stored(), before);
    g_pages.clear();
    ASSERT_EQ(ZqQueryInviteGroupHistoryMessage(Args(), 1, 20, OnPage), 0);
    ASSERT_EQ(ZqQueryGroupHistoryMessage(Args(), 1, 20, 5, OnPage), 0);
    ASSERT_EQ(ZqQuerySelfSmsHistoryMessage(Args(), 1, 20, OnPage), 0);
    ASSERT_TRUE(Wait(3));
    // These three lists had rows before, so a count of 0 shows that the clear, the group deletion
    // and the self-SMS deletion each reached their own kind.
    for (const TPage& p : g_pages) EXPECT_EQ(p.count, 0);
}

TEST_F(ZqHistoryExports, AFailedReadHasPageIndexMinusOneAndNothingRunsAfterTheAgentIsDeleted) {
    // Never opened: the worker has no database.
    ASSERT_EQ(ZqQuerySystemHistoryMessage(Args(), 1, 10, OnPage), 0);
    // Pumps directly and not through Wait, whose Settle would hand a group query of its own to a
    // worker without a database.
    ASSERT_TRUE(AgentHarness::Pump([] { return !g_pages.empty(); }, 10000));
    // The export itself returned 0, so the failure shows only here: index -1 means the read
    // failed, while index 0 with no rows means nothing was found.
    EXPECT_EQ(Last().index, -1);
    EXPECT_EQ(Last().count, 0);
    EXPECT_TRUE(Last().nullRows);

    g_pages.clear();
    // The same agent is opened after the failed read, which shows that the failure does not block
    // later use.
    Open();
    SaveChats(5);
    ASSERT_EQ(ZqQueryContactHistoryMessage(Args(), 1, 10, bob->m_contactId, OnPage), 0);
    ASSERT_EQ(ZqQueryHistoryGroupInfo(Args(), OnGroups), 0);
    ASSERT_EQ(ZqExportHistoryToFdb(Args(), (folder / "late.dat").wstring().c_str(), OnCode), 0);
    // Nothing is pumped between the three exports and this call, so their completions cannot have
    // been delivered before the agent is gone.
    ASSERT_EQ(zqbiz::GetGlobalContext().DeleteAgent(agent->id), 0);
    // A fixed 300 ms gives late completions a chance to show up. Wait cannot be used, since its
    // Settle queries the history of the agent just deleted.
    AgentHarness::Pump([] { return false; }, 300);
    EXPECT_TRUE(g_pages.empty());
    EXPECT_TRUE(g_codes.empty());
}

// Two of the six records are bad. The import must go on past them, report success once and leave
// the four good ones readable.
TEST_F(ZqHistoryExports, ImportedRecordsReadBackAndABadRecordIsSkippedWithOneWarning) {
    Open();
    // Started before the import, so that the Warning cannot be written before anyone listens.
    quillo::test::LogCapture log;
    const _ZqHistoryMessageParticipant toBob[] = {{L"Bob", kBob.c_str(), L"ignored"}};
    // Fills a record that only points at its texts, which are literals or namespace constants, so
    // the records stay valid after the lambda returns. Fields not set here are zero.
    auto record = [&](const wchar_t* id, int32_t type, uint8_t fileKind, const wchar_t* body, const wchar_t* extend,
                      const wchar_t* sender, int32_t day) {
        _ZqImportHistoryMessage r{};
        r.id = id;
        r.type = type;
        r.fileKind = fileKind;
        r.body = body;
        r.extend = extend;
        r.senderUri = sender;
        r.senderName = L"Sender";
        r.year = 2023;
        r.month = 2;
        r.day = day;
        r.hour = 8;
        r.minute = 9;
        r.second = 10;
        r.to.receivers = toBob;
        r.count.receiverCount = 1;
        return r;
    };
    // r-bad-kind is refused because a file record needs a usable file kind and has 0; r-bad-day is
    // refused for its date. The records in between must still be stored.
    std::vector<_ZqImportHistoryMessage> records = {
        record(L"r-file", 0x10, 3, L"dropped", L"a.txt", kBob.c_str(), 1),
        record(L"r-bad-kind", 0x10, 0, L"x", L"b.txt", kBob.c_str(), 2),
        record(L"r-group", 0xF000, 0, L"to the group", L"", kSelf.c_str(), 3),
        record(L"r-system", 0x10000, 0, L"system text", L"", L"sip:anything@x", 4),
        record(L"r-bad-day", 0x1, 0, L"x", L"", kBob.c_str(), 30),  // 30 February
        record(L"r-chat", 0x1, 9, L"chat text", L"", kSelf.c_str(), 5),  // the file kind of a chat is not read
    };
    // Index 2 is r-group in the table above, so the order of the records matters. A group record
    // names its group in the same members where the others give their receivers.
    records[2].to.groupId = L"123";
    records[2].count.groupName = L"Group 123";
    ASSERT_EQ(ZqImportHistoryMessages(Args(), static_cast<uint32_t>(records.size()), records.data(), OnCode), 0);
    ASSERT_TRUE(Wait(1));
    // Skipped records do not change the result; the log is the only place that mentions them.
    EXPECT_EQ(g_codes[0].result, 0);
    EXPECT_TRUE(log.WaitFor(L"Skipped 2 records"));
    const std::wstring all = log.Finish();
    // The first and the last match are at the same place, so the word occurs once: one Warning
    // with a total, not one per record.
    EXPECT_EQ(all.find(L"Skipped"), all.rfind(L"Skipped")) << "one Warning";

    zqsys::zqsqlite3::zqDb& db = *History().GetImpl()->db;
    // Returns the first column of the first row, enough for queries that pack their answer into
    // one text.
    auto one = [&](const std::wstring& sql) { return db.ExecuteQuery(sql).GetString(0); };
    // The inner select sorts the ids before they are joined, so the text does not depend on the
    // order of storing.
    EXPECT_EQ(one(L"SELECT group_concat(ID) FROM (SELECT ID FROM MessageBody ORDER BY ID)"),
              L"r-chat,r-file,r-group,r-system");
    // The body "dropped" was replaced: file kind 3 and the name a.txt produce the received-file
    // sentence, and the name is kept as the extension.
    EXPECT_EQ(one(L"SELECT Body || '|' || Extend || '|' || Time FROM MessageBody WHERE ID = 'r-file'"),
              L"您接收了文件a.txt|a.txt|2023-02-01 08:09:10");
    // The group id "123" is stored as the address "PG123", with player type 8 like the groups
    // saved by hand elsewhere.
    EXPECT_EQ(one(L"SELECT ReceiverUri || '|' || ReceiverName || '|' || P.Type FROM Message JOIN Player P ON P.Uri = "
                  L"ReceiverUri WHERE MessageID = 'r-group'"),
              L"PG123|Group 123|8");
    // The sender in the record is ignored and becomes "0" with type 9, and the receiver is the
    // user although the record listed bob.
    EXPECT_EQ(one(L"SELECT B.SenderUri || '|' || P.Type || '|' || M.ReceiverUri FROM MessageBody B JOIN Player P ON "
                  L"P.Uri = B.SenderUri JOIN Message M ON M.MessageID = B.ID WHERE B.ID = 'r-system'"),
              L"0|9|" + kSelf);
    // The record gave no type, so 1 was derived from the sender address being the user's own.
    EXPECT_EQ(one(L"SELECT P.Type FROM MessageBody B JOIN Player P ON P.Uri = B.SenderUri WHERE B.ID = 'r-chat'"),
              L"1");
    // Read back through the exports.
    g_pages.clear();
    // Wait counts both lists, so the import's code must go too or Wait(2) would be satisfied by it
    // and one page.
    g_codes.clear();
    ASSERT_EQ(ZqQuerySystemHistoryMessage(Args(), 1, 10, OnPage), 0);
    ASSERT_EQ(ZqQueryTransferFilesHistoryMessage(Args(), 1, 10, OnPage), 0);
    ASSERT_TRUE(Wait(2));
    // Relies on the completions coming in the order of the two queries, as no contexts are set
    // here.
    EXPECT_EQ(g_pages[0].rows, std::vector<std::wstring>{L"r-system|system text||2023-02-04 08:09:10"});
    ASSERT_EQ(g_pages[1].count, 1);
    // Twelve characters cover "r-file|a.txt" exactly, so only the id and file name are compared.
    EXPECT_EQ(g_pages[1].rows[0].substr(0, 12), L"r-file|a.txt");
}

TEST_F(ZqHistoryExports, ExportsAndImportsReportTheirCodes) {
    Open();
    SaveChats(3);
    const std::wstring copy = (folder / "copy.dat").wstring();
    // The suffix of the temporary file. With an empty target path this would be the whole name, so
    // a file of that name would land in the working directory.
    const std::string part = ".part-" + std::to_string(::getpid());
    struct Case {
        const char* name;
        std::function<int32_t()> call;
        int32_t code;
    };
    const zq_contact_t b = bob->m_contactId;
    // The next line makes "file" a regular file, so no folder can be created below it, whatever
    // rights the test runs with.
    const std::wstring blocked = (folder / "file" / "sub").wstring();
    std::ofstream((folder / "file").string()) << "x";
    // The rows run in order, and the import reads the copy that the first row exported. An empty
    // or unusable path is not an argument error like a null one: the call is accepted and the
    // completion brings 7, 8 or 10.
    const std::vector<Case> cases = {
        {"export", [&] { return ZqExportHistoryToFdb(Args(), copy.c_str(), OnCode); }, 0},
        {"export to an empty path", [&] { return ZqExportHistoryToFdb(Args(), L"", OnCode); }, 7},
        {"import", [&] { return ZqImportHistoryFromFdb(Args(), copy.c_str(), OnCode); }, 0},
        {"import an empty path", [&] { return ZqImportHistoryFromFdb(Args(), L"", OnCode); }, 10},
        {"import a missing file", [&] { return ZqImportHistoryFromFdb(Args(), L"/nonexistent/x.dat", OnCode); }, 10},
        {"text export", [&] { return ZqExportHistoryToTextFiles(Args(), folder.wstring().c_str(), 1, &b, OnCode); },
         0},
        {"text export below a file", [&] { return ZqExportHistoryToTextFiles(Args(), blocked.c_str(), 1, &b, OnCode); },
         8},
    };
    for (const Case& c : cases) {
        g_codes.clear();
        // The accepted call always returns 0 here; the expected code is compared with the
        // completion's result below.
        ASSERT_EQ(c.call(), 0) << c.name;
        ASSERT_TRUE(Wait(1)) << c.name;
        EXPECT_EQ(g_codes[0].result, c.code) << c.name;
    }
    EXPECT_FALSE(fs::exists(fs::current_path() / part)) << "an empty export path creates nothing";
    EXPECT_TRUE(fs::exists(copy));
    // The text export's dated folder holds bob's file.
    int dated = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        // The folder also holds copy.dat and the blocking file; a name of exactly 14 digits tells
        // the text export's folder from them.
        if (name.size() == 14 && name.find_first_not_of("0123456789") == std::string::npos) ++dated;
    }
    EXPECT_EQ(dated, 1);
}

// The converters alone: any sender kept, a null message skipped, and each address's number asked once.
TEST(HistoryRowConverter, AsksEachNumberOnceAndKeepsEveryRow) {
    int asked = 0;
    zqapi::CHistoryRowConverter converter(kSelf, [&](const zqbiz::CParticipantPtr& p) {
        ++asked;
        // The answer contains the address it was asked for, so the checks below can tell that a
        // cached number went to the right person.
        return L"#" + p->Uri().GetText();
    });
    zqbiz::QueryMessageResult page;
    page.PageIndex = 3;
    page.PageCount = 9;
    page.PageSize = 100;
    for (int i = 0; i < 100; ++i) {
        auto m = std::make_shared<zqbiz::CMessage>();
        m->messageId = std::to_wstring(i);
        // Odd i has the user as the sender; even i gives sip:0, sip:2 and sip:1 in turn for 0, 2
        // and 4. With bob as the receiver that makes five addresses over 200 mentions.
        m->sender = std::make_shared<zqbiz::CHistoryParticipant>(i % 2 ? kSelf : L"sip:" + std::to_wstring(i % 3),
                                                                 L"n", 0, L"");
        m->participants = {std::make_shared<zqbiz::CHistoryParticipant>(kBob, L"Bob", 0, L"")};
        m->kind = 1;
        page.Messages.push_back(m);
    }
    // The 101st entry has no message behind it; it must be left out of the rows and of the count,
    // which stays 100.
    page.Messages.push_back(nullptr);
    const _ZqContactHistoryMessageResult result = converter.Contact(page, true);
    EXPECT_EQ(result.count, 100);
    EXPECT_EQ(result.pageIndex, 3);
    EXPECT_EQ(result.pageCount, 9);
    EXPECT_EQ(asked, 5);  // kSelf, bob and sip:0, sip:2, sip:4
    // Row 1 has an odd number and so the user as its sender.
    EXPECT_EQ(std::wstring(result.rows[1].senderQuilloNum), L"#" + kSelf);
    EXPECT_EQ(std::wstring(result.rows[0].participants[0].quilloNum), L"#" + kBob);

    zqbiz::QueryMessageResult failed;
    // A failed read is marked by the index alone; -1 must pass through the converter while the
    // size of 10 is turned into 0.
    failed.PageIndex = -1;
    failed.PageSize = 10;
    const _ZqSelfSmsHistoryMessageResult none = converter.SelfSms(failed);
    EXPECT_EQ(none.count, 0);
    EXPECT_EQ(none.rows, nullptr);
    EXPECT_EQ(none.pageIndex, -1);
    EXPECT_EQ(none.pageSize, 0);
}

}  // namespace
