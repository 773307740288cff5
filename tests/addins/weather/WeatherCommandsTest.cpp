// The weather card's commands and calls as the add-in answers them, played by ScriptedScenes standing before its
// scenes: the first start, loadCompleted, quit, sms, getidstring, canMove, the double-click between the sizes, the
// settings panel's reads and writes, the order window, and the card's position kept at Unload.
#include "tests/addins/weather/WeatherHost.h"

namespace quillo::test {
namespace {

using Lines = std::vector<std::string>;

// The tests play the movie's side of the conversation. What the add-in calls on a scripted scene
// collects in calls and what happens to the scene in events, while the test acts through site:
// FSCommand sends a command without an answer, and CallOut asks for a value.
class WeatherCommands : public WeatherHost {
protected:
    // Loads the add-in with a scripted card that reports loadCompleted, and waits for the card's answer.
    std::shared_ptr<quillo::test::Script> LoadCard() {
        // The script has to be in place before Load, which starts the card's scene. Three calls
        // make up the full answer to loadCompleted, and clearing them afterwards lets each test
        // count from zero.
        auto card = Scripted("weather.card", {{"loadCompleted", ""}});
        EXPECT_EQ(Load(), S_OK);
        EXPECT_TRUE(WaitFor([&] { return card->calls.size() >= 3; }));
        card->calls.clear();
        return card;
    }
    static qflash::Value CallOut(quillo::test::Script& script, const std::string& name,
                                 std::vector<qflash::Value> args = {}) {
        qflash::Value answer;
        // site is null until the scene has started, so it is tested first. A failed call is
        // reported by name and returns a default value, and the test goes on.
        EXPECT_TRUE(script.site && script.site->CallOut(name, args, &answer)) << name;
        return answer;
    }
    static std::vector<qflash::Value> Strings(std::initializer_list<const char*> texts) {
        std::vector<qflash::Value> out;
        for (const char* text : texts) out.push_back(qflash::Value::String(text));
        return out;
    }
};

TEST_F(WeatherCommands, FirstStartPlacesTheSmallCardAndAnswersLoadCompleted) {
    auto card = Scripted("weather.card", {{"loadCompleted", ""}});
    ASSERT_EQ(Load(), S_OK);
    HWND window = Card();
    ASSERT_TRUE(window);
    RECT rect{};
    GetWindowRect(window, &rect);
    // 1280 x 0.618 is 791.04, and 310 is half the card's width of 620, so the card's centre lies
    // at 0.618 of the screen width: 481.04, cut to 481.
    EXPECT_EQ(rect.left, 481) << "1280 x 0.618 - 310, cut toward zero";
    EXPECT_EQ(rect.top, -150);
    EXPECT_EQ(rect.right - rect.left, 620);
    EXPECT_EQ(rect.bottom - rect.top, 540);
    EXPECT_FALSE(GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_TOPMOST);
    EXPECT_TRUE(GetClassLongA(window, GCL_STYLE) & CS_DBLCLKS);
    ASSERT_TRUE(WaitFor([&] { return card->calls.size() >= 3; }));
    // Compares the calls as a sequence, so their order is checked along with their names and
    // arguments.
    EXPECT_EQ(Calls(*card), (Lines{"setAppWidhtAndHeight 1280,760", "resetWindowPosition 481,-150", "setSndMsgBtn 1"}));
    ASSERT_TRUE(card->movie);
    EXPECT_EQ(*card->movie->data.Attribute("size"), "small");
    EXPECT_TRUE(Logged(L"GetSendButtonState(13800000000)"));
    EXPECT_TRUE(Logged(L"GetDataFolder(weather.WeatherInfo)"));
}

TEST_F(WeatherCommands, QuitUnloadsTheAddinOnALaterTurnAndKeepsThePosition) {
    auto card = LoadCard();
    // Moves the card away from its first-start place at 481,-150, so the saved position cannot be
    // mistaken for the default. SWP_NOSIZE makes the two zero sizes count for nothing.
    SetWindowPos(Card(), nullptr, 300, 20, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    card->site->FSCommand("quit", "");
    // The command comes from the movie itself, and unloading at once would tear down the scene
    // whose call is still running. The add-in is therefore still loaded here and goes only while
    // WaitFor runs.
    EXPECT_TRUE(Loaded()) << "the card only posts its request";
    ASSERT_TRUE(WaitFor([&] { return !Loaded(); }));
    EXPECT_TRUE(Logged(L"ExecuteCommand(AddinUnloadSelf,weather.WeatherInfo)"));
    EXPECT_FALSE(Card());
    EXPECT_FALSE(ModuleLoaded());
    EXPECT_EQ(Setting("display", "x"), "300");
    EXPECT_EQ(Setting("display", "y"), "20");

    // The module was unloaded in between, so nothing in its memory can carry the position over; it
    // has to come from the settings file.
    ASSERT_EQ(Load(), S_OK);
    RECT rect{};
    GetWindowRect(Card(), &rect);
    EXPECT_EQ(rect.left, 300) << "the next start reads the position back";
    EXPECT_EQ(rect.top, 20);
}

TEST_F(WeatherCommands, SmsHandsTheTextToTheClientAndGetIdStringAnswersTheCredential) {
    auto card = LoadCard();
    card->site->FSCommand("sms", "北京 晴 -2~8℃");
    EXPECT_TRUE(Logged(L"OpenConversation(13800000000,北京 晴 -2~8℃,1,1,1,)"));
    // The credential comes back as it is, with its ampersand unescaped.
    EXPECT_EQ(CallOut(*card, "getidstring").text, "sso&ticket=1");
    EXPECT_TRUE(Logged(L"ExecuteCommand(GetSSO,weather.WeatherInfo)"));

    // The log still holds the first message, so the second sends a different text, "x", whose
    // absence can be checked.
    config_->failing.insert(L"GetService");
    card->site->FSCommand("sms", "x");
    EXPECT_FALSE(Logged(L"OpenConversation(13800000000,x,1,1,1,)")) << "no conversations: nothing handed over";
}

TEST_F(WeatherCommands, CanMoveZeroLeavesPressesToTheMovie) {
    auto card = LoadCard();
    HWND window = Card();
    // Counts only showRightMenu calls without arguments, as the whole pair of name and arguments
    // is compared.
    auto menus = [&] { return std::count(card->calls.begin(), card->calls.end(), std::make_pair(std::string("showRightMenu"), std::vector<qflash::Value>{})); };
    SendMessageW(window, WM_RBUTTONDOWN, 0, MAKELPARAM(200, 250));
    EXPECT_EQ(menus(), 1);
    card->site->FSCommand("canMove", "0");
    SendMessageW(window, WM_RBUTTONDOWN, 0, MAKELPARAM(200, 250));
    // On a movable card this double-click would switch the size and store showMode. With canMove
    // at 0 the setting stays unwritten and the menu count stays at 1, until canMove 1 brings the
    // menu back and makes it 2.
    SendMessageW(window, WM_LBUTTONDBLCLK, 0, MAKELPARAM(200, 250));
    EXPECT_EQ(menus(), 1);
    EXPECT_EQ(Setting("Setting", "showMode"), "<none>") << "no toggle";
    card->site->FSCommand("canMove", "1");
    SendMessageW(window, WM_RBUTTONDOWN, 0, MAKELPARAM(200, 250));
    EXPECT_EQ(menus(), 2);
}

TEST_F(WeatherCommands, DoubleClickTogglesTheSizeButNotOnTheBigCardsButtons) {
    // WritePrivateProfileStringA does not create missing folders, so the folder has to exist
    // before the setting that makes the card start big can be written.
    std::filesystem::create_directories(std::filesystem::path(ConfigFile()).parent_path());
    WritePrivateProfileStringA("Setting", "showMode", "1", ConfigFile().c_str());
    auto card = LoadCard();
    EXPECT_EQ(*card->movie->data.Attribute("size"), "big");
    SendMessageW(Card(), WM_LBUTTONDBLCLK, 0, MAKELPARAM(300, 340));
    // 515 is the value of WM_LBUTTONDBLCLK: at y 340 the movie receives the double-click as a
    // mouse event and the size stays. At y 200, above the limit, the same message toggles it.
    EXPECT_EQ(card->events.back(), "mouse 515 300,340") << "below 330 the big card's buttons get it";
    EXPECT_EQ(Setting("Setting", "showMode"), "1");
    SendMessageW(Card(), WM_LBUTTONDBLCLK, 0, MAKELPARAM(300, 200));
    // The toggle starts a new scene rather than resizing the old one, so the wait is for a fresh
    // start event. movie is tested before its size attribute is read.
    ASSERT_TRUE(WaitFor([&] { return card->events.back() == "start weather.card" && card->movie &&
                                     *card->movie->data.Attribute("size") == "small"; }));
    EXPECT_EQ(Setting("Setting", "showMode"), "0");
    RECT rect{};
    GetWindowRect(Card(), &rect);
    EXPECT_EQ(rect.right - rect.left, 620);
}

TEST_F(WeatherCommands, SettingsPanelReadsWritesAndChangesThePlaceOrTheSize) {
    auto card = LoadCard();
    auto panel = Scripted("weather.settings", {});
    card->site->FSCommand("openSettingWindow", "");
    ASSERT_TRUE(WaitFor([&] { return panel->site != nullptr; }));
    HWND window = Panel();
    ASSERT_TRUE(window);
    RECT rect{};
    GetWindowRect(window, &rect);
    // The panel is centred on the 1280 x 760 area: its 300 x 210 size puts it at 490,275.
    EXPECT_EQ(rect.left, (1280 - 300) / 2);
    EXPECT_EQ(rect.top, (760 - 210) / 2);
    card->site->FSCommand("openSettingWindow", "");
    // scenes counts the live scenes of this name, so a second panel would make it 2.
    EXPECT_EQ(panel->scenes, 1) << "one panel";

    // The province has not been written yet, and an unset one reads as 0.
    EXPECT_EQ(CallOut(*panel, "read", Strings({"province"})).number, 0);
    CallOut(*panel, "write", Strings({"province", "3"}));
    CallOut(*panel, "write", Strings({"city", "2"}));
    // The card is already small, so this write changes no size. It completes the save, and the
    // three writes together give the card a single placeChanged.
    CallOut(*panel, "write", Strings({"showMode", "0"}));
    auto placeChanges = [&] {
        const Lines calls = Calls(*card);
        return std::count(calls.begin(), calls.end(), "placeChanged");
    };
    EXPECT_EQ(placeChanges(), 1) << "the same size: the card fetches for the new place";
    EXPECT_EQ(CallOut(*panel, "read", Strings({"province"})).number, 3);
    EXPECT_EQ(Setting("Setting", "city"), "2");

    card->calls.clear();
    // events is not cleared along with calls, so a restart shows as one more start event than were
    // counted here.
    const auto starts = std::count(card->events.begin(), card->events.end(), "start weather.card");
    CallOut(*panel, "write", Strings({"showMode", "2"}));
    EXPECT_EQ(card->scenes, 1) << "a size that does not exist is ignored";
    // Still unset even after the earlier write of "0": neither the size already shown nor a size
    // that does not exist is stored.
    EXPECT_EQ(Setting("Setting", "showMode"), "<none>");
    CallOut(*panel, "write", Strings({"showMode", "1"}));
    ASSERT_TRUE(WaitFor([&] { return std::count(card->events.begin(), card->events.end(), "start weather.card") > starts; }));
    EXPECT_EQ(Setting("Setting", "showMode"), "1");
    // The new card fetches with the stored place when it starts, so a placeChanged as well would
    // ask for the same forecast twice.
    EXPECT_EQ(placeChanges(), 0) << "the new card fetches anyway";

    CallOut(*panel, "write", Strings({"position", "1"}));
    EXPECT_TRUE(GetWindowLongW(Card(), GWL_EXSTYLE) & WS_EX_TOPMOST);
    EXPECT_EQ(CallOut(*panel, "getidstring").text, "sso&ticket=1");
    // The panel closes on a later turn, like the card after its own quit, so its window has to be
    // waited for.
    panel->site->FSCommand("writeQuit", "");
    ASSERT_TRUE(WaitFor([&] { return !Panel(); }));
}

TEST_F(WeatherCommands, OrderWindowOpensOnceAnswersAndCloses) {
    auto card = LoadCard();
    auto order = Scripted("weather.order", {});
    card->site->FSCommand("openOrderMsgWindow", "");
    ASSERT_TRUE(WaitFor([&] { return order->site != nullptr; }));
    card->site->FSCommand("openOrderMsgWindow", "");
    EXPECT_EQ(order->scenes, 1);
    EXPECT_EQ(CallOut(*order, "getidstring").text, "sso&ticket=1");
    // From the order window's site, quit closes that window, while the same command from the
    // card's site unloads the add-in. The live scene count falling back to 0 shows that the
    // window's scene is gone.
    order->site->FSCommand("quit", "");
    ASSERT_TRUE(WaitFor([&] { return order->scenes == 0; }));
}

}  // namespace
}  // namespace quillo::test
