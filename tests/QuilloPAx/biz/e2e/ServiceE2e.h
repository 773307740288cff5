// The fixture of the end-to-end tests of the contacts and groups UI: the local service run in this process from a
// private folder, the client's Client.config pointed at it, and the client under test, stopped before the service.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "sim/lib/SimSeed.h"
#include "tests/QuilloPAx/UI/PaxUiTest.h"
#include "tests/QuilloPAx/e2e/ClientUnderTest.h"

namespace quillo::test {

class ServiceE2e : public PaxUi {
protected:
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
    void StartClient() {
        client = std::make_unique<ClientUnderTest>(installDir.wstring());
        ASSERT_EQ(client->preCreate, 0);
    }
    // The seed the demo runs on: A (100001) and B (100002), who list each other.
    static sim::TSimSeed DemoSeed() {
        const char* root = std::getenv("QUILLO_SOURCE_DIR");
        return sim::LoadSeedFile(std::string(root ? root : ".") + "/sim/seed/demo.json");
    }

    std::filesystem::path folder;
    sim::CSimService service;
    std::unique_ptr<ClientUnderTest> client;
};

}  // namespace quillo::test
