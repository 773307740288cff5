// What users see, grabbed from the Qt backend and compared with the committed reference pictures: the sample
// layout, a button's four states, anchors after a resize, a painter's drawing under a control's text.
#include <QApplication>
#include <QPainter>

#include "QuilloUiTest.h"
#include "tests/support/PixelProbe.h"
#include "tests/support/ReferencePicture.h"

namespace quillo::test {
namespace {

class QuilloUiPixels : public QuilloUi {};

TEST_F(QuilloUiPixels, TheSampleLayoutMatchesItsReferencePicture) {
    auto* w = factory->get_builder()->create_window((themeDir / "config/samples/all_kinds.xml").wstring().c_str(),
                                                    nullptr, nullptr);
    ASSERT_TRUE(w);
    windows.push_back(w);
    hwnds[w] = w->get_hwnd();
    Find(w, 13)->set_value(60);
    Show(w, 0, 0);
    // No blinking caret in the picture.
    if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
    ExpectMatchesReference(Grab(w), "QuilloUi.Sample");
    // The viewer's rendering shows the same controls.
    QImage rendered;
    ASSERT_TRUE(qquilloui::RenderWindow(w, &rendered));
    PixelProbe(rendered).Save("QuilloUi.SampleRendered");
    EXPECT_EQ(rendered.size(), QSize(420, 360));
}

TEST_F(QuilloUiPixels, AButtonShowsItsFourStates) {
    auto* w = Make(Window("<control kind=\"button\" id=\"1\" rect=\"10,10,80,24\" text=\"确定\"/>", 100, 44));
    Show(w, 200, 200);
    auto* button = Find(w, 1);
    QImage states(100, 44 * 4, QImage::Format_RGB32);
    QPainter painter(&states);
    painter.drawImage(0, 0, Grab(w));  // normal
    const POINT p = Centre(button);
    input.MoveTo(p.x, p.y);
    painter.drawImage(0, 44, Grab(w));  // hover
    input.Press(p.x, p.y);
    painter.drawImage(0, 88, Grab(w));  // pressed
    input.Release(p.x, p.y);
    input.MoveTo(790, 590);
    button->enable(false);
    painter.drawImage(0, 132, Grab(w));  // disabled
    painter.end();
    ExpectMatchesReference(states, "QuilloUi.ButtonStates");
    const PixelProbe probe(states);
    EXPECT_NE(probe.At(30, 12), probe.At(30, 44 + 12));
    EXPECT_NE(probe.At(30, 44 + 12), probe.At(30, 88 + 12));
    EXPECT_NE(probe.At(30, 12), probe.At(30, 132 + 12));
}

TEST_F(QuilloUiPixels, AnchorsFollowAResize) {
    auto* w = Make(Window("<control kind=\"panel\" id=\"1\" rect=\"10,10,100,50\" anchor=\"15\" bk_color=\"#FF0000\"/>"
                          "<control kind=\"panel\" id=\"2\" rect=\"10,70,100,20\" anchor=\"13\" bk_color=\"#0000FF\"/>"
                          "<control kind=\"panel\" id=\"3\" rect=\"150,10,40,20\" anchor=\"6\" bk_color=\"#00FF00\"/>",
                          200, 100));
    Show(w, 0, 0);
    SetWindowPos(w->get_hwnd(), nullptr, 0, 0, 260, 140, SWP_NOMOVE | SWP_NOZORDER);
    RECT r;
    Find(w, 1)->get_rect(r);
    EXPECT_EQ(r.right, 170);
    EXPECT_EQ(r.bottom, 100);
    Find(w, 2)->get_rect(r);
    EXPECT_EQ(r.top, 110);
    EXPECT_EQ(r.right, 170);
    EXPECT_EQ(r.bottom - r.top, 20);
    Find(w, 3)->get_rect(r);
    EXPECT_EQ(r.left, 210);
    EXPECT_EQ(r.top, 10);
    const QImage picture = Grab(w);
    ExpectMatchesReference(picture, "QuilloUi.Anchors");
    const PixelProbe probe(picture);
    EXPECT_EQ(probe.At(165, 95), 0xFF0000u);
    EXPECT_EQ(probe.At(165, 125), 0x0000FFu);
    EXPECT_EQ(probe.At(245, 15), 0x00FF00u);
}

// Fills the control's rectangle yellow.
class Fill : public ns_quillo_ui::ipainter {
public:
    void on_paint(HDC dc, const RECT& rect, ns_quillo_ui::icontrol*) override {
        HBRUSH brush = CreateSolidBrush(RGB(255, 255, 0));
        FillRect(dc, &rect, brush);
        DeleteObject(brush);
    }
};

TEST_F(QuilloUiPixels, APaintersDrawingLiesUnderTheControlsText) {
    auto* w = Make(Window("<control kind=\"static\" id=\"1\" rect=\"10,10,120,30\" text=\"草稿 Draft\" "
                          "font=\"Microsoft YaHei,14,bold\" text_color=\"#000000\"/>",
                          140, 50));
    Fill fill;
    Find(w, 1)->set_painter(&fill);
    Show(w, 0, 0);
    const QImage picture = Grab(w);
    ExpectMatchesReference(picture, "QuilloUi.PainterUnderText");
    const PixelProbe probe(picture);
    EXPECT_EQ(probe.At(12, 38), 0xFFFF00u);  // the painter's yellow where there is no text
    const QRect ink = probe.InkBox(0xFFFF00u, 40).intersected(QRect(10, 10, 120, 30));
    EXPECT_FALSE(ink.isEmpty());  // the text drawn over it
}

}  // namespace
}  // namespace quillo::test

namespace quillo::test {
namespace {

LRESULT CALLBACK GreenProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        RECT r;
        GetClientRect(hwnd, &r);
        HBRUSH brush = CreateSolidBrush(RGB(0, 160, 0));
        FillRect(dc, &r, brush);
        DeleteObject(brush);
        EndPaint(hwnd, &ps);
        return 0;
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

TEST_F(QuilloUiPixels, AWinctlsNativeChildFollowsItsControl) {
    auto* w = Make(Window("<control kind=\"panel\" id=\"1\" rect=\"0,0,200,100\" anchor=\"15\" bk_color=\"#DDDDDD\">"
                          "<control kind=\"winctl\" id=\"2\" rect=\"10,10,60,30\"/></control>",
                          200, 100));
    Show(w, 0, 0);
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = GreenProc;
    wc.lpszClassName = L"QuilloUiTestGreen";
    RegisterClassExW(&wc);
    HWND child = CreateWindowExW(0, L"QuilloUiTestGreen", L"", WS_CHILD, 0, 0, 1, 1, w->get_hwnd(), nullptr, nullptr, nullptr);
    Find(w, 2)->host_window(child);
    Find(w, 2)->move(RECT{120, 50, 180, 90}, 1);
    const QImage picture = Grab(w);
    ExpectMatchesReference(picture, "QuilloUi.WinctlFollows");
    const PixelProbe probe(picture);
    EXPECT_EQ(probe.At(150, 70), 0x00A000u);
    EXPECT_EQ(probe.At(30, 20), 0xDDDDDDu);
    Find(w, 2)->show(false);
    EXPECT_EQ(PixelProbe(Grab(w)).At(150, 70), 0xDDDDDDu);
}

}  // namespace
}  // namespace quillo::test
