// QtUiEnvironment: the QtGuiEnvironment of a program that tests windows shown by the Qt backend. Its application
// is a QApplication, the backend is attached on the main thread and a fake tick source drives the window system.
// Offscreen there is one 800 x 600 screen. Register it once per program:
//     static auto* env = ::testing::AddGlobalTestEnvironment(new quillo::test::QtUiEnvironment);
#pragma once

#include <QApplication>

#include <memory>

#include <qwin32ui.h>

#include "FakeTicks.h"
#include "QtGuiEnvironment.h"

namespace quillo::test {

class QtUiEnvironment : public QtGuiEnvironment {
public:
    void SetUp() override {
        QtGuiEnvironment::SetUp();
        ticks_ = std::make_unique<FakeTicks>();
        qwin32::AttachUiBackend();
    }
    void TearDown() override {
        qwin32::DetachUiBackend();
        ticks_.reset();
        QtGuiEnvironment::TearDown();
    }

    // The fake clock every test of the program moves on.
    static FakeTicks& Ticks() { return *ticks_; }

protected:
    std::unique_ptr<QGuiApplication> MakeApplication(int& argc, char** argv) override {
        return std::make_unique<QApplication>(argc, argv);
    }

private:
    static inline std::unique_ptr<FakeTicks> ticks_;
};

}  // namespace quillo::test
