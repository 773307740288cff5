// The file-share tests' agent: the conversation tests' signed-in agent (main connection and chat server played by
// ChatPeers, three buddies, a recording history) with the file-share settings of a test (own address 10.0.0.7,
// fake session clock), a private folder for files and a log of the file-transfer signal.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/zqlib/biz/conversation/ConversationFixture.h"
#include "zqlib/biz/fileshare/FileShareManager.h"
#include "zqlib/biz/fileshare/FileShareSettings.h"
#include "zqlib/biz/fileshare/ShareContentBodies.h"

namespace quillo::test {

class FileShareTest : public ConversationTest {
  public:
    static constexpr const wchar_t* kTransferId = L"0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0";

    void SetUp() override {
        ConversationTest::SetUp();
        zqbiz::TFileShareSettings settings;
        settings.localAddresses = [] { return std::vector<std::wstring>{L"10.0.0.7"}; };
        zqbiz::SetFileShareSettings(settings);
        folder = agent->dataFolder / "files";
        std::filesystem::create_directories(folder);
        fileLink = Files().fileTransferSignal.connect([this](const zqbiz::TFileTransferArgs& a) {
            transfers.push_back(a);
            Log("transfer " + zqsys::WideToUtf8(a.transferId) + " dialog " + std::to_string(a.dialogId) + " contact " +
                std::to_string(a.contactId) + " state " + std::to_string(a.state) + " reason " +
                std::to_string(a.reason));
        });
    }
    void TearDown() override {
        fileLink.disconnect();
        zqbiz::ResetFileShareSettings();
    }

    zqbiz::CFileShareManager& Files() { return agent->Manager().GetFileShareManager(); }
    zqbiz::CFileShareManagerImpl& FilesImpl() { return *Files().GetImpl(); }

    std::filesystem::path WriteFile(const std::string& name, const std::string& bytes) {
        const std::filesystem::path path = folder / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    std::wstring Wide(const std::filesystem::path& path) { return zqsys::Utf8ToWide(path.string()); }

    // The attribute's value in a body text; empty when absent.
    static std::string Attr(const std::string& body, const std::string& name) {
        const std::string key = " " + name + "=\"";
        const size_t start = body.find(key);
        if (start == std::string::npos) return {};
        const size_t value = start + key.size();
        const size_t end = body.find('"', value);
        return end == std::string::npos ? std::string() : body.substr(value, end - value);
    }
    static std::string StartLine(const std::string& message) { return message.substr(0, message.find("\r\n")); }

    // Lets the transfer timers run: the QLP clock moves on and the agent's timers tick.
    void AdvanceSeconds(int seconds) {
        for (int i = 0; i < seconds; ++i) {
            clock.Set(clock.Now() + 1000);
            agent->Tick();
        }
    }

    std::filesystem::path folder;
    boost::signals2::scoped_connection fileLink;
    std::vector<zqbiz::TFileTransferArgs> transfers;
};

}  // namespace quillo::test
