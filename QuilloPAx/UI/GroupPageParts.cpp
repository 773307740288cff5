// Pieces of the group windows' pages (see GroupPageParts.h).
#include "GroupPageParts.h"

#include <gdiplus.h>

#include <map>
#include <memory>

#include "SharedControls.h"
#include "UiUtil.h"

using ns_quillo_ui::icontrol;

namespace group_pages {
namespace {

constexpr unsigned kMultiLineStyle = 0x201004;  // several lines, Enter makes a new line, vertical scroll bar

// Draws the left cap, the middle repeated and the right cap of the button's state (normal or disabled: the
// painter hears no hover) over the face QuilloUI drew.
class three_part_painter final : public ns_quillo_ui::ipainter {
  public:
    // Scales the three pieces to the rectangle's height; the caps keep their own widths and the
    // middle is stretched over what they leave. For a rectangle from x = 10 to 110 and caps 6
    // wide, the middle starts at 16 and is 88 wide, and the right cap starts at 104.
    void on_paint(HDC dc, const RECT& rect, icontrol* control) override {
        const wchar_t* state = control && !control->is_enabled() ? L"disabled" : L"normal";
        Gdiplus::Image* left = Image(L"buttonleft_", state);
        Gdiplus::Image* middle = Image(L"buttonmiddle_", state);
        Gdiplus::Image* right = Image(L"buttonright_", state);
        // All three pieces or none: if one cannot be loaded, the face already drawn stays as it
        // is.
        if (!left || !middle || !right) return;
        Gdiplus::Graphics graphics(dc);
        const int height = rect.bottom - rect.top;
        const int leftWidth = static_cast<int>(left->GetWidth());
        const int rightWidth = static_cast<int>(right->GetWidth());
        graphics.DrawImage(left, Gdiplus::Rect(rect.left, rect.top, leftWidth, height));
        graphics.DrawImage(middle, Gdiplus::Rect(rect.left + leftWidth, rect.top,
                                                 rect.right - rect.left - leftWidth - rightWidth, height));
        graphics.DrawImage(right, Gdiplus::Rect(rect.right - rightWidth, rect.top, rightWidth, height));
    }

  private:
    // Gives a picture that the map owns, or null when it cannot be used. Callers must not delete
    // it.
    Gdiplus::Image* Image(const std::wstring& part, const wchar_t* state) {
        const std::wstring name = part + state;
        auto& image = m_images[name];
        // An empty slot means not tried yet. A failed load keeps its Image object, so a missing
        // file is read once and each later paint gets null from the status check below.
        if (!image) {
            const std::wstring folder = get_factory(nullptr)->get_resources()->get_folder();
            image.reset(new Gdiplus::Image((folder + L"/xresource/" + name + L".png").c_str()));
        }
        return image->GetLastStatus() == Gdiplus::Ok && image->GetWidth() > 0 ? image.get() : nullptr;
    }

