// A private, empty folder per test case for the host-service tests, removed after the test.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "QuilloPAx/Main/util/HostText.h"

namespace quillo::test {

class UtilTestFolder : public ::testing::Test {
protected:
    void SetUp() override {
        dir = std::filesystem::temp_directory_path() /
              ("quillo-util-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    std::wstring Wide(const std::string& name = "") const {
        return Util::Utf8ToWide((name.empty() ? dir : dir / name).string());
    }

    std::filesystem::path dir;
};

}  // namespace quillo::test
