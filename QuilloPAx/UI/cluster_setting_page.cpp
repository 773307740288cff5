// The group settings window and its three panels (see cluster_setting_page.h).
#include "cluster_setting_page.h"

#include <filesystem>

#include "QuilloPAx/Main/util/HostFolders.h"
#include "UiUtil.h"
#include "groupface_page.h"

using group_pages::Bind;
using group_pages::Container;
using group_pages::IsSelected;
using group_pages::SetReadOnly;
using group_pages::SetSelected;
using group_pages::SetTextColours;
using group_pages::Unbind;
using ns_quillo_ui::icontrol;

namespace {

// Ids go by hundreds: 1xx for the frame, 2xx for the basic panel, 3xx for the extended one, 4xx
// for the message one. Frame ids are looked up in the window's container, the others in their own
// panel, so an id only works with the control() of its owner.
constexpr int kDrawer = 104, kFirstButton = 105, kSecondButton = 106, kApply = 107, kTabs = 108;
constexpr int kName = 209, kPortrait = 210, kChangePortrait = 211, kBulletin = 212, kNickname = 216,
              kNumber = 207, kOwner = 208, kCreated = 214;
constexpr int kCategory = 306, kSubCategory = 307, kIntroduction = 308, kNeedsVerification = 310,
              kAnyone = 311, kNobody = 312, kSearchable = 314;
constexpr unsigned kAutoHScroll = 0x80;
// Line breaks are not in this set, so a bulletin that ends in an empty line keeps it after
// trimming.
const wchar_t kBlanks[] = L" \t";
const wchar_t kDescriptionColour[] = L"static_setting_des_color2";

std::wstring PanelLayout(const std::wstring& themeFolder, const wchar_t* file) {
    return (std::filesystem::path(themeFolder) / "config" / "cluster_setting" / file).wstring();
}

// Roles 1 and 2 may change the group's data. For any other value the panels turn the shared fields
// read-only or disable them.
bool MayEdit(int role) {
    return role == 1 || role == 2;
}

// While the dialog fills the panels, their value changes are the program's, not the user's: they do not open
// the apply button.
int g_filling = 0;
// Counts instead of setting a flag, so scopes can nest: the inner one ending does not let value
// changes through while the outer one still fills. The counter is a plain int shared by all
// settings windows, so filling has to stay on one thread.
struct filling {
    filling() { ++g_filling; }
    ~filling() { --g_filling; }
};

}  // namespace

// ---- cluster_setting_panel

cluster_setting_panel::~cluster_setting_panel() {
    // Uses the ids saved by create. When this base destructor runs the derived page is already
    // gone, so its own list can no longer be asked for. Only the handlers are removed; the panel
    // control itself is not destroyed here.
    if (m_panel)
        for (int id : m_bound) Unbind(control(id), this);
}

icontrol* cluster_setting_panel::control(int id) const {
    return m_panel ? m_panel->find_child(id) : nullptr;
}

// Returns 0 on success and -1 when the frame has no container or the layout yields no panel.
// Binding comes before set_up, and set_up runs under a filling scope, so the default values it
// selects do not count as edits by the user.
int cluster_setting_panel::create(ns_quillo_ui::iwindow* frame, const std::wstring& themeFolder,
                                  const std::wstring& layout, const RECT& rect) {
    m_frameWindow = frame;
    m_themeFolder = themeFolder;
    icontrol* container = Container(frame);
    if (container == nullptr) return -1;
    m_panel = get_factory(nullptr)->get_builder()->create_panel(layout.c_str(), container);
    if (m_panel == nullptr) return -1;
    m_panel->move(rect, 0);
    m_bound = bound_ids();
    for (int id : m_bound) Bind(control(id), this);
    const filling quiet;
    set_up();
    return 0;
}

void cluster_setting_panel::show(bool visible) {
    if (m_panel) m_panel->show(visible);
}

// ---- cluster_basic_setting_page

