// quillo_host as a container. In process: a notice document read into its parts, the notice window at the bottom
// right of the work area drawn as its reference (box font), a click reporting the notice's action, and the window
// gone after 8 s. As a program: the animated image control hosted by ProgID, scripts from standard input ending
// with their exit codes, pictures of the windows, and a password taken only from a file of mode 0600.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QImage>

#include <qwin32ui.h>
#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ControlHost.h"
#include "NoticeWindow.h"
#include "tests/support/BuildFiles.h"
#include "tests/support/ChildProgram.h"
#include "tests/support/InputScript.h"
#include "tests/support/QtUiEnvironment.h"
#include "tests/support/ReferencePicture.h"

namespace quillo::test {
namespace {

using host::Notice;

TEST(NoticeDocument, ItsElementsAreReadWithTheirEntities) {
    struct Case {
        std::wstring document;
        bool read;
        int type;
        std::wstring title, info, image, value;
    };
    const Case cases[] = {
        {L"<LadderWindow>\r\n<LadderWndType>1001</LadderWndType>\r\n<Title>好友请求</Title>\r\n"
         L"<Info>A &amp; B &lt;ok&gt;</Info>\r\n<ImagePath>/tmp/1.bmp</ImagePath>\r\n<EventVaule>v=1</EventVaule>\r\n"
         L"</LadderWindow>",
         true, 1001, L"好友请求", L"A & B <ok>", L"/tmp/1.bmp", L"v=1"},
        {L"<LadderWindow><LadderWndType>1</LadderWndType><Title/><Info>x</Info><ImagePath/><EventVaule/>"
         L"</LadderWindow>",
         true, 1, L"", L"x", L"", L""},
        {L"<LadderWindow><Title>t</Title></LadderWindow>", false, 0, L"", L"", L"", L""},
        {L"<LadderWindow><LadderWndType>x</LadderWndType></LadderWindow>", false, 0, L"", L"", L"", L""},
        {L"<SysMsg><LadderWndType>1</LadderWndType></SysMsg>", false, 0, L"", L"", L"", L""},
    };
    for (const Case& c : cases) {
        Notice notice;
        ASSERT_EQ(host::ParseNotice(c.document, &notice), c.read) << std::string(c.document.begin(), c.document.end());
        if (!c.read) continue;
        EXPECT_EQ(notice.type, c.type);
        EXPECT_EQ(notice.title, c.title);
        EXPECT_EQ(notice.info, c.info);
        EXPECT_EQ(notice.imagePath, c.image);
        EXPECT_EQ(notice.eventValue, c.value);
    }
}

class NoticeWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        qwin32::FontTable table;
        table.fallbackFile = quillo::test::kBoxFontFile;
        table.installedFamilies = false;
        qwin32::SetFontTable(table);
        picture = (std::filesystem::temp_directory_path() / ("notice-" + std::to_string(::getpid()) + ".bmp")).string();
        QImage image(20, 20, QImage::Format_RGB32);
        image.fill(qRgb(30, 120, 200));
        for (int i = 0; i < 20; ++i) image.setPixel(i, i, qRgb(250, 200, 0));
        ASSERT_TRUE(image.save(QString::fromStdString(picture), "BMP"));
    }
    void TearDown() override {
        qwin32::SetFontTable(qwin32::DefaultFontTable());
        std::filesystem::remove(picture);
    }
    static Notice Sample(const std::string& picture) {
        Notice n;
        n.type = 1001;
        n.title = L"好友请求";
        n.info = L"Bob 请求加您为好友";
        n.imagePath = std::wstring(picture.begin(), picture.end());
        n.eventValue = L"sip:900002";
        return n;
    }
    std::string picture;
};

TEST_F(NoticeWindowTest, ShowsAtTheWorkAreasCornerAsItsReferenceAndReportsAClick) {
    std::vector<std::pair<int, std::wstring>> actions;
    HWND window = host::ShowNotice(Sample(picture), [&](int type, const std::wstring& value) {
        actions.emplace_back(type, value);
    });
    ASSERT_TRUE(window);
    InputScript::Pump();
    RECT work{}, placed{};
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
    GetWindowRect(window, &placed);
    EXPECT_EQ(placed.right, work.right);
    EXPECT_EQ(placed.bottom, work.bottom);
    EXPECT_EQ(placed.right - placed.left, host::kNoticeWidth);
    EXPECT_EQ(placed.bottom - placed.top, host::kNoticeHeight);
    EXPECT_TRUE(GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_TOPMOST);
    EXPECT_TRUE(GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_TOOLWINDOW);
    QImage shown;
    ASSERT_TRUE(qwin32::GrabWindow(window, &shown));
    ExpectMatchesReference(shown, "notice_window");

    InputScript(QtUiEnvironment::Ticks()).Click(placed.left + 100, placed.top + 60);
    InputScript::Pump();
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(actions, (std::vector<std::pair<int, std::wstring>>{{1001, L"sip:900002"}}));
}

