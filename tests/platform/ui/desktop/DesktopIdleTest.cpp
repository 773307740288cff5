// GetLastInputInfo against a virtual X server: on X11, input that went to another program of the desktop counts,
// and the idle time grows on the tick count while nobody types or moves the pointer; offscreen, with the same
// server at hand, only the program's own input counts.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <QApplication>

#include <memory>
#include <string>

#include <qwin32.h>
#include <qwin32input.h>
#include <qwin32ui.h>
#include <windows.h>

#include "tests/support/PumpUntil.h"
#include "tests/support/QtGuiEnvironment.h"
#include "tests/support/VirtualXServer.h"
#include "XTestPointer.h"

namespace quillo::test {
namespace {

// The program's application on the virtual server: on X11, or offscreen when QUILLO_TEST_QPA says so; the Qt
// backend attached, the real tick source.
class DesktopEnvironment : public QtGuiEnvironment {
public:
    void SetUp() override {
        server_ = std::make_unique<VirtualXServer>();
        if (server_->Start(&why_)) {
            ::setenv("DISPLAY", server_->Display().c_str(), 1);
            const char* platform = ::getenv("QUILLO_TEST_QPA");
            ::setenv("QT_QPA_PLATFORM", platform ? platform : "xcb", 1);
        }
        QtGuiEnvironment::SetUp();
        qwin32::AttachUiBackend();
    }
    void TearDown() override {
        qwin32::DetachUiBackend();
        QtGuiEnvironment::TearDown();
        server_.reset();
    }
    static bool Running() { return why_.empty(); }
    static const std::string& Why() { return why_; }

protected:
    std::unique_ptr<QGuiApplication> MakeApplication(int& argc, char** argv) override {
        return std::make_unique<QApplication>(argc, argv);
    }

private:
    std::unique_ptr<VirtualXServer> server_;
    static inline std::string why_;
};

[[maybe_unused]] auto* const environment = ::testing::AddGlobalTestEnvironment(new DesktopEnvironment);

DWORD LastInput() {
    LASTINPUTINFO info{sizeof(LASTINPUTINFO), 0};
    EXPECT_TRUE(GetLastInputInfo(&info));
    return info.dwTime;
}

// a - b in ticks, negative when b is the later (tick counts wrap).
int Since(DWORD a, DWORD b) { return static_cast<int32_t>(a - b); }

// The program's own input (a hosted widget's, say); answers the tick count just before it.
DWORD OwnInput() {
    const DWORD at = GetTickCount();
    qwin32::InputEvent move;
    move.point = POINT{5, 5};
    qwin32::NoteInput(move);
    return at;
}

class DesktopIdle : public ::testing::Test {
protected:
    void SetUp() override {
        if (!DesktopEnvironment::Running()) GTEST_SKIP() << DesktopEnvironment::Why();
    }
    static bool On(const char* platform) { return QGuiApplication::platformName() == QLatin1String(platform); }
};

TEST_F(DesktopIdle, InputToTheWholeX11DesktopCounts) {
    if (!On("xcb")) GTEST_SKIP() << "runs on X11";
    // Nobody types: the idle time grows on the tick count.
    ASSERT_TRUE(PumpUntil([] { return Since(GetTickCount(), LastInput()) >= 500; }));

    // The pointer moved for another program: the client's windows got nothing, yet the last input is now.
    const DWORD moved = GetTickCount();
    XTestPointer otherProgram;
    ASSERT_TRUE(otherProgram.Move());
    // The server's clock and the tick count may round a few milliseconds apart.
    ASSERT_TRUE(PumpUntil([&] { return Since(LastInput(), moved) >= -50; }));

    // The client's own input later than the desktop's answers for itself.
    ASSERT_TRUE(PumpUntil([&] { return Since(GetTickCount(), LastInput()) >= 200; }));
    const DWORD own = OwnInput();
    EXPECT_GE(Since(LastInput(), own), 0);
}

TEST_F(DesktopIdle, OffscreenOnlyTheProgramsOwnInputCounts) {
    if (!On("offscreen")) GTEST_SKIP() << "runs offscreen";
    const DWORD before = LastInput();
    XTestPointer otherProgram;
    ASSERT_TRUE(otherProgram.Move());
    EXPECT_EQ(LastInput(), before) << "input to another program of the X server";

    ASSERT_TRUE(PumpUntil([&] { return GetTickCount() != before; }));
    const DWORD own = OwnInput();
    EXPECT_GE(Since(LastInput(), own), 0);
}

}  // namespace
}  // namespace quillo::test