void cluster_basic_setting_page::set_up() {
    for (int id : {kNumber, kOwner}) SetReadOnly(control(id), true);
    if (icontrol* name = control(kName)) {
        name->set_limit(64);
        name->set_style(name->get_style() | kAutoHScroll);
    }
    group_pages::SkinThreePartButton(control(kChangePortrait));
    group_pages::SetMultiLine(control(kBulletin), 256);
    for (int id : {213, 217}) SetTextColours(control(id), kDescriptionColour);
    SetTextColours(control(kCreated), L"static_color101");
    if (icontrol* nickname = control(kNickname)) {
        nickname->set_limit(64);
        nickname->set_style(nickname->get_style() | kAutoHScroll);
    }
}

// Keeps the handle, not a copy: choose_portrait hands it to the chooser later, so the bitmap has
// to stay alive as long as this page may use it.
void cluster_basic_setting_page::set_portrait_bitmap(HBITMAP bitmap) {
    m_bitmap = bitmap;
    if (icontrol* portrait = control(kPortrait)) {
        portrait->set_bitmap(bitmap, ns_quillo_ui::kImageStretchedFill);
        portrait->redraw();
    }
}

// Fills the panel from the group's data. Two separate rules decide what can be edited: locked
// concerns the nickname alone, while role governs the name, the bulletin and the portrait button.
// A member with role 3 and locked false can therefore change only the nickname. The layout must
// hold every control used here, since just the panel is tested.
void cluster_basic_setting_page::set_values(const std::wstring& number, const std::wstring& owner,
                                            const std::wstring& name, const std::wstring& bulletin,
                                            const std::wstring& nickname, const std::wstring& created,
                                            int role, bool locked) {
    if (m_panel == nullptr) return;
    const filling quiet;
    control(kNumber)->set_text(number.c_str());
    control(kOwner)->set_text(owner.c_str());
    control(kName)->set_text(name.c_str());
    control(kBulletin)->set_text(bulletin.c_str());
    control(kNickname)->set_text(nickname.c_str());
    control(kCreated)->set_text(created.c_str());
    control(kNickname)->enable(!locked);
    const bool editable = MayEdit(role);
    SetReadOnly(control(kName), !editable);
    SetReadOnly(control(kBulletin), !editable);
    control(kChangePortrait)->enable(editable);
    m_panel->redraw();
}

std::wstring cluster_basic_setting_page::get_name() const {
    icontrol* name = control(kName);
    return name ? name->get_text() : std::wstring();
}

void cluster_basic_setting_page::set_portrait_choices(const std::vector<portrait_entry>& system,
                                                      const std::wstring& customFolder) {
    m_system = system;
    m_customFolder = customFolder;
}

// Builds a fresh chooser each time and gives it the state kept in this page: the system portraits,
// the custom folder and the custom portraits from the previous run. After run has returned, the
// custom list is read back even if no other picture was selected, so additions are still there
// next time.
void cluster_basic_setting_page::choose_portrait() {
    groupface_page chooser;
    for (const auto& [path, name] : m_system) chooser.add_system_portrait(path, name);
    chooser.set_custom_folder(m_customFolder);
    // A path wins over the bitmap. Until a picture has been picked here there is no path, and the
    // bitmap from set_portrait_bitmap stands for the current portrait.
    chooser.set_current(m_currentPath, m_currentPath.empty() ? m_bitmap : nullptr);
    chooser.set_custom_portraits(m_custom);
    chooser.set_title(L"设置群形象");
    chooser.run(m_frameWindow ? m_frameWindow->get_hwnd() : nullptr, Util::GetInstallPath(),
                Util::ResolveInstallPath(L"theme/config/groupface.xml"));
    m_custom = chooser.get_custom_portraits();
    const std::wstring& selected = chooser.get_selected_path();
    // An empty path means nothing was selected, and the same path means no change; in both cases
    // the portrait and m_chosenPath stay as they were.
    if (!selected.empty() && selected != m_currentPath) {
        m_currentPath = m_chosenPath = selected;
        if (icontrol* portrait = control(kPortrait)) {
            portrait->set_image(selected.c_str(), ns_quillo_ui::kImageFitCentred);
            portrait->redraw();
        }
    }
}

void cluster_basic_setting_page::on_event(unsigned message, WPARAM, LPARAM, int&, icontrol* control) {
    if (control && message == ns_quillo_ui::kEventCommand && control->get_id() == kChangePortrait)
        choose_portrait();
}

