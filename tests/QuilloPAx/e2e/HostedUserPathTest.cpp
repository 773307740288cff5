// The main panel as its user walks it: quillo_host hosts the client control of a private staged install tree as A
// (900001), started without a sign-in, and a script clicks the panel's own buttons and types into its search box;
// B (900002) is a client in this process. The pictures of every view are compared with their references.
#include <gtest/gtest.h>

#include <unistd.h>

#include <QImage>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "QuilloPAx/Main/util/HostText.h"
#include "sim/lib/SimSeed.h"
#include "sim/lib/SimService.h"
#include "tests/QuilloPAx/UI/PaxUiTest.h"
#include "tests/QuilloPAx/e2e/ClientUnderTest.h"
#include "tests/QuilloPAx/e2e/StagedClient.h"
#include "tests/support/ChildProgram.h"

namespace quillo::test {
namespace {

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The panel's controls in the client area of the host's window (the control fills it at 0, 0).
constexpr char kLoginButton[] = "145 293";  // 登录, and 取消 at the same place in the logging-in view
constexpr char kSearchBox[] = "60 18";

class HostedUserPath : public PaxUi {
protected:
    void SetUp() override {
        PaxUi::SetUp();
        factory->get_resources()->set_folder((installDir / "theme" / "default").wstring().c_str());
        folder = std::filesystem::temp_directory_path() / ("quillopax-userpath-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder / "shots");
        const std::string source = std::getenv("QUILLO_SOURCE_DIR");
        // The demo's seed: A lists 张三丰 (B) and 李四 in 同事, 王五 and 赵敏 in 朋友, 周芷若 in no group; 李四 and
        // 赵敏 are online.
        const sim::TSimStartResult started =
            StartTestService(service, folder / "service", sim::LoadSeedFile(source + "/scripts/demo/seed.json"));
        ASSERT_EQ(started.code, 0) << started.message;

        install = folder / "install";
        ASSERT_EQ(StageClient(source, std::getenv("QUILLO_BUILD_DIR"), std::getenv("QUILLO_REGSVR"), install,
                              service.Endpoints(), folder, {"QT_QPA_PLATFORM=offscreen"}),
                  "");
    }
    void TearDown() override {
        b.reset();
        service.Stop();
        // Every picture stays in the output folder to look at.
        const std::filesystem::path output = std::filesystem::path(std::getenv("QUILLO_TEST_OUTPUT")) / "userpath";
        std::filesystem::create_directories(output);
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator(folder / "shots", ignored))
            std::filesystem::copy_file(entry.path(), output / entry.path().filename(),
                                       std::filesystem::copy_options::overwrite_existing, ignored);
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
        PaxUi::TearDown();
    }

    pid_t StartHost(const std::string& script) {
        const std::string scriptFile = (folder / "script.txt").string();
        std::ofstream(scriptFile) << script;
        return StartChildProgram({std::getenv("QUILLO_HOST"), "--control", "QuilloPAx.QuilloPAxCtrl.1", "--skin-path",
                                  install.string(), "--events", (folder / "events.txt").string(), "--script", "-",
                                  "--shots", (folder / "shots").string(), "--time-limit", "90"},
                                 scriptFile, (folder / "out.txt").string(), {"QT_QPA_PLATFORM=offscreen"});
    }
    // The shot's pictures, one per window it saw.
    std::vector<QImage> Shot(const std::string& name) {
        std::vector<QImage> pictures;
        for (int n = 1;; ++n) {
            const std::filesystem::path file = folder / "shots" / (name + "-" + std::to_string(n) + ".png");
            if (!std::filesystem::exists(file)) return pictures;
            pictures.emplace_back(QString::fromStdString(file.string()));
        }
    }

