// The client control's window starting and stopping the main object, keys offered to QuilloUI and still the
// container's, the resource folder asked of the container, and one control per process with no proxy left behind
// after the final release.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "ControlTest.h"
#include "QuilloPAx/Main/util/HostFolders.h"
#include "QuilloPAx/Main/util/XMLProfile.h"
#include "QuilloPAx/UI/SharedControls.h"

namespace quillo::test {
namespace {

TEST_F(ControlTest, TheWindowStartsAndStopsTheMainObjectAndIsNeverErased) {
    HostedControl host(&main);
    ASSERT_EQ(host.Create(), S_OK);
    EXPECT_EQ(main.calls, Lines_{L"PreCreate"});
    main.calls.clear();
    HWND window = host.Activate();
    ASSERT_TRUE(IsWindow(window));
    EXPECT_EQ(main.calls, Lines_{L"Create"});
    EXPECT_EQ(main.window, window);
    EXPECT_EQ(GetParent(window), host.container);
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(window, GWL_STYLE)) &
                  (WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_POPUP),
              static_cast<DWORD>(WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN));
    EXPECT_EQ(GetWindowLongW(window, GWL_EXSTYLE), 0);

    // WM_ERASEBKGND leaves the pixels as they are.
    HDC dc = GetDC(window);
    RECT r{0, 0, 300, 640};
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    FillRect(dc, &r, red);
    EXPECT_EQ(SendMessageW(window, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0), 0);
    EXPECT_EQ(GetPixel(dc, 10, 10), RGB(255, 0, 0));
    ReleaseDC(window, dc);
    DeleteObject(red);

    main.calls.clear();
    host.Deactivate();
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(main.calls, Lines_{L"Uninitialize"});
}

TEST_F(ControlTest, AKeyTheContainerOffersReachesQuilloUiAndStaysTheContainers) {
    HostedControl host(&main);
    ASSERT_EQ(host.Create(), S_OK);
    HWND window = host.Activate();
    CComPtr<IOleInPlaceActiveObject> active;
    ASSERT_EQ(host.control.QueryInterface(&active), S_OK);
    for (bool consumed : {false, true}) {
        main.flag = consumed;
        main.calls.clear();
        MSG tab{window, WM_KEYDOWN, VK_TAB, 0, 0, {}};
        EXPECT_EQ(active->TranslateAccelerator(&tab), S_FALSE) << consumed;
        EXPECT_EQ(main.calls, Lines_{L"PreTranslateAccelerator(256, 9)"});
    }
}

// With the process's main object: a second control is refused while one is served, and the first withdraws its
// proxy at its final release, so events go nowhere instead of to a freed control.
TEST_F(ControlTest, ASecondControlIsRefusedAndTheFinalReleaseWithdrawsTheProxy) {
    CQuilloMain::Instance().WithdrawEventsProxy(&events);
    HostedControl first(&CQuilloMain::Instance());
    ASSERT_EQ(first.Create(), S_OK);
    IQuilloMainEventsProxy* proxy = &CQuilloMain::Instance().GetEventsProxy();
    EXPECT_EQ(proxy, static_cast<IQuilloMainEventsProxy*>(first.Object()));
    CComPtr<IQuilloPAxCtrl> second;
    EXPECT_EQ(CoCreateInstance(CLSID_QuilloPAxCtrl, nullptr, CLSCTX_INPROC_SERVER, IID_IQuilloPAxCtrl,
                               reinterpret_cast<void**>(&second)),
              CQuilloPAxCtrl::kRefused);
    EXPECT_EQ(second.p, nullptr);
    EXPECT_EQ(&CQuilloMain::Instance().GetEventsProxy(), proxy);
    EXPECT_EQ(CQuilloPAxCtrl::Alive(), 1);
    first.Release();
    EXPECT_EQ(CQuilloPAxCtrl::Alive(), 0);
    EXPECT_NE(&CQuilloMain::Instance().GetEventsProxy(), proxy);
    EXPECT_EQ(CQuilloMain::Instance().GetEventsProxy().Fire_OnComSystemMsg(L"nobody"), S_OK);
    // Another control may come now.
    HostedControl again(&CQuilloMain::Instance());
    EXPECT_EQ(again.Create(), S_OK);
}