// ---- cluster_ext_setting_page

void cluster_ext_setting_page::set_up() {
    for (int id : {305, 309, 313}) SetTextColours(control(id), kDescriptionColour);
    m_category.create(control(kCategory), this, true, 12);
    m_subCategory.create(control(kSubCategory), this, true, 12);
    for (int id : {kCategory, kSubCategory}) control(id)->set_state(ns_quillo_ui::kStateReadOnly, 0);
    group_pages::SetMultiLine(control(kIntroduction), 256);
    // The introduction starts read-only; set_values opens it for roles 1 and 2, and
    // fill_categories opens it as well.
    SetReadOnly(control(kIntroduction), true);
    for (int id : {kNeedsVerification, kAnyone, kNobody}) group_pages::SkinRadio(control(id));
    group_pages::SkinCheckBox(control(kSearchable));
    SetSelected(control(kNeedsVerification), true);
}

void cluster_ext_setting_page::set_values(const std::wstring& category, const std::wstring& subCategory,
                                          const std::wstring& introduction, bool searchable, int verification,
                                          int role) {
    if (m_panel == nullptr) return;
    const filling quiet;
    const bool editable = MayEdit(role);
    for (int id : {kSearchable, kNeedsVerification, kAnyone, kNobody, kCategory, kSubCategory})
        control(id)->enable(editable);
    SetReadOnly(control(kIntroduction), !editable);
    SetSelected(control(kSearchable), searchable);
    control(kCategory)->set_text(category.c_str());
    control(kSubCategory)->set_text(subCategory.c_str());
    control(kIntroduction)->set_text(introduction.c_str());
    // The order of this array is the mapping: verification 2 makes i == 1 true and selects
    // kNobody. cluster_setting_page::get_verification turns the radios back into the same numbers,
    // so both must change together. A value outside 1 to 3 leaves the selection as it is.
    const int radios[3] = {kAnyone, kNobody, kNeedsVerification};  // values 1, 2, 3
    if (verification >= 1 && verification <= 3)
        for (int i = 0; i < 3; ++i) SetSelected(control(radios[i]), i == verification - 1);
    m_panel->redraw();
}

// Loads the category tree into the two combo boxes. All category names go into the first one; the
// second one gets only the children of the category whose name equals the text now shown. A null
// list still enables the controls but adds no items.
void cluster_ext_setting_page::fill_categories(const std::vector<cluster_category>* categories) {
    if (m_panel == nullptr) return;
    const filling quiet;
    control(kNobody)->set_state(0, ns_quillo_ui::kStateNotSelected);
    control(kCategory)->enable(true);
    control(kSubCategory)->enable(true);
    SetReadOnly(control(kIntroduction), false);
    m_category.create(control(kCategory), this, true, 12);
    m_subCategory.create(control(kSubCategory), this, true, 12);
    if (categories) {
        // True from the second list on. Only then is the sub-category text replaced directly with
        // the first child's name.
        const bool retained = m_categories != nullptr;
        m_category.clear(false);
        m_subCategory.clear(false);
        // Read after clear(false), which therefore has to leave the shown text in place; without
        // it no category would match and the second box would stay empty.
        const std::wstring current = control(kCategory)->get_text();
        for (const auto& category : *categories) {
            m_category.add_item(category.name);
            if (category.name != current) continue;
            if (retained && !category.children.empty())
                control(kSubCategory)->set_text(category.children.front().second.c_str(), 1);
            for (const auto& child : category.children) m_subCategory.add_item(child.second);
            if (!category.children.empty()) m_subCategory.set_cur_sel(0);
        }
        // A copy is kept because on_event and get_sub_category_code need the list after this call
        // has returned. It is stored last: text changes raised while the first list is being added
        // find m_categories null, and on_event ignores them.
        if (!m_categories) m_categories = std::make_unique<std::vector<cluster_category>>(*categories);
    }
}

