// The level display in a window: text and icons replace each other without leftovers, a long text ends in an
// ellipsis on one line, and the text starts 5 pixels in.
#include <vector>

#include "GroupPagesFixture.h"
#include "icon_strip.h"

namespace quillo::test {
namespace {

class IconStrip : public GroupPages {
  protected:
    QImage Strip(ns_quillo_ui::iwindow* w) { return Grab(w).copy(kPlace.left, kPlace.top, 100, 20); }
    static constexpr RECT kPlace{20, 80, 120, 100};
};

TEST_F(IconStrip, TextAndIconsLeaveNothingOfEachOtherAndLongTextEndsInAnEllipsis) {
    ns_quillo_ui::iwindow* w = Track(get_factory(nullptr)->get_builder()->create_window(
        InstallLayout("addgroup.xml").c_str(), nullptr, nullptr));
    ASSERT_TRUE(w);
    w->show(SW_SHOW, ns_quillo_ui::kShowNoActivate);
    icon_strip strip;
    EXPECT_EQ(strip.create_in_window(w, kPlace, 1), 0);
    ASSERT_TRUE(strip.element());
    const QImage empty = Strip(w);

    strip.set_text(L"暂无等级");
    const QImage text = Strip(w);
    ExpectMatchesReference(text, "icon_strip_text");
    int firstInk = -1;
    for (int x = 0; x < text.width() && firstInk < 0; ++x)
        for (int y = 0; y < text.height(); ++y)
            if (text.pixel(x, y) != empty.pixel(x, y)) {
                firstInk = x;
                break;
            }
    EXPECT_EQ(firstInk, 5 + 1);  // 5 pixels in, then the box font's 1-pixel bearing

    HBITMAP icon = CreateBitmap(16, 16, 1, 32, nullptr);
    const std::vector<INT_PTR> icons(3, reinterpret_cast<INT_PTR>(icon));
    strip.show_icons(icons, 6);
    const QImage shown = Strip(w);
    EXPECT_FALSE(shown == text);
    strip.set_text(L"暂无等级");
    EXPECT_TRUE(Strip(w) == text);
    strip.show_icons(icons, 6);
    EXPECT_TRUE(Strip(w) == shown);
    DeleteObject(icon);

    strip.set_text(L"一二三四五六七八九十一二");
    ExpectMatchesReference(Strip(w), "icon_strip_ellipsis");
}

}  // namespace
}  // namespace quillo::test
