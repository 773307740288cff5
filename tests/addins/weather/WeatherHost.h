// The weather add-in's tests: libweather.so installed into a private folder with its movie files written for a test
// address and registered there, loaded by the host stand-in in process (its CallLog records what the add-in asks),
// on one 1280 x 800 screen whose work area ends at y 760. A ScriptedScene can stand before any of the add-in's
// scenes through the player's test seam.
#pragma once

#include <gtest/gtest.h>

#include <AddinHost.h>
#include <atlbase.h>
#include <ole2.h>
#include <qcom.h>
#include <qflash.h>
#include <qwin32.h>
#include <qwin32ansi.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/PrivateHome.h"
#include "tests/support/PumpUntil.h"
#include "tests/support/ScriptedScene.h"

extern "C" HRESULT DllRegisterServer();  // the movie player's

namespace quillo::test {

// Hands the condition to PumpUntil with a limit of 280 seconds and passes its answer on, so
// callers assert on the result.
inline bool WaitFor(const std::function<bool()>& done) { return PumpUntil(done, std::chrono::seconds(280)); }

// Converts UTF-8 to wide text. A UTF-8 byte never yields more than one wide character, so size() +
// 1 is always room enough: "你好" is 6 bytes, gets 7 places and is cut to the 2 written. The length
// is passed explicitly, so no terminator is counted, and empty input gives an empty string.
inline std::wstring WideOf(const std::string& s) {
    std::wstring out(s.size() + 1, L'\0');
    out.resize(static_cast<size_t>(MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(),
                                                        static_cast<int>(out.size()))));
    return out;
}

