// The group search wizard and its two panels (see group_search_main_page.h).
#include "group_search_main_page.h"

#include <filesystem>

#include "group_search_join_page.h"

using group_pages::Bind;
using group_pages::Container;
using group_pages::IsSelected;
using group_pages::SetSelected;
using group_pages::Unbind;
using ns_quillo_ui::icontrol;

namespace {

// Ids of the wizard's own buttons. The search panel uses 7, 8 and 9 again for other controls, so
// the number alone does not identify a control; it depends on where the lookup starts.
constexpr int kBackButton = 7, kNextButton = 8, kCloseButton = 9;
// Ids inside the search panel. The two edits, 8 and 100, take turns under the one label 7,
// depending on the mode.
constexpr int kKeywordRadio = 4, kNumberRadio = 5, kInputLabel = 7, kKeywordEdit = 8, kNumberEdit = 100,
              kCategoryLabel = 9, kCategoryCombo = 10, kSubCategoryCombo = 11;
constexpr int kResultList = 4, kStatusText = 3, kActionButton = 5, kSecondControl = 6;
constexpr unsigned kAutoHScroll = 0x80, kDigitsOnly = 0x2000;

// Captions of the same button: the first in step 1, the second in step 2. next() and back() switch
// them together with the step.
const wchar_t kNextText[] = L"下一步";
const wchar_t kJoinText[] = L"加入";

// Gives null when there is no container or the layout cannot be built, which the pages' create()
// turns into -1.
icontrol* BuildPanel(icontrol* container, const std::wstring& layout, const RECT& rect) {
    if (container == nullptr) return nullptr;
    icontrol* panel = get_factory(nullptr)->get_builder()->create_panel(layout.c_str(), container);
    if (panel) panel->move(rect, 0);
    return panel;
}

// For the folder "theme" and the file "group_search_search.xml" this gives
// theme\config\group_search\group_search_search.xml.
std::wstring PanelLayout(const std::wstring& themeFolder, const wchar_t* file) {
    return (std::filesystem::path(themeFolder) / "config" / "group_search" / file).wstring();
}

}  // namespace

// ---- group_search_search_page

group_search_search_page::~group_search_search_page() {
    if (m_panel)
        for (int id : {2, 4, 5, 6, 7, 8, 9, 10, 11, 100}) Unbind(control(id), this);
}

icontrol* group_search_search_page::control(int id) const {
    return m_panel ? m_panel->find_child(id) : nullptr;
}

int group_search_search_page::create(icontrol* container, const std::wstring& layout, const RECT& rect) {
    m_panel = BuildPanel(container, layout, rect);
    // With m_panel null the mode setters, get_search_text() and the destructor skip their work.
    if (m_panel == nullptr) return -1;
    for (int id : {2, 4, 5, 6, 7, 8, 9, 10, 11, 100}) Bind(control(id), this);
    group_pages::SkinRadio(control(kKeywordRadio));
    group_pages::SkinRadio(control(kNumberRadio));
    // The radios are set here by hand because set_keyword_mode() changes just the visible
    // controls. get_mode() reads the radios, so both have to start out agreeing on keyword mode.
    SetSelected(control(kKeywordRadio), true);
    SetSelected(control(kNumberRadio), false);
    if (icontrol* keyword = control(kKeywordEdit)) {
        keyword->set_limit(64);
        keyword->set_style(keyword->get_style() | kAutoHScroll);
    }
    if (icontrol* number = control(kNumberEdit))
        number->set_style(number->get_style() | kAutoHScroll | kDigitsOnly);
    // No text callback can be installed on this page before create() has returned through the
    // wizard, so change events raised while the boxes are set up are dropped in on_event().
    m_category.create(control(kCategoryCombo), this, false, 20);
    m_subCategory.create(control(kSubCategoryCombo), this, false, 20);
    set_keyword_mode();
    return 0;
}

void group_search_search_page::set_keyword_mode() {
    if (m_panel == nullptr) return;
    // The layout has to supply controls 7 to 11 and 100, since both mode setters use them without
    // a null check. Hidden edits keep their text, so switching modes back and forth loses no
    // input.
    control(kKeywordEdit)->show(true);
    control(kNumberEdit)->show(false);
    control(kInputLabel)->set_text(L"关键字：");
    for (int id : {kCategoryLabel, kCategoryCombo, kSubCategoryCombo}) control(id)->show(true);
    m_panel->redraw();
}

