// The movie player control hosted windowless with a scripted scene: loading (events on a later turn, then the
// scene's commands), refused movies, ExternalInterface calls both ways with nesting and its limit, pixels and hit
// tests of the composited frame, and the scene's timers and posted work dropped when the player closes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atlcom.h>
#include <ole2.h>
#include <qcom.h>
#include <qwin32.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "flash.h"
#include "qflash.h"
#include "tests/support/DibCanvas.h"
#include "tests/support/FakeTicks.h"
#include "tests/support/MovieFiles.h"
#include "tests/support/PrivateHome.h"
#include "tests/support/PumpUntil.h"
#include "tests/support/RecordingSite.h"
#include "tests/platform/flash/server/SceneServer.h"
#include "tests/support/ScriptedScene.h"

// The control's registration entry point. SetUp calls it directly, before any test creates the
// control by its class id.
extern "C" HRESULT DllRegisterServer();

namespace quillo::test {
namespace {

using Lines = std::vector<std::string>;

// Waits for what the player posts, as long as ctest lets a test run: a loaded machine only makes it come later.
bool WaitFor(const std::function<bool()>& done) { return PumpUntil(done, std::chrono::seconds(280)); }

// Cuts each wide character down to one char, so it is right only for ASCII text such as the
// requests and answers used here.
std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

// Records the player's four events in order; a FlashCall may be answered by onFlashCall.
class FlashSink : public quillo::com::DispatchObject<IDispatch> {
public:
    Lines events;
    // Runs inside the player's call to the sink, so it can answer with SetReturnValue or call back
    // into the movie before the player goes on.
    std::function<void(const std::wstring&)> onFlashCall;

protected:
    // The player asks for its event interface by id, but that interface is called through
    // IDispatch, so the sink hands out its own IDispatch. The AddRef is the reference the caller
    // will release.
    HRESULT QueryExtraInterface(REFIID riid, void** ppv) override {
        if (!IsEqualIID(riid, DIID__IShockwaveFlashEvents)) return E_NOINTERFACE;
        AddRef();
        *ppv = static_cast<IDispatch*>(this);
        return S_OK;
    }
    HRESULT InvokeMember(DISPID member, WORD, const quillo::com::DispArgs& args, VARIANT*) override {
        std::wstring a, b;
        LONG n = 0;
        switch (member) {
            case DISPID_FLASH_FSCOMMAND:
                args.GetText(0, &a);
                args.GetText(1, &b);
                // An empty second argument leaves a trailing space, which the expected lines in
                // the tests include.
                events.push_back("FSCommand " + Narrow(a) + " " + Narrow(b));
                return S_OK;
            case DISPID_FLASH_FLASHCALL:
                args.GetText(0, &a);
                // Recorded before the handler runs, so an outer call stands ahead of the calls
                // nested in it.
                events.push_back("FlashCall " + Narrow(a));
                if (onFlashCall) onFlashCall(a);
                return S_OK;
            case DISPID_FLASH_ONPROGRESS:
                args.GetLong(0, &n);
                events.push_back("OnProgress " + std::to_string(n));
                return S_OK;
            case DISPID_FLASH_READYSTATECHANGE:
                args.GetLong(0, &n);
                events.push_back("OnReadyStateChange " + std::to_string(n));
                return S_OK;
            default: return DISP_E_MEMBERNOTFOUND;
        }
    }
};

class FlashPlayer : public ::testing::Test {
protected:
    void SetUp() override {
        UsePrivateHome();
        ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr)));
        ASSERT_EQ(DllRegisterServer(), S_OK);
        movies_ = std::make_unique<MovieFolder>();
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = DefWindowProcW;
        wc.lpszClassName = L"FlashTestContainer";
        // The result is not checked: a later test in the same process finds the class already
        // registered and uses it as it is.
        RegisterClassExW(&wc);
        container_ = CreateWindowExW(0, L"FlashTestContainer", L"container", WS_POPUP, 0, 0, 200, 100, nullptr,
                                     nullptr, nullptr, nullptr);
        ASSERT_TRUE(container_);
        // The handler writes to this fixture, so TearDown has to remove it before the fixture goes
        // away.
        qwin32::SetDebugOutput([this](const std::string& text) { log_.push_back(text); });
    }
    void TearDown() override {
        qwin32::SetDebugOutput(nullptr);
        // Players are closed and released while their sites, the container window and OLE still
        // exist, because closing can call back into the site. A test that closed its own player
        // gets a second Close here.
        for (auto& player : players_) Close(player);
        players_.clear();
        sites_.clear();
        DestroyWindow(container_);
        movies_.reset();
        OleUninitialize();
    }

    std::wstring Write(const std::string& name, const std::string& content) { return movies_->Write(name, content); }
    static std::string Movie(const std::string& scene) { return MovieFolder::Movie(scene); }

    // The pieces a test needs to drive one player. After a successful Create the site member is
    // empty, because the fixture has taken the site over; tests reach it through sites_.
    struct Hosted {
        std::unique_ptr<RecordingSite> site;
        CComPtr<IOleObject> ole;
        CComPtr<IShockwaveFlash> flash;
        CComPtr<FlashSink> sink;
        DWORD cookie = 0;
    };

    // A windowless player at (0, 0, 40, 20) of the container, with a sink advised and the script's scene
    // registered under "test.scene".
    Hosted Create(const std::shared_ptr<Script>& script) {
        Hosted h;
        h.site = std::make_unique<RecordingSite>(container_, RECT{0, 0, 40, 20});
        EXPECT_EQ(OleCreate(CLSID_ShockwaveFlash, IID_IOleObject, OLERENDER_DRAW, nullptr, h.site->Site(), nullptr,
                            reinterpret_cast<void**>(&h.ole)),
                  S_OK);
        // Without an object the caller gets null pointers back; tests that go on check flash first
        // or fail on their first call.
        if (!h.ole) return h;
        RECT position{0, 0, 40, 20};
        EXPECT_EQ(h.ole->DoVerb(OLEIVERB_SHOW, nullptr, h.site->Site(), 0, container_, &position), S_OK);
        h.ole->QueryInterface(IID_IShockwaveFlash, reinterpret_cast<void**>(&h.flash));
        CComPtr<qflash::IQuilloFlashScenes> scenes;
        h.ole->QueryInterface(qflash::IID_IQuilloFlashScenes, reinterpret_cast<void**>(&scenes));
        EXPECT_TRUE(h.flash && scenes);
        // A null script leaves the player with no scene registered, for tests that register one
        // themselves or install it from a module.
        if (script && scenes) {
            auto factory = quillo::com::MakeObject<ScriptedSceneFactory>(script);
            EXPECT_EQ(scenes->RegisterScene(L"test.scene", factory), S_OK);
        }
        h.sink = quillo::com::MakeObject<FlashSink>();
        // Advised before Create returns, so no event of a later LoadMovie can be missed.
        EXPECT_EQ(AtlAdvise(h.ole, h.sink, DIID__IShockwaveFlashEvents, &h.cookie), S_OK);
        players_.push_back(h.ole);
        // Each site must outlive its player, so it moves to the fixture and stays there until
        // TearDown has closed the players. Only the unique_ptr moves; the site's address stays the
        // same.
        sites_.push_back(std::move(h.site));
        return h;
    }
    static void Close(IOleObject* ole) {
        if (ole) ole->Close(OLECLOSE_NOSAVE);
    }

    // Widens the request char by char, so it must be ASCII. The response is emptied when the
    // player returns no string, so text from an earlier call cannot linger. The returned BSTR
    // belongs to the caller and is freed here, which is harmless for null.
    static HRESULT Call(IShockwaveFlash* flash, const std::string& request, std::string* response = nullptr) {
        CComBSTR in(std::wstring(request.begin(), request.end()));
        BSTR out = nullptr;
        const HRESULT hr = flash->CallFunction(in, &out);
        if (response) *response = out ? Narrow(std::wstring(out, SysStringLen(out))) : "";
        SysFreeString(out);
        return hr;
    }
    // Loads into layer 0, the one the player accepts; layer 1 is refused in a test below.
    static HRESULT Load(IShockwaveFlash* flash, const std::wstring& path) {
        CComBSTR url(path);
        return flash->LoadMovie(0, url);
    }

    std::unique_ptr<MovieFolder> movies_;
    HWND container_ = nullptr;
    // What the code under test sent to debug output. A refused movie leaves its reason here.
    Lines log_;
    std::vector<CComPtr<IOleObject>> players_;
    std::vector<std::unique_ptr<RecordingSite>> sites_;
};

