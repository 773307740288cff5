// The add-in side of the host link, with the host stand-in's application object in-process and its CallLog: the
// return codes of the four operations, the user id and data folder, the single-sign-on text, unloading itself, the
// registration, and the settings and drag helpers both add-ins use.
#include <gtest/gtest.h>

#include <AddinModule.h>
#include <AddinSettings.h>
#include <QuilloHost.h>
#include <qwin32ansi.h>

#include <filesystem>
#include <fstream>

#include "tests/support/PrivateHome.h"

namespace {

using addins::AddinController;

// Adds no methods to IDispatch. The object template takes it as the add-in's own interface, with
// its id in uuid and its parent in base_interface.
struct ITestAddin : IDispatch {
    static constexpr IID uuid = quillo::com::MakeGuid("0F6A3C31-5B2E-4C47-9A55-1D2E3F405162");
    using base_interface = IDispatch;
};

// A controller whose main window is a plain window; it counts its starts in its settings file.
class TestController : public AddinController {
public:
    // Static because the controller is made inside Load, where a test has no instance to set it
    // on. It outlives a test, so SetUp clears it.
    static inline bool failWindow = false;
    explicit TestController(Settings settings) : AddinController(settings) {}
    // Destroys the window if nobody stopped the controller before. In a destructor the call
    // reaches this class's Stop.
    ~TestController() override { Stop(); }

    // The forced failure returns before the window and the settings file are touched, so a failed
    // Load can be checked for leaving nothing behind.
    bool CreateMainWindow() override {
        if (failWindow) return false;
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = DefWindowProcW;
        wc.lpszClassName = L"AddinContractTest";
        // The result is not looked at: from the second controller on, the class is already
        // registered in this process and the call fails, while the earlier registration still
        // serves CreateWindowExW.
        RegisterClassExW(&wc);
        window_ = CreateWindowExW(0, wc.lpszClassName, L"test add-in", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                  nullptr, nullptr);
        // Needs configPath to be set before the window is made. A new file gives 0 + 1 = 1, and
        // the next controller on the same file gets 2.
        starts = addins::ReadProfileInt(configPath, "test", "starts", 0) + 1;
        addins::WriteProfileString(configPath, "test", "starts", std::to_string(starts));
        return window_ != nullptr;
    }
    // May run more than once, as the destructor calls it again; clearing the handle makes the
    // later calls do nothing.
    void Stop() override {
        if (window_) DestroyWindow(window_);
        window_ = nullptr;
    }
    HWND MainWindow() const override { return window_; }

    int starts = 0;

private:
    HWND window_ = nullptr;
};

constexpr CLSID kClsid = quillo::com::MakeGuid("0F6A3C32-5B2E-4C47-9A55-1D2E3F405162");
constexpr GUID kAppId = quillo::com::MakeGuid("0F6A3C33-5B2E-4C47-9A55-1D2E3F405162");
constexpr GUID kLibId = quillo::com::MakeGuid("0F6A3C34-5B2E-4C47-9A55-1D2E3F405162");

const addins::AddinDescription kShared{
    kClsid, L"test.Addin.1", L"test.Addin", L"Addin Class", kAppId, L"testaddin", kLibId,
    reinterpret_cast<const void*>(&addins::IsSafeBaseName),
    [] { return std::unique_ptr<AddinController>(new TestController(AddinController::Settings::Shared)); }};
// Differs from kShared only in the settings mode given to the controller. The class id and names
// are the same, so both lead to the same add-in folder.
const addins::AddinDescription kPerUser{
    kClsid, L"test.Addin.1", L"test.Addin", L"Addin Class", kAppId, L"testaddin", kLibId,
    reinterpret_cast<const void*>(&addins::IsSafeBaseName),
    [] { return std::unique_ptr<AddinController>(new TestController(AddinController::Settings::PerUser)); }};

// An object that is no client: it answers IUnknown only.
class NotAnApplication : public quillo::com::ComObject<IDispatch> {
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return E_NOTIMPL;
    }
};

// Turns each byte into one wide character, which is right for ASCII text only.
std::wstring Wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

class AddinContract : public ::testing::Test {
protected:
    void SetUp() override {
        CoInitialize(nullptr);
        // Each test has a folder named after itself. It is emptied first, because a settings file
        // left from before would change the count of starts.
        root_ = std::filesystem::path(quillo::test::UsePrivateHome()) / ("addins-" + std::string(Name()));
        std::filesystem::remove_all(root_);
        config_->dataRoot = Wide(root_.string());
        config_->userId = L"123";
        TestController::failWindow = false;
    }
    // The controller is global to the process, so it has to be unloaded here or the next test
    // would begin with it still loaded. Without a controller the call is harmless, as tests that
    // have already unloaded also end here.
    void TearDown() override {
        object_.Release();
        addins::UnloadAddin();
    }
    static const char* Name() { return ::testing::UnitTest::GetInstance()->current_test_info()->name(); }

