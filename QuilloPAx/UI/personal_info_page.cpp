// The personal information window's frame (see personal_info_page.h).
#include "personal_info_page.h"

#include "GroupPageParts.h"
#include "UiUtil.h"

using ns_quillo_ui::icontrol;

namespace {

// Used for each of the three state images of the selected tab button, so its picture stays the
// same whatever its state.
constexpr const wchar_t* kSelectedTab = L"xresource\\settingbg_sel.png";
constexpr int kCaptionOffset = 5, kHeaderTextLeft = 5;

// Starts from the stock system font, so the fields not set here, such as the character set, keep
// that font's values. A negative height asks GDI for a character height of 12 units, and width 0
// lets it choose the matching width. The caller owns the returned font.
HFONT TabFont(int weight) {
    LOGFONTW font{};
    GetObjectW(GetStockObject(SYSTEM_FONT), sizeof(font), &font);
    font.lfHeight = -12;
    font.lfWidth = 0;
    font.lfWeight = weight;
    wcscpy(font.lfFaceName, L"宋体");
    return CreateFontIndirectW(&font);
}

}  // namespace

personal_info_page::~personal_info_page() {
    // The window is ended before the fonts are deleted, because the tab buttons were given these
    // handles.
    end(this);
    for (HFONT font : {m_normalFont, m_boldFont})
        if (font) DeleteObject(font);
}

// Nothing after build runs if it fails. The order below matters: show_tab needs the button
// pointers, both tab pages and both fonts, so it is called only once all of them are set.
bool personal_info_page::create(const std::wstring& theme_path, const std::wstring& layout_path) {
    if (!build(layout_path, nullptr, this)) return false;
    const HWND frame = hwnd();
    SetWindowLongW(frame, GWL_STYLE, GetWindowLongW(frame, GWL_STYLE) | WS_CAPTION | WS_SYSMENU);
    m_window->set_min_size(kWidth, kHeight);
    // Ids index the array directly, so the highest, kFramePanel at 101, sets its size of 102. The
    // lookup comes before the tab pages are created, since their controls can carry the same ids.
    for (int id : {kAdvancedTab, kClose, kHeader, kBasicTab, kSave, 3, kFramePanel})
        m_controls[id] = control(id);
    if (icontrol* caption = group_pages::Container(m_window)->find("caption")) caption->set_painter(this);

    m_basic.create(m_window, theme_path + L"config\\personal_info\\personal_info_basic.xml", kTabRect);
    m_advanced.create(m_window, theme_path + L"config\\personal_info\\personal_info_advanced.xml", kTabRect);
    if (icontrol* tab = m_advanced.window()) tab->show(false);

    m_boldFont = TabFont(FW_HEAVY);
    m_normalFont = TabFont(FW_NORMAL);
    if (icontrol* header = m_controls[kHeader]) {
        header->set_state_images(L"xresource\\settingbg_on.png", L"xresource\\settingbg_down.png",
                                 L"xresource\\settingbg_down.png", nullptr);
        header->set_text_color(L"drawer_setting_btn_text_color1");
        // The painter draws the header's text: QuilloUI draws none.
        m_headerText = header->get_text();
        header->set_text(L"");
        header->set_painter(this);
    }
    for (int id : {kSave, kClose})
        if (icontrol* button = m_controls[id]) {
            group_pages::SkinImageButton(button);
            button->set_text_color(L"button_text_color1");
        }
    if (icontrol* panel = m_controls[kFramePanel]) panel->set_bk_color(L"control_set_framerect_color4");
    show_tab(true);
    m_window->center();
    m_window->show(SW_SHOW, ns_quillo_ui::kShowActivate);
    return true;
}

// The two buttons share one text colour; the selected one stands out by its image and heavier
// font. The old tab button is reset first, then the pages are switched to match. The current tab
// is not recorded anywhere.
void personal_info_page::show_tab(bool basic) {
    icontrol* shown = m_controls[basic ? kBasicTab : kAdvancedTab];
    icontrol* other = m_controls[basic ? kAdvancedTab : kBasicTab];
    if (other) {
        other->set_state_images(nullptr, nullptr, nullptr, nullptr);
        other->set_font(m_normalFont);
        other->set_text_color(L"button_text_color2");
    }
    if (shown) {
        shown->set_state_images(kSelectedTab, kSelectedTab, kSelectedTab, nullptr);
        shown->set_font(m_boldFont);
        shown->set_text_color(L"button_text_color2");
    }
    if (icontrol* tab = m_advanced.window()) tab->show(!basic);
    if (icontrol* tab = m_basic.window()) tab->show(basic);
    if (m_window) m_window->redraw();
}

// The window text is the only store of the title: on_paint reads it back for the caption, so the
// window must be redrawn after a change.
void personal_info_page::set_title(const std::wstring& text) {
    if (m_window == nullptr) return;
    SetWindowTextW(hwnd(), text.c_str());
    m_window->redraw();
}

// The name is read while the basic tab's controls still exist. Closing comes last, because the
// window's end may lead the owner to release this page.
void personal_info_page::save() {
    const std::wstring localName = m_basic.local_name();
    if (m_events.save_local_name) m_events.save_local_name(m_contactId, localName);
    m_basic.save_online_notify();
    destroy();
}

void personal_info_page::destroy() {
    // The window's end reaches the page, which tells its owner.
    if (m_window) get_factory(nullptr)->destroy_window(m_window, ns_quillo_ui::kDestroyNow);
}

void personal_info_page::on_event(unsigned message, WPARAM, LPARAM, int&, icontrol* c) {
    // The handler and contact id are captured by value, so the call does not depend on the page's
    // members if its owner lets the page go.
    if (window_event(c, message, [gone = m_events.gone, contact = m_contactId] {
            if (gone) gone(contact);
        }))
        return;
    if (message != ns_quillo_ui::kEventCommand) return;
    if (c == m_controls[kBasicTab])
        show_basic_tab();
    else if (c == m_controls[kAdvancedTab])
        show_advanced_tab();
    else if (c == m_controls[kSave])
        save();
    else if (c == m_controls[kClose])
        destroy();
}

// The page paints two controls: the header button, and the caption, which is whatever else arrives
// here.
void personal_info_page::on_paint(HDC dc, const RECT& rect, icontrol* c) {
    if (c == nullptr || m_window == nullptr) return;
    RECT r = rect;
    SetBkMode(dc, TRANSPARENT);
    if (c == m_controls[kHeader]) {
        // The header's own text, on one line.
        const std::wstring& text = m_headerText;
        r.left += kHeaderTextLeft;
        SetTextColor(dc, GetThemeColor("drawer_setting_btn_text_color1"));
        DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, DT_SINGLELINE | DT_VCENTER | DT_LEFT);
        return;
    }
    // Room for 256 characters and the terminator; a longer title is cut.
    wchar_t title[257] = {};
    GetWindowTextW(hwnd(), title, 257);
    // Shifts the whole rectangle, keeping its size: a corner at (0, 0) moves to (5, 5). The header
    // above moves only its left edge.
    OffsetRect(&r, kCaptionOffset, kCaptionOffset);
    m_captionDrawer.set_text_color(GetThemeColor("title_font"));
    m_captionDrawer.draw_text(title, dc, r);
}
