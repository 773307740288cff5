// SMS from the real client through the local service: A sends an SMS to B, whose client receives the text from
// A; a list of three receivers stops at the second, which is at its daily limit, naming it; a refusal (403) of
// the first receiver lets the chain go on to the others; an SMS to A's personal group reaches B, a member. A
// schedules SMS, lists, changes and deletes them and meets the quota; A's direct SMS is refused until the service
// grants the ability, then reaches B's phone.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <utility>
#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/ClientDriver.h"
#include "tests/support/ManualQlpClock.h"
#include "zqlib/biz/conversation/ConversationManager.h"
#include "zqlib/biz/core/LoginManager.h"
#include "zqlib/biz/config/GlobalConfiguration.h"
#include "zqlib/biz/directsms/DirectSmsManager.h"
#include "zqlib/biz/pgroup/PGroupManager.h"
#include "zqlib/biz/sms/SmsManager.h"
#include "zqlib/sys/util/StringUtil.h"

namespace quillo::e2e {
namespace {

using namespace zqbiz;

constexpr const wchar_t* kBob = L"sip:900002@example.com;p=100002";
constexpr const wchar_t* kLee = L"sip:900003@example.com;p=100003";
constexpr const wchar_t* kGroup = L"sip:PG5001@example.com";

class SmsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        sim::TSimSeed seed = DemoSeed();
        seed.users[1].verification.sso = "none";
        if (withGroup) {
            // A's group with B and 100003, who is no user of the service.
            sim::TSimPersonalGroup group;
            group.uri = zqsys::WideToUtf8(kGroup);
            group.name = "周末爬山";
            for (const char* member : {"100001", "100002", "100003"}) {
                group.members.emplace_back();
                group.members.back().userId = member;
            }
            group.members[0].identity = 1;
            seed.personalGroups.push_back(group);
        }
        a = std::make_unique<CClientDriver>(
            std::filesystem::temp_directory_path() / ("quillo-e2e-sms-" + std::to_string(::getpid())), seed);
        ASSERT_EQ(a->StartError(), "");
        if (withGroup) a->context.GetGlobalConfiguration().featureFlags |= kPGroupFeatureFlag;
        ASSERT_TRUE(a->CreateAgent("900001", "demo-pass-1"));
        ASSERT_EQ(a->Logon(), LoginStateSignedIn);
        b = std::make_unique<CClientDriver>(*a);
        ASSERT_TRUE(b->CreateAgent("900002", "demo-pass-2"));
        ASSERT_EQ(b->Logon(), LoginStateSignedIn);
        links.emplace_back(b->Manager().GetConversationManager().OnMessageReceived.connect(
            [this](const CImDialogPtr&, const CImMessagePtr& m) {
                received.push_back(m->sender ? m->sender->Uri().GetText() + L" " + m->text : m->text);
            }));
    }
    void TearDown() override {
        links.clear();
        b.reset();
        a.reset();
    }

    // Sends content to the receivers from A; the completion's result (code -100 when none came).
    CAsyncSmsResult Send(const std::vector<std::wstring>& receivers, const std::wstring& content) {
        CAsyncSmsResult result;
        result.code = -100;
        int calls = 0;
        EXPECT_EQ(a->Manager().GetSmsManager().SendSms(receivers, content, false,
                                                       [&](const CAsyncSmsResult& r) {
                                                           result = r;
                                                           ++calls;
                                                       }),
                  0);
        EXPECT_TRUE(a->Pump([&] { return calls > 0; }));
        a->Pump([] { return false; }, 100);  // a second completion would arrive meanwhile
        EXPECT_EQ(calls, 1);
        return result;
    }
    // Runs start (which gets the completion) on A and waits for its one result.
    CAsyncSmsResult Wait(const std::function<int(const SmsCompletion&)>& start) {
        CAsyncSmsResult result;
        result.code = -100;
        int calls = 0;
        EXPECT_EQ(start([&](const CAsyncSmsResult& r) {
                      result = r;
                      ++calls;
                  }),
                  0);
        EXPECT_TRUE(a->Pump([&] { return calls > 0; }));
        a->Pump([] { return false; }, 100);
        EXPECT_EQ(calls, 1);
        return result;
    }
    // A's direct SMS; (code, limit kind), code -100 when no completion came.
    std::pair<int32_t, int32_t> SendDirect(const std::vector<std::wstring>& numbers, const std::wstring& content) {
        std::pair<int32_t, int32_t> result{-100, -100};
        int calls = 0;
        EXPECT_EQ(a->Manager().GetDirectSmsManager().GetImpl()->SendDirectSms(content, numbers, false,
                                                                               [&](int32_t code, int32_t kind) {
                                                                                   result = {code, kind};
                                                                                   ++calls;
                                                                               }),
                  0);
        EXPECT_TRUE(a->Pump([&] { return calls > 0; }));
        a->Pump([] { return false; }, 100);
        EXPECT_EQ(calls, 1);
        return result;
    }
    std::vector<std::string> Targets() const {
        std::vector<std::string> out;
        for (const sim::TSimSms& sms : a->service->SentSms()) out.push_back(sms.target + " " + std::to_string(sms.status));
        return out;
    }

