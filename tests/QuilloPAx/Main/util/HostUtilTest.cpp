/*
 * Exercises the Util host services against real things: folders on disk, registry values, a
 * launched program and a tree of windows. Tests start in the fixture's empty folder, and Wide
 * turns a path inside it into the wide string the services take. The install path, host settings,
 * clock and region table are shared by the whole process, so a test that changes one puts it back
 * before it ends. FakeCoreLink plays the signed-in session, whose service id picks the per-user
 * folders.
 */
#include "QuilloPAx/Main/util/HostUtil.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "QuilloPAx/Main/util/CoreLink.h"
#include "QuilloPAx/Main/util/HostClock.h"
#include "QuilloPAx/Main/util/HostFolders.h"
#include "QuilloPAx/Main/util/HostSettings.h"
#include "QuilloPAx/Main/util/HostText.h"
#include "QuilloPAx/Main/util/MsgMgr.h"
#include "tests/QuilloPAx/Main/util/UtilTestFolder.h"
#include "tests/support/FakeCoreLink.h"
#include "tests/support/RecordingUrlOpener.h"
#include "tests/support/RecordingWndProc.h"
#include "tests/support/ScopedEnv.h"

namespace {

class HostUtilTest : public quillo::test::UtilTestFolder {};

TEST_F(HostUtilTest, FoldersLiveUnderThePrivateHomeAndArePrivate) {
    const char* data = std::getenv("XDG_DATA_HOME");
    ASSERT_NE(nullptr, data);
    EXPECT_EQ(Util::Utf8ToWide(data) + L"/EQuillo/QuilloPAx", Util::GetBaseDataFolder());
    struct stat st;
    ASSERT_EQ(0, ::stat(Util::ToFsPath(Util::GetBaseDataFolder()).c_str(), &st));
    // The mask drops the file type bits and leaves the permissions: 0700 lets the owner read,
    // write and enter, and gives group and others nothing.
    EXPECT_EQ(0700u, st.st_mode & 0777);
    EXPECT_EQ(Util::GetBaseDataFolder(), Util::GetUserDataFolder());  // nobody signed in
    quillo::test::FakeCoreLink core;
    core.loggedIn = true;
    core.serviceId = L"user_1";
    EXPECT_EQ(Util::GetBaseDataFolder() + L"/user_1", Util::GetUserDataFolder());
    // The folder is already there when its path comes back; nothing else in this test makes it.
    EXPECT_TRUE(std::filesystem::is_directory(Util::ToFsPath(Util::GetUserDataFolder())));
    // The id becomes a folder name, so one holding separators and dots could climb out of the base
    // folder. It is not used, and the base folder itself is returned.
    core.serviceId = L"../../evil";
    EXPECT_EQ(Util::GetBaseDataFolder(), Util::GetUserDataFolder());
    // The comma expression sets a valid id before asking for the folder, inside one argument, so
    // the rejected id above cannot be the one in force.
    EXPECT_EQ(Util::GetTempFolder() + L"/user_1", (core.serviceId = L"user_1", Util::GetUserTempFolder()));
    // Doubled separators and backslashes make every missing parent.
    Util::CreateDirectoryRecursive(Wide() + L"//a\\b//c\\");
    EXPECT_TRUE(std::filesystem::is_directory(dir / "a/b/c"));
}

// Matching goes component by component against what is on disk. Here resource\theme/main.xml finds
// Resource, then Theme, then Main.XML, and the result carries the spelling of the disk with
// forward slashes.
TEST_F(HostUtilTest, InstallPathsMatchAComponentWithoutRegardToCase) {
    std::filesystem::create_directories(dir / "Resource" / "Theme");
    std::ofstream(dir / "Resource" / "Theme" / "Main.XML") << "x";
    Util::SetInstallPath(Wide());
    EXPECT_EQ(Wide("Resource/Theme/Main.XML"), Util::ResolveInstallPath(L"resource\\theme/main.xml"));
    // A component with no match keeps the spelling it was asked with: Resource is still corrected,
    // while none.xml passes through unchanged and no error is raised.
    EXPECT_EQ(Wide("Resource/none.xml"), Util::ResolveInstallPath(L"resource/none.xml"));
    // No menu folder exists here, so this path is built without looking at the disk, and it ends
    // in a slash.
    EXPECT_EQ(Wide() + L"/menu/", Util::GetMenuFolder());
    // An empty install path means the folder of the running module. This also clears the
    // process-wide value for the tests that follow.
    Util::SetInstallPath(L"");
    EXPECT_EQ(Util::GetModuleFolder(), Util::GetInstallPath());
    EXPECT_NE(std::wstring::npos, Util::GetModulePath().find(L"quillo_util_tests"));
}

// The recording opener takes the browser's place and keeps the arguments it was started with, so
// the test sees what a real browser would have been given.
TEST_F(HostUtilTest, OnlyCheckedWebAddressesReachTheOpenerAsOneArgument) {
    quillo::test::RecordingUrlOpener opener(dir / "opener");
    Util::GetHostSettings().browserOpener = Util::Utf8ToWide(opener.Path());
    struct Case {
        const wchar_t* url;
        bool opens;
    };
    // The scheme is compared without regard to case and must be http or https, a host must follow
    // it, and a space or line break anywhere refuses the address. Quotes, ampersands and non-ASCII
    // characters are let through.
    const Case cases[] = {
        {L"http://example.test/a?b=1&c=\"d\"", true},
        {L"HTTPS://example.test/\u4E2D", true},
        {L"javascript:alert(1)", false},
        {L"file:///etc/passwd", false},
        {L"-x", false},
        {L"http://example.test/a b", false},
        {L"http://example.test/a\nb", false},
        {L"http://", false},
        {L"https:///path", false},
        {L"", false},
    };
    for (const Case& c : cases) {
        const int result = Util::OpenUrlInBrowser(c.url, SW_SHOWNORMAL);
        if (c.opens) {
            EXPECT_GT(result, 31) << c.url;
            // A vector of exactly one element shows that the address was neither split nor
            // altered: the quotes and the ampersand arrive as typed, and U+4E2D arrives as UTF-8.
            EXPECT_EQ((std::vector<std::string>{Util::WideToUtf8(c.url)}), opener.TakeArguments()) << c.url;
        } else {
            EXPECT_EQ(0, result) << c.url;
        }
    }
    // The refused rows come after the opened ones, whose records are already taken, so anything
    // found now would be a program started for a refused address.
    EXPECT_TRUE(opener.TakeArguments(std::chrono::milliseconds(50)).empty());
    // An address that passes the checks still yields 0 when the program cannot be started.
    Util::GetHostSettings().browserOpener = Wide("no-such-program");
    EXPECT_EQ(0, Util::OpenUrlInBrowser(L"http://example.test/", SW_SHOWNORMAL));
    Util::GetHostSettings().browserOpener = L"xdg-open";
}

// Registration runs only if the registry does not already name this module's path. The fake module
// appends a line to the log when it is registered, so the log counts the runs.
TEST_F(HostUtilTest, GifviewIsRegisteredOnceFromItsFolder) {
    const std::string log = (dir / "registrations").string();
    quillo::test::ScopedEnv env("QUILLO_FAKE_GIFVIEW_LOG", log.c_str());
    const std::wstring folder = Util::Utf8ToWide(QUILLO_FAKE_GIFVIEW_DIR);
    const std::wstring module = folder + L"/" + Util::kGifviewModuleName;
    EXPECT_FALSE(Util::IsComServerRegistered(module, Util::kGifviewClassId));
    EXPECT_TRUE(Util::EnsureGifviewRegistered(folder));
    // What the real module's registration writes: its own path as the class's in-process server.
    HKEY key = nullptr;
    const std::wstring subKey = std::wstring(L"CLSID\\") + Util::kGifviewClassId + L"\\Inprocserver32";
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CLASSES_ROOT, subKey.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                             &key, nullptr));
    // A REG_SZ size is in bytes and includes the terminating null, hence the added one and the
    // multiplication by the size of wchar_t.
    RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(module.c_str()),
                   static_cast<DWORD>((module.size() + 1) * sizeof(wchar_t)));
    EXPECT_TRUE(Util::EnsureGifviewRegistered(folder));
    std::ifstream in(log);
    std::string all((std::istreambuf_iterator<char>(in)), {});
    // Ensure was called twice but the log has one line: the second call found the path written
    // above and skipped the registration.
    EXPECT_EQ("registered\n", all);
    // The class is registered by now, but from another path, and that does not count as this
    // module being registered.
    EXPECT_FALSE(Util::IsComServerRegistered(Wide("elsewhere/libgifview.so"), Util::kGifviewClassId));
    EXPECT_FALSE(Util::EnsureGifviewRegistered(Wide("missing")));
    // A value longer than the buffer is reported, never cut and compared.
    const std::wstring longValue(300, L'x');
    RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(longValue.c_str()),
                   static_cast<DWORD>((longValue.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
    std::wstring value;
    EXPECT_EQ(ERROR_MORE_DATA, Util::ReadRegistryDefault(subKey, value, HKEY_CLASSES_ROOT));
    // 260 letters are a prefix of the 300 stored, so comparing against a shortened value could
    // wrongly match here.
    EXPECT_FALSE(Util::IsComServerRegistered(std::wstring(260, L'x'), Util::kGifviewClassId));
}

TEST_F(HostUtilTest, RegionNamesComeFromTheTableInDocumentOrder) {
    Util::SetInstallPath(Wide());
    std::filesystem::create_directories(dir / "Resource");
    std::ofstream(dir / "Resource" / "worldcountryinfo.xml")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Location>"
           "<Country Name=\"\xE4\xB8\xAD\xE5\x9B\xBD\" Code=\"1\"><Province Name=\"P\" Code=\"11\">"
           "<City Name=\"C\" Code=\"101\"/></Province></Country><Country Name=\"Other\" Code=\"2\"/>"
           "<Country Name=\"Dup\" Code=\"2\"/></Location>";
    // The table is kept after its first use, so it has to be dropped for the file just written to
    // be read.
    Util::ResetRegionTableForTest();
    struct Case {
        const wchar_t *country, *province, *city, *countryName, *provinceName, *cityName;
    };
    // Codes are resolved from country down to city, and an empty code stops the descent. An
    // unknown code blanks the whole answer: 1, 11, 999 loses even the country name. Code 2 appears
    // twice in the file and the first entry, Other, wins.
    const Case cases[] = {
        {L"1", L"", L"", L"\u4E2D\u56FD", L"", L""}, {L"1", L"11", L"", L"\u4E2D\u56FD", L"P", L""},
        {L"1", L"11", L"101", L"\u4E2D\u56FD", L"P", L"C"}, {L"1", L"11", L"999", L"", L"", L""},
        {L"2", L"", L"", L"Other", L"", L""}, {L"3", L"", L"", L"", L"", L""},
    };
    for (const Case& c : cases) {
        const Util::RegionNames names = Util::GetRegionNames(c.country, c.province, c.city);
        EXPECT_EQ(c.countryName, names.country) << c.country << c.province << c.city;
        EXPECT_EQ(c.provinceName, names.province);
        EXPECT_EQ(c.cityName, names.city);
    }
    Util::SetInstallPath(L"");
    Util::ResetRegionTableForTest();
    EXPECT_EQ(L"", Util::GetRegionNames(L"1", L"", L"").country);  // missing file: empty, tried again later
}

TEST_F(HostUtilTest, SmallHelpers) {
    struct Case {
        const wchar_t* text;
        bool mobile;
    };
    // Only the length of 11 and the leading 1 are checked, which is why a 1 followed by ten
    // letters passes.
    for (const Case& c : {Case{L"13800000000", true}, Case{L"1380000000", false}, Case{L"23800000000", false},
                          Case{L"1abcdefghij", true}}) {
        EXPECT_EQ(c.mobile, Util::IsMobileNumber(c.text)) << c.text;
    }
    // The narrow encoding is the double-byte Chinese one, where the two bytes D6 D0 make the
    // single character U+4E2D; the next line goes the opposite way.
    EXPECT_EQ(L"\u4E2D", Util::AnsiToWide("\xD6\xD0"));
    EXPECT_EQ("\xD6\xD0", Util::WideToOem(L"\u4E2D"));
    EXPECT_EQ(L"-12", Util::IntToDecimalWString(-12));
    EXPECT_EQ(L"\u9700\u8981\u8EAB\u4EFD\u9A8C\u8BC1\u624D\u80FD\u52A0\u5165\u8BE5\u7FA4\u7EC4", Util::GetJoinPolicyText(7));
    quillo::test::ScopedEnv tz("TZ", "UTC");
    tzset();
    // The fixed instant is 02:47:25 UTC plus 6 milliseconds. The milliseconds are padded to three
    // digits, so the 17-digit stamp ends in 006.
    Util::SetHostClock([] { return Util::HostTimePoint(std::chrono::milliseconds(1767322045006LL)); });
    EXPECT_EQ(L"20260102024725006", Util::MakeTimestamp17());
    std::tm now{};
    Util::GetLocalTimeNow(&now);
    EXPECT_EQ(2026 - 1900, now.tm_year);
    EXPECT_EQ(47, now.tm_min);
    // Removes the fixed clock, which later tests in this process would otherwise inherit.
    Util::SetHostClock({});
}

TEST_F(HostUtilTest, WholeFilesAreReadAndHugeOnesRefused) {
    // The explicit length keeps the zero byte in the middle; without it the string would end after
    // the first letter.
    std::ofstream(dir / "f", std::ios::binary) << std::string("a\0b", 3);
    Util::CByteBuffer buffer;
    ASSERT_TRUE(buffer.LoadFile(Wide("f")));
    EXPECT_EQ(3u, buffer.Length());
    EXPECT_EQ('b', buffer.Data()[2]);
    Util::CByteBuffer copy = buffer;
    EXPECT_EQ(3u, copy.Length());
    EXPECT_FALSE(buffer.LoadFile(Wide("missing")));
    // A failed load also empties the buffer, so the three bytes read earlier cannot be mistaken
    // for the missing file's content.
    EXPECT_EQ(0u, buffer.Length());
    std::ofstream(dir / "huge") << "x";
    // Stretches the file to 2147483648 bytes, one more than a signed 32-bit length can hold,
    // without writing them. The cast comes before the shift because shifting a plain int that far
    // would overflow.
    ASSERT_EQ(0, ::truncate((dir / "huge").c_str(), static_cast<off_t>(1) << 31));
    EXPECT_FALSE(buffer.LoadFile(Wide("huge")));
}

TEST_F(HostUtilTest, VisibleMainWindowIsTheControlsGrandparentWhenShown) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = L"QuilloUtilFrame";
    RegisterClassW(&wc);
    HWND main = CreateWindowExW(0, L"QuilloUtilFrame", L"", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr,
                                nullptr, nullptr);
    HWND host = CreateWindowExW(0, L"QuilloUtilFrame", L"", WS_CHILD, 0, 0, 10, 10, main, nullptr, nullptr, nullptr);
    HWND control = CreateWindowExW(0, L"QuilloUtilFrame", L"", WS_CHILD, 0, 0, 10, 10, host, nullptr, nullptr, nullptr);
    // The manager is given the innermost window; the main window is found from it by going up two
    // parents, control to host to main.
    MsgMgr::Instance().Attach(control);
    EXPECT_EQ(nullptr, Util::GetVisibleMainWindow());
    ShowWindow(main, SW_SHOW);
    EXPECT_EQ(main, Util::GetVisibleMainWindow());
    // Sets the style bit directly. The window is still marked visible, yet a minimized one is
    // treated as not shown.
    SetWindowLongW(main, GWL_STYLE, GetWindowLongW(main, GWL_STYLE) | WS_MINIMIZE);
    EXPECT_EQ(nullptr, Util::GetVisibleMainWindow());
    // Destroying the top window takes its child and grandchild with it, so the control attached to
    // the process-wide manager goes too.
    DestroyWindow(main);
}

}  // namespace