// Calls the scene's "read" function, for which most scripts below set the answer "white". The
// scene must receive the argument as a string value.
const std::string kRead = "<invoke name=\"read\"  returntype=\"xml\"><arguments><string>bgColor</string></arguments></invoke>";

TEST_F(FlashPlayer, ALoadedMovieReportsOnALaterTurnThenItsSceneStartsAndAnswersCalls) {
    auto script = std::make_shared<Script>();
    // The scene sends this command as it starts, which gives the sink a third event after progress
    // and ready state.
    script->commandsOnStart = {{"loadCompleted", ""}};
    script->answers["read"] = qflash::Value::String("white");
    Hosted h = Create(script);
    ASSERT_TRUE(h.flash);
    EXPECT_EQ(Call(h.flash, kRead), E_FAIL) << "no movie yet";

    ASSERT_EQ(Load(h.flash, Write("card.xml", Movie("test.scene"))), S_OK);
    // LoadMovie has already succeeded, but nothing has pumped messages since, so the sink must
    // still be empty.
    EXPECT_TRUE(h.sink->events.empty()) << "the events come on a later turn";
    ASSERT_TRUE(WaitFor([&] { return h.sink->events.size() >= 3; }));
    EXPECT_EQ(h.sink->events, (Lines{"OnProgress 100", "OnReadyStateChange 4", "FSCommand loadCompleted "}));
    EXPECT_EQ(script->events.front(), "start test.scene");
    EXPECT_EQ(script->movie->data.children.at(0).name, "card");
    EXPECT_EQ(*script->movie->data.children.at(0).Attribute("city"), "北京");

    std::string response;
    ASSERT_EQ(Call(h.flash, kRead, &response), S_OK);
    EXPECT_EQ(response, "<string>white</string>");
    ASSERT_EQ(script->calls.size(), 1u);
    EXPECT_EQ(script->calls[0].second, std::vector<qflash::Value>{qflash::Value::String("bgColor")});
    // The script has no answer for this name, so the call fails, as does the cut-off request on
    // the next line.
    EXPECT_EQ(Call(h.flash, "<invoke name=\"missing\"  returntype=\"xml\"><arguments></arguments></invoke>"), E_FAIL);
    EXPECT_EQ(Call(h.flash, "<invoke name=\"read\"><arguments><string>x</string>"), E_FAIL);

    Close(h.ole);
    EXPECT_EQ(script->events.back(), "stop");
    EXPECT_EQ(script->scenes, 0);
    // The test still holds the interface after Close, so the call reaches the object and has to
    // fail cleanly without a scene.
    EXPECT_EQ(Call(h.flash, kRead), E_FAIL);
}

