// The fixture of the hosting library's tests: the movie player registered, a private movie folder, the add-in's hooks
// (errors recorded, a ScriptedScene registered as "test.scene" on every player made) and the two families of
// windows, windowed (OpacityFlashWnd) and layered (TransFlashWnd), created as tool pop-ups at 40 x 20.
#pragma once

#include <gtest/gtest.h>

#include <atlbase.h>
#include <ole2.h>
#include <qcom.h>
#include <qflash.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CFlashWnd.h"
#include "FlashWnd.h"
#include "tests/support/MovieFiles.h"
#include "tests/support/PrivateHome.h"
#include "tests/support/PumpUntil.h"
#include "tests/support/ScriptedScene.h"

extern "C" HRESULT DllRegisterServer();

namespace quillo::test {

using Lines = std::vector<std::string>;

// Waits for what the player posts, as long as ctest lets a test run: a loaded machine only makes it come later.
inline bool WaitFor(const std::function<bool()>& done) { return PumpUntil(done, std::chrono::seconds(280)); }

// The text in the ANSI code page, as the add-ins hold it.
inline std::string Gbk(const std::wstring& text) {
    std::string out(text.size() * 2 + 1, '\0');
    const int n = WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), out.data(),
                                      static_cast<int>(out.size()), nullptr, nullptr);
    out.resize(static_cast<size_t>(n > 0 ? n : 0));
    return out;
}

// One hosting window as a test drives it.
struct HostedMovie {
    FlashEvent* events = nullptr;      // its sink and bridge
    HWND input = nullptr;              // the window that takes the player's input
    HWND top = nullptr;                // its outer window
    std::function<void()> destroy;     // what its owner does: Close or Destroy, then delete
};

class FlashHost : public ::testing::Test {
protected:
    void SetUp() override {
        UsePrivateHome();
        ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr)));
        ASSERT_EQ(DllRegisterServer(), S_OK);
        movies_ = std::make_unique<MovieFolder>();
        script_ = std::make_shared<Script>();
        script_->commandsOnStart = {{"loadCompleted", ""}};
        script_->answers["read"] = qflash::Value::String("white");
        SetFlashAddinHooks({[this](const std::string& text) { errors_.push_back(text); },
                            [this](IUnknown* player) { Register(player, L"test.scene", script_); }});
    }
    void TearDown() override {
        for (auto& hosted : hosted_)
            if (hosted.destroy) hosted.destroy();
        hosted_.clear();
        SetFlashAddinHooks({});
        movies_.reset();
        OleUninitialize();
    }

    static void Register(IUnknown* player, const wchar_t* name, const std::shared_ptr<Script>& script) {
        ASSERT_EQ(RegisterScriptedScene(player, name, script), S_OK);
    }

    // A plain window (DefWindowProc) of a class of this test program.
    static HWND PlainWindow(DWORD exStyle, DWORD style, RECT rect) {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = DefWindowProcW;
        wc.lpszClassName = L"FlashTestPlain";
        RegisterClassExW(&wc);
        return CreateWindowExW(exStyle, L"FlashTestPlain", L"plain", style, rect.left, rect.top, rect.right - rect.left,
                               rect.bottom - rect.top, nullptr, nullptr, nullptr, nullptr);
    }

    // The handlers record the four events into events_.
    void Record(FlashEvent* events) {
        events->fsCommandHandler = [this](const std::string& command, const std::string& args) {
            events_.push_back("FSCommand " + command + " " + args);
        };
        events->flashCallHandler = [this](const std::string& name, const std::vector<std::string>& args) {
            std::string line = "FlashCall " + name;
            for (const auto& arg : args) line += " " + arg;
            events_.push_back(line);
        };
        events->progressHandler = [this](long percent) { events_.push_back("OnProgress " + std::to_string(percent)); };
        events->readyStateHandler = [this](long state) {
            events_.push_back("OnReadyStateChange " + std::to_string(state));
        };
    }

    // The windowed family: the player in an "AtlAxWin" tool pop-up; its input comes to the player's own window.
    HostedMovie Windowed(RECT rect = {0, 0, 40, 20}) {
        auto* window = new OpacityFlashWnd;
        HostedMovie hosted;
        if (!window->CreatePopup(rect.left, rect.top, rect.right, rect.bottom)) {
            ADD_FAILURE() << "no windowed player";
            delete window;
            return hosted;
        }
        CComPtr<IOleWindow> ole;
        window->GetControl()->QueryInterface(IID_IOleWindow, reinterpret_cast<void**>(&ole));
        if (ole) ole->GetWindow(&hosted.input);
        hosted.events = window;
        hosted.top = window->m_hWnd;
        hosted.destroy = [window] {
            window->Close();
            delete window;
        };
        return Keep(hosted);
    }
    // The layered family: the player windowless in a layered "MyOleControl" tool pop-up, which takes its input.
    HostedMovie Layered(RECT rect = {0, 0, 40, 20}) { return Layered(new TransFlashWnd, rect); }
    HostedMovie Layered(TransFlashWnd* window, RECT rect) {
        HostedMovie hosted;
        if (!window->CreatePopup(rect.left, rect.top, rect.right, rect.bottom)) {
            ADD_FAILURE() << "no layered player";
            delete window;
            return hosted;
        }
        hosted.events = &window->flashEvent;
        hosted.input = hosted.top = window->m_hWnd;
        hosted.destroy = [window] {
            window->Destroy();
            delete window;
        };
        return Keep(hosted);
    }
    // The owner no longer destroys the window at the end (the test did).
    void Forget(const HostedMovie& hosted) {
        for (auto& kept : hosted_)
            if (kept.events == hosted.events) kept.destroy = nullptr;
    }

    // Loads the movie of "test.scene" and waits for its three events.
    void LoadTestMovie(const HostedMovie& hosted) {
        Record(hosted.events);
        ASSERT_EQ(Load(hosted.events->GetControl(), movies_->Write("card.xml", MovieFolder::Movie("test.scene"))), S_OK);
        ASSERT_TRUE(WaitFor([&] { return events_.size() >= 3; }));
        events_.clear();
    }
    static HRESULT Load(IShockwaveFlash* flash, const std::wstring& path) {
        CComBSTR url(path);
        return flash->LoadMovie(0, url);
    }

    std::unique_ptr<MovieFolder> movies_;
    std::shared_ptr<Script> script_;
    Lines events_;
    Lines errors_;

private:
    HostedMovie Keep(const HostedMovie& hosted) {
        hosted_.push_back(hosted);
        return hosted;
    }
    std::vector<HostedMovie> hosted_;
};

}  // namespace quillo::test
