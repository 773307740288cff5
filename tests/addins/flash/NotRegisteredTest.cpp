// Without the movie player registered, neither family can be created: the windowed one closes the host window it
// made, the layered one tells its OnControlNotRegistered and its window goes with the object.
#include <gtest/gtest.h>

#include <ole2.h>

#include "CFlashWnd.h"
#include "FlashWnd.h"
#include "tests/support/PrivateHome.h"

namespace quillo::test {
namespace {

class CountingFlashWnd : public TransFlashWnd {
public:
    explicit CountingFlashWnd(int* notRegistered) : notRegistered_(notRegistered) {}
    void OnControlNotRegistered() override { ++*notRegistered_; }

private:
    int* notRegistered_;
};

TEST(FlashNotRegistered, NeitherFamilyIsCreatedAndNoWindowIsLeft) {
    UsePrivateHome();
    ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr)));

    auto* windowed = new OpacityFlashWnd;
    EXPECT_FALSE(windowed->CreatePopup(0, 0, 40, 20));
    EXPECT_EQ(windowed->m_hWnd, nullptr);
    EXPECT_EQ(FindWindowW(L"AtlAxWin", nullptr), nullptr);
    delete windowed;

    int notRegistered = 0;
    auto* layered = new CountingFlashWnd(&notRegistered);
    EXPECT_FALSE(layered->CreatePopup(0, 0, 40, 20));
    EXPECT_EQ(notRegistered, 1);
    HWND left = layered->m_hWnd;
    delete layered;
    EXPECT_FALSE(IsWindow(left));
    OleUninitialize();
}

}  // namespace
}  // namespace quillo::test
