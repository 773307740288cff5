// QtGuiEnvironment: the one QGuiApplication of a UI test program, made before the first test and kept until the
// end. It runs offscreen unless QT_QPA_PLATFORM says otherwise, with a private XDG_RUNTIME_DIR (0700, removed at
// the end) so that parallel test programs never share runtime files. Register it once per program:
//     static auto* env = ::testing::AddGlobalTestEnvironment(new quillo::test::QtGuiEnvironment);
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QGuiApplication>

#include <filesystem>
#include <memory>
#include <string>

namespace quillo::test {

class QtGuiEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        std::string pattern = (std::filesystem::temp_directory_path() / "quillo-xdg-XXXXXX").string();
        if (::mkdtemp(pattern.data())) {
            runtimeDir_ = pattern;
            ::setenv("XDG_RUNTIME_DIR", runtimeDir_.c_str(), 1);
        }
        static int argc = 1;
        static char name[] = "quillo-ui-tests";
        static char* argv[] = {name, nullptr};
        app_ = MakeApplication(argc, argv);
    }
    void TearDown() override {
        app_.reset();
        if (!runtimeDir_.empty()) std::filesystem::remove_all(runtimeDir_);
    }

protected:
    // A program that shows widgets makes a QApplication instead.
    virtual std::unique_ptr<QGuiApplication> MakeApplication(int& argc, char** argv) {
        return std::make_unique<QGuiApplication>(argc, argv);
    }

private:
    std::unique_ptr<QGuiApplication> app_;
    std::string runtimeDir_;
};

}  // namespace quillo::test