void group_search_search_page::set_number_mode() {
    if (m_panel == nullptr) return;
    control(kKeywordEdit)->show(false);
    control(kNumberEdit)->show(true);
    control(kInputLabel)->set_text(L"请输入要查找的群号：");
    // A group number is searched without a category, so the category controls disappear; the
    // getters of the wizard likewise report categories as not valid in this mode.
    for (int id : {kCategoryLabel, kCategoryCombo, kSubCategoryCombo}) control(id)->show(false);
    m_panel->redraw();
}

int group_search_search_page::get_mode() const {
    // The mode follows the radio button, not the visible edit. Calling set_number_mode() from code
    // without selecting the radio would therefore still give 1.
    return IsSelected(control(kNumberRadio)) ? 2 : 1;
}

std::wstring group_search_search_page::get_search_text() const {
    if (m_panel == nullptr) return std::wstring();
    icontrol* number = control(kNumberEdit);
    // The choice rests on which edit is visible, which set_keyword_mode() and set_number_mode()
    // control.
    return number->is_visible() ? number->get_text() : control(kKeywordEdit)->get_text();
}

void group_search_search_page::on_event(unsigned message, WPARAM, LPARAM lparam, int&, icontrol* control) {
    if (control == nullptr) return;
    const int id = control->get_id();
    if (message == ns_quillo_ui::kEventCommand && id == kKeywordRadio) {
        set_keyword_mode();
    } else if (message == ns_quillo_ui::kEventCommand && id == kNumberRadio) {
        set_number_mode();
    } else if (message == ns_quillo_ui::kEventTextChanged && id == kCategoryCombo && m_textChanged) {
        // For this event lparam carries the new text as a wide string pointer, with null passed on
        // as empty text. The callback receives a temporary string and must copy it to keep it.
        // Changes in the sub-category box are not reported.
        m_textChanged(lparam ? reinterpret_cast<const wchar_t*>(lparam) : L"");
    }
}

// ---- group_search_display_page

const std::pair<const wchar_t*, int> group_search_display_page::kColumns[5] = {
    {L"需要验证", 80}, {L"成员数", 70}, {L"群号码", 70}, {L"群名称", 130}, {L"群分类", 120}};

group_search_display_page::~group_search_display_page() {
    if (m_panel)
        for (int id : {3, 4, 5, 6}) Unbind(control(id), this);
}

icontrol* group_search_display_page::control(int id) const {
    return m_panel ? m_panel->find_child(id) : nullptr;
}

int group_search_display_page::create(icontrol* container, const std::wstring& layout, const RECT& rect) {
    m_panel = BuildPanel(container, layout, rect);
    if (m_panel == nullptr) return -1;
    for (int id : {3, 4, 5, 6}) Bind(control(id), this);
    icontrol* listControl = control(kResultList);
    // A layout without a list in control 4 is tolerated: the setup is skipped, and add_row() later
    // returns -1.
    if (ns_quillo_ui::ilist* list = listControl ? listControl->get_list() : nullptr) {
        list->set_list_style(list->get_list_style() | ns_quillo_ui::kListSelectColour |
                             ns_quillo_ui::kListFullRow | ns_quillo_ui::kListHeader);
        list->set_scroll_images(18, 18, L"xresource\\scroll.bmp");
        list->set_header_image(L"xresource\\ListTitleBg.bmp");
        list->set_row_height(24);
        list->set_header_height(23);
        // Existing columns are cleared first so that the indexes 0 to 4 below match kColumns.
        list->remove_all_columns();
        // The column order is also the order in which add_row() expects its texts: verification,
        // member count, number, name, category. The widths add up to 470, while the panel is 490
        // wide.
        for (int i = 0; i < 5; ++i) list->insert_column(i, kColumns[i].first, kColumns[i].second);
    }
    group_pages::SkinThreePartButton(control(kActionButton));
    if (icontrol* second = control(kSecondControl)) second->set_value(2);
    return 0;
}

