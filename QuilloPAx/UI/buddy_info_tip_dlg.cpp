// The contact tip card (see buddy_info_tip_dlg.h).
#include "buddy_info_tip_dlg.h"

#include "QuilloPAx/UI/UiUtil.h"

#include <richedit.h>

#include <algorithm>

using ns_quillo_ui::icontrol;

namespace {

// A strip 75 wide and 30 high that ends at y 120, inside the 125 of kBaseHeight, so the levels
// show even when there is no mood phrase.
constexpr RECT kLevelRect{5, 90, 80, 120};
// Starts at y 127, below the 125 of kBaseHeight: the mood band comes into view only after set_mood
// has made the card taller.
constexpr RECT kMoodRect{0, 127, 240, 147};
constexpr RECT kHeaderBand{0, 0, 240, 85};
constexpr int kDrawerLeft = 5;
constexpr int kStatusGap = 2;

// The negative height asks for characters 12 units high, not a cell of 12. The caller owns the
// font and has to delete it; the destructor does so for both.
HFONT MakeFont(int weight) {
    return CreateFontW(-12, 0, 0, 0, weight, 0, 0, 0, GB2312_CHARSET, 0, 0, 0, 0, L"宋体");
}

}  // namespace

buddy_info_tip_dlg::buddy_info_tip_dlg() : m_factory(get_factory(nullptr)) {}

// The order matters. The holder, the watch and the painters are taken off while the window still
// exists, so destroying it cannot call back into this half-destroyed object. The fonts go last,
// when no control can still draw with them. If the window ended earlier by other means, m_window
// is already null and only the editor and the fonts are left to release.
buddy_info_tip_dlg::~buddy_info_tip_dlg() {
    if (m_mood.IsWindow()) m_mood.DestroyWindow();
    if (m_window) {
        if (m_holder) m_window->get_root()->remove_msg_holder(m_holder);
        m_watch.detach(m_window);
        for (int id : {kName, kNickname})
            if (icontrol* c = control(id)) c->set_painter(nullptr);
        m_factory->destroy_window(m_window, ns_quillo_ui::kDestroyNow);
        m_window = nullptr;
    }
    if (m_nameFont) DeleteObject(m_nameFont);
    if (m_lineFont) DeleteObject(m_lineFont);
}

icontrol* buddy_info_tip_dlg::control(int id) const {
    icontrol* container = group_pages::Container(m_window);
    return container ? container->find_child(id) : nullptr;
}

HWND buddy_info_tip_dlg::get_hwnd() const { return m_window ? m_window->get_hwnd() : nullptr; }

// A second call while the window exists returns true at once and ignores its arguments, so neither
// the sink nor the holder can be replaced this way.
bool buddy_info_tip_dlg::Create(const std::wstring& text, const std::wstring& layout,
                                ns_quillo_ui::ievent_callback* sink, ns_quillo_ui::imsg_holder* holder) {
    if (m_window) return true;
    m_text = text;
    m_window = m_factory->get_builder()->create_window(layout.c_str(), nullptr, nullptr);
    if (m_window == nullptr) return false;
    // Runs when the window ends without the destructor. The level control and the strip belong to
    // that window, so both are dropped with it; afterwards control() finds nothing and the setters
    // do no harm.
    m_watch.attach(m_window, [this] {
        m_window = nullptr;
        m_levelControl = nullptr;
        m_levels = level_strip();
    });
    HWND hwnd = m_window->get_hwnd();
    SetPropW(hwnd, L"no_round", reinterpret_cast<HANDLE>(1));
    m_holder = holder;
    if (holder) m_window->get_root()->set_msg_holder(holder);
    ns_quillo_ui::ievent_callback* callback = sink ? sink : this;
    for (int id : {kPortrait, kNickname, kMobile, kServiceNumber, kGroup, kPresence, kName, kStatus, kFurther,
                   kMoodHost})
        group_pages::Bind(control(id), callback);

    icontrol* container = group_pages::Container(m_window);
    // The level control is made here in code, not taken from the layout, so the rectangle has to
    // be given by hand before the strip is attached to it.
    m_levelControl = m_factory->create_control(container, "control_set", "level");
    if (m_levelControl) {
        m_levelControl->move(kLevelRect);
        m_levels.attach(m_factory, container, m_levelControl);
    }
    RECT moodRect = kMoodRect;
    if (m_mood.Create(hwnd, moodRect, 4))
        if (icontrol* host = control(kMoodHost)) host->host_window(m_mood.m_hWnd);
    if (icontrol* band = control(kMoodBand)) band->move(kMoodRect);
    set_look();
    // Replaces the whole extended style instead of adding bits. WS_EX_NOACTIVATE keeps a click
    // from activating the card, WS_EX_TOOLWINDOW keeps it off the task bar.
    SetWindowLongW(hwnd, GWL_EXSTYLE, WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE);
    return true;
}

