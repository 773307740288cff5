// The fixture of QuilloUI's tests: the shared factory with the shipped default theme, layouts written into a
// private folder, windows shown offscreen by the Qt backend, input sent as Qt events on the fake clock, and the
// log QuilloUI writes. Windows a test leaves are destroyed after it.
#pragma once

#include <gtest/gtest.h>

#include <QImage>
#include <QWidget>

#include <unistd.h>

#include <deque>
#include <filesystem>
#include <map>
#include <set>
#include <fstream>
#include <string>
#include <vector>

#include <qquilloui.h>
#include <quilloui.h>
#include <qwin32ui.h>
#include <windows.h>

#include "tests/support/InputScript.h"
#include "tests/support/QtInputScript.h"
#include "tests/support/QtUiEnvironment.h"
#include "tests/support/UiEventRecorder.h"

namespace quillo::test {

class QuilloUi : public ::testing::Test {
protected:
    void SetUp() override {
        factory = get_factory(nullptr);
        dir = std::filesystem::temp_directory_path() /
              ("quilloui-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        const char* theme = std::getenv("QUILLO_THEME");
        ASSERT_TRUE(theme);
        themeDir = std::filesystem::path(theme);
        factory->get_resources()->set_folder((themeDir / "default").wstring().c_str());
        ASSERT_TRUE(factory->get_resources()->load(L"resource.xml"));
        qquilloui::SetLogSink([this](const std::string& line) { logged.push_back(line); });
        InputScript(QtUiEnvironment::Ticks()).MoveTo(790, 590);
    }
    void TearDown() override {
        qquilloui::SetCreateHook(nullptr);
        qquilloui::SetModalHook(nullptr);
        qquilloui::SetLogSink(nullptr);
        for (auto* w : windows)
            if (IsWindow(hwnds[w])) factory->destroy_window(w, 1);
        InputScript::Pump();
        QtUiEnvironment::Ticks().Advance(1000);
        EXPECT_EQ(factory->get_window_count(), 0);
        std::filesystem::remove_all(dir);
    }

    std::wstring Layout(const std::string& name, const std::string& text) {
        const auto path = dir / name;
        std::ofstream(path, std::ios::binary) << text;
        return path.wstring();
    }
    // A window from a layout body (the controls inside the root "container" panel).
    std::string Window(const std::string& controls, int width = 300, int height = 200) {
        return "<window title=\"t\" width=\"" + std::to_string(width) + "\" height=\"" + std::to_string(height) +
               "\"><control kind=\"panel\" name=\"container\" rect=\"0,0," + std::to_string(width) + "," +
               std::to_string(height) + "\" anchor=\"15\">" + controls + "</control></window>";
    }
    ns_quillo_ui::iwindow* Make(const std::string& text, HWND owner = nullptr, const std::string& name = "w.xml") {
        ns_quillo_ui::iwindow* w = factory->get_builder()->create_window(Layout(name, text).c_str(), nullptr, owner);
        if (w) {
            windows.push_back(w);
            hwnds[w] = w->get_hwnd();
        }
        return w;
    }
    // Shown at (x, y), active, with its first paint done.
    ns_quillo_ui::iwindow* Show(ns_quillo_ui::iwindow* w, int x = 0, int y = 0) {
        SetWindowPos(w->get_hwnd(), nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        w->show(SW_SHOW, 1);
        InputScript::Pump();
        return w;
    }
    // Callbacks and holders that live until the windows of the test are gone.
    RecordingCallback& Rec(const std::string& name) { return callbacks.emplace_back(name, log); }
    RecordingHolder& Hold(const std::string& name, std::set<UINT> watch) { return holders.emplace_back(name, log, std::move(watch)); }
    ns_quillo_ui::icontrol* Find(ns_quillo_ui::iwindow* w, int id) { return w->get_root()->find_child(id); }
    POINT Centre(ns_quillo_ui::icontrol* c) {
        const RECT r = qquilloui::ScreenRect(c);
        return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }
    void Click(ns_quillo_ui::icontrol* c) {
        const POINT p = Centre(c);
        input.Click(p.x, p.y);
    }
    QImage Grab(ns_quillo_ui::iwindow* w) {
        InputScript::Pump();
        QImage image;
        EXPECT_TRUE(qwin32::GrabWindow(w->get_hwnd(), &image));
        return image.convertToFormat(QImage::Format_RGB32);
    }
    // Runs the loop as a client's would, with pre_translate.
    static void PumpTranslated() {
        MSG msg;
        for (int i = 0; i < 10000 && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE); ++i) {
            if (get_factory(nullptr)->pre_translate(&msg)) continue;
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }

    ns_quillo_ui::ifactory* factory = nullptr;
    std::filesystem::path dir, themeDir;
    std::vector<ns_quillo_ui::iwindow*> windows;
    std::map<ns_quillo_ui::iwindow*, HWND> hwnds;
    std::vector<std::string> logged;
    UiEventLog log;
    std::deque<RecordingCallback> callbacks;
    std::deque<RecordingHolder> holders;
    QtInputScript input{QtUiEnvironment::Ticks()};
};

}  // namespace quillo::test
