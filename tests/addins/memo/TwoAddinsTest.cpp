// The weather card and the note in one host, as the client runs them: each add-in has its own "MyOleControl" class,
// and once the weather add-in is unloaded and its module freed, the note still saves, opens its menu and unloads.
#ifdef WEATHER_MODULE

#include <cstring>

#include "tests/addins/memo/MemoHost.h"
#include "tests/support/QtUiEnvironment.h"

namespace quillo::test {
namespace {

using MemoBesideWeather = MemoHost;

// Widens each char on its own with no code-page conversion, so the result is right only for ASCII
// paths.
std::wstring WidePath(const char* path) { return std::wstring(path, path + std::strlen(path)); }

// Windows keeps window classes apart by name and module, so asking with the module's own handle
// tells the two classes named "MyOleControl" apart. A null module answers false before the query,
// since a null instance would ask about system classes instead.
bool HasOleControlClass(HMODULE module) {
    WNDCLASSEXW info{};
    info.cbSize = sizeof info;
    return module && GetClassInfoExW(module, L"MyOleControl", &info);
}

TEST_F(MemoBesideWeather, TheNoteKeepsWorkingOnceTheWeatherAddinIsGone) {
    {
        HMODULE weather = LoadLibraryA(WEATHER_MODULE);
        ASSERT_TRUE(weather);
        using Register = HRESULT (*)();
        auto registerWeather =
            reinterpret_cast<Register>(reinterpret_cast<void*>(GetProcAddress(weather, "DllRegisterServer")));
        ASSERT_TRUE(registerWeather);
        ASSERT_EQ(registerWeather(), S_OK);
        // The DLL was loaded here only to register its class. This reference has to go, or it
        // would hold the module in memory and the check after CoFreeUnusedLibraries could not
        // pass.
        FreeLibrary(weather);
    }
    CComPtr<IEQuilloAddinModule> card;
    CLSID weatherClass{};
    ASSERT_EQ(CLSIDFromProgID(L"weather.WeatherInfo", &weatherClass), S_OK);
    ASSERT_EQ(CoCreateInstance(weatherClass, nullptr, CLSCTX_INPROC_SERVER, IID_IEQuilloAddinModule,
                               reinterpret_cast<void**>(&card)),
              S_OK);
    VARIANT identity;
    identity.vt = VT_BSTR;
    identity.bstrVal = SysAllocString(L"weather.WeatherInfo");
    EXPECT_EQ(card->Load(Host(), 0, identity, VARIANT{}), S_OK);
    VariantClear(&identity);

    QPlainTextEdit* editor = LoadNote();
    ASSERT_TRUE(editor);
    // GetModuleHandleW adds no reference, so looking the modules up does not keep them loaded.
    HMODULE weather = GetModuleHandleW(WidePath(WEATHER_MODULE).c_str());
    HMODULE memo = GetModuleHandleW(WidePath(MEMO_MODULE).c_str());
    ASSERT_TRUE(weather && memo);
    EXPECT_TRUE(HasOleControlClass(weather));
    SendMessageW(NoteInput(), WM_RBUTTONDOWN, 0, MAKELPARAM(40, 60));  // the note's menu: memo's class
    EXPECT_TRUE(HasOleControlClass(memo));
    ASSERT_TRUE(Menu());
    SendMessageW(NoteInput(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(40, 60));
    EXPECT_EQ(Menu(), nullptr);

    // The order matters: Unload ends the add-in, Release drops the test's pointer to it, and only
    // then can CoFreeUnusedLibraries find the DLL without live objects and free it.
    EXPECT_EQ(card->Unload(0, VARIANT{}, VARIANT{}), S_OK);
    card.Release();
    CoFreeUnusedLibraries();
    PumpOnce();
    EXPECT_EQ(GetModuleHandleW(WidePath(WEATHER_MODULE).c_str()), nullptr) << "the weather module stays loaded";

    editor->setPlainText(QString::fromStdWString(L"天气之后"));
    // The save waits on the test's tick source, so advancing it by 1000 ms takes the place of a
    // real wait.
    QtUiEnvironment::Ticks().Advance(1000);
    ASSERT_TRUE(WaitFor([&] { return Setting("setting", "content") != "<none>"; }));
    SendMessageW(NoteInput(), WM_RBUTTONDOWN, 0, MAKELPARAM(40, 60));
    EXPECT_TRUE(Menu()) << "the note's menu still opens";
    EXPECT_TRUE(HasOleControlClass(memo));
    Unload();
    // The class was still there just before Unload, so this shows that unloading the note is what
    // removes it.
    EXPECT_FALSE(HasOleControlClass(memo));
}

}  // namespace
}  // namespace quillo::test

#endif  // WEATHER_MODULE
