// The fixture of the note add-in's tests: the movie player and libmemo.so registered, the host stand-in's
// application object in process (user 123, a private data folder, its CallLog), an 800 x 600 screen with a
// 560-pixel work area, message boxes recorded, and the add-in made by its class and loaded as the host loads it.
// A test may put a ScriptedScene before any of the add-in's three scenes.
#pragma once

#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <QuilloApp.h>
#include <QuilloHost.h>
#include <atlbase.h>
#include <ole2.h>
#include <qcom.h>
#include <qflash.h>
#include <qwin32.h>
#include <qwin32ansi.h>
#include <qwin32ui.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/PrivateHome.h"
#include "tests/support/PumpUntil.h"
#include "tests/support/ScriptedScene.h"

// Gives each test a fresh setting for the note add-in and the means to load it, reach its windows
// and read back its settings and host calls. SetUp registers the player and the add-in's module
// and fixes the data folder, screen and message boxes. Load then makes the add-in and hands it the
// object from Host, which works on the same config_ and log_ the test reads. A scene has to be
// scripted before the load that starts it. TearDown undoes this in order: the add-in first, its
// module last.
extern "C" HRESULT DllRegisterServer();  // the movie player's

namespace quillo::test {

using Lines = std::vector<std::string>;

// CoCreateInstance finds this class only once SetUp has called the module's own registration.
inline constexpr CLSID kMemoClsid = quillo::com::MakeGuid("ABB0164C-3B0E-4057-817D-75B9EA1A3027");
// Left, top, right, bottom: the lowest 40 rows of the screen lie outside it.
inline constexpr RECT kWorkArea{0, 0, 800, 560};

// Waits for what the player posts, as long as ctest lets a test run: a loaded machine only makes it come later.
inline bool WaitFor(const std::function<bool()>& done) { return PumpUntil(done, std::chrono::seconds(280)); }

// UTF-8 never gives more wide characters than it has bytes, so the size is enough. The length is
// passed explicitly, so n counts no terminator; empty or failed input gives an empty string.
inline std::wstring Wide(const std::string& utf8) {
    std::wstring out(utf8.size() + 1, L'\0');
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(),
                                      static_cast<int>(out.size()));
    out.resize(static_cast<size_t>(n > 0 ? n : 0));
    return out;
}
// Four bytes for each wide character is the most UTF-8 needs. Empty or failed input gives an empty
// string, as in Wide.
inline std::string Utf8(const std::wstring& text) {
    std::string out(text.size() * 4 + 1, '\0');
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(),
                                      static_cast<int>(out.size()), nullptr, nullptr);
    out.resize(static_cast<size_t>(n > 0 ? n : 0));
    return out;
}