    bool withGroup = false;  // a fixture of its own seeds a personal group and loads the groups
    test::ManualQlpClock clock;
    std::unique_ptr<CClientDriver> a, b;
    std::vector<std::wstring> received;
    std::vector<boost::signals2::scoped_connection> links;
};

TEST_F(SmsTest, AnSmsToBReachesBsClient) {
    const CAsyncSmsResult result = Send({kBob}, L"晚上七点见");
    EXPECT_EQ(result.code, 0);
    EXPECT_TRUE(result.values.empty());
    ASSERT_TRUE(a->Pump([&] { return received.size() == 1; }));
    EXPECT_EQ(received[0], L"sip:900001@example.com;p=100001 晚上七点见");
    const auto sent = a->service->SentSms();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].from, "100001");
    EXPECT_EQ(sent[0].event, "SendSMS");
    EXPECT_EQ(sent[0].text, "晚上七点见");
    EXPECT_TRUE(sent[0].delivered);
}

class SmsGroupTest : public SmsTest {
  protected:
    void SetUp() override {
        withGroup = true;
        SmsTest::SetUp();
    }
};

TEST_F(SmsGroupTest, AnSmsToAPersonalGroupReachesTheOtherMembersWhoAreUsers) {
    ASSERT_TRUE(a->Pump([&] { return a->Manager().GetPGroupManager().FindGroupByUri(kGroup) != nullptr; }));
    const CAsyncSmsResult result = Send({kGroup}, L"周六早上八点集合");
    EXPECT_EQ(result.code, 0);
    ASSERT_TRUE(a->Pump([&] { return received.size() == 1; }));
    EXPECT_EQ(received[0], L"sip:900001@example.com;p=100001 周六早上八点集合");
    const auto sent = a->service->SentSms();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].target, zqsys::WideToUtf8(kGroup));
    EXPECT_EQ(sent[0].event, "PGSendSMS");
    EXPECT_EQ(sent[0].status, 200);
    EXPECT_TRUE(sent[0].delivered);
    a->Pump([] { return false; }, 200);  // a second copy would arrive meanwhile
    EXPECT_EQ(received.size(), 1u);
}

TEST_F(SmsTest, AListStopsAtAReceiverAtItsDailyLimitAndARefusalLetsItGoOn) {
    // Lee is at the daily limit: the chain stops there, naming its place; the third receiver gets nothing.
    a->service->SetSmsAnswer("sip:900003@example.com;p=100003", {486, "sms-daily-limit"});
    CAsyncSmsResult result = Send({kBob, kLee, L"tel:13800000009"}, L"list");
    EXPECT_EQ(result.code, SmsOpSend * 10000 + 2486);
    EXPECT_EQ(result.limitKind, 1);
    EXPECT_EQ(result.values[L"Index"], L"1");
    EXPECT_EQ(Targets(), (std::vector<std::string>{"sip:900002@example.com;p=100002 200",
                                                   "sip:900003@example.com;p=100003 486"}));
    ASSERT_TRUE(a->Pump([&] { return received.size() == 1; }));

    // Bob refuses (403): that counts as sent, and the chain goes on to the last receiver, which succeeds.
    a->service->ClearSmsAnswers();
    a->service->SetSmsAnswer("sip:900002@example.com;p=100002", {403});
    result = Send({kBob, L"tel:13800000009"}, L"again");
    EXPECT_EQ(result.code, 0);
    EXPECT_TRUE(result.values.empty());
    EXPECT_EQ(Targets().size(), 4u);
    EXPECT_EQ(Targets().back(), "tel:13800000009 200");
    // A monthly limit on the last receiver: no "Index", limit kind 2.
    a->service->SetSmsAnswer("tel:13800000009", {486, "sms-monthly-limit"});
    result = Send({kLee, L"tel:13800000009"}, L"third");
    EXPECT_EQ(result.code, SmsOpSend * 10000 + 2486);
    EXPECT_EQ(result.limitKind, 2);
    EXPECT_EQ(result.values.count(L"Index"), 0u);
    EXPECT_EQ(received.size(), 1u);
}

