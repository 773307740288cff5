// The search index: queries and searches through it give exactly what the scan gives on a generated history,
// it stays current through saves, status changes, deletions and imports, and an older file is indexed in chunks
// while searches scan.
#include <algorithm>
#include <random>

#include "tests/support/HistoryGenerator.h"
#include "tests/zqlib/biz/history/HistoryFixture.h"
#include "zqlib/biz/history/HistorySearchIndex.h"

namespace quillo::test {
namespace {

using zqbiz::QueryMessageResult;
using Operation = std::function<void(int, int, const zqbiz::HistoryQueryCallback&)>;

class HistorySearchIndex : public HistoryTest {
  protected:
    void SetUp() override {
        HistoryTest::SetUp();
        ASSERT_TRUE(History().Initialize());
    }

    zqbiz::CParticipantPtr PartyOf(const GeneratedParty& party) { return Party(party.uri, party.name, party.type); }

    // Saves the generated messages through the manager and waits until they are written.
    void SaveAll(HistoryGenerator& generator, const std::vector<GeneratedMessage>& messages) {
        std::vector<zqbiz::CParticipantPtr> parties;
        for (const GeneratedParty& party : generator.parties) parties.push_back(PartyOf(party));
        for (const GeneratedMessage& m : messages) {
            std::vector<zqbiz::CParticipantPtr> receivers;
            for (int r : m.receivers) receivers.push_back(parties[static_cast<size_t>(r)]);
            ASSERT_TRUE(History().SaveMessage(
                Message(m.id, m.body, parties[static_cast<size_t>(m.sender)], receivers, m.kind, m.time, m.status)));
        }
        // Thousands of saves take a while on a loaded machine under the sanitizers.
        auto done = std::make_shared<std::promise<void>>();
        std::future<void> finished = done->get_future();
        CHistoryManagerImpl::Task task;
        task.run = [done](zqDb&) { done->set_value(); };
        task.abandon = [done] { done->set_value(); };
        Impl().PostTask(std::move(task));
        ASSERT_EQ(finished.wait_for(std::chrono::seconds(280)), std::future_status::ready);
    }

    // The index's own consistency check on each of its tables.
    void ExpectIndexIntact() {
        for (const wchar_t* table : {L"HistorySearchText", L"HistorySearchGrams", L"HistorySearchScope"}) {
            EXPECT_NO_THROW(Impl().db->ExecuteNonQuery(std::wstring(L"INSERT INTO ") + table + L"(" + table +
                                                       L") VALUES ('integrity-check')"))
                << zqsys::WideToUtf8(table);
        }
        EXPECT_EQ(Count(L"SELECT COUNT(*) FROM HistorySearchScope"), Count(L"SELECT COUNT(*) FROM MessageBody"));
    }

    QueryMessageResult Run(const Operation& operation, bool index, int page, int size) {
        Impl().useSearchIndex = index;
        return Await([&](auto cb) { operation(page, size, cb); });
    }

    static std::wstring Describe(const QueryMessageResult& r) {
        std::wstring text = std::to_wstring(r.PageIndex) + L"/" + std::to_wstring(r.PageCount) + L":";
        for (const auto& m : r.Messages) {
            text += m->messageId + L"#" + std::to_wstring(m->status) + L"@" + std::to_wstring(m->participants.size()) +
                    L" ";
        }
        return text;
    }

    // The first and last pages of 20 and a page past the end, with their figures, equal what the scan gives (the
    // whole result as well when full).
    void ExpectSameAsScan(const Operation& operation, const std::string& what, bool full = false) {
        SCOPED_TRACE(what);
        if (full) {
            ASSERT_EQ(Describe(Run(operation, true, 0, 1000000)), Describe(Run(operation, false, 0, 1000000)));
        }
        const QueryMessageResult first = Run(operation, false, 0, 20);
        ++compared;
        if (!first.Messages.empty()) ++withHits;
        const QueryMessageResult last = Run(operation, false, -1, 20);
        for (int page : {0, -1, first.PageCount + 3}) {
            // A page past the end is the last page.
            const QueryMessageResult& scan = page == 0 ? first : last;
            const QueryMessageResult index = Run(operation, true, page, 20);
            ASSERT_EQ(Describe(index), Describe(scan)) << page;
            ASSERT_EQ(index.PageSize, 20);
        }
    }