class MemoHost : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr)));
        ASSERT_EQ(DllRegisterServer(), S_OK);
        module_ = LoadLibraryA(MEMO_MODULE);
        ASSERT_TRUE(module_);
        using Register = HRESULT (*)();
        // The module exports the same name as the player's function declared above, so it must be
        // looked up in module_; a plain call would register the player again.
        auto registerMemo = reinterpret_cast<Register>(reinterpret_cast<void*>(GetProcAddress(module_, "DllRegisterServer")));
        ASSERT_TRUE(registerMemo);
        ASSERT_EQ(registerMemo(), S_OK);
        root_ = std::filesystem::path(UsePrivateHome()) /
                ("memo-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // The folder is named after the test, so a run before this one may have left notes and
        // settings in it.
        std::filesystem::remove_all(root_);
        config_->dataRoot = Wide(root_.string());
        config_->userId = L"123";
        qwin32::SetScreens({qwin32::Screen{RECT{0, 0, 800, 600}, kWorkArea}});
        // Every box is answered with OK at once, so nothing waits for a user. The handler holds
        // this fixture, so TearDown must take it away.
        qwin32::SetMessageBoxHandler([this](HWND, const std::wstring& text, const std::wstring&, UINT) {
            boxes_.push_back(Utf8(text));
            return IDOK;
        });
        SystemParametersInfoW(SPI_SETDRAGFULLWINDOWS, FALSE, nullptr, 0);
    }
    void TearDown() override {
        // Does nothing when the test has already unloaded the add-in.
        Unload();
        // A null factory takes the script away, so a later test in the process does not get it.
        for (const auto& name : scripted_) qflash::SetTestSceneFactory(name, nullptr);
        // Lets posted work run while the module's code is still loaded.
        PumpOnce();
        qwin32::SetMessageBoxHandler(nullptr);
        qwin32::SetScreens({});
        OleUninitialize();
        // Last, since releasing COM may still run code from the module. The handle is null when
        // SetUp failed to load it.
        if (module_) FreeLibrary(module_);
    }

    // The scene's movie plays the script instead.
    std::shared_ptr<Script> Scripted(const std::string& scene) {
        auto script = std::make_shared<Script>();
        qflash::SetTestSceneFactory(scene, quillo::com::MakeObject<ScriptedSceneFactory>(script));
        // Remembered so that TearDown can remove the factory.
        scripted_.push_back(scene);
        return script;
    }

    // The host's application object; "AddinUnloadSelf" is recorded, and unloads at once when unloadAtOnce_.
    CComPtr<IUnknown> Host() {
        CComPtr<IClassFactory> factory;
        EXPECT_EQ(quillo::host::CreateApplicationFactory(config_, log_, &factory,
                                                         [this](const std::wstring& identity) {
                                                             unloadAsked_.push_back(Utf8(identity));
                                                             // Runs inside the add-in's own call to the host, so
                                                             // Unload can be entered while add-in code is on the
                                                             // stack.
                                                             if (unloadAtOnce_) Unload();
                                                         }),
                  S_OK);
        CComPtr<IUnknown> host;
        // Without a factory the result is a null pointer, and the failure is already recorded
        // above.
        if (factory) factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&host));
        return host;
    }
    HRESULT Load() {
        // An add-in already made is kept, so a second Load without Unload goes to the same object.
        if (!addin_ && FAILED(CoCreateInstance(kMemoClsid, nullptr, CLSCTX_INPROC_SERVER, IID_IEQuilloAddinModule,
                                               reinterpret_cast<void**>(&addin_))))
            return E_NOINTERFACE;
        VARIANT identity;
        identity.vt = VT_BSTR;
        identity.bstrVal = SysAllocString(L"memo.MyMemo");
        const HRESULT hr = addin_->Load(Host(), 0, identity, VARIANT{});
        // Frees the identity string whether or not the load succeeded.
        VariantClear(&identity);
        return hr;
    }
    void Unload() {
        // The local reference keeps the object alive through its Unload, and the member is cleared
        // first, so an unload asked for during that call finds nothing and returns.
        CComPtr<IEQuilloAddinModule> addin = addin_;
        addin_.Release();
        if (addin) addin->Unload(0, VARIANT{}, VARIANT{});
    }
    // Loads with the note's scene scripted and waits for it to start.
    std::shared_ptr<Script> LoadScriptedNote() {
        // Scripted before Load, so that the note's movie starts with the script and not with the
        // real scene.
        auto note = Scripted("memo.note");
        note->commandsOnStart = {{"loadCompleted", ""}};
        for (const char* function : {"setSndMsgBtn", "getMessageInfo", "changeBgColor"})
            note->answers[function] = qflash::Value();
        EXPECT_EQ(Load(), S_OK);
        // The scene has its site once it has started; before that CallOut would give "<failed>".
        EXPECT_TRUE(WaitFor([&] { return note->site != nullptr; }));
        return note;
    }

    // Loads the real note and waits for its movie's editor.
    QPlainTextEdit* LoadNote() {
        EXPECT_EQ(Load(), S_OK);
        QPlainTextEdit* editor = nullptr;
        // Looks the editor up anew on every try. On a timeout the failure is recorded and null
        // returned.
        EXPECT_TRUE(WaitFor([&] { return (editor = NoteEditor()) != nullptr; }));
        return editor;
    }
    static QPlainTextEdit* NoteEditor() {
        QWidget* shown = qwin32::WindowWidget(Note());
        return shown ? shown->findChild<QPlainTextEdit*>() : nullptr;
    }

    // Matches on the class alone, so it relies on the note being the only top-level window of that
    // class.
    static HWND Note() { return FindWindowW(L"AtlAxWin", nullptr); }
    static HWND NoteInput() { return GetWindow(Note(), GW_CHILD); }
    // The menu and the colour dialog share a window class and are told apart by their titles.
    static HWND Menu() { return FindWindowW(L"MyOleControl", L"ContextMenu"); }
    static HWND ColorDialog() { return FindWindowW(L"MyOleControl", L"设置背景颜色"); }
    static bool Topmost(HWND window) { return (GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0; }
    static RECT Rect(HWND window) {
        // Stays all zero when the window no longer exists.
        RECT r{0, 0, 0, 0};
        GetWindowRect(window, &r);
        return r;
    }

    // The middle part is the identity that Load passes, so user 123 gets root_/memo.MyMemo/123.
    std::filesystem::path Folder(const std::string& user = "123") const { return root_ / "memo.MyMemo" / user; }
    std::string ConfigPath(const std::string& user = "123") const { return (Folder(user) / "config.ini").string(); }
    // The value of the key, or "<none>".
    std::string Setting(const char* section, const char* key, const std::string& user = "123") const {
        std::vector<char> buffer(1 << 20);
        // The default tells a missing key from one with an empty value, which gives "".
        GetPrivateProfileStringA(section, key, "<none>", buffer.data(), static_cast<DWORD>(buffer.size()),
                                 ConfigPath(user).c_str());
        return buffer.data();
    }
    std::string ConfigText(const std::string& user = "123") const {
        // Read as binary, so line ends and encoding can be compared as stored. A missing file
        // gives an empty string.
        std::ifstream in(ConfigPath(user), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    Lines Calls() const {
        Lines lines;
        for (const auto& line : log_->Lines()) lines.push_back(Utf8(line));
        return lines;
    }
    bool Called(const std::string& line) const {
        for (const auto& l : Calls())
            if (l == line) return true;
        return false;
    }
    // The scene's call out, as the movie makes it; its answer's text.
    static std::string CallOut(const std::shared_ptr<Script>& script, const std::string& name,
                               const std::vector<std::string>& arguments) {
        std::vector<qflash::Value> values;
        for (const auto& argument : arguments) values.push_back(qflash::Value::String(argument));
        qflash::Value answer;
        if (!script->site || !script->site->CallOut(name, values, &answer)) return "<failed>";
        return answer.type == qflash::Value::Type::String ? answer.text : "<none>";
    }
    // The arguments of the scene's calls of the function, one line each.
    static Lines CallsOf(const std::shared_ptr<Script>& script, const std::string& function) {
        Lines lines;
        for (const auto& [name, arguments] : script->calls) {
            if (name != function) continue;
            std::string line;
            // Arguments a and b give "a,b". A call without arguments still adds an empty line, so
            // the lines count the calls.
            for (const auto& argument : arguments) line += (line.empty() ? "" : ",") + argument.text;
            lines.push_back(line);
        }
        return lines;
    }

    // Shared with the application object that Host makes, so a test can change the settings before
    // Load and read the log afterwards.
    std::shared_ptr<quillo::host::HostConfig> config_ = std::make_shared<quillo::host::HostConfig>();
    std::shared_ptr<quillo::host::CallLog> log_ = std::make_shared<quillo::host::CallLog>();
    std::filesystem::path root_;
    CComPtr<IEQuilloAddinModule> addin_;
    Lines boxes_;
    Lines unloadAsked_;
    // Set it to have the add-in unloaded within its own request; otherwise the request is only
    // recorded in unloadAsked_.
    bool unloadAtOnce_ = false;

private:
    HMODULE module_ = nullptr;
    std::vector<std::string> scripted_;
};

}  // namespace quillo::test