TEST_F(FlashPlayer, RefusedMoviesFailWithNoEventAndLeaveNoScene) {
    auto script = std::make_shared<Script>();
    script->commandsOnStart = {{"loadCompleted", ""}};
    script->answers["read"] = qflash::Value::String("white");
    Hosted h = Create(script);
    // A second player knows the scene "elsewhere". Registrations belong to one player, so a movie
    // naming that scene must still be refused by the first.
    Hosted other = Create(nullptr);
    {
        CComPtr<qflash::IQuilloFlashScenes> scenes;
        other.ole->QueryInterface(qflash::IID_IQuilloFlashScenes, reinterpret_cast<void**>(&scenes));
        scenes->RegisterScene(L"elsewhere", quillo::com::MakeObject<ScriptedSceneFactory>(std::make_shared<Script>()));
    }
    const std::string good = Movie("test.scene");
    for (const MovieFolder::Refused& c : movies_->RefusedMovies("test.scene", "elsewhere")) {
        SCOPED_TRACE(c.what);
        // Each round starts with a movie that works, so the refusal has a running scene to remove
        // and a callable movie to take away.
        ASSERT_EQ(Load(h.flash, Write("ok.xml", good)), S_OK);
        ASSERT_TRUE(WaitFor([&] { return h.sink->events.size() >= 3; }));
        // The good load's events and log lines are dropped, so what is checked below comes from
        // the refused load alone.
        h.sink->events.clear();
        log_.clear();
        EXPECT_EQ(Load(h.flash, c.path), E_FAIL);
        // Gives a wrongly posted event the turn it would need to arrive; without it the empty list
        // would prove nothing.
        PumpOnce();
        EXPECT_TRUE(h.sink->events.empty());
        EXPECT_EQ(script->scenes, 0) << "the old scene is gone";
        EXPECT_EQ(Call(h.flash, kRead), E_FAIL);
        // Exactly one line, so a refusal is reported once and with its own reason.
        ASSERT_EQ(log_.size(), 1u);
        EXPECT_NE(log_[0].find(c.reason), std::string::npos) << log_[0];
    }
    EXPECT_EQ(h.flash->LoadMovie(1, CComBSTR(Write("i.xml", good))), E_FAIL);
}

