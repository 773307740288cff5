// Scheduled SMS on the scripted peer: the exact commands, the answers and their codes, the list and its pages of
// details filling the cache, deletion and the quota.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/zqlib/biz/SmsFixture.h"
#include "zqlib/biz/sms/SmsManager.h"

namespace zqbiz {
namespace {

using quillo::test::SmsPeer;

// Calls the scheduled-SMS commands of the SMS manager and compares the request bodies, the
// completion results and the manager's cache with what the scripted peer was told to answer. A
// test sets the peer's answers first, makes the call with Record() as completion, and then uses
// WaitFor to pump until the results are in. Results and recorded requests pile up until a test
// clears them, so counts and indexes refer to the time since the last clear. Clearing the peer
// forgets its requests but keeps its answers.
class ScheduleSmsTest : public SmsAgentTest {
  protected:
    SmsCompletion Record() {
        return [this](const CAsyncSmsResult& r) { results.push_back(r); };
    }
    // The count is the total in results, not the number of new ones: after WaitFor(1) without a
    // clear, the next call needs WaitFor(2). The round trip in Settle lets surplus completions
    // arrive before the exact comparison. A failed ASSERT leaves just this helper, not the calling
    // test.
    void WaitFor(size_t count) {
        ASSERT_TRUE(agent->Pump([&] { return results.size() >= count; }));
        Settle();
        EXPECT_EQ(results.size(), count);
    }
    CSmsManager& Sms() { return Manager().GetSmsManager(); }
    const std::map<std::wstring, CScheduleSmsMessage>& Cache() { return Sms().GetImpl()->GetScheduleCache(); }
    // at() throws when fewer than i + 1 such requests were recorded, so a request that never went
    // out fails the test instead of reading past the end.
    std::string Body(const std::string& event, size_t i = 0) { return peer.Requests(event).at(i).body; }

    // A list answer with a version, a page size and ids "id0".."id<count-1>".
    static std::string ListAnswer(const std::string& version, int count, const std::string& pageSize = "20") {
        std::string body = "<results><schedule-sms-list version=\"" + version + "\" page-size=\"" + pageSize + "\">";
        // Numbering starts at 100: a count of 45 gives id100 to id144, and a count of 0 gives an
        // empty list.
        for (int i = 0; i < count; ++i) body += "<schedule-sms id=\"id" + std::to_string(100 + i) + "\" type=\"1\"/>";
        return body + "</schedule-sms-list></results>";
    }

