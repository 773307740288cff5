// The real card against a TLS origin answering weather-info XML: the query it sends with the user's credential, the
// forecast it shows (read back through its send button), what fetches again (a retry click, a new place, an hour of
// the tick source) and what does not (a size switch within ten minutes), Unload during a stalled fetch, and the
// pictures users see (compared with the committed references: the small and the big card, the failure text, the
// settings panel and the order window); and end to end, the local service's weather application answering the
// seeded user's credential with the chosen city's forecast, the big card, the settings panel and the order window
// saved as users see them (with the installed CJK font), and a double-click switching the card's size both ways.
#include <QImage>

#include <qwin32ui.h>
#include <qwininet.h>

#include "sim/lib/SimSeed.h"
#include "sim/lib/SimService.h"
#include "tests/addins/weather/WeatherHost.h"
#include "tests/support/BuildFiles.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/QtUiEnvironment.h"
#include "tests/support/ReferencePicture.h"
#include "tests/support/TestTls.h"

namespace quillo::test {
namespace {

[[maybe_unused]] auto* const g_environment = ::testing::AddGlobalTestEnvironment(new QtUiEnvironment);

const char kForecast[] =
    "<weather-info><display><time>2031-3-1 8:00</time><city>北京</city></display>"
    "<weather><date>3月1日</date><code>1;2;</code><description>晴转多云</description>"
    "<temperature>-2~8℃</temperature><wind-direction>北风</wind-direction><wind-power>3-4级</wind-power></weather>"
    "<weather><date>3月2日</date><code>7;</code><temperature>1~6℃</temperature></weather>"
    "<weather><date>3月3日</date><code>0;</code><temperature>3~12℃</temperature></weather>"
    "<weather><date>3月4日</date><code>13;</code><temperature>-5~0℃</temperature></weather>"
    "<weather><date>3月5日</date><code>4;</code><temperature>8~15℃</temperature></weather>"
    "<weather><date>3月6日</date><code>77;</code><temperature>6~9℃</temperature></weather></weather-info>";
// The pixels of the rectangle within tolerance of the colour.
int CountNear(const QImage& image, const QRect& rect, QRgb color, int tolerance) {
    const QRect r = rect & image.rect();
    return r.width() * r.height() - PixelProbe(image).CountOther(r, color, tolerance);
}

// Percent-escapes may reach the server in either case.
std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

const std::wstring kSent = L"OpenConversation(13800000000,北京 3月1日 晴转多云 -2~8℃ 北风3-4级,1,1,1,)";

class WeatherCard : public WeatherHost {
protected:
    void SetUp() override {
        WeatherHost::SetUp();
        qwin32::FontTable table;
        table.fallbackFile = quillo::test::kBoxFontFile;
        table.installedFamilies = false;
        qwin32::SetFontTable(table);
        WinInetSetExtraCaFile(TestTls::Get().CaFile());
        server_ = std::make_unique<HttpTestServer>(
            [this](const HttpRecordedRequest&) {
                HttpScriptedReply reply = HttpScriptedReply::Body(body_);
                if (failing_) reply.status = 500;
                if (stall_) reply.stall = true;
                return reply;
            },
            TestTls::Get().ServerContext());
        Install(server_->Url("/gws/"));
    }
    void TearDown() override {
        WeatherHost::TearDown();
        server_.reset();
        WinInetSetExtraCaFile("");
        WinInetSetDeadlineClock(nullptr);
        qwin32::SetFontTable(qwin32::DefaultFontTable());
    }
    void Big() {
        std::filesystem::create_directories(std::filesystem::path(ConfigFile()).parent_path());
        WritePrivateProfileStringA("Setting", "showMode", "1", ConfigFile().c_str());
    }
    size_t Requests() const { return server_->Requests().size(); }
    // Clicks at a point of the card's movie that belongs to the scene (buttons, menu, failure text).
    void Click(int x, int y) {
        SendMessageW(Card(), WM_MOUSEMOVE, 0, MAKELPARAM(x, y));
        SendMessageW(Card(), WM_LBUTTONUP, 0, MAKELPARAM(x, y));
    }
    // The big card's send button hands over the one-line forecast once it is shown.
    bool Sent() {
        Click(370, 354);
        return Logged(kSent);
    }
    QImage Grab(HWND window) {
        QImage picture;
        EXPECT_TRUE(qwin32::GrabWindow(window, &picture));
        return picture;
    }