int group_search_display_page::add_row(const std::vector<std::wstring>& texts, int position, INT_PTR value) {
    icontrol* listControl = control(kResultList);
    ns_quillo_ui::ilist* list = listControl ? listControl->get_list() : nullptr;
    if (list == nullptr) return -1;
    const int count = list->get_row_count();
    // With three rows present, position 1 inserts before the second row, while -1, 3 or 9 append
    // as row 3. The index that insert_row() returns is the one used for the cells.
    const int row = list->insert_row(position != -1 && position < count ? position : count, value);
    // Fewer texts than columns leave the remaining cells unset. If a cell fails, the row already
    // inserted stays in the list and the selection is not changed.
    for (size_t i = 0; i < texts.size(); ++i)
        if (!list->set_cell(row, static_cast<int>(i), texts[i].c_str(), -1)) return -1;
    if (list->get_row_count() > 0) {
        // The selection returns to the first row after each successful insertion, so adding rows
        // later discards the user's choice.
        list->select(0);
        listControl->redraw();
    }
    return 0;
}

void group_search_display_page::remove_all_rows() {
    icontrol* listControl = control(kResultList);
    if (listControl && listControl->get_list()) listControl->get_list()->remove_all_rows();
}

INT_PTR group_search_display_page::get_selected_value() const {
    icontrol* listControl = control(kResultList);
    ns_quillo_ui::ilist* list = listControl ? listControl->get_list() : nullptr;
    // 0 also stands for no selection, so a row stored with the value 0 cannot be told apart from
    // none.
    if (list == nullptr || list->get_selected() < 0) return 0;
    return list->get_row_data(list->get_selected());
}

void group_search_display_page::enable_button(bool enabled) {
    if (icontrol* button = control(kActionButton)) button->enable(enabled);
}

void group_search_display_page::set_status(const std::wstring& text) {
    if (icontrol* status = control(kStatusText)) status->set_text(text.c_str(), 1);
}

void group_search_display_page::show_second_control(bool visible) {
    if (icontrol* second = control(kSecondControl)) {
        second->show(visible);
        second->redraw();
    }
}

void group_search_display_page::on_event(unsigned message, WPARAM, LPARAM, int&, icontrol* control) {
    if (control == nullptr) return;
    const int id = control->get_id();
    if (id == kActionButton && message == ns_quillo_ui::kEventCommand) {
        // Both callbacks are optional; without one the event is ignored.
        if (m_buttonCallback) m_buttonCallback();
    } else if ((id == kResultList && message == ns_quillo_ui::kEventListActivate) ||
               (id == kSecondControl && message == ns_quillo_ui::kEventLinkClick)) {
        if (m_listCallback) m_listCallback();
    }
}

// ---- group_search_main_page

group_search_main_page::~group_search_main_page() {
    // The order matters: join pages first, then the wizard's own bindings, then the panels, and
    // the window last.
    close_join_pages();
    if (m_window) {
        ns_quillo_ui::iwindow* window = m_window;
        forget_window();
        // The panel destructors unbind their controls through the panel, so they run while the
        // window and its controls still exist.
        m_search.reset();
        m_display.reset();
        m_factory->destroy_window(window, ns_quillo_ui::kDestroyNow);
    }
}

// The wizard's own buttons come before the panels in its container, so they are found first.
icontrol* group_search_main_page::control(int id) const {
    icontrol* container = Container(m_window);
    return container ? container->find_child(id) : nullptr;
}

