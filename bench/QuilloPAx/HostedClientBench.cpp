// The client as users run it: quillo_host hosts the control from a staged install tree, in a child process with
// homes of its own, offscreen, against the local service run in this process with a generated account of 2,000
// contacts in 20 groups. Two runs report:
// - login_ms (a scripted run): from the login call to the contact view shown and the message queue idle: at most
//   400 ms, of which the service and the core take 300 ms; login_cpu_ms: the client's processor time over that span;
// - rss_mb and idle_cpu_pct (a run signed in by the host without a script, whose step timer would count as the
//   client's): the resident memory after 30 s signed in and untouched, at most 60 MB, and the share of one core
//   used over the 10 s after that, under 1%.
// The machine's load averages are printed before and after, as the figures depend on them.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "sim/lib/SimSeed.h"
#include "sim/lib/SimService.h"
#include "tests/QuilloPAx/e2e/StagedClient.h"
#include "tests/support/ChildProgram.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kSignedInSeconds = 30;
constexpr int kIdleSampleSeconds = 10;

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void PrintLoad(const char* when) {
    std::printf("load average %s: %s", when, ReadFile("/proc/loadavg").c_str());
}

// utime + stime of a process, in clock ticks; -1 when it is gone.
long CpuTicks(pid_t pid) {
    const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    const size_t end = stat.rfind(')');
    if (end == std::string::npos) return -1;
    std::istringstream fields(stat.substr(end + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; fields >> field; ++i) {
        if (i == 14) utime = std::stol(field);
        if (i == 15) {
            stime = std::stol(field);
            return utime + stime;
        }
    }
    return -1;
}

double RssMb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return -1;
}

// Waits until the file holds the line (the child may have ended since writing it); the time it was seen.
bool WaitForLine(const fs::path& file, const std::string& line, pid_t child, Clock::time_point* seen) {
    const auto limit = Clock::now() + std::chrono::seconds(60);
    while (Clock::now() < limit) {
        const bool running = quillo::test::ChildProgramRunning(child);
        if (ReadFile(file).find(line) != std::string::npos) {
            *seen = Clock::now();
            return true;
        }
        if (!running) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

void BM_HostedClientSignInAndIdle(benchmark::State& state) {
    const fs::path folder = fs::temp_directory_path() / ("quillo-hosted-bench-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    for (const char* sub : {"config", "data", "state", "cache", "runtime"}) fs::create_directories(folder / sub);
    fs::permissions(folder / "runtime", fs::perms::owner_all);
    const std::vector<std::string> env = {
        "QT_QPA_PLATFORM=offscreen",          "HOME=" + folder.string(),
        "XDG_CONFIG_HOME=" + (folder / "config").string(), "XDG_DATA_HOME=" + (folder / "data").string(),
        "XDG_STATE_HOME=" + (folder / "state").string(),   "XDG_CACHE_HOME=" + (folder / "cache").string(),
        "XDG_RUNTIME_DIR=" + (folder / "runtime").string(), "TMPDIR=" + folder.string()};

    const quillo::sim::TSimSeed seed = quillo::sim::GenerateSeed(2000, 20, 50);
    quillo::sim::CSimService service;
    quillo::sim::TSimStartOptions options;
    options.dataDir = folder / "service";
    options.seed = seed;
    const quillo::sim::TSimStartResult started = service.Start(options);
    if (started.code != 0) {
        state.SkipWithError(("service: " + started.message).c_str());
        return;
    }
    const fs::path install = folder / "install";
    const std::string staged = quillo::test::StageClient(QUILLO_SOURCE_DIR, QUILLO_BUILD_DIR, QUILLO_REGSVR, install,
                                                         service.Endpoints(), folder, env);
    if (!staged.empty()) {
        state.SkipWithError(staged.c_str());
        return;
    }
    const fs::path script = folder / "script.txt";
    std::ofstream(script) << "settle\ncall SetLoginInfo " << seed.users[0].sid << " " << seed.users[0].password
                          << "\ncall Login\nexpect-event OnUserStateChange 1\nsettle\nsleep 1\n";
    const fs::path password = folder / "password";
    std::ofstream(password) << seed.users[0].password << "\n";
    fs::permissions(password, fs::perms::owner_read | fs::perms::owner_write);
    const fs::path output = folder / "out.txt";
    const fs::path events = folder / "events.txt";

    PrintLoad("before");
    for (auto _ : state) {
        pid_t child = quillo::test::StartChildProgram(
            {QUILLO_HOST, "--control", "QuilloPAx.QuilloPAxCtrl.1", "--skin-path", install.string(), "--script", "-",
             "--time-limit", "120"},
            script.string(), output.string(), env);
        Clock::time_point login, shown;
        long loginTicks = -1, shownTicks = -1;
        if (child <= 0 || !WaitForLine(output, "script: call Login", child, &login) ||
            (loginTicks = CpuTicks(child)) < 0 || !WaitForLine(output, "script: sleep 1", child, &shown) ||
            (shownTicks = CpuTicks(child)) < 0 || quillo::test::WaitChildProgram(child) != 0) {
            state.SkipWithError(("the scripted client did not sign in: " + ReadFile(output)).c_str());
            break;
        }
        // The step after the last "settle" begins once the contact view is shown and the queue idle.
        const double loginMs = std::chrono::duration<double, std::milli>(shown - login).count();
        state.SetIterationTime(loginMs / 1000.0);
        state.counters["login_ms"] = loginMs;
        // The client's processor time over the same span, which the machine's load swells far less than the wall.
        state.counters["login_cpu_ms"] =
            1000.0 * static_cast<double>(shownTicks - loginTicks) / static_cast<double>(::sysconf(_SC_CLK_TCK));

        fs::remove(events);
        child = quillo::test::StartChildProgram(
            {QUILLO_HOST, "--control", "QuilloPAx.QuilloPAxCtrl.1", "--skin-path", install.string(), "--login",
             seed.users[0].sid, "--password-file", password.string(), "--events", events.string()},
            "/dev/null", output.string(), env);
        Clock::time_point signedIn;
        if (child <= 0 || !WaitForLine(events, "OnUserStateChange(1)", child, &signedIn)) {
            state.SkipWithError(("the client did not sign in: " + ReadFile(output)).c_str());
            if (child > 0) {
                ::kill(child, SIGTERM);
                quillo::test::WaitChildProgram(child);
            }
            break;
        }
        std::this_thread::sleep_until(signedIn + std::chrono::seconds(kSignedInSeconds));
        const double rss = RssMb(child);
        const long before = CpuTicks(child);
        std::this_thread::sleep_for(std::chrono::seconds(kIdleSampleSeconds));
        const long after = CpuTicks(child);
        state.counters["rss_mb"] = rss;
        state.counters["idle_cpu_pct"] =
            100.0 * static_cast<double>(after - before) / static_cast<double>(::sysconf(_SC_CLK_TCK)) / kIdleSampleSeconds;
        ::kill(child, SIGTERM);
        quillo::test::WaitChildProgram(child);
    }
    PrintLoad("after");
    service.Stop();
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}
BENCHMARK(BM_HostedClientSignInAndIdle)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
