// The announcement windows' link sentence and page base (see LinkSentence.h).
#include "LinkSentence.h"

#include <algorithm>

#include "UiUtil.h"

using group_pages::Bind;
using group_pages::Container;
using group_pages::Unbind;
using ns_quillo_ui::icontrol;

namespace {

// DT_NOPREFIX keeps an ampersand in a name or group text as an ordinary character.
constexpr UINT kDrawFormat = DT_SINGLELINE | DT_WORDBREAK | DT_EDITCONTROL | DT_NOPREFIX;

// Measures with the font selected in the DC, so the caller has to select the one it will draw
// with.
int TextWidth(HDC dc, const std::wstring& text) {
    SIZE size{};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    return size.cx;
}

// The longest head of the text that fits the width (characters dropped from its end).
std::wstring FittingHead(HDC dc, const std::wstring& text, int width) {
    // Gives the whole text when it fits, and an empty string when not even the first character
    // does or the width is zero or less.
    std::wstring head = text;
    while (!head.empty() && TextWidth(dc, head) > width) head.pop_back();
    return head;
}

// Draws text one line high from (x, top) up to right; the drawn rectangle.
RECT DrawPiece(HDC dc, const std::wstring& text, HFONT font, COLORREF colour, int x, int top, int right,
               UINT extra = 0) {
    // The font and colour stay selected afterwards; paint puts the DC's own back at its end.
    SelectObject(dc, font);
    SetTextColor(dc, colour);
    // The right edge is where the next piece starts. With x 50, a text width of 80 and right 100,
    // the piece is clipped at 100.
    RECT r{x, top, std::min(right, x + TextWidth(dc, text)), top + link_sentence::kLineHeight};
    if (!text.empty()) DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, kDrawFormat | extra);
    return r;
}

}  // namespace

// Draws the pieces from left to right, each starting where the one before ended, and stores the
// link rectangles on the way. hit_test is therefore only as current as the last paint.
void link_sentence::paint(HDC dc, const RECT& rect) {
    const COLORREF oldColour = GetTextColor(dc);
    const int oldMode = SetBkMode(dc, TRANSPARENT);
    HGDIOBJ oldFont = GetCurrentObject(dc, OBJ_FONT);
    // Both fonts are copies of the DC's own and differ from each other only in the underline, so
    // the sentence follows the font of its control.
    LOGFONTW look{};
    GetObjectW(oldFont, sizeof(look), &look);
    HFONT plain = CreateFontIndirectW(&look);
    look.lfUnderline = TRUE;
    HFONT underlined = CreateFontIndirectW(&look);
    const COLORREF link = GetThemeColor(linkColour), text = GetThemeColor(plainColour);

    // tailRect is set only when the group wraps; without this reset an old second line would still
    // answer as a link.
    nameRect = groupRect = tailRect = RECT{};
    int x = rect.left;
    const int line2 = rect.top + kLineHeight;
    if (!prefix.empty()) x = DrawPiece(dc, prefix, plain, text, x, rect.top, rect.right).right;
    nameRect = DrawPiece(dc, name, underlined, link, x, rect.top, rect.right, DT_END_ELLIPSIS);
    x = DrawPiece(dc, middle, plain, text, nameRect.right, rect.top, rect.right).right;
    // FittingHead measures with the selected font, and drawing the middle left the plain one in
    // place.
    SelectObject(dc, underlined);
    const std::wstring head = FittingHead(dc, group, rect.right - x);
    const std::wstring tail = group.substr(head.size());
    groupRect = DrawPiece(dc, head, underlined, link, x, rect.top, rect.right);
    if (!tail.empty()) {
        tailRect = DrawPiece(dc, tail, underlined, link, rect.left, line2, rect.right);
        DrawPiece(dc, closing, plain, text, tailRect.right, line2, rect.right);
    } else {
        SelectObject(dc, plain);
        const std::wstring closingHead = FittingHead(dc, closing, rect.right - groupRect.right);
        DrawPiece(dc, closingHead, plain, 0, groupRect.right, rect.top, rect.right);
        if (closingHead.size() < closing.size())
            DrawPiece(dc, closing.substr(closingHead.size()), plain, 0, rect.left, line2, rect.right);
    }

    SetTextColor(dc, oldColour);
    // The old font goes back first, because a font still selected into a DC must not be deleted.
    SelectObject(dc, oldFont);
    SetBkMode(dc, oldMode);
    DeleteObject(plain);
    DeleteObject(underlined);
}

// PtInRect leaves out the right and bottom edges, so neighbouring pieces do not overlap, and the
// zero rectangles from before the first paint match no point.
int link_sentence::hit_test(POINT client) const {
    if (PtInRect(&nameRect, client)) return 1;
    if (PtInRect(&groupRect, client) || PtInRect(&tailRect, client)) return 2;
    return 0;
}