int group_search_main_page::create(const std::wstring& themeFolder, const std::wstring& layout,
                                   ns_quillo_ui::ievent_callback* dialog) {
    m_factory = get_factory(nullptr);
    m_themeFolder = themeFolder;
    m_dialog = dialog;
    m_window = m_factory->get_builder()->create_window(layout.c_str(), nullptr, nullptr);
    if (m_window == nullptr) return -1;
    HWND hwnd = m_window->get_hwnd();
    SetWindowLongW(hwnd, GWL_STYLE, GetWindowLongW(hwnd, GWL_STYLE) | WS_CAPTION | WS_SYSMENU);
    icontrol* container = Container(m_window);
    container->set_msg_holder(this);
    // After this callback the wizard has neither window nor panels: the criteria getters report
    // not valid, show_step() returns -1 and the destructor has no window left to destroy. The join
    // pages are left alone here.
    m_watch.attach(m_window, [this] {
        m_window = nullptr;
        m_search.reset();
        m_display.reset();
    });
    SetWindowPos(hwnd, nullptr, 0, 0, 500, 396, SWP_NOMOVE | SWP_NOZORDER);
    // The starting size is also the minimum, so the window cannot become too small for kPanelRect,
    // which takes 490 by 318 of it.
    m_window->set_min_size(500, 396);
    // The buttons are fetched before the panels are built, while 7, 8 and 9 can still mean nothing
    // but the wizard's own controls.
    icontrol* buttons[3] = {container->find_child(kBackButton), container->find_child(kNextButton),
                            container->find_child(kCloseButton)};
    m_search = std::make_unique<group_search_search_page>();
    m_display = std::make_unique<group_search_display_page>();
    // On failure the window stays in m_window and is destroyed by the destructor; the buttons are
    // not bound yet at this point.
    if (m_search->create(container, PanelLayout(themeFolder, L"group_search_search.xml"), kPanelRect) != 0 ||
        m_display->create(container, PanelLayout(themeFolder, L"group_search_display.xml"), kPanelRect) != 0)
        return -1;
    m_step = m_previousStep = 1;
    // Both panels exist by now, and this call hides the result list and leaves the criteria
    // showing.
    show_step(1);
    for (icontrol* button : buttons) {
        Bind(button, this);
        Bind(button, m_dialog);
        group_pages::SkinImageButton(button);
    }
    // Step 1 has nothing to go back to; next() shows this button and back() hides it again.
    if (buttons[0]) buttons[0]->show(false);
    if (buttons[1]) {
        buttons[1]->set_text(kNextText);
        container->set_default_control(buttons[1]);
        buttons[1]->set_focus();
    }
    m_window->center();
    m_window->show(SW_SHOW, ns_quillo_ui::kShowActivate);
    return 0;
}

int group_search_main_page::show_step(int step) {
    // A step out of range is refused before anything is hidden, so the current panel stays as it
    // is.
    if (step != 1 && step != 2) return -1;
    if (m_window == nullptr) return -1;
    icontrol* container = Container(m_window);
    // Both panels share kPanelRect, so both are hidden before the wanted one is shown. m_step is
    // not changed here; the callers set it.
    for (ui_page* page : {static_cast<ui_page*>(m_search.get()), static_cast<ui_page*>(m_display.get())})
        if (page && page->get_frame()) page->get_frame()->show(false);
    if (step == 1 && !m_search) {
        m_search = std::make_unique<group_search_search_page>();
        m_search->create(container, PanelLayout(m_themeFolder, L"group_search_search.xml"), kPanelRect);
    } else if (step == 2 && !m_display) {
        m_display = std::make_unique<group_search_display_page>();
        m_display->create(container, PanelLayout(m_themeFolder, L"group_search_display.xml"), kPanelRect);
    }
    ui_page* shown =
        step == 1 ? static_cast<ui_page*>(m_search.get()) : static_cast<ui_page*>(m_display.get());
    // A page whose panel could not be built has a null frame, and the area then stays empty.
    if (shown->get_frame()) shown->get_frame()->show(true);
    InvalidateRect(m_window->get_hwnd(), &kPanelRect, FALSE);
    return 0;
}

bool group_search_main_page::next() {
    // The previous step is recorded even if the move is refused or there is none. From step 1 a
    // successful call gives previous 1 and step 2; another call gives previous 2 and step 2.
    m_previousStep = m_step;
    // In step 2 the button means join. The page has nothing to do for that and leaves it to the
    // dialog bound to the same button.
    if (m_step == 2) return true;
    if (m_search && m_search->get_mode() == 2) {
        const std::wstring number = m_search->get_search_text();
        // Length is the check made here: "1234" is refused, while 5 to 10 characters pass. Keyword
        // searches skip the check, so an empty keyword is accepted.
        const wchar_t* problem = number.empty()                            ? L"群号码不能为空！"
                                 : number.size() < 5 || number.size() > 10 ? L"群号码必须为5-10个字符！"
                                                                           : nullptr;
        if (problem) {
            // Returning here leaves the step, the buttons and the panels as they were.
            m_balloon = group_pages::ShowInputError(m_window->get_hwnd(), kBalloonRect, problem);
            return false;
        }
    }
    icontrol* container = Container(m_window);
    if (icontrol* back = container->find_child(kBackButton)) {
        back->show(true);
        back->redraw();
    }
    if (icontrol* next = container->find_child(kNextButton)) next->set_text(kJoinText, 1);
    m_step = 2;
    show_step(2);
    return true;
}

void group_search_main_page::back() {
    // Going back from the results gives previous 2 and step 1. The display panel is just hidden,
    // so its rows remain until remove_all_rows() is called.
    m_previousStep = m_step;
    icontrol* container = Container(m_window);
    if (icontrol* backButton = container->find_child(kBackButton)) backButton->show(false);
    if (icontrol* next = container->find_child(kNextButton)) next->set_text(kNextText, 1);
    m_step = 1;
    show_step(1);
}