// Translates the shown names back into a code. The category has to match first, because the same
// child name may occur under several categories. With a child {"12", "Chess"} under the shown
// category, the text "Chess" gives "12". Without a list or a match the result is empty; if a name
// occurs twice in a category, the later code wins.
std::wstring cluster_ext_setting_page::get_sub_category_code() const {
    if (!m_categories || m_panel == nullptr) return std::wstring();
    const std::wstring category = control(kCategory)->get_text();
    const std::wstring text = control(kSubCategory)->get_text();
    std::wstring code;
    for (const auto& c : *m_categories) {
        if (c.name != category) continue;
        for (const auto& [childCode, childName] : c.children)
            if (childName == text) code = childCode;
    }
    return code;
}

// Keeps the second box in step with the first. When the category text changes, the children of the
// new category replace the old ones and the first child is selected. A text that matches no
// category leaves the list empty.
void cluster_ext_setting_page::on_event(unsigned message, WPARAM, LPARAM lparam, int&, icontrol* control) {
    if (!control || message != ns_quillo_ui::kEventTextChanged || control->get_id() != kCategory ||
        !m_categories)
        return;
    // The new text is taken from the event itself, not from the control. A null pointer is treated
    // as an empty text.
    const std::wstring text = lparam ? reinterpret_cast<const wchar_t*>(lparam) : L"";
    m_subCategory.clear(true);
    for (const auto& category : *m_categories) {
        if (category.name != text) continue;
        for (const auto& child : category.children) m_subCategory.add_item(child.second);
        if (!category.children.empty()) m_subCategory.set_cur_sel(0);
    }
}

// ---- cluster_sms_setting_page

void cluster_sms_setting_page::set_up() {
    for (int id : {404, 405, 407, 408, 409}) group_pages::SkinRadio(control(id));
    for (int id : {406, 410}) SetTextColours(control(id), kDescriptionColour);
    SetSelected(control(404), true);
    SetSelected(control(407), true);
}

// For both groups of radios 0 means the choice is not available, and its buttons are disabled.
// Otherwise the value is one more than the position in the group: second == 3 makes i == 2 true
// and selects 409. Other numbers change nothing.
void cluster_sms_setting_page::set_values(int first, int second) {
    if (m_panel == nullptr) return;
    const filling quiet;
    if (first == 1 || first == 2) {
        SetSelected(control(404), first == 1);
        SetSelected(control(405), first == 2);
    } else if (first == 0) {
        control(404)->enable(false);
        control(405)->enable(false);
    }
    if (second >= 1 && second <= 3) {
        for (int i = 0; i < 3; ++i) SetSelected(control(407 + i), i == second - 1);
    } else if (second == 0) {
        for (int id : {407, 408, 409}) control(id)->enable(false);
    }
    m_panel->redraw();
}

// Yields 1 or 2, never 0: anything but a selected 404 reads as 2, also when set_values has
// disabled the pair.
int cluster_sms_setting_page::get_first() const {
    return IsSelected(control(404)) ? 1 : 2;
}

// Unlike get_first this can return 0, when none of the three is selected.
int cluster_sms_setting_page::get_second() const {
    if (IsSelected(control(409))) return 3;
    if (IsSelected(control(408))) return 2;
    if (IsSelected(control(407))) return 1;
    return 0;
}

// ---- cluster_setting_page

cluster_setting_page::~cluster_setting_page() {
    close();
}

// Gives null once the window is gone, so callers test the result before using it.
icontrol* cluster_setting_page::control(int id) const {
    icontrol* container = Container(m_window);
    return container ? container->find_child(id) : nullptr;
}