TEST_F(NoticeWindowTest, ANoticeWithoutPictureClosesItselfAfterEightSeconds) {
    Notice notice = Sample("");
    notice.imagePath.clear();
    int actions = 0;
    HWND window = host::ShowNotice(notice, [&](int, const std::wstring&) { ++actions; });
    ASSERT_TRUE(window);
    QImage shown;
    ASSERT_TRUE(qwin32::GrabWindow(window, &shown));
    ExpectMatchesReference(shown, "notice_window_no_picture");
    QtUiEnvironment::Ticks().Advance(host::kNoticeShowMs - 1);
    InputScript::Pump();
    EXPECT_TRUE(IsWindow(window));
    QtUiEnvironment::Ticks().Advance(1);
    InputScript::Pump();
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(actions, 0);
}

// The program, with the animated image control registered in this process's private registry (which the child
// shares through the environment).
class ContainerProgram : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        HMODULE gifview = LoadLibraryW(Wide(std::getenv("QUILLO_GIFVIEW")).c_str());
        ASSERT_TRUE(gifview);
        auto registerServer =
            reinterpret_cast<HRESULT (*)()>(reinterpret_cast<void*>(GetProcAddress(gifview, "DllRegisterServer")));
        ASSERT_TRUE(registerServer);
        ASSERT_EQ(registerServer(), S_OK);
        HMODULE recording = LoadLibraryW(Wide(std::getenv("QUILLO_RECORDING_CONTROL")).c_str());
        ASSERT_TRUE(recording);
        registerServer = reinterpret_cast<HRESULT (*)()>(
            reinterpret_cast<void*>(GetProcAddress(recording, "DllRegisterServer")));
        ASSERT_TRUE(registerServer);
        ASSERT_EQ(registerServer(), S_OK);
    }
    void SetUp() override {
        folder = std::filesystem::temp_directory_path() /
                 ("container-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder / "shots");
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    static std::wstring Wide(const char* text) { return text ? std::wstring(text, text + std::strlen(text)) : L""; }

    // Runs quillo_host with the arguments and the script on its standard input; the exit code (-1: no normal end).
    int Run(std::vector<std::string> args, const std::string& script) {
        const std::string scriptFile = (folder / "script.txt").string();
        std::ofstream(scriptFile) << script;
        std::vector<std::string> argv{std::getenv("QUILLO_HOST")};
        argv.insert(argv.end(), args.begin(), args.end());
        return RunChildProgram(argv, scriptFile, (folder / "out.txt").string(),
                               {"QT_QPA_PLATFORM=offscreen",
                                "QUILLO_RECORDING_CONTROL_LOG=" + (folder / "control.txt").string()});
    }
    std::vector<std::string> Hosting(std::vector<std::string> more = {},
                                     const std::string& control = "AnDrovoOleObject.Object.1") {
        std::vector<std::string> args{"--control", control, "--script", "-",
                                      "--shots", (folder / "shots").string(), "--events",
                                      (folder / "events.txt").string()};
        args.insert(args.end(), more.begin(), more.end());
        return args;
    }
    // What the recording control wrote, a line each.
    std::vector<std::string> ControlLines() const {
        std::ifstream in(folder / "control.txt");
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    std::filesystem::path folder;
};

TEST_F(ContainerProgram, ScriptsEndWithTheirExitCodes) {
    struct Case {
        const char* script;
        std::vector<std::string> more;
        int code;
    };
    const Case cases[] = {
        {"# nothing but a comment\n\nsleep 10\nsettle\n", {}, host::kExitOk},
        {"call NoSuchMethod 1 \"a b\"\n", {}, host::kExitStepFailed},
        {"frobnicate\n", {}, host::kExitStepFailed},
        {"key NoSuchKey\n", {}, host::kExitStepFailed},
        {"expect-event NeverComes\n", {"--time-limit", "1"}, host::kExitTimeLimit},
        {"click 1\n", {}, host::kExitStepFailed},
        {"click 1 1 \"no such title\"\n", {"--time-limit", "1"}, host::kExitTimeLimit},  // waits for the window
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        EXPECT_EQ(Run(Hosting(c.more), c.script), c.code);
    }
    // wait-file goes on once the file is there (Run has written the script's file before the start).
    EXPECT_EQ(Run(Hosting(), "wait-file \"" + (folder / "script.txt").string() + "\"\n"), host::kExitOk);
    EXPECT_EQ(Run(Hosting({"--time-limit", "1"}), "wait-file \"" + (folder / "absent").string() + "\"\n"),
              host::kExitTimeLimit);
    EXPECT_EQ(Run({"--control", "No.Such.Control.1", "--script", "-"}, ""), host::kExitNoControl);
}

TEST_F(ContainerProgram, AShotSavesTheMainWindowWithTheControlInIt) {
    ASSERT_EQ(Run(Hosting(), "settle\nshot hosted\n"), host::kExitOk);
    const QImage shot(QString::fromStdString((folder / "shots" / "hosted-1.png").string()));
    ASSERT_FALSE(shot.isNull());
    PixelProbe(shot).Save("hosted_gifview");
    EXPECT_GE(shot.width(), 300);
    EXPECT_GE(shot.height(), 640);
    std::ifstream out(folder / "out.txt");
    const std::string printed((std::istreambuf_iterator<char>(out)), std::istreambuf_iterator<char>());
    EXPECT_NE(printed.find("shot: "), std::string::npos) << printed;
    EXPECT_NE(printed.find("Quillo企业版"), std::string::npos) << printed;
}

// The container's loop offers every key message to the control's TranslateAccelerator first; the control answers
// that it did not use it, so the message is dispatched to the focused window as well. "type" sends characters and
// "key" a press and release to the focused window; "close-others" asks every other visible top-level window to
// close and leaves the main window, whose control still takes the later steps.
TEST_F(ContainerProgram, KeysReachTheControlsAcceleratorsFirstAndOtherWindowsClose) {
    ASSERT_EQ(Run(Hosting({}, "QuilloTest.RecordingControl.1"),
                  "call Focus\n"
                  "key Tab\n"
                  "settle\n"
                  "type \"a b\"\n"
                  "settle\n"
                  "call OpenWindow\n"
                  "settle\n"
                  "close-others\n"
                  "settle\n"
                  "call Focus\n"
                  "key F5\n"
                  "settle\n"),
              host::kExitOk);
    const std::string tab = std::to_string(VK_TAB), f5 = std::to_string(VK_F1 + 4);
    const std::string down = std::to_string(WM_KEYDOWN), up = std::to_string(WM_KEYUP), chr = std::to_string(WM_CHAR);
    std::vector<std::string> expected{"TranslateAccelerator " + down + " " + tab, "WM_KEYDOWN " + tab,
                                      "TranslateAccelerator " + up + " " + tab, "WM_KEYUP " + tab};
    for (const char c : std::string("a b")) {
        expected.push_back("TranslateAccelerator " + chr + " " + std::to_string(c));
        expected.push_back("WM_CHAR " + std::to_string(c));
    }
    expected.push_back("other WM_CLOSE");
    for (const std::string& line : {"TranslateAccelerator " + down + " " + f5, "WM_KEYDOWN " + f5,
                                    "TranslateAccelerator " + up + " " + f5, "WM_KEYUP " + f5, std::string("WM_DESTROY")})
        expected.push_back(line);
    EXPECT_EQ(ControlLines(), expected);
    // The typed text is not printed.
    std::ifstream out(folder / "out.txt");
    const std::string printed((std::istreambuf_iterator<char>(out)), std::istreambuf_iterator<char>());
    EXPECT_NE(printed.find("script: type ***"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("a b"), std::string::npos) << printed;
}

// "session" publishes a desktop lock or unlock to the windows registered for session notifications; "click" posts a
// press and release (and a double click's four messages) to the innermost window at the point, in its coordinates;
// "menu" chooses from the menu being tracked by id or by text without "&" and the accelerator, opens a sub-menu on
// the way and refuses a greyed item.
TEST_F(ContainerProgram, SessionsClicksAndMenusReachTheControl) {
    const std::string script = "call WatchSession\n"
                               "session lock\n"
                               "session unlock\n"
                               "settle\n"
                               "click 10 12\n"
                               "click right 20 22\n"
                               "click double 3 4\n"
                               "settle\n"
                               "call ShowMenu\n"
                               "menu More\n"
                               "menu 9\n"
                               "settle\n"
                               "call ShowMenu\n"
                               "menu Open\n"
                               "settle\n"
                               "call ShowMenu\n"
                               "menu 关闭\n";
    EXPECT_EQ(Run(Hosting({}, "QuilloTest.RecordingControl.1"), script), host::kExitStepFailed);
    const std::vector<std::string> expected{
        "WM_WTSSESSION_CHANGE 7", "WM_WTSSESSION_CHANGE 8",
        "WM_LBUTTONDOWN 10 12", "WM_LBUTTONUP 10 12", "WM_RBUTTONDOWN 20 22", "WM_RBUTTONUP 20 22",
        "WM_LBUTTONDOWN 3 4",   "WM_LBUTTONUP 3 4",   "WM_LBUTTONDBLCLK 3 4", "WM_LBUTTONUP 3 4",
        "menu 9",               "menu 7",
        // The failed step ends the run: the window goes while its menu is still open, which then answers nothing.
        "WM_DESTROY", "menu 0"};
    EXPECT_EQ(ControlLines(), expected);
}

// The password never comes from the command line: with --script - it must come from a file only its owner reads.
TEST_F(ContainerProgram, ThePasswordFileMustBeTheOwnersAlone) {
    const std::string file = (folder / "password").string();
    std::ofstream(file) << "secret\n";
    struct Case {
        mode_t mode;
        int code;
    };
    for (const Case& c : {Case{0644, host::kExitUsage}, Case{0600, host::kExitOk}}) {
        SCOPED_TRACE(c.mode);
        ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
        EXPECT_EQ(Run(Hosting({"--login", "900001", "--password-file", file}), "settle\n"), c.code);
    }
    EXPECT_EQ(Run(Hosting({"--login", "900001"}), "settle\n"), host::kExitUsage);
}

}  // namespace
}  // namespace quillo::test