    std::unique_ptr<HttpTestServer> server_;
    std::string body_ = kForecast;
    std::atomic<bool> failing_{false};
    std::atomic<bool> stall_{false};
};

TEST_F(WeatherCard, ShowsTheForecastAndFetchesOnlyWhenAsked) {
    Big();
    ASSERT_EQ(Load(), S_OK);
    ASSERT_TRUE(WaitFor([&] { return Sent(); }));
    ASSERT_EQ(Requests(), 1u);
    EXPECT_EQ(Lower(server_->Requests()[0].target), "/gws/getweatherinfo.aspx?region=&c=sso%26ticket%3d1")
        << "0 and 0: the service's region for the user";

    auto panel = Scripted("weather.settings", {});
    Click(130, 354);  // settings
    ASSERT_TRUE(WaitFor([&] { return panel->site != nullptr; }));
    qflash::Value answer;
    panel->site->CallOut("write", {qflash::Value::String("province"), qflash::Value::String("3")}, &answer);
    panel->site->CallOut("write", {qflash::Value::String("city"), qflash::Value::String("2")}, &answer);
    panel->site->CallOut("write", {qflash::Value::String("showMode"), qflash::Value::String("1")}, &answer);
    ASSERT_TRUE(WaitFor([&] { return Requests() == 2; }));
    EXPECT_EQ(Lower(server_->Requests()[1].target),
              "/gws/getweatherinfo.aspx?region=440000.440300.440303.&c=sso%26ticket%3d1");

    QtUiEnvironment::Ticks().Advance(60 * 60 * 1000);
    ASSERT_TRUE(WaitFor([&] { return Requests() == 3; })) << "an hour of the tick source";

    ASSERT_TRUE(WaitFor([&] { return Grab(Card()).pixel(300, 250) != 0; }));
    SendMessageW(Card(), WM_MOUSEMOVE, 0, MAKELPARAM(300, 200));  // off the buttons: presses drag and toggle again
    SendMessageW(Card(), WM_LBUTTONDBLCLK, 0, MAKELPARAM(300, 200));  // to the small card
    ASSERT_TRUE(WaitFor([&] { return Setting("Setting", "showMode") == "0"; }));
    SendMessageW(Card(), WM_LBUTTONDBLCLK, 0, MAKELPARAM(300, 250));  // and back
    ASSERT_TRUE(WaitFor([&] { return Setting("Setting", "showMode") == "1"; }));
    ASSERT_TRUE(WaitFor([&] { return Sent(); })) << "the new card shows the forecast it was handed";
    EXPECT_EQ(Requests(), 3u) << "a size switch within ten minutes fetches nothing";
}

TEST_F(WeatherCard, AFailureOffersARetry) {
    Big();
    failing_ = true;
    ASSERT_EQ(Load(), S_OK);
    ASSERT_TRUE(WaitFor([&] { return Requests() == 1; }));
    QImage failed;
    ASSERT_TRUE(WaitFor([&] {
        failed = Grab(Card());
        // The failure text is wider than the loading text, which ends right of x 250.
        return CountNear(failed, QRect(200, 160, 50, 170), qRgb(255, 255, 255), 40) > 20;
    }));
    EXPECT_FALSE(Sent()) << "no forecast to hand over";
    ExpectMatchesReference(failed, "weather-failure");
    failing_ = false;
    Click(300, 250);
    ASSERT_TRUE(WaitFor([&] { return Sent(); }));
    EXPECT_EQ(Requests(), 2u);
}

TEST_F(WeatherCard, UnloadDuringAStalledFetchJoinsTheWorker) {
    stall_ = true;
    const auto frozen = std::chrono::steady_clock::now();
    WinInetSetDeadlineClock([frozen] { return frozen; });  // the request's deadline never comes: only Unload ends it
    ASSERT_EQ(Load(), S_OK);
    ASSERT_TRUE(WaitFor([&] { return Requests() == 1; }));
    Unload();
    EXPECT_FALSE(Card());
    CoFreeUnusedLibraries();
    EXPECT_FALSE(ModuleLoaded()) << "nothing of the fetch holds the module";
}

// Every layered frame of the card moves its window to where it is, which sends WM_WINDOWPOSCHANGING.
int g_frames = 0;
WNDPROC g_cardProc = nullptr;
LRESULT CALLBACK CountFrames(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_WINDOWPOSCHANGING) ++g_frames;
    return CallWindowProcW(g_cardProc, window, message, wParam, lParam);
}

TEST_F(WeatherCard, AnIdleCardIsNeverDrawnAgain) {
    ASSERT_EQ(Load(), S_OK);
    ASSERT_TRUE(WaitFor([&] {
        return CountNear(Grab(Card()), QRect(174, 238, 56, 56), qRgb(255, 200, 40), 30) > 50;  // the forecast
    }));
    g_frames = 0;
    g_cardProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(Card(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CountFrames)));
    for (int second = 0; second < 10; ++second) {
        QtUiEnvironment::Ticks().Advance(1000);
        PumpOnce();
    }
    EXPECT_EQ(g_frames, 0);
    SendMessageW(Card(), WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(300, 250));
    EXPECT_TRUE(WaitFor([&] { return g_frames > 0; })) << "the menu is drawn and counted";
    SetWindowLongPtrW(Card(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_cardProc));
    EXPECT_EQ(Requests(), 1u);
}