// Builds the frame, then the three panels inside its container, then binds the handlers and shows
// the window with the first panel. Returns 0, or -1 if the window or a panel cannot be built. In
// the latter case m_window stays set, and close, which the destructor also calls, destroys the
// window.
int cluster_setting_page::create(const std::wstring& themeFolder, const std::wstring& layout,
                                 ns_quillo_ui::ievent_callback* dialog) {
    m_themeFolder = themeFolder;
    m_dialog = dialog;
    m_factory = get_factory(nullptr);
    m_window = m_factory->get_builder()->create_window(layout.c_str(), nullptr, nullptr);
    if (m_window == nullptr) return -1;
    icontrol* container = Container(m_window);
    // Makes on_msg hear the messages of the container, among them the value changes that enable
    // the apply button. forget_window takes it off again.
    container->set_msg_holder(this);
    // The frame's controls are looked up before the panels join the container.
    icontrol* controls[5] = {control(kDrawer), control(kFirstButton), control(kSecondButton), control(kApply),
                             control(kTabs)};
    m_basic = std::make_unique<cluster_basic_setting_page>();
    if (m_basic->create(m_window, themeFolder, PanelLayout(themeFolder, L"cluster_basic_setting.xml"),
                        kPanelRect))
        return -1;
    m_ext = std::make_unique<cluster_ext_setting_page>();
    if (m_ext->create(m_window, themeFolder, PanelLayout(themeFolder, L"cluster_ext_setting.xml"),
                      kPanelRect))
        return -1;
    m_sms = std::make_unique<cluster_sms_setting_page>();
    if (m_sms->create(m_window, themeFolder, PanelLayout(themeFolder, L"cluster_sms_setting.xml"),
                      kPanelRect))
        return -1;
    // Each frame control gets two handlers: the dialog's, for what the buttons mean, and this
    // page's, for the name check and the tabs. forget_window has to remove both.
    for (icontrol* c : controls) Bind(c, m_dialog);
    for (icontrol* c : controls) Bind(c, this);
    // For a window that ends by other means than close. m_window is cleared before the panels are
    // released, so close returns early later on and does not destroy the window twice. The getters
    // then find no panel and return empty values, 0 or false.
    m_watch.attach(m_window, [this] {
        m_window = nullptr;
        m_basic.reset();
        m_ext.reset();
        m_sms.reset();
    });

    if (ns_quillo_ui::idrawer* drawer = controls[0] ? controls[0]->get_drawer() : nullptr) {
        drawer->set_section_images(0, L"xresource\\settingbg_on.png", L"xresource\\settingbg_down.png",
                                   L"xresource\\settingbg_down.png", nullptr);
        if (ns_quillo_ui::idrawer_painter* painter = GetDrawerButtonPainter())
            drawer->set_section_painter(0, painter);
        if (icontrol* section = drawer->get_section(0))
            section->set_text_color(L"drawer_setting_btn_text_color1");
        drawer->set_header_height(26);
    }
    for (int i = 1; i <= 3; ++i) group_pages::SkinImageButton(controls[i]);
    controls[1]->set_focus();
    container->set_default_control(controls[1]);
    // Nothing has been edited yet. on_msg enables the button at the first change made by the user,
    // and check_name disables it again once the name is accepted.
    controls[3]->enable(false);
    if (icontrol* tabs = controls[4]) {
        tabs->set_state_images(L"xresource\\settingbg_normal.png", L"xresource\\settingbg_normal.png",
                               L"xresource\\settingbg_sel.png", L"xresource\\settingbg_normal.png");
        tabs->set_text_color(L"tab_selected_text_color1");
        if (ns_quillo_ui::ipainter* painter = GetSettingsTabPainter()) tabs->set_painter(painter);
        tabs->set_value(0);
    }
    m_window->center();
    m_window->show(SW_SHOW, ns_quillo_ui::kShowActivate);
    switch_panel(0);
    return 0;
}

void cluster_setting_page::show(int command, int activate) {
    if (m_window) m_window->show(command, activate);
}

// Undoes the bindings of create while the window still exists. control() looks things up through
// m_window, so the pointer may be cleared only at the end. Detaching the watch keeps its callback
// from running when close destroys the window.
void cluster_setting_page::forget_window() {
    if (m_window == nullptr) return;
    if (icontrol* container = Container(m_window)) container->remove_msg_holder(this);
    for (int id : {kDrawer, kFirstButton, kSecondButton, kApply, kTabs}) {
        Unbind(control(id), this);
        Unbind(control(id), m_dialog);
    }
    m_watch.detach(m_window);
    m_window = nullptr;
}

