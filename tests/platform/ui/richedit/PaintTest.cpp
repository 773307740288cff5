// What the control shows, grabbed from the Qt backend: the box font's picture pixel for pixel, and the chat output
// with three Chinese messages in the real CJK font (its PNG is in the output folder to look at).
#include <QFontDatabase>
#include <QPainter>

#include "RichEditTest.h"
#include "tests/support/PixelProbe.h"

namespace quillo::test {
namespace {

constexpr QRgb kWhite = 0xFFFFFF;

// As PixelProbe reads pixels: 0x00RRGGBB.
QRgb Rgb(COLORREF c) { return qRgb(GetRValue(c), GetGValue(c), GetBValue(c)) & 0xFFFFFFu; }

class RichEditPaint : public RichEditFixture {
protected:
    // The editor's client area as the parent's grab shows it (the editor sits at 10,10 of the parent).
    static QImage EditorPart(const QImage& parentGrab, QRect editor) { return parentGrab.copy(editor); }
};

TEST_F(RichEditPaint, TheBoxFontPictureIsExact) {
    HWND h = Editor(1, RECT{10, 10, 210, 70});
    SetSelFormat(h, ClientFormat(L"Box", 300), SCF_DEFAULT);
    Append(h, L"ab中");
    Append(h, L"\n");
    SetIndent(h, 300);  // 20 pixels
    CHARFORMAT2W red = ClientFormat(L"Box", 300, RGB(255, 0, 0));
    SetSelFormat(h, red);
    Append(h, L"c");
    // A link: underlined in its own colour.
    CHARFORMAT2W link = ClientFormat(L"Box", 300, RGB(0, 0, 255));
    link.dwEffects = CFE_LINK;
    SetSelFormat(h, link);
    Append(h, L"d");

    const PixelProbe probe(EditorPart(Grab(parent->hwnd), QRect(10, 10, 200, 60)));
    probe.Save("richedit_box");
    // Each box: inset 2 pixels of its advance, from 2 to 18 below the line's top; the text starts at the 1-pixel
    // margin.
    QImage expected(200, 60, QImage::Format_RGB32);
    expected.fill(QColor(255, 255, 255));
    QPainter painter(&expected);
    painter.fillRect(QRect(1 + 2, 2, 6, 16), Qt::black);
    painter.fillRect(QRect(11 + 2, 2, 6, 16), Qt::black);
    painter.fillRect(QRect(21 + 2, 2, 16, 16), Qt::black);
    painter.fillRect(QRect(21 + 2, 22, 6, 16), QColor(255, 0, 0));
    painter.fillRect(QRect(31 + 2, 22, 6, 16), QColor(0, 0, 255));
    painter.end();
    const PixelProbe want(expected);
    // The link's underline is the only ink that is not a box: blue, under its own advance only.
    int differences = 0;
    QRect underline;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 200; ++x)
            if (probe.At(x, y) != want.At(x, y)) {
                ++differences;
                underline |= QRect(x, y, 1, 1);
                EXPECT_EQ(probe.At(x, y), Rgb(RGB(0, 0, 255))) << x << "," << y;
            }
    EXPECT_GT(differences, 0);
    EXPECT_GE(underline.left(), 31);
    EXPECT_LE(underline.right(), 40);
    EXPECT_GE(underline.top(), 20 + 16);
    EXPECT_LT(underline.bottom(), 40);
    probe.SaveIfFailed();
}

TEST_F(RichEditPaint, AScrollMovesWhatStaysInViewAndPaintsOnlyWhatItUncovers) {
    HWND h = Editor(1, RECT{10, 10, 210, 70});
    SetSelFormat(h, ClientFormat(L"Box", 300), SCF_DEFAULT);
    // Ten lines of 20 pixels, each its own colour and length, and an emoticon-like object is not needed: boxes.
    for (int i = 0; i < 10; ++i) {
        SetSelFormat(h, ClientFormat(L"Box", 300, RGB(25 * i, 200 - 20 * i, 0)));
        Append(h, std::wstring(static_cast<size_t>(i + 1), L'a') + L"中" + (i < 9 ? L"\n" : L""));
    }
    SendMessageW(h, WM_VSCROLL, SB_TOP, 0);
    const QRect part(10, 10, 200, 60);
    Grab(parent->hwnd);
    RECT client{};
    GetClientRect(h, &client);
    // What a full repaint of the editor shows.
    auto repainted = [&] {
        InvalidateRect(h, nullptr, FALSE);
        return EditorPart(Grab(parent->hwnd), part);
    };
    const struct {
        int code;
        RECT strip;  // what must be painted again after the scroll
    } steps[] = {
        {SB_LINEDOWN, RECT{0, 40, client.right, 60}},
        {SB_LINEDOWN, RECT{0, 40, client.right, 60}},
        {SB_LINEUP, RECT{0, 0, client.right, 20}},
        {SB_BOTTOM, RECT{0, 0, client.right, 60}},  // farther than the view is high: all of it
    };
    for (const auto& step : steps) {
        SendMessageW(h, WM_VSCROLL, step.code, 0);
        RECT update{};
        EXPECT_TRUE(GetUpdateRect(h, &update, FALSE));
        EXPECT_TRUE(EqualRect(&update, &step.strip)) << step.code << ": " << update.top << ".." << update.bottom;
        const QImage scrolled = EditorPart(Grab(parent->hwnd), part);
        EXPECT_EQ(scrolled, repainted()) << step.code;
    }
    // Text added to the last line of a view at the bottom: the lines above it are not painted again; below a
    // scrolled-up view nothing is.
    SetSelFormat(h, ClientFormat(L"Box", 300, RGB(0, 0, 255)));
    Append(h, L"b");
    RECT update{};
    EXPECT_TRUE(GetUpdateRect(h, &update, FALSE));
    EXPECT_EQ(update.top, 40);
    EXPECT_EQ(EditorPart(Grab(parent->hwnd), part), repainted());
    SendMessageW(h, WM_VSCROLL, SB_LINEUP, 0);
    Grab(parent->hwnd);
    Append(h, L"b");
    EXPECT_FALSE(GetUpdateRect(h, &update, FALSE));
    const QImage appended = EditorPart(Grab(parent->hwnd), part);
    PixelProbe(appended).Save("richedit_scrolled");
    EXPECT_EQ(appended, repainted());
}

TEST_F(RichEditPaint, SelectionAndBackgroundAndTransparency) {
    HWND h = Editor(0, RECT{10, 10, 210, 70});
    SetSelFormat(h, ClientFormat(L"Box", 300), SCF_DEFAULT);
    SetWindowTextW(h, L"abc");
    SendMessageW(h, EM_SETBKGNDCOLOR, 0, RGB(255, 255, 200));
    SetActiveWindow(parent->hwnd);
    SetFocus(h);
    SetSel(h, 1, 2);
    PixelProbe shown(EditorPart(Grab(parent->hwnd), QRect(10, 10, 200, 60)));
    shown.Save("richedit_selection");
    EXPECT_EQ(shown.At(100, 40), Rgb(RGB(255, 255, 200)));
    EXPECT_EQ(shown.At(12, 1), Rgb(GetSysColor(COLOR_HIGHLIGHT)));         // b's cell
    EXPECT_EQ(shown.At(14, 10), Rgb(GetSysColor(COLOR_HIGHLIGHTTEXT)));    // b's box
    EXPECT_EQ(shown.At(4, 10), 0u);                                        // a, not selected
    // Hidden selection.
    SendMessageW(h, EM_HIDESELECTION, TRUE, 0);
    PixelProbe hidden(EditorPart(Grab(parent->hwnd), QRect(10, 10, 200, 60)));
    EXPECT_EQ(hidden.At(12, 1), Rgb(RGB(255, 255, 200)));
    // A transparent editor draws no background: the parent's white shows.
    SetWindowLongW(h, GWL_EXSTYLE, WS_EX_TRANSPARENT);
    InvalidateRect(parent->hwnd, nullptr, TRUE);
    PixelProbe transparent(EditorPart(Grab(parent->hwnd), QRect(10, 10, 200, 60)));
    EXPECT_EQ(transparent.At(100, 40), Rgb(GetSysColor(COLOR_WINDOW)));
}

TEST_F(RichEditPaint, TheChatOutputShowsChineseMessagesInTheirColoursAndIndent) {
    UseBoxFont(false);
    HWND h = Editor(1, RECT{10, 10, 390, 290});
    CHARFORMAT2W blue = ClientFormat(L"宋体", 240, RGB(0, 0, 192));
    CHARFORMAT2W green = ClientFormat(L"宋体", 240, RGB(0, 128, 0));
    AppendMessage(h, L"张三", L"09:30", L"你好，今天下午三点开会。", blue);
    AppendMessage(h, L"李四", L"09:31", L"好的，我准时到会议室。", green);
    AppendMessage(h, L"张三", L"09:32", L"请带上上周的报告。", blue);
    const PixelProbe probe(EditorPart(Grab(parent->hwnd), QRect(10, 10, 380, 280)));
    std::cout << "grab: " << probe.Save("richedit_chat") << "\n";

    // Each line's ink: the sender lines grey from the margin, the bodies in their colours from 200 twips.
    const int lineHeight = static_cast<int>(PosOf(h, static_cast<LONG>(SendMessageW(h, EM_LINEINDEX, 1, 0))).y);
    ASSERT_GT(lineHeight, 10);
    auto inkIn = [&](int line, QRgb colour, int tolerance) {
        QRect box;
        for (int y = line * lineHeight; y < (line + 1) * lineHeight; ++y)
            for (int x = 0; x < probe.Image().width(); ++x)
                if (PixelProbe::Near(probe.At(x, y), colour, tolerance)) box |= QRect(x, y, 1, 1);
        return box;
    };
    for (int message = 0; message < 3; ++message) {
        SCOPED_TRACE(message);
        const QRect sender = inkIn(message * 2, 0x808080, 24);
        const QRect body = inkIn(message * 2 + 1, message == 1 ? Rgb(RGB(0, 128, 0)) : Rgb(RGB(0, 0, 192)), 40);
        ASSERT_FALSE(sender.isEmpty());
        ASSERT_FALSE(body.isEmpty());
        EXPECT_LT(sender.left(), 1 + 13);
        EXPECT_GE(body.left(), 1 + 13);
        EXPECT_LT(body.left(), 1 + 13 + 6);
        EXPECT_TRUE(inkIn(message * 2 + 1, 0x808080, 8).isEmpty());
    }
    probe.SaveIfFailed();
    // The installed CJK font is drawn as the system's font database has it: its file is not scanned again.
    for (int id = 0; id < 64; ++id)
        EXPECT_FALSE(QFontDatabase::applicationFontFamilies(id).contains(QStringLiteral("WenQuanYi Micro Hei"))) << id;
}

}  // namespace
}  // namespace quillo::test