void buddy_info_tip_dlg::set_look() {
    TRACKMOUSEEVENT track{};
    track.cbSize = sizeof(track);
    track.dwFlags = TME_LEAVE;
    track.hwndTrack = m_window->get_hwnd();
    // Windows sends WM_MOUSELEAVE once per request and then forgets it; whoever needs another has
    // to call TrackMouseEvent again.
    TrackMouseEvent(&track);
    if (icontrol* band = control(kMoodBand)) band->show(false);
    if (icontrol* status = control(kStatus)) {
        status->set_text_color(L"static_color108");
        status->set_hover_color(L"static_color108");
    }
    m_nameFont = MakeFont(FW_BOLD);
    m_lineFont = MakeFont(FW_NORMAL);
    for (emotion_drawer* drawer : {&m_nameDrawer, &m_nicknameDrawer}) {
        drawer->set_text_color(RGB(0, 0, 0));
        drawer->set_emotion_size(15, 15);
    }
    m_nameDrawer.set_fixed_width(true, kNameWidth);
    m_nicknameDrawer.set_fixed_width(true, kNicknameWidth);
    if (icontrol* name = control(kName)) {
        name->set_font(m_nameFont);
        name->set_painter(this);
    }
    if (icontrol* nickname = control(kNickname)) {
        nickname->set_font(m_lineFont);
        nickname->set_painter(this);
    }
    if (m_mood.IsWindow()) {
        m_mood.SetReadOnly(true);
        m_mood.SendMessage(EM_SETWORDWRAPMODE, 0, 0);
    }
}

void buddy_info_tip_dlg::on_event(unsigned, WPARAM, LPARAM, int&, icontrol*) {}

// Serves as painter for two controls and tells them apart by id; other controls are left undrawn.
// The text comes from m_name and m_nickname, so a new value shows only after a redraw, which
// set_details and set_header ask for.
void buddy_info_tip_dlg::on_paint(HDC dc, const RECT& rect, icontrol* control) {
    if (control == nullptr) return;
    const bool name = control->get_id() == kName;
    if (!name && control->get_id() != kNickname) return;
    SelectObject(dc, name ? m_nameFont : m_lineFont);
    SetBkMode(dc, TRANSPARENT);
    RECT r = rect;
    // name_extent adds the same inset and uses the same bold font. Change one without the other
    // and the status text no longer lines up with the end of the drawn name.
    r.left += kDrawerLeft;
    (name ? m_nameDrawer : m_nicknameDrawer).draw_text(name ? m_name : m_nickname, dc, r);
}

// Measures by drawing: the name goes through the real drawer, emoticons included, and the right
// edge is read back from r. With left 60 the drawer gets the span 65 to 195. An empty text gives
// left itself.
int buddy_info_tip_dlg::name_extent(const std::wstring& text, int left) {
    // A memory DC of its own: a screen DC would picture the whole screen just to measure one line.
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateCompatibleBitmap(dc, 1, 1);
    HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
    HGDIOBJ oldFont = SelectObject(dc, m_nameFont);
    RECT r{left + kDrawerLeft, 0, left + kDrawerLeft + kNameWidth, 16};
    m_nameDrawer.draw_text(text, dc, r);
    // The old font and bitmap go back first, because GDI objects must not be deleted while
    // selected into a DC.
    SelectObject(dc, oldFont);
    SelectObject(dc, oldBitmap);
    DeleteObject(bitmap);
    DeleteDC(dc);
    return text.empty() ? left : static_cast<int>(r.right);
}

void buddy_info_tip_dlg::set_line(int id, const std::wstring& text) {
    if (icontrol* c = control(id)) {
        c->set_text(text.c_str());
        c->redraw();
    }
}

void buddy_info_tip_dlg::set_details(const std::wstring& nickname, const std::wstring& mobile,
                                     const std::wstring& serviceNumber, const std::wstring& group) {
    // The nickname line is drawn by its painter; the control holds no text of its own.
    m_nickname = nickname;
    if (icontrol* c = control(kNickname)) c->redraw();
    set_line(kMobile, mobile);
    set_line(kServiceNumber, serviceNumber);
    set_line(kGroup, group);
}

