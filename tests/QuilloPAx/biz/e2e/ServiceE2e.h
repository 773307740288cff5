// The fixture of the end-to-end tests of the contacts and groups UI: the local service run in this process from a
// private folder, the client's Client.config pointed at it, and the client under test, stopped before the service.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "sim/lib/SimSeed.h"
#include "tests/QuilloPAx/UI/PaxUiTest.h"
#include "tests/QuilloPAx/e2e/ClientUnderTest.h"

namespace quillo::test {

class ServiceE2e : public PaxUi {
protected:
    // User A of the demo seed, as the client signs in.
    static constexpr wchar_t kSidA[] = L"900001";
    static constexpr wchar_t kPasswordA[] = L"demo-pass-1";

    void TearDown() override {
        client.reset();
        service.Stop();
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
        PaxUi::TearDown();
    }

    // Starts the service in a fresh folder named after the test and points Client.config at it.
    void StartService(const std::string& name, sim::TSimStartOptions options) {
        folder = std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid()));
        std::filesystem::remove_all(folder);
        options.dataDir = folder / "service";
        const sim::TSimStartResult started = service.Start(options);
        ASSERT_EQ(started.code, 0) << started.message;
        WriteClientConfig(service.Endpoints());
    }
    // Sets the UI up with the installation's default skin, then starts the service with those options.
    void SetUpSkinnedService(const std::string& name, sim::TSimStartOptions options) {
        PaxUi::SetUp();
        factory->get_resources()->set_folder((installDir / "theme" / "default").wstring().c_str());
        StartService(name, std::move(options));
    }
    void StartClient() {
        client = std::make_unique<ClientUnderTest>(installDir.wstring());
        ASSERT_EQ(client->preCreate, 0);
    }
    // The seed the demo runs on: A (100001) and B (100002), who list each other.
    static sim::TSimSeed DemoSeed() {
        const char* root = std::getenv("QUILLO_SOURCE_DIR");
        return sim::LoadSeedFile(std::string(root ? root : ".") + "/sim/seed/demo.json");
    }
    // The demo seed for the group tests: B signs in without a sign-on code, and C (100003) is a third user.
    static sim::TSimSeed GroupsSeed() {
        sim::TSimSeed seed = DemoSeed();
        seed.users[1].verification.sso = "none";
        sim::TSimUser c;
        c.userId = "100003";
        c.sid = "900003";
        c.password = "demo-pass-3";
        seed.users.push_back(c);
        return seed;
    }
    static std::string GroupUri(uint32_t number) { return "sip:PG" + std::to_string(number) + "@example.com"; }
    // Adds a group of that number and name with its members to the seed; the group as seeded.
    static sim::TSimPersonalGroup& SeedGroup(sim::TSimSeed& seed, uint32_t number, const char* name,
                                             std::vector<sim::TSimPGroupMember> members) {
        sim::TSimPersonalGroup g;
        g.uri = GroupUri(number);
        g.name = name;
        g.members = std::move(members);
        seed.personalGroups.push_back(g);
        return seed.personalGroups.back();
    }
    static sim::TSimPGroupMember GroupMember(std::string userId, int identity, std::string nickname) {
        sim::TSimPGroupMember m;
        m.userId = std::move(userId);
        m.identity = identity;
        m.nickname = std::move(nickname);
        return m;
    }

    std::filesystem::path folder;
    sim::CSimService service;
    std::unique_ptr<ClientUnderTest> client;
};

}  // namespace quillo::test