TEST_F(FlashPlayer, CallsOutAreAnsweredInsideFlashCallAndNestToEightLevels) {
    auto script = std::make_shared<Script>();
    script->answers["read"] = qflash::Value::String("white");
    Hosted h = Create(script);
    ASSERT_EQ(Load(h.flash, Write("m.xml", Movie("test.scene"))), S_OK);
    // Two events are enough here, because this script sends no command on start.
    ASSERT_TRUE(WaitFor([&] { return h.sink->events.size() >= 2; }));
    h.sink->events.clear();

    // The movie asks getidstring; the host answers inside FlashCall.
    std::string inner;
    // The handler calls into the movie and then sets the answer. The nested call must not disturb
    // the answer of the call out that is still open.
    h.sink->onFlashCall = [&](const std::wstring&) {
        EXPECT_EQ(Call(h.flash, kRead, &inner), S_OK);  // a call into the movie from inside its call out
        EXPECT_EQ(h.flash->SetReturnValue(CComBSTR(L"<string>id-1</string>")), S_OK);
    };
    std::string response;
    ASSERT_EQ(Call(h.flash,
                   "<invoke name=\"callOut\"  returntype=\"xml\"><arguments><string>getidstring</string></arguments></invoke>",
                   &response),
              S_OK);
    // The scene's callOut function turns its first argument into the name of the request it sends
    // to the host, here with no arguments of its own.
    EXPECT_EQ(h.sink->events,
              (Lines{"FlashCall <invoke name=\"getidstring\"  returntype=\"xml\"><arguments></arguments></invoke>"}));
    EXPECT_EQ(inner, "<string>white</string>");
    EXPECT_EQ(response, "<string>id-1</string>");
    EXPECT_EQ(script->callOutAnswers.back(), qflash::Value::String("id-1"));

    // No answer: undefined. SetReturnValue outside a call out fails.
    h.sink->onFlashCall = nullptr;
    ASSERT_EQ(Call(h.flash,
                   "<invoke name=\"callOut\"  returntype=\"xml\"><arguments><string>x</string></arguments></invoke>",
                   &response),
              S_OK);
    EXPECT_EQ(response, "<undefined/>");
    // No call out is open any more, so there is nothing for the value to answer.
    EXPECT_EQ(h.flash->SetReturnValue(CComBSTR(L"<string>late</string>")), E_FAIL);

    // Each FlashCall calls into the movie again: calls and calls out nest to 8 levels, the ninth fails.
    std::vector<std::pair<int, HRESULT>> levels;
    // The level of the call in progress. It grows by two because each step adds a call out and a
    // call in: the test's call is level 1, its FlashCall 2, the handler's call 3.
    int level = 1;
    const std::string again =
        "<invoke name=\"callOut\"  returntype=\"xml\"><arguments><string>again</string></arguments></invoke>";
    h.sink->onFlashCall = [&](const std::wstring&) {
        level += 2;
        const HRESULT hr = Call(h.flash, again);
        // Noted after Call returns, so the deepest level comes first in the list.
        levels.emplace_back(level, hr);
        level -= 2;
    };
    EXPECT_EQ(Call(h.flash, again), S_OK);
    // Calls take levels 1, 3, 5 and 7, and their calls out 2, 4, 6 and 8. The call at level 9 is
    // refused and raises no further event, and that failure does not spread: every outer call
    // still succeeds.
    EXPECT_EQ(levels, (std::vector<std::pair<int, HRESULT>>{{9, E_FAIL}, {7, S_OK}, {5, S_OK}, {3, S_OK}}));
}