    // The fields are year, month, an unused 0, day, hour, minute, second and a last 0. The
    // one-digit values show the zero padding in "2027-01-05 09:03:07".
    const _ZqDateTime kWhen{2027, 1, 0, 5, 9, 3, 7, 0};
    std::vector<CAsyncSmsResult> results;
};

TEST_F(ScheduleSmsTest, EachCommandGoesOutWithItsExactBody) {
    // A row for the method S answers each event that has no row of its own, so one line serves all
    // six commands.
    peer.Answer("S", 200);
    // The flag before the completion picks the event: false sends SSSetScheduleSms and true sends
    // SSSetScheduleCatSms. That is why the first and third calls appear as the two entries of sets
    // below.
    Sms().SetScheduleSms({L"sip:100@qlp.example.cn;p=1", L"tel:13900000001"}, kWhen, L"a<b", 1, false, Record());
    Sms().SetScheduleSms({L"tel:13900000001"}, kWhen, L"x", 0, true, Record());
    Sms().SetScheduleSms({L"tel:13900000001"}, kWhen, L"x", 7, false, Record());
    CScheduleSmsMessage record;
    record.content = L"new";
    record.receivers = {L"tel:13900000002"};
    record.sendTime = kWhen;
    record.type = 0;
    Sms().UpdateScheduleSms(L"id7", record, Record());
    Sms().DeleteScheduleSms({L"id1", L"id2"}, Record());
    Sms().ScheduleSmsIsExceedsLimit(Record());
    WaitFor(6);
    const auto sets = peer.Requests("SSSetScheduleSms");
    ASSERT_EQ(sets.size(), 2u);
    EXPECT_EQ(sets[0].body,
              "<args><schedule-sms send-time=\"2027-01-05 09:03:07\" type=\"1\"><message>a&lt;b</message><receivers>"
              "<receiver uri=\"sip:100@qlp.example.cn;p=1\" /><receiver uri=\"tel:13900000001\" /></receivers>"
              "</schedule-sms></args>");
    // A type other than 0 or 1 writes no type attribute.
    EXPECT_EQ(sets[1].body,
              "<args><schedule-sms send-time=\"2027-01-05 09:03:07\"><message>x</message><receivers>"
              "<receiver uri=\"tel:13900000001\" /></receivers></schedule-sms></args>");
    EXPECT_EQ(Body("SSSetScheduleCatSms"),
              "<args><schedule-sms send-time=\"2027-01-05 09:03:07\" type=\"0\"><message>x</message><receivers>"
              "<receiver uri=\"tel:13900000001\" /></receivers></schedule-sms></args>");
    EXPECT_EQ(Body("SSUpdateScheduleSms"),
              "<args><schedule-sms id=\"id7\" send-time=\"2027-01-05 09:03:07\" type=\"0\"><message>new</message>"
              "<receivers><receiver uri=\"tel:13900000002\" /></receivers></schedule-sms></args>");
    EXPECT_EQ(Body("SSDeleteScheduleSms"),
              "<args><schedule-sms-list><schedule-sms id=\"id1\" /><schedule-sms id=\"id2\" /></schedule-sms-list>"
              "</args>");
    const auto quota = peer.Requests("SSQueryScheduleSmsQuota");
    ASSERT_EQ(quota.size(), 1u);
    // The quota query has no body, so the whole message is compared, with the Call-ID number
    // masked.
    EXPECT_EQ(SmsPeer::WithoutCallId(quota[0].message),
              "S sip:916098834@qlp.example.cn;p=5166 QLP/4.0\r\nF: sip:916098834@qlp.example.cn;p=5166\r\nI: #\r\n"
              "Q: 1 S\r\nN: SSQueryScheduleSmsQuota\r\n\r\n");

    // Fields that form no date are refused before anything is sent.
    peer.Clear();
    // 30 February has each field in its usual range and fails only as a date; the second call
    // covers the all-zero time.
    const _ZqDateTime bad{2027, 2, 0, 30, 9, 0, 0, 0};
    EXPECT_EQ(-5, Sms().SetScheduleSms({L"tel:13900000001"}, bad, L"x", 0, false, Record()));
    EXPECT_EQ(-5, Sms().SetScheduleSms({L"tel:13900000001"}, _ZqDateTime{}, L"x", 0, false, Record()));
    Settle();
    EXPECT_EQ(peer.Count("SSSetScheduleSms"), 0u);
    // Still the six results from before: a refused call reports through its return value and does
    // not run the completion.
    EXPECT_EQ(results.size(), 6u);
}

TEST_F(ScheduleSmsTest, SetAnswersGiveTheirCodesIdsAndLimitKinds) {
    struct Row {
        const char* name;
        int status;
        const char* body;
        int32_t code;
        int32_t limitKind;
        const wchar_t* id;  // null: no "Id"
    } rows[] = {
        {"id under results", 200,
         "<results><schedule-sms-list version=\"9\"/><schedule-sms id=\"s1\" type=\"1\"/></results>", 0, 0, L"s1"},
        {"no schedule-sms", 200, "<results><schedule-sms-list version=\"9\"/></results>", 0, 0, nullptr},
        {"no body", 200, "", 0, 0, nullptr},
        {"not xml", 200, "garbage", 32062001, 0, nullptr},
        {"receiver limit", 486, "<results><error reason=\"receiver-num-limit\"/></results>", 32062486, 5, nullptr},
        {"send time", 486, "<results><error reason=\"sms-send-time\"/></results>", 32062486, 1, nullptr},
        {"range", 486, "<results><error reason=\"sms-send-time-range-out\"/></results>", 32062486, 6, nullptr},
        {"unknown reason", 486, "<results><error reason=\"x\"/></results>", 32062486, 0, nullptr},
        {"sensitive words", 406, "", 32062406, 0, nullptr},
        {"other", 404, "", 32062404, 0, nullptr},
    };
    // In the failing rows the code is 32062000 plus the status, as in 32062486 for 486, while a
    // 200 with unreadable XML gives 32062001. The reason in a 486 body selects the limit kind, and
    // an unknown one leaves it at 0.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        results.clear();
        peer.Answer("SSSetScheduleSms", row.status, row.body);
        Sms().SetScheduleSms({L"tel:13900000001"}, kWhen, L"later", 0, false, Record());
        WaitFor(1);
        EXPECT_EQ(results[0].code, row.code);
        EXPECT_EQ(results[0].limitKind, row.limitKind);
        if (row.id) {
            EXPECT_EQ(results[0].values.at(L"Id"), row.id);
        } else {
            EXPECT_EQ(results[0].values.count(L"Id"), 0u);
        }
    }
    // Of all the rows just the first answer named an id, so one entry was cached. Its text and
    // time come from the request, its version from the list element, and its type from the answer,
    // which says 1 although the request asked for 0.
    ASSERT_EQ(Cache().size(), 1u);
    const CScheduleSmsMessage& entry = Cache().at(L"s1");
    EXPECT_EQ(entry.content, L"later");
    EXPECT_EQ(entry.version, L"9");
    EXPECT_EQ(entry.type, 1);
    EXPECT_EQ(entry.sendTime.day, 5);

