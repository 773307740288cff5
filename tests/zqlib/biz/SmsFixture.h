// The signed-in agent the SMS, direct-SMS and IVR tests share: on the scripted SmsPeer under a manual clock, with
// the history open and a contact list of buddies, a chat friend and a tel contact. Header-only.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/AgentHarness.h"
#include "tests/support/ManualQlpClock.h"
#include "tests/zqlib/biz/SmsPeer.h"
#include "zqlib/biz/contact/ContactManager.h"
#include "zqlib/biz/core/ProcessContext.h"
#include "zqlib/biz/history/HistoryManager.h"
#include "zqlib/sys/util/StringUtil.h"
#include "zqlib/sys/xml/XmlDocument.h"

namespace zqbiz {

// The process feature bit that switches the message history on.
inline constexpr uint32_t kTestHistoryFeature = 0x2000000;

inline const char kSmsContactList[] =
    "<results><user-info><contact-list version=\"7\">"
    "<buddy-lists><buddy-list id=\"3\" name=\"Friends\"/></buddy-lists>"
    "<buddies><b i=\"100\" u=\"sip:100@qlp.example.cn;p=1\" n=\"Ann\" l=\"3\" r=\"1\"/>"
    "<b i=\"101\" u=\"sip:101@qlp.example.cn;p=1\" n=\"Bob\" l=\"3\" r=\"1\"/>"
    "<b i=\"102\" u=\"tel:13800000102\" n=\"Cid\" l=\"3\" r=\"1\"/></buddies>"
    "<chat-friends><c i=\"200\" u=\"sip:200@qlp.example.cn;p=1\"/></chat-friends>"
    "</contact-list></user-info></results>";

class SmsAgentTest : public ::testing::Test {
  protected:
    void SetUp() override {
        context.GetGlobalConfiguration().featureFlags = kTestHistoryFeature;
        agent = std::make_unique<quillo::test::AgentHarness>(context, peer.Script());
        AccountRecord account = agent->Manager().GetLoginManager().GetAccount();
        account.internalId = quillo::test::AgentHarness::kUserId;
        agent->Manager().GetLoginManager().SetAccount(account);
        ASSERT_TRUE(agent->Manager().GetHistoryManager().Initialize());
        const auto document = std::make_unique<zqsys::xml::CXmlDocument>();
        document->Parse(zqsys::Utf8ToWide(kSmsContactList));
        agent->Manager().GetContactManager().ApplyRegisteredContactList(document->FirstChildElement());
    }

    CAccountManager& Manager() { return agent->Manager(); }
    CContactCollection& Collection() { return Manager().GetContactManager().GetCollection(); }

    // A round trip on the connection, so that whatever the peer sent before has been handled.
    void Settle() {
        bool done = false;
        peer.Answer("Settle", 200);
        auto request = agent->Sap().CreateRequest(L"S");
        request->AddHeader(new zqprotocol::qlp::CQlpEventHeader(L"Settle"));
        agent->Sap().SendRequest(request, [&](const auto&) { done = true; });
        ASSERT_TRUE(agent->Pump([&] { return done; }));
    }
    // Moves the clock past the transaction time-out until cond holds.
    bool TimeOutUntil(const std::function<bool()>& cond) {
        for (int i = 0; i < 3; ++i) {
            clock.Set(clock.Now() + 91'000);
            if (agent->Pump(cond, 2000)) return true;
        }
        return false;
    }
    // The history records of a kind, oldest first (waits for the worker).
    std::vector<CMessagePtr> History(int32_t kind) {
        std::vector<CMessagePtr> records;
        bool done = false;
        Manager().GetHistoryManager().QueryMessagesByType(kind, 0, 50, [&](QueryMessageResult& result) {
            records = result.Messages;
            done = true;
        });
        EXPECT_TRUE(agent->Pump([&] { return done; }, 30000));
        return records;
    }
    void SetSaveHistory(bool on) { Manager().GetConfigurationManager().GetSet().user.SaveMessage = on; }

    quillo::test::ManualQlpClock clock;
    CProcessContext context;
    quillo::test::SmsPeer peer;
    std::unique_ptr<quillo::test::AgentHarness> agent;
};

}  // namespace zqbiz
