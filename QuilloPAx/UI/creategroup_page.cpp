// The create-group window (see creategroup_page.h).
#include "creategroup_page.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "QuilloPAx/Main/util/HostFolders.h"
#include "QuilloPAx/Main/util/HostText.h"
#include "QuilloPAx/Main/util/ZQLog.h"
#include "UiUtil.h"
#include "groupface_page.h"

using group_pages::Bind;
using group_pages::Container;
using group_pages::IsSelected;
using group_pages::SetSelected;
using group_pages::SetTextColours;
using group_pages::Unbind;
using ns_quillo_ui::icontrol;

namespace {

// Runs a two-step window whose panels are swapped rather than rebuilt. create() binds the events
// and shows the agreement; the agree button leads to show_form(), which reveals and presets the
// form. Controls are looked up by id through m_window each time, so the lookups return null once
// that pointer is cleared. The window ends either through close(), which unbinds and destroys it,
// or by itself, when the watch set in create() clears the page's pointers.
constexpr int kAgreement = 500, kAgreementLabel = 103, kStep1Part = 104, kAgree = 106, kDisagree = 107,
              kStep1Panel = 108, kStep2Panel = 23, kName = 7, kCategory1 = 9, kCategory2 = 10,
              kDescription = 14, kPortrait = 22, kChangePortrait = 12, kOption16 = 16, kOption17 = 17,
              kOption18 = 18, kCheck = 11, kCreate = 19, kSecond = 20, kNotice = 27;
// Controls that report to the page and to the dialog; 106 and 107 report to the page only.
constexpr int kFormControls[] = {kName,     kCategory1, kCategory2, kDescription, kPortrait, kChangePortrait,
                                 kOption16, kOption17,  kOption18,  kCheck,       kCreate,   kSecond};
constexpr unsigned kAutoHScroll = 0x80;
// Line breaks are not in this set, so a description made only of them does not count as empty.
const wchar_t kBlanks[] = L" \t";
const wchar_t kButtonText[] = L"button_text_color1";

}  // namespace

// The portrait starts as the default picture's path, so show_form() has an image to display before
// the user chooses one.
creategroup_page::creategroup_page()
    : m_factory(get_factory(nullptr)),
      m_portraitPath(Util::ResolveInstallPath(L"Theme/default/xresource/clusterHeadpic.bmp")) {}

// When the watch callback deletes the page, m_window is already null and close() returns at once.
creategroup_page::~creategroup_page() {
    close();
}

// Null both when no window is open and when the layout has no control with this id.
icontrol* creategroup_page::control(int id) const {
    icontrol* container = Container(m_window);
    return container ? container->find_child(id) : nullptr;
}

