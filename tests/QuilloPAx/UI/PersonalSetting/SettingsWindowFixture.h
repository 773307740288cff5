// The personal settings window's fixture: a signed-in user (agent 1) on the fake core with a full profile, the
// window made by the settings store, the host clock at noon on 15 June 2010, and modal windows answered by the
// test: message boxes by their button (OK unless told otherwise, their texts noted), other dialogs by a handler.
#pragma once

#include <qquilloui.h>
#include <qwin32ui.h>

#include <functional>
#include <string>
#include <vector>

#include "PersonalSetting/personal_setting_page.h"
#include "QuilloPAx/Main/util/HostClock.h"
#include "QuilloPAx/Main/util/MsgMgr.h"
#include "QuilloPAx/UI/MsgBox.h"
#include "QuilloPAx/biz/Settings/Settings.h"
#include "tests/QuilloPAx/UI/PaxUiTest.h"
#include "tests/QuilloPAx/biz/Settings/SettingsFixture.h"
#include "tests/support/HostClockAt.h"

namespace quillo::test {

class SettingsWindowTest : public PaxUi {
protected:
    void SetUp() override {
        PaxUi::SetUp();
        SetHostClockAt(2010, 6, 15, 12);
        SignInWithProfile(core, link);
        core.personal->level = 0;
        core.personalDetails.levelScore = 30;
        core.scoreConfig = std::vector<std::pair<int32_t, int32_t>>{{1, 120}};
        core.lunar = 9;
        core.horoscope = 4;
        core.saveHistory = 1;
        Settings::SetWindowMaker([] { return std::make_unique<personal_setting_page>(); });
        qquilloui::SetModalHook([this](const std::wstring& layout, ns_quillo_ui::iwindow* w) {
            if (layout.find(L"msgbox") == std::wstring::npos) {
                if (onDialog) onDialog(layout, w);
                return;
            }
            boxes.push_back(w->get_root()->find_child(4)->get_text());
            const HWND box = w->get_hwnd();
            if (onBox) onBox();
            if (!IsWindow(box)) return;
            const int button = answer == 1 ? 2 : 3;  // OK answers 1, Cancel 2
            w->get_root()->find_child(button)->get_event_source()->fire(ns_quillo_ui::kEventCommand, button, 0);
        });
    }
    void TearDown() override {
        qquilloui::SetModalHook(nullptr);
        qwin32::SetStandardDialogHandler(nullptr);
        Settings::Instance().Reset(LOGOUT_MSG, boost::any());
        Settings::SetWindowMaker(nullptr);
        Util::CZqMsgBoxController::Instance().CloseAllMsgBox();
        Util::SetHostClock(nullptr);
        PaxUi::TearDown();
    }

    // Opens the window at a tab, as the menus do, and lets it settle.
    personal_setting_page& Open(int page) {
        Settings::Instance().ShowPage(page);
        personal_setting_page* window = Current();
        EXPECT_NE(window, nullptr);
        InputScript::Pump();
        return *window;
    }
    static personal_setting_page* Current() {
        return static_cast<personal_setting_page*>(Settings::Instance().Window());
    }
    static bool Ticked(ns_quillo_ui::icontrol* c) { return (c->get_state() & 1) != 0; }
    // Sets a field's text as the user's typing does: its handlers run.
    static void Type(ns_quillo_ui::icontrol* field, const std::wstring& text) {
        field->set_text(text.c_str(), 1);
        InputScript::Pump();
    }

    FakeZqCore core;
    FakeCoreLink link;
    int answer = 1;  // the message boxes' button: 1 confirms, 2 declines
    std::function<void()> onBox;
    std::function<void(const std::wstring& layout, ns_quillo_ui::iwindow* w)> onDialog;
    std::vector<std::wstring> boxes;
};

}  // namespace quillo::test