    // The host's application object over the configuration; `unload` answers "AddinUnloadSelf".
    CComPtr<IUnknown> Host(std::function<void(const std::wstring&)> unload = nullptr) {
        // The factory goes when this returns, and the host lives on through the returned pointer.
        // It works with the fixture's own config_ and log_, through which tests steer its answers
        // and read its calls.
        CComPtr<IClassFactory> factory;
        EXPECT_EQ(quillo::host::CreateApplicationFactory(config_, log_, &factory, std::move(unload)), S_OK);
        CComPtr<IUnknown> host;
        factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&host));
        return host;
    }
    IEQuilloAddinModule* Object(const addins::AddinDescription& addin = kShared) {
        // The object is made once and kept, so the description counts on the first call only. A
        // test that changes from kPerUser to kShared has to release object_ first, or it would go
        // on with the old description.
        if (!object_) object_ = quillo::com::MakeObject<addins::CAddinObject<ITestAddin>>(addin);
        return object_;
    }
    // Loads through the fixture's object. The identity string belongs to this method and is freed
    // after the call, so the result is stored before the clean-up.
    HRESULT Load(IUnknown* host, const addins::AddinDescription& addin = kShared) {
        VARIANT identity;
        identity.vt = VT_BSTR;
        identity.bstrVal = SysAllocString(L"test.Addin");
        const HRESULT hr = Object(addin)->Load(host, 0, identity, VARIANT{});
        VariantClear(&identity);
        return hr;
    }
    // Null when no controller is loaded, so tests check the result of Load before they use the
    // pointer.
    static TestController* Loaded() { return dynamic_cast<TestController*>(addins::Controller()); }
    static bool HasLine(const quillo::host::CallLog& log, const std::wstring& line) {
        for (const auto& l : log.Lines())
            if (l == line) return true;
        return false;
    }

    std::shared_ptr<quillo::host::HostConfig> config_ = std::make_shared<quillo::host::HostConfig>();
    std::shared_ptr<quillo::host::CallLog> log_ = std::make_shared<quillo::host::CallLog>();
    std::filesystem::path root_;
    CComPtr<addins::CAddinObject<ITestAddin>> object_;
};

TEST_F(AddinContract, OperationsAnswerWhatHappened) {
    IEQuilloAddinModule* addin = Object();
    // S_FALSE means that there was nothing to do, as opposed to an error. Notify answers S_OK even
    // without a controller.
    EXPECT_EQ(addin->Unload(0, VARIANT{}, VARIANT{}), S_FALSE) << "no controller before Load";
    EXPECT_EQ(addin->Activate(0), S_FALSE);
    EXPECT_EQ(addin->Notify(0), S_OK);

    EXPECT_EQ(Load(quillo::com::MakeObject<NotAnApplication>()), E_NOINTERFACE);
    EXPECT_EQ(FindWindowW(L"AddinContractTest", nullptr), nullptr) << "a host without the application: no window";
    EXPECT_EQ(addins::Controller(), nullptr);

    TestController::failWindow = true;
    // The host is fine here and only the window fails, which gives E_FAIL in place of
    // E_NOINTERFACE. No controller may remain, or the Load further down would answer S_FALSE.
    EXPECT_EQ(Load(Host()), E_FAIL);
    EXPECT_EQ(addins::Controller(), nullptr);
    TestController::failWindow = false;

    CComPtr<IUnknown> host = Host();
    ASSERT_EQ(Load(host), S_OK);
    // The handle is kept in a local because the controller is gone after Unload, when the window
    // is checked once more.
    HWND window = Loaded()->MainWindow();
    ASSERT_TRUE(window);
    EXPECT_EQ(Load(host), S_FALSE) << "a second Load";
    EXPECT_EQ(Loaded()->MainWindow(), window) << "re-creates nothing";
    EXPECT_EQ(addin->Activate(0), S_OK);
    EXPECT_EQ(addin->Unload(0, VARIANT{}, VARIANT{}), S_OK);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(addin->Unload(0, VARIANT{}, VARIANT{}), S_FALSE) << "twice";
    EXPECT_EQ(addin->Activate(0), S_FALSE);
}

