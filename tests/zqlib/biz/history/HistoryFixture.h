// The history tests' fixture: a signed-in harness agent (no connection) with the history feature on, TZ fixed
// to a zone without daylight saving, and helpers that build messages, wait for the worker and read the file
// through a connection of the test's own.
#pragma once

#include <gtest/gtest.h>
#include <time.h>

#include <atomic>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/AgentHarness.h"
#include "tests/support/ScopedEnv.h"
#include "zqlib/biz/core/AccountManager.h"
#include "zqlib/biz/core/ProcessContext.h"
#include "zqlib/biz/history/HistoryManager.h"
#include "zqlib/biz/store/DataFile.h"
#include "zqlib/sys/db/zqDb.h"
#include "zqlib/sys/util/DateTime.h"
#include "zqlib/sys/util/StringUtil.h"

namespace quillo::test {

using zqbiz::CHistoryManager;
using zqbiz::CHistoryManagerImpl;
using zqsys::zqsqlite3::zqDb;
using zqsys::zqsqlite3::zqDbBinder;
using zqsys::zqsqlite3::zqDbReader;

inline const wchar_t* const kOwnUri = AgentHarness::kUri;

class HistoryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        tzset();
        context = std::make_unique<zqbiz::CProcessContext>();
        context->GetGlobalConfiguration().featureFlags = 0x2000000;
        agent = std::make_unique<AgentHarness>(*context, QlpTestPeer::Script{}, false);
        zqbiz::AccountRecord account = Manager().GetLoginManager().GetAccount();
        account.internalId = AgentHarness::kUserId;
        Manager().GetLoginManager().SetAccount(account);
    }
    void TearDown() override {
        agent.reset();
        context.reset();
    }

    zqbiz::CAccountManager& Manager() { return agent->Manager(); }
    CHistoryManager& History() { return Manager().GetHistoryManager(); }
    CHistoryManagerImpl& Impl() { return *History().GetImpl(); }
    std::filesystem::path File() {
        return zqbiz::GetUserDataFilePath(AgentHarness::kUserId, zqbiz::UserFileHistory);
    }

    // Waits until every task queued so far has run (a task of the worker's own that the test waits for).
    void Flush(std::chrono::seconds limit = std::chrono::seconds(60)) {
        auto done = std::make_shared<std::promise<void>>();
        std::future<void> finished = done->get_future();
        CHistoryManagerImpl::Task task;
        task.run = [done](zqDb&) { done->set_value(); };
        task.abandon = [done] { done->set_value(); };
        Impl().PostTask(std::move(task));
        ASSERT_EQ(finished.wait_for(limit), std::future_status::ready);
    }

    // The bodies the worker's connection sees, counted by a task queued now; none when it did not run in time.
    std::optional<int> CountBodiesOnWorker(std::chrono::seconds limit = std::chrono::seconds(60)) {
        auto seen = std::make_shared<std::promise<int>>();
        std::future<int> counted = seen->get_future();
        CHistoryManagerImpl::Task task;
        task.run = [seen](zqDb& connection) {
            int count = -1;
            connection.QueryIntCached(L"SELECT COUNT(*) FROM MessageBody", zqDbBinder(), count);
            seen->set_value(count);
        };
        Impl().PostTask(std::move(task));
        if (counted.wait_for(limit) != std::future_status::ready) return std::nullopt;
        return counted.get();
    }

    // A read-only look at the file on a connection of the test's own (the host's for an in-memory history).
    int Count(const std::wstring& sql, zqDbBinder binder = zqDbBinder()) {
        int value = -1;
        zqDb& connection = *Impl().db;
        zqDbReader r = connection.ExecuteQuery(sql, binder);
        if (r != zqDbReader()) r.GetInt(0, value);
        return value;
    }

    // Runs an asynchronous history operation and pumps the host queue until its callback came.
    zqbiz::QueryMessageResult Await(
        const std::function<void(const zqbiz::HistoryQueryCallback&)>& operation) {
        zqbiz::QueryMessageResult result;
        bool done = false;
        operation([&](zqbiz::QueryMessageResult& r) {
            EXPECT_FALSE(done) << "completed twice";
            result = r;
            done = true;
        });
        EXPECT_TRUE(AgentHarness::Pump([&] { return done; }, 120000));
        return result;
    }
    int AwaitCode(const std::function<void(const zqbiz::HistoryCodeCallback&)>& operation) {
        int code = -1;
        bool done = false;
        operation([&](int c) {
            EXPECT_FALSE(done) << "completed twice";
            code = c;
            done = true;
        });
        EXPECT_TRUE(AgentHarness::Pump([&] { return done; }, 120000));
        return code;
    }
    // The ids of a page, joined by ",".
    static std::wstring Ids(const zqbiz::QueryMessageResult& result) {
        std::wstring ids;
        for (const auto& message : result.Messages) ids += (ids.empty() ? L"" : L",") + message->messageId;
        return ids;
    }

    static zqbiz::CParticipantPtr Party(const std::wstring& uri, const std::wstring& name = L"",
                                        int32_t type = 0) {
        return std::make_shared<zqbiz::CHistoryParticipant>(uri, name, type, L"");
    }

    // A message from sender to receivers at the given local time text ("2024-05-01 10:00:00").
    static zqbiz::CMessagePtr Message(const std::wstring& id, const std::wstring& body,
                                      const zqbiz::CParticipantPtr& sender,
                                      const std::vector<zqbiz::CParticipantPtr>& receivers, int32_t kind = 1,
                                      const std::wstring& time = L"2024-05-01 10:00:00", int32_t status = 0) {
        auto message = std::make_shared<zqbiz::CMessage>();
        message->messageId = id;
        message->text = body;
        message->sender = sender;
        message->participants = receivers;
        message->kind = kind;
        message->status = status;
        zqsys::TimeValue t;
        EXPECT_TRUE(zqsys::ParseDateTime(time, t));
        message->time = t.GetCount();
        return message;
    }

    ScopedEnv tz{"TZ", "Asia/Shanghai"};
    std::unique_ptr<zqbiz::CProcessContext> context;
    std::unique_ptr<AgentHarness> agent;
};

}  // namespace quillo::test
