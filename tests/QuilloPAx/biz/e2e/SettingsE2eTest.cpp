// The personal settings window end to end: the client's main object over the real libzqlib.so signs user A in
// against the local service run in this process; A edits the profile, a portrait, the custom states and the away
// settings in the window and applies; the service keeps exactly what changed, B (a bare agent) sees the new
// nickname, and after a new sign-in the window shows the same again.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <qquilloui.h>
#include <qwin32.h>

#include <zqlib/ZqConfig.h>
#include <zqlib/ZqContacts.h>

#include "MenuManager.h"
#include "PersonalSetting/personal_setting_page.h"
#include "QuilloPAx/Main/Login.h"
#include "QuilloPAx/Main/QuilloMain.h"
#include "QuilloPAx/Main/util/CoreLink.h"
#include "QuilloPAx/Main/util/HostText.h"
#include "QuilloPAx/Main/util/MsgMgr.h"
#include "QuilloPAx/biz/Settings/Settings.h"
#include "tests/QuilloPAx/biz/e2e/ExportAgent.h"
#include "tests/QuilloPAx/biz/e2e/ServiceE2e.h"

namespace quillo::test {
namespace {

// Drives the settings window through its controls and checks each result at several ends: the
// window, the request recorded by the service, the service's stored data and a second signed-in
// agent. The fixture seeds both users, starts service and client, and leaves a modal hook that
// reads onModal whenever a dialog opens, so the test scripts dialogs by assigning that member. The
// test signs in A and then B, edits three tabs, applies once and waits for the asynchronous
// effects. Only then does it log out, sign in again and compare a newly opened window with the
// saved values.
class SettingsE2e : public ServiceE2e {
protected:
    void SetUp() override {
        sim::TSimStartOptions options;
        options.seed = Seed();
        SetUpSkinnedService("quillo-settings-e2e", options);
        StartClient();
        // The hook keeps references to boxes and onModal, so a function assigned to onModal later
        // in the test takes effect without setting the hook again. While it is empty, dialogs
        // other than message boxes are left unanswered.
        AnswerBoxesWithFirstButton(boxes, onModal);
    }
    void TearDown() override {
        // The hook goes first: it refers to members of this fixture, and onModal by now holds
        // references to locals of the finished test body.
        qquilloui::SetModalHook(nullptr);
        qwin32::SetMenuTrackHandler(nullptr);
        Settings::Instance().Reset(LOGOUT_MSG, boost::any());
        b.reset();
        // The base resets client again, which does nothing on an empty pointer; here it makes the
        // client stop after B is gone and before the service stops.
        client.reset();
        ServiceE2e::TearDown();
    }

    // A keeps two mood phrases and every permission at 1; B signs in without a code.
    static sim::TSimSeed Seed() {
        sim::TSimSeed seed = DemoSeed();
        sim::TSimUser& a = seed.users[0];
        // All seven permissions start at 1, so the request sent on apply shows whether only the
        // changed one is written.
        a.profile["global-permission"] = "birthday=1;buddy=1;business=1;contact=1;email=1;ivr=1;phone=1;";
        a.customConfigVersion = "1";
        a.customConfig = "<UserConfiguration><MoodPhrases><string>开会中</string><string>好心情 :)</string>"
                         "</MoodPhrases></UserConfiguration>";
        seed.users[1].verification.sso = "none";
        return seed;
    }