    results.clear();
    peer.Silence("SSUpdateScheduleSms");
    Sms().UpdateScheduleSms(L"s1", entry, Record());
    // The clock may move only after the request has reached the peer; the time-out is then that of
    // a request under way.
    ASSERT_TRUE(agent->Pump([&] { return peer.Count("SSUpdateScheduleSms") == 1; }));
    ASSERT_TRUE(TimeOutUntil([&] { return !results.empty(); }));
    EXPECT_EQ(results[0].code, 32032002);
}

TEST_F(ScheduleSmsTest, TheListIsReadInPagesOfDetails) {
    peer.Answer("SSGetScheduleSmsList", 200, ListAnswer("5", 45));
    // Three answers for three pages: 45 ids at 20 a page make 20, 20 and 5. Only the last page
    // brings details, for the last id.
    peer.Answer("SSGetScheduleSms", {{200, "<results><schedule-sms-list/></results>"},
                                     {200, "<results><schedule-sms-list/></results>"},
                                     {200,
                                      "<results><schedule-sms-list><schedule-sms id=\"id144\" version=\"2\" "
                                      "send-time=\"2027-03-04 05:06:07\" type=\"1\"><message>hi</message><receivers>"
                                      "<receiver uri=\"tel:1\"/><receiver uri=\"tel:2\"/></receivers></schedule-sms>"
                                      "</schedule-sms-list></results>"}});
    Sms().GetScheduleSms(Record());
    WaitFor(1);
    EXPECT_EQ(results[0].code, 0);
    EXPECT_EQ(Body("SSGetScheduleSmsList"), "<args><schedule-sms-list version=\"\" /></args>");
    const auto pages = peer.Requests("SSGetScheduleSms");
    ASSERT_EQ(pages.size(), 3u);
    // Each listed id is written as one id="..." attribute and the bodies hold no other equals
    // sign, so counting these signs counts the ids.
    auto ids = [](const std::string& body) { return std::count(body.begin(), body.end(), '='); };
    EXPECT_EQ(ids(pages[0].body), 20);
    EXPECT_EQ(ids(pages[1].body), 20);
    EXPECT_EQ(ids(pages[2].body), 5);
    EXPECT_NE(pages[0].body.find("id=\"id100\""), std::string::npos);
    EXPECT_NE(pages[2].body.find("id=\"id144\""), std::string::npos);
    // The list alone creates the entries; the details are merged into them, so 44 of the 45 have
    // none.
    ASSERT_EQ(Cache().size(), 45u);
    const CScheduleSmsMessage& merged = Cache().at(L"id144");
    EXPECT_EQ(merged.content, L"hi");
    EXPECT_EQ(merged.receivers, (std::vector<std::wstring>{L"tel:1", L"tel:2"}));
    // The listed time fills the same wall-clock fields.
    EXPECT_EQ(merged.sendTime.year, 2027);
    EXPECT_EQ(merged.sendTime.hour, 5);
    EXPECT_EQ(merged.sendTime.second, 7);

    // The same version leaves the cache and asks for the cached ids; an unchanged entry version is not touched.
    peer.Clear();
    results.clear();
    // The answer repeats version 5 but lists one entry and a page size of 3. Had either been taken
    // over, the cache would shrink or the 45 ids would need 15 requests instead of 3.
    peer.Answer("SSGetScheduleSmsList", 200, ListAnswer("5", 1, "3"));
    peer.Answer("SSGetScheduleSms", 200,
                "<results><schedule-sms-list><schedule-sms id=\"id144\" version=\"2\"><message>changed</message>"
                "</schedule-sms></schedule-sms-list></results>");
    Sms().GetScheduleSms(Record());
    WaitFor(1);
    EXPECT_EQ(Body("SSGetScheduleSmsList"), "<args><schedule-sms-list version=\"5\" /></args>");
    EXPECT_EQ(peer.Count("SSGetScheduleSms"), 3u);  // still pages of 20
    EXPECT_EQ(Cache().size(), 45u);
    // The details carry version 2, which the cached entry already has, so the new text is ignored.
    EXPECT_EQ(Cache().at(L"id144").content, L"hi");

    // A new version without entries empties the cache; the details request then names no id. A page size below
    // 1 leaves the page size as it was.
    peer.Clear();
    results.clear();
    peer.Answer("SSGetScheduleSmsList", 200, ListAnswer("6", 0, "0"));
    peer.Answer("SSGetScheduleSms", 200, "<results><schedule-sms-list/></results>");
    Sms().GetScheduleSms(Record());
    WaitFor(1);
    EXPECT_EQ(results[0].code, 0);
    EXPECT_TRUE(Cache().empty());
    EXPECT_EQ(Body("SSGetScheduleSms"), "<args><schedule-sms-list /></args>");
    EXPECT_EQ(Sms().GetImpl()->GetPageSize(), 20);

    // A cached version "0" goes out empty; a failing list ends the chain with its code.
    peer.Clear();
    results.clear();
    // The details answer set above still serves the first chain, since Clear keeps the rows. The
    // second call takes the 500 and stops before asking for details.
    peer.Answer("SSGetScheduleSmsList", {{200, ListAnswer("0", 0)}, {500, ""}});
    Sms().GetScheduleSms(Record());
    WaitFor(1);
    Sms().GetScheduleSms(Record());
    // Results were not cleared between the two calls, so the second one is complete when there are
    // two.
    WaitFor(2);
    EXPECT_EQ(Body("SSGetScheduleSmsList", 1), "<args><schedule-sms-list version=\"\" /></args>");
    EXPECT_EQ(results[1].code, 32012500);
    // A failing page ends the chain with that page's code.
    peer.Clear();
    results.clear();
    // 30 ids at 10 a page would take three requests. The 404 on the second ends the chain, so the
    // third is never sent.
    peer.Answer("SSGetScheduleSmsList", 200, ListAnswer("8", 30, "10"));
    peer.Answer("SSGetScheduleSms", {{200, "<results><schedule-sms-list/></results>"}, {404, ""}});
    Sms().GetScheduleSms(Record());
    WaitFor(1);
    EXPECT_EQ(peer.Count("SSGetScheduleSms"), 2u);
    EXPECT_EQ(results[0].code, 32012404);
}

TEST_F(ScheduleSmsTest, DeletionAndTheQuota) {
    peer.Answer("SSGetScheduleSmsList", 200, ListAnswer("5", 3));
    peer.Answer("SSGetScheduleSms", 200, "<results><schedule-sms-list/></results>");
    Sms().GetScheduleSms(Record());
    WaitFor(1);
    ASSERT_EQ(Cache().size(), 3u);
    peer.Answer("SSDeleteScheduleSms", 200,
                "<results><schedule-sms-list><schedule-sms id=\"id100\"/><schedule-sms id=\"id102\"/>"
                "</schedule-sms-list></results>");
    Sms().DeleteScheduleSms({L"id100", L"id102"}, Record());
    // The result of the list call is still in the vector, so the deletion's own result is the
    // second.
    WaitFor(2);
    EXPECT_EQ(results[1].code, 0);
    // The two ids that request and answer name leave the cache, and id101 between them stays.
    ASSERT_EQ(Cache().size(), 1u);
    EXPECT_EQ(Cache().begin()->first, L"id101");

    struct Row {
        int status;
        const char* body;
        int32_t code;
        const wchar_t* exceeds;  // null: no value
    } rows[] = {
        {200, "", 0, L"0"},
        {486, "<results><error reason=\"sms-non-send-limit\"/></results>", 0, L"1"},
        {486, "<results><error reason=\"sms-daily-limit\"/></results>", 32072486, nullptr},
        {486, "", 32072486, nullptr},
        {500, "", 32072500, nullptr},
    };
    // A 486 for sms-non-send-limit is an answer to the question, so it gives code 0 and the value
    // "1". A 486 with another reason or none is a failure, 32072000 plus the status, and sets no
    // value.
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.status) + row.body);
        results.clear();
        peer.Answer("SSQueryScheduleSmsQuota", row.status, row.body);
        Sms().ScheduleSmsIsExceedsLimit(Record());
        WaitFor(1);
        EXPECT_EQ(results[0].code, row.code);
        if (row.exceeds) {
            EXPECT_EQ(results[0].values.at(L"ExceedsLimit"), row.exceeds);
        } else {
            EXPECT_EQ(results[0].values.count(L"ExceedsLimit"), 0u);
        }
    }
}

}  // namespace
}  // namespace zqbiz
