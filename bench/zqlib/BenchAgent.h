// An initialised agent through the exports for the bridge benchmarks, with its own data folder, deleted (and its
// queued work drained) at the end.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>

#include "zqlib/biz/core/AccountManager.h"
#include "zqlib/biz/core/ProcessContext.h"
#include "zqlib/biz/store/DataFile.h"
#include "zqlib/sys/util/EventQueue.h"
#include "zqlib/sys/util/StringUtil.h"
#include "zqlib/zqlib.h"

namespace quillo::bench {

// Ties an agent's life to a scope: the constructor sets the data folder before creating the agent,
// and the destructor deletes the agent before removing the folder.
class BenchAgent {
  public:
    explicit BenchAgent(const std::string& name)
        : folder(std::filesystem::temp_directory_path() / ("quillo-" + name + "-" + std::to_string(::getpid()))) {
        std::filesystem::create_directories(folder);
        zqbiz::SetDataFolder(zqsys::Utf8ToWide(folder.string()));
        id = ZqCreateAgent();
        const _ZqLogonIdentity identity{L"916098834", nullptr, 1, L"sip:916098834@qlp.example.cn", L"1", L"d", 400};
        ZqAgentInit(id, identity);
    }
    ~BenchAgent() {
        ZqDeleteAgent(id);
        // Runs the work still queued after the deletion; the second call picks up what the first
        // may have queued. The folder goes only after both.
        zqsys::GetEventQueue().Drain();
        zqsys::GetEventQueue().Drain();
        std::filesystem::remove_all(folder);
    }
    // A copy would delete the same agent id and folder a second time.
    BenchAgent(const BenchAgent&) = delete;
    BenchAgent& operator=(const BenchAgent&) = delete;

    // The local session pointer ends here, so use the reference only while this BenchAgent lives.
    zqbiz::CAccountManager& Manager() const {
        zqbiz::CSessionPtr session;
        zqbiz::GetGlobalContext().FindAgent(id, session);
        return *session->GetAccountManager();
    }

    std::filesystem::path folder;
    int32_t id = 0;
};

}  // namespace quillo::bench
