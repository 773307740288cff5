// Shared pieces of the log tests: a private log root, a fixed wall clock, and a host log callback that
// records what it receives and can hold the writer thread.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/TempFolder.h"
#include "zqlib/sys/util/StringUtil.h"
#include "zqlib/sys/util/TimeValue.h"

namespace zqsys::logtest {

namespace fs = std::filesystem;

// The time value of a UTC calendar time plus microseconds.
inline TimeValue Utc(int64_t unixSeconds, int micros = 0) {
    return TimeValue(kUnixEpochAsTimeValue + unixSeconds * 1000000 + micros);
}
constexpr int64_t k2010_09_05_080307 = 1283673787;  // 2010-09-05 08:03:07 UTC
constexpr int64_t k2030_01_01_000000 = 1893456000;  // 2030-01-01 00:00:00 UTC

// Makes the process clock read a fixed time (until the next SetWallClock).
inline void SetWallClock(TimeValue t) {
    const int64_t count = t.GetCount();
    SetClockSource({[] { return uint32_t(1000); }, [count] { return count; }});
}

inline std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

inline int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++n;
    }
    return n;
}

// Polls (bounded) until done() holds.
inline bool WaitUntil(const std::function<bool()>& done) {
    for (int i = 0; i < 2000; ++i) {
        if (done()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
}

// The per-start folders (names like "2030-01-01 00.00.00") directly inside root, sorted.
inline std::vector<std::string> StartFolders(const fs::path& root) {
    std::vector<std::string> names;
    for (const fs::directory_entry& e : fs::directory_iterator(root)) {
        const std::string name = e.path().filename().string();
        if (e.is_directory() && name.size() == 19 && name[4] == '-' && name[13] == '.') {
            names.push_back(name);
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A private log root ("root") and a clock restored after the test.
class LogRootTest : public quillo::test::TempFolder {
protected:
    void SetUp() override {
        TempFolder::SetUp();
        root = dir;
    }
    void TearDown() override {
        SetClockSource({});
        TempFolder::TearDown();
    }
    std::wstring Root() const { return Wide() + L"/"; }

    fs::path root;
};

// A host log callback (a plain function, as the host gives it) and what it saw.
struct HostSink {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::wstring> texts;
    int holdFirst = 0;  // the first this many calls wait until Release
    bool released = false;
    int throwFirst = 0;            // the first this many calls throw after recording
    std::function<void()> onCall;  // runs at the start of every call

    static HostSink& Get() {
        static HostSink sink;
        return sink;
    }
    void Reset() {
        std::lock_guard<std::mutex> lock(mutex);
        texts.clear();
        holdFirst = 0;
        released = false;
        throwFirst = 0;
        onCall = nullptr;
    }
    void Release() {
        std::lock_guard<std::mutex> lock(mutex);
        released = true;
        changed.notify_all();
    }
    // Waits until at least n texts have arrived; the bound is generous because a loaded machine running
    // sanitizer builds writes a few thousand flushed records slowly.
    bool WaitFor(std::size_t n) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(60), [&] { return texts.size() >= n; });
    }
    std::vector<std::wstring> Texts() {
        std::lock_guard<std::mutex> lock(mutex);
        return texts;
    }

    static void Callback(const wchar_t* text) {
        HostSink& s = Get();
        if (s.onCall) {
            s.onCall();
        }
        std::unique_lock<std::mutex> lock(s.mutex);
        s.texts.push_back(text);
        const int call = static_cast<int>(s.texts.size());
        s.changed.notify_all();
        if (call <= s.holdFirst) {
            s.changed.wait(lock, [&] { return s.released; });
        }
        if (call <= s.throwFirst) {
            throw std::runtime_error("host failure");
        }
    }
};

}  // namespace zqsys::logtest