// Runs the operations by their dispatch ids, as a caller without the interface's declaration
// would.
TEST_F(AddinContract, OperationsAnswerThroughDispatchToo) {
    CComPtr<IDispatch> dispatch;
    ASSERT_EQ(Object()->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch)), S_OK);
    CComPtr<IUnknown> host = Host();
    quillo::com::DispCall load(dispatch, IEQuilloAddinModule::DISPID_Load);
    VARIANT hostValue;
    // The variant borrows the pointer that host owns. It holds no reference of its own and so must
    // not be cleared.
    hostValue.vt = VT_UNKNOWN;
    hostValue.punkVal = host;
    EXPECT_EQ(load.InVariant(hostValue).InLong(0).InText(L"test.Addin").InLong(0).Invoke(), S_OK);
    EXPECT_TRUE(Loaded());
    // One argument is enough here, although the direct call takes three. The next line shows that
    // S_FALSE from the method comes through Invoke unchanged.
    EXPECT_EQ(quillo::com::DispCall(dispatch, IEQuilloAddinModule::DISPID_Unload).InLong(0).Invoke(), S_OK);
    EXPECT_EQ(quillo::com::DispCall(dispatch, IEQuilloAddinModule::DISPID_Activate).InLong(0).Invoke(), S_FALSE);
}

TEST_F(AddinContract, SettingsFileIsSharedOrPerUser) {
    // Per-user settings lie one folder deeper, in test.Addin/123/config.ini, and Load creates that
    // folder.
    ASSERT_EQ(Load(Host(), kPerUser), S_OK);
    const std::filesystem::path folder = root_ / "test.Addin";
    EXPECT_EQ(Loaded()->configPath, (folder / "123" / "config.ini").string());
    EXPECT_TRUE(std::filesystem::is_directory(folder / "123"));
    EXPECT_EQ(Loaded()->userId, L"123");
    EXPECT_TRUE(HasLine(*log_, L"GetUserInfo(-1)"));
    EXPECT_TRUE(HasLine(*log_, L"GetDataFolder(test.Addin)"));
    // Both steps are needed before the change of mode: the controller has to go so that Load makes
    // a new one, and the object because it keeps its description.
    addins::UnloadAddin();
    object_.Release();

    ASSERT_EQ(Load(Host(), kShared), S_OK);
    EXPECT_EQ(Loaded()->configPath, (folder / "config.ini").string());
    // Still 1, although a controller has started before: that one counted in the per-user file.
    EXPECT_EQ(Loaded()->starts, 1);
    addins::UnloadAddin();
    ASSERT_EQ(Load(Host(), kShared), S_OK);
    EXPECT_EQ(Loaded()->starts, 2) << "a new controller reads the settings file again";
}

// The user id becomes a folder name. With ".." the settings would land beside the add-in's folder,
// and an empty id or "." would land on the shared file, so Load has to fail before it makes a
// window or a folder.
TEST_F(AddinContract, PerUserSettingsNeedAPlainUserId) {
    const struct {
        const wchar_t* info;
        const char* what;
    } cases[] = {
        {L"<UserInfo QuilloID=\"\"/>", "empty"},
        {L"<UserInfo QuilloID=\"..\"/>", "parent"},
        {L"<UserInfo QuilloID=\".\"/>", "self"},
        {L"<UserInfo QuilloID=\"a/b\"/>", "separator"},
        {L"<UserInfo QuilloID=\"a\\b\"/>", "backslash"},
        {L"<UserInfo/>", "no id"},
        {L"not xml", "not XML"},
    };
    for (const auto& c : cases) {
        config_->userInfo = c.info;
        // Each case begins with a fresh object, so no state from the case before can decide the
        // result.
        object_.Release();
        EXPECT_EQ(Load(Host(), kPerUser), E_FAIL) << c.what;
        EXPECT_EQ(addins::Controller(), nullptr) << c.what;
        EXPECT_EQ(FindWindowW(L"AddinContractTest", nullptr), nullptr) << c.what;
    }
    std::vector<std::string> made;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root_)) made.push_back(entry.path().string());
    // The add-in's own folder is there even after refused loads, but nothing inside or beside it.
    EXPECT_EQ(made, std::vector<std::string>{(root_ / "test.Addin").string()}) << "no folder but the add-in's own";
}