TEST_F(FlashPlayer, TheFrameIsCompositedPremultipliedAndHitsOnlyWhereItHasAlpha) {
    auto script = std::make_shared<Script>();
    // Fully transparent outside the band, so both the background and the hit test can be checked
    // there.
    script->fill = 0x00000000;
    script->band = 0x80FF0000;  // half-transparent red over the top 10 rows' left half
    Hosted h = Create(script);
    ASSERT_EQ(Load(h.flash, Write("p.xml", Movie("test.scene"))), S_OK);
    ASSERT_TRUE(WaitFor([&] { return h.sink->events.size() >= 2; }));

    // Drawing the same frame on black and on white separates colour from alpha: black shows the
    // premultiplied colour alone, and white adds the share of background that comes through.
    DibCanvas black(40, 20, RGB(0, 0, 0)), white(40, 20, RGB(255, 255, 255));
    const RECT bounds{0, 0, 40, 20};
    ASSERT_EQ(OleDraw(h.ole, DVASPECT_CONTENT, black.Dc(), &bounds), S_OK);
    ASSERT_EQ(OleDraw(h.ole, DVASPECT_CONTENT, white.Dc(), &bounds), S_OK);
    const PixelProbe onBlack = black.Probe(), onWhite = white.Probe();
    onBlack.Save("flash_windowless_on_black");
    // Inside the band: premultiplied red 128 on black, and alpha 128 by the blue difference on white.
    EXPECT_TRUE(PixelProbe::Near(onBlack.At(5, 5), qRgb(128, 0, 0) & 0xFFFFFF, 1));
    // On white, 127 of the background's 255 comes through at alpha 128. Red is 128 + 127 = 255,
    // while green and blue are 0 + 127. The mask drops the alpha byte that qRgb sets, and the
    // tolerance of 1 allows for rounding.
    EXPECT_TRUE(PixelProbe::Near(onWhite.At(5, 5), qRgb(255, 127, 127) & 0xFFFFFF, 1));
    // Outside it alpha 0: nothing drawn.
    EXPECT_EQ(onBlack.At(30, 15), 0u);
    EXPECT_EQ(onWhite.At(30, 15), 0xFFFFFFu);
    // The second draw has to reuse the composited frame, as the scene was not invalidated in
    // between.
    EXPECT_EQ(script->events, (Lines{"start test.scene", "paint"})) << "one paint for both draws";

    CComPtr<IViewObjectEx> view;
    ASSERT_EQ(h.ole->QueryInterface(IID_IViewObjectEx, reinterpret_cast<void**>(&view)), S_OK);
    // Not a valid hit result, so a call that left it untouched would fail the check.
    DWORD hit = 99;
    ASSERT_EQ(view->QueryHitPoint(DVASPECT_CONTENT, &bounds, POINT{5, 5}, 1, &hit), S_OK);
    EXPECT_EQ(hit, static_cast<DWORD>(HITRESULT_HIT));
    ASSERT_EQ(view->QueryHitPoint(DVASPECT_CONTENT, &bounds, POINT{30, 15}, 1, &hit), S_OK);
    EXPECT_EQ(hit, static_cast<DWORD>(HITRESULT_OUTSIDE));

    // Input reaches the scene in movie coordinates.
    CComPtr<IOleInPlaceObjectWindowless> windowless;
    ASSERT_EQ(h.ole->QueryInterface(IID_IOleInPlaceObjectWindowless, reinterpret_cast<void**>(&windowless)), S_OK);
    LRESULT result = 0;
    // The player sits at the container's origin, so 7,3 is the same point in the container and in
    // the movie.
    EXPECT_EQ(windowless->OnWindowMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(7, 3), &result), S_OK);
    EXPECT_EQ(script->events.back(), "mouse " + std::to_string(WM_LBUTTONDOWN) + " 7,3");
}

