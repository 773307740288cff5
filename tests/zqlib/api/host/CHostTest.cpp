// Runs the C host (zqapi_c_host, which links only libzqlib.so) against the local service and an HTTP proxy peer
// in this process. The host's client configuration points it at the service and its CA; when the host asks for a
// typed picture code, the test answers with the code the service drew.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "sim/lib/SimSeed.h"
#include "sim/lib/SimService.h"
#include "tests/support/HttpTestServer.h"

extern char** environ;

namespace {

// The lines the C host writes itself (see its main.c); anything else on its standard output is the library's.
bool IsHostLine(const std::string& line) {
    for (const char* prefix : {"ok: ", "FAIL: ", "SIM ", "PICTURE-CODE? ", "note: ", "ALL OK", "FAILED"}) {
        if (line.rfind(prefix, 0) == 0) return true;
    }
    return false;
}

// The demo accounts, with C (not in A's list: A adds C) and D as users of their own.
quillo::sim::TSimSeed DemoSeed() {
    const char* root = std::getenv("QUILLO_SOURCE_DIR");
    quillo::sim::TSimSeed seed =
        quillo::sim::LoadSeedFile(std::string(root != nullptr ? root : ".") + "/sim/seed/demo.json");
    auto& aContacts = seed.users[0].contacts;
    aContacts.erase(std::remove_if(aContacts.begin(), aContacts.end(),
                                   [](const quillo::sim::TSimContact& c) { return c.userId == "100003"; }),
                    aContacts.end());
    // B's client lets A's voice-chat invitations ring until B accepts.
    seed.users[1].contacts[0].permission = "ivr=4;";
    for (const char* n : {"3", "4"}) {
        quillo::sim::TSimUser user;
        user.userId = std::string("10000") + n;
        user.sid = std::string("90000") + n;
        user.mobile = std::string("1380000000") + n;
        user.password = std::string("demo-pass-") + n;
        user.profile["nickname"] = std::string("User") + n;
        user.groups.push_back({1, "同事"});
        seed.users.push_back(user);
    }
    return seed;
}

class CHostTest : public ::testing::Test {
  protected:
    void SetUp() override {
        folder = std::filesystem::temp_directory_path() / ("zqapi-host-" + std::to_string(::getpid()));
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder / "work" / "data");
        quillo::sim::TSimStartOptions options;
        options.dataDir = folder / "service";
        options.seed = DemoSeed();
        const quillo::sim::TSimStartResult started = service.Start(options);
        ASSERT_EQ(started.code, 0) << started.message;
    }
    void TearDown() override {
        proxy.Stop();
        service.Stop();
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }

    // The host's Client.config (a data file: UTF-8 with its mark).
    void WriteClientConfig() {
        const quillo::sim::TSimEndpoints endpoints = service.Endpoints();
        const std::string base = "https://127.0.0.1:" + std::to_string(endpoints.httpsPort);
        std::ofstream out(folder / "work" / "Client.config", std::ios::binary);
        out << "\xEF\xBB\xBF<ImpsConfiguration><AppSettings>"
            << "<NavigatorUrl>" << endpoints.navigationUrl << "</NavigatorUrl>"
            << "<TestConnectionUrl>" << base << "/test</TestConnectionUrl>"
            << "<ExtraCaFile>" << endpoints.caFile << "</ExtraCaFile>"
            << "</AppSettings></ImpsConfiguration>";
    }

    // A request of the C host to script the service: "sms-answer <target> <status>", "schedule-limit <count>",
    // "direct-ability <user id> <status>", "system-message <user id>".
    bool Script(const std::string& command) {
        std::istringstream words(command);
        std::string verb, target;
        int value = 0;
        if (!(words >> verb)) return false;
        if (verb == "system-message" && words >> target) {
            return service.PushSystemMessage(
                target, "<msg id=\"42\" type=\"3\" show-once=\"0\"><content>系统维护通知</content>"
                        "<url style=\"mini:300,200;auto:1\">https://portal.example.com/n?t=[c:example.com]</url></msg>");
        }
        if (verb == "schedule-limit" && words >> value) {
            service.SetScheduleSmsLimit(value);
            return true;
        }
        if (!(words >> target >> value)) return false;
        if (verb == "sms-answer") {
            quillo::sim::TSimSmsAnswer answer;
            answer.status = value;
            service.SetSmsAnswer(target, answer);
            return true;
        }
        if (verb == "direct-ability") {
            service.SetDirectSmsAbility(target, value);
            return true;
        }
        return false;
    }

