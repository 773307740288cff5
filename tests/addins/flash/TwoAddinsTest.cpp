// Two add-ins with the hosting library linked in, in one process: each one's cards run its own "MyOleControl"
// procedure and scenes, and one add-in unloaded (its cards deleted, its class unregistered) leaves the other's cards
// answering, and the other can show new ones.
#include "tests/addins/flash/FlashHost.h"

namespace quillo::test {
namespace {

using FlashTwoAddins = FlashHost;

std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

template <class F>
F Entry(HMODULE module, const char* name) {
    return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

TEST_F(FlashTwoAddins, OneAddinUnloadedLeavesTheOthersCardsAnswering) {
    HMODULE first = LoadLibraryA(FLASH_CARD_MODULE_1);
    HMODULE second = LoadLibraryA(FLASH_CARD_MODULE_2);
    ASSERT_TRUE(first && second);
    using Show = HWND (*)(const wchar_t*, int, int);
    using Number = int (*)();
    using Close = void (*)();
    const std::wstring movie = movies_->Write("card.xml", MovieFolder::Movie("test.scene"));
    HWND a = Entry<Show>(first, "ShowCard")(movie.c_str(), 0, 0);
    HWND b = Entry<Show>(second, "ShowCard")(movie.c_str(), 50, 0);
    ASSERT_TRUE(a && b);
    auto numberOfFirst = Entry<Number>(first, "CardNumber");
    auto numberOfSecond = Entry<Number>(second, "CardNumber");
    ASSERT_TRUE(WaitFor([&] { return numberOfFirst() == 1 && numberOfSecond() == 2; }));
    WNDCLASSEXW info{};
    info.cbSize = sizeof info;
    EXPECT_TRUE(GetClassInfoExW(first, L"MyOleControl", &info));
    EXPECT_TRUE(GetClassInfoExW(second, L"MyOleControl", &info));

    Entry<Close>(first, "CloseCards")();
    EXPECT_FALSE(IsWindow(a));
    EXPECT_FALSE(GetClassInfoExW(first, L"MyOleControl", &info));
    ASSERT_TRUE(FreeLibrary(first));
    PumpOnce();
    EXPECT_EQ(GetModuleHandleW(Wide(FLASH_CARD_MODULE_1).c_str()), nullptr) << "the add-in stays loaded";

    EXPECT_EQ(numberOfSecond(), 2);
    EXPECT_EQ(SendMessageW(b, WM_NCHITTEST, 0, MAKELPARAM(55, 5)), HTCLIENT) << "its procedure still answers";
    HWND c = Entry<Show>(second, "ShowCard")(movie.c_str(), 100, 0);
    ASSERT_TRUE(c);
    ASSERT_TRUE(WaitFor([&] { return numberOfSecond() == 2; }));
    Entry<Close>(second, "CloseCards")();
    EXPECT_TRUE(FreeLibrary(second));
}

}  // namespace
}  // namespace quillo::test