void buddy_info_tip_dlg::set_header(const std::wstring& name, const std::wstring& presenceIcon,
                                    const std::wstring& status) {
    m_name = name;
    if (icontrol* icon = control(kPresence)) icon->set_image(presenceIcon.c_str(), ns_quillo_ui::kImageOwnSizeCentred);
    icontrol* nameControl = control(kName);
    if (icontrol* statusControl = control(kStatus); statusControl && nameControl) {
        const RECT nameRect = ControlRect(nameControl);
        RECT r = ControlRect(statusControl);
        const int width = r.right - r.left;
        // The status keeps its width and only slides. If the name is drawn up to x 110 and the
        // status is 40 wide, it lands at 112 to 152. This has to be redone for every new name.
        r.left = name_extent(name, nameRect.left) + kStatusGap;
        r.right = r.left + width;
        statusControl->move(r, 0);
        statusControl->set_text(status.c_str());
    }
    // The name is painted by on_paint, so its band must be invalidated to show the new text. The
    // band ends at y 85, above the level strip.
    if (m_window) InvalidateRect(m_window->get_hwnd(), &kHeaderBand, TRUE);
}

void buddy_info_tip_dlg::set_portrait(HBITMAP image) {
    if (icontrol* portrait = control(kPortrait)) {
        portrait->set_bitmap(image, ns_quillo_ui::kImageFitCentred);
        portrait->redraw();
    }
}

void buddy_info_tip_dlg::set_levels(const std::vector<HICON>& levels) {
    std::vector<INT_PTR> icons;
    for (HICON icon : levels) icons.push_back(reinterpret_cast<INT_PTR>(icon));
    if (m_levelControl) m_levelControl->set_text(L"");
    m_levels.set_icons(icons, 1);
}

void buddy_info_tip_dlg::set_level_text(const std::wstring& text) { m_levels.set_text(text); }

void buddy_info_tip_dlg::set_mood(const std::wstring& text) {
    if (m_window == nullptr) return;
    HWND hwnd = m_window->get_hwnd();
    icontrol* band = control(kMoodBand);
    icontrol* host = control(kMoodHost);
    RECT card{};
    GetWindowRect(hwnd, &card);
    const int width = card.right - card.left;
    // Posted, not sent: the editor handles it when the thread is back in its message loop, after
    // the sizes below have been set.
    if (m_mood.IsWindow()) m_mood.PostMessage(WM_SIZE, SIZE_RESTORED, 0);
    if (text.empty()) {
        SetWindowPos(hwnd, nullptr, 0, 0, width, kBaseHeight, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        if (m_mood.IsWindow()) CZqRichEdit::ClearWindowText(m_mood.m_hWnd);
        if (band) band->show(false);
    } else if (m_mood.IsWindow()) {
        CZqRichEdit::ClearWindowText(m_mood.m_hWnd);
        m_mood.AppendTextWithEmoticons(text, nullptr);
        const int lines = m_mood.GetLineLength();
        const int lineHeight = m_mood.GetContentHeight(0);
        // At most two lines count towards the height. With three lines of 16 each, shown is 32,
        // the card becomes 125 + 32 + 5 = 162 high and the band 38. A longer phrase does not make
        // the card grow further.
        const int shown = std::min(lines, 2) * lineHeight;
        SetWindowPos(hwnd, nullptr, 0, 0, width, kBaseHeight + shown + 5,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        if (band) {
            RECT r = ControlRect(band);
            r.bottom = r.top + shown + 6;
            band->move(r);
        }
        if (host) {
            RECT r = ControlRect(host);
            r.bottom = r.top + shown;
            host->move(r);
        }
        if (band) band->show(true);
    }
    if (band) band->redraw();
    if (m_mood.IsWindow()) UpdateWindow(m_mood.m_hWnd);
}

void buddy_info_tip_dlg::show() {
    if (m_window == nullptr) return;
    m_window->show(SW_SHOWNOACTIVATE, ns_quillo_ui::kShowNoActivate);
    m_notYetShown = false;
}

// SWP_NOZORDER is not given, so the null handle means HWND_TOP and a move also puts the card at
// the top of its z-order, without activating it.
void buddy_info_tip_dlg::move_to(int x, int y) {
    if (m_window == nullptr) return;
    SetWindowPos(m_window->get_hwnd(), nullptr, x, y, 0, 0,
                 SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOOWNERZORDER | SWP_NOSENDCHANGING);
}

bool buddy_info_tip_dlg::cursor_inside() const {
    if (m_window == nullptr) return false;
    POINT cursor{};
    GetCursorPos(&cursor);
    RECT r{};
    GetWindowRect(m_window->get_hwnd(), &r);
    // Both the cursor and the window rectangle are in screen coordinates. PtInRect leaves out the
    // right and bottom edges, so a cursor exactly on them counts as outside.
    return PtInRect(&r, cursor) != FALSE;
}