TEST_F(AddinContract, UserIdComesFromBoundedXml) {
    // The name of the root element does not matter, as the second case shows. An unclosed element
    // gives no id. The last case holds a valid element, but 70 * 1024 = 71680 spaces after it make
    // the text too long, and the id is dropped.
    const struct {
        std::wstring info;
        std::wstring id;
    } cases[] = {
        {L"<UserInfo QuilloID=\"13800000000\" Name=\"张三\"/>", L"13800000000"},
        {L"<?xml version=\"1.0\"?><u QuilloID=\"a.b-c_1\"><x/></u>", L"a.b-c_1"},
        {L"<UserInfo QuilloID=\"1\">", L""},
        {L"<UserInfo QuilloID=\"1\"/>" + std::wstring(70 * 1024, L' '), L""},
    };
    for (const auto& c : cases) {
        config_->userInfo = c.info;
        object_.Release();
        // With shared settings a missing user id is no reason to fail: Load succeeds and the id
        // stays empty.
        ASSERT_EQ(Load(Host(), kShared), S_OK);
        EXPECT_EQ(Loaded()->userId, c.id) << c.info.substr(0, 40).size();
        addins::UnloadAddin();
    }
}

TEST_F(AddinContract, SingleSignOnTextOrNothing) {
    config_->ssoText = L"ticket=a&b";
    ASSERT_EQ(Load(Host(), kShared), S_OK);
    // The text arrives as the host gave it, with the "&" not escaped.
    EXPECT_EQ(Loaded()->GetSso(), "ticket=a&b");
    EXPECT_TRUE(HasLine(*log_, L"ExecuteCommand(GetSSO,test.Addin)"));
    addins::UnloadAddin();

    // The host now refuses the command. Loading does not depend on it, and the caller gets an
    // empty text instead of an error.
    config_->failing.insert(L"ExecuteCommand");
    ASSERT_EQ(Load(Host(), kShared), S_OK);
    EXPECT_EQ(Loaded()->GetSso(), "");
}

TEST_F(AddinContract, UnloadingItselfAlsoWhenTheHostUnloadsAtOnce) {
    std::wstring asked;
    // The host's answer unloads the add-in and drops the fixture's reference while RequestUnload
    // is still running. The controller and the object must therefore bear being released in the
    // middle of their own call.
    ASSERT_EQ(Load(Host([&](const std::wstring& identity) {
                  asked = identity;
                  object_->Unload(0, VARIANT{}, VARIANT{});
                  object_.Release();
              })),
              S_OK);
    // Taken before the request, because Loaded() gives null afterwards.
    HWND window = Loaded()->MainWindow();
    Loaded()->RequestUnload();
    EXPECT_EQ(asked, L"test.Addin");
    EXPECT_EQ(addins::Controller(), nullptr);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(addins::ModuleLocks(), 0) << "the call's hold on the module is gone";
}

TEST_F(AddinContract, RegistrationWritesTheClassAppIdAndTypeLibKeys) {
    ASSERT_EQ(addins::RegisterAddin(kShared), S_OK);
    auto text = [](const std::wstring& key, const wchar_t* value) {
        wchar_t buffer[512] = {};
        // RegGetValueW counts in bytes, not characters, so this is the size of the whole buffer.
        DWORD size = sizeof buffer;
        if (RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), value, RRF_RT_REG_SZ, nullptr, buffer, &size) != ERROR_SUCCESS)
            return std::wstring(L"<none>");
        return std::wstring(buffer);
    };
    const std::wstring clsid = L"CLSID\\" + quillo::com::GuidToString(kClsid);
    const std::wstring appId = quillo::com::GuidToString(kAppId);
    EXPECT_EQ(text(clsid, nullptr), L"Addin Class");
    EXPECT_EQ(text(clsid + L"\\InprocServer32", L"ThreadingModel"), L"Apartment");
    EXPECT_NE(text(clsid + L"\\InprocServer32", nullptr), L"<none>");
    EXPECT_EQ(text(clsid + L"\\ProgID", nullptr), L"test.Addin.1");
    EXPECT_EQ(text(clsid + L"\\VersionIndependentProgID", nullptr), L"test.Addin");
    // Leads from the name without a version to the versioned one.
    EXPECT_EQ(text(L"test.Addin\\CurVer", nullptr), L"test.Addin.1");
    EXPECT_EQ(text(clsid + L"\\Programmable", nullptr), L"");
    EXPECT_EQ(text(clsid + L"\\TypeLib", nullptr), quillo::com::GuidToString(kLibId));
    EXPECT_EQ(text(clsid, L"AppID"), appId);
    EXPECT_EQ(text(L"AppID\\" + appId, nullptr), L"testaddin");
    // The entry under the module's file name leads back to the application id, whose own key holds
    // the plain name.
    EXPECT_EQ(text(L"AppID\\testaddin.DLL", L"AppID"), appId);

    ASSERT_EQ(addins::UnregisterAddin(kShared), S_OK);
    EXPECT_EQ(text(clsid, nullptr), L"<none>");
    EXPECT_EQ(text(L"test.Addin\\CLSID", nullptr), L"<none>");
    EXPECT_EQ(text(L"AppID\\testaddin.DLL", L"AppID"), L"<none>");
}

