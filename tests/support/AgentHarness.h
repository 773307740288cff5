// AgentHarness: an initialised agent as the business managers see it after sign-in, for tests of any manager.
// It creates the agent in a process context of the test's own (so ids start at 1), initialises it with a logon
// identity, keeps its files in a private data folder, connects the agent's own QLP stack to a scripted QLP peer
// (tests/support/QlpTestPeer) on 127.0.0.1, hands the user agent to the CSapManager and marks the agent
// registered. The test thread stands in for the host thread: Pump drains the host queue there, Tick runs the
// agents' timers.
//
// Time: install one ManualQlpClock in the test before creating harnesses; it drives the connections' time-outs and
// the agent timers alike. Header-only; include it from a test executable that links zqlib_biz.
//
//   ManualQlpClock clock;
//   CProcessContext context;
//   AgentHarness agent(context, [](const std::string& m) { return QlpTestPeer::Reply{{QlpTestPeer::Answer(m, 200, "OK")}}; });
//   agent.Sap().SendRequest(agent.Sap().CreateRequest(L"S"), handler);
//   agent.Pump([&] { return done; });
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "tests/support/EventWait.h"
#include "tests/support/HostQueue.h"
#include "tests/support/QlpTestPeer.h"
#include "zqlib/biz/core/AccountManager.h"
#include "zqlib/biz/core/LogonIdentity.h"
#include "zqlib/biz/core/ProcessContext.h"
#include "zqlib/biz/store/DataFile.h"
#include "zqlib/sys/util/EventQueue.h"
#include "zqlib/sys/util/StringUtil.h"

namespace quillo::test {

class AgentHarness {
  public:
    // The signed-in user every harness agent has.
    static constexpr const wchar_t* kUri = L"sip:916098834@qlp.example.cn;p=5166";
    static constexpr const wchar_t* kSid = L"916098834";
    static constexpr const wchar_t* kUserId = L"288651234";

    // With connect false the agent stays without connection (unregistered, no user agent).
    explicit AgentHarness(zqbiz::CProcessContext& context, QlpTestPeer::Script script = {}, bool connect = true)
        : m_context(context), peer(std::move(script)) {
        static std::atomic<int> serial{0};
        dataFolder = std::filesystem::temp_directory_path() /
                     ("quillo-agent-" + std::to_string(::getpid()) + "-" + std::to_string(++serial));
        std::filesystem::remove_all(dataFolder);
        std::filesystem::create_directories(dataFolder);
        zqbiz::SetDataFolder(zqsys::Utf8ToWide(dataFolder.string()));

        id = context.CreateAgent();
        const _ZqLogonIdentity identity{kSid, nullptr, 1, kUri, kUserId, L"digest", 400};
        EXPECT_EQ(0, context.InitAgent(id, identity));
        EXPECT_TRUE(context.FindAgent(id, session));
        zqbiz::CUser& user = *Manager().GetUserManager().GetUser();
        user.SetUri(std::wstring(kUri));
        user.SetSid(kSid);
        user.SetUserId(kUserId);
        if (connect) Connect();
    }

    ~AgentHarness() {
        if (m_context.FindAgent(id, session)) m_context.DeleteAgent(id);
        session.reset();
        zqsys::GetEventQueue().Drain();
        peer.Stop();
        std::filesystem::remove_all(dataFolder);
    }
    AgentHarness(const AgentHarness&) = delete;
    AgentHarness& operator=(const AgentHarness&) = delete;

    // Connects the agent's stack to the peer, hands the user agent over and marks the agent registered.
    void Connect() {
        peer.Start();
        zqprotocol::qlp::TQlpConnectSetting setting;
        setting.type = 1;
        setting.server = L"127.0.0.1";
        setting.port = peer.Port();
        boost::shared_ptr<zqprotocol::qlp::CQlpUserAgent> userAgent;
        bool done = false;
        Manager().GetQlpStack().Connect(setting, [&](const zqprotocol::qlp::TQlpConnectionResult& result) {
            userAgent = result.userAgent;
            done = true;
        });
        ASSERT_TRUE(Pump([&] { return done; }));
        ASSERT_TRUE(userAgent);
        Sap().SetUserAgent(userAgent);
        Sap().SetRegistered(true);
    }

    zqbiz::CAccountManager& Manager() { return *session->GetAccountManager(); }
    zqbiz::CSapManager& Sap() { return Manager().GetSapManager(); }

    // Drains the host queue on this thread until done() holds; false after timeoutMs.
    static bool Pump(const std::function<bool()>& done, int timeoutMs = kEventWaitMs) {
        return PumpHostQueue(done, timeoutMs);
    }
    // Pushes bytes from the peer, waiting until the peer has taken the agent's connection.
    bool Push(const std::string& bytes) {
        const auto end = std::chrono::steady_clock::now() + kEventWait;
        while (!peer.Push(bytes)) {
            if (std::chrono::steady_clock::now() >= end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }
    // The host's timer pump.
    void Tick() { m_context.TickAgentTimers(); }

  private:
    zqbiz::CProcessContext& m_context;

  public:
    QlpTestPeer peer;
    std::filesystem::path dataFolder;
    int32_t id = 0;
    zqbiz::CSessionPtr session;
};

}  // namespace quillo::test
