// Paged queries, searches, the group list and the number lookup.
#include <iterator>
#include <map>

#include "tests/zqlib/biz/history/HistoryFixture.h"
#include "zqlib/biz/history/HistoryRows.h"

namespace quillo::test {
namespace {

using zqbiz::QueryMessageResult;

class HistoryQuery : public HistoryTest {
  protected:
    void SetUp() override {
        HistoryTest::SetUp();
        ASSERT_TRUE(History().Initialize());
    }
    void Save(const zqbiz::CMessagePtr& message) { ASSERT_TRUE(History().SaveMessage(message)); }
    struct SearchCase {
        const wchar_t* keyword;
        const wchar_t* ids;  // the messages found, in order
    };
    // Saves the bodies (id, text) from the user to one contact, then expects each keyword to find its messages
    // both in a search of the contact and in a search of chats.
    void ExpectSearchesFind(const std::vector<std::pair<const wchar_t*, const wchar_t*>>& bodies,
                            const std::vector<SearchCase>& cases) {
        auto me = Party(kOwnUri, L"Me", 1);
        auto two = Party(L"sip:200@x", L"Two");
        for (const auto& [id, body] : bodies) Save(Message(id, body, me, {two}));
        for (const SearchCase& c : cases) {
            SCOPED_TRACE(zqsys::WideToUtf8(c.keyword));
            EXPECT_EQ(
                Ids(Await([&](auto cb) { History().SearchContactsHistoryMessage({two}, c.keyword, 0, 100, cb); })),
                c.ids);
            EXPECT_EQ(Ids(Await([&](auto cb) { History().SearchMessagesByType(1, c.keyword, 0, 100, cb); })), c.ids);
        }
    }
    // count messages "<prefix><i>" at increasing times.
    void SaveSeries(const std::wstring& prefix, int count, const zqbiz::CParticipantPtr& from,
                    const zqbiz::CParticipantPtr& to, int32_t kind) {
        for (int i = 0; i < count; ++i) {
            wchar_t time[32];
            std::swprintf(time, 32, L"2024-05-01 10:%02d:%02d", i / 60, i % 60);
            Save(Message(prefix + std::to_wstring(i), L"body", from, {to}, kind, time));
        }
    }
};

TEST_F(HistoryQuery, EveryQueryPagesAndClampsAlike) {
    auto me = Party(kOwnUri, L"Me", 1);
    auto group = Party(L"sip:PG55@x", L"Group", 8);
    SaveSeries(L"c", 25, me, Party(L"sip:200@x", L"Two"), 1);
    SaveSeries(L"g", 25, me, group, 0xF000);
    SaveSeries(L"s", 25, Party(L"sip:0@x", L"Sys", 9), me, 0x10000);
    SaveSeries(L"m", 25, me, me, 4);
    SaveSeries(L"d", 20, Party(L"sip:300@x"), me, 1);
    struct Case {
        const char* name;
        std::function<void(int, const zqbiz::HistoryQueryCallback&)> query;
        int total;
    };
    const std::vector<Case> cases = {
        {"contact 25", [&](int page, auto cb) { History().QueryContactHistoryMessage(Party(L"sip:200@x"), page, 10, cb); }, 25},
        {"contact 20", [&](int page, auto cb) { History().QueryContactHistoryMessage(Party(L"sip:300@x"), page, 10, cb); }, 20},
        {"group as contact", [&](int page, auto cb) { History().QueryContactHistoryMessage(group, page, 10, cb); }, 25},
        {"group", [&](int page, auto cb) { History().QueryGroupHistoryMessage(L"PG55", page, 10, cb); }, 25},
        {"kind", [&](int page, auto cb) { History().QueryMessagesByType(0x10000, page, 10, cb); }, 25},
        {"self", [&](int page, auto cb) { History().QuerySelfSmsHistoryMessage(page, 10, cb); }, 25},
        {"nobody", [&](int page, auto cb) { History().QueryContactHistoryMessage(Party(L"sip:999@x"), page, 10, cb); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int last = std::max(c.total - 1, 0) / 10;
        for (int page : {0, 1, 2, -1, 7}) {
            const QueryMessageResult result = Await([&](auto cb) { c.query(page, cb); });
            const int index = (page < 0 || page * 10 >= c.total) ? last : page;
            EXPECT_EQ(result.PageIndex, index) << page;
            EXPECT_EQ(result.PageCount, std::max(1, (c.total + 9) / 10));
            EXPECT_EQ(result.PageSize, 10);
            const int expected = std::max(0, std::min(10, c.total - index * 10));
            EXPECT_EQ(static_cast<int>(result.Messages.size()), expected) << page;
        }
    }
    // Pages are in time order and a page of the last index ends with the newest message.
    const QueryMessageResult last = Await([&](auto cb) { History().QueryContactHistoryMessage(Party(L"sip:200@x"), -1, 10, cb); });
    EXPECT_EQ(Ids(last), L"c20,c21,c22,c23,c24");
}

TEST_F(HistoryQuery, AMessageToSeveralIsListedOnceWithItsOtherReceivers) {
    auto me = Party(kOwnUri, L"Me", 1);
    Save(Message(L"multi", L"hi all", me, {Party(L"sip:200@x", L"Two"), me, Party(L"sip:300@x", L"Three")}, 1,
                 L"2024-05-01 10:00:00", 5));
    const QueryMessageResult result =
        Await([&](auto cb) { History().QueryContactHistoryMessage(Party(L"sip:300@x"), 0, 10, cb); });
    ASSERT_EQ(result.Messages.size(), 1u);
    const auto& message = *result.Messages[0];
    EXPECT_EQ(message.text, L"hi all");
    EXPECT_EQ(message.status, 5);
    EXPECT_EQ(message.sender->GetDisplayName(), L"Me");
    EXPECT_EQ(message.sender->GetParticipantType(), 1);
    ASSERT_EQ(message.participants.size(), 2u);
    EXPECT_EQ(message.participants[0]->Uri().GetText(), L"sip:200@x");
    EXPECT_EQ(message.participants[1]->GetDisplayName(), L"Three");
    EXPECT_EQ(zqbiz::FormatHistoryTime(message.time), L"2024-05-01 10:00:00");
}

// Pages read message times as the whole text would, also in the hours where the zone's offset changes (a page
// looks the zone up once per hour): half-hour steps at 02:00 both ways, and an hour that begins in the gap.
TEST_F(HistoryQuery, TimesReadBackAcrossTheZonesOffsetChanges) {
    ScopedEnv zone{"TZ", "Australia/Lord_Howe"};
    auto me = Party(kOwnUri, L"Me", 1);
    const wchar_t* const times[] = {L"2024-04-07 01:15:00", L"2024-04-07 01:59:59", L"2024-04-07 02:10:00",
                                    L"2024-04-07 02:50:00", L"2024-10-06 01:59:59", L"2024-10-06 02:30:00",
                                    L"2024-10-06 02:45:10", L"2024-10-06 03:00:00", L"2024-10-06 03:20:00",
                                    L"2024-12-01 10:20:30", L"2024-12-01 10:59:59"};
    std::map<std::wstring, int64_t> expected;
    for (const wchar_t* time : times) {
        const auto message = Message(time, L"body", me, {Party(L"sip:200@x")}, 1, time);
        expected[time] = message->time;
        Save(message);
    }
    const QueryMessageResult result =
        Await([&](auto cb) { History().QueryContactHistoryMessage(Party(L"sip:200@x"), 0, 20, cb); });
    ASSERT_EQ(result.Messages.size(), std::size(times));
    for (const auto& message : result.Messages) {
        EXPECT_EQ(message->time, expected[message->messageId]) << zqsys::WideToUtf8(message->messageId);
    }
}

TEST_F(HistoryQuery, GroupNumbersMatchExactly) {
    auto me = Party(kOwnUri, L"Me", 1);
    Save(Message(L"pg12", L"to twelve", me, {Party(L"sip:PG12@x", L"G12", 8)}, 0xF000));
    Save(Message(L"pg123", L"to one two three", me, {Party(L"sip:PG123@x", L"G123", 8)}, 0xF000));
    Save(Message(L"contact", L"to a contact", me, {Party(L"sip:12@x", L"Twelve")}, 1));
    Save(Message(L"tel", L"to a phone", me, {Party(L"tel:13800000012", L"Phone")}, 4));
    for (const wchar_t* key : {L"PG12", L"12"}) {
        EXPECT_EQ(Ids(Await([&](auto cb) { History().QueryGroupHistoryMessage(key, 0, 10, cb); })), L"pg12");
        EXPECT_EQ(Ids(Await([&](auto cb) { History().SearchGroupHistoryMessage(key, L"to", 0, 10, cb); })), L"pg12");
    }
    EXPECT_EQ(Ids(Await([&](auto cb) { History().QueryGroupHistoryMessage(L"sip:PG123@x", 0, 10, cb); })), L"pg123");
    EXPECT_TRUE(History().DeleteGroupHistoryMessage(L"PG12"));
    Flush();
    EXPECT_EQ(Impl().db->ExecuteQuery(L"SELECT group_concat(ID) FROM (SELECT ID FROM MessageBody ORDER BY ID)")
                  .GetString(0),
              L"contact,pg123,tel");
}

TEST_F(HistoryQuery, SearchesMatchSubstringsLiterallyAndIgnoreOnlyAsciiCase) {
    ExpectSearchesFind(
        {
            {L"a", L"Hello World"},     {L"b", L"100% sure"},    {L"c", L"1001 nights"}, {L"d", L"snake_case"},
            {L"e", L"snakeXcase"},      {L"f", L"path/to"},      {L"g", L"Дом и дом"},   {L"h", L"我们都是好朋友"},
            {L"i", L"emoji 😀 here"},   {L"j", L"ÀÉ and àé"},   {L"k", L"  blanks  "},
        },
        {
            {L"hello", L"a"},   {L"WORLD", L"a"},  {L"0%", L"b"},       {L"%", L"b"},      {L"_", L"d"},
            {L"e_c", L"d"},     {L"/", L"f"},      {L"h/t", L"f"},       {L"дом", L"g"},    {L"ДОМ И", L""},
            {L"朋友", L"h"},    {L"我", L"h"},     {L"😀", L"i"},       {L"àé", L"j"},     {L"ÀÉ", L"j"},
            {L"àÉ", L""},       {L"  b", L"k"},    {L"zzz", L""},       {L"", L"a,b,c,d,e,f,g,h,i,j,k"},
        });
}

// A keyword of 3 or more characters is found by a few of its trigrams at their offsets: texts holding those
// trigrams elsewhere, in another order or overlapping must not match, a later aligned occurrence must.
TEST_F(HistoryQuery, SearchesFindLongKeywordsOnlyWhereTheirTrigramsLineUp) {
    ExpectSearchesFind(
        {
            {L"a", L"abcdefg"},      {L"b", L"abc xdefg"},      {L"c", L"defg abc"},    {L"d", L"abc abcdefg"},
            {L"e", L"efg abcdefgh"}, {L"f", L"aaa"},            {L"g", L"aaaa"},        {L"h", L"aaa aaa"},
            {L"i", L"abab"},         {L"j", L"aba bab ababab"}, {L"k", L"Hello World"}, {L"l", L"hello world!"},
            {L"m", L"x😀😀😀😀y"},
        },
        {
            {L"abcdefg", L"a,d,e"},  {L"abcdefgh", L"e"},      {L"bcdef", L"a,d,e"}, {L"aaaa", L"g"},
            {L"aaa", L"f,g,h"},      {L"ababab", L"j"},        {L"babab", L"j"},     {L"abab", L"i,j"},
            {L"hello world!", L"l"}, {L"HELLO WORLD", L"k,l"}, {L"😀😀😀😀", L"m"},   {L"😀😀😀😀😀", L""},
            {L"c abc", L"d"},        {L"g abc", L"c,e"},       {L"g abcdefgx", L""},
        });
}

// The trigram table holds each run of Chinese characters as one marker, so a keyword with Chinese characters is
// found by its pairs and its other parts' trigrams and then confirmed against the text: texts holding all of
// them apart, or the same text but for a run of another length (the same marked text), must not match; a later
// occurrence, ASCII in the other case, characters outside the BMP, "%", "_" and "/" next to Chinese must.
TEST_F(HistoryQuery, SearchesConfirmKeywordsWithChineseCharactersAgainstTheirTexts) {
    ExpectSearchesFind(
        {
            {L"a", L"abc中文def"},      {L"b", L"abc中 中def"},          {L"c", L"abc中文def 中def"},
            {L"d", L"xabc中defx"},      {L"e", L"ABC中DEF"},             {L"f", L"中文 中文字"},
            {L"g", L"a中b ab中cd"},     {L"h", L"中ab"},                 {L"i", L"中文 ab 中文 AB"},
            {L"j", L"😀中😀 \U00020B9F中"}, {L"k", L"50%中_/"},
        },
        {
            {L"abc中def", L"d,e"}, {L"中def", L"b,c,d,e"},       {L"abc中文def", L"a,c"}, {L"中文字", L"f"},
            {L"中文 中", L"f"},    {L"a中b", L"g"},              {L"中ab", L"h"},         {L"ab中", L"g"},
            {L"中文 ab", L"i"},    {L"文 AB", L"i"},             {L"😀中😀", L"j"},      {L"\U00020B9F中", L"j"},
            {L"中😀 \U00020B9F", L"j"}, {L"0%中_", L"k"},        {L"中_/", L"k"},         {L"c中 中d", L"b"},
            {L"文字不", L""},      {L"ABC中文DEFG", L""},
        });
}

// Texts come back as they were saved, none of their characters read as a byte-order mark, and a search finds
// them by any part, through the index and by scanning alike: noncharacters, characters outside the BMP,
// combining marks, U+0000 in a text or a keyword, and a keyword longer than 50,000 bytes.
TEST_F(HistoryQuery, TextsComeBackAsSavedAndSearchesFindThemWhole) {
    std::wstring pasted;
    // Past 50,000 bytes in UTF-8.
    for (int i = 0; pasted.size() < 20000; ++i) {
        pasted += L"\u4E2D\u6587\u7C98\u8D34\u7684\u5F88\u957F\u5F88\u957F\u7684\u4E00\u6BB5\u6587\u5B57" +
                  std::to_wstring(i) + L" ";
    }
    std::wstring ascii;
    for (int i = 0; ascii.size() < 55000; ++i) ascii += L"ascii paste " + std::to_wstring(i) + L" ";
    const std::wstring nul(1, L'\0');
    const std::vector<std::pair<std::wstring, std::wstring>> bodies = {
        {L"a", L"\uFFFEabc"},
        {L"b", L"\uFEFFabc"},
        {L"c", L"x\uFFFFy\uFFFEz\uFEFF"},
        {L"d", L"\U0001F600 e\u0301\u0323 \U00020B9F"},
        {L"e", L"before" + nul + L"after hello"},
        {L"f", L"[" + pasted + L"]"},
        {L"g", ascii},
    };
    auto me = Party(kOwnUri, L"\uFFFEMe", 1);
    auto two = Party(L"sip:\uFEFF200@x", L"\uFEFFTwo\uFFFF");
    for (const auto& [id, body] : bodies) Save(Message(id, body, me, {two}));

    const QueryMessageResult page = Await([&](auto cb) { History().QueryContactHistoryMessage(two, 0, 10, cb); });
    ASSERT_EQ(page.Messages.size(), bodies.size());
    for (size_t i = 0; i < bodies.size(); ++i) {
        const auto& message = *page.Messages[i];
        EXPECT_EQ(message.messageId, bodies[i].first);
        EXPECT_EQ(message.text, bodies[i].second) << zqsys::WideToUtf8(bodies[i].first);
        EXPECT_EQ(message.sender->GetDisplayName(), L"\uFFFEMe");
        ASSERT_EQ(message.participants.size(), 1u);
        EXPECT_EQ(message.participants[0]->Uri().GetText(), L"sip:\uFEFF200@x");
        EXPECT_EQ(message.participants[0]->GetDisplayName(), L"\uFEFFTwo\uFFFF");
    }

    std::wstring other = pasted;
    other[other.size() / 2] = L'#';
    const std::vector<std::pair<std::wstring, std::wstring>> searches = {
        {L"\uFFFE", L"a,c"},
        {L"\uFFFEabc", L"a"},
        {L"\uFEFFabc", L"b"},
        {L"abc", L"a,b"},
        {L"\uFEFF", L"b,c"},
        {L"\uFFFF", L"c"},
        {L"y\uFFFEz\uFEFF", L"c"},
        {L"\uFFFD", L""},
        {L"e\u0301\u0323", L"d"},
        {L"\u0323 \U00020B9F", L"d"},
        {L"\U0001F600", L"d"},
        {nul, L"e"},
        {L"e" + nul + L"a", L"e"},
        {L"before" + nul + L"after", L"e"},
        {L"after hello", L"e"},
        {L"before" + nul + L"x", L""},
        {pasted, L"f"},
        {ascii, L"g"},
        {L"ASCII " + ascii.substr(6, 51000), L"g"},
        {L"[" + pasted.substr(0, 19000), L"f"},
        {other, L""},
    };
    for (const bool index : {true, false}) {
        Impl().useSearchIndex = index;
        for (const auto& [keyword, ids] : searches) {
            SCOPED_TRACE(zqsys::WideToUtf8(keyword.substr(0, 20)) + (index ? " (index)" : " (scan)"));
            const QueryMessageResult contact =
                Await([&](auto cb) { History().SearchContactsHistoryMessage({two}, keyword, 0, 10, cb); });
            EXPECT_EQ(contact.PageIndex, 0);
            EXPECT_EQ(Ids(contact), ids);
            const QueryMessageResult chats =
                Await([&](auto cb) { History().SearchMessagesByType(1, keyword, 0, 10, cb); });
            EXPECT_EQ(chats.PageIndex, 0);
            EXPECT_EQ(Ids(chats), ids);
        }
    }
}

TEST_F(HistoryQuery, SearchesSkipClearedEntriesAndKeepSavingOrderOnTies) {
    auto me = Party(kOwnUri, L"Me", 1);
    for (const wchar_t* id : {L"z", L"y", L"x"}) Save(Message(id, L"same time", me, {me}, 4));
    Save(Message(L"sys", L"same time", Party(L"sip:0@x", L"", 9), {me}, 0x10000));
    EXPECT_EQ(Ids(Await([&](auto cb) { History().SearchSelfSmsHistoryMessage(L"same", 0, 10, cb); })), L"z,y,x");
    EXPECT_EQ(Ids(Await([&](auto cb) { History().SearchMessagesByType(0x10000, L"same", 0, 10, cb); })), L"sys");
    EXPECT_TRUE(History().ClearHistoryMessage(0x10000));
    EXPECT_EQ(Ids(Await([&](auto cb) { History().SearchMessagesByType(0x10000, L"same", 0, 10, cb); })), L"");
    EXPECT_EQ(Ids(Await([&](auto cb) { History().QueryMessagesByType(0x10000, 0, 10, cb); })), L"");
    // Several contacts: each one's matches in turn.
    auto two = Party(L"sip:200@x");
    Save(Message(L"t1", L"same time", two, {me}, 1, L"2024-05-02 10:00:00"));
    Save(Message(L"t0", L"same time", two, {me}, 1, L"2024-05-01 09:00:00"));
    EXPECT_EQ(Ids(Await([&](auto cb) { History().SearchContactsHistoryMessage({two, me}, L"time", 0, 10, cb); })),
              L"t0,t1,t0,z,y,x,t1");
}

TEST_F(HistoryQuery, GroupInfoIsKeyedByDigitsAndNumbersComeFromPlayers) {
    auto me = Party(kOwnUri, L"Me", 1);
    Save(Message(L"1", L"x", me, {Party(L"sip:PG77@x", L"Sip group", 8)}, 0xF000));
    Save(Message(L"2", L"x", me, {Party(L"tel:PG77", L"Tel group", 8)}, 0xF000));
    // A message received in a group is kept as an instant message to the group: its group is listed too; an
    // instant message to a contact, or an SMS to a group, names no group.
    Save(Message(L"3", L"x", Party(L"sip:200@x", L"Member", 1), {Party(L"sip:PG88@x", L"Other", 8)}, 1));
    Save(Message(L"5", L"x", me, {Party(L"sip:300@x", L"Contact", 1)}, 1));
    Save(Message(L"6", L"x", me, {Party(L"sip:PG99@x", L"Texted", 8)}, 4));
    std::map<std::wstring, std::wstring> groups;
    bool done = false;
    History().QueryHistoryGroupInfo([&](std::map<std::wstring, std::wstring>& g) {
        groups = g;
        done = true;
    });
    ASSERT_TRUE(AgentHarness::Pump([&] { return done; }, 60000));
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups.count(L"77"), 1u);
    EXPECT_EQ(groups[L"88"], L"Other");

    Save(Message(L"4", L"x", std::make_shared<zqbiz::CHistoryParticipant>(L"sip:555@x", L"", 0, L"777"), {me}));
    Flush();
    auto stranger = std::make_shared<zqbiz::CParticipant>();
    stranger->SetUserId(L"sip:555@x");
    EXPECT_EQ(History().QueryQuilloNum(stranger)->GetText(), L"777");
}

}  // namespace
}  // namespace quillo::test
