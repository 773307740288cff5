// Enter and Esc on a windowed movie inside a dialog: memo's build hands them to the movie when the dialog asks the
// control for its keys, weather's leaves them to the dialog. Built into both test programs.
#include "tests/addins/flash/FlashHost.h"

namespace quillo::test {
namespace {

using FlashDialogKeys = FlashHost;

TEST_F(FlashDialogKeys, EnterAndEscReachTheMovieOnlyInMemosBuild) {
    HWND dialog = PlainWindow(WS_EX_CONTROLPARENT, WS_POPUP | WS_VISIBLE, RECT{0, 0, 100, 60});
    ASSERT_TRUE(dialog);
    auto* window = new OpacityFlashWnd;
    ASSERT_TRUE(window->CreateHostWindow(dialog, RECT{0, 0, 40, 20}, 1, WS_CHILD | WS_VISIBLE, 0));
    HostedMovie hosted;
    hosted.events = window;
    LoadTestMovie(hosted);
    CComPtr<IOleWindow> ole;
    window->GetControl()->QueryInterface(IID_IOleWindow, reinterpret_cast<void**>(&ole));
    HWND control = nullptr;
    ASSERT_TRUE(ole && SUCCEEDED(ole->GetWindow(&control)));

    script_->events.clear();
    for (WPARAM key : {WPARAM(VK_RETURN), WPARAM(VK_ESCAPE), WPARAM('A')}) {
        MSG message{control, WM_KEYDOWN, key, 1, 0, {0, 0}};
        IsDialogMessageW(dialog, &message);
    }
    const Lines keys = MOVIE_GETS_DIALOG_KEYS ? Lines{"key 256 13", "key 256 27", "key 256 65"} : Lines{"key 256 65"};
    Lines seen;
    for (const auto& event : script_->events)
        if (event.rfind("key ", 0) == 0) seen.push_back(event);
    EXPECT_EQ(seen, keys);

    window->Close();
    delete window;
    DestroyWindow(dialog);
}

}  // namespace
}  // namespace quillo::test