// A missing file gives empty text silently; only an oversized one is logged.
std::wstring creategroup_page::ReadAgreement(const std::wstring& path) {
    std::error_code ec;
    // With an error code the call does not throw but returns the largest uintmax_t on failure. So
    // ec is tested before the size, or a missing file would be reported as too large.
    const uintmax_t size = std::filesystem::file_size(std::filesystem::path(path), ec);
    if (ec) return std::wstring();
    // Exactly 1048576 bytes are still read; 1048577 are refused.
    if (size > kMaxAgreementBytes) {
        ZQLOG_WARNING(L"the group agreement %ls is larger than 1 MiB; not shown", path);
        return std::wstring();
    }
    // Binary mode keeps the bytes as stored; text mode on Windows would alter line ends and stop
    // at a 0x1A byte.
    std::ifstream in(std::filesystem::path(path), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return Util::CodePageToWide(936, bytes);
}

// Returns -1 before anything is bound or watched, so a failed create leaves nothing to undo.
int creategroup_page::create(const std::wstring& themeFolder, const std::wstring& layout,
                             ns_quillo_ui::ievent_callback* dialog, const std::wstring& customFolder) {
    m_themeFolder = themeFolder;
    m_dialog = dialog;
    m_customFolder = customFolder;
    m_window = m_factory->get_builder()->create_window(layout.c_str(), nullptr, nullptr);
    if (m_window == nullptr) return -1;
    for (int id : {kAgree, kDisagree}) Bind(control(id), this);
    // forget_window() undoes these bindings over the same id lists; a control bound here must be
    // unbound there.
    for (int id : kFormControls) {
        Bind(control(id), this);
        Bind(control(id), m_dialog);
    }
    show_agreement();
    // Runs when the window goes without close(). The combo boxes are released first because they
    // were created on its controls, and m_window is cleared before the delete so that the
    // destructor does not destroy the window again.
    m_watch.attach(m_window, [this] {
        m_category1.reset();
        m_category2.reset();
        m_window = nullptr;
        if (m_deleteWithWindow) delete this;
    });
    m_window->center();
    m_window->show(SW_SHOW, ns_quillo_ui::kShowActivate);
    return 0;
}

// Prepares both steps: the combo boxes belong to the form but are made here, so the category lists
// can be filled while the agreement is still showing.
void creategroup_page::show_agreement() {
    if (m_window == nullptr) return;
    if (icontrol* agreement = control(kAgreement)) {
        group_pages::SetMultiLine(agreement, 0);
        group_pages::SetReadOnly(agreement, true);
        agreement->set_text(
            ReadAgreement(Util::ResolveInstallPath(L"Theme/config/create_group/group_protocol.txt")).c_str());
    }
    SetTextColours(control(kAgreementLabel), L"static_color101");
    for (int id : {kAgree, kDisagree}) group_pages::SkinImageButton(control(id));
    // The layout must supply these two buttons and both step panels, as they are used straight
    // from the lookup.
    for (int id : {kCreate, kSecond}) control(id)->show(false);
    m_category1 = std::make_unique<combo_box>();
    m_category2 = std::make_unique<combo_box>();
    m_category1->create(control(kCategory1), this, true, 12);
    m_category2->create(control(kCategory2), this, true, 12);
    HWND hwnd = m_window->get_hwnd();
    // Keeps the window from painting over its child windows; the other style bits are preserved.
    SetWindowLongW(hwnd, GWL_STYLE, GetWindowLongW(hwnd, GWL_STYLE) | WS_CLIPCHILDREN);
    control(kStep1Panel)->show(true);
    control(kStep2Panel)->show(false);
    InvalidateRect(hwnd, nullptr, TRUE);
}

void creategroup_page::show_form() {
    if (m_window == nullptr) return;
    control(kStep1Panel)->show(false);
    control(kStep2Panel)->show(true);
    // The first argument adds states and the second removes them, so this makes both category
    // boxes read-only.
    for (int id : {kCategory1, kCategory2}) control(id)->set_state(ns_quillo_ui::kStateReadOnly, 0);
    for (int id : {kCreate, kSecond}) {
        group_pages::SkinImageButton(control(id));
        control(id)->set_text_color(kButtonText);
        control(id)->show(true);
    }
    for (int id : {kAgree, kDisagree}) control(id)->show(false);
    group_pages::SkinThreePartButton(control(kChangePortrait));
    for (int id : {kOption16, kOption18, kOption17}) group_pages::SkinRadio(control(id));
    // Option 16 and, below, the check box are selected on each call, so values set before the form
    // is shown are overwritten.
    SetSelected(control(kOption16), true);
    group_pages::SkinCheckBox(control(kCheck));
    SetSelected(control(kCheck), true);
    for (int id : {2, 13, 15}) SetTextColours(control(id), L"static_setting_des_color2");
    SetTextColours(control(kNotice), L"static_notice_color1");
    group_pages::SetMultiLine(control(kDescription), 256);
    if (icontrol* name = control(kName)) {
        name->set_style(name->get_style() | kAutoHScroll);
        name->set_limit(64);
        name->set_focus();
    }
    if (icontrol* portrait = control(kPortrait))
        portrait->set_image(m_portraitPath.c_str(), ns_quillo_ui::kImageStretchedFill);
    InvalidateRect(m_window->get_hwnd(), nullptr, TRUE);
}

// Tests the trimmed name: " \t" fails, while " a " passes as "a". Needs an open window, since a
// failure places the balloon relative to it.
bool creategroup_page::check_name() {
    if (!get_name().empty()) return true;
    m_balloon = group_pages::ShowInputError(m_window->get_hwnd(), group_pages::WindowRect(control(kName)),
                                            L"群名称不能为空！");
    return false;
}

// The custom portrait list goes into the chooser and is taken back after each run, so changes to
// it carry over to the next one.
void creategroup_page::choose_portrait() {
    groupface_page chooser;
    for (const auto& [relative, name] : group_pages::kSystemPortraits)
        chooser.add_system_portrait(Util::ResolveInstallPath(relative), name);
    chooser.set_custom_folder(m_customFolder);
    chooser.set_current(m_portraitPath, m_portraitPath.empty() ? m_portraitBitmap : nullptr);
    chooser.set_custom_portraits(m_custom);
    chooser.run(m_window ? m_window->get_hwnd() : nullptr, Util::GetInstallPath(),
                Util::ResolveInstallPath(L"theme/config/groupface.xml"));
    m_custom = chooser.get_custom_portraits();
    const std::wstring& selected = chooser.get_selected_path();
    // An empty selection keeps the present portrait, and choosing the same path again skips the
    // repaint.
    if (!selected.empty() && selected != m_portraitPath) {
        m_portraitPath = selected;
        if (icontrol* portrait = control(kPortrait)) {
            portrait->set_image(selected.c_str(), ns_quillo_ui::kImageStretchedFill);
            portrait->redraw();
        }
    }
}

// Unbinding finds the controls through m_window, so the pointer is cleared last.
void creategroup_page::forget_window() {
    if (m_window == nullptr) return;
    for (int id : {kAgree, kDisagree}) Unbind(control(id), this);
    for (int id : kFormControls) {
        Unbind(control(id), this);
        Unbind(control(id), m_dialog);
    }
    m_watch.detach(m_window);
    m_category1.reset();
    m_category2.reset();
    m_window = nullptr;
}

// The pointer is saved first because forget_window() clears the member; a second call does
// nothing.
void creategroup_page::close() {
    if (m_window == nullptr) return;
    ns_quillo_ui::iwindow* window = m_window;
    forget_window();
    m_factory->destroy_window(window, ns_quillo_ui::kDestroyNow);
}

std::wstring creategroup_page::get_name() const {
    icontrol* name = control(kName);
    return name ? TrimChars(name->get_text(), kBlanks) : std::wstring();
}

std::wstring creategroup_page::get_description() const {
    icontrol* description = control(kDescription);
    return description ? TrimChars(description->get_text(), kBlanks) : std::wstring();
}

// Unlike the name and description, the category texts are returned untrimmed.
std::wstring creategroup_page::get_category1_text() const {
    icontrol* c = control(kCategory1);
    return c ? c->get_text() : std::wstring();
}

std::wstring creategroup_page::get_category2_text() const {
    icontrol* c = control(kCategory2);
    return c ? c->get_text() : std::wstring();
}

bool creategroup_page::is_check_ticked() const {
    return IsSelected(control(kCheck));
}
bool creategroup_page::is_option16_ticked() const {
    return IsSelected(control(kOption16));
}
bool creategroup_page::is_option17_ticked() const {
    return IsSelected(control(kOption17));
}
bool creategroup_page::is_option18_ticked() const {
    return IsSelected(control(kOption18));
}
// Call after show_form(), which ticks the box itself.
void creategroup_page::set_check(bool ticked) {
    SetSelected(control(kCheck), ticked);
}
void creategroup_page::set_option16(bool ticked) {
    SetSelected(control(kOption16), ticked);
}

// Does nothing without a box, that is, while no window is open. The selection comes last because
// the rows must exist first; index is passed on unchecked.
void creategroup_page::fill(combo_box* box, const std::vector<std::wstring>& items, int index) {
    if (box == nullptr) return;
    box->clear(false);
    for (const auto& item : items) box->add_item(item);
    box->set_cur_sel(index);
}

void creategroup_page::fill_category1(const std::vector<std::wstring>& items, int index) {
    fill(m_category1.get(), items, index);
}

void creategroup_page::fill_category2(const std::vector<std::wstring>& items, int index) {
    fill(m_category2.get(), items, index);
}

// The parameter hides the member function control() here. A click on the create button only checks
// the name; the dialog, bound to the same button, hears the click too.
void creategroup_page::on_event(unsigned message, WPARAM wparam, LPARAM lparam, int&, icontrol* control) {
    if (control == nullptr) return;
    const int id = control->get_id();
    if (message == ns_quillo_ui::kEventCommand) {
        if (id == kAgree)
            show_form();
        else if (id == kDisagree)
            close();
        else if (id == kCreate)
            check_name();
        else if (id == kChangePortrait)
            choose_portrait();
    } else if (message == ns_quillo_ui::kEventKey && id == kName && wparam == VK_RETURN) {
        // Enter in the name field runs the same check as the create button.
        check_name();
    } else if (message == ns_quillo_ui::kEventTextChanged && id == kCategory1 && m_onCategory) {
        // lparam carries the new text as a pointer, with zero passed on as an empty string.
        // Sub-category changes do not reach the handler.
        m_onCategory(lparam ? reinterpret_cast<const wchar_t*>(lparam) : L"");
    }
}
