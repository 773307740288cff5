/*
 * Shows the scheduled messages in a window of their own, with a list and a painted line of totals.
 * show builds the window, or raises it while it is open; callers then bind their callback and
 * supply rows, total and page text. on_event reacts only to the window's end, through
 * forget_window, after which show builds a new window. The font outlives the window and is freed
 * with the object.
 */
#include "schedual_sms_manager_page.h"

#include <cwchar>

#include "QuilloPAx/UI/SharedControls.h"
#include "QuilloPAx/UI/UiUtil.h"
#include "schedual_sms_input_tip_page.h"

using ns_quillo_ui::icontrol;

namespace {

struct Column {
    const wchar_t* title;
    int width;
};
// add_row fills cells 0 to 3 by number, so a change of order here must be made there too.
constexpr Column kColumns[] = {{L"选中", 40}, {L"收信人", 100}, {L"发送时间", 130}, {L"短信内容", 316}};

std::wstring HexColour(COLORREF c) {
    // Seven characters and the terminating null fill the buffer exactly. A COLORREF keeps red in
    // its lowest byte, so 0x00102030 gives #302010.
    wchar_t text[8];
    std::swprintf(text, 8, L"#%02X%02X%02X", GetRValue(c), GetGValue(c), GetBValue(c));
    return text;
}

}  // namespace

schedual_sms_manager_page::schedual_sms_manager_page() = default;

schedual_sms_manager_page::~schedual_sms_manager_page() {
    if (window) {
        ns_quillo_ui::iwindow* ending = window;
        ending->get_event_source()->remove_callback(&end_sink_);
        // Callbacks and painter are taken off while slots() still leads to the controls;
        // forget_window then sets those pointers to null. That is why the window itself is kept in
        // ending until it is destroyed.
        for (icontrol** c : slots())
            if (*c) (*c)->get_event_source()->remove_callback(this);
        if (summary) summary->set_painter(nullptr);
        forget_window();
        factory->destroy_window(ending, ns_quillo_ui::kDestroyNow);
    }
    if (font_) DeleteObject(font_);
}

// Clears pointers and destroys nothing, so it suits a window that is already ending as well as the
// destructor, which destroys the window itself afterwards.
void schedual_sms_manager_page::forget_window() {
    window = nullptr;
    for (icontrol** c : slots()) *c = nullptr;
    is_open = false;
}

bool schedual_sms_manager_page::show(const std::wstring& layout_path) {
    if (is_open && window) {
        window->show(SW_SHOWNORMAL, ns_quillo_ui::kShowActivate);
        BringWindowToTop(window->get_hwnd());
        return true;
    }
    factory = get_factory(nullptr);
    window = factory->get_builder()->create_window(layout_path.c_str(), nullptr, nullptr);
    if (window == nullptr) return false;
    SetWindowLongPtrW(window->get_hwnd(), GWL_STYLE,
                      GetWindowLongPtrW(window->get_hwnd(), GWL_STYLE) | WS_CAPTION | WS_SYSMENU);
    icontrol* container = window->get_root();
    // Ids are matched to slots() by position alone: a change of order or number there needs the
    // same change here, and the array must not be shorter than slots().
    const int ids[] = {213, 211, 209, 207, 212, 206, 205, 210, 214, 208, 204};
    const auto all = slots();
    for (size_t i = 0; i < all.size(); ++i) {
        *all[i] = container->find_child(ids[i]);
        if (*all[i]) (*all[i])->get_event_source()->add_callback(this);
    }
    if (background) background->set_image(L"xresource\\TimeSMS_BackGround.PNG", ns_quillo_ui::kImageStretchedFill);
    if (ns_quillo_ui::ilist* rows = list ? list->get_list() : nullptr) {
        list->set_bk_color(HexColour(GetSysColor(COLOR_WINDOW)).c_str());
        rows->set_scroll_images(18, 18, L"xresource\\scroll.bmp");
        rows->remove_all_columns();
        for (int i = 0; i < 4; ++i) rows->insert_column(i, kColumns[i].title, kColumns[i].width);
        rows->set_header_image(L"xresource\\ListTitleBg.bmp");
        rows->set_list_style(rows->get_list_style() | ns_quillo_ui::kListSelectColour | ns_quillo_ui::kListHeader |
                             ns_quillo_ui::kListGrid | ns_quillo_ui::kListFullRow);
        rows->set_color(ns_quillo_ui::kListColourSelected, L"list_item_select_color1");
        rows->set_color(ns_quillo_ui::kListColourRow, L"list_item_bk_color1");
        rows->set_color(ns_quillo_ui::kListColourAlternate, L"list_item_second_color1");
        rows->set_color(ns_quillo_ui::kListColourGrid, L"schedual_sms_manager_list_border");
        rows->set_row_height(21);
        rows->set_header_height(17);
    }
    for (icontrol* button : {new_button, control_206, control_207, control_208}) SkinButton(button);
    if (font_ == nullptr) font_ = CreateSmsPageFont();
    if (summary) summary->set_painter(this);
    window->center();
    window->show(SW_SHOW, ns_quillo_ui::kShowActivate);
    is_open = true;
    window->get_event_source()->add_callback(&end_sink_);
    return true;
}

// The callback hangs on the controls, so this must follow show, and must be repeated once show has
// built a new window. With no window all the slots are null and nothing is bound.
void schedual_sms_manager_page::bind_manager_event(ns_quillo_ui::ievent_callback* manager_event) {
    if (manager_event == nullptr) return;
    for (icontrol** c : slots())
        if (*c) (*c)->get_event_source()->add_callback(manager_event);
}

// The text is kept even while no window exists; on_paint draws whatever is stored when the summary
// is next painted.
void schedual_sms_manager_page::set_total(const std::wstring& text) {
    total_text = text;
    if (summary) summary->redraw();
}

void schedual_sms_manager_page::set_page_text(const std::wstring& text) {
    page_text = text;
    if (summary) summary->redraw();
}

// Returns the new row's index, or -1 when there is no list to fill. Cell 0 has no text, only the
// check state under the heading 选中.
int schedual_sms_manager_page::add_row(const std::wstring& receivers, const std::wstring& send_time,
                                       const std::wstring& content) {
    ns_quillo_ui::ilist* rows = list ? list->get_list() : nullptr;
    if (rows == nullptr) return -1;
    const int row = rows->insert_row(-1, 0);
    rows->set_cell(row, 0, L"", -1);
    rows->set_cell_check(row, 0, 0);
    rows->set_cell(row, 1, receivers.c_str(), -1);
    rows->set_cell(row, 2, send_time.c_str(), -1);
    rows->set_cell(row, 3, content.c_str(), -1);
    return row;
}

void schedual_sms_manager_page::on_event(unsigned message, WPARAM, LPARAM, int&, icontrol* control) {
    if (control == nullptr && message == ns_quillo_ui::kEventWindowGone) forget_window();
}

void schedual_sms_manager_page::on_paint(HDC dc, const RECT& rect, icontrol* control) {
    if (control != summary) return;
    const COLORREF plain = GetThemeColor("schedual_sms_manager_custom_color1");
    const COLORREF value = GetThemeColor("schedual_sms_manager_custom_color2");
    // With total_text 12 and page_text 1/2 the line reads 共 12 条定时短信 1/2 页, the spaces being the 4
    // pixel gap passed below. The count 5 there must match this array.
    const TextPiece pieces[] = {{L"共", plain, false},        {total_text, value, false}, {L"条定时短信", plain, false},
                                {page_text, value, false}, {L"页", plain, false}};
    DrawTextPieces(dc, font_, rect, pieces, 5, 4);
}