TEST_F(FlashPlayer, AClosedPlayersTimersAndPostedWorkNeverRun) {
    // Takes over the clock before the player exists, so that its timers depend on Advance and not
    // on real time.
    FakeTicks ticks;
    auto script = std::make_shared<Script>();
    Hosted h = Create(script);
    ASSERT_EQ(Load(h.flash, Write("t.xml", Movie("test.scene"))), S_OK);
    ASSERT_TRUE(WaitFor([&] { return h.sink->events.size() >= 2; }));

    const std::string arm = "<invoke name=\"arm\"  returntype=\"xml\"><arguments><number>100</number></arguments></invoke>";
    // The scene's "arm" function both starts a timer of 100 ms and posts work, so one call covers
    // both kinds of delayed work.
    ASSERT_EQ(Call(h.flash, arm), S_OK);
    ticks.Advance(100);
    // Shows that the timer and the post do run while the player is open. Without this, their
    // absence after Close would prove nothing.
    ASSERT_TRUE(WaitFor([&] {
        return std::count(script->events.begin(), script->events.end(), "tick") == 1 &&
               std::count(script->events.begin(), script->events.end(), "posted") == 1;
    }));

    ASSERT_EQ(Call(h.flash, arm), S_OK);  // a second timer and post, both pending when the player closes
    Close(h.ole);
    // Copied after Close, so the scene's "stop" is the last line that may ever appear.
    const Lines closed = script->events;
    EXPECT_EQ(closed.back(), "stop");
    // Goes far past the timer's 100 ms and pumps, twice, so that work still queued or armed again
    // would have had its chance to run.
    ticks.Advance(1000);
    PumpOnce();
    ticks.Advance(1000);
    PumpOnce();
    EXPECT_EQ(script->events, closed);
}

TEST_F(FlashPlayer, AMovieLoadedWhileARepaintIsPendingIsStillDrawn) {
    auto script = std::make_shared<Script>();
    Hosted h = Create(script);
    const std::wstring movie = Write("r.xml", Movie("test.scene"));
    // A reference into the site held by the fixture, so the count below follows new events as they
    // come.
    const auto& siteEvents = sites_.back()->events;
    // Counts both ways the player can tell its site to redraw. OnViewChange is matched by its
    // beginning because the recorded line may go on after the name.
    auto viewChanges = [&] {
        return std::count_if(siteEvents.begin(), siteEvents.end(), [](const std::string& e) {
            return e == "InvalidateRect" || e.rfind("OnViewChange", 0) == 0;
        });
    };
    ASSERT_EQ(Load(h.flash, movie), S_OK);
    // Waits for the first scene to be shown, so that the repaint asked for next is a new one.
    ASSERT_TRUE(WaitFor([&] { return script->site && viewChanges() > 0; }));
    // The scene asks for a repaint (a pointer over a control) and another movie loads before the repaint ran.
    script->site->Invalidate();
    ASSERT_EQ(Load(h.flash, movie), S_OK);
    // Taken before any message is pumped after the second load, so a later increase comes from
    // work done on later turns.
    const auto before = viewChanges();
    ASSERT_TRUE(WaitFor([&] { return std::count(script->events.begin(), script->events.end(), "start test.scene") == 2; }));
    // If the old scene's pending repaint still counted as pending for the new scene, new requests
    // would be swallowed and this wait would run out.
    ASSERT_TRUE(WaitFor([&] { return viewChanges() > before; })) << "the new scene is drawn";
    script->site->Invalidate();
    // A second request must get through as well, so the pending state is also cleared after the
    // new scene's first repaint.
    EXPECT_TRUE(WaitFor([&] { return viewChanges() > before + 1; })) << "and drawn again when it asks";
}

