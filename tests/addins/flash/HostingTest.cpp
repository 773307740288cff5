// Both families of hosting windows with the movie player and a scripted scene: a movie's load, commands and calls
// both ways (nested, and refused past eight levels), refused movies, right-button presses, windows deleted from their
// own handlers, and the layered window's two passes (alpha, premultiplied colours, buffers kept across a move).
#include <qwin32.h>

#include <algorithm>

#include "tests/addins/flash/FlashHost.h"
#include "tests/support/QtUiEnvironment.h"

namespace quillo::test {
namespace {

// Runs the same hosting checks over a windowed and a layered movie window, then checks that belong
// to one family alone. A test makes its window, loads a movie into it, and drives it with window
// messages or calls while the scripted scene notes what reaches it. Events from the movie come
// through posted work, so a test pumps before it compares them. The script and the recorded events
// and errors are shared by the steps of a test, so they are cleared before a step whose exact
// lines matter. A window that a test destroys through its HostedMovie is first given to Forget.
class FlashHosting : public FlashHost, public ::testing::WithParamInterface<bool> {
protected:
    // The family the test runs with: layered when the parameter is true.
    HostedMovie Make() { return GetParam() ? Layered() : Windowed(); }
};

// Gives the exact text that a refused call is reported with, down to the two spaces before
// returntype. The argument goes in unescaped, so pass only text without markup characters.
std::string Request(const std::string& name, const std::string& argument) {
    return "<invoke name=\"" + name + "\"  returntype=\"xml\"><arguments><string>" + argument +
           "</string></arguments></invoke>";
}

TEST_P(FlashHosting, AMovieLoadsOnALaterTurnAndCallsGoBothWays) {
    HostedMovie hosted = Make();
    ASSERT_TRUE(hosted.events);
    Record(hosted.events);
    ASSERT_EQ(Load(hosted.events->GetControl(), movies_->Write("card.xml", MovieFolder::Movie("test.scene"))), S_OK);
    EXPECT_TRUE(events_.empty()) << "the events come on a later turn";
    ASSERT_TRUE(WaitFor([&] { return events_.size() >= 3; }));
    // The last line ends in a space because the command's argument is empty.
    EXPECT_EQ(events_, (Lines{"OnProgress 100", "OnReadyStateChange 4", "FSCommand loadCompleted "}));
    events_.clear();

    // The movie calls out; the handler calls into the movie and answers inside the call.
    FlashEvent* e = hosted.events;
    std::string inner;
    e->flashCallHandler = [&](const std::string& name, const std::vector<std::string>& args) {
        events_.push_back("FlashCall " + name + " " + (args.empty() ? "" : args[0]));
        // This call into the movie is made while the outer callOut is still waiting for its
        // answer.
        inner = e->CallFunction("read", std::string("bgColor"), true);
        // The angle brackets must come back unchanged on both paths: to the scene that called out
        // and to the outer CallFunction.
        e->SetReturnValue("id <1>", true);
    };
    EXPECT_EQ(e->CallFunction("callOut", std::vector<std::string>{"getidstring", "x"}, true), "id <1>");
    EXPECT_EQ(events_, (Lines{"FlashCall getidstring x"}));
    EXPECT_EQ(inner, "white");
    EXPECT_EQ(script_->callOutAnswers.back(), qflash::Value::String("id <1>"));

    // Each call out calls into the movie again: eight levels go through, the ninth fails and is shown.
    int level = 1;
    // Calls in take the odd levels and calls out the even ones. The first call is level 1 and its
    // call out level 2, so the handlers call in at levels 3, 5, 7 and 9, and the one at 9 is
    // refused.
    std::vector<std::pair<int, std::string>> levels;
    e->flashCallHandler = [&](const std::string&, const std::vector<std::string>&) {
        level += 2;
        // The nested call returns before its entry is added, so the deepest level is stored first.
        // The inner handler has by then taken its 2 off again, so level is right for this entry.
        levels.emplace_back(level, e->CallFunction("callOut", std::string("again"), true));
        level -= 2;
    };
    errors_.clear();
    e->CallFunction("callOut", std::string("again"), true);
    // Four handlers ran, at levels 2, 4, 6 and 8; the refused call never reached a fifth.
    ASSERT_EQ(levels.size(), 4u);
    EXPECT_EQ(levels[0], (std::pair<int, std::string>{9, ""}));
    EXPECT_EQ(errors_, (Lines{Gbk(L"调用flash方法失败:") + Request("callOut", "again")}));
}

TEST_P(FlashHosting, ARefusedMovieFailsWithNoEventAndEveryCallAfterItIsShown) {
    HostedMovie hosted = Make();
    ASSERT_TRUE(hosted.events);
    Record(hosted.events);
    qwin32::SetDebugOutput([](const std::string&) {});
    for (const MovieFolder::Refused& c : movies_->RefusedMovies("test.scene", "elsewhere")) {
        SCOPED_TRACE(c.what);
        // Cleared for each movie, so that the single error expected below belongs to this one.
        events_.clear();
        errors_.clear();
        EXPECT_EQ(Load(hosted.events->GetControl(), c.path), E_FAIL);
        // Gives a posted event its turn to arrive; without it the empty list would prove nothing.
        PumpOnce();
        EXPECT_TRUE(events_.empty());
        EXPECT_EQ(hosted.events->CallFunction("read", std::string("bgColor"), true), "");
        EXPECT_EQ(errors_, (Lines{Gbk(L"调用flash方法失败:") + Request("read", "bgColor")}));
    }
    qwin32::SetDebugOutput(nullptr);
}

TEST_P(FlashHosting, RightButtonPressesNeverReachTheMovie) {
    HostedMovie hosted = Make();
    ASSERT_TRUE(hosted.events);
    LoadTestMovie(hosted);
    script_->events.clear();
    // The first press finds no handler bound, the second finds one that leaves the BOOL as it was;
    // neither may reach the scene.
    SendMessageW(hosted.input, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(5, 5));
    int bound = 0;
    hosted.events->AddMessageHandler(WM_RBUTTONDOWN, [&](HWND, UINT, WPARAM, LPARAM, BOOL&) -> LRESULT {
        ++bound;
        return 0;
    });
    SendMessageW(hosted.input, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(5, 5));
    SendMessageW(hosted.input, WM_RBUTTONUP, 0, MAKELPARAM(5, 5));
    SendMessageW(hosted.input, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    EXPECT_EQ(bound, 1);
    // 517 is WM_RBUTTONUP and 513 WM_LBUTTONDOWN: only the right button's press is held back, not
    // its release.
    EXPECT_EQ(script_->events, (Lines{"mouse 517 5,5", "mouse 513 5,5"}));
}

TEST_P(FlashHosting, AWindowDeletedFromItsOwnHandlerGoesWhenTheHandlerReturns) {
    // From a message handler of the window that takes the input.
    HostedMovie first = Make();
    ASSERT_TRUE(first.events);
    LoadTestMovie(first);
    Forget(first);
    bool destroyed = false;
    first.events->AddMessageHandler(WM_DESTROY, [&](HWND, UINT, WPARAM, LPARAM, BOOL&) -> LRESULT {
        destroyed = true;
        return 0;
    });
    first.events->AddMessageHandler(WM_LBUTTONDOWN, [&, first](HWND, UINT, WPARAM, LPARAM, BOOL& handled) -> LRESULT {
        // The window is destroyed while its own procedure and this handler are still on the stack,
        // so its object has to last until they return.
        first.destroy();
        handled = TRUE;
        return 0;
    });
    SendMessageW(first.input, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    // SendMessageW returns only after the handler has, so the destruction is checked without
    // pumping.
    EXPECT_TRUE(destroyed);
    EXPECT_FALSE(IsWindow(first.top));

    // From the movie's "quit", sent while its scene starts.
    HostedMovie second = Make();
    ASSERT_TRUE(second.events);
    Forget(second);
    Record(second.events);
    second.events->fsCommandHandler = [&, second](const std::string& command, const std::string&) {
        events_.push_back(command);
        if (command == "quit") second.destroy();
    };
    // Set before the load, since the scene sends these as it starts. "loadCompleted" follows
    // "quit" to show that a command sent after the window is gone is not delivered.
    script_->commandsOnStart = {{"quit", ""}, {"loadCompleted", ""}};
    events_.clear();
    ASSERT_EQ(Load(second.events->GetControl(), movies_->Write("quit.xml", MovieFolder::Movie("test.scene"))), S_OK);
    ASSERT_TRUE(WaitFor([&] { return !IsWindow(second.top); }));
    // One more turn, in which a late "loadCompleted" would show up in events_.
    PumpOnce();
    EXPECT_EQ(events_, (Lines{"OnProgress 100", "OnReadyStateChange 4", "quit"})) << "no handler after WM_DESTROY";
    EXPECT_EQ(script_->scenes, 0);
}

TEST_P(FlashHosting, AnIdleMovieIsNeverPaintedAgain) {
    HostedMovie hosted = Make();
    ASSERT_TRUE(hosted.events);
    LoadTestMovie(hosted);
    ASSERT_TRUE(WaitFor([&] { return std::count(script_->events.begin(), script_->events.end(), "paint") == 1; }));
    for (int i = 0; i < 20; ++i) {
        // Twenty steps of the test clock, each with a pump, give a repaint driven by a timer every
        // chance to happen.
        QtUiEnvironment::Ticks().Advance(1000);
        PumpOnce();
    }
    SendMessageW(hosted.input, WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));
    PumpOnce();
    EXPECT_EQ(std::count(script_->events.begin(), script_->events.end(), "paint"), 1);
    // Two invalidations with no pump between them end in a single paint: the count goes from 1 to
    // 2, not 3.
    script_->site->Invalidate();
    script_->site->Invalidate();
    ASSERT_TRUE(WaitFor([&] { return std::count(script_->events.begin(), script_->events.end(), "paint") == 2; }));
    PumpOnce();
    EXPECT_EQ(std::count(script_->events.begin(), script_->events.end(), "paint"), 2) << "one paint per invalidation";
}

INSTANTIATE_TEST_SUITE_P(Families, FlashHosting, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Layered" : "Windowed";
                         });

TEST_F(FlashHost, TheHostWindowsHandlersRunUntilItGoesAndAnEmptyOneIsNeverCalled) {
    Lines ran;
    HWND host = nullptr;
    {
        OpacityFlashWnd window;
        ASSERT_TRUE(window.CreatePopup(0, 0, 40, 20));
        // Kept apart from the object, because the handle is checked after the object has gone.
        host = window.m_hWnd;
        window.AddWindowHandler(WM_MOVE, MessageHandler());  // kept, never called
        window.AddWindowHandler(WM_APP, [&](HWND, UINT, WPARAM, LPARAM, BOOL& handled) -> LRESULT {
            handled = TRUE;
            return 5;
        });
        window.AddWindowHandler(WM_DESTROY, [&](HWND, UINT, WPARAM, LPARAM, BOOL&) -> LRESULT {
            ran.push_back("destroy");
            return 0;
        });
        EXPECT_EQ(SendMessageW(host, WM_APP, 0, 0), 5);
        // The move sends WM_MOVE, for which only the empty handler is bound.
        SetWindowPos(host, nullptr, 10, 10, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        EXPECT_EQ(window.windowHandlers.count(WM_MOVE), 1u);
    }  // no Close: the host window goes while the object can still take its messages
    // The handler ran from the object's destruction, so the list it writes to has to be declared
    // outside the block.
    EXPECT_EQ(ran, (Lines{"destroy"}));
    EXPECT_FALSE(IsWindow(host));
}

TEST_F(FlashHost, AWindowedSceneStopsWhileItsCommandsStillReachTheAddin) {
    HostedMovie hosted = Windowed();
    ASSERT_TRUE(hosted.events);
    // Set before the window goes, as the scene sends it while stopping.
    script_->commandsOnStop = {{"save", "note"}};
    LoadTestMovie(hosted);
    Forget(hosted);
    hosted.destroy();
    EXPECT_EQ(events_, (Lines{"FSCommand save note"})) << "stopped at in-place deactivation, before WM_DESTROY";
    EXPECT_EQ(script_->scenes, 0);
}

// The layered window's passes, seen by a subclass.
class ProbedFlashWnd : public TransFlashWnd {
public:
    // Null until the passes are first made. Four bytes a pixel in the order blue, green, red,
    // alpha, top row first; fetch it again after a size change, which makes new buffers.
    const BYTE* Pixels() const { return blackBits_; }
    SIZE PassSize() const { return dibSize_; }
    HDC PassDC() const { return blackDC_; }
};

using FlashLayered = FlashHost;

TEST_F(FlashLayered, AlphaIsTheDifferenceOfThePassesAndColoursArePremultiplied) {
    script_->fill = 0xC8FF00FF;  // red and blue 255 at alpha 200: 200 over black, 255 over white
    auto* window = new ProbedFlashWnd;
    HostedMovie hosted = Layered(window, RECT{10, 10, 50, 30});
    ASSERT_TRUE(hosted.events);
    LoadTestMovie(hosted);
    // Waits for alpha as well as for the buffer, which may exist before anything is drawn in it.
    ASSERT_TRUE(WaitFor([&] { return window->Pixels() && window->Pixels()[3] != 0; }));
    const BYTE* pixel = window->Pixels();
    // Green shows it: 0 over black and 55 over white, so alpha is 255 - 55 = 200. Red gives the
    // same from 255 - 200 = 55. The tolerance of 1 is for rounding.
    EXPECT_NEAR(pixel[3], 200, 1);
    EXPECT_NEAR(pixel[0], 200, 1) << "blue premultiplied";
    EXPECT_NEAR(pixel[2], 200, 1) << "red premultiplied";
    EXPECT_EQ(pixel[1], 0);

    // An opaque pixel gets 255, a transparent one 0 with no colour.
    script_->fill = 0x00000000;
    script_->band = 0xFF00FF00;  // over the top 10 rows' left half
    script_->site->Invalidate();
    ASSERT_TRUE(WaitFor([&] { return window->Pixels()[3] == 255; }));
    EXPECT_EQ(window->Pixels()[1], 255);
    // The last pixel of the 40 x 20 window: (19 * 40 + 39) * 4 = byte 3196, outside the band in
    // both directions.
    const BYTE* corner = window->Pixels() + (19 * 40 + 39) * 4;
    EXPECT_EQ(std::vector<int>(corner, corner + 4), (std::vector<int>{0, 0, 0, 0}));

    // A move keeps the passes; a new size makes them again.
    const HDC kept = window->PassDC();
    SetWindowPos(window->m_hWnd, nullptr, 30, 40, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    // Draw is called directly, so the check does not wait for a posted paint.
    window->Draw(nullptr, nullptr, FALSE);
    EXPECT_EQ(window->PassDC(), kept);
    SetWindowPos(window->m_hWnd, nullptr, 0, 0, 80, 40, SWP_NOMOVE | SWP_NOZORDER);
    window->Draw(nullptr, nullptr, FALSE);
    EXPECT_NE(window->PassDC(), kept);
    EXPECT_EQ(window->PassSize().cx, 80);
    EXPECT_EQ(window->PassSize().cy, 40);
}

}  // namespace
}  // namespace quillo::test
