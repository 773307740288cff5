/*
 * Runs the registry calls against a store kept as text files, one for HKEY_LOCAL_MACHINE and
 * another for HKEY_CURRENT_USER, in a folder under the test's TempEnv. The first tests go through
 * the calls alone: values, access rights, subkey order and deletion. The next two change the file
 * behind the store's back, by adding "K" lines or through another process, and expect the
 * following call to notice. The last one installs a fake machine and finds its data under the
 * HARDWARE keys.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <qwin32.h>
#include <windows.h>

#include "TempEnv.h"

namespace {

class Registry : public ::testing::Test {
protected:
    TempEnv env;
};

// Raises the index until the call fails and returns the names in the order given. Any error ends
// the list, not just running out of subkeys.
std::vector<std::wstring> SubkeyNames(HKEY key) {
    std::vector<std::wstring> names;
    WCHAR name[MAX_PATH];
    for (DWORD i = 0;; ++i) {
        // Goes in as the capacity and comes out as the length without the terminator, so it must
        // be set again in each round.
        DWORD size = MAX_PATH;
        if (RegEnumKeyExW(key, i, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        names.emplace_back(name, size);
    }
    return names;
}

class FakeMachine : public qwin32::IMachine {
public:
    // Its position in the list gives the subkey name, so this entry appears as CentralProcessor\0,
    // with 2394 as "~MHz".
    std::vector<qwin32::ProcessorInfo> Processors() override { return {{2394, "GenuineIntel", "Test CPU @ 2.40GHz"}}; }
    std::vector<qwin32::NetworkAdapter> Adapters() override { return {}; }
    qwin32::ScreenInfo Screens() override { return {}; }
    LCID DefaultLocale() override { return 2052; }
};

}  // namespace

TEST_F(Registry, ValuesRoundTripThroughWideAndAnsiCalls) {
    HKEY key;
    DWORD disposition = 0;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Quillo\\Test", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                              &disposition),
              ERROR_SUCCESS);
    // The parents in the path did not have to be made first; the result speaks of the last key.
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
    const std::wstring text = L"中文 text";
    // Sizes are in bytes and count the terminator, so the character count is raised by one and
    // multiplied.
    ASSERT_EQ(RegSetValueExW(key, L"Name", 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                             static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
    const DWORD number = 0x12345678;
    ASSERT_EQ(RegSetValueExA(key, "Count", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number),
              ERROR_SUCCESS);
    RegCloseKey(key);

    // Names compare without case; the A call gives the text in the ANSI code page with its terminator.
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "SOFTWARE\\quillo\\test", 0, KEY_READ, &key), ERROR_SUCCESS);
    char ansi[64] = {};
    DWORD size = sizeof ansi, type = 0;
    ASSERT_EQ(RegQueryValueExA(key, "name", nullptr, &type, reinterpret_cast<BYTE*>(ansi), &size), ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(std::string(ansi), "\xD6\xD0\xCE\xC4 text");
    // Two characters of two bytes, a blank, four letters and the terminator: 4 + 1 + 4 + 1 = 10.
    EXPECT_EQ(size, 10u);
    // Without a data pointer the call only reports the bytes needed, here for seven characters and
    // the terminator.
    size = 0;
    EXPECT_EQ(RegQueryValueExW(key, L"Name", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, (text.size() + 1) * sizeof(wchar_t));
    // Two wide characters cannot hold the eight needed, so the call reports the shortage instead
    // of success.
    WCHAR tiny[2];
    size = sizeof tiny;
    EXPECT_EQ(RegQueryValueExW(key, L"Name", nullptr, nullptr, reinterpret_cast<BYTE*>(tiny), &size), ERROR_MORE_DATA);
    DWORD read = 0;
    size = sizeof read;
    ASSERT_EQ(RegQueryValueExW(key, L"COUNT", nullptr, &type, reinterpret_cast<BYTE*>(&read), &size), ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(read, number);
    EXPECT_EQ(RegQueryValueExW(key, L"Missing", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
    // Opened for reading only: writing is refused.
    EXPECT_EQ(RegSetValueExW(key, L"X", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), 4), ERROR_ACCESS_DENIED);
    RegCloseKey(key);
    // Opening does not create: an absent key is an error.
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Nothing", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
}

TEST_F(Registry, SubkeysEnumerateInNameOrderAndDeleteAsTrees) {
    HKEY root;
    ASSERT_EQ(RegCreateKeyW(HKEY_CLASSES_ROOT, L"CLSID", &root), ERROR_SUCCESS);
    // Created out of order. The last path also makes "beta" on the way to its child, and only
    // "beta" is listed as a subkey of root.
    for (const wchar_t* name : {L"zeta", L"Alpha", L"beta\\InprocServer32"}) {
        HKEY k;
        ASSERT_EQ(RegCreateKeyW(root, name, &k), ERROR_SUCCESS);
        RegCloseKey(k);
    }
    EXPECT_EQ(SubkeyNames(root), (std::vector<std::wstring>{L"Alpha", L"beta", L"zeta"}));
    // "Alpha" needs five characters and a terminator, so three are too few.
    WCHAR small[3];
    DWORD size = 3;
    EXPECT_EQ(RegEnumKeyExW(root, 0, small, &size, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);

    // Kept open across the deletion below, to show what a handle to a deleted key answers. It must
    // still be closed.
    HKEY beta;
    ASSERT_EQ(RegOpenKeyExW(root, L"beta", 0, KEY_ALL_ACCESS, &beta), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKeyW(root, L"beta"), ERROR_ACCESS_DENIED);  // has a subkey
    EXPECT_EQ(RegDeleteTreeW(root, L"beta"), ERROR_SUCCESS);
    EXPECT_EQ(SubkeyNames(root), (std::vector<std::wstring>{L"Alpha", L"zeta"}));
    const DWORD one = 1;
    EXPECT_EQ(RegSetValueExW(beta, L"v", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4), ERROR_KEY_DELETED);
    RegCloseKey(beta);
    RegCloseKey(root);
}

TEST_F(Registry, StoreLivesInTheUsersFileAndSurvivesReload) {
    HKEY key;
    // The blank and the percent sign in the key names, and the line break in the value, have to
    // survive a file made of lines.
    ASSERT_EQ(RegCreateKeyW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Odd name\\with %percent", &key), ERROR_SUCCESS);
    const std::wstring text = L"line one\nline two";
    // An empty name stands for the key's default value, which is read back below with a null name.
    RegSetValueExW(key, L"", 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
    const std::string file = qwin32::RegistryFolder() + "/HKLM.reg";
    // rfind with position 0 matches only at the start, so this checks that the file lies under the
    // test's own root.
    ASSERT_EQ(file.rfind(env.Root(), 0), 0u);
    // Another writer's change is seen: rewrite the file by hand with one more key.
    std::string content;
    {
        std::ifstream in(file);
        content.assign(std::istreambuf_iterator<char>(in), {});
    }
    {
        // Written beside the file and then renamed over it, so the store finds either the old
        // content or the new one. The block closes the stream first, so all bytes are out before
        // the rename.
        std::ofstream out(file + ".x");
        out << content << "K SOFTWARE\\Added\n";
    }
    std::rename((file + ".x").c_str(), file.c_str());
    // A change made next starts from their file, not from the tree read before it.
    ASSERT_EQ(RegCreateKeyW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Mine", &key), ERROR_SUCCESS);
    RegCloseKey(key);
    {
        std::ifstream in(file);
        content.assign(std::istreambuf_iterator<char>(in), {});
    }
    // Both lines must be there: saving the older tree over the file would have lost "Added".
    EXPECT_NE(content.find("K SOFTWARE\\Added\n"), std::string::npos);
    EXPECT_NE(content.find("K SOFTWARE\\Mine\n"), std::string::npos);
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Added", 0, KEY_READ, &key), ERROR_SUCCESS);
    RegCloseKey(key);
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"software\\odd NAME\\with %percent", 0, KEY_READ, &key), ERROR_SUCCESS);
    WCHAR buffer[64];
    DWORD size = sizeof buffer;
    ASSERT_EQ(RegQueryValueExW(key, nullptr, nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size), ERROR_SUCCESS);
    EXPECT_EQ(std::wstring(buffer), text);
    RegCloseKey(key);
}

TEST_F(Registry, AReadSeesTheFileAsAnotherWriterLeftIt) {
    HKEY key;
    // Makes sure the file exists and gives the loop below a key that is always found.
    ASSERT_EQ(RegCreateKeyW(HKEY_CURRENT_USER, L"SOFTWARE\\Warm", &key), ERROR_SUCCESS);
    RegCloseKey(key);
    const std::string file = qwin32::RegistryFolder() + "/HKCU.reg";
    // Returns the present content with one more line and leaves the writing to the caller.
    auto withLine = [&](const std::string& line) {
        std::ifstream in(file);
        return std::string(std::istreambuf_iterator<char>(in), {}) + line + "\n";
    };
    // Three ways for the file to change: a new file takes its name, the same file gets new
    // content, or another process goes through the registry calls.
    struct Case {
        const char* how;
        std::function<void(const std::wstring& name)> write;
    };
    const Case cases[] = {
        {"renamed over", [&](const std::wstring& name) {
             const std::string content = withLine("K SOFTWARE\\" + std::string(name.begin(), name.end()));
             std::ofstream(file + ".x") << content;
             std::rename((file + ".x").c_str(), file.c_str());
         }},
        {"written in place", [&](const std::wstring& name) {
             // The content must be read before the next line, because opening with trunc empties
             // the file.
             const std::string content = withLine("K SOFTWARE\\" + std::string(name.begin(), name.end()));
             std::ofstream(file, std::ios::trunc) << content;
         }},
        {"by another process", [&](const std::wstring& name) {
             const pid_t child = ::fork();
             // The child leaves through _exit, so it runs no destructors and does not tear down
             // the TempEnv it shares with the parent.
             if (child == 0) {
                 HKEY made;
                 ::_exit(RegCreateKeyW(HKEY_CURRENT_USER, (L"SOFTWARE\\" + name).c_str(), &made) == ERROR_SUCCESS ? 0 : 1);
             }
             // Starts as a failure, so a waitpid that sets nothing cannot pass. Zero means a
             // normal exit with code 0.
             int status = -1;
             ::waitpid(child, &status, 0);
             ASSERT_EQ(status, 0);
         }},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].how);
        // A new name for each case, so a key left by an earlier case cannot be taken for this one.
        const std::wstring name = L"Case" + std::to_wstring(i);
        // Read twice first, so that the tree in memory is the one trusted.
        for (int read = 0; read < 2; ++read) {
            ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"SOFTWARE\\Warm", 0, KEY_READ, &key), ERROR_SUCCESS);
            RegCloseKey(key);
        }
        // The key must be absent first; otherwise finding it after the write would prove nothing.
        ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, (L"SOFTWARE\\" + name).c_str(), 0, KEY_READ, &key),
                  ERROR_FILE_NOT_FOUND);
        cases[i].write(name);
        EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, (L"SOFTWARE\\" + name).c_str(), 0, KEY_READ, &key), ERROR_SUCCESS);
        RegCloseKey(key);
    }
}

TEST_F(Registry, HardwareKeysDescribeTheMachineAndAreReadOnly) {
    qwin32::SetMachine(std::make_shared<FakeMachine>());
    HKEY key;
    const char* path = "HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0";
    // The same path opens for reading below, so it is the request to write that is refused.
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_READ | KEY_WRITE, &key), ERROR_ACCESS_DENIED);
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key), ERROR_SUCCESS);
    DWORD mhz = 0, size = sizeof mhz;
    ASSERT_EQ(RegQueryValueExA(key, "~MHz", nullptr, nullptr, reinterpret_cast<BYTE*>(&mhz), &size), ERROR_SUCCESS);
    EXPECT_EQ(mhz, 2394u);
    char vendor[32];
    size = sizeof vendor;
    ASSERT_EQ(RegQueryValueExA(key, "VendorIdentifier", nullptr, nullptr, reinterpret_cast<BYTE*>(vendor), &size),
              ERROR_SUCCESS);
    EXPECT_STREQ(vendor, "GenuineIntel");
    RegCloseKey(key);
    HKEY created;
    EXPECT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE, "HARDWARE\\Mine", &created), ERROR_ACCESS_DENIED);
    // The fake is set outside the fixture and would otherwise stay in place for later tests.
    qwin32::SetMachine(nullptr);
}