// A player holding an add-in's scene keeps the add-in's module loaded; once it closes, with a timer and a posted
// call of the scene pending, the module unloads and nothing of it runs; it is created again afterwards.
TEST_F(FlashPlayer, APlayerKeepsItsScenesModuleUntilItClosesAndNothingOfTheSceneRunsAfterwards) {
    FakeTicks ticks;
    const std::string path = FLASH_SCENE_SERVER;
    const std::wstring widePath(path.begin(), path.end());
    // Loaded only to run its registration and freed at once. The null check below makes sure that
    // any later load is COM's own and not a leftover of this one.
    HMODULE server = LoadLibraryA(FLASH_SCENE_SERVER);
    ASSERT_TRUE(server);
    auto registerServer = reinterpret_cast<HRESULT (*)()>(reinterpret_cast<void*>(GetProcAddress(server, "DllRegisterServer")));
    ASSERT_TRUE(registerServer);
    ASSERT_EQ(registerServer(), S_OK);
    ASSERT_TRUE(FreeLibrary(server));
    ASSERT_EQ(GetModuleHandleW(widePath.c_str()), nullptr);
    const std::wstring movie = Write("s.xml", Movie("server.scene"));

    // The second round shows that the module can be loaded, used and unloaded again after it has
    // been unloaded once.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        Hosted h = Create(nullptr);
        {
            CComPtr<ISceneInstaller> installer;
            ASSERT_EQ(CoCreateInstance(CLSID_SceneInstaller, nullptr, CLSCTX_INPROC_SERVER, ISceneInstaller::uuid,
                                       reinterpret_cast<void**>(&installer)),
                      S_OK);
            // The installer is released at the end of this block, so afterwards only what the
            // player keeps can hold the module.
            ASSERT_EQ(installer->Install(h.ole), S_OK);
        }
        // GetModuleHandleW adds no reference, so looking the module up does not keep it loaded.
        HMODULE loaded = GetModuleHandleW(widePath.c_str());
        ASSERT_TRUE(loaded);
        auto canUnload = reinterpret_cast<HRESULT (*)()>(reinterpret_cast<void*>(GetProcAddress(loaded, "DllCanUnloadNow")));
        ASSERT_TRUE(canUnload);
        EXPECT_EQ(canUnload(), S_FALSE) << "the player holds the module's factory";
        // COM asks the module's DllCanUnloadNow here. The S_FALSE answer must keep it loaded at
        // the same handle.
        CoFreeUnusedLibraries();
        ASSERT_EQ(GetModuleHandleW(widePath.c_str()), loaded);

        ASSERT_EQ(Load(h.flash, movie), S_OK);
        ASSERT_TRUE(WaitFor([&] { return h.sink->events.size() >= 2; }));
        // One tick: the scene arms its next timer and posts work, both left pending.
        ticks.Advance(50);
        MSG message;
        // Takes only the timer message out of the queue, so the tick runs while the work it posts
        // stays queued. A normal pump could run that work too and leave nothing pending for Close.
        ASSERT_TRUE(PeekMessageW(&message, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE));
        DispatchMessageW(&message);

        Close(h.ole);
        // h and players_ still hold the player, so Close itself, not the last Release, must let go
        // of the scene and its factory. This is also the last moment the function pointer may be
        // used, since the next call unloads its code.
        EXPECT_EQ(canUnload(), S_OK);
        CoFreeUnusedLibraries();
        EXPECT_EQ(GetModuleHandleW(widePath.c_str()), nullptr);
        ticks.Advance(500);
        PumpOnce();  // the dropped timer and post: running them would run unloaded code
    }
}

}  // namespace
}  // namespace quillo::test