    std::filesystem::path folder, install;
    sim::CSimService service;
    std::unique_ptr<ClientUnderTest> b;
};

TEST_F(HostedUserPath, SignInSearchChatWrongPasswordAndLogout) {
    b = std::make_unique<ClientUnderTest>(installDir.wstring());
    b->SignIn(L"900002", L"demo-pass-2");
    ASSERT_TRUE(b->WaitForEvent(L"OnUserStateChange(1)"));
    // A's first sign-on waits for an answer that never comes, so the logging-in view stays until it is cancelled.
    sim::TSimFaultRule stall;
    stall.listener = sim::ESimListener::Https;
    stall.path = "/ssiapp/signin.aspx";
    stall.action = sim::TSimFaultRule::Withhold;
    service.AddFaultRule(stall);

    const std::string login = std::string("click ") + kLoginButton + "\n";
    const std::filesystem::path held = folder / "sign-on-held";
    const pid_t a = StartHost(
        "settle\nshot login\n"
        "call SetLoginInfo \"900001\" demo-pass-1\n" + login + "settle\nshot logging-in\n"
        "wait-file \"" + held.string() + "\"\n" + login + "settle\nshot cancelled\n" +
        login + "expect-event OnUserStateChange 1\nsettle\nshot contacts\n"
        "click " + kSearchBox + "\ntype zsf\nsettle\nshot zsf\n"
        "key Back\nkey Back\nkey Back\ntype qqq\nsettle\nshot qqq\n"
        "key Back\nkey Back\nkey Back\nsettle\nshot cleared\n"
        "type zsf\nkey Return\nsettle\nshot chat\n"
        "type 你好\nkey Return\n"
        // The test pushes a system notice once B has the message.
        "expect-event OnComSystemMsg\n"
        "close-others\ncall Logout 2 \"\"\nexpect-event OnUserStateChange 2\nsettle\nshot logged-out\n"
        "call SetLoginInfo \"900001\" not-the-password\n" + login +
        "answer-box 1\nexpect-event OnUserStateChange 0\nsettle\nshot refused\n");
    ASSERT_GT(a, 0);
    // 取消 waits until the service holds that sign-on: cancelled before its request went out, the sign-in would leave
    // the rule to hold the next one.
    ASSERT_TRUE(b->WaitFor([&] { return service.Counters().faultsApplied > 0 || !ChildProgramRunning(a); }));
    std::ofstream{held};
    std::vector<std::wstring> messages;
    ASSERT_TRUE(b->WaitFor([&] {
        messages = b->events.Starting(L"OnComNormalMsg(");
        return !messages.empty() || !ChildProgramRunning(a);
    })) << ReadFile(folder / "out.txt");
    ASSERT_EQ(messages.size(), 1u) << ReadFile(folder / "out.txt");
    EXPECT_NE(messages[0].find(L"你好"), std::wstring::npos) << Util::WideToUtf8(messages[0]);
    EXPECT_TRUE(service.PushSystemMessage("100001", "<msg id=\"1\" type=\"notice\" show-once=\"0\"><content>-</content>"
                                                    "<url style=\"mini:300,200\">https://portal.example.com/</url></msg>"));
    ASSERT_TRUE(b->WaitFor([&] { return !ChildProgramRunning(a); }));
    ASSERT_EQ(WaitChildProgram(a), 0) << ReadFile(folder / "out.txt");
    // The cancelled sign-in is not announced; the refused one is, once.
    std::vector<std::string> states;
    std::istringstream events(ReadFile(folder / "events.txt"));
    for (std::string line; std::getline(events, line);)
        if (line.rfind("OnUserStateChange(", 0) == 0) states.push_back(line);
    EXPECT_EQ(states, (std::vector<std::string>{"OnUserStateChange(1)", "OnUserStateChange(2)", "OnUserStateChange(0)"}));
    EXPECT_FALSE(service.IsRegistered("100001"));

    // Each view as the user sees it: the login view before and after a cancelled, finished and refused sign-in,
    // the logging-in view, the contact list with the header "(3/5)", 张三丰 alone for "zsf", the no-result line for
    // "qqq", the drawer again once the box is empty, and the chat that Enter opened beside the emptied box.
    struct View {
        const char* shot;
        size_t windows;
        const char* reference;  // of the main window; empty: the same as the login view
    };
    const View views[] = {{"login", 1, "userpath_login"},         {"logging-in", 1, "userpath_logging_in"},
                          {"cancelled", 1, ""},                   {"contacts", 1, "userpath_contacts"},
                          {"zsf", 1, "userpath_zsf"},             {"qqq", 1, "userpath_qqq"},
                          {"cleared", 1, "userpath_contacts"},    {"chat", 2, "userpath_contacts"},
                          {"logged-out", 1, ""},                  {"refused", 1, ""}};
    for (const View& v : views) {
        SCOPED_TRACE(v.shot);
        const std::vector<QImage> pictures = Shot(v.shot);
        ASSERT_EQ(pictures.size(), v.windows);
        ExpectMatchesReference(pictures[0], *v.reference ? v.reference : "userpath_login");
    }
    ExpectMatchesReference(Shot("chat")[1], "userpath_chat");
}

}  // namespace
}  // namespace quillo::test