    static bool WaitFor(const std::function<bool()>& done) { return ClientUnderTest::WaitFor(done); }
    void SignInA() {
        client->SignIn(kSidA, kPasswordA);
        ASSERT_TRUE(WaitFor([] { return Login::Instance().IsLoggedIn(); }));
    }
    static personal_setting_page* Window() { return static_cast<personal_setting_page*>(Settings::Instance().Window()); }
    // Opens the window at a tab as the container's OpenSettingDlg does.
    personal_setting_page& Open(int tab) {
        CQuilloMain::Instance().OpenSettingDlg(tab);
        EXPECT_NE(Window(), nullptr);
        InputScript::Pump();
        return *Window();
    }
    static std::wstring EditorText(CZqRichEdit& editor) {
        std::wstring text;
        editor.GetInputText(text);
        return text;
    }
    // Bit 0 of the state is the tick; the other bits are masked out.
    static bool Ticked(ns_quillo_ui::icontrol* c) { return (c->get_state() & 1) != 0; }
    // The attributes of the personal element of each SetUserInfoV4 the client sent.
    std::vector<std::map<std::string, std::string>> SentPersonal() const {
        // Requests without a personal element that has attributes are skipped, so sent[0] is the
        // first actual profile change, in transcript order.
        std::vector<std::map<std::string, std::string>> sent;
        for (const sim::TSimTranscriptEntry& entry : service.Transcript()) {
            if (!entry.incoming || entry.text.find("SetUserInfoV4") == std::string::npos) continue;
            const size_t start = entry.text.find("<personal ");
            if (start == std::string::npos) continue;
            const std::string element = entry.text.substr(start, entry.text.find("/>", start) - start);
            std::map<std::string, std::string> attributes;
            // Each round starts at the space before a name. In <personal nickname="x" the space is
            // at 9 and the equals sign at 18, so the name is the 8 characters from 10 and the
            // value starts at 20, past the opening quote.
            for (size_t at = element.find(' '); at != std::string::npos; at = element.find(' ', at)) {
                const size_t equals = element.find("=\"", at);
                if (equals == std::string::npos) break;
                const size_t close = element.find('"', equals + 2);
                attributes[element.substr(at + 1, equals - at - 1)] = element.substr(equals + 2, close - equals - 2);
                // Going on from the closing quote keeps spaces inside a value, as in the mood
                // phrase, from being taken for the start of another attribute.
                at = close;
            }
            sent.push_back(attributes);
        }
        return sent;
    }
    static std::vector<std::pair<int32_t, std::wstring>> CoreStates() {
        std::vector<std::pair<int32_t, std::wstring>> states;
        if (_ZqCustomPresenceConfig* list = ZqQueryCustomPresenceConfig(Util::CoreCurrentAgent())) {
            for (int32_t n = 0; n < list->count; ++n) states.push_back({list->items[n].value, list->items[n].desc});
            // The states are copied into the vector before the core's list is freed; a null list
            // gives an empty result.
            ZqFreeCustomPresenceConfig(list);
        }
        return states;
    }
    std::wstring NicknameSeenByB(int32_t contact) const {
        std::wstring nickname;
        // contact is B's own id for the contact, not the user id. No info or a null nickname gives
        // an empty string, so a caller can simply poll again.
        if (_ZqContactInfo* info = ZqQueryContactInfo(b->agent, contact)) {
            nickname = info->nickname ? info->nickname : L"";
            ZqFreeContactInfo(info);
        }
        return nickname;
    }

