// The contact tip card as the contact tree's tip controller drives it: the card's height for mood phrases of
// none, one and three lines, the status after the drawn name, level icons and the level text, the card staying
// out of the foreground and the task bar, and a grab with the CJK font.
#include <QWidget>

#include <qwin32ui.h>

#include "QuilloPAx/UI/Images.h"
#include "QuilloPAx/UI/buddy_info_tip_dlg.h"
#include "tests/QuilloPAx/UI/PaxUiTest.h"

namespace quillo::test {
namespace {

using ns_quillo_ui::icontrol;

class TipCard : public PaxUi {
protected:
    void SetUp() override {
        PaxUi::SetUp();
        CreateImages();
    }
    void TearDown() override {
        card.reset();
        DestroyImages();
        PaxUi::TearDown();
    }
    void MakeCard() {
        card = std::make_unique<buddy_info_tip_dlg>();
        ASSERT_TRUE(card->Create(L"", (installDir / "theme" / "config" / "BuddyInfoTipDlg.xml").wstring(), nullptr,
                                 nullptr));
    }
    int Height() const {
        RECT r{};
        GetWindowRect(card->get_hwnd(), &r);
        return r.bottom - r.top;
    }
    static RECT Rect(icontrol* c) {
        RECT r{};
        c->get_rect(r);
        return r;
    }
    std::vector<HICON> LevelIcons(int level) {
        std::vector<HICON> icons;
        EXPECT_TRUE(GetImages()->GetLevelIcons(level, icons));
        return icons;
    }
    int ShownIcons() const {
        int shown = 0;
        for (icontrol* c : card->levels().icon_controls()) shown += c->is_visible() ? 1 : 0;
        return shown;
    }
    std::unique_ptr<buddy_info_tip_dlg> card;
};

TEST_F(TipCard, MoodGrowsTheCardByAtMostTwoLines) {
    const struct {
        std::wstring mood;
        int lines;  // shown
    } cases[] = {
        {L"", 0},
        {L"今天天气不错", 1},
        {L"第一行\r第二行\r第三行", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.lines, '*'));
        MakeCard();
        card->set_mood(c.mood);
        const int line = card->mood_editor().GetContentHeight(0);
        icontrol* band = card->control(buddy_info_tip_dlg::kMoodBand);
        icontrol* host = card->control(buddy_info_tip_dlg::kMoodHost);
        if (c.lines == 0) {
            EXPECT_EQ(Height(), 125);
            EXPECT_FALSE(band->is_visible());
            EXPECT_EQ(card->mood_editor().GetTextLengthEx(), 0);
            continue;
        }
        ASSERT_GT(line, 0);
        EXPECT_EQ(Height(), 125 + c.lines * line + 5);
        EXPECT_TRUE(band->is_visible());
        EXPECT_EQ(Rect(band).bottom - Rect(band).top, c.lines * line + 6);
        EXPECT_EQ(Rect(host).bottom - Rect(host).top, c.lines * line);
    }
    // A card with a mood that loses it goes back to its base height.
    card->set_mood(L"");
    EXPECT_EQ(Height(), 125);
}

TEST_F(TipCard, StatusFollowsTheDrawnNameAndLevelsShowIconsOrText) {
    UseBoxFont();
    MakeCard();
    card->set_header(L"张三", L"xresource\\PresenceIcon\\PresenceIcon_01.png", L"(在线)");
    // Box font: a wide character is 12 pixels, 13 in bold; the name is drawn 5 pixels into its control.
    const RECT name = Rect(card->control(buddy_info_tip_dlg::kName));
    EXPECT_EQ(Rect(card->control(buddy_info_tip_dlg::kStatus)).left, name.left + 5 + 26 + 2);
    EXPECT_EQ(card->control(buddy_info_tip_dlg::kStatus)->get_text(), L"(在线)");

    card->set_level_text(L"暂无等级");
    EXPECT_EQ(card->level_control()->get_text(), L"暂无等级");
    EXPECT_EQ(ShownIcons(), 0);
    card->set_levels(LevelIcons(40));
    EXPECT_EQ(ShownIcons(), 4);
    EXPECT_EQ(card->level_control()->get_text(), L"");
    card->set_level_text(L"暂无等级");
    EXPECT_EQ(ShownIcons(), 0);
    EXPECT_EQ(card->level_control()->get_text(), L"暂无等级");
}

TEST_F(TipCard, NeverTakesTheForegroundNorATaskBarEntry) {
    ns_quillo_ui::iwindow* other = Show(QuilloUi::Make(Window("", 200, 100)));
    ASSERT_EQ(GetForegroundWindow(), other->get_hwnd());
    MakeCard();
    EXPECT_TRUE(card->not_yet_shown());
    card->move_to(300, 200);
    card->show();
    InputScript::Pump();
    EXPECT_FALSE(card->not_yet_shown());
    EXPECT_TRUE(IsWindowVisible(card->get_hwnd()));
    EXPECT_EQ(GetForegroundWindow(), other->get_hwnd());
    EXPECT_NE(GetActiveWindow(), card->get_hwnd());
    // A click on the card leaves the other window active too.
    const RECT portrait = qquilloui::ScreenRect(card->control(buddy_info_tip_dlg::kPortrait));
    input.Click(portrait.left + 5, portrait.top + 5);
    EXPECT_EQ(GetForegroundWindow(), other->get_hwnd());
    EXPECT_TRUE(GetWindowLongW(card->get_hwnd(), GWL_EXSTYLE) & WS_EX_TOOLWINDOW);
    QWidget* widget = qwin32::WindowWidget(card->get_hwnd());
    ASSERT_TRUE(widget);
    EXPECT_TRUE(widget->windowFlags().testFlag(Qt::Tool));

    input.MoveTo(portrait.left + 5, portrait.top + 5);
    EXPECT_TRUE(card->cursor_inside());
    input.MoveTo(10, 10);
    EXPECT_FALSE(card->cursor_inside());
}

TEST_F(TipCard, LooksAsTheTreeFillsIt) {
    MakeCard();
    HDC portrait = Canvas(64, 64);
    RECT face{16, 12, 48, 44};
    HBRUSH blue = CreateSolidBrush(RGB(0x50, 0x8C, 0xD2));
    FillRect(portrait, &face, blue);
    DeleteObject(blue);
    card->set_portrait(static_cast<HBITMAP>(GetCurrentObject(portrait, OBJ_BITMAP)));
    card->set_header(L"张三", L"xresource\\PresenceIcon\\PresenceIcon_01.png", L"(在线)");
    card->set_details(L"昵称:小张", L"手机:13800138000", L"号码:612345678", L"分组:同事");
    card->set_levels(LevelIcons(13));
    card->set_mood(L"一起加油");
    card->show();
    ExpectMatchesReference(Grab(card->window()), "tip_card");
}

}  // namespace
}  // namespace quillo::test
