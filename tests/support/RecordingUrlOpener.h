// A browser opener for tests: a small script that writes the arguments it was started with into a file, so a
// test can see exactly what a program handed to the browser. Header-only.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/EventWait.h"

namespace quillo::test {

class RecordingUrlOpener {
public:
    explicit RecordingUrlOpener(const std::filesystem::path& folder) : m_folder(folder) {
        std::filesystem::create_directories(folder);
        m_script = folder / "opener.sh";
        std::ofstream(m_script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" +
                                       (folder / "args.tmp").string() + "\"\nmv \"" + (folder / "args.tmp").string() +
                                       "\" \"" + (folder / "args").string() + "\"\n";
        ::chmod(m_script.c_str(), 0700);
    }

    std::string Path() const { return m_script.string(); }

    // The arguments of the next run (waits up to limit; empty when the opener did not run). Forgets them.
    std::vector<std::string> TakeArguments(std::chrono::milliseconds limit = kEventWait) {
        const auto file = m_folder / "args";
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!std::filesystem::exists(file) && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        std::vector<std::string> args;
        std::ifstream in(file);
        for (std::string line; std::getline(in, line);) args.push_back(line);
        std::filesystem::remove(file);
        return args;
    }

private:
    std::filesystem::path m_folder;
    std::filesystem::path m_script;
};

}  // namespace quillo::test