    std::filesystem::path folder;
    quillo::sim::CSimService service;
    quillo::test::HttpProxyServer proxy;
};

TEST_F(CHostTest, TheCHostSignsInThroughTheExportsAndSeesItsEvents) {
    WriteClientConfig();
    const char* host = std::getenv("ZQAPI_C_HOST");
    ASSERT_NE(host, nullptr);
    const std::string work = (folder / "work").string();
    const std::string proxyAddress = "127.0.0.1:" + std::to_string(proxy.Port());

    int toChild[2], fromChild[2];
    ASSERT_EQ(pipe(toChild), 0);
    ASSERT_EQ(pipe(fromChild), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
    posix_spawn_file_actions_addclose(&actions, toChild[1]);
    posix_spawn_file_actions_addclose(&actions, fromChild[0]);
    const char* argv[] = {host, work.c_str(), proxyAddress.c_str(), nullptr};
    pid_t child = 0;
    const int spawned = posix_spawn(&child, host, &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(toChild[0]);
    close(fromChild[1]);
    ASSERT_EQ(spawned, 0);

    std::string output, line, foreign;
    bool ended = false;
    // Just under the test's time-out (300 s): a host that never finishes is killed here and its output shown.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(290);
    while (!ended && std::chrono::steady_clock::now() < deadline) {
        pollfd fd{fromChild[0], POLLIN, 0};
        if (poll(&fd, 1, 200) <= 0) continue;
        char buffer[4096];
        const ssize_t n = read(fromChild[0], buffer, sizeof buffer);
        if (n <= 0) {
            ended = true;
            break;
        }
        for (ssize_t i = 0; i < n; ++i) {
            output += buffer[i];
            if (buffer[i] != '\n') {
                line += buffer[i];
                continue;
            }
            if (line.rfind("PICTURE-CODE? ", 0) == 0) {
                const std::string code = service.LastPictureCode() + "\n";
                EXPECT_EQ(write(toChild[1], code.data(), code.size()), static_cast<ssize_t>(code.size()));
            } else if (line.rfind("SIM ", 0) == 0) {
                const std::string answer = Script(line.substr(4)) ? "ok\n" : "no\n";
                EXPECT_EQ(write(toChild[1], answer.data(), answer.size()), static_cast<ssize_t>(answer.size()));
            } else if (!IsHostLine(line)) {
                foreign += line + "\n";
            }
            line.clear();
        }
    }
    close(toChild[1]);
    close(fromChild[0]);
    if (!ended) kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(ended) << "the C host did not finish in time\n" << output;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
    EXPECT_NE(output.find("ALL OK"), std::string::npos) << output;
    EXPECT_EQ(output.find("FAIL:"), std::string::npos) << output;
    // Nothing of the library's reached the host's standard output, from the sign-in to the end.
    if (!line.empty()) foreign += line;
    EXPECT_EQ(foreign, "");

    // The reports A made: the reasons as "1,3" with A as the reporter, and the link with its reported user's kind.
    int contactReports = 0, linkReports = 0;
    for (const quillo::sim::TSimReport& report : service.Reports()) {
        EXPECT_EQ(report.from, "100001");
        if (report.kind == "contact") {
            ++contactReports;
            EXPECT_EQ(report.fields.at("Type"), "1,3");
            EXPECT_EQ(report.fields.at("Desc"), "广告 spam");
        } else {
            ++linkReports;
            EXPECT_EQ(report.fields.at("url"), "http://bad.example/x?a=1&b=2");
            EXPECT_EQ(report.fields.at("tousertype"), "0");
        }
    }
    EXPECT_EQ(contactReports, 1);
    EXPECT_EQ(linkReports, 1);
}

}  // namespace