// ---- link_sentence_page

link_sentence_page::link_sentence_page(int sentenceControl, int portraitControl, std::initializer_list<int> controls)
    : m_sentenceControl(sentenceControl), m_portraitControl(portraitControl), m_controls(controls) {}

link_sentence_page::~link_sentence_page() {
    destroy();
}

HWND link_sentence_page::get_hwnd() const {
    return m_window ? m_window->get_hwnd() : nullptr;
}

icontrol* link_sentence_page::control(int id) const {
    icontrol* container = Container(m_window);
    return container ? container->find_child(id) : nullptr;
}

int link_sentence_page::create_window(const std::wstring& themeFolder, const std::wstring& layout,
                                      ns_quillo_ui::ievent_callback* sink, bool show) {
    m_themeFolder = themeFolder;
    m_sink = sink;
    m_factory = get_factory(nullptr);
    m_window = m_factory->get_builder()->create_window(layout.c_str(), nullptr, nullptr);
    if (m_window == nullptr) return -1;
    // When the window goes by itself, the callback clears m_window, so that hit_test and destroy
    // see null instead of a dead window.
    m_watch.attach(m_window, [this] { m_window = nullptr; });
    for (int id : m_controls) {
        Bind(control(id), m_sink);
        Bind(control(id), this);
    }
    Container(m_window)->set_msg_holder(this);
    if (icontrol* sentence = control(m_sentenceControl)) sentence->set_painter(this);
    if (icontrol* portrait = control(m_portraitControl)) portrait->set_bk_color(L"picture_border_color2");
    m_window->center();
    if (show) m_window->show(SW_SHOW, ns_quillo_ui::kShowActivate);
    return 0;
}

// The rectangles change only when the redraw paints; until then hit tests answer for the former
// sentence.
void link_sentence_page::set_sentence(const std::wstring& name, const std::wstring& group) {
    m_sentence.name = name;
    m_sentence.group = group;
    if (icontrol* sentence = control(m_sentenceControl)) sentence->redraw();
}

void link_sentence_page::set_portrait(HBITMAP bitmap) {
    if (icontrol* portrait = control(m_portraitControl)) {
        portrait->set_bitmap(bitmap, 0xC001);
        portrait->redraw();
    }
}

int link_sentence_page::hit_test(POINT screen) const {
    if (m_window == nullptr) return 0;
    // The stored rectangles are in client coordinates, so the screen point is converted before the
    // test.
    ScreenToClient(m_window->get_hwnd(), &screen);
    return m_sentence.hit_test(screen);
}

// Takes back what create_window registered. It needs m_window until the end, since control() and
// Container look everything up through it.
void link_sentence_page::forget_window() {
    if (m_window == nullptr) return;
    if (icontrol* sentence = control(m_sentenceControl)) sentence->set_painter(nullptr);
    if (icontrol* container = Container(m_window)) container->remove_msg_holder(this);
    for (int id : m_controls) {
        Unbind(control(id), m_sink);
        Unbind(control(id), this);
    }
    m_watch.detach(m_window);
    m_window = nullptr;
}

void link_sentence_page::destroy() {
    if (m_window == nullptr) return;
    // forget_window clears m_window, so the pointer is kept here for the factory. Unbinding first
    // means that the destruction no longer calls into this page.
    ns_quillo_ui::iwindow* window = m_window;
    forget_window();
    m_factory->destroy_window(window, ns_quillo_ui::kDestroyNow);
}

// The dialog's sink answers the controls; the page only paints and sets the cursor.
void link_sentence_page::on_event(unsigned, WPARAM, LPARAM, int&, icontrol*) {}

LRESULT link_sentence_page::on_msg(UINT message, WPARAM, LPARAM lparam, bool&) {
    if (message == WM_MOUSEMOVE || message == WM_MOUSEHOVER) {
        // The casts keep the sign: a coordinate word of 0xFFFF is -1, just outside the client
        // area, and not 65535.
        const POINT at{static_cast<short>(LOWORD(lparam)), static_cast<short>(HIWORD(lparam))};
        SetCursor(LoadCursorW(nullptr, m_sentence.hit_test(at) != 0 ? IDC_HAND : IDC_ARROW));
    }
    return 0;
}

void link_sentence_page::on_paint(HDC dc, const RECT& rect, icontrol* control) {
    if (control && control->get_id() == m_sentenceControl) m_sentence.paint(dc, rect);
}

// A name of exactly 10 characters stays whole, while one of 11 is cut to 9.
std::wstring ShortGroupWindowName(const std::wstring& name) {
    return name.size() > 10 ? name.substr(0, 9) : name;
}
