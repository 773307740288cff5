/*
 * Runs the main panel inside a container window: it builds the page from a layout, switches
 * between its views and turns input into calls on the host, the group module and two handlers.
 * create loads the theme, builds the window, registers it for drops and runs the build steps, body
 * first because the others search inside it. A view is a set of controls shown while others are
 * hidden. on_event tells events apart by control pointer, and drop_row turns a dragged contact
 * into a menu event. The control pointers belong to the current window and are dropped together in
 * forget_window.
 */
#include "QuilloPAx/UI/person_page.h"

#include "QuilloPAx/Main/IQuilloMain.h"
#include "QuilloPAx/Main/util/ZQLog.h"
#include "QuilloPAx/UI/HelpLink.h"
#include "QuilloPAx/UI/PersonMainDropTarget.h"
#include "QuilloPAx/biz/BuddyManage/TreeItem.h"

#include <ole2.h>

#include <algorithm>
#include <filesystem>
#include <vector>

using ns_quillo_ui::icontrol;
using ns_quillo_ui::itree;

namespace {

constexpr wchar_t kLayout[] = L"personal_page.xml";
constexpr wchar_t kNoResultText[] = L"没有符合您的搜索条件的好友";
constexpr wchar_t kScrollImages[] = L"xresource\\scroll.bmp";
constexpr unsigned kAllSides = ns_quillo_ui::kAnchorLeft | ns_quillo_ui::kAnchorTop | ns_quillo_ui::kAnchorRight |
                               ns_quillo_ui::kAnchorBottom;
constexpr unsigned kPortraitFlags = ns_quillo_ui::kImageFitCentred;
constexpr unsigned kEnterKey = 13;
// The help page the not-operator view's link opens, and the help file it stands in.
constexpr wchar_t kHelpFile[] = L"HH.exe ";
constexpr wchar_t kHelpPage[] = L"Help.chm::/5_1.html ";

std::filesystem::path Folder(const std::wstring& folder) { return std::filesystem::path(folder); }

itree* TreeOf(icontrol* control) { return control ? control->get_tree() : nullptr; }

// Tree rows carry a pointer to their TreeItem as item data. A null tree or node gives null, so
// callers need one test for all three cases.
const TreeItem* RecordOf(itree* tree, HTREEITEM node) {
    return tree && node ? reinterpret_cast<const TreeItem*>(tree->get_item_data(node)) : nullptr;
}

// A record without a group does not count as a stranger.
bool IsStranger(const TreeItem& item) { return item.group && item.group->GetId() == kStrangerGroupId; }

}  // namespace

person_page::person_page()
    : m_factory(get_factory(nullptr)), m_search(std::make_unique<search_box>()), m_picture_handler(this) {}

// The drop registration is revoked while the window handle is still valid, as OLE requires.
person_page::~person_page() {
    if (!m_window) return;
    if (HWND hwnd = m_window->get_hwnd()) RevokeDragDrop(hwnd);
    m_factory->destroy_window(m_window, ns_quillo_ui::kDestroyNow);
    m_window = nullptr;
}

// The page is constructed at the first call and lives until the program exits; every caller shares
// this one.
person_page& MainPanelPage() {
    static person_page page;
    return page;
}

// The first argument is ignored; the theme is found from the install folder alone.
bool person_page::Create(const std::wstring&, const std::wstring& installFolder, HWND parent) {
    return create(installFolder, parent);
}

// Null passes through, so when the body is missing, lookups inside it give null too and the build
// steps stop early.
icontrol* person_page::find(icontrol* in, int id) const { return in ? in->find_child(id) : nullptr; }

void person_page::listen(icontrol* control) {
    if (control && control->get_event_source()) control->get_event_source()->add_callback(this);
}

void person_page::show(icontrol* control, bool visible) {
    if (control) control->show(visible);
}

// This marks the window for erasing and painting; the drawing itself happens later, when the paint
// message arrives.
void person_page::repaint() {
    if (m_window && m_window->get_hwnd()) InvalidateRect(m_window->get_hwnd(), nullptr, TRUE);
}

// Must run on a thread that has called OleInitialize, or RegisterDragDrop fails and so does
// create. The container needs its size beforehand, since its client area is read once here.
bool person_page::create(const std::wstring& install_folder, HWND container) {
    if (m_window) {
        // Built again (a new container): the old window goes first.
        if (HWND old = m_window->get_hwnd()) RevokeDragDrop(old);
        m_factory->destroy_window(m_window, ns_quillo_ui::kDestroyNow);
        forget_window();
    }
    m_install_folder = install_folder;
    // An install folder of C:\App gives C:\App\theme\default/ with the closing slash. The
    // resources are loaded before any control is built because the build steps refer to colours
    // and images by name.
    const std::wstring theme = (Folder(install_folder) / "theme" / "default").wstring() + L"/";
    m_factory->get_resources()->set_folder(theme.c_str());
    m_factory->get_resources()->load((Folder(theme) / "resource.xml").wstring().c_str());

    RECT area{};
    GetClientRect(container, &area);
    // WS_CLIPCHILDREN keeps the container's own painting from drawing over the page.
    SetWindowLongW(container, GWL_STYLE, GetWindowLongW(container, GWL_STYLE) | WS_CLIPCHILDREN);
    const std::wstring layout = (Folder(install_folder) / "theme" / "config" / kLayout).wstring();
    m_window = m_factory->get_builder()->create_window(layout.c_str(), container, nullptr);
    if (!m_window) return false;
    HWND hwnd = m_window->get_hwnd();
    SetWindowTextW(hwnd, L"w");
    m_window->get_event_source()->add_callback(&m_window_end);
    // The page fills the container's client area.
    MoveWindow(hwnd, 0, 0, area.right - area.left, area.bottom - area.top, TRUE);

    auto* target = new CPersonMainDropTarget(hwnd, this);
    target->AddRef();
    // OLE takes its own reference when registration succeeds, so the target outlives the Release
    // below, and m_drop_target stays usable until the window is revoked.
    const HRESULT registered = RegisterDragDrop(hwnd, target);
    target->Release();
    if (FAILED(registered)) return false;
    m_drop_target = target;
    m_drop_target->AddSuportedFormat(
        FORMATETC{CPersonMainDropTarget::TreeDragFormat(), nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL});

    // The order matters: the search results copy the drawer's rectangle, and the contact and group
    // steps look inside the drawer's sections, so body and drawer come first.
    build_body();
    build_search();
    build_drawer();
    build_not_krvn();
    build_logging_in();
    build_login();
    build_search_results();
    build_contact_tree();
    build_contact_items();
    build_groups();

    LoadSharedImages(install_folder);
    m_window->show(SW_SHOW, ns_quillo_ui::kShowNoActivate);
    // This puts the freshly built controls into one defined view, whatever the layout made
    // visible.
    show_login_panel();
    return true;
}

void person_page::build_body() {
    m_body = find(m_window->get_root(), kBody);
    if (!m_body) return;
    RECT r{};
    m_body->get_rect(r);
    // The body grows by 5 on every side: 5, 5, 205, 405 becomes 0, 0, 210, 410. The anchor set
    // afterwards ties the enlarged rectangle to all four edges.
    InflateRect(&r, 5, 5);
    m_body->move(r);
    m_body->set_anchor(kAllSides);
    m_body->set_painter(&m_background_painter);
}

void person_page::build_search() {
    m_search_combo = find(m_body, kSearch);
    if (!m_search_combo) return;
    m_search->create(m_search_combo, this);
    m_search_combo->show(false);
}

void person_page::build_drawer() {
    m_drawer = find(m_body, kDrawer);
    ns_quillo_ui::idrawer* drawer = get_drawer();
    if (!drawer) return;
    m_drawer->show(false);
    const wchar_t* titles[2] = {L"联系人", L"Quillo群"};
    ns_quillo_ui::idrawer_painter* painters[2] = {&m_contacts_header, &m_groups_header};
    // A layout with fewer than two sections gets as many titles as it has sections. Index 0 is the
    // contacts section and 1 the groups section, which later steps rely on.
    for (int i = 0; i < 2 && i < drawer->get_section_count(); ++i) {
        drawer->set_section_text(i, titles[i]);
        drawer->set_section_images(i, L"drawer.png", L"drawer_hover.png", L"drawer_down.png", nullptr);
        drawer->set_section_painter(i, painters[i]);
    }
}

void person_page::build_not_krvn() {
    m_not_krvn_panel = find(m_body, kNotKrvnPanel);
    m_help_link = find(m_body, kHelpLink);
    m_common_event_link = find(m_body, kCommonEventLink);
    if (!m_not_krvn_panel || !m_help_link || !m_common_event_link) return;
    m_help_link->set_text_color(L"static_color109");
    m_common_event_link->set_text_color(L"static_color105");
    listen(m_help_link);
    listen(m_common_event_link);
    m_not_krvn_panel->show(false);
}

void person_page::build_logging_in() {
    m_logging_in_panel = find(m_body, kLoggingInPanel);
    m_logging_in_picture = find(m_body, kLoggingInPicture);
    m_cancel_login_button = find(m_body, kCancelLogin);
    if (!m_logging_in_panel || !m_cancel_login_button) return;
    listen(m_cancel_login_button);
    m_logging_in_panel->show(false);
}

void person_page::build_login() {
    m_login_button = find(m_body, kLoginButton);
    if (!m_login_button) return;
    listen(m_login_button);
    m_login_panel = find(m_body, kLoginPanel);
}

void person_page::style_tree(icontrol* tree, bool groups) {
    itree* t = TreeOf(tree);
    if (!t) return;
    t->set_select_color(L"tree_select_color1");
    // The cast gives both branches of the conditional one pointer type, as the two painters are of
    // different classes.
    t->set_painter(groups ? static_cast<ns_quillo_ui::itree_painter*>(&m_group_row_painter) : &m_row_painter);
    t->set_scroll_images(18, 18, kScrollImages);
    tree->set_bk_color(L"control_set_bk_color1");
}

// The result tree and the no-result panel are created at the drawer's rectangle and start hidden.
// on_search_box_event then shows one of the three in the same place.
void person_page::build_search_results() {
    if (!m_body || !m_drawer) return;
    RECT place{};
    m_drawer->get_rect(place);
    m_search_tree = m_factory->create_control(m_body, "tree", "");
    if (!m_search_tree) return;
    m_search_tree->move(place);
    m_search_tree->show(false);
    m_search_tree->set_anchor(kAllSides);
    style_tree(m_search_tree, false);

    m_no_result_panel = m_factory->create_control(m_body, "panel", "");
    if (!m_no_result_panel) return;
    m_no_result_panel->move(place);
    m_no_result_panel->show(false);
    m_no_result_panel->set_anchor(kAllSides);
    m_no_result_panel->set_bk_color(L"control_set_bk_color1");
    m_no_result_text = m_factory->create_control(m_no_result_panel, "static", "");
    if (!m_no_result_text) return;
    // The text spans the panel's width in a strip 30 high. A drawer from x 10 to 230 gives a text
    // 220 wide.
    m_no_result_text->move(RECT{0, 0, place.right - place.left, 30});
    m_no_result_text->set_text(kNoResultText);
    m_no_result_text->set_anchor(ns_quillo_ui::kAnchorLeft | ns_quillo_ui::kAnchorTop | ns_quillo_ui::kAnchorRight);
}

void person_page::build_contact_tree() {
    ns_quillo_ui::idrawer* drawer = get_drawer();
    m_contact_tree = find(drawer ? drawer->get_section(0) : nullptr, kContactTree);
    itree* tree = TreeOf(m_contact_tree);
    if (!tree) return;
    listen(m_contact_tree);
    tree->set_expand_images(tree->add_image(L"xresource\\groupclose.png", 16, 16),
                            tree->add_image(L"xresource\\groupopen.png", 16, 16));
    style_tree(m_contact_tree, false);
}

void person_page::build_contact_items() {
    ns_quillo_ui::idrawer* drawer = get_drawer();
    icontrol* section = drawer ? drawer->get_section(0) : nullptr;
    // Entry 0 keeps its layout colour and is hidden by show_contacts_panel; the other three get
    // the link colour. An id not found leaves a null entry and the loop goes on.
    const int ids[4] = {kContactItem, 41, 42, 43};
    for (int i = 0; i < 4; ++i) {
        m_contact_section_items[i] = find(section, ids[i]);
        if (!m_contact_section_items[i]) continue;
        listen(m_contact_section_items[i]);
        if (i > 0) m_contact_section_items[i]->set_text_color(L"static_color10");
    }
}

void person_page::build_groups() {
    ns_quillo_ui::idrawer* drawer = get_drawer();
    m_groups_section = drawer ? drawer->get_section(1) : nullptr;
    m_group_placeholder = find(m_groups_section, kGroupPlaceholder);
    if (!m_group_placeholder) return;
    RECT place{};
    // The placeholder only marks where the created tree belongs. It is hidden at the very end, so
    // it stays visible if a control is missing and the step stops early.
    m_group_placeholder->get_rect(place);
    m_group_tree = m_factory->create_control(m_groups_section, "tree", "");
    itree* tree = TreeOf(m_group_tree);
    if (!tree) return;
    m_group_tree->move(place);
    m_group_tree->set_anchor(kAllSides);
    listen(m_group_tree);
    tree->set_expand_images(tree->add_image(L"xresource\\groupclose.png", 16, 16),
                            tree->add_image(L"xresource\\groupopen.png", 16, 16));
    style_tree(m_group_tree, true);
    m_root_icon = tree->add_image(L"xresource\\etree_root.png", 16, 16);
    const int ids[5] = {kCreateGroup, kSearchGroup, 12, 13, 14};
    // All five links must exist. A missing one ends the step before any is hooked up, which lets
    // the loop below use them without a null test.
    for (int i = 0; i < 5; ++i)
        if (!(m_group_links[i] = find(m_groups_section, ids[i]))) return;
    for (icontrol* link : m_group_links) {
        listen(link);
        link->set_text_color(L"static_color10");
    }
    m_group_tree->show(true);
    m_group_placeholder->show(false);
}

// ---- views

void person_page::show_login_panel() {
    ZQLOG_MESSAGE(L"切换到登录界面！");
    show(m_drawer, false);
    show(m_search_combo, false);
    show(m_search_tree, false);
    show(m_no_result_panel, false);
    show(m_logging_in_panel, false);
    show(m_not_krvn_panel, false);
    show(m_login_panel, true);
    repaint();
}

// The search tree and the no-result panel are not touched here; coming from the login view, they
// are already hidden.
void person_page::show_logging_in_panel() {
    show(m_drawer, false);
    show(m_search_combo, false);
    show(m_login_panel, false);
    show(m_not_krvn_panel, false);
    show(m_logging_in_panel, true);
    repaint();
}

void person_page::show_contacts_panel() {
    show(m_login_panel, false);
    show(m_logging_in_panel, false);
    show(m_contact_section_items[0], false);
    show(m_not_krvn_panel, false);
    show(m_contact_tree, true);
    // The layout is redone after the item's and the tree's visibility changed and before the
    // drawer appears, so it is not shown with the old arrangement.
    if (ns_quillo_ui::idrawer* drawer = get_drawer()) drawer->relayout();
    show(m_drawer, true);
    show(m_search_combo, true);
    repaint();
}

void person_page::show_not_krvn_panel() {
    show(m_drawer, false);
    show(m_search_combo, false);
    show(m_logging_in_panel, false);
    show(m_login_panel, false);
    show(m_not_krvn_panel, true);
    repaint();
}

// The host's callback is optional; the login view returns either way.
void person_page::cancel_login() {
    if (m_host.cancel_logon) m_host.cancel_logon();
    show_login_panel();
}

// ---- trees and counters

itree* person_page::get_contact_tree() const { return TreeOf(m_contact_tree); }
itree* person_page::get_search_tree() const { return TreeOf(m_search_tree); }
itree* person_page::get_group_tree() const { return TreeOf(m_group_tree); }
ns_quillo_ui::idrawer* person_page::get_drawer() const { return m_drawer ? m_drawer->get_drawer() : nullptr; }

// Stores the numbers without asking for a redraw.
void person_page::SetContactCounts(int online, int total) {
    GetPanelCounters().online = online;
    GetPanelCounters().contacts = total;
}

void person_page::SetGroupCount(int count) { GetPanelCounters().groups = count; }

void person_page::RelayoutDrawer() {
    if (ns_quillo_ui::idrawer* drawer = get_drawer()) drawer->relayout();
}

// Emptying the box comes back as a text change, and on_search_box_event then hides the results and
// shows the drawer.
void person_page::ClearSearchText() {
    if (icontrol* edit = m_search->get_edit()) edit->set_text(L"");
}

void person_page::set_group_portrait(HTREEITEM row, HBITMAP bitmap) {
    itree* tree = get_group_tree();
    // is_item turns away a handle whose row has been deleted since the caller got it.
    if (!tree || !tree->is_item(row) || !m_window) return;
    // A row gets its picture control at the first portrait; later calls reuse it and change just
    // the bitmap. The shared m_picture_handler hears them all.
    icontrol* picture = tree->get_item_control(row);
    if (!picture) {
        picture = m_factory->create_control(m_window->get_root(), "picture", "");
        if (!picture) return;
        picture->get_event_source()->add_callback(&m_picture_handler);
        tree->set_item_control(row, picture);
    }
    picture->set_bitmap(bitmap, kPortraitFlags);
    m_group_tree->redraw();
}

// ---- events

void person_page::on_event(unsigned message, WPARAM wparam, LPARAM lparam, int& result, icontrol* control) {
    // An event without a control concerns the window itself, and its end is the one handled. Past
    // this point control is not null, so comparing it with a pointer that was never found cannot
    // match.
    if (!control) {
        if (message == ns_quillo_ui::kEventWindowGone) forget_window();
        return;
    }
    if (control == m_search->get_edit()) {
        const auto* text = reinterpret_cast<const wchar_t*>(lparam);
        // A text change carries the new text in lparam, with null read as empty; for other
        // messages the text is taken from the control.
        on_search_box_event(message, wparam,
                            message == ns_quillo_ui::kEventTextChanged ? (text ? text : L"") : control->get_text());
    } else if (control == m_search->get_button()) {
        on_search_clear_button(message);
    } else if (control == m_group_tree) {
        if (message == ns_quillo_ui::kEventTreeTooltip)
            on_group_tooltip(reinterpret_cast<HTREEITEM>(wparam), reinterpret_cast<wchar_t*>(lparam), result);
    } else if (control == m_group_links[0] && message == ns_quillo_ui::kEventLinkClick) {
        UiModules::Groups().ShowCreateCluster();
    } else if (control == m_group_links[1] && message == ns_quillo_ui::kEventLinkClick) {
        UiModules::Groups().ShowSearchCluster();
    } else if (control == m_login_button && message == ns_quillo_ui::kEventCommand) {
        // The view changes before Login is called, so a view chosen during that call is not
        // overwritten afterwards.
        show_logging_in_panel();
        if (m_host.main) m_host.main->Login();
    } else if (control == m_cancel_login_button && message == ns_quillo_ui::kEventCommand) {
        ZQLOG_MESSAGE(L"prc_login_cancel_button！");
        if (m_host.cancel_logon) m_host.cancel_logon();
        show_login_panel();
    } else if (control == m_help_link && message == ns_quillo_ui::kEventLinkClick) {
        open_help();
    } else if (control == m_common_event_link && message == ns_quillo_ui::kEventLinkClick) {
        if (m_host.common_event) m_host.common_event(1, L"");
    }
}

void person_page::on_search_box_event(unsigned message, WPARAM first, const std::wstring& text) {
    if (message == ns_quillo_ui::kEventTextChanged) {
        // A repeated notification with the same text neither searches again nor repaints.
        if (text == m_search_text) return;
        m_search_text = text;
        if (text.empty()) {
            show(m_search_tree, false);
            show(m_drawer, true);
            show(m_no_result_panel, false);
        } else {
            if (!m_search_handler) return;
            // The handler searches and reports whether anything matched. A match shows the result
            // tree, no match shows the no-result panel, and the drawer is hidden in both cases.
            const bool found = m_search_handler(text);
            show(m_search_tree, found);
            show(m_drawer, false);
            show(m_no_result_panel, !found);
        }
    } else if (message == ns_quillo_ui::kEventKey && first == kEnterKey) {
        // Enter opens the first result, and only while the results are visible; with the drawer or
        // the no-result panel showing it opens nothing.
        if (m_search_tree && m_search_tree->is_visible()) {
            // The row is taken before the box empties (which refills the results).
            const HTREEITEM row = get_search_tree()->get_root_item();
            if (!m_open_handler) return;
            ClearSearchText();
            if (row) m_open_handler(row);
        }
    }
    repaint();
}

void person_page::on_search_clear_button(unsigned message) {
    if (message == ns_quillo_ui::kEventCommand) ClearSearchText();
}

// Without a window the point stays in screen coordinates.
POINT person_page::cursor_in_page() const {
    POINT p{};
    GetCursorPos(&p);
    if (m_window) ScreenToClient(m_window->get_hwnd(), &p);
    return p;
}

// Fills buffer and sets result to 1 only when the cursor is on the role icon of a row that is not
// a group and has a role text. Otherwise both are left untouched.
void person_page::on_group_tooltip(HTREEITEM node, wchar_t* buffer, int& result) {
    itree* tree = get_group_tree();
    const TreeItem* record = RecordOf(tree, node);
    RECT row{};
    if (!record || !buffer || !tree->get_item_rect(node, &row)) return;
    const TreeItemData& data = record->data;
    if (data.kind == TreeItemData::kGroup || !data.roleIconFlag || data.roleText.empty()) return;
    const int centre = (row.top + row.bottom) / 2;
    // The icon's box is 16 by 16, centred in height and 5 from the right edge. A row of 0, 40,
    // 200, 60 has its centre at 50 and its icon at 179, 42, 195, 58.
    const RECT icon{row.right - 21, centre - 8, row.right - 5, centre + 8};
    if (!PtInRect(&icon, cursor_in_page())) return;
    // Longer text is cut to leave one place in the buffer for the terminating zero.
    const size_t length = std::min<size_t>(data.roleText.size(), ns_quillo_ui::kTooltipChars - 1);
    std::copy_n(data.roleText.c_str(), length, buffer);
    buffer[length] = L'\0';
    result = 1;
}

// Drops every pointer into the window without destroying anything. A new control member must be
// cleared here as well, or it would still point at a dead control after the window ends or is
// built again.
void person_page::forget_window() {
    // The controls still exist while the window's end is reported: the search box lets go of them now.
    m_search = std::make_unique<search_box>();
    m_window = nullptr;
    m_body = m_search_combo = m_drawer = m_contact_tree = m_search_tree = m_no_result_panel = m_no_result_text =
        nullptr;
    m_login_button = m_login_panel = m_logging_in_panel = m_logging_in_picture = m_cancel_login_button = nullptr;
    m_not_krvn_panel = m_help_link = m_common_event_link = m_group_placeholder = m_groups_section = nullptr;
    m_group_tree = nullptr;
    std::fill(std::begin(m_group_links), std::end(m_group_links), nullptr);
    std::fill(std::begin(m_contact_section_items), std::end(m_contact_section_items), nullptr);
    m_drop_target = nullptr;
    m_root_icon = -1;
}

void person_page::open_help() { OpenHelpPage(kHelpFile, kHelpPage, m_install_folder); }

// One handler serves the pictures of all rows, so the row is found from the cursor position and
// not from the control that fired. Hover and right click are passed on as events of the group
// tree, so its listeners treat them like input on the row.
void person_page::pic_msg_handler::on_event(unsigned message, WPARAM wparam, LPARAM lparam, int&, icontrol*) {
    itree* tree = m_page->get_group_tree();
    if (!tree) return;
    const POINT at = m_page->cursor_in_page();
    const HTREEITEM node = tree->hit_test(at, nullptr);
    ns_quillo_ui::ievent_source* source = m_page->m_group_tree->get_event_source();
    switch (message) {
    case ns_quillo_ui::kEventPicturePress:
        if (!node) return;
        tree->select(node);
        UiModules::Groups().OpenGroupSettings(node);
        break;
    case ns_quillo_ui::kEventPictureMove:
        // Hovering the picture hovers its row.
        if (node) source->fire(ns_quillo_ui::kEventTreeHover, reinterpret_cast<WPARAM>(node), 0);
        break;
    case ns_quillo_ui::kEventPictureRightButton:
        // A right click on the picture is one on its row: the row's menu opens.
        if (!node) return;
        tree->select(node);
        source->fire(ns_quillo_ui::kEventTreeRightClick, reinterpret_cast<WPARAM>(node),
                     MAKELPARAM(at.x, at.y));
        break;
    default:
        break;
    }
    (void)wparam;
    (void)lparam;
}

// ---- drops

DWORD person_page::drag_effect(POINT client, DWORD keys) const {
    itree* tree = get_contact_tree();
    if (!tree || !m_contact_tree->is_visible()) return DROPEFFECT_NONE;
    const TreeItem* record = RecordOf(tree, tree->hit_test(client, nullptr));
    if (!record || record->kind != TreeItem::kGroup || !record->group) return DROPEFFECT_NONE;
    if (record->group->GetId() == kStrangerGroupId) return DROPEFFECT_NONE;
    return (keys & MK_CONTROL) ? DROPEFFECT_COPY : DROPEFFECT_MOVE;
}

void person_page::drop_row(const void* bytes, size_t size, POINT client, bool copy) {
    icontrol* source = nullptr;
    HTREEITEM dragged = nullptr;
    // The bytes are QuilloUI's token of the drag: a closed tree or a deleted row resolves to nothing.
    if (!m_factory->resolve_drag(bytes, size, &source, &dragged) || !source || !dragged) return;
    // Only the panel's contact trees hold contact records.
    if (source != m_contact_tree && source != m_search_tree) return;
    const TreeItem* item = RecordOf(source->get_tree(), dragged);
    if (!item || item->kind != TreeItem::kContact || !item->contact) return;
    ZQLOG_TRACE(L"OnDrop contact %d", item->contact->GetId());

    itree* tree = get_contact_tree();
    if (!tree) return;
    HTREEITEM target = tree->hit_test(client, nullptr);
    if (!target) return;
    const TreeItem* row = RecordOf(tree, target);
    // A drop on a row that is not a group counts for its parent: a contact dropped on another
    // contact goes to that contact's group. A row without a parent ends the drop.
    if (row && row->kind != TreeItem::kGroup) {
        target = tree->get_parent(target);
        if (!target) return;
        row = RecordOf(tree, target);
    }
    if (!row || !row->group) return;
    const int targetId = row->group->GetId();
    if (targetId == kStrangerGroupId) return;
    // The record is copied into a local list, and OnMenuEvent gets a pointer to it that is valid
    // only during the call.
    const std::vector<TreeItem> entries{*item};
    if (!m_host.main) return;
    // A contact from the stranger group goes out as event 14, and copy is not consulted. For
    // others, copy chooses between 8 and 9.
    if (IsStranger(*item))
        m_host.main->OnMenuEvent(14, &entries, targetId, 1);
    else
        m_host.main->OnMenuEvent(copy ? 8 : 9, &entries, targetId, 0);
}
