// The main of every test executable: the process gets its own home, configuration, data, cache, runtime and
// temporary folders before the first test runs, so a test never touches the user's folders, a client that is
// running or another test run on the same machine. The programs a test starts inherit them. The settings the build
// gives the executable (lines NAME=VALUE in <executable>.env) are set first.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/PrivateHome.h"

namespace {
void UseBuildSettings() {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return;
    std::ifstream in(self.string() + ".env");
    std::string line;
    while (std::getline(in, line)) {
        const size_t equals = line.find('=');
        if (equals != std::string::npos && equals > 0) ::setenv(line.substr(0, equals).c_str(), line.c_str() + equals + 1, 1);
    }
}
}  // namespace

int main(int argc, char** argv) {
    UseBuildSettings();
    quillo::test::UsePrivateHome();
    ::testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