    int compared = 0;
    int withHits = 0;
};

// Keywords: one and two common and rare Chinese characters, substrings of stored bodies in another case,
// wildcards, blanks, mixed scripts, characters outside the BMP, Latin-1 and Cyrillic case pairs, empty, none.
std::vector<std::wstring> Keywords(HistoryGenerator& generator, const std::vector<GeneratedMessage>& messages) {
    std::vector<std::wstring> keywords = {
        L"",      L"%",       L"_",        L"/",        L"%_/",          L"50%",     L"0%",   L"a_b",  L"a_",
        L"10/2",  L" ",       L"  ",       L"o w",      L"HELLO",        L"hElLo",   L"The",  L"ab",   L"AB",
        L"a",     L"Z",       L"café",     L"CAFÉ",     L"Café",         L"cafÉ",    L"привет", L"ПРИВЕТ",
        L"Привет", L"äöü",    L"ÄÖÜ",      L"\U0001F600", L"\U00020B9F", L"x\U0001F600", L"zzzqqq", L"不存在的词",
        L"\"",    L"\"hello\"", L"OR",     L"NOT",      L"*",            L"(",       L"hello OR",
    };
    const auto& chinese = generator.Chinese();
    for (size_t rank = 0; rank < 40; ++rank) keywords.push_back(std::wstring(1, generator.ChineseByRank(rank)));
    for (size_t rank = 0; rank < 20; ++rank) {
        keywords.push_back(std::wstring(1, generator.ChineseByRank(rank * 97 + 300)));  // rare ones
    }
    std::mt19937 random(7);
    // Substrings of stored bodies (1 to 8 characters), half of them with ASCII case flipped.
    for (int i = 0; i < 220 && !messages.empty(); ++i) {
        const std::wstring& body = messages[random() % messages.size()].body;
        if (body.empty()) continue;
        const size_t length = 1 + random() % 8;
        const size_t start = random() % body.size();
        std::wstring keyword = body.substr(start, length);
        if (i % 2 == 1) {
            for (wchar_t& c : keyword) {
                if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - L'a' + L'A');
                else if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
            }
        }
        keywords.push_back(keyword);
    }
    (void)chinese;
    return keywords;
}

class GeneratedHistory : public HistorySearchIndex {
  protected:
    void SetUp() override {
        HistorySearchIndex::SetUp();
        messages = generator.Generate(20000);
        SaveAll(generator, messages);
        ASSERT_TRUE(zqbiz::HistorySearchIndexReady(*Impl().db));
        keywords = Keywords(generator, messages);
        ASSERT_GE(keywords.size(), 300u);
        heavy = PartyOf(generator.parties[static_cast<size_t>(generator.HeaviestPartner())]);
        light = PartyOf(generator.parties[150]);
        group = PartyOf(generator.parties[static_cast<size_t>(generator.Group(1))]);  // PG12
    }
    static std::string Name(const std::wstring& keyword) { return "keyword '" + zqsys::WideToUtf8(keyword) + "'"; }

