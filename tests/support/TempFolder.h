// TempFolder: a test fixture with a private, empty folder per test case (below the system's temporary folder,
// named after the process and the test), removed again after the test.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "zqlib/sys/util/StringUtil.h"

namespace quillo::test {

class TempFolder : public ::testing::Test {
protected:
    void SetUp() override {
        dir = std::filesystem::temp_directory_path() /
              ("quillo-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    // The wide path of a name inside the folder (the folder itself for "").
    std::wstring Wide(const std::string& name = "") const {
        return zqsys::Utf8ToWide((name.empty() ? dir : dir / name).string());
    }

    std::filesystem::path dir;
};

}  // namespace quillo::test
