/*
 * Stacks collapsible sections, works out where the headers and the open body go, and turns clicks
 * on headers into a change of section. Adding or opening a section, changing the header height and
 * resizing all lead to relayout, which places the open body and hides the others. HeaderRect
 * computes header positions on demand for both painting and hit testing, so the two agree. Both
 * calculations depend on open_ and headerHeight_. Hover and press are kept as section indexes in
 * hot_ and pressed_, with -1 for no header.
 */
#include "Drawer.h"

#include <QPainter>

#include <algorithm>

#include "Common.h"
#include "Factory.h"

namespace quilloui {

using namespace ns_quillo_ui;

Drawer::Drawer(Window* window, Control* parent, const KindInfo* kind, std::string name, int id)
    : Control(window, parent, kind, std::move(name), id) {}

// Makes an empty panel as the body and returns it, so the caller can fill it with controls.
// AddChild takes the panel first, because a section holds only a plain pointer to its body.
icontrol* Drawer::add_section(const wchar_t* text) {
    if (!OnUiThread("idrawer::add_section")) return nullptr;
    static const KindInfo* panel = FindKind("panel");
    Control* body = AddChild(std::make_unique<Control>(window_, this, panel, std::string(), 0));
    AdoptSection(body, text);
    return body;
}

void Drawer::AdoptSection(Control* body, const wchar_t* text) {
    body->anchor_ = kAnchorLeft | kAnchorTop | kAnchorRight | kAnchorBottom;
    Section section;
    section.body = body;
    section.text = text ? text : L"";
    sections_.push_back(section);
    // open_ starts at -1, so the first section added opens by itself and later ones leave the
    // choice alone.
    if (open_ < 0) open_ = 0;
    relayout();
}

icontrol* Drawer::get_section(int index) {
    return index >= 0 && index < get_section_count() ? sections_[static_cast<size_t>(index)].body : nullptr;
}

int Drawer::get_section_index(icontrol* section) {
    for (size_t i = 0; i < sections_.size(); ++i)
        if (section && sections_[i].body == section) return static_cast<int>(i);
    return -1;
}

bool Drawer::set_section_text(int index, const wchar_t* text) {
    if (index < 0 || index >= get_section_count()) return false;
    sections_[static_cast<size_t>(index)].text = text ? text : L"";
    redraw();
    return true;
}

std::wstring Drawer::get_section_text(int index) {
    return index >= 0 && index < get_section_count() ? sections_[static_cast<size_t>(index)].text : std::wstring();
}

bool Drawer::set_section_images(int index, const wchar_t* normal, const wchar_t* hover, const wchar_t* pressed,
                                const wchar_t* disabled) {
    if (index < 0 || index >= get_section_count()) return false;
    const wchar_t* given[4] = {normal, hover, pressed, disabled};
    for (int i = 0; i < 4; ++i) sections_[static_cast<size_t>(index)].images[i] = given[i] ? given[i] : L"";
    redraw();
    return true;
}

// The painter is kept as a plain pointer and called on each paint, so it must outlive its use
// here. Null brings back the default text.
bool Drawer::set_section_painter(int index, idrawer_painter* painter) {
    if (index < 0 || index >= get_section_count()) return false;
    sections_[static_cast<size_t>(index)].painter = painter;
    redraw();
    return true;
}

void Drawer::set_header_height(int height) {
    // Out-of-range heights are pulled in, so 500 becomes 200 and -5 becomes 0. At 0 the header
    // rectangles are empty and no point hits them.
    headerHeight_ = std::clamp(height, 0, 200);
    relayout();
}

bool Drawer::open_section(int index) {
    if (index < 0 || index >= get_section_count()) return false;
    open_ = index;
    relayout();
    return true;
}

// With three sections, 24-pixel headers, a height of 300 and section 1 open, the headers start at
// 0, 24 and 276 below the drawer's top.
RECT Drawer::HeaderRect(int index) const {
    const RECT r = WindowRect();
    const int count = static_cast<int>(sections_.size());
    // Headers up to the open section sit at the top, the rest at the bottom.
    const int top = index <= open_ ? r.top + index * headerHeight_ : r.bottom - (count - index) * headerHeight_;
    return RECT{r.left, top, r.right, top + headerHeight_};
}

void Drawer::relayout() {
    const int width = rect_.right - rect_.left, height = rect_.bottom - rect_.top;
    const int count = static_cast<int>(sections_.size());
    for (int i = 0; i < count; ++i) {
        Control* body = sections_[static_cast<size_t>(i)].body;
        const bool open = i == open_;
        if (open) {
            const int top = (open_ + 1) * headerHeight_;
            // Each header below the open one takes its height off the bottom: 300 - (3 - 1 - 1) *
            // 24 = 276. The max keeps a drawer too short for its headers from giving the body a
            // negative height.
            const int bottom = std::max(top, height - (count - 1 - open_) * headerHeight_);
            body->move(RECT{0, top, width, bottom}, 0);
        }
        // show is called only on a change of visibility. Closed bodies are not moved, so they get
        // their current size when next opened.
        if (body->visible_ != open) body->show(open);
    }
    redraw();
}

int Drawer::HeaderAt(POINT client) const {
    for (int i = 0; i < static_cast<int>(sections_.size()); ++i) {
        const RECT header = HeaderRect(i);
        if (PtInRect(&header, client)) return i;
    }
    return -1;
}


bool Drawer::ItemMouse(UINT message, POINT p, WPARAM) {
    switch (message) {
    case WM_MOUSEMOVE: {
        const int hot = HeaderAt(p);
        if (hot != hot_) {
            hot_ = hot;
            redraw();
        }
        return true;
    }
    case WM_LBUTTONDOWN:
    // The second press of a quick double click arrives as this message, so it must count as a
    // press too.
    case WM_LBUTTONDBLCLK:
        pressed_ = HeaderAt(p);
        redraw();
        return true;
    case WM_LBUTTONUP: {
        const int at = HeaderAt(p);
        // A section opens only when press and release hit the same header. The check on at is
        // needed because a press and release outside all headers would compare -1 with -1.
        if (at >= 0 && at == pressed_) open_section(at);
        pressed_ = -1;
        redraw();
        return true;
    }
    default: return false;
    }
}

void Drawer::MouseLeft() {
    hot_ = -1;
    redraw();
}

void Drawer::PaintSelf(HDC dc, QPainter* painter, const RECT& r) {
    if (bkColour_) painter->fillRect(Qr(r), Qc(*bkColour_));
    Resources& theme = window_->Owner()->Theme();
    for (int i = 0; i < static_cast<int>(sections_.size()); ++i) {
        const Section& section = sections_[static_cast<size_t>(i)];
        const RECT header = HeaderRect(i);
        // The number indexes images in the order set_section_images stores them: 0 normal, 1
        // hover, 2 pressed, 3 disabled. Disabled wins over pressed, and pressed over hover. A
        // state without a path uses the normal image.
        const int state = !is_enabled() ? 3 : pressed_ == i && window_->Pressed() == this ? 2 : hot_ == i ? 1 : 0;
        const std::wstring& path = section.images[state].empty() ? section.images[0] : section.images[state];
        const QImage& image = theme.Image(path);
        if (!image.isNull()) {
            painter->drawImage(Qr(header), image);
        } else {
            painter->fillRect(Qr(header), state == 1 ? QColor(0xE5, 0xF1, 0xFB) : QColor(0xEE, 0xF3, 0xFA));
            painter->setPen(QColor(0xC5, 0xD3, 0xE6));
            painter->drawLine(header.left, header.bottom - 1, header.right, header.bottom - 1);
        }
        if (section.painter) {
            // The custom painter may change fonts, colours or clipping, so the device context is
            // saved and restored around it. It replaces only the default text, as the header
            // background is already drawn.
            const int saved = SaveDC(dc);
            section.painter->paint_header(dc, header.left, header.top, header.right, header.bottom, section.text.c_str(),
                                          section.body);
            RestoreDC(dc, saved);
            continue;
        }
        HGDIOBJ oldFont = SelectObject(dc, Font());
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, TextColour(false));
        RECT text = {header.left + 10, header.top, header.right - 10, header.bottom};
        DrawTextW(dc, section.text.c_str(), -1, &text, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
        SelectObject(dc, oldFont);
    }
}

}  // namespace quilloui