// The control over the process's main object, on the fake core with the recording page modules, its events going
// to a recording sink of the container.
class ControlOverMainTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        CQuilloMain::Instance().WithdrawEventsProxy(&events);
        host = std::make_unique<HostedControl>(&CQuilloMain::Instance());
    }
    void TearDown() override {
        host.reset();
        ShellTest::TearDown();
    }
    // Creates the control (PreCreate), puts the recording modules back in place of the stand-ins and connects a
    // sink, which answers GetSkinPath with `skin` when given.
    RecordingEventSink* Create(bool sink, const wchar_t* skin = nullptr) {
        EXPECT_EQ(host->Create(), S_OK);
        modules.Register();
        if (!sink) return nullptr;
        RecordingEventSink& a = host->Advise(L"a");
        a.store = skin;
        return &a;
    }
    size_t SkinPathEvents() const { return std::count(host->events.begin(), host->events.end(), L"a:13(BYREF BSTR)"); }

    std::unique_ptr<HostedControl> host;
};

// The key reaches QuilloUI's pre_translate, which moves the focus of its window, and the control still answers that
// it did not use it, so the container's loop dispatches it too.
TEST_F(ControlOverMainTest, ATabTheContainerOffersMovesQuilloUisFocusAndStaysTheContainers) {
    Create(false);
    host->Activate();
    auto* w = Show(Make(Window("<control kind=\"edit\" id=\"2\" rect=\"10,50,150,24\"/>"
                               "<control kind=\"edit\" id=\"3\" rect=\"10,90,150,24\"/>")),
                   100, 100);
    auto& callback = Rec("c");
    w->get_event_source()->add_callback(&callback);
    Find(w, 2)->set_focus();
    log.Take();
    CComPtr<IOleInPlaceActiveObject> active;
    ASSERT_EQ(host->control.QueryInterface(&active), S_OK);
    MSG tab{w->get_hwnd(), WM_KEYDOWN, VK_TAB, 0, 0, {}};
    EXPECT_EQ(active->TranslateAccelerator(&tab), S_FALSE);
    const auto lines = log.Take();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "c 3478 0 0 3"), lines.end()) << testing::PrintToString(lines);
}

class ControlWindowTest : public ControlOverMainTest, public testing::WithParamInterface<bool> {};