TEST_F(SmsTest, AScheduledSmsIsSetListedChangedAndDeleted) {
    CSmsManager& sms = a->Manager().GetSmsManager();
    CAsyncSmsResult result = Wait([&](const SmsCompletion& done) { return sms.ScheduleSmsIsExceedsLimit(done); });
    EXPECT_EQ(result.code, 0);
    EXPECT_EQ(result.values[L"ExceedsLimit"], L"0");

    const _ZqDateTime morning{2031, 3, 0, 1, 8, 30, 0, 0};
    result = Wait([&](const SmsCompletion& done) {
        return sms.SetScheduleSms({kBob, L"tel:13800000009"}, morning, L"明天<开会>", 0, false, done);
    });
    EXPECT_EQ(result.code, 0);
    const std::wstring first = result.values[L"Id"];
    ASSERT_FALSE(first.empty());
    result = Wait([&](const SmsCompletion& done) {
        return sms.SetScheduleSms({kLee}, _ZqDateTime{2031, 12, 0, 31, 23, 59, 59, 0}, L"新年好", 1, true, done);
    });
    EXPECT_EQ(result.code, 0);
    const std::wstring second = result.values[L"Id"];
    auto kept = a->service->ScheduledSms("100001");
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].sendTime, "2031-03-01 08:30:00");
    EXPECT_EQ(kept[0].type, "0");
    EXPECT_EQ(kept[0].content, "明天<开会>");
    EXPECT_EQ(kept[0].receivers, (std::vector<std::string>{"sip:900002@example.com;p=100002", "tel:13800000009"}));
    EXPECT_EQ(kept[1].type, "1");

    // The list and its details fill the cache with what was set, fields as entered.
    result = Wait([&](const SmsCompletion& done) { return sms.GetScheduleSms(done); });
    EXPECT_EQ(result.code, 0);
    auto cache = sms.GetImpl()->GetScheduleCache();
    ASSERT_EQ(cache.size(), 2u);
    const CScheduleSmsMessage& listed = cache[first];
    EXPECT_EQ(listed.content, L"明天<开会>");
    EXPECT_EQ(listed.receivers, (std::vector<std::wstring>{kBob, L"tel:13800000009"}));
    EXPECT_EQ((std::vector<int>{listed.sendTime.year, listed.sendTime.month, listed.sendTime.day,
                                listed.sendTime.hour, listed.sendTime.minute, listed.sendTime.second}),
              (std::vector<int>{2031, 3, 1, 8, 30, 0}));
    EXPECT_EQ(cache[second].content, L"新年好");
    EXPECT_EQ(cache[second].type, 1);

    // A change reaches the service and the next listing.
    CScheduleSmsMessage changed = listed;
    changed.content = L"改到九点";
    changed.sendTime.hour = 9;
    changed.receivers = {kBob};
    result = Wait([&](const SmsCompletion& done) { return sms.UpdateScheduleSms(first, changed, done); });
    EXPECT_EQ(result.code, 0);
    result = Wait([&](const SmsCompletion& done) { return sms.GetScheduleSms(done); });
    EXPECT_EQ(result.code, 0);
    cache = sms.GetImpl()->GetScheduleCache();
    EXPECT_EQ(cache[first].content, L"改到九点");
    EXPECT_EQ(cache[first].sendTime.hour, 9);
    EXPECT_EQ(cache[first].receivers, (std::vector<std::wstring>{kBob}));
    EXPECT_EQ(a->service->ScheduledSms("100001")[0].sendTime, "2031-03-01 09:30:00");

    // Deleting the second leaves the first, in the cache and on the service.
    result = Wait([&](const SmsCompletion& done) { return sms.DeleteScheduleSms({second}, done); });
    EXPECT_EQ(result.code, 0);
    EXPECT_EQ(sms.GetImpl()->GetScheduleCache().count(second), 0u);
    kept = a->service->ScheduledSms("100001");
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].id, zqsys::WideToUtf8(first));

    // Changing one the service no longer keeps is refused.
    result = Wait([&](const SmsCompletion& done) { return sms.UpdateScheduleSms(second, changed, done); });
    EXPECT_EQ(result.code, SmsOpScheduleUpdate * 10000 + 2404);

    // At the quota: the query says so and a further SMS is refused, naming the limit.
    a->service->SetScheduleSmsLimit(1);
    result = Wait([&](const SmsCompletion& done) { return sms.ScheduleSmsIsExceedsLimit(done); });
    EXPECT_EQ(result.code, 0);
    EXPECT_EQ(result.values[L"ExceedsLimit"], L"1");
    result = Wait([&](const SmsCompletion& done) {
        return sms.SetScheduleSms({kBob}, morning, L"one more", 0, false, done);
    });
    EXPECT_EQ(result.code, SmsOpScheduleSet * 10000 + 2486);
    EXPECT_EQ(result.limitKind, 4);

    // Fields that form no date are refused before anything goes out.
    const size_t before = a->service->Transcript().size();
    EXPECT_EQ(sms.SetScheduleSms({kBob}, _ZqDateTime{2031, 13, 0, 1, 8, 0, 0, 0}, L"never", 0, false, {}), -5);
    a->Pump([] { return false; }, 100);
    EXPECT_EQ(a->service->Transcript().size(), before);
    EXPECT_EQ(a->service->ScheduledSms("100001").size(), 1u);
}

