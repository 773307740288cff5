// A's side of a test with two client processes: the local service in a fresh folder of this process and A's client
// signed in on it; B is a second process of this program (peer), finished and awaited at the end.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "tests/QuilloPAx/UI/PaxUiTest.h"
#include "tests/QuilloPAx/e2e/ClientUnderTest.h"

namespace quillo::test {

class TwoClientFixture : public PaxUi {
protected:
    // Starts the service on the seed in a folder named prefix and the process id, then signs A in.
    void StartServiceAndSignInA(const std::string& prefix, const sim::TSimSeed& seed) {
        factory->get_resources()->set_folder((installDir / "theme" / "default").wstring().c_str());
        folder = std::filesystem::temp_directory_path() / (prefix + std::to_string(::getpid()));
        const sim::TSimStartResult started = StartTestService(service, folder, seed);
        ASSERT_EQ(started.code, 0) << started.message;
        ASSERT_TRUE(RegisterLinkedGifview());
        client = std::make_unique<ClientUnderTest>(installDir.wstring());
        client->SignIn(L"900001", L"demo-pass-1");
        ASSERT_TRUE(client->WaitForEvent(L"OnUserStateChange(1)"));
    }
    void TearDown() override {
        if (peer) {
            EXPECT_TRUE(peer->Finish()) << peer->output;
        }
        peer.reset();
        client.reset();
        service.Stop();
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
        PaxUi::TearDown();
    }

    std::filesystem::path folder;
    sim::CSimService service;
    std::unique_ptr<ClientUnderTest> client;
    std::unique_ptr<SecondClientProcess> peer;
};

}  // namespace quillo::test