    HistoryGenerator generator{2026, kOwnUri};
    std::vector<GeneratedMessage> messages;
    std::vector<std::wstring> keywords;
    zqbiz::CParticipantPtr heavy, light, group;
};

TEST_F(GeneratedHistory, SearchesOfEveryKindOfKeywordEqualTheScan) {
    ExpectIndexIntact();
    for (const std::wstring& k : keywords) {
        ExpectSameAsScan([&](int p, int s, auto cb) { History().SearchMessagesByType(0x7FFFFFFF, k, p, s, cb); },
                         Name(k) + " all kinds");
    }
    EXPECT_GT(withHits, compared / 2);
}

TEST_F(GeneratedHistory, SearchesInEveryScopeEqualTheScan) {
    for (size_t i = 0; i < keywords.size(); i += 10) {
        const std::wstring& k = keywords[i];
        ExpectSameAsScan([&](int p, int s, auto cb) { History().SearchContactsHistoryMessage({heavy}, k, p, s, cb); },
                         Name(k) + " heaviest partner", i == 0);
        ExpectSameAsScan(
            [&](int p, int s, auto cb) { History().SearchContactsHistoryMessage({light, heavy, group}, k, p, s, cb); },
            Name(k) + " several contacts");
        ExpectSameAsScan([&](int p, int s, auto cb) { History().SearchMessagesByType(0xF000 | 1, k, p, s, cb); },
                         Name(k) + " chats and groups");
        ExpectSameAsScan([&](int p, int s, auto cb) { History().SearchMessagesByType(0x10000, k, p, s, cb); },
                         Name(k) + " system");
        ExpectSameAsScan([&](int p, int s, auto cb) { History().SearchGroupHistoryMessage(L"PG12", k, p, s, cb); },
                         Name(k) + " group PG12");
        ExpectSameAsScan(
            [&](int p, int s, auto cb) { History().SearchGroupHistoryMessage(group->Uri().GetText(), k, p, s, cb); },
            Name(k) + " group by address");
        ExpectSameAsScan([&](int p, int s, auto cb) { History().SearchSelfSmsHistoryMessage(k, p, s, cb); },
                         Name(k) + " own SMS");
    }
    EXPECT_GT(withHits, compared / 3);
}

TEST_F(GeneratedHistory, QueriesEqualTheScan) {
    const std::vector<std::pair<std::string, Operation>> queries = {
        {"heaviest", [&](int p, int s, auto cb) { History().QueryContactHistoryMessage(heavy, p, s, cb); }},
        {"light", [&](int p, int s, auto cb) { History().QueryContactHistoryMessage(light, p, s, cb); }},
        {"group as contact", [&](int p, int s, auto cb) { History().QueryContactHistoryMessage(group, p, s, cb); }},
        {"me as contact",
         [&](int p, int s, auto cb) { History().QueryContactHistoryMessage(Party(kOwnUri), p, s, cb); }},
        {"system kind", [&](int p, int s, auto cb) { History().QueryMessagesByType(0x10000, p, s, cb); }},
        {"file kinds", [&](int p, int s, auto cb) { History().QueryMessagesByType(0xF0, p, s, cb); }},
        {"add-buddy kinds", [&](int p, int s, auto cb) { History().QueryMessagesByType(0xF00, p, s, cb); }},
        {"group PG12", [&](int p, int s, auto cb) { History().QueryGroupHistoryMessage(L"PG12", p, s, cb); }},
        {"group 123", [&](int p, int s, auto cb) { History().QueryGroupHistoryMessage(L"123", p, s, cb); }},
        {"group address",
         [&](int p, int s, auto cb) { History().QueryGroupHistoryMessage(group->Uri().GetText(), p, s, cb); }},
        {"own SMS", [&](int p, int s, auto cb) { History().QuerySelfSmsHistoryMessage(p, s, cb); }},
        {"nobody", [&](int p, int s, auto cb) { History().QueryContactHistoryMessage(Party(L"sip:no@x"), p, s, cb); }},
    };
    for (const auto& [name, operation] : queries) ExpectSameAsScan(operation, name, name == "light");
}

TEST_F(HistorySearchIndex, StaysCurrentThroughStatusChangesDeletionsAndImports) {
    HistoryGenerator generator(11, kOwnUri);
    const std::vector<GeneratedMessage> messages = generator.Generate(3000);
    SaveAll(generator, messages);
    const auto heavy = PartyOf(generator.parties[static_cast<size_t>(generator.HeaviestPartner())]);
    const auto other = PartyOf(generator.parties[3]);
    auto compareAll = [&](const std::string& stage) {
        for (const wchar_t* k : {L"", L"o", L"he", L"the", L"\u7684", L"HELLO wor"}) {
            const std::string name = stage + " '" + zqsys::WideToUtf8(k) + "'";
            ExpectSameAsScan([&](int p, int s, auto cb) { History().SearchMessagesByType(0x7FFFFFFF, k, p, s, cb); },
                             name, k[0] == L'h');
            ExpectSameAsScan([&](int p, int s, auto cb) { History().SearchContactsHistoryMessage({heavy}, k, p, s, cb); },
                             name + " heavy");
        }
        ExpectSameAsScan([&](int p, int s, auto cb) { History().QueryContactHistoryMessage(heavy, p, s, cb); },
                         stage + " conversation");
        ExpectSameAsScan([&](int p, int s, auto cb) { History().QueryMessagesByType(0x10000, p, s, cb); },
                         stage + " system");
        ExpectIndexIntact();
    };
    compareAll("saved");

    // A second save of a known message changes one receiver's status; the system clear marks all Status 3.
    GeneratedMessage again = messages[10];
    again.status = 3;
    SaveAll(generator, {again});
    EXPECT_TRUE(History().ClearHistoryMessage(0x10000));
    compareAll("cleared");

    EXPECT_TRUE(History().DeleteContactsHistoryMessage({other}));
    EXPECT_TRUE(History().DeleteGroupHistoryMessage(L"PG12"));
    EXPECT_TRUE(History().DeleteHistoryMessage(messages[20].id));
    EXPECT_TRUE(History().ClearHistoryMessage(0xF0));
    compareAll("deleted");
    EXPECT_EQ(Count(L"SELECT COUNT(*) FROM MessageBody WHERE SenderUri = ?", zqDbBinder::Bind(other->Uri().GetText())),
              0);

    EXPECT_TRUE(History().DeleteContactsHistoryMessage({heavy}));
    compareAll("heavy deleted");
    EXPECT_EQ(Ids(Await([&](auto cb) { History().QueryContactHistoryMessage(heavy, 0, 10, cb); })), L"");
}

TEST_F(HistorySearchIndex, AnOlderFileIsIndexedInChunksWhileSearchesScan) {
    HistoryGenerator generator(5, kOwnUri);
    const std::vector<GeneratedMessage> messages = generator.Generate(2500);
    SaveAll(generator, messages);
    QueryMessageResult before;
    auto search = [&](int p, int s, auto cb) { History().SearchMessagesByType(0x7FFFFFFF, L"e", p, s, cb); };
    before = Run(search, true, 0, 1000000);
    // Take the index away as a file of an earlier build would be, then open it again.
    zqbiz::DropHistorySearchIndex(*Impl().db);
    Impl().db->ExecuteNonQuery(L"CREATE INDEX HistoryIndex_MessageReceiver ON Message(ReceiverUri)");
    Manager().SetHistoryManager(std::make_unique<CHistoryManager>(agent->id, agent->session.get()));
    Impl().searchIndexChunk = 300;
    ASSERT_TRUE(History().Initialize());
    EXPECT_EQ(Count(L"SELECT COUNT(*) FROM sqlite_master WHERE name = 'HistoryIndex_MessageReceiver'"), 0);
    // Saves and deletions while the build runs land in the index or wait for it.
    HistoryGenerator more(6, kOwnUri);
    SaveAll(more, more.Generate(200));
    EXPECT_TRUE(History().DeleteHistoryMessage(messages[5].id));
    EXPECT_TRUE(History().DeleteHistoryMessage(messages[2400].id));
    Flush();
    for (int i = 0; i < 100 && !zqbiz::HistorySearchIndexReady(*Impl().db); ++i) Flush();
    ASSERT_TRUE(zqbiz::HistorySearchIndexReady(*Impl().db));
    ExpectIndexIntact();
    ExpectSameAsScan(search, "rebuilt", true);
    EXPECT_EQ(Run(search, true, 0, 1000000).Messages.size() + 2 >= before.Messages.size(), true);
}

}  // namespace
}  // namespace quillo::test