TEST_F(WeatherCard, WhileTheServiceHangsTheCardAnswersAndDraws) {
    stall_ = true;
    ASSERT_EQ(Load(), S_OK);
    ASSERT_TRUE(WaitFor([&] { return Requests() == 1; }));
    SendMessageW(Card(), WM_MOUSEMOVE, 0, MAKELPARAM(300, 250));
    SendMessageW(Card(), WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(300, 250));
    EXPECT_TRUE(WaitFor([&] {
        return CountNear(Grab(Card()), QRect(305, 255, 100, 60), qRgb(250, 250, 252), 12) > 3000;  // the menu
    }));
    Unload();
}

TEST_F(WeatherCard, PicturesOfTheCardsAndWindows) {
    ASSERT_EQ(Load(), S_OK);
    QImage small;
    ASSERT_TRUE(WaitFor([&] {
        small = Grab(Card());
        // The pictogram of code 1: the sun behind a cloud.
        return Requests() == 1 && CountNear(small, QRect(174, 238, 56, 56), qRgb(255, 200, 40), 30) > 50;
    }));
    EXPECT_EQ(qAlpha(small.pixel(10, 10)), 0) << "nothing around the card";
    EXPECT_EQ(qAlpha(small.pixel(610, 530)), 0);
    ExpectMatchesReference(small, "weather-small");

    SendMessageW(Card(), WM_LBUTTONDBLCLK, 0, MAKELPARAM(300, 250));
    QImage big;
    ASSERT_TRUE(WaitFor([&] {
        big = Grab(Card());
        return Setting("Setting", "showMode") == "1" && qAlpha(big.pixel(70, 300)) > 0 &&
               CountNear(big, QRect(60, 260, 500, 60), qRgb(255, 255, 255), 40) > 40;
    }));
    EXPECT_EQ(qAlpha(big.pixel(30, 300)), 0);
    ExpectMatchesReference(big, "weather-big");

    Click(130, 354);  // settings
    ASSERT_TRUE(WaitFor([&] { return Panel() != nullptr; }));
    QImage panel;
    ASSERT_TRUE(WaitFor([&] {
        panel = Grab(Panel());
        return CountNear(panel, QRect(0, 0, 300, 28), qRgb(50, 100, 170), 10) > 3000;
    }));
    ExpectMatchesReference(panel, "weather-settings");

    Click(250, 354);  // SMS order
    HWND order = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (order = FindWindowW(L"AtlAxWin", nullptr)) != nullptr; }));
    QImage shown;
    ASSERT_TRUE(WaitFor([&] {
        shown = Grab(order);
        return CountNear(shown, QRect(0, 0, 400, 28), qRgb(50, 100, 170), 10) > 1000;
    }));
    ExpectMatchesReference(shown, "weather-order");
}

