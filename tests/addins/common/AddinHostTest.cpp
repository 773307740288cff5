// The host stand-in loading an add-in module built on the add-ins' shared library: by ProgID or CLSID, with its
// version-independent ProgID as identity; a Load that fails leaves nothing loaded; "AddinUnloadSelf" unloads it on
// a later turn and frees its module, and a host that unloads at once, inside the add-in's own call, is safe too.
#include <gtest/gtest.h>

#include <AddinHost.h>
#include <qcom.h>

#include <algorithm>
#include <filesystem>

#include "tests/support/PrivateHome.h"
#include "tests/support/PumpUntil.h"

namespace {

using quillo::host::AddinHost;

// The cast goes through void* because GetProcAddress returns a generic function pointer type. A
// name the module does not export gives a null pointer.
template <class F>
F Entry(HMODULE module, const char* name) {
    return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// Widens char by char without a code page, so the result is right for ASCII text only.
std::wstring Wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

// GetModuleHandleW takes no reference, so asking does not itself keep the module loaded.
bool ModuleLoaded() { return GetModuleHandleW(Wide(TEST_ADDIN_MODULE).c_str()) != nullptr; }

class AddinHostTest : public ::testing::Test {
protected:
    // Registers the module through its own export, then drops the reference taken here. Otherwise
    // this reference would keep the module in the process and ModuleLoaded could not turn false in
    // the tests.
    void SetUp() override {
        CoInitialize(nullptr);
        HMODULE module = LoadLibraryA(TEST_ADDIN_MODULE);
        ASSERT_TRUE(module);
        ASSERT_EQ(Entry<HRESULT (*)()>(module, "DllRegisterServer")(), S_OK);
        FreeLibrary(module);
        config_->dataRoot = Wide(quillo::test::UsePrivateHome()) + L"/host-data";
    }
    bool Logged(const std::wstring& line) const {
        const auto lines = log_->Lines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    // The fixture holds the config and the log together with the hosts, so a test can still read
    // the log after its host is gone.
    std::shared_ptr<quillo::host::HostConfig> config_ = std::make_shared<quillo::host::HostConfig>();
    std::shared_ptr<quillo::host::CallLog> log_ = std::make_shared<quillo::host::CallLog>();
};

TEST_F(AddinHostTest, LoadsByProgIdOrClsidWithItsIdentity) {
    for (const wchar_t* name : {L"test.Addin.1", L"test.Addin", L"{0F6A3C42-5B2E-4C47-9A55-1D2E3F405162}"}) {
        // Each pass has its own host, whose destructor unloads the add-in. The next name therefore
        // starts with nothing loaded, and its first Add gives S_OK rather than S_FALSE.
        AddinHost host(config_, log_);
        std::wstring identity;
        ASSERT_EQ(host.Add(name, &identity), S_OK) << Wide("");
        EXPECT_EQ(identity, L"test.Addin");
        EXPECT_TRUE(host.Loaded(L"test.Addin"));
        EXPECT_TRUE(FindWindowW(L"TestAddinWindow", nullptr));
        EXPECT_EQ(host.Add(name), S_FALSE) << "already loaded";
    }
    EXPECT_FALSE(FindWindowW(L"TestAddinWindow", nullptr)) << "the host unloads its add-ins when it goes";
    EXPECT_FALSE(ModuleLoaded());
    EXPECT_TRUE(Logged(L"GetDataFolder(test.Addin)"));
    EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::path(config_->dataRoot) / "test.Addin"));

    AddinHost host(config_, log_);
    EXPECT_EQ(host.Add(L"no.Such.1"), CO_E_CLASSSTRING);
}

TEST_F(AddinHostTest, AFailedLoadLeavesNothingLoaded) {
    // TestAddinController::CreateMainWindow returns false for this user id, which is what makes
    // the load fail.
    config_->userId = L"nowindow";
    AddinHost host(config_, log_);
    EXPECT_EQ(host.Add(L"test.Addin"), E_FAIL);
    EXPECT_FALSE(host.Loaded(L"test.Addin"));
    EXPECT_FALSE(ModuleLoaded());
}

TEST_F(AddinHostTest, AnAddinUnloadsItselfOnALaterTurn) {
    AddinHost host(config_, log_);
    ASSERT_EQ(host.Add(L"test.Addin"), S_OK);
    HWND window = FindWindowW(L"TestAddinWindow", nullptr);
    ASSERT_TRUE(window);
    // SendMessageW returns only after the window procedure has run, so the command is already in
    // the log on the next line, while the unload itself waits for the message loop that PumpUntil
    // runs.
    SendMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_TRUE(Logged(L"ExecuteCommand(AddinUnloadSelf,test.Addin)"));
    EXPECT_TRUE(host.Loaded(L"test.Addin")) << "not within the add-in's call";
    ASSERT_TRUE(quillo::test::PumpUntil([&] { return !host.Loaded(L"test.Addin"); }, std::chrono::seconds(280)));
    EXPECT_FALSE(IsWindow(window));
    EXPECT_FALSE(ModuleLoaded()) << "its module is freed";
}

TEST_F(AddinHostTest, AHostUnloadingAtOnceInsideTheAddinsCallIsSafe) {
    CComPtr<IEQuilloAddinModule> addin;
    CComPtr<IClassFactory> factory;
    ASSERT_EQ(quillo::host::CreateApplicationFactory(config_, log_, &factory,
                                                     [&](const std::wstring&) {
                                                         // This runs inside SendMessageW below, with the
                                                         // add-in's window procedure still on the stack. It
                                                         // unloads the add-in, drops the test's reference and
                                                         // then asks COM to free unused modules, the moment
                                                         // at which freeing the code would crash on return.
                                                         addin->Unload(0, VARIANT{}, VARIANT{});
                                                         addin.Release();
                                                         CoFreeUnusedLibraries();
                                                     }),
              S_OK);
    CComPtr<IUnknown> application;
    factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&application));
    CLSID clsid{};
    ASSERT_EQ(CLSIDFromProgID(L"test.Addin", &clsid), S_OK);
    ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IEQuilloAddinModule,
                               reinterpret_cast<void**>(&addin)),
              S_OK);
    VARIANT identity;
    identity.vt = VT_BSTR;
    identity.bstrVal = SysAllocString(L"test.Addin");
    ASSERT_EQ(addin->Load(application, 0, identity, VARIANT{}), S_OK);
    VariantClear(&identity);
    HWND window = FindWindowW(L"TestAddinWindow", nullptr);
    SendMessageW(window, WM_CLOSE, 0, 0);
    // Null because the callback released it, which also shows that the callback ran before
    // SendMessageW returned.
    EXPECT_FALSE(addin);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_TRUE(ModuleLoaded()) << "kept while its code ran";
    // The same request as in the callback, made again now that no add-in code is on the stack;
    // this time the module goes.
    CoFreeUnusedLibraries();
    EXPECT_FALSE(ModuleLoaded());
}

}  // namespace