TEST_F(AddinContract, ObjectsFactoriesAndScenesHoldTheModule) {
    // Also checks that no earlier test has left an object or lock behind; otherwise the answers
    // below would mean nothing.
    EXPECT_EQ(addins::CanUnloadAddin(), S_OK);
    {
        CComPtr<IClassFactory> factory;
        ASSERT_EQ(addins::GetAddinClassObject<addins::CAddinObject<ITestAddin>>(
                      kShared, kClsid, IID_IClassFactory, reinterpret_cast<void**>(&factory)),
                  S_OK);
        CComPtr<IUnknown> object;
        ASSERT_EQ(factory->CreateInstance(nullptr, IEQuilloAddinModule::uuid, reinterpret_cast<void**>(&object)), S_OK);
        // Released first, so that the S_FALSE that follows comes from the object alone.
        factory.Release();
        EXPECT_EQ(addins::CanUnloadAddin(), S_FALSE) << "a live add-in object";
    }
    EXPECT_EQ(addins::CanUnloadAddin(), S_OK);

    // Stands in for the host's scene registry: it keeps the reference to the factory, and that
    // reference is what holds the module. No scene is made, so the function passed in may return
    // null.
    struct Scenes : quillo::com::ComObject<qflash::IQuilloFlashScenes> {
        CComPtr<qflash::ISceneFactory> kept;
        HRESULT STDMETHODCALLTYPE RegisterScene(LPCWSTR, qflash::ISceneFactory* factory) override {
            kept = factory;
            return S_OK;
        }
    };
    auto scenes = quillo::com::MakeObject<Scenes>();
    ASSERT_EQ(addins::RegisterScene(scenes, L"x", [] { return std::unique_ptr<qflash::Scene>(); }), S_OK);
    EXPECT_EQ(addins::CanUnloadAddin(), S_FALSE) << "a registered scene factory";
    scenes->kept.Release();
    EXPECT_EQ(addins::CanUnloadAddin(), S_OK);
}

TEST(AddinSettings, ValuesAreReadWhole) {
    const std::string file = quillo::test::UsePrivateHome() + "/whole.ini";
    // The lengths lie on both sides of 1024, where a fixed buffer would cut the value, and far
    // beyond it. Length 0 checks that a stored empty value is returned as empty and not replaced
    // by the default "0".
    for (size_t length : {0u, 1022u, 1023u, 1024u, 5000u, 200000u}) {
        const std::string value(length, 'v');
        ASSERT_TRUE(addins::WriteProfileString(file, "setting", "content", value));
        EXPECT_EQ(addins::ReadProfileString(file, "setting", "content", "0"), value) << length;
    }
    EXPECT_EQ(addins::ReadProfileString(file, "setting", "missing", "10079487"), "10079487");
}

TEST(AddinSettings, DragWithContentsPutsTheSettingBack) {
    // Asks the system for the current setting each time, so the checks do not rely on what the
    // helper remembers.
    auto full = [] {
        BOOL on = FALSE;
        SystemParametersInfoA(SPI_GETDRAGFULLWINDOWS, 0, &on, 0);
        return on != FALSE;
    };
    // The new value travels in the second argument. The last one is 0, so the change is not saved
    // to the user's profile.
    SystemParametersInfoA(SPI_SETDRAGFULLWINDOWS, FALSE, nullptr, 0);
    {
        addins::DragWithContents drag;
        drag.Begin();
        EXPECT_TRUE(full());
        drag.Restore();
        EXPECT_FALSE(full());
        // Left without Restore, so that the destructor at the end of the block has to put the
        // setting back.
        drag.Begin();
    }
    EXPECT_FALSE(full()) << "a window that goes puts it back";
    SystemParametersInfoA(SPI_SETDRAGFULLWINDOWS, TRUE, nullptr, 0);
    addins::DragWithContents drag;
    drag.Begin();
    // Restore returns to the value found by Begin, which is on here; switching off without regard
    // to it would fail the next check.
    drag.Restore();
    EXPECT_TRUE(full()) << "a setting that was on stays on";
}

}  // namespace