TEST_F(WeatherCard, TheLocalServiceAnswersTheSeededUsersCredentialWithTheChosenCitysForecast) {
    qwin32::SetFontTable(qwin32::DefaultFontTable());  // what users see: the installed CJK font
    quillo::sim::CSimService service;
    quillo::sim::TSimStartOptions options;
    options.dataDir = folder_ / "sim";
    options.seed = quillo::sim::LoadSeedFile(std::string(std::getenv("QUILLO_SOURCE_DIR")) + "/sim/seed/demo.json");
    ASSERT_EQ(service.Start(options).code, 0);
    const std::string credential = service.SeedCredential("100001");
    ASSERT_FALSE(credential.empty());
    service.SetRegionWeather("440000.440300.440303.",
                             "<weather-info><display><time>2031-3-1 9:00</time><city>深圳</city></display>"
                             "<weather><date>3月1日</date><code>0;</code><description>晴</description>"
                             "<temperature>18~26℃</temperature><wind-direction>东风</wind-direction>"
                             "<wind-power>2级</wind-power></weather></weather-info>");
    WinInetSetExtraCaFile(service.Endpoints().caFile);
    Install("https://127.0.0.1:" + std::to_string(service.Endpoints().httpsPort) + "/gws/");
    config_->userId = L"100001";
    config_->ssoText = WideOf(credential);
    Big();
    WritePrivateProfileStringA("Setting", "province", "3", ConfigFile().c_str());
    WritePrivateProfileStringA("Setting", "city", "2", ConfigFile().c_str());
    ASSERT_EQ(Load(), S_OK);
    const std::wstring sent = L"OpenConversation(100001,深圳 3月1日 晴 18~26℃ 东风2级,1,1,1,)";
    ASSERT_TRUE(WaitFor([&] {
        Click(370, 354);
        return Logged(sent);
    }));
    EXPECT_EQ(service.WeatherRegions(), std::vector<std::string>{"440000.440300.440303."});
    QImage shown;
    ASSERT_TRUE(WaitFor([&] {
        shown = Grab(Card());
        return CountNear(shown, QRect(74, 198, 56, 56), qRgb(255, 200, 40), 30) > 200;  // the sun
    }));
    PixelProbe(shown).Save("weather-sim");
    Click(130, 354);  // settings
    ASSERT_TRUE(WaitFor([&] {
        return Panel() && CountNear(Grab(Panel()), QRect(0, 0, 300, 28), qRgb(50, 100, 170), 10) > 3000;
    }));
    PixelProbe(Grab(Panel())).Save("weather-sim-settings");
    Click(250, 354);  // SMS order
    HWND order = nullptr;
    ASSERT_TRUE(WaitFor([&] {
        order = FindWindowW(L"AtlAxWin", nullptr);
        return order && CountNear(Grab(order), QRect(0, 0, 400, 28), qRgb(50, 100, 170), 10) > 1000;
    }));
    PixelProbe(Grab(order)).Save("weather-sim-order");

    // The pointer was over the buttons: off them, a double-click switches the size, and the card shows the other
    // size with the forecast it had.
    SendMessageW(Card(), WM_MOUSEMOVE, 0, MAKELPARAM(300, 200));  // its repaint still pending at the double-click
    SendMessageW(Card(), WM_LBUTTONDBLCLK, 0, MAKELPARAM(300, 200));
    ASSERT_TRUE(WaitFor([&] { return Setting("Setting", "showMode") == "0"; }));
    ASSERT_TRUE(WaitFor([&] {
        shown = Grab(Card());
        return qAlpha(shown.pixel(70, 300)) == 0 && CountNear(shown, QRect(174, 238, 56, 56), qRgb(255, 200, 40), 30) > 200;
    }));
    PixelProbe(shown).Save("weather-sim-small");
    SendMessageW(Card(), WM_LBUTTONDBLCLK, 0, MAKELPARAM(300, 250));
    ASSERT_TRUE(WaitFor([&] { return Setting("Setting", "showMode") == "1"; }));
    ASSERT_TRUE(WaitFor([&] {
        shown = Grab(Card());
        return qAlpha(shown.pixel(70, 300)) > 0 && CountNear(shown, QRect(74, 198, 56, 56), qRgb(255, 200, 40), 30) > 200;
    }));
    PixelProbe(shown).Save("weather-sim-big");
    Unload();
    service.Stop();
}

}  // namespace
}  // namespace quillo::test