    std::map<std::wstring, std::unique_ptr<Gdiplus::Image>> m_images;
};

// One painter serves every button, so each picture is decoded once. It is never deleted, which
// also keeps its GDI+ images from being destroyed at process exit, when GDI+ may already be shut
// down.
three_part_painter& ThreePartPainter() {
    static three_part_painter* painter = new three_part_painter;  // lives as long as the buttons may paint
    return *painter;
}

// Both pointers are borrowed: whoever sets a painter keeps it alive until it is replaced or
// cleared.
ns_quillo_ui::idrawer_painter* g_drawerButtonPainter = nullptr;
ns_quillo_ui::ipainter* g_tabPainter = nullptr;

}  // namespace

// The handler is stored before the callback is added, so an event that comes at once finds it. A
// second attach replaces the handler.
void window_watch::attach(ns_quillo_ui::iwindow* window, std::function<void()> gone) {
    m_gone = std::move(gone);
    if (window) window->get_event_source()->add_callback(this);
}

// Only the registration ends here; m_gone keeps its function and whatever that captured.
void window_watch::detach(ns_quillo_ui::iwindow* window) {
    if (window) window->get_event_source()->remove_callback(this);
}

void window_watch::on_event(unsigned message, WPARAM, LPARAM, int&, icontrol* control) {
    // Events of controls arrive here too, with the control filled in; a null control marks the
    // window's own.
    if (control != nullptr || message != ns_quillo_ui::kEventWindowGone || !m_gone) return;
    const std::function<void()> gone = m_gone;  // the page may go with its watch inside
    gone();
}

// Falls back to the root when no control has the name, so the result is null only for a null root.
icontrol* Container(icontrol* root) {
    if (root == nullptr) return nullptr;
    if (root->get_name() == "container") return root;
    icontrol* found = root->find("container");
    return found ? found : root;
}

icontrol* Container(ns_quillo_ui::iwindow* window) {
    return window ? Container(window->get_root()) : nullptr;
}

void Bind(icontrol* control, ns_quillo_ui::ievent_callback* callback) {
    if (control && callback && control->get_event_source())
        control->get_event_source()->add_callback(callback);
}

void Unbind(icontrol* control, ns_quillo_ui::ievent_callback* callback) {
    if (control && callback && control->get_event_source())
        control->get_event_source()->remove_callback(callback);
}

// The state images are the middle piece alone. They are what shows when the painter finds a piece
// missing and draws nothing.
void SkinThreePartButton(icontrol* button) {
    if (button == nullptr) return;
    button->set_state_images(L"xresource\\buttonmiddle_normal.png", L"xresource\\buttonmiddle_hover.png",
                             L"xresource\\buttonmiddle_down.png", L"xresource\\buttonmiddle_disabled.png");
    button->set_painter(&ThreePartPainter());
}

void SkinImageButton(icontrol* button) {
    SkinButton(button);
}

void SkinRadio(icontrol* radio) {
    if (radio)
        radio->set_state_images(L"xresource\\radio_nomal.png", L"xresource\\radio_over.png",
                                L"xresource\\radio_over.png", L"xresource\\radio_disable.png");
}

void SkinCheckBox(icontrol* check) {
    if (check)
        check->set_state_images(L"xresource\\notchecked.png", L"xresource\\notchecked.png",
                                L"xresource\\notchecked.png", L"xresource\\notCheckedDisable.png");
}

void SetTextColours(icontrol* control, const wchar_t* name) {
    if (control == nullptr) return;
    control->set_text_color(name);
    control->set_hover_color(name);
}

// set_state takes the bits to add, then the bits to remove. Both go in one call because the two
// states exclude each other.
void SetSelected(icontrol* control, bool selected) {
    if (control == nullptr) return;
    if (selected)
        control->set_state(ns_quillo_ui::kStateSelected, ns_quillo_ui::kStateNotSelected);
    else
        control->set_state(ns_quillo_ui::kStateNotSelected, ns_quillo_ui::kStateSelected);
}

// A null control counts as not selected.
bool IsSelected(icontrol* control) {
    return control && (control->get_state() & ns_quillo_ui::kStateSelected);
}

void SetMultiLine(icontrol* edit, int limit) {
    if (edit == nullptr) return;
    edit->set_style(kMultiLineStyle);
    edit->set_limit(limit);
}

// The background is used only when turning read-only on. Turning it off always writes white, not
// the colour the edit had before.
void SetReadOnly(icontrol* edit, bool readOnly, const wchar_t* background) {
    if (edit == nullptr) return;
    if (readOnly) {
        edit->set_state(ns_quillo_ui::kStateReadOnly, 0);
        edit->set_bk_color(background);
    } else {
        edit->set_state(0, ns_quillo_ui::kStateReadOnly);
        edit->set_bk_color(L"#FFFFFF");
    }
}

// Each rectangle is relative to the parent, so the origins of all ancestors are added up. A
// control at (5, 5)-(25, 15) in a panel at (10, 20), whose root is at (0, 0), gives (15, 25)-(35,
// 35). A null control gives an empty rectangle.
RECT WindowRect(icontrol* control) {
    RECT r{};
    if (control == nullptr) return r;
    control->get_rect(r);
    for (icontrol* p = control->get_parent(); p; p = p->get_parent()) {
        RECT pr{};
        p->get_rect(pr);
        OffsetRect(&r, pr.left, pr.top);
    }
    return r;
}

void SetLine(icontrol* control, const std::wstring& text) {
    if (control) control->set_text(text.c_str(), 1);
}

void SetPortrait(icontrol* picture, HBITMAP bitmap) {
    if (picture == nullptr) return;
    picture->set_bitmap(bitmap, ns_quillo_ui::kImageStretchedFill);
    picture->redraw();
}

// The title is kept twice, as the system's window text and in the layout's own "caption" control,
// and both must change together. A layout without that control gets the window text alone.
void SetCaption(ns_quillo_ui::iwindow* window, const std::wstring& text) {
    if (window == nullptr) return;
    SetWindowTextW(window->get_hwnd(), text.c_str());
    if (icontrol* caption = Container(window)->find("caption")) caption->set_text(text.c_str());
    InvalidateRect(window->get_hwnd(), nullptr, TRUE);
}

HWND ShowInputError(HWND window, const RECT& rect, const std::wstring& text) {
    return ShowBalloonTip(L"输入错误", text, window, rect, 3);
}

}  // namespace group_pages

bool DrawSelectionBackground(HDC dc, const RECT& rect) {
    DrawImageBar(GetSelectionBarImage(), dc, rect);
    return true;
}

// Each call replaces both painters, so passing null for one clears it even when only the other was
// meant to change.
void SetSettingsPainters(ns_quillo_ui::idrawer_painter* drawerButton, ns_quillo_ui::ipainter* tab) {
    group_pages::g_drawerButtonPainter = drawerButton;
    group_pages::g_tabPainter = tab;
}

// Callers must expect null here, which means no painter has been set.
ns_quillo_ui::idrawer_painter* GetDrawerButtonPainter() {
    return group_pages::g_drawerButtonPainter;
}
ns_quillo_ui::ipainter* GetSettingsTabPainter() {
    return group_pages::g_tabPainter;
}