int group_search_main_page::get_search_mode() const {
    // 0 means there is no search panel; otherwise 1 is keyword mode and 2 is number mode.
    return m_search ? m_search->get_mode() : 0;
}

std::wstring group_search_main_page::get_search_text(bool* valid) const {
    if (valid) *valid = m_search != nullptr;
    return m_search ? m_search->get_search_text() : std::wstring();
}

std::wstring group_search_main_page::get_category_text(bool* valid) const {
    // valid lets the caller tell an empty category from one that does not apply, since the
    // returned text is empty in both cases.
    const bool ok = m_search && m_search->get_mode() == 1;
    if (valid) *valid = ok;
    return ok ? m_search->control(kCategoryCombo)->get_text() : std::wstring();
}

std::wstring group_search_main_page::get_sub_category_text(bool* valid) const {
    const bool ok = m_search && m_search->get_mode() == 1;
    if (valid) *valid = ok;
    return ok ? m_search->control(kSubCategoryCombo)->get_text() : std::wstring();
}

void group_search_main_page::fill(combo_box& box, const std::vector<std::wstring>& names, int select) {
    box.clear(false);
    for (const auto& name : names) box.add_item(name);
    // The selection is set after the items are added because the index refers to the new list.
    box.set_cur_sel(select);
}

void group_search_main_page::fill_categories(const std::vector<std::wstring>& names, int select) {
    // Without a search panel the names are dropped, not stored for a panel made later.
    if (m_search) fill(m_search->category_box(), names, select);
}

void group_search_main_page::fill_sub_categories(const std::vector<std::wstring>& names, int select) {
    if (m_search) fill(m_search->sub_category_box(), names, select);
}

void group_search_main_page::set_text_changed(std::function<void(const std::wstring&)> callback) {
    if (m_search) m_search->set_text_changed(std::move(callback));
}

void group_search_main_page::enable_next(bool enabled) {
    if (icontrol* next = Container(m_window) ? Container(m_window)->find_child(kNextButton) : nullptr)
        next->enable(enabled);
}

void group_search_main_page::add_join_page(std::unique_ptr<group_search_join_page> page) {
    // The wizard takes ownership. A page whose window has closed stays in the list, and in
    // join_page_count(), until close_join_pages() clears it.
    if (page) m_joinPages.push_back(std::move(page));
}

void group_search_main_page::close_join_pages() {
    // close() returns at once for a page whose window is already gone, so mixed lists need no
    // special handling.
    for (auto& page : m_joinPages) page->close();
    m_joinPages.clear();
}

void group_search_main_page::forget_window() {
    if (m_window == nullptr) return;
    // The buttons are reached through the container, so they are unbound before m_window is
    // cleared. The window itself is not destroyed here: callers save the pointer first and destroy
    // it themselves.
    if (icontrol* container = Container(m_window)) {
        container->remove_msg_holder(this);
        for (int id : {kBackButton, kNextButton, kCloseButton}) {
            Unbind(container->find_child(id), this);
            Unbind(container->find_child(id), m_dialog);
        }
    }
    m_watch.detach(m_window);
    m_window = nullptr;
}

void group_search_main_page::on_event(unsigned message, WPARAM, LPARAM, int& result, icontrol* control) {
    // The null check on m_window drops commands that arrive after the window has been given up;
    // back() and next() rely on it being set.
    if (control == nullptr || message != ns_quillo_ui::kEventCommand || m_window == nullptr) return;
    switch (control->get_id()) {
        case kBackButton:
            back();
            break;
        case kNextButton:
            // A refused step is reported as 1 through result; otherwise result keeps the value it
            // came in with.
            if (!next()) result = 1;
            break;
        case kCloseButton: {
            ns_quillo_ui::iwindow* window = m_window;
            forget_window();
            m_factory->destroy_window(window, ns_quillo_ui::kDestroyNow);
            break;
        }
        default:
            break;
    }
}

LRESULT group_search_main_page::on_msg(UINT message, WPARAM, LPARAM, bool&) {
    // The join pages are closed while the wizard's window still exists. The handled flag is left
    // as it came in, so this does not claim the message.
    if (message == WM_CLOSE) close_join_pages();
    return 0;
}
