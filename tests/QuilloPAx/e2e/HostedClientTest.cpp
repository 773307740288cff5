// The client as users run it: quillo_host hosts the client control from a private staged copy of the install tree,
// registered with quillo-regsvr, signs the user in against the local service of this process with the password
// from a 0600 file, and a script on its standard input drives it and takes pictures of its windows.
#include <gtest/gtest.h>

#include <unistd.h>

#include <QImage>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "sim/lib/SimSeed.h"
#include "sim/lib/SimService.h"
#include "tests/QuilloPAx/e2e/StagedClient.h"
#include "tests/support/ChildProgram.h"

namespace quillo::test {
namespace {

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool OneColour(const QImage& image) {
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != image.pixel(0, 0)) return false;
    return true;
}

class HostedClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = std::filesystem::temp_directory_path() / ("quillopax-hosted-" + std::to_string(::getpid()));
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder / "shots");
        const std::string source = std::getenv("QUILLO_SOURCE_DIR");
        sim::TSimStartOptions options;
        options.dataDir = folder / "service";
        options.seed = sim::LoadSeedFile(source + "/scripts/demo/seed.json");
        const sim::TSimStartResult started = service.Start(options);
        ASSERT_EQ(started.code, 0) << started.message;

        install = folder / "install";
        EXPECT_EQ(StageClient(source, std::getenv("QUILLO_BUILD_DIR"), std::getenv("QUILLO_REGSVR"), install,
                              service.Endpoints(), folder, {"QT_QPA_PLATFORM=offscreen"}),
                  "");
        password = folder / "password";
        SetPassword("demo-pass-1");
    }
    void SetPassword(const std::string& text) {
        std::ofstream(password, std::ios::trunc) << text << "\n";
        std::filesystem::permissions(password, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    }
    void TearDown() override {
        service.Stop();
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }

    // quillo_host started with the client control, the user 900001 and the script; its process id.
    pid_t StartHost(const std::string& script) {
        const std::string scriptFile = (folder / "script.txt").string();
        std::ofstream(scriptFile) << script;
        return StartChildProgram({std::getenv("QUILLO_HOST"), "--control", "QuilloPAx.QuilloPAxCtrl.1", "--skin-path",
                                  install.string(), "--login", "900001", "--password-file", password.string(),
                                  "--events", (folder / "events.txt").string(), "--script", "-", "--shots",
                                  (folder / "shots").string()},
                                 scriptFile, (folder / "out.txt").string(), {"QT_QPA_PLATFORM=offscreen"});
    }
    // The same run to its end: the exit code.
    int Host(const std::string& script) { return WaitChildProgram(StartHost(script)); }

    std::filesystem::path folder, install, password;
    sim::CSimService service;
};

TEST_F(HostedClientTest, TheContainerSignsInTakesPicturesAndLogsOut) {
    ASSERT_EQ(Host("expect-event OnUserStateChange 1\n"
                   "settle\n"
                   "shot signed-in\n"
                   "call Logout 2 \"\"\n"
                   "expect-event OnUserStateChange 2\n"),
              0)
        << ReadFile(folder / "out.txt");
    // The control asks for its skin folder once, before it builds its windows.
    EXPECT_EQ(ReadFile(folder / "events.txt"), "GetSkinPath()\nOnUserStateChange(1)\nOnUserStateChange(2)\n");
    EXPECT_GE(service.Counters().registrations, 1);
    EXPECT_FALSE(service.IsRegistered("100001"));
    int pictures = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder / "shots")) {
        const QImage shot(QString::fromStdString(entry.path().string()));
        ASSERT_FALSE(shot.isNull()) << entry.path();
        EXPECT_FALSE(OneColour(shot)) << entry.path();
        std::filesystem::create_directories(std::getenv("QUILLO_TEST_OUTPUT"));
        std::filesystem::copy_file(entry.path(),
                                   std::filesystem::path(std::getenv("QUILLO_TEST_OUTPUT")) /
                                       ("hosted_" + entry.path().filename().string()),
                                   std::filesystem::copy_options::overwrite_existing);
        ++pictures;
    }
    EXPECT_GE(pictures, 1);
}

