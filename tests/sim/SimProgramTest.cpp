// quillo-sim as a child process (ports printed, READY line, exit codes, SIGTERM), its generator and checker,
// and the rule that the service uses only zqlib's codec, XML and text helpers.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "tests/sim/RawClient.h"

// Runs the simulator program from outside and checks what a caller can see: its printed lines,
// files, exit codes and messages. Each Child starts one process on construction, its output is
// read through pipes, and its exit code is collected with Wait; a child still running at
// destruction is killed. The fixture gives each test its own empty directory, where data
// directories, seeds and generated accounts go. The last test starts no process and reads the
// sources under sim instead.
extern char** environ;

namespace quillo::sim::test {
namespace {

namespace fs = std::filesystem;

// A child process with its stdout and stderr piped.
class Child {
  public:
    // Puts the program's path in front as argv[0], so callers pass options alone. The parent
    // closes its copies of the write ends after the spawn; otherwise read() would never report end
    // of file once the child is gone.
    explicit Child(std::vector<std::string> args) {
        args.insert(args.begin(), QUILLO_SIM_PROGRAM);
        int out[2];
        int err[2];
        // O_CLOEXEC keeps the four pipe descriptors out of the child; the copies adddup2 makes at
        // 1 and 2 do not carry the flag and stay open across the exec.
        EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
        EXPECT_EQ(::pipe2(err, O_CLOEXEC), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        EXPECT_EQ(posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        ::close(err[1]);
        m_out = out[0];
        m_err = err[0];
    }
    ~Child() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        ::close(m_out);
        ::close(m_err);
    }

    // Reads stdout until text holds the marker or the time is up.
    bool ReadUntil(const std::string& marker, std::string& text, int timeoutMs = quillo::test::kEventWaitMs) {
        // One deadline for the whole call, so output that trickles in cannot stretch the wait.
        // Bytes past the marker stay in text, and a text that already holds the marker returns
        // true without reading.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (text.find(marker) == std::string::npos) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd p{m_out, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
            char chunk[1024];
            const ssize_t n = ::read(m_out, chunk, sizeof chunk);
            if (n <= 0) return false;
            text.append(chunk, static_cast<std::size_t>(n));
        }
        return true;
    }

    // The exit code, waiting a bounded time; -1 when it did not end.
    int Wait(int timeoutMs = quillo::test::kEventWaitMs) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                // The process is collected, so its id may be given to another; -1 keeps the
                // destructor from killing or waiting for it.
                m_pid = -1;
                // A death by signal is told apart from an exit the way shells do it: SIGKILL, 9,
                // gives 137.
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            ::usleep(10000);
        }
        return -1;
    }

    // Collects stderr until the child closes it or 100 ms pass without new bytes. Text written
    // before the child's exit stays in the pipe, so this works after Wait.
    std::string Stderr() {
        std::string text;
        char chunk[1024];
        pollfd p{m_err, POLLIN, 0};
        while (::poll(&p, 1, 100) > 0) {
            const ssize_t n = ::read(m_err, chunk, sizeof chunk);
            if (n <= 0) break;
            text.append(chunk, static_cast<std::size_t>(n));
        }
        return text;
    }

    void Signal(int signal) { ::kill(m_pid, signal); }

  private:
    pid_t m_pid = -1;
    int m_out = -1;
    int m_err = -1;
};

class SimProgramTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id and the test's name keep tests that run at the same time apart;
        // remove_all clears what an earlier run with the same id left.
        dir = fs::temp_directory_path() / ("quillo-sim-program-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    std::string Source(const std::string& path) const {
        const char* root = std::getenv("QUILLO_SOURCE_DIR");
        return std::string(root != nullptr ? root : ".") + "/" + path;
    }

    fs::path dir;
};

