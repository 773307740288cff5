// SMS from the real client through the local service: A sends an SMS to B, whose client receives the text from
// A; a list of three receivers stops at the second, which is at its daily limit, naming it; a refusal (403) of
// the first receiver lets the chain go on to the others.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/ClientDriver.h"
#include "tests/support/ManualQlpClock.h"
#include "zqlib/biz/conversation/ConversationManager.h"
#include "zqlib/biz/core/LoginManager.h"
#include "zqlib/biz/sms/SmsManager.h"

namespace quillo::e2e {
namespace {

using namespace zqbiz;

constexpr const wchar_t* kBob = L"sip:900002@example.com;p=100002";
constexpr const wchar_t* kLee = L"sip:900003@example.com;p=100003";

class SmsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        sim::TSimSeed seed = DemoSeed();
        seed.users[1].verification.sso = "none";
        a = std::make_unique<CClientDriver>(
            std::filesystem::temp_directory_path() / ("quillo-e2e-sms-" + std::to_string(::getpid())), seed);
        ASSERT_EQ(a->StartError(), "");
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
    std::vector<std::string> Targets() const {
        std::vector<std::string> out;
        for (const sim::TSimSms& sms : a->service->SentSms()) out.push_back(sms.target + " " + std::to_string(sms.status));
        return out;
    }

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

TEST_F(SmsTest, AListStopsAtAReceiverAtItsDailyLimitAndARefusalLetsItGoOn) {
    // Lee is at the daily limit: the chain stops there, naming its place; the third receiver gets nothing.
    a->service->SetSmsAnswer("sip:900003@example.com;p=100003", {486, "sms-daily-limit"});
    CAsyncSmsResult result = Send({kBob, kLee, L"tel:13800000009"}, L"list");
    EXPECT_EQ(result.code, 1);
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
    EXPECT_EQ(result.code, 1);
    EXPECT_EQ(result.limitKind, 2);
    EXPECT_EQ(result.values.count(L"Index"), 0u);
    EXPECT_EQ(received.size(), 1u);
}

}  // namespace
}  // namespace quillo::e2e