    std::vector<std::wstring> boxes;
    std::function<void(ns_quillo_ui::iwindow*)> onModal;
    std::unique_ptr<ExportAgent> b;
};

TEST_F(SettingsE2e, AppliedEditsReachTheServiceAndShowAgainAfterANewSignIn) {
    SignInA();
    b = std::make_unique<ExportAgent>(L"900002", L"demo-pass-2");
    ASSERT_TRUE(b->SignIn());
    const int32_t aAtB = b->ContactId(L"100001");
    ASSERT_NE(aAtB, 0);

    personal_setting_page& window = Open(3);
    EXPECT_TRUE(window.state_tab().control(414)->is_visible()) << "the state tab";
    PixelProbe(Grab(window.window())).Save("settings_e2e_states");
    EXPECT_TRUE(window.apply_disabled());

    // The state tab: three custom states by their dialog, and the away settings.
    std::vector<std::pair<std::wstring, int>> states{{L"开会", 2}, {L"出差", 1}, {L"在岗", 0}};
    const std::wstring maleFace = L"默认男头像";
    onModal = [&](ns_quillo_ui::iwindow* w) {
        ns_quillo_ui::icontrol* root = w->get_root();
        // Both dialogs arrive here and are told apart by control 4: a tree in the portrait
        // chooser, the name field in the custom state dialog.
        if (ns_quillo_ui::icontrol* list = root->find_child(4); list && list->get_tree()) {
            // The portrait chooser: the default male portrait, then OK.
            ns_quillo_ui::itree* tree = list->get_tree();
            for (HTREEITEM node = tree->get_root_item(); node; node = tree->get_next_sibling(node))
                if (tree->get_item_text(node) == maleFace)
                    list->get_event_source()->fire(ns_quillo_ui::kEventTreeClick, 0, reinterpret_cast<LPARAM>(node));
            root->find_child(8)->get_event_source()->fire(ns_quillo_ui::kEventCommand, 8, 0);
            return;
        }
        if (states.empty()) return;
        // The pair is copied, so name and kind stay valid after the erase. Each dialog opened
        // takes the next state in the list.
        const auto [name, kind] = states.front();
        states.erase(states.begin());
        root->find_child(4)->set_text(name.c_str(), 1);
        // kind counts from control 5: L"开会" with kind 2 selects control 7 and clears 5 and 6.
        // After the new sign-in, kinds 0, 1 and 2 come back from the core as 400, 600 and 100.
        for (int id : {5, 6, 7}) root->find_child(id)->set_state(id == 5 + kind ? 1 : 0, id == 5 + kind ? 0 : 1);
        root->find_child(8)->get_event_source()->fire(ns_quillo_ui::kEventCommand, 8, 0);
    };
    // Each click opens one dialog, which onModal fills and confirms, so three clicks use up the
    // three states.
    for (int n = 0; n < 3; ++n) Click(window.state_tab().control(416));
    InputScript::Pump();
    EXPECT_EQ(window.state_tab().row_names(), (std::vector<std::wstring>{L"开会", L"出差", L"在岗"}));
    // A new user's defaults: away with the screen saver and after idle minutes, not messages to SMS; each turns.
    for (int id : {406, 410, 408}) {
        EXPECT_EQ(Ticked(window.state_tab().control(id)), id != 408) << id;
        Click(window.state_tab().control(id));
    }
    InputScript::Pump();
    EXPECT_FALSE(window.apply_disabled());

    // The basic tab: a nickname with an emoticon shortcut, a phrase from the menu, the birthday, gender, blood
    // type and a default portrait.
    window.show_tab(0);
    personal_basic_setting_page& basic = window.basic_tab();
    CZqRichEdit::ClearWindowText(basic.nickname_editor().m_hWnd);
    basic.nickname_editor().InsertHtml(L"小明:)", false);
    // The phrase menu: the kept phrase with an emoticon shortcut.
    qwin32::SetMenuTrackHandler([](HMENU menu, UINT, POINT, HWND) -> UINT {
        for (int n = 0; n < GetMenuItemCount(menu); ++n) {
            MENUITEMINFOW info{};
            // Win32 requires the size to be set before the call; the mask asks for just the item
            // data and the command id, and TRUE makes n a position.
            info.cbSize = sizeof info;
            info.fMask = MIIM_DATA | MIIM_ID;
            GetMenuItemInfoW(menu, n, TRUE, &info);
            const auto* item = reinterpret_cast<const MenuItemInfo*>(info.dwItemData);
            // Returning the id stands for the user's choice, and the 0 below for choosing nothing.
            // Items without data are passed over.
            if (item && item->text == L"好心情 :)") return info.wID;
        }
        return 0;
    });
    Click(basic.control(127));
    InputScript::Pump();
    EXPECT_EQ(EditorText(basic.mood_editor()), L"好心情 :)");
    for (auto [id, text] : {std::pair{134, L"1980"}, std::pair{136, L"7"}, std::pair{138, L"1"},
                            std::pair{161, L"女"}, std::pair{163, L"B型"}}) {
        basic.control(id)->set_text(text, 1);
        InputScript::Pump();
    }
    // This opens the portrait chooser, which onModal answers in its tree branch even though the
    // list of states is empty by now.
    Click(basic.control(119));
    InputScript::Pump();
    const std::filesystem::path face = installDir / "face" / "Portraits" / "Male.jpg";
    ASSERT_EQ(window.new_portrait_path(), face.wstring());

    // The security tab: only the buddy permission changes.
    window.show_tab(1);
    EXPECT_TRUE(Ticked(window.security_tab().control(205)));
    // Controls 205 and 207 are two choices of the buddy permission: the seeded 1 shows as 205, and
    // choosing 207 sends buddy=0.
    Click(window.security_tab().control(207));
    InputScript::Pump();

    EXPECT_TRUE(window.on_apply());
    EXPECT_TRUE(window.apply_disabled());
    ASSERT_TRUE(WaitFor([&] { return service.UserProfile("100001")["nickname"] == "小明:)"; }));
    const auto sent = SentPersonal();
    ASSERT_FALSE(sent.empty());
    // Comparing the whole map also fails on any extra attribute. The three date fields 1980, 7 and
    // 1 become 1980-7-1 without padding, and both L"女" and L"B型" are sent as 2.
    EXPECT_EQ(sent[0], (std::map<std::string, std::string>{{"nickname", "小明:)"},
                                                           {"impresa", "好心情 :)"},
                                                           {"gender", "2"},
                                                           {"birth-date", "1980-7-1"},
                                                           {"birthday-valid", "1"},
                                                           {"blood-type", "2"},
                                                           {"global-permission", "buddy=0;"}}))
        << "exactly the edits, the shortcut as text; no other permission";
    // The portrait is waited for separately, since the nickname's arrival says nothing about it.
    ASSERT_TRUE(WaitFor([&] { return !service.UserPortrait("100001").empty(); }));
    std::ifstream file(face, std::ios::binary);
    EXPECT_EQ(service.UserPortrait("100001"), std::string(std::istreambuf_iterator<char>(file), {}))
        << "byte for byte";
    // L"在岗" was the last state added. These waits also keep the logout below from overtaking the
    // saves.
    ASSERT_TRUE(WaitFor([&] { return service.UserCustomConfig("100001").find("在岗") != std::string::npos; }));
    ASSERT_TRUE(WaitFor([&] { return NicknameSeenByB(aAtB) == L"小明:)"; }));
    // The message is evaluated only when the check fails, so front() is not called on an empty
    // vector.
    EXPECT_TRUE(boxes.empty()) << Util::WideToUtf8(boxes.front());

    // A new sign-in: the core and the window show what was saved.
    Settings::Instance().Window()->destroy_window();
    CQuilloMain::Instance().Logout(2, L"");
    // Without this wait, the one in SignInA could be satisfied at once by the session that is
    // still ending.
    ASSERT_TRUE(WaitFor([] { return !Login::Instance().IsLoggedIn(); }));
    SignInA();
    ASSERT_TRUE(WaitFor([] { return CoreStates().size() == 3; }));
    // The core lists the states by ascending value, not in the order they were added, which is why
    // the rows below also differ from the first window's.
    EXPECT_EQ(CoreStates(), (std::vector<std::pair<int32_t, std::wstring>>{{100, L"开会"}, {400, L"在岗"}, {600, L"出差"}}))
        << "in the core's order";
    personal_setting_page& again = Open(0);
    EXPECT_EQ(EditorText(again.basic_tab().nickname_editor()), L"小明:)");
    EXPECT_EQ(EditorText(again.basic_tab().mood_editor()), L"好心情 :)");
    // Control 132 was not set by this test; its text, open to everyone, goes with the birthday
    // permission left at 1.
    for (auto [id, text] : {std::pair{134, L"1980"}, std::pair{136, L"7"}, std::pair{138, L"1"},
                            std::pair{161, L"女"}, std::pair{163, L"B型"}, std::pair{132, L"对所有人公开"}})
        EXPECT_EQ(again.basic_tab().control(id)->get_text(), text) << id;
    EXPECT_TRUE(Ticked(again.security_tab().control(207)));
    EXPECT_EQ(again.state_tab().row_names(), (std::vector<std::wstring>{L"开会", L"在岗", L"出差"}));
    // The reverse of the defaults checked earlier, as each of the three was clicked once.
    for (int id : {406, 410, 408}) EXPECT_EQ(Ticked(again.state_tab().control(id)), id == 408) << id;
    // Filling the window with saved values must not count as an edit.
    EXPECT_TRUE(again.apply_disabled());
}

}  // namespace
}  // namespace quillo::test