// Destroying the window raises notification 1 first (the message manager lets go of the window), then the main
// object stops the client in its order, logging out a user who is in: the shared images are freed before the
// page's images, and the profiles are saved only after the core is cleaned.
TEST_P(ControlWindowTest, DestroyingTheWindowAnnouncesItThenStopsTheClientInOrder) {
    const bool user = GetParam();
    Create(true);
    HWND window = host->Activate();
    ASSERT_TRUE(IsWindow(window));
    EXPECT_EQ(CQuilloMain::Instance().GetMainWnd(), window);
    EXPECT_EQ(MsgMgr::Instance().GetWindow(), window);
    EXPECT_EQ(core().Count(L"ZqInit"), 1u);
    if (user) {
        const int32_t agent = SignIn();
        // The service answers the logout, once.
        core().onProcessMessage = [this, agent](int32_t) {
            if (core().Session(agent)) Logon(agent, 8, 0);
        };
        ASSERT_TRUE(CConfigManager::Open(L"13800000000"));
        CConfigManager::GetCurUserConfig().SetStringNoSave(L"Shutdown", L"User", L"kept");
    }
    LoadSharedImages(installDir.wstring());
    ASSERT_TRUE(GetSelectionBarImage());
    CConfigManager::Instance().SetStringNoSave(L"Shutdown", L"Global", L"kept");
    const std::filesystem::path global = Util::GetBaseDataFolder() + L"/roridavidozuraz.xml";
    const std::filesystem::path own = user ? CConfigManager::GetCurUserConfig().Path() : std::wstring();
    auto saved = [](const std::filesystem::path& file, const char* key) {
        std::ifstream in(file);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return text.find(key) != std::string::npos;
    };
    // What the steps left behind where the page's images and the core go.
    core().onLine = [&](const std::wstring& line) {
        if (line == L"RichText.DeleteImages")
            core().Line(GetSelectionBarImage() ? L"(shared images held)" : L"(shared images freed)");
        if (line == L"ZqClean")
            core().Line(saved(global, "Global") || (user && saved(own, "User")) ? L"(profiles saved)"
                                                                               : L"(profiles not saved)");
    };
    boost::signals2::scoped_connection destroyed =
        MsgMgr::Connect(WINDOW_DESTROY_MSG, [](unsigned long, boost::any) { core().Line(L"Notify 1"); }, -2);
    core().ClearLines();
    host->Deactivate();
    core().onLine = nullptr;
    EXPECT_FALSE(IsWindow(window));
    Lines_ expected{L"Notify 1", L"Conversations.CloseAllDialogs", L"Groups.CloseAllChatDialogs",
                    L"Contacts.DestroyTrees", L"Groups.Clear"};
    if (user) expected.push_back(L"ZqLogout(1)");
    expected.push_back(L"RichText.DeleteImages");
    expected.push_back(L"(shared images freed)");
    if (user) {
        for (const wchar_t* line : {L"ZqRegisterEventHandlers(1)", L"ZqRegisterPGroupEventHandlers(1)",
                                    L"ZqProcessMessage(32769, 0, 0)", L"ZqDeleteAgent(1)",
                                    L"ZqProcessMessage(32769, 0, 0)"})
            expected.push_back(line);
    }
    expected.push_back(L"ZqClean");
    expected.push_back(L"(profiles not saved)");
    EXPECT_EQ(Lines(), expected);
    EXPECT_TRUE(saved(global, "Global"));
    if (user) {
        EXPECT_TRUE(saved(own, "User"));
    }
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutAUser, ControlWindowTest, testing::Bool());

// Where the client's resources come from, asked of the container at most once through its GetSkinPath event.
struct SkinCase {
    const char* name;
    bool sink;
    const wchar_t* answer;  // what the sink stores
    bool localConfig;       // LocalConfig.xml names a folder
    const wchar_t* folder;  // the resource folder; null: the control's own folder
    size_t asked;
};

void PrintTo(const SkinCase& c, std::ostream* os) { *os << c.name; }

class ControlSkinTest : public ControlOverMainTest, public testing::WithParamInterface<SkinCase> {};

TEST_P(ControlSkinTest, TheResourceFolderIsAskedOfTheContainerAtMostOnce) {
    const SkinCase& c = GetParam();
    const std::filesystem::path local = std::filesystem::temp_directory_path() / ("skin-" + std::to_string(getpid()));
    if (c.localConfig) {
        std::filesystem::create_directories(local);
        Util::SetInstallPath(local.wstring());
        CXMLProfile profile;
        profile.SetString(L"LocalConfig", L"SkinPath", L"/opt/skins/red/", false);
        ASSERT_TRUE(profile.Save((local / "LocalConfig.xml").wstring()));
    }
    Create(c.sink, c.answer);
    host->Activate();
    const std::wstring folder = c.folder ? c.folder : Util::GetModuleFolder();
    EXPECT_EQ(CQuilloMain::Instance().GetInstallPath(), folder);
    EXPECT_EQ(core().Count(L"MainPanel.Create(\"\", \"" + folder + L"\")"), 1u);
    EXPECT_EQ(SkinPathEvents(), c.asked);
    host->Deactivate();
    std::filesystem::remove_all(local);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ControlSkinTest,
    testing::Values(SkinCase{"ContainersFolder", true, L"/opt/skins/blue/", false, L"/opt/skins/blue", 1},
                    SkinCase{"NoAnswer", true, nullptr, false, nullptr, 1},
                    SkinCase{"NoSink", false, nullptr, false, nullptr, 0},
                    SkinCase{"LocalConfig", true, L"/elsewhere", true, L"/opt/skins/red/", 0}),
    [](const testing::TestParamInfo<SkinCase>& info) { return std::string(info.param.name); });


}  // namespace
}  // namespace quillo::test
