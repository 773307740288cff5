// The fixture of the group windows' page tests: the install folder's theme and layouts, the box font, the
// shared images, typing into a control and reading an input balloon back.
#pragma once

#include <commctrl.h>

#include <string>
#include <vector>

#include "PaxUiTest.h"
#include "SharedControls.h"
#include "UiUtil.h"

namespace quillo::test {

class GroupPages : public PaxUi {
  protected:
    void SetUp() override {
        PaxUi::SetUp();
        UseBoxFont();
        factory->get_resources()->set_folder((installDir / "theme" / "default").wstring().c_str());
        ASSERT_TRUE(factory->get_resources()->load(L"resource.xml"));
        LoadSharedImages(installDir.wstring());
    }
    void TearDown() override {
        FreeSharedImages();
        PaxUi::TearDown();
    }
    std::wstring ThemeFolder() { return (installDir / "theme").wstring(); }
    std::wstring InstallLayout(const std::string& relative) {
        return (installDir / "theme" / "config" / relative).wstring();
    }
    // Clicks into the control and types the text, as a user does.
    void Type(ns_quillo_ui::icontrol* control, const std::wstring& text) {
        ClickOn(control);
        input.Commit(text);
    }
    // A click well apart in time from the one before, so that two clicks never make a double click.
    void ClickOn(ns_quillo_ui::icontrol* control) {
        QtUiEnvironment::Ticks().Advance(1000);
        Click(control);
        InputScript::Pump();
    }
    // The lines of the events of one code, in order.
    std::vector<std::string> Events(unsigned code) {
        std::vector<std::string> lines;
        for (const std::string& line : log.Take())
            if (line.find(" " + std::to_string(code) + " ") != std::string::npos) lines.push_back(line);
        return lines;
    }
    // The text of an input balloon shown over the window; empty without one.
    static std::wstring BalloonText(HWND tip, HWND owner) {
        if (tip == nullptr || !IsWindow(tip)) return std::wstring();
        wchar_t buffer[256] = {};
        TOOLINFOW info{};
        info.cbSize = TTTOOLINFOW_V1_SIZE;
        info.hwnd = owner;
        info.uId = reinterpret_cast<UINT_PTR>(owner);
        info.lpszText = buffer;
        SendMessageW(tip, TTM_GETTEXTW, 256, reinterpret_cast<LPARAM>(&info));
        return buffer;
    }
    static void CloseBalloon(HWND tip) {
        DestroyWindow(tip);
        InputScript::Pump();
    }
    static RECT RectOf(ns_quillo_ui::icontrol* control) {
        RECT r{};
        control->get_rect(r);
        return r;
    }
    ns_quillo_ui::iwindow* Track(ns_quillo_ui::iwindow* w) {
        if (w) {
            windows.push_back(w);
            hwnds[w] = w->get_hwnd();
        }
        return w;
    }
};

}  // namespace quillo::test
