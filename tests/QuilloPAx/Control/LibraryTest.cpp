// libQuilloPAx.so from the install tree: its registration writes exactly the class, ProgID and AppID entries and
// its removal leaves only the AppID; the library exports its four entry points and nothing else and carries its
// toolbox bitmap; a control made by ProgID brings the real core library and one platform library into the
// process, registers the animated image control from its own folder once, and keeps the library loaded.
#include <objbase.h>
#include <ole2.h>
#include <qcom.h>
#include <windows.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <string>

#include "QuilloPAx/Control/QuilloPAxLib.h"

namespace quillo::test {
namespace {

using Entries = std::set<std::wstring>;

// Every key of HKCR below `path` as "key" and every value as "key|name=data" ("@" for the default value).
void Dump(const std::wstring& path, Entries* out) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return;
    if (!path.empty()) out->insert(path);
    for (DWORD i = 0;; ++i) {
        wchar_t name[256];
        DWORD nameSize = 256;
        BYTE data[1024];
        DWORD dataSize = sizeof data;
        DWORD type = 0;
        if (RegEnumValueW(key, i, name, &nameSize, nullptr, &type, data, &dataSize) != ERROR_SUCCESS) break;
        const std::wstring value(reinterpret_cast<const wchar_t*>(data), dataSize / sizeof(wchar_t));
        out->insert(path + L"|" + (name[0] ? name : L"@") + L"=" + value.c_str());
    }
    for (DWORD i = 0;; ++i) {
        wchar_t name[256];
        DWORD nameSize = 256;
        if (RegEnumKeyExW(key, i, name, &nameSize, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        Dump(path.empty() ? name : path + L"\\" + name, out);
    }
    RegCloseKey(key);
}

Entries Registry() {
    Entries entries;
    Dump(L"", &entries);
    return entries;
}

std::wstring Wide(const char* text) { return std::wstring(text, text + std::char_traits<char>::length(text)); }

std::string Shell(const std::string& command, int* status) {
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return output;
    char buffer[512];
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
    *status = pclose(pipe);
    return output;
}

class LibraryTest : public ::testing::Test {
protected:
    void SetUp() override { OleInitialize(nullptr); }
    void TearDown() override { OleUninitialize(); }
    template <class F>
    F Entry(HMODULE module, const char* name) {
        return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    }
};

TEST_F(LibraryTest, RegistrationWritesEveryEntryAndRemovalLeavesOnlyTheAppId) {
    ASSERT_TRUE(Registry().empty());
    HMODULE library = LoadLibraryW(Wide(QUILLOPAX_LIBRARY).c_str());
    ASSERT_TRUE(library);
    auto registerServer = Entry<HRESULT (*)()>(library, "DllRegisterServer");
    auto unregisterServer = Entry<HRESULT (*)()>(library, "DllUnregisterServer");
    ASSERT_TRUE(registerServer && unregisterServer);
    const std::wstring module = quillo::com::ModulePathOf(reinterpret_cast<const void*>(registerServer));
    const std::wstring clsid = L"CLSID\\{DE0ABF39-0BE2-4DD2-83D5-045962CD70AE}";
    const std::wstring appId = L"{9F540F5A-4F1D-45ED-8D8E-71D443145F74}";
    // The common CLSID key itself stays, empty.
    const Entries appIdOnly{L"AppID", L"AppID\\" + appId, L"AppID\\" + appId + L"|@=QuilloPAx", L"CLSID"};
    const Entries expected{
        L"AppID",
        L"AppID\\" + appId,
        L"AppID\\" + appId + L"|@=QuilloPAx",
        L"AppID\\QuilloPAx.DLL",
        L"AppID\\QuilloPAx.DLL|AppID=" + appId,
        L"CLSID",
        clsid,
        clsid + L"|@=QuilloPAxCtrl Class",
        clsid + L"|AppID=" + appId,
        clsid + L"\\Control",
        clsid + L"\\Control|@=",
        clsid + L"\\InprocServer32",
        clsid + L"\\InprocServer32|@=" + module,
        clsid + L"\\InprocServer32|ThreadingModel=Apartment",
        clsid + L"\\MiscStatus",
        clsid + L"\\MiscStatus|@=0",
        clsid + L"\\MiscStatus\\1",
        clsid + L"\\MiscStatus\\1|@=131473",
        clsid + L"\\ProgID",
        clsid + L"\\ProgID|@=QuilloPAx.QuilloPAxCtrl.1",
        clsid + L"\\Programmable",
        clsid + L"\\Programmable|@=",
        clsid + L"\\ToolboxBitmap32",
        clsid + L"\\ToolboxBitmap32|@=" + module + L", 102",
        clsid + L"\\TypeLib",
        clsid + L"\\TypeLib|@={01290071-56B1-47FB-B2E0-C2267F4CC52E}",
        clsid + L"\\Version",
        clsid + L"\\Version|@=1.0",
        clsid + L"\\VersionIndependentProgID",
        clsid + L"\\VersionIndependentProgID|@=QuilloPAx.QuilloPAxCtrl",
        L"QuilloPAx.QuilloPAxCtrl",
        L"QuilloPAx.QuilloPAxCtrl|@=QuilloPAxCtrl Class",
        L"QuilloPAx.QuilloPAxCtrl\\CLSID",
        L"QuilloPAx.QuilloPAxCtrl\\CLSID|@={DE0ABF39-0BE2-4DD2-83D5-045962CD70AE}",
        L"QuilloPAx.QuilloPAxCtrl\\CurVer",
        L"QuilloPAx.QuilloPAxCtrl\\CurVer|@=QuilloPAx.QuilloPAxCtrl.1",
        L"QuilloPAx.QuilloPAxCtrl.1",
        L"QuilloPAx.QuilloPAxCtrl.1|@=QuilloPAxCtrl Class",
        L"QuilloPAx.QuilloPAxCtrl.1\\CLSID",
        L"QuilloPAx.QuilloPAxCtrl.1\\CLSID|@={DE0ABF39-0BE2-4DD2-83D5-045962CD70AE}",
    };
    // A stale value under the class key does not survive a registration.
    ASSERT_TRUE(quillo::com::SetClassesRootText(clsid + L"\\Insertable", nullptr, L""));
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(registerServer(), S_OK);
        EXPECT_EQ(Registry(), expected) << round;
        // The version-independent ProgID leads to the class through its current version.
        CLSID found{};
        ASSERT_EQ(CLSIDFromProgID(kQuilloPAxVersionIndependentProgId, &found), S_OK);
        EXPECT_TRUE(IsEqualCLSID(found, CLSID_QuilloPAxCtrl));
        ASSERT_EQ(unregisterServer(), S_OK);
        EXPECT_EQ(Registry(), appIdOnly) << round;
    }

    // The toolbox bitmap is the library's own 16 x 16 picture.
    HBITMAP bitmap = LoadBitmapW(library, MAKEINTRESOURCEW(IDB_QUILLOPAXCTRL));
    ASSERT_TRUE(bitmap);
    BITMAP info{};
    ASSERT_TRUE(GetObjectW(bitmap, sizeof info, &info));
    EXPECT_EQ(info.bmWidth, 16);
    EXPECT_EQ(info.bmHeight, 16);
    DeleteObject(bitmap);
}

TEST_F(LibraryTest, OnlyTheFourEntryPointsAreExported) {
    int status = -1;
    const std::string symbols = Shell("nm -D --defined-only --format=just-symbols " QUILLOPAX_LIBRARY, &status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(symbols, "DllCanUnloadNow\nDllGetClassObject\nDllRegisterServer\nDllUnregisterServer\n");
    const std::string needed = Shell("objdump -p " QUILLOPAX_LIBRARY " | grep NEEDED", &status);
    EXPECT_NE(needed.find("libzqlib.so"), std::string::npos) << needed;
}

// A container registers the library with quillo-regsvr and creates the control by ProgID.
TEST_F(LibraryTest, AControlMadeByProgIdBringsTheCoreAndOnePlatformLibraryAndRegistersGifviewOnce) {
    int status = -1;
    Shell(QUILLO_REGSVR " " QUILLOPAX_LIBRARY, &status);
    ASSERT_EQ(status, 0);
    CLSID clsid{};
    ASSERT_EQ(CLSIDFromProgID(kQuilloPAxProgId, &clsid), S_OK);
    const std::wstring gifviewServer = L"CLSID\\{2CCFBF0B-B27F-4146-9310-43E130954BCA}\\InprocServer32";
    const std::wstring folder = std::filesystem::path(QUILLOPAX_LIBRARY).parent_path().wstring();
    for (int round = 0; round < 2; ++round) {
        CComPtr<IQuilloPAxCtrl> control;
        ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IQuilloPAxCtrl,
                                   reinterpret_cast<void**>(&control)),
                  S_OK);
        wchar_t path[1024];
        DWORD size = sizeof path;
        ASSERT_EQ(RegGetValueW(HKEY_CLASSES_ROOT, gifviewServer.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, path, &size),
                  ERROR_SUCCESS);
        EXPECT_EQ(std::wstring(path), folder + L"/libgifview.so");
        size = sizeof path;
        ASSERT_EQ(RegGetValueW(HKEY_CLASSES_ROOT, gifviewServer.c_str(), L"ThreadingModel", RRF_RT_REG_SZ, nullptr, path,
                               &size),
                  ERROR_SUCCESS);
        // A registration again would have written "Apartment" over the mark the first round leaves.
        EXPECT_EQ(std::wstring(path), round == 0 ? L"Apartment" : L"Marked");
        ASSERT_TRUE(quillo::com::SetClassesRootText(gifviewServer, L"ThreadingModel", L"Marked"));
    }

    std::ifstream maps("/proc/self/maps");
    std::set<std::string> win32, zqlib;
    for (std::string line; std::getline(maps, line);) {
        const size_t slash = line.find('/');
        if (slash == std::string::npos) continue;
        const std::string file = line.substr(slash);
        if (file.find("libplatform_win32.so") != std::string::npos) win32.insert(file);
        if (file.find("libzqlib.so") != std::string::npos) zqlib.insert(file);
    }
    EXPECT_EQ(win32.size(), 1u);
    EXPECT_EQ(zqlib.size(), 1u);

    // The main object lives on, so the library stays.
    HMODULE library = LoadLibraryW(Wide(QUILLOPAX_LIBRARY).c_str());
    ASSERT_TRUE(library);
    EXPECT_EQ(Entry<HRESULT (*)()>(library, "DllCanUnloadNow")(), S_FALSE);
}

}  // namespace
}  // namespace quillo::test
