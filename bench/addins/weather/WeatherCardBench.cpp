// The weather card as the client starts it, offscreen, against a TLS origin answering weather-info XML:
// - Load to the card's first layered frame (the window made, the movie loaded, the scene painted and the picture
//   handed to the window system). Target: 100 ms at most, so that the card appears with the client.
// - A forecast on screen after its answer: from the moment the origin answers the hourly refresh to the card's
//   picture showing the new pictogram (TLS read, parse, the post to the UI thread, the repaint). Target: 20 ms.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <QApplication>
#include <QImage>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include <AddinHost.h>
#include <ole2.h>
#include <qwin32ansi.h>
#include <qwin32ui.h>
#include <qwininet.h>

#include "tests/support/FakeTicks.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/PrivateHome.h"
#include "tests/support/PumpUntil.h"
#include "tests/support/TestTls.h"

extern "C" HRESULT DllRegisterServer();  // the movie player's

namespace {

using Clock = std::chrono::steady_clock;
using quillo::test::PumpUntil;

std::string Forecast(const char* code, const char* description) {
    return std::string("<weather-info><display><time>2031-3-1 8:00</time><city>北京</city></display><weather>"
                       "<date>3月1日</date><code>") +
           code + "</code><description>" + description +
           "</description><temperature>-2~8℃</temperature><wind-direction>北风</wind-direction>"
           "<wind-power>3-4级</wind-power></weather></weather-info>";
}

// The middle of today's pictogram on the small card, and the colours of the sun and of a rain cloud there.
constexpr int kPictogramX = 202, kPictogramY = 266;
constexpr QRgb kSun = qRgb(255, 200, 40), kRainCloud = qRgb(160, 170, 185);

bool Near(QRgb a, QRgb b) {
    return qAlpha(a) == 255 && std::abs(qRed(a) - qRed(b)) < 20 && std::abs(qGreen(a) - qGreen(b)) < 20 &&
           std::abs(qBlue(a) - qBlue(b)) < 20;
}

HWND Card() { return FindWindowW(L"MyOleControl", L"天气预报"); }

// Each layered frame moves the card's window to where it is (WM_WINDOWPOSCHANGING): its time is kept, so that the
// picture is looked at once per frame and the frame is timed, not the look.
std::atomic<int> g_frames{0};
Clock::time_point g_lastFrame;
WNDPROC g_cardProc = nullptr;
LRESULT CALLBACK CountFrames(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    const LRESULT result = CallWindowProcW(g_cardProc, window, message, wParam, lParam);
    if (message == WM_WINDOWPOSCHANGING) {
        g_lastFrame = Clock::now();
        ++g_frames;
    }
    return result;
}

// Runs the UI thread's loop as the client's GetMessage loop does, sleeping until a message comes, until done holds.
bool RunLoopUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = Clock::now() + limit;
    while (!done()) {
        MSG message;
        if (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            DispatchMessageW(&message);
            continue;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        if (left <= 0) return done();
        MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(left), QS_ALLINPUT);
    }
    return true;
}

QImage Picture() {
    QImage picture;
    HWND card = Card();
    if (!card || !qwin32::GrabWindow(card, &picture)) return QImage();
    return picture;
}

// The card's environment: a private install of libweather.so with its movies pointed at a TLS origin, the host
// stand-in's configuration, and a fake tick source for the hourly refresh.
class CardBench {
public:
    CardBench() {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        static int argc = 1;
        static char name[] = "bench_weather_card";
        static char* argv[] = {name, nullptr};
        static QApplication* app = new QApplication(argc, argv);
        (void)app;
        home_ = quillo::test::UsePrivateHome();
        qwin32::AttachUiBackend();
        OleInitialize(nullptr);
        DllRegisterServer();
        qwin32::SetScreens({{{0, 0, 1280, 800}, {0, 0, 1280, 760}}});
        WinInetSetExtraCaFile(quillo::test::TestTls::Get().CaFile());
        server_ = std::make_unique<quillo::test::HttpTestServer>(
            [this](const quillo::test::HttpRecordedRequest&) {
                auto reply = quillo::test::HttpScriptedReply::Body(body_);
                answeredAt_ = Clock::now().time_since_epoch().count();
                return reply;
            },
            quillo::test::TestTls::Get().ServerContext());
        Install(server_->Url("/gws/"));
        config_->dataRoot = (std::filesystem::path(home_) / "bench-data").wstring();
        config_->ssoText = L"sso&ticket=1";
    }
    ~CardBench() {
        host_.reset();
        CoFreeUnusedLibraries();
        server_.reset();
        WinInetSetExtraCaFile("");
        qwin32::SetScreens({});
        OleUninitialize();
        qwin32::DetachUiBackend();
    }

