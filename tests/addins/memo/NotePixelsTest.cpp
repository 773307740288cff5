// What the user sees, with the real scenes and the box font: the note with text on its paper colour, its context
// menu and the colour dialog, compared with reference/, and the same with the installed font, saved; a colour chosen
// in the dialog repaints the note; an idle note is never painted again.
#include <QPlainTextEdit>
#include <QTextCursor>

#include <map>

#include <qwin32ui.h>

#include "NoteScenes.h"
#include "tests/addins/memo/MemoHost.h"
#include "tests/support/BuildFiles.h"
#include "tests/support/PixelProbe.h"
#include "tests/support/QtUiEnvironment.h"
#include "tests/support/ReferencePicture.h"

namespace quillo::test {
namespace {

class MemoPixels : public MemoHost {
protected:
    void SetUp() override {
        MemoHost::SetUp();
        qwin32::FontTable table;
        table.fallbackFile = quillo::test::kBoxFontFile;
        table.installedFamilies = false;
        qwin32::SetFontTable(table);
    }
    void TearDown() override {
        MemoHost::TearDown();
        qwin32::SetFontTable(qwin32::DefaultFontTable());
    }

    // The note with text, on the paper colour 0xFFCC99.
    QPlainTextEdit* LoadNoteWithText() {
        std::filesystem::create_directories(Folder());
        WritePrivateProfileStringA("setting", "bgColor", "16764057", ConfigPath().c_str());
        QPlainTextEdit* editor = LoadNote();
        if (editor) editor->setPlainText(QString::fromStdWString(L"便笺 Note\n第二行 2nd"));
        return editor;
    }
    // What the window shows once two grabs agree (a window only just shown may miss its first painting).
    static QImage Shot(HWND window) {
        QImage last;
        for (int attempt = 0; attempt < 100; ++attempt) {
            PumpOnce();
            QImage image;
            if (!qwin32::GrabWindow(window, &image)) continue;
            image = image.convertToFormat(QImage::Format_RGB32);
            if (attempt > 2 && image == last) break;
            last = image;
        }
        return last;
    }
    static void Click(HWND window, int x, int y) {
        SendMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
        SendMessageW(window, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
    }
    HWND OpenMenu() {
        SendMessageW(NoteInput(), WM_RBUTTONDOWN, 0, MAKELPARAM(40, 60));
        return Menu();
    }
};

constexpr QRgb kPaper = 0xFFCC99;

TEST_F(MemoPixels, TheNoteShowsItsTextOnItsPaper) {
    ASSERT_TRUE(LoadNoteWithText());
    const QImage shot = Shot(Note());
    ASSERT_EQ(shot.size(), QSize(196, 200));
    const PixelProbe probe(shot);
    EXPECT_EQ(probe.CountOther(QRect(0, 170, 120, 30), kPaper), 0) << "the paper";
    EXPECT_EQ(probe.CountOther(QRect(0, 0, 196, 10), 0xD8AD82), 0) << "the drag strip, darker";
    EXPECT_GT(probe.InkBox(kPaper).intersected(QRect(6, 14, 184, 154)).width(), 40) << "the text in the editor";
    EXPECT_NE(probe.At(160, 184), kPaper) << "the send button";
    ExpectMatchesReference(shot, "memo_note");
}

TEST_F(MemoPixels, TheMenuAndTheColourDialog) {
    ASSERT_TRUE(LoadNoteWithText());
    HWND menu = OpenMenu();
    ASSERT_TRUE(menu);
    const QImage menuShot = Shot(menu);
    ASSERT_EQ(menuShot.size(), QSize(147, 160));
    EXPECT_EQ(PixelProbe(menuShot).At(140, 150), 0xFFFFFFu);
    ExpectMatchesReference(menuShot, "memo_menu");

    Click(menu, 60, 8 + 2 * 36 + 17);  // 背景颜色
    HWND dialog = ColorDialog();
    ASSERT_TRUE(dialog);
    const QImage dialogShot = Shot(dialog);
    ASSERT_EQ(dialogShot.size(), QSize(260, 200));
    EXPECT_EQ(PixelProbe(dialogShot).At(15 + 5, 60 + 5), 0x99CCFFu) << "the first colour";
    ExpectMatchesReference(dialogShot, "memo_color");

    // The second colour, white: stored, the note repainted in it where the dialog lay over it, the dialog closed.
    ASSERT_LT(Rect(dialog).left, Rect(Note()).left + 20);
    ASSERT_GT(Rect(dialog).bottom, Rect(Note()).top + 185);
    Click(dialog, 55 + 15, 60 + 15);
    EXPECT_EQ(Setting("setting", "bgColor"), "16777215");
    ASSERT_TRUE(WaitFor([&] { return !IsWindow(dialog); }));
    ASSERT_TRUE(WaitFor([&] { return PixelProbe(Shot(Note())).At(20, 185) == 0xFFFFFFu; })) << "the paper";
    EXPECT_EQ(PixelProbe(Shot(Note())).At(20, 100), 0xFFFFFFu) << "the editor";
    EXPECT_EQ(PixelProbe(Shot(Note())).At(20, 5), 0xD8D8D8u) << "the strip";
}

// What users see with the installed CJK font, saved for review: every menu item's text drawn and inside the menu.
TEST_F(MemoPixels, WithTheInstalledFontTheTextsFitTheirWindows) {
    qwin32::SetFontTable(qwin32::DefaultFontTable());
    ASSERT_TRUE(LoadNoteWithText());
    PixelProbe(Shot(Note())).Save("memo-installed-note");
    HWND menu = OpenMenu();
    ASSERT_TRUE(menu);
    const QImage menuShot = Shot(menu);
    PixelProbe(menuShot).Save("memo-installed-menu");
    for (int item = 0; item < 4; ++item) {
        const QRect ink = PixelProbe(menuShot.copy(2, 8 + item * 36, 143, 36)).InkBox(0xFFFFFF, 40);
        EXPECT_GT(ink.width(), 10) << item;
        EXPECT_LT(ink.right(), 140) << item;
    }
    Click(menu, 60, 8 + 2 * 36 + 17);  // 背景颜色
    ASSERT_TRUE(ColorDialog());
    PixelProbe(Shot(ColorDialog())).Save("memo-installed-colour");
}

// Counts the paints of a window and all its children.
std::map<HWND, WNDPROC> g_previous;
int g_paints = 0;
LRESULT CALLBACK CountPaints(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    if (m == WM_PAINT) ++g_paints;
    return CallWindowProcW(g_previous[w], w, m, wp, lp);
}
void CountPaintsOf(HWND window) {
    g_previous[window] =
        reinterpret_cast<WNDPROC>(SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CountPaints)));
    for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) CountPaintsOf(child);
}

TEST_F(MemoPixels, AnIdleNoteIsNeverPaintedAgain) {
    ASSERT_TRUE(LoadNoteWithText());
    Shot(Note());
    g_paints = 0;
    CountPaintsOf(Note());
    for (int second = 0; second < 10; ++second) {
        QtUiEnvironment::Ticks().Advance(1000);
        PumpOnce();
    }
    EXPECT_EQ(g_paints, 0) << "the note, its player and its editor";
    for (const auto& [window, previous] : g_previous)
        SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous));
    g_previous.clear();
}

}  // namespace
}  // namespace quillo::test
