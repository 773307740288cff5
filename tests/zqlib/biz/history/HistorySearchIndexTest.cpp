// The search index: queries and searches through it give exactly what the scan gives on a generated history,
// it stays current through saves, status changes, deletions and imports, and an older file is indexed in
// chunks while searches scan.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <future>
#include <limits>
#include <random>
#include <thread>

#include "tests/support/GeneratedHistoryMessages.h"
#include "tests/zqlib/biz/history/HistoryFixture.h"
#include "zqlib/biz/history/HistorySearchIndex.h"
#include "zqlib/biz/history/HistoryWal.h"

namespace quillo::test {
namespace {

using zqbiz::QueryMessageResult;
using Operation = std::function<void(int, int, const zqbiz::HistoryQueryCallback&)>;

// A generated history's size: a part of it (half unless said) under the sanitizers, where every scan of the
// reference costs several times more (the keyword and scope tables stay whole).
constexpr int Sized(int messages, int sanitizedPart = 2) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return messages / sanitizedPart;
#else
    return messages;
#endif
}

class HistorySearchIndex : public HistoryTest {
  protected:
    void SetUp() override {
        HistoryTest::SetUp();
        ASSERT_TRUE(History().Initialize());
    }

    zqbiz::CParticipantPtr PartyOf(const GeneratedParty& party) {
        return Party(party.uri, party.name, party.type);
    }

    // Saves the generated messages through the manager and waits until they are written.
    void SaveAll(HistoryGenerator& generator, const std::vector<GeneratedMessage>& messages) {
        const std::vector<zqbiz::CParticipantPtr> parties = GeneratedParticipants(generator);
        for (const GeneratedMessage& m : messages) {
            ASSERT_TRUE(History().SaveMessage(GeneratedHistoryMessage(m, parties)));
        }
        // Thousands of saves take a while on a loaded machine under the sanitizers.
        Flush(std::chrono::seconds(280));
    }

    // Saves them through the manager as one batch, in one write transaction: the worker waits behind a task of
    // the test's own until all are queued, and the batch limits are lifted. The full-text tables then write one
    // segment instead of one per batch (and no merges), which makes a large history several times cheaper to
    // make; saving in many batches is tested with the smaller histories.
    void SaveAllInOneBatch(HistoryGenerator& generator, const std::vector<GeneratedMessage>& messages) {
        Impl().batchMaxTasks = std::numeric_limits<int>::max();
        Impl().batchMaxMs = 24 * 3600 * 1000;
        auto release = std::make_shared<std::promise<void>>();
        std::shared_future<void> released = release->get_future().share();
        struct Release {
            std::shared_ptr<std::promise<void>> promise;
            ~Release() { promise->set_value(); }
        } releaseOnExit{release};
        // The worker takes every task queued when it wakes: the saves are queued once it runs the hold, else
        // those queued with the hold would be a batch of their own.
        auto start = std::make_shared<std::promise<void>>();
        std::future<void> started = start->get_future();
        CHistoryManagerImpl::Task hold;
        hold.run = [start, released](zqDb&) {
            start->set_value();
            released.wait();
        };
        Impl().PostTask(std::move(hold));
        started.wait();
        const std::vector<zqbiz::CParticipantPtr> parties = GeneratedParticipants(generator);
        for (const GeneratedMessage& m : messages) {
            ASSERT_TRUE(History().SaveMessage(GeneratedHistoryMessage(m, parties)));
        }
    }

    // The index's own consistency check on each of its tables.
    void ExpectIndexIntact() {
        for (const wchar_t* table : {L"HistorySearchText", L"HistorySearchGrams", L"HistorySearchScope"}) {
            EXPECT_NO_THROW(Impl().db->ExecuteNonQuery(std::wstring(L"INSERT INTO ") + table + L"(" + table +
                                                       L") VALUES ('integrity-check')"))
                << zqsys::WideToUtf8(table);
        }
        // Every body has its terms; a terms row without a body waits for the clean-up of its removal.
        EXPECT_EQ(Count(L"SELECT COUNT(*) FROM MessageBody B WHERE NOT EXISTS (SELECT 1 FROM HistorySearchTerms T "
                        L"WHERE T.Body = B.rowid)"),
                  0);
        EXPECT_EQ(Count(L"SELECT COUNT(*) FROM HistorySearchTerms T WHERE NOT EXISTS (SELECT 1 FROM MessageBody B "
                        L"WHERE B.rowid = T.Body) AND NOT EXISTS (SELECT 1 FROM HistorySearchRemoved R WHERE "
                        L"R.Doc = T.Doc)"),
                  0);
        // The documents follow the bodies' times, ties in saving order (the tests' times all parse, and their text
        // orders like them).
        std::wstring before;
        int64_t beforeBody = 0;
        int unordered = 0;
        for (zqDbReader r = Impl().db->ExecuteQuery(L"SELECT B.Time, B.rowid FROM HistorySearchTerms T JOIN "
                                                    L"MessageBody B ON B.rowid = T.Body ORDER BY T.Doc");
             r != zqDbReader(); r.Next()) {
            const std::wstring time = r.GetString(0);
            const int64_t body = r.GetInt64(1);
            if (!before.empty() && (time < before || (time == before && body < beforeBody))) ++unordered;
            before = time;
            beforeBody = body;
        }
        EXPECT_EQ(unordered, 0);
    }

    static constexpr const wchar_t* kFullTextTables[] = {L"HistorySearchText", L"HistorySearchGrams",
                                                         L"HistorySearchScope"};
    // A full-text table's segments: the distinct segment ids of its data rows (the id's bits from 37 up).
    int Segments(const wchar_t* table) {
        return Count(std::wstring(L"SELECT COUNT(DISTINCT id >> 37) FROM ") + table + L"_data WHERE id >> 37 > 0");
    }
    // Waits (a minute at most) until the worker's idle merges left each full-text table one segment.
    void AwaitOneSegmentEach() {
        auto merged = [&] {
            return std::all_of(std::begin(kFullTextTables), std::end(kFullTextTables),
                               [&](const wchar_t* t) { return Segments(t) == 1; });
        };
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!merged() && std::chrono::steady_clock::now() < limit) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        for (const wchar_t* table : kFullTextTables) EXPECT_EQ(Segments(table), 1) << zqsys::WideToUtf8(table);
    }