class WeatherHost : public ::testing::Test {
protected:
    void SetUp() override {
        home_ = UsePrivateHome();
        ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr)));
        ASSERT_EQ(DllRegisterServer(), S_OK);
        qwin32::SetScreens({{{0, 0, 1280, 800}, {0, 0, 1280, 760}}});
        SystemParametersInfoA(SPI_SETDRAGFULLWINDOWS, FALSE, nullptr, 0);
        // The folder carries the test's name, so each test has a module copy of its own. It is
        // emptied first because Install keeps a libweather.so that is already there, and a rerun
        // would otherwise use the old build.
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        folder_ = std::filesystem::path(home_) / ("weather-" + name);
        std::filesystem::remove_all(folder_);
        Install("");
        // Set before the host exists: Load hands config_ to the host it creates. ConfigFile()
        // builds its path from the same data folder.
        config_->dataRoot = WideOf((folder_ / "data").string());
        config_->ssoText = L"sso&ticket=1";
    }
    void TearDown() override {
        // The host goes first, while the scene overrides and OLE are still in place. Unused COM
        // modules can be freed only before OleUninitialize.
        host_.reset();
        // The overrides are set by name through a free function, not held by the fixture, so each
        // one is taken back here or it would stand in for the scene in the next test.
        for (const auto& name : overridden_) qflash::SetTestSceneFactory(name, nullptr);
        CoFreeUnusedLibraries();
        qwin32::SetScreens({});
        OleUninitialize();
    }

    // Copies the module and writes its movies with the service address; registers the copy.
    void Install(const std::string& service) {
        std::filesystem::create_directories(folder_ / "addin");
        const std::filesystem::path module = folder_ / "addin" / "libweather.so";
        // A second Install in the same test, made to change the address, rewrites the movies only
        // and leaves the module file alone.
        if (!std::filesystem::exists(module)) std::filesystem::copy_file(WEATHER_MODULE, module);
        for (const char* movie : {"Weather.swf", "WeatherBig.swf", "settingPanel.swf", "orderMsg.swf"}) {
            std::ifstream in(std::filesystem::path(WEATHER_MOVIES) / movie, std::ios::binary);
            std::stringstream text;
            text << in.rdbuf();
            std::string content = text.str();
            const std::string empty = "<service url=\"\"/>";
            // Only the first empty service tag is filled in; a movie without one is written
            // unchanged. With an empty service the replacement equals the text it replaces. The
            // address goes in as it stands, so it must already be valid inside an XML attribute.
            if (auto at = content.find(empty); at != std::string::npos)
                content.replace(at, empty.size(), "<service url=\"" + service + "\"/>");
            const auto path = folder_ / "addin" / movie;
            // Removing the old file makes the write create a new one, so a reader that still has
            // the old one open keeps its contents.
            std::filesystem::remove(path);
            std::ofstream(path, std::ios::binary) << content;
            ::chmod(path.c_str(), 0644);
        }
        HMODULE handle = LoadLibraryA(module.c_str());
        ASSERT_TRUE(handle);
        // Looked up in the loaded module, because the plain name DllRegisterServer in this program
        // is the movie player's.
        auto registerServer =
            reinterpret_cast<HRESULT (*)()>(reinterpret_cast<void*>(GetProcAddress(handle, "DllRegisterServer")));
        ASSERT_EQ(registerServer(), S_OK);
        // Gives back the reference taken above; otherwise ModuleLoaded() would stay true after the
        // add-in is unloaded.
        FreeLibrary(handle);
    }
    std::string ConfigFile() const { return (folder_ / "data" / "weather.WeatherInfo" / "config.ini").string(); }
    std::string Setting(const char* section, const char* key) const {
        char buffer[256] = {};
        GetPrivateProfileStringA(section, key, "<none>", buffer, sizeof buffer, ConfigFile().c_str());
        return buffer;
    }

    // A ScriptedScene stands before the add-in's scene of that name; its script records what the add-in asks.
    std::shared_ptr<quillo::test::Script> Scripted(const std::string& scene, std::vector<std::pair<std::string, std::string>> onStart) {
        auto script = std::make_shared<quillo::test::Script>();
        script->commandsOnStart = std::move(onStart);
        for (const char* name : {"setAppWidhtAndHeight", "resetWindowPosition", "setSndMsgBtn", "showRightMenu",
                                 "hiddenRightMenu", "placeChanged"})
            script->answers[name] = qflash::Value();
        // The factory is kept for the fixture's lifetime and the scene name is noted for TearDown.
        // Call this before the add-in creates the scene.
        factories_.push_back(quillo::com::MakeObject<ScriptedSceneFactory>(script));
        qflash::SetTestSceneFactory(scene, factories_.back());
        overridden_.push_back(scene);
        return script;
    }

    HRESULT Load() {
        // The host is made on the first Load, so a test can still change config_ before it; later
        // calls reuse that host.
        if (!host_) host_ = std::make_unique<quillo::host::AddinHost>(config_, log_);
        return host_->Add(L"weather.WeatherInfo");
    }
    bool Loaded() const { return host_ && host_->Loaded(L"weather.WeatherInfo"); }
    // Needs an earlier Load, which creates the host; Loaded() may be asked at any time.
    void Unload() { host_->Unload(L"weather.WeatherInfo"); }
    // The card and the settings panel share a window class and differ by title only. Null means no
    // such window is there.
    static HWND Card() { return FindWindowW(L"MyOleControl", L"天气预报"); }
    static HWND Panel() { return FindWindowW(L"MyOleControl", L"设置"); }
    // Asks by full path, so only this test's copy counts. GetModuleHandleW takes no reference, so
    // asking does not keep the module loaded.
    bool ModuleLoaded() const {
        return GetModuleHandleW(WideOf((folder_ / "addin" / "libweather.so").string()).c_str()) != nullptr;
    }
    std::vector<std::wstring> Log() const { return log_->Lines(); }
    bool Logged(const std::wstring& line) const {
        const auto lines = Log();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    // The functions the scene was called with, in order, as "name arg,arg".
    static std::vector<std::string> Calls(const quillo::test::Script& script) {
        std::vector<std::string> out;
        for (const auto& [name, args] : script.calls) {
            std::string line = name;
            for (size_t i = 0; i < args.size(); ++i) {
                line += i ? "," : " ";
                // Numbers lose their fraction and other types show their text: f called with 3.7
                // and "x" gives "f 3,x", and without arguments just "f".
                line += args[i].type == qflash::Value::Type::Number ? std::to_string(static_cast<long>(args[i].number))
                                                                    : args[i].text;
            }
            out.push_back(line);
        }
        return out;
    }

    std::string home_;
    std::filesystem::path folder_;
    std::shared_ptr<quillo::host::HostConfig> config_ = std::make_shared<quillo::host::HostConfig>();
    std::shared_ptr<quillo::host::CallLog> log_ = std::make_shared<quillo::host::CallLog>();
    std::unique_ptr<quillo::host::AddinHost> host_;
    std::vector<CComPtr<ScriptedSceneFactory>> factories_;
    std::vector<std::string> overridden_;
};

}  // namespace quillo::test