TEST_F(SimProgramTest, PrintsItsPortsAndReadyLineAndEndsOnSigterm) {
    Child child({"--data", (dir / "data").string(), "--seed", Source("sim/seed/demo.json")});
    std::string text;
    ASSERT_TRUE(child.ReadUntil("\n", text = "") && child.ReadUntil("READY", text)) << child.Stderr();
    ASSERT_TRUE(child.ReadUntil("\n", text = text.substr(0), 5000));
    std::smatch m;
    // The matches point into the searched string, so it must be a named one that outlives m.
    const std::string all = text;
    ASSERT_TRUE(std::regex_search(all, m, std::regex("qlp 127\\.0\\.0\\.1:([0-9]+)"))) << all;
    const uint16_t qlp = static_cast<uint16_t>(std::stoi(m[1]));
    EXPECT_NE(qlp, 0);
    ASSERT_TRUE(std::regex_search(all, m, std::regex("READY (https://127\\.0\\.0\\.1:[0-9]+/\\S+) (\\S+)"))) << all;
    EXPECT_EQ(m[2].str(), (dir / "data" / "ca.pem").string());
    EXPECT_TRUE(RawClient(qlp).Connected());
    EXPECT_TRUE(fs::exists(dir / "data" / "endpoints.json"));
    // Masking with perms::all compares the exact mode: 0700 for the directory, 0600 for the key,
    // nothing for group or others.
    EXPECT_EQ(fs::status(dir / "data").permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(fs::status(dir / "data" / "registration-key.pem").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    child.Signal(SIGTERM);
    // 0 means the program handled SIGTERM and returned; ended by the signal itself, Wait would
    // give 143.
    EXPECT_EQ(child.Wait(), 0);

    // The keys are made once: a second start reuses the same registration key.
    std::ifstream first(dir / "data" / "endpoints.json");
    std::stringstream firstText;
    firstText << first.rdbuf();
    Child again({"--data", (dir / "data").string()});
    std::string text2;
    ASSERT_TRUE(again.ReadUntil("READY", text2));
    again.Signal(SIGINT);
    EXPECT_EQ(again.Wait(), 0);
    std::ifstream second(dir / "data" / "endpoints.json");
    std::stringstream secondText;
    secondText << second.rdbuf();
    // Only the pin is compared, so the rest of the file may differ between the two starts.
    const std::regex pin("\"registration-key-pin\": \"([0-9a-f]+)\"");
    std::smatch a;
    std::smatch b;
    const std::string s1 = firstText.str();
    const std::string s2 = secondText.str();
    ASSERT_TRUE(std::regex_search(s1, a, pin));
    ASSERT_TRUE(std::regex_search(s2, b, pin));
    EXPECT_EQ(a[1].str(), b[1].str());
}

TEST_F(SimProgramTest, BadInputExitsWithItsCodeAndOneMessage) {
    {
        // The temporary stream closes at the end of this statement, so the file is complete before
        // the child opens it. The user has no sid, and the message names the place by its path in
        // the JSON.
        std::ofstream(dir / "bad.json") << R"({"schema": 1, "users": [{"user-id": "1"}]})";
        Child child({"--data", (dir / "data").string(), "--seed", (dir / "bad.json").string()});
        EXPECT_EQ(child.Wait(), 3);
        EXPECT_EQ(child.Stderr(), "quillo-sim: " + (dir / "bad.json").string() + ": $.users[0].sid: required\n");
    }
    {
        // 70000 is above 65535. Faults in the command line exit with 2, a bad seed file with 3.
        Child child({"--http-port", "70000"});
        EXPECT_EQ(child.Wait(), 2);
        EXPECT_NE(child.Stderr().find("--http-port: a port from 0 to 65535 is expected"), std::string::npos);
    }
    {
        Child child({"--frobnicate", "1"});
        EXPECT_EQ(child.Wait(), 2);
    }
    {
        // A port in use: exit 4, and nothing is left listening.
        Child first({"--data", (dir / "data").string()});
        std::string text;
        ASSERT_TRUE(first.ReadUntil("READY", text));
        std::smatch m;
        ASSERT_TRUE(std::regex_search(text, m, std::regex("http 127\\.0\\.0\\.1:([0-9]+)")));
        Child second({"--data", (dir / "data2").string(), "--http-port", m[1].str()});
        EXPECT_EQ(second.Wait(), 4);
        EXPECT_NE(second.Stderr().find("http listener on 127.0.0.1:" + m[1].str()), std::string::npos);
        first.Signal(SIGTERM);
        EXPECT_EQ(first.Wait(), 0);
    }
}

TEST_F(SimProgramTest, GeneratesTheSameAccountTwiceAndChecksIt) {
    const std::string a = (dir / "a.json").string();
    const std::string b = (dir / "b.json").string();
    EXPECT_EQ(Child({"gen", "--contacts", "300", "--groups", "4", "--online", "30", "--out", a}).Wait(), 0);
    EXPECT_EQ(Child({"gen", "--contacts", "300", "--groups", "4", "--online", "30", "--out", b}).Wait(), 0);
    std::ifstream fa(a);
    std::ifstream fb(b);
    std::stringstream ta;
    std::stringstream tb;
    ta << fa.rdbuf();
    tb << fb.rdbuf();
    EXPECT_FALSE(ta.str().empty());
    // Same arguments, same bytes: the generator may take nothing from the clock or from an
    // unseeded random source.
    EXPECT_EQ(ta.str(), tb.str());
    Child check({"check", a});
    std::string text;
    ASSERT_TRUE(check.ReadUntil("\n", text));
    EXPECT_NE(text.find("1 users, 300 contacts"), std::string::npos) << text;
    EXPECT_EQ(check.Wait(), 0);
    // An input file that cannot be read counts as bad input, 3; a count that is no number is a
    // command-line fault, 2.
    EXPECT_EQ(Child({"check", (dir / "missing.json").string()}).Wait(), 3);
    EXPECT_EQ(Child({"gen", "--contacts", "x", "--groups", "1", "--out", a}).Wait(), 2);
}

// The service may not agree with a client fault through shared code: of zqlib it includes only the QLP codec,
// the system layer's XML and text helpers and the P2P frames' header (for the marker constant alone).
TEST_F(SimProgramTest, UsesOnlyTheAllowedPartsOfZqlib) {
    const std::regex include("#include \"(zqlib/[^\"]+)\"");
    // regex_match must cover the whole path, so zqlib/sys/xml/sub/Node.h would fail: the class has
    // no slash.
    const std::regex allowed(
        "zqlib/protocol/qlp/(QlpMessage|QlpStreamParser|QlpHeader|QlpHeaders)\\.h|"
        "zqlib/sys/xml/[A-Za-z]+\\.h|zqlib/sys/util/(StringUtil|CharClass|ZlibStream)\\.h|"
        "zqlib/biz/fileshare/P2PFrames\\.h");
    int files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(Source("sim"))) {
        if (!entry.is_regular_file()) continue;
        ++files;
        std::ifstream in(entry.path());
        std::string line;
        while (std::getline(in, line)) {
            std::smatch m;
            if (std::regex_search(line, m, include)) {
                EXPECT_TRUE(std::regex_match(m[1].str(), allowed)) << entry.path() << ": " << line;
            }
        }
    }
    // Without a lower bound the test would pass on a nearly empty directory.
    EXPECT_GT(files, 5);
}

}  // namespace
}  // namespace quillo::sim::test
