// The level display (see icon_strip.h).
#include "icon_strip.h"

#include "GroupPageParts.h"

using ns_quillo_ui::icontrol;

namespace {

// Shows either a line of text, painted by the strip itself, or icons managed by m_icons. Both
// public create methods lead to create(), which makes the element and its font. m_text decides
// what is seen: on_paint draws nothing while it is empty, set_text clears the icons and show_icons
// clears the text. m_element turns null when its window goes.
constexpr int kTextLeft = 5;

}  // namespace

icon_strip::~icon_strip() {
    // The element goes with its window; while that lives it must not keep this painter.
    if (m_element) {
        // Detached so that the callback, which captures this strip, cannot run after the strip is
        // gone.
        m_watch.detach(m_element->get_window());
        m_element->set_painter(nullptr);
    }
    if (m_font) DeleteObject(m_font);
}

// Returns 0 on failure too; a null element() tells that nothing was made.
int icon_strip::create(icontrol* parent, const RECT& rect) {
    ns_quillo_ui::ifactory* factory = get_factory(nullptr);
    if (parent == nullptr) return 0;
    m_element = factory->create_control(parent, "control_set", "");
    if (m_element == nullptr) return 0;
    m_watch.attach(m_element->get_window(), [this] { m_element = nullptr; });
    LOGFONTW face{};
    GetObjectW(GetStockObject(SYSTEM_FONT), sizeof(face), &face);
    HDC dc = GetDC(m_element->get_hwnd());
    // A negative height asks for character height: 9 points give -12 at 96 dpi and -18 at 144 dpi.
    face.lfHeight = -MulDiv(9, GetDeviceCaps(dc, LOGPIXELSY), 72);
    ReleaseDC(m_element->get_hwnd(), dc);
    face.lfWidth = 0;
    face.lfWeight = FW_NORMAL;
    wcscpy(face.lfFaceName, L"宋体");
    m_font = CreateFontIndirectW(&face);
    // QuilloUI keeps the handle without owning it: the strip deletes it.
    m_element->set_font(m_font);
    m_element->move(rect);
    m_icons.attach(factory, parent, m_element);
    return 0;
}

int icon_strip::create_in_page(icontrol* page, const RECT& rect, int) {
    return create(page, rect);
}

int icon_strip::create_in_window(ns_quillo_ui::iwindow* window, const RECT& rect, int) {
    return create(window ? window->get_root() : nullptr, rect);
}

int icon_strip::set_text(const std::wstring& text) {
    // Hides the icons and clears the element's own text, which the painter draws instead.
    m_icons.set_text(L"");
    m_text = text;
    if (m_element == nullptr) return 0;
    m_element->set_painter(this);
    m_element->redraw();
    return 0;
}

int icon_strip::show_icons(const std::vector<INT_PTR>& icons, int spacing) {
    // The painter may stay attached, since on_paint returns at once for empty text.
    m_text.clear();
    return m_icons.set_icons(icons, spacing);
}

void icon_strip::on_paint(HDC dc, const RECT& rect, icontrol*) {
    if (m_text.empty()) return;
    RECT r = rect;
    r.left += kTextLeft;
    const COLORREF oldColour = SetTextColor(dc, RGB(0, 0, 0));
    const int oldMode = SetBkMode(dc, TRANSPARENT);
    // Without a font of its own the strip draws in whatever font the DC holds.
    HGDIOBJ oldFont = m_font ? SelectObject(dc, m_font) : nullptr;
    DrawTextW(dc, m_text.c_str(), static_cast<int>(m_text.size()), &r,
              DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX);
    if (oldFont) SelectObject(dc, oldFont);
    SetBkMode(dc, oldMode);
    SetTextColor(dc, oldColour);
}