// The host program links the platform libraries and the control brings its own dependencies: the process maps
// each shared library once, so the window table, registry and queues it holds are one.
TEST_F(HostedClientTest, TheHostMapsOneCopyOfThePlatformAndTheCoreLibraries) {
    const pid_t child = StartHost("expect-event OnUserStateChange 1\nexpect-event OnUserStateChange 2\n");
    ASSERT_GT(child, 0);
    // Signed in: the control and everything it needs are loaded.
    while (ReadFile(folder / "events.txt").find("OnUserStateChange(1)") == std::string::npos &&
           ChildProgramRunning(child))
        ::usleep(10000);
    std::map<std::string, std::set<std::string>> mapped;
    std::ifstream maps("/proc/" + std::to_string(child) + "/maps");
    for (std::string line; std::getline(maps, line);) {
        const size_t slash = line.find('/');
        if (slash == std::string::npos) continue;
        const std::string file = line.substr(slash);
        const std::string name = std::filesystem::path(file).filename().string();
        mapped[name.substr(0, name.find(".so") + 3)].insert(file);
    }
    // The service ends the session, which ends the script.
    service.SendDeregistered("100001");
    EXPECT_EQ(WaitChildProgram(child), 0) << ReadFile(folder / "out.txt");
    for (const char* library : {"libplatform_win32.so", "libplatform_com.so", "libplatform_ui.so", "libzqlib.so",
                                "libQuilloPAx.so"})
        EXPECT_EQ(mapped[library].size(), 1u) << library << ": " << testing::PrintToString(mapped[library]);
}

// The box of a refused sign-in runs its own modal loop; the script's steps go on inside it and answer it, and the
// user signs in again with the right password.
TEST_F(HostedClientTest, TheScriptAnswersTheBoxOfAWrongPasswordAndSignsInAgain) {
    SetPassword("not-the-password");
    ASSERT_EQ(Host("answer-box 1\n"
                   "expect-event OnUserStateChange 0\n"
                   "call SetLoginInfo 900001 demo-pass-1\n"
                   "call Login\n"
                   "expect-event OnUserStateChange 1\n"
                   "call Logout 2 \"\"\n"
                   "expect-event OnUserStateChange 2\n"),
              0)
        << ReadFile(folder / "out.txt");
    EXPECT_EQ(ReadFile(folder / "events.txt"),
              "GetSkinPath()\nOnUserStateChange(0)\nOnUserStateChange(1)\nOnUserStateChange(2)\n");
    EXPECT_FALSE(service.IsRegistered("100001"));
    // The steps are printed without the passwords.
    const std::string printed = ReadFile(folder / "out.txt");
    EXPECT_NE(printed.find("script: call SetLoginInfo 900001 ***"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("demo-pass-1"), std::string::npos);
    EXPECT_EQ(printed.find("not-the-password"), std::string::npos);
}

// The container closes while the user is signed in, or after a refused sign-in: the client's end deletes its
// agent, so the service keeps no registration and the host ends cleanly (in the sanitizer build, with nothing of
// the core left behind to leak).
TEST_F(HostedClientTest, ClosingWhileSignedInOrAfterAFailedSignInLeavesNothingBehind) {
    struct Case {
        const char* name;
        const char* password;
        std::string script;
        std::string events;
    };
    const Case cases[] = {
        {"signed in", "demo-pass-1", "expect-event OnUserStateChange 1\n",
         "GetSkinPath()\nOnUserStateChange(1)\n"},
        {"sign-in failed", "not-the-password", "answer-box 1\nexpect-event OnUserStateChange 0\n",
         "GetSkinPath()\nOnUserStateChange(0)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetPassword(c.password);
        std::filesystem::remove(folder / "events.txt");
        ASSERT_EQ(Host(c.script), 0) << ReadFile(folder / "out.txt");
        EXPECT_EQ(ReadFile(folder / "events.txt"), c.events);
        EXPECT_FALSE(service.IsRegistered("100001"));
    }
}

}  // namespace
}  // namespace quillo::test