TEST_F(SmsTest, ADirectSmsGoesOutOnceTheServiceGrantsTheAbility) {
    std::vector<std::pair<std::wstring, std::wstring>> outside;  // (number, text) B received outside a dialog
    links.emplace_back(b->Manager().GetConversationManager().OnMessageReceivedOutside.connect(
        [&](const CImMessagePtr& m, const std::wstring& number) { outside.emplace_back(number, m->text); }));

    // Not granted: the send waits for the ability query, whose refusal completes it.
    EXPECT_EQ(SendDirect({L"13800000002"}, L"refused"), std::make_pair(32122403, 0));
    EXPECT_TRUE(a->service->SentSms().empty());

    a->service->SetDirectSmsAbility("100001", 200);
    EXPECT_EQ(SendDirect({L"13800000002"}, L"直达短信"), std::make_pair(0, 0));
    ASSERT_TRUE(b->Pump([&] { return outside.size() == 1; }));
    EXPECT_EQ(outside[0], std::make_pair(std::wstring(L"13800000001"), std::wstring(L"直达短信")));
    auto sent = a->service->SentSms();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].event, "SendDirectSMS");
    EXPECT_EQ(sent[0].target, "tel:13800000002");
    EXPECT_TRUE(sent[0].delivered);

    // Several numbers (an empty one left out): one at its hourly limit fails the send, naming the limit; the
    // others went out.
    a->service->SetSmsAnswer("tel:13900000007", {486, "sms-hour-limit"});
    EXPECT_EQ(SendDirect({L"13800000002", L"", L"13900000007", L"13900000008"}, L"群发"),
              std::make_pair(32092200, 4));
    sent = a->service->SentSms();
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[1].target + " " + std::to_string(sent[1].status), "tel:13800000002 200");
    EXPECT_EQ(sent[2].target + " " + std::to_string(sent[2].status), "tel:13900000007 486");
    EXPECT_EQ(sent[3].target + " " + std::to_string(sent[3].status), "tel:13900000008 200");
    ASSERT_TRUE(b->Pump([&] { return outside.size() == 2; }));
    EXPECT_EQ(outside[1].second, L"群发");

    // The service withdraws the ability: the client's next send meets 422, asks again and is refused.
    a->service->SetDirectSmsAbility("100001", 403);
    EXPECT_EQ(SendDirect({L"13800000002"}, L"withdrawn"), std::make_pair(32122403, 0));
    EXPECT_EQ(a->service->SentSms().size(), 4u);
    EXPECT_FALSE(a->Manager().GetDirectSmsManager().GetImpl()->IsAllowed());
}

}  // namespace
}  // namespace quillo::e2e
