// A program that saves generated messages into a signed-in agent's history until it is killed, for the crash
// tests. Argument: the data folder. Every 25 saves it queues a task behind them; when that task runs (so the
// saves before it are committed) it prints "committed <number of saved messages>" on stdout.
#include <unistd.h>

#include <cstdio>
#include <future>
#include <memory>
#include <string>

#include "tests/support/GeneratedHistoryMessages.h"
#include "zqlib/biz/core/AccountManager.h"
#include "zqlib/biz/core/LogonIdentity.h"
#include "zqlib/biz/core/ProcessContext.h"
#include "zqlib/biz/core/Session.h"
#include "zqlib/biz/history/HistoryManager.h"
#include "zqlib/biz/store/DataFile.h"
#include "zqlib/sys/util/DateTime.h"
#include "zqlib/sys/util/StringUtil.h"

namespace {
constexpr const wchar_t* kUri = L"sip:916098834@qlp.example.cn;p=5166";
}

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    zqbiz::SetDataFolder(zqsys::Utf8ToWide(argv[1]));
    zqbiz::CProcessContext context;
    context.GetGlobalConfiguration().featureFlags = 0x2000000;
    const int id = context.CreateAgent();
    const _ZqLogonIdentity identity{L"916098834", nullptr, 1, kUri, L"288651234", L"digest", 400};
    if (context.InitAgent(id, identity) != 0) return 3;
    zqbiz::CSessionPtr session;
    if (!context.FindAgent(id, session)) return 4;
    zqbiz::CAccountManager& manager = *session->GetAccountManager();
    manager.GetUserManager().GetUser()->SetUri(std::wstring(kUri));
    zqbiz::AccountRecord account = manager.GetLoginManager().GetAccount();
    account.internalId = L"288651234";
    manager.GetLoginManager().SetAccount(account);
    zqbiz::CHistoryManager& history = manager.GetHistoryManager();
    if (!history.Initialize()) return 5;

    quillo::test::HistoryGenerator generator(99, kUri);
    const std::vector<zqbiz::CParticipantPtr> parties = quillo::test::GeneratedParticipants(generator);
    std::printf("ready\n");
    std::fflush(stdout);
    int saved = 0;
    for (;;) {
        for (const quillo::test::GeneratedMessage& m : generator.Generate(25)) {
            const zqbiz::CMessagePtr message = quillo::test::GeneratedHistoryMessage(m, parties);
            if (!history.SaveMessage(message)) return 6;
            ++saved;
        }
        zqbiz::CHistoryManagerImpl::Task task;
        const int reached = saved;
        task.run = [reached](zqsys::zqsqlite3::zqDb&) {
            std::printf("committed %d\n", reached);
            std::fflush(stdout);
        };
        history.GetImpl()->PostTask(std::move(task));
        // Keep the queue short so that the kill finds saves in flight rather than a long backlog.
        if (saved % 500 == 0) {
            auto done = std::make_shared<std::promise<void>>();
            std::future<void> finished = done->get_future();
            zqbiz::CHistoryManagerImpl::Task wait;
            wait.run = [done](zqsys::zqsqlite3::zqDb&) { done->set_value(); };
            wait.abandon = [done] { done->set_value(); };
            history.GetImpl()->PostTask(std::move(wait));
            finished.wait();
        }
    }
}