    bool Load() {
        host_ = std::make_unique<quillo::host::AddinHost>(config_, log_);
        return host_->Add(L"weather.WeatherInfo") == S_OK;
    }
    void Unload() {
        host_.reset();
        CoFreeUnusedLibraries();
    }
    void Answer(std::string body) { body_ = std::move(body); }
    Clock::time_point AnsweredAt() const { return Clock::time_point(Clock::duration(answeredAt_.load())); }
    void ForgetAnswer() { answeredAt_ = 0; }
    quillo::test::FakeTicks& Ticks() { return ticks_; }

private:
    void Install(const std::string& service) {
        const auto folder = std::filesystem::path(home_) / "bench-addin";
        std::filesystem::create_directories(folder);
        const auto module = folder / "libweather.so";
        std::filesystem::copy_file(WEATHER_MODULE, module, std::filesystem::copy_options::overwrite_existing);
        for (const char* movie : {"Weather.swf", "WeatherBig.swf", "settingPanel.swf", "orderMsg.swf"}) {
            std::ifstream in(std::filesystem::path(WEATHER_MOVIES) / movie, std::ios::binary);
            std::stringstream text;
            text << in.rdbuf();
            std::string content = text.str();
            const std::string empty = "<service url=\"\"/>";
            if (auto at = content.find(empty); at != std::string::npos)
                content.replace(at, empty.size(), "<service url=\"" + service + "\"/>");
            std::ofstream(folder / movie, std::ios::binary) << content;
            ::chmod((folder / movie).c_str(), 0644);
        }
        HMODULE handle = LoadLibraryA(module.c_str());
        using Register = HRESULT (*)();
        reinterpret_cast<Register>(reinterpret_cast<void*>(GetProcAddress(handle, "DllRegisterServer")))();
        FreeLibrary(handle);
    }

    std::string home_;
    quillo::test::FakeTicks ticks_;
    std::unique_ptr<quillo::test::HttpTestServer> server_;
    std::string body_ = Forecast("0;", "晴");
    std::atomic<Clock::rep> answeredAt_{0};
    std::shared_ptr<quillo::host::HostConfig> config_ = std::make_shared<quillo::host::HostConfig>();
    std::shared_ptr<quillo::host::CallLog> log_ = std::make_shared<quillo::host::CallLog>();
    std::unique_ptr<quillo::host::AddinHost> host_;
};

CardBench& Bench() {
    static CardBench* bench = new CardBench;  // lives to the end: the window system outlasts the benchmarks
    return *bench;
}

void BM_LoadToFirstLayeredFrame(benchmark::State& state) {
    CardBench& bench = Bench();
    for (auto _ : state) {
        const auto start = Clock::now();
        if (!bench.Load() || !PumpUntil([] {
                const QImage picture = Picture();
                return !picture.isNull() && qAlpha(picture.pixel(310, 265)) > 0;  // the card's middle
            }, std::chrono::seconds(30))) {
            state.SkipWithError("the card did not appear");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        bench.Unload();
    }
}
BENCHMARK(BM_LoadToFirstLayeredFrame)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_ForecastOnScreenAfterItsAnswer(benchmark::State& state) {
    CardBench& bench = Bench();
    bench.Answer(Forecast("0;", "晴"));
    auto shows = [](QRgb color) {
        return [color] {
            const QImage picture = Picture();
            return !picture.isNull() && Near(picture.pixel(kPictogramX, kPictogramY), color);
        };
    };
    if (!bench.Load() || !PumpUntil(shows(kSun), std::chrono::seconds(30))) {
        state.SkipWithError("the card showed no forecast");
        return;
    }
    g_cardProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(Card(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CountFrames)));
    bool rain = false;
    for (auto _ : state) {
        rain = !rain;
        bench.Answer(rain ? Forecast("7;", "小雨") : Forecast("0;", "晴"));
        bench.ForgetAnswer();
        bench.Ticks().Advance(60 * 60 * 1000);  // the hourly refresh
        int seen = g_frames;
        if (!RunLoopUntil([&] {
                if (g_frames == seen) return false;
                seen = g_frames;
                // A frame drawn before the answer (the loading text) cannot show it: looking at its picture would
                // only hold up the UI thread while the answer arrives.
                if (bench.AnsweredAt() == Clock::time_point()) return false;
                return shows(rain ? kRainCloud : kSun)();
            }, std::chrono::seconds(30))) {
            state.SkipWithError("the new forecast did not show");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(g_lastFrame - bench.AnsweredAt()).count());
    }
    SetWindowLongPtrW(Card(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_cardProc));
    bench.Unload();
}
BENCHMARK(BM_ForecastOnScreenAfterItsAnswer)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace
