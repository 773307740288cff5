// The voice-chat invitation window (see ivr_page.h).
#include "ivr_page.h"

#include <algorithm>

#include "GroupPageParts.h"

using ns_quillo_ui::icontrol;

namespace {

// COLORREF keeps red in its lowest byte, so 0x99A8AC is red 172, green 168, blue 153, and the
// border colour below is red 103, green 153, blue 209.
constexpr COLORREF kSeparatorColour = 0x99A8AC;
constexpr COLORREF kPortraitBorder = 0xD19967;
// This and the rectangles below are relative to a row's top left corner. The border is 52 by 52
// with the 50 by 50 portrait inside it, which leaves room for the one-pixel frame of FrameRect.
// The line ends at 80, within the row height of 84.
constexpr RECT kRowBorder{49, 12, 101, 64};
constexpr RECT kRowPortrait{50, 13, 100, 63};
constexpr RECT kRowName{124, 12, 442, 28};
constexpr RECT kRowState{124, 42, 442, 58};
constexpr RECT kRowLine{45, 78, 442, 80};

// For a row starting at left 0, top 84, kRowName becomes 124, 96, 442, 112. Painting and the click
// test both go through here, so they agree on where the name is.
RECT Offset(const RECT& r, const RECT& row) {
    return RECT{row.left + r.left, row.top + r.top, row.left + r.right, row.top + r.bottom};
}

// The flag starts true, so the fallback is returned unless the lookup clears it.
COLORREF ThemeColour(const wchar_t* name, COLORREF fallback) {
    bool notFound = true;
    const COLORREF colour = get_factory(nullptr)->get_resources()->get_value(notFound, L"person", name, L"color");
    return notFound ? fallback : colour;
}

}  // namespace

ivr_page::ivr_page() : m_factory(get_factory(nullptr)) {}

// The window goes before the font its rows are drawn with. The derived part of the object no
// longer exists here, so the end callback reaches the empty on_window_gone and not an override. A
// derived class that needs the hook must call destroy() in its own destructor.
ivr_page::~ivr_page() {
    destroy();
    if (m_rowFont) DeleteObject(m_rowFont);
}

// The pointer is copied first because the end callback set up in create clears m_window while the
// window is being destroyed. With no window left the call does nothing.
void ivr_page::destroy() {
    if (m_window == nullptr) return;
    ns_quillo_ui::iwindow* window = m_window;
    m_factory->destroy_window(window, ns_quillo_ui::kDestroyNow);
}

icontrol* ivr_page::control(int id) const {
    const auto found = m_controls.find(id);
    return found == m_controls.end() ? nullptr : found->second;
}

bool ivr_page::create(const std::wstring& themeFolder, const std::wstring& layout) {
    m_themeFolder = themeFolder;
    m_window = m_factory->get_builder()->create_window(layout.c_str(), nullptr, nullptr);
    if (m_window == nullptr) return false;
    // The window's end only: control events reach the page through the controls it is bound to.
    m_watch.attach(m_window, [this] {
        // The pointers are cleared before the hook runs, so an override that asks for a control or
        // calls destroy() finds nothing left to use.
        m_window = nullptr;
        m_controls.clear();
        on_window_gone();
    });
    // The controls must be found before set_look, which reaches them through control().
    BindControls();
    set_look();
    m_window->center();
    m_window->show(SW_SHOW, ns_quillo_ui::kShowActivate);
    if (icontrol* panel = control(kPanel)) panel->show(false);
    return true;
}

int ivr_page::BindControls() {
    icontrol* container = group_pages::Container(m_window);
    for (int id : {kInvitation, kLabel, kAccept, kRefuse, kInviterPortrait, kPanel, kPanelLabel, kList, kSeparator1,
                   kSeparator2}) {
        icontrol* c = container ? container->find_child(id) : nullptr;
        // An id missing from the layout is stored as null, which control() returns just as it does
        // for an unknown id. Callers therefore test the result.
        m_controls[id] = c;
        group_pages::Bind(c, this);
    }
    return 0;
}

void ivr_page::set_look() {
    for (auto [id, colour] : {std::pair{kLabel, L"static_color106"}, std::pair{kPanelLabel, L"static_color107"}})
        if (icontrol* c = control(id)) {
            c->set_text_color(colour);
            c->set_hover_color(colour);
        }
    for (int id : {kSeparator1, kSeparator2})
        if (icontrol* c = control(id)) c->set_painter(this);
    for (int id : {kAccept, kRefuse})
        if (icontrol* c = control(id)) c->set_text_color(L"button_text_color1");
    group_pages::Bind(group_pages::Container(m_window)->find("close"), this);
    if (icontrol* list = control(kList); list && list->get_tree()) {
        list->get_tree()->set_painter(this);
        list->get_tree()->set_item_height_default(kRowHeight);
        list->set_bk_color(L"#FFFFFF");
    }
    SetWindowTextW(m_window->get_hwnd(), L"手机语聊");
    if (icontrol* caption = group_pages::Container(m_window)->find("caption")) caption->set_text(L"手机语聊");
    // A negative height asks for characters 12 units high, not a cell of 12. paint_row borrows
    // this font, and the destructor deletes it.
    m_rowFont = CreateFontW(-12, 0, 0, 0, FW_NORMAL, 0, 0, 0, GB2312_CHARSET, 0, 0, 0, 0, L"宋体");
}

// An empty list or a closed window changes nothing. With three participants, the first becomes the
// inviter and the other two become rows; with one, the list stays empty and the window keeps its
// size.
void ivr_page::show_invitation(const std::wstring& callingNumber, const std::vector<IvrParticipant>& participants) {
    if (m_window == nullptr || participants.empty()) return;
    m_inviter = participants.front();
    const std::wstring text = m_inviter.name + L"正向您发起手机语聊，请稍候接听来自" + callingNumber + L"的电话";
    if (icontrol* invitation = control(kInvitation)) invitation->set_text(text.c_str(), 1);
    if (icontrol* portrait = control(kInviterPortrait)) {
        // A missing or unloaded portrait leaves the control's picture as it was. m_inviter shares
        // ownership of the image, so the handle stays valid after the caller drops its list.
        HBITMAP bitmap = m_inviter.portrait && !m_inviter.portrait->IsNull() ? HBITMAP(*m_inviter.portrait) : nullptr;
        if (bitmap) portrait->set_bitmap(bitmap, ns_quillo_ui::kImageFitCentred);
        portrait->redraw();
    }
    // A participant listed before keeps the state the core reported for it.
    std::vector<IvrParticipant> rows(participants.begin() + 1, participants.end());
    for (IvrParticipant& row : rows)
        if (const IvrParticipant* old = find_row(row.contact)) row.state = old->state;
    // The old rows may be replaced only now, since the loop above still looks up their states.
    m_rows = std::move(rows);
    if (participants.size() >= 2) {
        HWND hwnd = m_window->get_hwnd();
        RECT r{};
        GetWindowRect(hwnd, &r);
        // SWP_NOMOVE ignores the zero position, so only the height changes and the width just read
        // is kept.
        SetWindowPos(hwnd, nullptr, 0, 0, r.right - r.left, kPanelHeight, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        if (icontrol* accept = control(kAccept)) accept->move(kAcceptWithPanel);
        if (icontrol* refuse = control(kRefuse)) refuse->move(kRefuseWithPanel);
        if (icontrol* panel = control(kPanel)) panel->show(true);
    }
    fill_rows();
    m_window->show(SW_SHOW, ns_quillo_ui::kShowActivate);
    SetForegroundWindow(m_window->get_hwnd());
}

// The pointer leads into m_rows and is valid only until show_invitation replaces that vector. The
// inviter is held apart in m_inviter, so callers compare it separately.
IvrParticipant* ivr_page::find_row(int32_t contact) {
    auto found = std::find_if(m_rows.begin(), m_rows.end(), [&](const IvrParticipant& p) { return p.contact == contact; });
    return found == m_rows.end() ? nullptr : &*found;
}

void ivr_page::fill_rows() {
    icontrol* list = control(kList);
    ns_quillo_ui::itree* tree = list ? list->get_tree() : nullptr;
    if (tree == nullptr) return;
    tree->delete_all();
    m_rowNodes.clear();
    for (const IvrParticipant& row : m_rows) {
        ns_quillo_ui::tree_insert item;
        item.text = row.name.c_str();
        // The row stores the contact's id and not a pointer into m_rows, so a repaint between
        // replacing the rows and refilling the tree finds a participant or nothing, never freed
        // memory.
        item.item_data = row.contact;
        item.row_height = kRowHeight;
        if (HTREEITEM node = tree->insert_item(item, TVI_ROOT, TVI_LAST)) m_rowNodes[row.contact] = node;
    }
    list->redraw();
}

// A contact that is neither the inviter nor in a row is ignored. Row text needs just a redraw,
// because paint_row reads the state from m_rows each time.
void ivr_page::set_state_text(int32_t contact, const std::wstring& text) {
    if (m_window == nullptr) return;
    if (contact == m_inviter.contact) {
        if (icontrol* invitation = control(kInvitation)) invitation->set_text(text.c_str(), 1);
        if (icontrol* accept = control(kAccept)) accept->show(false);
        m_window->redraw();
        return;
    }
    if (IvrParticipant* row = find_row(contact)) {
        row->state = text;
        if (icontrol* list = control(kList)) list->redraw();
    }
}

// The tree keeps the text it was given at insertion; the new name shows because paint_row takes it
// from m_rows.
void ivr_page::set_name(int32_t contact, const std::wstring& name) {
    if (IvrParticipant* row = find_row(contact)) {
        row->name = name;
        if (icontrol* list = control(kList)) list->redraw();
    }
    if (contact == m_inviter.contact) m_inviter.name = name;
}

void ivr_page::on_accept() {
    if (icontrol* panel = control(kPanel)) panel->show(true);
}

// The window is hidden, not destroyed, so m_window stays set and a later show_invitation can show
// it again.
void ivr_page::on_refuse() {
    if (m_window) ShowWindow(m_window->get_hwnd(), SW_HIDE);
}

void ivr_page::on_event(unsigned message, WPARAM, LPARAM lparam, int&, icontrol* source) {
    if (source == nullptr) return;
    const int id = source->get_id();
    if (message == ns_quillo_ui::kEventCommand && source->get_name() == "close") {
        // Closing unanswered refuses (the window's end).
        destroy();
    } else if (message == ns_quillo_ui::kEventCommand && id == kAccept) {
        on_accept();
    } else if (message == ns_quillo_ui::kEventCommand && id == kRefuse) {
        on_refuse();
    } else if ((message == ns_quillo_ui::kEventLinkClick || message == ns_quillo_ui::kEventPictureClick) &&
               id == kInviterPortrait) {
        open_information(0);
    } else if (message == ns_quillo_ui::kEventTreeClick && id == kList) {
        // A click on a row's name opens that participant's information.
        auto node = reinterpret_cast<HTREEITEM>(lparam);
        ns_quillo_ui::itree* tree = source->get_tree();
        RECT row{};
        POINT cursor{};
        GetCursorPos(&cursor);
        ScreenToClient(m_window->get_hwnd(), &cursor);
        RECT name{};
        // The comma makes the name rectangle be computed only after get_item_rect has filled row.
        // For a row at left 0, top 84, a click counts from x 124 to 441 and y 96 to 111, as
        // PtInRect leaves out the right and bottom edges.
        if (tree && tree->get_item_rect(node, &row) && (name = Offset(kRowName, row), PtInRect(&name, cursor)))
            open_information(static_cast<int32_t>(tree->get_item_data(node)));
    }
}

// The white fill comes first, so a row whose contact is no longer in m_rows is left blank and not
// showing old pixels.
bool ivr_page::paint_row(HDC dc, const RECT& row, int, unsigned, HTREEITEM node, ns_quillo_ui::itree* tree) {
    FillRect(dc, &row, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    const int32_t contact = static_cast<int32_t>(tree->get_item_data(node));
    const IvrParticipant* participant = find_row(contact);
    if (participant == nullptr) return true;
    HBRUSH border = CreateSolidBrush(kPortraitBorder);
    const RECT frame = Offset(kRowBorder, row);
    FrameRect(dc, &frame, border);
    DeleteObject(border);
    if (participant->portrait && !participant->portrait->IsNull()) {
        SetStretchBltMode(dc, HALFTONE);
        participant->portrait->StretchBlt(dc, Offset(kRowPortrait, row));
    }
    HGDIOBJ oldFont = SelectObject(dc, m_rowFont);
    SetBkMode(dc, TRANSPARENT);
    RECT name = Offset(kRowName, row);
    SetTextColor(dc, ThemeColour(L"static_color105", RGB(0x1E, 0x5A, 0xA0)));
    DrawTextW(dc, participant->name.c_str(), -1, &name, DT_LEFT | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    RECT state = Offset(kRowState, row);
    SetTextColor(dc, RGB(0, 0, 0));
    DrawTextW(dc, participant->state.c_str(), -1, &state, DT_LEFT | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    SelectObject(dc, oldFont);
    // The line image is loaded at the first row painted and then reused. If loading fails, the row
    // is drawn without it and the next paint tries again.
    if (m_line.IsNull()) m_line.Load((m_themeFolder + L"/default/xresource/vchat_line.bmp").c_str());
    if (!m_line.IsNull()) m_line.StretchBlt(dc, Offset(kRowLine, row));
    return true;
}

// Draws a one-pixel line along the top edge of each separator that set_look gave this painter. The
// pen is deselected before it is deleted, since GDI must not delete an object still selected into
// a device context.
void ivr_page::on_paint(HDC dc, const RECT& rect, icontrol*) {
    HPEN pen = CreatePen(PS_SOLID, 1, kSeparatorColour);
    HGDIOBJ old = SelectObject(dc, pen);
    MoveToEx(dc, rect.left, rect.top, nullptr);
    LineTo(dc, rect.right, rect.top);
    SelectObject(dc, old);
    DeleteObject(pen);
}