    QueryMessageResult Run(const Operation& operation, bool index, int page, int size) {
        Impl().useSearchIndex = index;
        return Await([&](auto cb) { operation(page, size, cb); });
    }

    static std::wstring Describe(const QueryMessageResult& r) {
        std::wstring text = std::to_wstring(r.PageIndex) + L"/" + std::to_wstring(r.PageCount) + L":";
        for (const auto& m : r.Messages) {
            text += m->messageId + L"#" + std::to_wstring(m->status) + L"@" +
                    std::to_wstring(m->participants.size()) + L" ";
        }
        return text;
    }

    // The first and last pages of 20 and a page past the end, with their figures, equal what the scan gives
    // (the whole result as well when full).
    void ExpectSameAsScan(const Operation& operation, const std::string& what, bool full = false) {
        SCOPED_TRACE(what);
        if (full) {
            ASSERT_EQ(Describe(Run(operation, true, 0, 1000000)),
                      Describe(Run(operation, false, 0, 1000000)));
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

// The keywords compared, in classes.
struct KeywordTable {
    // Wildcards, blanks, words in another case, mixed scripts, characters outside the BMP, Latin-1 and
    // Cyrillic case pairs, full-text syntax, empty, none.
    std::vector<std::wstring> marks = {
        L"",          L"%",          L"_",          L"/",           L"%_/",    L"50%",        L"0%",
        L"a_b",       L"a_",         L"10/2",       L" ",           L"  ",     L"o w",        L"HELLO",
        L"hElLo",     L"The",        L"ab",         L"AB",          L"a",      L"Z",          L"café",
        L"CAFÉ",      L"Café",       L"cafÉ",       L"привет",      L"ПРИВЕТ", L"Привет",     L"äöü",
        L"ÄÖÜ",       L"\U0001F600", L"\U00020B9F", L"x\U0001F600", L"zzzqqq", L"不存在的词", L"\"",
        L"\"hello\"", L"OR",         L"NOT",        L"*",           L"(",      L"hello OR",
    };
    // One and two Chinese characters: common and rare ones, pairs found in stored texts and pairs of common
    // ones.
    std::vector<std::wstring> chinese;
    // Substrings of stored texts (1 to 8 characters) as they stand, and with ASCII case flipped.
    std::vector<std::wstring> substrings, flipped;
    // Keywords of 3 to 6 characters with Chinese ones, which the trigram table holds only as a marker per run:
    // from stored texts Chinese only, where Chinese meets other characters (blanks, words in either case, digits,
    // "%", "_", "/", characters outside the BMP), and found only at a later occurrence of their first pair; made
    // up ones, mostly found nowhere.
    std::vector<std::wstring> longer;

    KeywordTable(HistoryGenerator& generator, const std::vector<GeneratedMessage>& messages) {
        for (size_t rank = 0; rank < 40; ++rank)
            chinese.push_back(std::wstring(1, generator.ChineseByRank(rank)));
        for (size_t rank = 0; rank < 20; ++rank) {
            chinese.push_back(std::wstring(1, generator.ChineseByRank(rank * 97 + 300)));  // rare ones
        }
        for (size_t rank = 0; rank < 10; ++rank) {
            chinese.push_back({generator.ChineseByRank(rank), generator.ChineseByRank(rank + 1)});
        }
        std::mt19937 random(7);
        for (const GeneratedMessage& m : messages) {
            if (chinese.size() >= 90) break;
            const std::wstring& body = m.body;
            if (body.size() < 2 || body[0] < 0x4E00 || random() % 8 != 0) continue;
            const size_t start = random() % (body.size() - 1);
            if (body[start] >= 0x4E00 && body[start + 1] >= 0x4E00) chinese.push_back(body.substr(start, 2));
        }
        for (int i = 0; i < 220 && !messages.empty(); ++i) {
            const std::wstring& body = messages[random() % messages.size()].body;
            if (body.empty()) continue;
            const size_t length = 1 + random() % 8;
            const size_t start = random() % body.size();
            const std::wstring keyword = body.substr(start, length);
            if (i % 2 == 0) {
                substrings.push_back(keyword);
                continue;
            }
            flipped.push_back(Flip(keyword));
        }
        AddLonger(generator, messages);
    }
    // The keyword with the case of its ASCII letters flipped.
    static std::wstring Flip(std::wstring keyword) {
        for (wchar_t& c : keyword) {
            if (c >= L'a' && c <= L'z')
                c = static_cast<wchar_t>(c - L'a' + L'A');
            else if (c >= L'A' && c <= L'Z')
                c = static_cast<wchar_t>(c - L'A' + L'a');
        }
        return keyword;
    }
    void AddLonger(HistoryGenerator& generator, const std::vector<GeneratedMessage>& messages) {
        auto han = [](wchar_t c) { return (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x20000 && c <= 0x3FFFF); };
        std::mt19937 random(11);
        size_t pure = 0, mixed = 0, later = 0;
        for (const GeneratedMessage& m : messages) {
            const std::wstring& body = m.body;
            if (body.size() < 8 || !han(body[0])) continue;
            const size_t length = 3 + random() % 4;
            const size_t start = random() % (body.size() - length);
            const std::wstring keyword = body.substr(start, length);
            if (pure < 30 && std::all_of(keyword.begin(), keyword.end(), han)) {
                longer.push_back(keyword);
                ++pure;
            }
            // Where a Chinese character and another one meet, reaching a few characters either way.
            for (size_t i = 0; i + 1 < body.size() && mixed < 40; ++i) {
                if (han(body[i]) == han(body[i + 1]) || random() % 3 != 0) continue;
                const size_t from = i - std::min<size_t>(i, random() % (length - 1));
                const std::wstring around = body.substr(from, length);
                if (around.size() < 3) continue;
                longer.push_back(mixed % 2 == 0 ? around : Flip(around));
                ++mixed;
                break;
            }
            // Three characters whose first pair also stands earlier, before another character.
            for (size_t i = 1; i + 2 < body.size() && later < 12; ++i) {
                const std::wstring three = body.substr(i, 3);
                if (std::all_of(three.begin(), three.end(), han) && body.find(three.substr(0, 2)) < i &&
                    body.find(three) == i) {
                    longer.push_back(three);
                    ++later;
                    break;
                }
            }
        }
        const wchar_t c0 = generator.ChineseByRank(0), c1 = generator.ChineseByRank(1);
        const std::vector<std::wstring> made = {
            L"\u4E2Dab",
            L"ab\u4E2D",
            L"a\u4E2Db",
            L"\u4E2D\u6587 ab",
            c0 + std::wstring(L" the"),
            L"THE " + std::wstring(1, c1),
            std::wstring{c0, c1, c0},
            std::wstring{c0, c0, c0, c0, c0},
            c0 + std::wstring(L"\U0001F600") + c1,
            L"\U00020B9F" + std::wstring(1, c0) + L"\U00020B9F",
            c0 + std::wstring(L"50%"),
            c1 + std::wstring(L"a_b") + c1,
            L"10/20" + std::wstring(1, c0),
            L"\u4E2D\u6587\u5B57\u7B26\u4E32\u6CA1",
            L"zzzqqq" + std::wstring(1, c0),
        };
        longer.insert(longer.end(), made.begin(), made.end());
    }
    std::vector<std::wstring> All() const {
        std::vector<std::wstring> all = marks;
        for (const auto* list : {&chinese, &substrings, &flipped, &longer})
            all.insert(all.end(), list->begin(), list->end());
        return all;
    }
};

// The generated history's file, saved once per build of this program: the first test that needs it saves the
// messages through the manager and leaves a copy next to the program; the later ones (each test runs in a
// process of its own) start from that copy, waiting for it under a lock. The name carries the program's size
// and time, so a rebuild saves again.
std::filesystem::path GeneratedHistoryCache() {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return {};
    const auto size = std::filesystem::file_size(self, error);
    const auto time = std::filesystem::last_write_time(self, error).time_since_epoch().count();
    if (error) return {};
    return self.parent_path() /
           ("generated-history-" + std::to_string(size) + "-" + std::to_string(time) + ".dat");
}

class GeneratedHistory : public HistorySearchIndex {
  protected:
    // A quarter under the sanitizers: the same shapes, and each comparison's scan takes a quarter of the time;
    // the plain build compares on the whole.
    static constexpr int kMessages = Sized(20000, 4);

    void SetUp() override {
        HistoryTest::SetUp();
        messages = generator.Generate(kMessages);
        const std::filesystem::path cache = GeneratedHistoryCache();
        // One test saves while the others starting meanwhile wait for its copy.
        std::filesystem::path lockName = cache;
        lockName += ".lock";
        const int lock = cache.empty() ? -1 : ::open(lockName.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (lock >= 0) ::flock(lock, LOCK_EX);
        struct Unlock {
            int fd;
            ~Unlock() {
                if (fd >= 0) ::close(fd);
            }
        } unlock{lock};
        std::error_code error;
        const bool cached = !cache.empty() && std::filesystem::exists(cache, error);
        if (cached) {
            std::filesystem::create_directories(File().parent_path());
            std::filesystem::copy_file(cache, File(), std::filesystem::copy_options::overwrite_existing);
        }
        ASSERT_TRUE(History().Initialize());
        if (cached) {
            ASSERT_EQ(Count(L"SELECT COUNT(*) FROM MessageBody"), kMessages);
        } else {
            SaveAllInOneBatch(generator, messages);
            Flush(std::chrono::seconds(280));
            if (!cache.empty()) {
                // A whole copy under a name of this process's own, renamed into place: a test starting
                // meanwhile sees either no cache or a complete one.
                std::filesystem::path partial = cache;
                partial += "." + std::to_string(::getpid());
                Impl().db->ExecuteNonQuery(L"VACUUM INTO ?", zqDbBinder::Bind(partial.wstring()));
                std::filesystem::rename(partial, cache);
                // Copies left by earlier builds go.
                for (const auto& entry : std::filesystem::directory_iterator(cache.parent_path(), error)) {
                    const std::string name = entry.path().filename().string();
                    if (name.starts_with("generated-history-") && entry.path() != cache &&
                        entry.path() != lockName) {
                        std::filesystem::remove(entry.path(), error);
                    }
                }
            }
        }
        ASSERT_TRUE(zqbiz::HistorySearchIndexReady(*Impl().db));
        // Keyword lists of any length are split over the worker's search readers, so the comparisons cover them.
        Impl().searchSplitMinSpan = 0;
        keywords = std::make_unique<KeywordTable>(generator, messages);
        ASSERT_GE(keywords->All().size(), 330u);
        heavy = PartyOf(generator.parties[static_cast<size_t>(generator.HeaviestPartner())]);
        light = PartyOf(generator.parties[150]);
        group = PartyOf(generator.parties[static_cast<size_t>(generator.Group(1))]);  // PG12
    }
    static std::string Name(const std::wstring& keyword) {
        return "keyword '" + zqsys::WideToUtf8(keyword) + "'";
    }

    HistoryGenerator generator{2026, kOwnUri};
    std::vector<GeneratedMessage> messages;
    std::unique_ptr<KeywordTable> keywords;
    zqbiz::CParticipantPtr heavy, light, group;

    // Searches of every kind for each keyword.
    void CompareKindSearches(const std::vector<std::wstring>& list) {
        for (const std::wstring& k : list) {
            ExpectSameAsScan(
                [&](int p, int s, auto cb) { History().SearchMessagesByType(0x7FFFFFFF, k, p, s, cb); },
                Name(k) + " all kinds");
        }
    }

    // Scoped searches (a keyword, page, size and callback), each with every tenth keyword of the table.
    using Search = std::function<void(const std::wstring&, int, int, const zqbiz::HistoryQueryCallback&)>;
    void CompareScopedSearches(const std::vector<std::pair<std::string, Search>>& searches) {
        const std::vector<std::wstring> all = keywords->All();
        for (size_t i = 0; i < all.size(); i += 10) {
            for (const auto& [name, search] : searches) {
                ExpectSameAsScan([&](int p, int s, auto cb) { search(all[i], p, s, cb); },
                                 Name(all[i]) + " " + name, i == 0 && name == "heaviest partner");
            }
        }
    }
};

TEST_F(GeneratedHistory, SearchesForWildcardsCasePairsAndOtherScriptsEqualTheScan) {
    ExpectIndexIntact();
    CompareKindSearches(keywords->marks);
    EXPECT_GT(withHits, compared / 2);
}

TEST_F(GeneratedHistory, SearchesForOneAndTwoChineseCharactersEqualTheScan) {
    CompareKindSearches(keywords->chinese);
    EXPECT_GT(withHits, compared * 3 / 4);
}

TEST_F(GeneratedHistory, SearchesForSubstringsOfStoredTextsEqualTheScan) {
    CompareKindSearches(keywords->substrings);
    EXPECT_GT(withHits, compared * 9 / 10);
}

TEST_F(GeneratedHistory, SearchesForSubstringsInTheOtherCaseEqualTheScan) {
    CompareKindSearches(keywords->flipped);
    EXPECT_GT(withHits, compared * 9 / 10);
}

TEST_F(GeneratedHistory, SearchesForLongerAndMixedChineseKeywordsEqualTheScan) {
    ASSERT_GE(keywords->longer.size(), 80u);
    CompareKindSearches(keywords->longer);
    EXPECT_GT(withHits, compared * 2 / 3);
}

TEST_F(GeneratedHistory, SearchesOfContactsEqualTheScan) {
    CompareScopedSearches({
        {"heaviest partner", [&](const std::wstring& k, int p, int s,
                                 auto cb) { History().SearchContactsHistoryMessage({heavy}, k, p, s, cb); }},
        {"several contacts",
         [&](const std::wstring& k, int p, int s, auto cb) {
             History().SearchContactsHistoryMessage({light, heavy, group}, k, p, s, cb);
         }},
    });
    EXPECT_GT(withHits, compared / 3);
}

TEST_F(GeneratedHistory, SearchesOfKindsEqualTheScan) {
    CompareScopedSearches({
        {"chats and groups", [&](const std::wstring& k, int p, int s,
                                 auto cb) { History().SearchMessagesByType(0xF000 | 1, k, p, s, cb); }},
        {"system", [&](const std::wstring& k, int p, int s,
                       auto cb) { History().SearchMessagesByType(0x10000, k, p, s, cb); }},
    });
    EXPECT_GT(withHits, compared / 3);
}

TEST_F(GeneratedHistory, SearchesOfGroupsEqualTheScan) {
    CompareScopedSearches({
        {"group PG12", [&](const std::wstring& k, int p, int s,
                           auto cb) { History().SearchGroupHistoryMessage(L"PG12", k, p, s, cb); }},
        {"group by address",
         [&](const std::wstring& k, int p, int s, auto cb) {
             History().SearchGroupHistoryMessage(group->Uri().GetText(), k, p, s, cb);
         }},
    });
    EXPECT_GT(withHits, compared / 3);
}

TEST_F(GeneratedHistory, SearchesOfOwnSmsEqualTheScan) {
    CompareScopedSearches({
        {"own SMS", [&](const std::wstring& k, int p, int s,
                        auto cb) { History().SearchSelfSmsHistoryMessage(k, p, s, cb); }},
    });
    EXPECT_GT(withHits, compared / 3);
}

TEST_F(GeneratedHistory, QueriesEqualTheScan) {
    const std::vector<std::pair<std::string, Operation>> queries = {
        {"heaviest", [&](int p, int s, auto cb) { History().QueryContactHistoryMessage(heavy, p, s, cb); }},
        {"light", [&](int p, int s, auto cb) { History().QueryContactHistoryMessage(light, p, s, cb); }},
        {"group as contact",
         [&](int p, int s, auto cb) { History().QueryContactHistoryMessage(group, p, s, cb); }},
        {"me as contact",
         [&](int p, int s, auto cb) { History().QueryContactHistoryMessage(Party(kOwnUri), p, s, cb); }},
        {"system kind", [&](int p, int s, auto cb) { History().QueryMessagesByType(0x10000, p, s, cb); }},
        {"file kinds", [&](int p, int s, auto cb) { History().QueryMessagesByType(0xF0, p, s, cb); }},
        {"add-buddy kinds", [&](int p, int s, auto cb) { History().QueryMessagesByType(0xF00, p, s, cb); }},
        {"group PG12", [&](int p, int s, auto cb) { History().QueryGroupHistoryMessage(L"PG12", p, s, cb); }},
        {"group 123", [&](int p, int s, auto cb) { History().QueryGroupHistoryMessage(L"123", p, s, cb); }},
        {"group address",
         [&](int p, int s, auto cb) {
             History().QueryGroupHistoryMessage(group->Uri().GetText(), p, s, cb);
         }},
        {"own SMS", [&](int p, int s, auto cb) { History().QuerySelfSmsHistoryMessage(p, s, cb); }},
        {"nobody",
         [&](int p, int s, auto cb) { History().QueryContactHistoryMessage(Party(L"sip:no@x"), p, s, cb); }},
    };
    for (const auto& [name, operation] : queries) ExpectSameAsScan(operation, name, name == "light");
}

TEST_F(HistorySearchIndex, StaysCurrentThroughStatusChangesDeletionsAndImports) {
    HistoryGenerator generator(11, kOwnUri);
    const std::vector<GeneratedMessage> messages = generator.Generate(Sized(3000));
    SaveAll(generator, messages);
    const auto heavy = PartyOf(generator.parties[static_cast<size_t>(generator.HeaviestPartner())]);
    const auto other = PartyOf(generator.parties[3]);
    auto compareAll = [&](const std::string& stage) {
        for (const wchar_t* k : {L"", L"o", L"he", L"the", L"\u7684", L"HELLO wor"}) {
            const std::string name = stage + " '" + zqsys::WideToUtf8(k) + "'";
            ExpectSameAsScan(
                [&](int p, int s, auto cb) { History().SearchMessagesByType(0x7FFFFFFF, k, p, s, cb); }, name,
                k[0] == L'h');
            ExpectSameAsScan(
                [&](int p, int s, auto cb) { History().SearchContactsHistoryMessage({heavy}, k, p, s, cb); },
                name + " heavy");
        }
        ExpectSameAsScan(
            [&](int p, int s, auto cb) { History().QueryContactHistoryMessage(heavy, p, s, cb); },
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

    // The worker removes the deleted messages in chunks of a few.
    Impl().deletionChunk = 7;
    Impl().deletionChunkMs = 0;
    EXPECT_TRUE(History().DeleteContactsHistoryMessage({other}));
    EXPECT_TRUE(History().DeleteGroupHistoryMessage(L"PG12"));
    EXPECT_TRUE(History().DeleteHistoryMessage(messages[20].id));
    EXPECT_TRUE(History().ClearHistoryMessage(0xF0));
    compareAll("deleted");
    EXPECT_EQ(Count(L"SELECT COUNT(*) FROM MessageBody WHERE SenderUri = ?",
                    zqDbBinder::Bind(other->Uri().GetText())),
              0);

    EXPECT_TRUE(History().DeleteContactsHistoryMessage({heavy}));
    compareAll("heavy deleted");
    EXPECT_EQ(Ids(Await([&](auto cb) { History().QueryContactHistoryMessage(heavy, 0, 10, cb); })), L"");
}

// Saves index their rows when their batch ends, after every save's savepoint: a save that fails leaves no
// document, a message saved twice in one batch is indexed once with its last rows, and a file whose triggers an
// earlier build wrote gets this build's on opening.
TEST_F(HistorySearchIndex, ABatchIndexesWhatItsSavesKept) {
    HistoryGenerator generator(23, kOwnUri);
    std::vector<GeneratedMessage> messages = generator.Generate(Sized(400));
    messages[50].body = L"zqxv failing words";
    GeneratedMessage again = messages[60];
    again.status = 3;
    messages.push_back(again);
    Impl().saveHook = [&](const CHistoryManagerImpl::_Message& message) {
        if (message.ID == messages[50].id) throw std::runtime_error("forced");
    };
    SaveAllInOneBatch(generator, messages);
    Impl().saveHook = nullptr;
    EXPECT_EQ(Count(L"SELECT COUNT(*) FROM MessageBody WHERE ID = ?", zqDbBinder::Bind(messages[50].id)), 0);
    EXPECT_EQ(Count(L"SELECT COUNT(*) FROM HistorySearchText WHERE HistorySearchText MATCH 'zqxv'"), 0);
    auto search = [&](const wchar_t* k) {
        return [k, this](int p, int s, auto cb) { History().SearchMessagesByType(0x7FFFFFFF, k, p, s, cb); };
    };
    for (const wchar_t* k : {L"", L"e", L"the", L"\u7684"}) ExpectSameAsScan(search(k), zqsys::WideToUtf8(k), true);
    const auto party = PartyOf(generator.parties[static_cast<size_t>(messages[60].receivers.at(0))]);
    ExpectSameAsScan([&](int p, int s, auto cb) { History().QueryContactHistoryMessage(party, p, s, cb); },
                     "the twice-saved message's conversation", true);
    ExpectIndexIntact();

    // An earlier build's trigger (indexing inside every savepoint) is replaced when the file opens.
    Impl().db->ExecuteNonQuery(L"DROP TRIGGER HistorySearchEntryAdded");
    Impl().db->ExecuteNonQuery(
        L"CREATE TRIGGER HistorySearchEntryAdded AFTER INSERT ON Message BEGIN SELECT 1; END");
    Manager().SetHistoryManager(std::make_unique<CHistoryManager>(agent->id, agent->session.get()));
    ASSERT_TRUE(History().Initialize());
    EXPECT_EQ(Count(L"SELECT COUNT(*) FROM sqlite_master WHERE name = 'HistorySearchEntryAdded' AND sql LIKE "
                    L"'%history_index_deferred()%'"),
              1);
    SaveAll(generator, generator.Generate(50));
    ExpectSameAsScan(search(L"e"), "after reopening", true);
    ExpectIndexIntact();
}

// Saves leave the full-text tables' merges to the worker's idle time: a batch adds one segment to each table (its
// documents written in rising order, though its messages' times are not), and once the queue has been empty a
// while the worker merges them; the index then still gives what the scan gives. FTS5's merge command merges only
// a level of 4 segments or more, and a level reaching 16 merges at once inside a write: six batches of one
// transaction each sit between the two.
TEST_F(HistorySearchIndex, SegmentsAreMergedWhenTheWorkerIsIdle) {
    for (const wchar_t* table : kFullTextTables) {
        EXPECT_EQ(Count(std::wstring(L"SELECT v FROM ") + table + L"_config WHERE k = 'automerge'"), 0);
    }
    HistoryGenerator generator(31, kOwnUri);
    const int pages = Impl().searchMergePages;
    Impl().searchMergePages = 0;
    for (int b = 0; b < 6; ++b) {
        // Each batch newer than the last (a batch's messages taking ids before its own would move documents to make
        // room, which writes segments of its own), its messages out of time order.
        std::vector<GeneratedMessage> batch = generator.Generate(20);
        for (size_t i = 0; i < batch.size(); ++i) {
            batch[i].time = L"2025-0" + std::to_wstring(b + 1) + L"-01 00:00:" + std::to_wstring(10 + (i * 7) % 20);
        }
        SaveAllInOneBatch(generator, batch);
        Flush();
    }
    for (const wchar_t* table : kFullTextTables) EXPECT_EQ(Segments(table), 6) << zqsys::WideToUtf8(table);
    Impl().searchMergePages = pages;
    // A task of the test's own, after which the queue stays empty: the worker merges once it has been quiet.
    Flush();
    AwaitOneSegmentEach();
    ExpectSameAsScan([&](int p, int s, auto cb) { History().SearchMessagesByType(0x7FFFFFFF, L"e", p, s, cb); },
                     "after the merges", true);
    ExpectIndexIntact();
}

// A build writes a segment per chunk, which FTS5 merges level by level as they come: 14 chunks leave 9 segments,
// and FTS5's own merge command (4 of a level at least) would leave three. The worker's idle merges make them one
// once the build is done.
TEST_F(HistorySearchIndex, ABuiltIndexIsMergedIntoOneSegmentWhenTheWorkerIsIdle) {
    HistoryGenerator generator(37, kOwnUri);
    SaveAll(generator, generator.Generate(800));
    zqbiz::DropHistorySearchIndex(*Impl().db);
    Manager().SetHistoryManager(std::make_unique<CHistoryManager>(agent->id, agent->session.get()));
    Impl().searchIndexChunk = 60;
    ASSERT_TRUE(History().Initialize());
    for (int i = 0; i < 100 && !zqbiz::HistorySearchIndexReady(*Impl().db); ++i) Flush();
    ASSERT_TRUE(zqbiz::HistorySearchIndexReady(*Impl().db));
    AwaitOneSegmentEach();
    for (const wchar_t* k : {L"e", L"the"}) {
        ExpectSameAsScan([&](int p, int s, auto cb) { History().SearchMessagesByType(0x7FFFFFFF, k, p, s, cb); },
                         zqsys::WideToUtf8(k), true);
    }
    ExpectIndexIntact();
}

TEST_F(HistorySearchIndex, AnOlderFileIsIndexedInChunksWhileSearchesScan) {
    HistoryGenerator generator(5, kOwnUri);
    const std::vector<GeneratedMessage> messages = generator.Generate(Sized(2500));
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
    EXPECT_TRUE(History().DeleteHistoryMessage(messages[messages.size() - 100].id));
    Flush();
    for (int i = 0; i < 100 && !zqbiz::HistorySearchIndexReady(*Impl().db); ++i) Flush();
    ASSERT_TRUE(zqbiz::HistorySearchIndexReady(*Impl().db));
    ExpectIndexIntact();
    ExpectSameAsScan(search, "rebuilt", true);
    EXPECT_EQ(Run(search, true, 0, 1000000).Messages.size() + 2 >= before.Messages.size(), true);
}

// A file whose index an earlier build laid out otherwise (grams without the scope's terms; a trigram table holding
// Chinese characters as they stand, whose documents the searches would no longer find) is indexed again when it
// opens, and the searches then equal the scan.
TEST_F(HistorySearchIndex, AnIndexOfAnEarlierLayoutIsBuiltAgain) {
    HistoryGenerator generator(7, kOwnUri);
    SaveAll(generator, generator.Generate(Sized(600)));
    const auto party = PartyOf(generator.parties[static_cast<size_t>(generator.HeaviestPartner())]);
    const std::wstring common{generator.ChineseByRank(0), generator.ChineseByRank(1)};
    struct Layout {
        const wchar_t* table;
        const wchar_t* earlier;  // the earlier build's statement
        const wchar_t* current;  // a LIKE pattern of this build's
    };
    for (const Layout& layout : {
             Layout{L"HistorySearchGrams",
                    L"CREATE VIRTUAL TABLE HistorySearchGrams USING fts5(Grams, tokenize = 'ascii', content = '', "
                    L"detail = none)",
                    L"%(Terms,%"},
             Layout{L"HistorySearchText",
                    L"CREATE VIRTUAL TABLE HistorySearchText USING fts5(Body, tokenize = 'trigram case_sensitive 1', "
                    L"content = '', columnsize = 0)",
                    L"%(Text,%"},
         }) {
        SCOPED_TRACE(zqsys::WideToUtf8(layout.table));
        Impl().db->ExecuteNonQuery(std::wstring(L"DROP TABLE ") + layout.table);
        Impl().db->ExecuteNonQuery(layout.earlier);
        Manager().SetHistoryManager(std::make_unique<CHistoryManager>(agent->id, agent->session.get()));
        Impl().searchIndexChunk = 200;
        ASSERT_TRUE(History().Initialize());
        for (int i = 0; i < 100 && !zqbiz::HistorySearchIndexReady(*Impl().db); ++i) Flush();
        ASSERT_TRUE(zqbiz::HistorySearchIndexReady(*Impl().db));
        EXPECT_EQ(Count(L"SELECT COUNT(*) FROM sqlite_master WHERE name = ? AND sql LIKE ?",
                        zqDbBinder::Bind(std::wstring(layout.table), std::wstring(layout.current))),
                  1);
        ExpectIndexIntact();
        for (const std::wstring& k : {std::wstring(L"e"), std::wstring(L"t "), std::wstring(L"\u7684"),
                                      std::wstring(L"the"), common + L" ", common}) {
            ExpectSameAsScan(
                [&](int p, int s, auto cb) { History().SearchMessagesByType(0x7FFFFFFF, k, p, s, cb); },
                zqsys::WideToUtf8(k), true);
            ExpectSameAsScan(
                [&](int p, int s, auto cb) { History().SearchContactsHistoryMessage({party}, k, p, s, cb); },
                zqsys::WideToUtf8(k) + " heaviest partner", true);
        }
    }
}

// A deletion leaves the removed messages' text and grams documents to the worker, which takes them out a chunk at a
// time after it; the searches in between leave those messages out, and the index ends intact.
TEST_F(HistorySearchIndex, RemovedMessagesLeaveTheIndexOnTheWorker) {
    HistoryGenerator generator(11, kOwnUri);
    const std::vector<GeneratedMessage> messages = generator.Generate(Sized(600));
    SaveAll(generator, messages);
    Impl().searchCleanupChunk = 1;
    const int heaviest = generator.HeaviestPartner();
    const auto heavy = PartyOf(generator.parties[static_cast<size_t>(heaviest)]);
    const auto other = PartyOf(generator.parties[2]);
    // Three Chinese characters a deleted message holds (found through the grams and confirmed against the texts).
    std::wstring chinese = L"\u7684\u4E00\u662F";
    for (const GeneratedMessage& m : messages) {
        const bool deleted = m.sender == heaviest || std::count(m.receivers.begin(), m.receivers.end(), heaviest) > 0;
        if (deleted && m.body.size() >= 3 && std::all_of(m.body.begin(), m.body.begin() + 3, [](wchar_t c) {
                return c >= 0x4E00 && c <= 0x9FFF;
            })) {
            chinese = m.body.substr(0, 3);
            break;
        }
    }
    ASSERT_TRUE(History().DeleteContactsHistoryMessage({heavy}));
    // The worker removes the messages before the clean-up chunks it then posts.
    Flush();
    EXPECT_GT(Count(L"SELECT COUNT(*) FROM HistorySearchRemoved"), 10);
    for (const std::wstring& k : {std::wstring(L"e"), std::wstring(L"t "), std::wstring(L"\u7684"),
                                  std::wstring(L"the"), chinese}) {
        ExpectSameAsScan([&](int p, int s, auto cb) { History().SearchMessagesByType(0x7FFFFFFF, k, p, s, cb); },
                         zqsys::WideToUtf8(k), true);
        ExpectSameAsScan([&](int p, int s, auto cb) { History().SearchContactsHistoryMessage({other}, k, p, s, cb); },
                         zqsys::WideToUtf8(k) + " another partner", true);
    }
    for (int i = 0; i < 1000 && Count(L"SELECT COUNT(*) FROM HistorySearchRemoved") > 0; ++i) Flush();
    EXPECT_EQ(Count(L"SELECT COUNT(*) FROM HistorySearchRemoved"), 0);
    EXPECT_EQ(Count(L"SELECT COUNT(*) FROM HistorySearchTerms"), Count(L"SELECT COUNT(*) FROM MessageBody"));
    ExpectIndexIntact();
    ExpectSameAsScan([&](int p, int s, auto cb) { History().SearchMessagesByType(0x7FFFFFFF, L"e", p, s, cb); },
                     "after the clean-up", true);
}

// Messages saved out of time order take ids between their neighbours, and when none is left the documents around
// them move: many saves into one gap (one by one and in one batch), messages older than all, ties within a second in
// saving order, a body whose time changes, a deleted message saved again; the index stays in time order and every
// query and search equals the scan.
TEST_F(HistorySearchIndex, MessagesOutOfTimeOrderKeepTheDocumentOrder) {
    HistoryGenerator generator(41, kOwnUri);
    std::vector<GeneratedMessage> messages = generator.Generate(400);
    // Every message in time order first, a minute apart.
    auto at = [](int minutes, int seconds = 0) {
        wchar_t text[32];
        std::swprintf(text, 32, L"2024-03-%02d %02d:%02d:%02d", 1 + minutes / 1440, minutes / 60 % 24, minutes % 60,
                      seconds);
        return std::wstring(text);
    };
    std::vector<GeneratedMessage> base(messages.begin(), messages.begin() + 200);
    for (size_t i = 0; i < base.size(); ++i) base[i].time = at(static_cast<int>(i) * 2 + 1000);
    SaveAll(generator, base);
    size_t next = 200;
    auto take = [&](size_t n) {
        std::vector<GeneratedMessage> taken(messages.begin() + static_cast<ptrdiff_t>(next),
                                            messages.begin() + static_cast<ptrdiff_t>(next + n));
        next += n;
        return taken;
    };
    // Forty saves one by one into the same minute between two messages, then sixty in one batch into another.
    std::vector<GeneratedMessage> gap = take(40);
    for (size_t i = 0; i < gap.size(); ++i) {
        gap[i].time = at(1000 + 2 * 50 + 1, static_cast<int>(59 - i));
        SaveAll(generator, {gap[i]});
    }
    std::vector<GeneratedMessage> batch = take(60);
    for (size_t i = 0; i < batch.size(); ++i) batch[i].time = at(1000 + 2 * 120 + 1, static_cast<int>(i % 60));
    SaveAllInOneBatch(generator, batch);
    Flush();
    // Older than all, newest first; ties within one second with messages already saved.
    std::vector<GeneratedMessage> older = take(30);
    for (size_t i = 0; i < older.size(); ++i) older[i].time = at(static_cast<int>(900 - i));
    SaveAll(generator, older);
    std::vector<GeneratedMessage> ties = take(30);
    for (size_t i = 0; i < ties.size(); ++i) ties[i].time = base[10 + i % 3].time;
    SaveAll(generator, ties);
    ExpectIndexIntact();

    const auto heavy = PartyOf(generator.parties[static_cast<size_t>(generator.HeaviestPartner())]);
    auto compareAll = [&](const std::string& stage) {
        for (const wchar_t* k : {L"", L"e", L"th", L"the", L"\u7684"}) {
            const std::string name = stage + " '" + zqsys::WideToUtf8(k) + "'";
            ExpectSameAsScan(
                [&](int p, int s, auto cb) { History().SearchMessagesByType(0x7FFFFFFF, k, p, s, cb); }, name, true);
            ExpectSameAsScan(
                [&](int p, int s, auto cb) { History().SearchContactsHistoryMessage({heavy}, k, p, s, cb); },
                name + " heavy", true);
        }
        ExpectSameAsScan([&](int p, int s, auto cb) { History().QueryContactHistoryMessage(heavy, p, s, cb); },
                         stage + " conversation", true);
        ExpectIndexIntact();
    };
    compareAll("out of order");

    // A body whose time changes moves to its new place; one that the clean-up still holds is saved again.
    Impl().db->ExecuteNonQuery(L"UPDATE MessageBody SET Time = ? WHERE ID = ?",
                               zqDbBinder::Bind(at(1000 + 2 * 50 + 1, 30), base[150].id));
    Impl().db->ExecuteNonQuery(L"UPDATE MessageBody SET Time = ? WHERE ID = ?",
                               zqDbBinder::Bind(at(10), base[20].id));
    Impl().searchCleanupChunk = 1;
    EXPECT_TRUE(History().DeleteHistoryMessage(base.back().id));
    EXPECT_TRUE(History().DeleteHistoryMessage(gap[5].id));
    EXPECT_TRUE(History().DeleteHistoryMessage(ties[0].id));
    SaveAll(generator, {base.back(), gap[5], ties[0]});
    // A body written outside a save batch (its trigger places it) into the gap the saves filled.
    Impl().db->ExecuteNonQuery(L"INSERT INTO MessageBody(ID, SenderUri, SenderName, Body, Extend, MessageType, Time) "
                               L"SELECT 'direct-' || ID, SenderUri, SenderName, Body, Extend, MessageType, ? FROM "
                               L"MessageBody WHERE ID = ?",
                               zqDbBinder::Bind(at(1000 + 2 * 50 + 1, 45), base[3].id));
    Impl().db->ExecuteNonQuery(L"INSERT INTO Message(MessageID, ReceiverUri, ReceiverName, Status) SELECT 'direct-' || "
                               L"MessageID, ReceiverUri, ReceiverName, Status FROM Message WHERE MessageID = ?",
                               zqDbBinder::Bind(base[3].id));
    compareAll("moved and saved again");
    for (int i = 0; i < 100 && Count(L"SELECT COUNT(*) FROM HistorySearchRemoved") > 0; ++i) Flush();
    EXPECT_EQ(Count(L"SELECT COUNT(*) FROM HistorySearchRemoved"), 0);
    compareAll("cleaned");

    // The same history indexed again from scratch, in chunks, gives the same order, also with a restart and saves
    // older than every message meanwhile.
    zqbiz::DropHistorySearchIndex(*Impl().db);
    Manager().SetHistoryManager(std::make_unique<CHistoryManager>(agent->id, agent->session.get()));
    Impl().searchIndexChunk = 37;
    ASSERT_TRUE(History().Initialize());
    // The build goes on after a restart, passing over the bodies it placed before.
    Flush();
    Flush();
    EXPECT_GT(Count(L"SELECT COUNT(*) FROM HistorySearchTerms"), 0);
    EXPECT_FALSE(zqbiz::HistorySearchIndexReady(*Impl().db));
    Manager().SetHistoryManager(std::make_unique<CHistoryManager>(agent->id, agent->session.get()));
    Impl().searchIndexChunk = 37;
    ASSERT_TRUE(History().Initialize());
    SaveAll(generator, take(20));
    for (int i = 0; i < 100 && !zqbiz::HistorySearchIndexReady(*Impl().db); ++i) Flush();
    ASSERT_TRUE(zqbiz::HistorySearchIndexReady(*Impl().db));
    compareAll("rebuilt");
}

// Past its bound the WAL is emptied after the commit that passed it: the index build of an older file, a storm of
// saves and a large deletion each pass the bound many times, the WAL never holds more than the bound and one
// commit's pages, and the file stays sound.
TEST_F(HistorySearchIndex, TheWalStaysWithinItsBoundThroughABuildASaveStormAndADeletion) {
    constexpr int kBound = 32;
    HistoryGenerator generator(13, kOwnUri);
    SaveAll(generator, generator.Generate(Sized(2500)));
    zqbiz::DropHistorySearchIndex(*Impl().db);
    // The last connection to close copies the WAL into the file and removes it.
    Manager().SetHistoryManager(std::make_unique<CHistoryManager>(agent->id, agent->session.get()));
    // Many commits in each phase, each far below what the phase writes.
    Impl().walCheckpointPages = kBound;
    Impl().searchIndexChunk = 100;
    Impl().batchMaxTasks = 50;
    Impl().deletionChunk = 20;
    Impl().deletionChunkMs = 0;
    HistoryGenerator more(14, kOwnUri);
    const auto heavy = PartyOf(generator.parties[static_cast<size_t>(generator.HeaviestPartner())]);
    const std::pair<const char*, std::function<void()>> phases[] = {
        {"index build",
         [&] {
             ASSERT_TRUE(History().Initialize());
             for (int i = 0; i < 100 && !zqbiz::HistorySearchIndexReady(*Impl().db); ++i) Flush();
             ASSERT_TRUE(zqbiz::HistorySearchIndexReady(*Impl().db));
         }},
        {"save storm", [&] { SaveAll(more, more.Generate(Sized(2500))); }},
        {"deletion",
         [&] {
             ASSERT_TRUE(History().DeleteContactsHistoryMessage({heavy}));
             Flush();
             for (int i = 0; i < 1000 && Count(L"SELECT COUNT(*) FROM HistorySearchRemoved") > 0; ++i) Flush();
         }},
    };
    for (const auto& [name, phase] : phases) {
        SCOPED_TRACE(name);
        zqbiz::ResetHistoryWalPeak();
        phase();
        const zqbiz::THistoryWalPeak peak = zqbiz::HistoryWalPeak();
        const int pageBytes = Count(L"PRAGMA page_size");
        // The phase wrote enough that a WAL left to grow would have passed twice what it may hold.
        EXPECT_GT(peak.addedPages, 2 * (kBound + peak.commitPages));
        EXPECT_LE(peak.pages, kBound + peak.commitPages);
        EXPECT_LE(peak.fileBytes, 32 + int64_t{kBound + peak.commitPages} * (pageBytes + 24));
    }
    zqDbReader check = Impl().db->ExecuteQuery(L"PRAGMA integrity_check");
    ASSERT_NE(check, zqDbReader());
    EXPECT_EQ(check.GetString(0), L"ok");
    ExpectIndexIntact();
}

}  // namespace
}  // namespace quillo::test