// Panels go first, because their destructors unbind from controls that live in this window. The
// pointer is copied since forget_window clears m_window. Calling close again is harmless: the
// panels are already empty and the null window ends it.
void cluster_setting_page::close() {
    m_basic.reset();
    m_ext.reset();
    m_sms.reset();
    if (m_window == nullptr) return;
    ns_quillo_ui::iwindow* window = m_window;
    forget_window();
    m_factory->destroy_window(window, ns_quillo_ui::kDestroyNow);
}

void cluster_setting_page::set_portrait_choices(const std::vector<portrait_entry>& system,
                                                const std::wstring& customFolder) {
    if (m_basic) m_basic->set_portrait_choices(system, customFolder);
}

// Blanks at the ends are dropped, so "  Chess club " comes back as "Chess club". check_name trims
// the same way, so a name it accepts is never empty here.
std::wstring cluster_setting_page::get_name() const {
    return TrimChars(m_basic ? m_basic->get_name() : L"", kBlanks);
}

std::wstring cluster_setting_page::get_sub_category_code() const {
    return m_ext ? m_ext->get_sub_category_code() : std::wstring();
}

std::wstring cluster_setting_page::get_introduction() const {
    icontrol* c = m_ext ? m_ext->control(kIntroduction) : nullptr;
    return c ? TrimChars(c->get_text(), kBlanks) : std::wstring();
}

std::wstring cluster_setting_page::get_bulletin() const {
    icontrol* c = m_basic ? m_basic->control(kBulletin) : nullptr;
    return c ? TrimChars(c->get_text(), kBlanks) : std::wstring();
}

// The reverse of the radio mapping in cluster_ext_setting_page::set_values: 1 anyone, 2 nobody, 3
// verification needed. 0 means the panel is gone or no radio is selected.
int cluster_setting_page::get_verification() const {
    if (!m_ext) return 0;
    if (IsSelected(m_ext->control(kNeedsVerification))) return 3;
    if (IsSelected(m_ext->control(kAnyone))) return 1;
    if (IsSelected(m_ext->control(kNobody))) return 2;
    return 0;
}

bool cluster_setting_page::get_searchable() const {
    return m_ext && IsSelected(m_ext->control(kSearchable));
}

// A name made only of spaces and tabs counts as empty: the error balloon appears at the name
// field, the result is false and the apply button stays enabled for another try. With a usable
// name the button is disabled until the next edit.
bool cluster_setting_page::check_name() {
    if (!TrimChars(m_basic ? m_basic->get_name() : L"", kBlanks).empty()) {
        if (icontrol* apply = control(kApply)) apply->enable(false);
        return true;
    }
    m_balloon = group_pages::ShowInputError(
        m_window->get_hwnd(), group_pages::WindowRect(m_basic->control(kName)), L"群名称不能为空！");
    return false;
}

// Index 0 is the basic panel, 1 the extended one, 2 the message one, in the order of the tabs. All
// are hidden before one is shown, so two are never visible together; an index outside 0 to 2
// leaves all of them hidden.
void cluster_setting_page::switch_panel(int index) {
    cluster_setting_panel* panels[3] = {m_basic.get(), m_ext.get(), m_sms.get()};
    for (auto* panel : panels)
        if (panel) panel->show(false);
    if (index >= 0 && index < 3 && panels[index]) panels[index]->show(true);
    if (m_window) InvalidateRect(m_window->get_hwnd(), nullptr, TRUE);
}

// For a tab change wparam carries the index of the new tab. The name check also runs here on a
// click on apply, besides whatever the dialog's own handler does with that click.
void cluster_setting_page::on_event(unsigned message, WPARAM wparam, LPARAM, int&, icontrol* control) {
    if (control == nullptr) return;
    if (control->get_id() == kApply && message == ns_quillo_ui::kEventCommand)
        check_name();
    else if (control->get_id() == kTabs && message == ns_quillo_ui::kEventTabChanged)
        switch_panel(static_cast<int>(wparam));
}

LRESULT cluster_setting_page::on_msg(UINT message, WPARAM, LPARAM, bool&) {
    // A change counts as the user's only while no filling scope is open. Code that sets values
    // without such a scope would enable the apply button although nothing was edited.
    if (message == ns_quillo_ui::kMsgValueChanged && g_filling == 0)
        if (icontrol* apply = control(kApply)) apply->enable(true);
    return 0;
}
