// Shared controls (see SharedControls.h).
#include "SharedControls.h"

#include <gdiplus.h>

#include <algorithm>
#include <cwchar>
#include <memory>
#include <utility>

#include "EmotionDraw.h"
#include "UiUtil.h"

namespace {

using ns_quillo_ui::icontrol;

constexpr unsigned kEnterKey = VK_RETURN;
const wchar_t kResetImage[] = L"xresource\\notebook\\reset.jpg";
const wchar_t kMagnifierImage[] = L"xresource\\notebook\\magnifier.jpg";
const wchar_t kComboButtonImage[] = L"xresource\\comboboxNormal.png";

// These own the images; the getters below hand out plain pointers, which are null before a
// successful load and dangle after FreeSharedImages.
std::unique_ptr<Gdiplus::Image> g_selectionBar, g_groupSlip, g_comboArrow;

std::wstring HexColour(COLORREF c) {
    // Room for the hash sign, six digits and the terminator: RGB(103, 153, 209) gives #6799D1.
    wchar_t text[8];
    std::swprintf(text, 8, L"#%02X%02X%02X", GetRValue(c), GetGValue(c), GetBValue(c));
    return text;
}

// Tolerates a null control, callback or event source, so callers can pass optional controls and
// owners unchecked.
void Listen(icontrol* control, ns_quillo_ui::ievent_callback* callback) {
    if (control && callback && control->get_event_source()) control->get_event_source()->add_callback(callback);
}

void Unlisten(icontrol* control, ns_quillo_ui::ievent_callback* callback) {
    if (control && callback && control->get_event_source()) control->get_event_source()->remove_callback(callback);
}

// Counts wchar_t units; a shorter text comes back whole.
std::wstring Cut(const std::wstring& text, size_t characters) { return text.substr(0, characters); }

}  // namespace

// ---- shared images

void LoadSharedImages(const std::wstring& installFolder) {
    auto load = [&](std::unique_ptr<Gdiplus::Image>& image, const wchar_t* relative) {
        // An image that is already loaded stays, so a second call retries just the ones that
        // failed before.
        if (image) return;
        image.reset(new Gdiplus::Image((installFolder + relative).c_str()));
        // The GDI+ constructor reports a missing or broken file through its status, not by an
        // exception. Dropping the image makes its getter return null instead of an unusable
        // object.
        if (image->GetLastStatus() != Gdiplus::Ok || image->GetWidth() == 0) image.reset();
    };
    load(g_selectionBar, L"/theme/default/xresource/NodebmpClick.png");
    load(g_groupSlip, L"/theme/default/xresource/GroupTreeNodebmpSlip.png");
    load(g_comboArrow, L"/theme/default/xresource/comboboxNormal.png");
}

// GDI+ objects must be gone before GdiplusShutdown, so this has to be called ahead of it.
void FreeSharedImages() {
    g_selectionBar.reset();
    g_groupSlip.reset();
    g_comboArrow.reset();
}

Gdiplus::Image* GetSelectionBarImage() { return g_selectionBar.get(); }
Gdiplus::Image* GetGroupSlipImage() { return g_groupSlip.get(); }
Gdiplus::Image* GetComboArrowImage() { return g_comboArrow.get(); }

// Accepts null, so a caller can pass the result of a lookup straight in, as the time error dialog
// does with its OK button.
void SkinButton(icontrol* button) {
    if (button == nullptr) return;
    button->set_state_images(L"btn_normal.png", L"btn_hover.png", L"btn_push.png", L"btn_disable.png");
    button->set_text_color(L"button_text_color1");
}

// ---- search_box

// Draws the search control's rounded border. (QuilloUI paints a button's face and image before its painter, so the
// button keeps QuilloUI's painting: a fill here would hide the magnifier.)
class search_box::painter final : public ns_quillo_ui::ipainter {
public:
    explicit painter(search_box* box) : m_box(box) {}
    ~painter() = default;
    void on_paint(HDC dc, const RECT& rect, icontrol* control) override {
        if (control == m_box->m_search) {
            HPEN pen = CreatePen(PS_SOLID, 1, GetThemeColor("search_box_text_color"));
            HGDIOBJ oldPen = SelectObject(dc, pen);
            // The hollow brush leaves the inside of the round rectangle unpainted, so the border
            // does not cover what is already drawn there.
            HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
            RoundRect(dc, rect.left, rect.top, rect.right, rect.bottom, 8, 8);
            // The old objects go back first, because GDI does not allow a pen to be deleted while
            // it is selected into a DC.
            SelectObject(dc, oldBrush);
            SelectObject(dc, oldPen);
            DeleteObject(pen);
        }
    }

private:
    search_box* m_box;
};

// Calls into the controls, so the box must be destroyed while they still exist. The painter is
// taken off the search control before it is deleted, since the control would otherwise paint
// through a dead pointer.
search_box::~search_box() {
    Unlisten(m_edit, this);
    Unlisten(m_button, this);
    if (m_search) m_search->set_painter(nullptr);
    delete m_painter;
}

// Takes either a composite control, whose children named "control" and "button" become the edit
// and the button, or a plain edit, which then serves as its own edit. A missing edit or button is
// tolerated; a null search control alone gives false. The owner is added beside this box, so it
// hears the raw events of both parts too.
bool search_box::create(icontrol* search, ns_quillo_ui::ievent_callback* owner) {
    if (search == nullptr) return false;
    m_search = search;
    m_owner = owner;
    m_edit = search->find("control");
    if (m_edit == nullptr && search->get_kind() == ns_quillo_ui::kind_edit) m_edit = search;
    m_button = search->find("button");
    Listen(m_edit, this);
    Listen(m_edit, owner);
    Listen(m_button, this);
    Listen(m_button, owner);
    if (m_edit) {
        m_edit->set_bk_color(L"search_box_bk_color1");
        m_edit->set_text_color(HexColour(GetThemeColor("search_box_text_color")).c_str());
    }
    const std::wstring blue = HexColour(RGB(103, 153, 209));
    search->set_hover_color(blue.c_str());
    // A repeated create reuses the painter, which reads m_search at paint time and so follows the
    // new control.
    if (m_painter == nullptr) m_painter = new painter(this);
    search->set_painter(m_painter);
    if (m_button) {
        m_button->set_hover_color(blue.c_str());
        m_button->set_image(kMagnifierImage, ns_quillo_ui::kImageOwnSizeCentred);
    }
    return true;
}

// Null turns the notification off, as notify tests the pointer.
bool search_box::set_notify_control(icontrol* control) {
    m_notify = control;
    return true;
}

// Fires a command on the notify control as if that control had been used, so whoever listens to it
// learns of a search without knowing this box. Enter in the edit and the button both end here.
void search_box::notify() {
    if (m_notify && m_notify->get_event_source())
        m_notify->get_event_source()->fire(ns_quillo_ui::kEventCommand, 0, 0);
}

void search_box::on_event(unsigned message, WPARAM wparam, LPARAM lparam, int&, icontrol* control) {
    if (control == nullptr) return;
    if (control == m_edit) {
        if (message == ns_quillo_ui::kEventKey && wparam == kEnterKey) {
            notify();
        } else if (message == ns_quillo_ui::kEventTextChanged) {
            // The event carries the new text in lparam, possibly null. Any text puts the reset
            // image on the button; empty text takes the state images away again, leaving the
            // magnifier that create set.
            const auto* text = reinterpret_cast<const wchar_t*>(lparam);
            if (m_button) {
                if (text && *text) {
                    m_button->set_state_images(kResetImage, kResetImage, kResetImage, nullptr);
                } else {
                    m_button->set_state_images(nullptr, nullptr, nullptr, nullptr);
                }
            }
            if (m_search) m_search->redraw();
        }
    } else if (control == m_button && message == ns_quillo_ui::kEventCommand) {
        if (m_edit) {
            // The edit is emptied before notify, so a listener that reads it on the command finds
            // the cleared text.
            m_edit->set_text(L"");
            m_edit->redraw();
        }
        notify();
    }
}

// ---- combo_box

combo_box::~combo_box() {
    Unlisten(m_edit, this);
    Unlisten(m_tree, this);
    // The tree paints its rows through this object, so the link must be cut before the object
    // goes.
    if (m_tree && m_tree->get_tree()) m_tree->get_tree()->set_painter(nullptr);
    // A watch whose window has already gone has a null window here and is skipped.
    for (end_watch* watch : {&m_editEnd, &m_popupEnd})
        if (watch->window) watch->window->get_event_source()->remove_callback(watch);
}

// Either window's end nulls both controls, because a combo box with one half gone cannot work; the
// other methods then return at their null tests. Clearing window keeps the destructor from calling
// into the ended one.
void combo_box::end_watch::on_event(unsigned message, WPARAM, LPARAM, int&, icontrol* control) {
    if (control != nullptr || message != ns_quillo_ui::kEventWindowGone) return;
    window = nullptr;
    box->m_edit = nullptr;
    box->m_tree = nullptr;
}

// The first successful call creates the tree inside the edit's popup and hooks up listeners and
// watches. A later call finds the tree, empties it and adds no listeners, so events do not arrive
// twice. It returns false without an edit, a popup or a tree.
bool combo_box::create(icontrol* edit, ns_quillo_ui::ievent_callback* owner, bool compact, int visibleRows) {
    if (edit == nullptr) return false;
    m_edit = edit;
    m_owner = owner;
    m_compact = compact;
    m_visibleRows = visibleRows;
    m_rowHeight = compact ? 12 : 14;
    if (!(edit->get_style() & ns_quillo_ui::kEditDropDown)) {
        edit->set_style(edit->get_style() | ns_quillo_ui::kEditDropDown);
        // Lays the edit out again so that its input field leaves the new drop-down button free.
        RECT r{};
        edit->get_rect(r);
        edit->move(r);
    }
    edit->set_state_images(kComboButtonImage, kComboButtonImage, kComboButtonImage, kComboButtonImage);
    edit->set_bk_color(HexColour(GetSysColor(COLOR_WINDOW)).c_str());
    ns_quillo_ui::iwindow* popup = edit->get_popup();
    if (popup == nullptr) return false;
    if (m_tree && m_tree->get_tree()) {
        m_tree->get_tree()->delete_all();
    } else {
        ns_quillo_ui::ifactory* factory = get_factory(nullptr);
        m_tree = factory->create_control(popup->get_root(), "tree", "");
        if (m_tree == nullptr || m_tree->get_tree() == nullptr) return false;
        ns_quillo_ui::itree* tree = m_tree->get_tree();
        tree->set_item_height_default(m_rowHeight);
        tree->set_select_color(HexColour(RGB(103, 153, 209)).c_str());
        m_tree->set_bk_color(HexColour(GetSysColor(COLOR_WINDOW)).c_str());
        tree->set_painter(this);
        tree->set_scroll_images(18, 18, L"xresource\\scroll.bmp");
        Listen(edit, this);
        Listen(edit, owner);
        Listen(m_tree, this);
        m_editEnd = end_watch{};
        m_popupEnd = end_watch{};
        // The edit's window and the popup are separate windows that can end at different times, so
        // each gets its own watch.
        for (auto [watch, window] : {std::pair{&m_editEnd, edit->get_window()}, std::pair{&m_popupEnd, popup}}) {
            watch->box = this;
            watch->window = window;
            if (window) window->get_event_source()->add_callback(watch);
        }
    }
    RECT client{};
    GetClientRect(popup->get_hwnd(), &client);
    m_tree->move(client);
    m_tree->set_anchor(ns_quillo_ui::kAnchorLeft | ns_quillo_ui::kAnchorTop | ns_quillo_ui::kAnchorRight |
                       ns_quillo_ui::kAnchorBottom);
    return true;
}

// Rows are appended at the top level, so an index in item_at is the order of insertion. Each row
// gets the height that the drop-down calculation in on_event multiplies by.
bool combo_box::add_item(const std::wstring& text) {
    if (m_tree == nullptr || m_tree->get_tree() == nullptr) return false;
    ns_quillo_ui::tree_insert insert;
    insert.text = text.c_str();
    insert.row_height = m_rowHeight;
    return m_tree->get_tree()->insert_item(insert, TVI_ROOT, TVI_LAST) != nullptr;
}

// Without clearText the edit keeps its text although the rows are gone, and get_cur_sel then gives
// -1.
bool combo_box::clear(bool clearText) {
    if (m_tree && m_tree->get_tree()) m_tree->get_tree()->delete_all();
    if (clearText && m_edit) m_edit->set_text(L"");
    return true;
}

// Walks the top-level siblings from the first, so the cost grows with the index; an index past the
// end runs out of nodes and gives null.
HTREEITEM combo_box::item_at(int index) {
    if (index < 0 || m_tree == nullptr || m_tree->get_tree() == nullptr) return nullptr;
    ns_quillo_ui::itree* tree = m_tree->get_tree();
    HTREEITEM node = tree->get_root_item();
    for (int i = 0; i < index && node; ++i) node = tree->get_next_sibling(node);
    return node;
}

HTREEITEM combo_box::first_matching() {
    if (m_tree == nullptr || m_tree->get_tree() == nullptr || m_edit == nullptr) return nullptr;
    ns_quillo_ui::itree* tree = m_tree->get_tree();
    const std::wstring text = m_edit->get_text();
    for (HTREEITEM node = tree->get_root_item(); node; node = tree->get_next_sibling(node))
        if (tree->get_item_text(node) == text) return node;
    return nullptr;
}

// The current row is the first whose text equals the edit's, whatever the tree has selected. With
// rows A, B, B and the edit showing B the result is 1; text that no row has gives -1.
int combo_box::get_cur_sel() {
    if (m_tree == nullptr || m_tree->get_tree() == nullptr || m_edit == nullptr) return -1;
    ns_quillo_ui::itree* tree = m_tree->get_tree();
    const std::wstring text = m_edit->get_text();
    int index = 0;
    for (HTREEITEM node = tree->get_root_item(); node; node = tree->get_next_sibling(node), ++index)
        if (tree->get_item_text(node) == text) return index;
    return -1;
}

// The popup is hidden, not destroyed, so the tree and its rows are there for the next drop-down.
void combo_box::hide_popup() {
    if (m_edit == nullptr) return;
    if (ns_quillo_ui::iwindow* popup = m_edit->get_popup()) ShowWindow(popup->get_hwnd(), SW_HIDE);
}

// Returns 0, or -1 for an index without a row, in which case nothing changes. m_tree needs no test
// of its own, since item_at gives a node only when there is a tree.
int combo_box::set_cur_sel(int index) {
    HTREEITEM node = item_at(index);
    if (node == nullptr || m_edit == nullptr) return -1;
    ns_quillo_ui::itree* tree = m_tree->get_tree();
    m_edit->set_text(Cut(tree->get_item_text(node), 64).c_str());
    hide_popup();
    tree->select(node);
    tree->ensure_visible(node);
    m_edit->redraw();
    return 0;
}

void combo_box::on_event(unsigned message, WPARAM wparam, LPARAM, int&, icontrol* control) {
    // end_watch nulls m_edit and m_tree together, so this test also covers the uses of m_edit
    // below.
    if (control == nullptr || m_tree == nullptr || m_tree->get_tree() == nullptr) return;
    ns_quillo_ui::itree* tree = m_tree->get_tree();
    if (control == m_tree) {
        if (message == ns_quillo_ui::kEventTreeClick) {
            if (HTREEITEM node = tree->get_selected()) m_edit->set_text(Cut(tree->get_item_text(node), 64).c_str());
            hide_popup();
            m_edit->redraw();
        } else if (message == ns_quillo_ui::kEventTreeHover && wparam) {
            // Hovering moves the tree's selection, which is what paint_row highlights; the edit's
            // text waits for the click.
            tree->select(reinterpret_cast<HTREEITEM>(wparam));
        }
        return;
    }
    if (control != m_edit) return;
    if (message == ns_quillo_ui::kEventDropDown) {
        ns_quillo_ui::iwindow* popup = m_edit->get_popup();
        if (popup == nullptr) return;
        RECT r{};
        GetWindowRect(popup->get_hwnd(), &r);
        // The popup shrinks to its rows, up to m_visibleRows. At a row height of 14 and 8 visible
        // rows, 3 items give 3 * 14 + 2 = 44 pixels and 20 items give 114.
        const int rows = std::min(m_visibleRows, tree->get_count());
        const int height = rows * m_rowHeight + 2;
        SetWindowPos(popup->get_hwnd(), nullptr, 0, 0, r.right - r.left, height,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        // Read after the resize, so that the tree fills the popup's new client area.
        RECT client{};
        GetClientRect(popup->get_hwnd(), &client);
        m_tree->move(client);
        if (HTREEITEM node = first_matching()) tree->select(node);
    } else if (message == ns_quillo_ui::kEventStep) {
        // A wparam of 1 steps forward, any other value back. With nothing selected, forward starts
        // at the first row and back does nothing; at either end next is null and the edit keeps
        // its text.
        HTREEITEM current = tree->get_selected();
        HTREEITEM next = current ? (wparam == 1 ? tree->get_next_sibling(current) : tree->get_prev_sibling(current))
                                 : (wparam == 1 ? tree->get_root_item() : nullptr);
        if (next) {
            tree->select(next);
            m_edit->set_text(Cut(tree->get_item_text(next), 128).c_str());
            m_edit->redraw();
        }
    }
}

// Draws just a selected row without children; for any other it returns false before touching the
// DC.
bool combo_box::paint_row(HDC dc, const RECT& row, int, unsigned state, HTREEITEM node, ns_quillo_ui::itree* tree) {
    if (!(state & ns_quillo_ui::kPaintSelected) || tree->get_child(node)) return false;
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(0, 0, 0));
    HBRUSH brush = CreateSolidBrush(GetThemeColor("combo_box_tree_custom_color1"));
    HGDIOBJ oldPen = SelectObject(dc, pen);
    HGDIOBJ oldBrush = SelectObject(dc, brush);
    const COLORREF oldBk = SetBkColor(dc, GetThemeColor("combo_box_tree_custom_bk_color1"));
    const int oldMode = SetBkMode(dc, OPAQUE);
    const COLORREF oldText = SetTextColor(dc, GetThemeColor("combo_box_tree_custom_bk_color2"));
    Rectangle(dc, row.left, row.top, row.right, row.bottom);
    DrawFocusRect(dc, &row);
    // Set after the focus rectangle so that the text is drawn over the fill without a background
    // block of its own.
    SetBkMode(dc, TRANSPARENT);
    const std::wstring text = Cut(tree->get_item_text(node), 128);
    RECT textRect{row.left + 2, row.top, row.right, row.bottom};
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &textRect, DT_SINGLELINE | DT_VCENTER | DT_LEFT);
    // The DC is shared with the rows painted after this one, so its colours, mode and objects are
    // put back, and the brush and pen are deleted only once they are deselected.
    SetTextColor(dc, oldText);
    SetBkMode(dc, oldMode);
    SetBkColor(dc, oldBk);
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    DeleteObject(brush);
    DeleteObject(pen);
    return true;
}

// ---- contact_tree

contact_tree::~contact_tree() {
    // The controls must still exist here, as they are called to drop this object as listener and
    // painter.
    for (icontrol* c : {m_tree, m_upper, m_lower}) Unlisten(c, this);
    if (m_tree && m_tree->get_tree()) m_tree->get_tree()->set_painter(nullptr);
}

// The tree gives up 15 pixels at each end to the two scroll bars. With top 100 and bottom 400,
// upper takes 100 to 115, the tree 115 to 385 and lower 385 to 400. Any of the three controls may
// be null, and the anchor is applied to the tree alone.
void contact_tree::create(icontrol* tree, icontrol* upper, icontrol* lower, int left, int top, int right, int bottom,
                          unsigned anchor, ns_quillo_ui::ievent_callback* owner) {
    m_tree = tree;
    m_upper = upper;
    m_lower = lower;
    if (tree) {
        tree->move(RECT{left, top + 15, right, bottom - 15});
        tree->set_anchor(anchor);
    }
    if (upper) {
        upper->move(RECT{left - 1, top, right, top + 15});
        upper->show(true);
        upper->set_state_images(L"xresource\\chatDialog\\clusterpartopbg_normal.png",
                                L"xresource\\chatDialog\\clusterpartopbg_on.png",
                                L"xresource\\chatDialog\\clusterpartopbg_down.png",
                                L"xresource\\chatDialog\\clusterpartopbg_disable.png");
    }
    if (lower) {
        lower->move(RECT{left - 1, bottom - 15, right, bottom});
        lower->show(true);
        lower->set_state_images(L"xresource\\chatDialog\\clusterparbottombg_normal.png",
                                L"xresource\\chatDialog\\clusterparbottombg_normal.png",
                                L"xresource\\chatDialog\\clusterparbottombg_down.png",
                                L"xresource\\chatDialog\\clusterparbottombg_disable.png");
    }
    for (icontrol* c : {tree, upper, lower}) {
        Listen(c, this);
        Listen(c, owner);
    }
    if (tree && tree->get_tree()) tree->get_tree()->set_painter(this);
}

void contact_tree::on_event(unsigned message, WPARAM wparam, LPARAM lparam, int&, icontrol* control) {
    if (control == nullptr) return;
    constexpr unsigned kDisabled = ns_quillo_ui::kStateDisabled;
    if (control == m_tree && message == ns_quillo_ui::kEventTreeScroll) {
        // A wparam of 0 disables both scroll controls. Otherwise bit 1 of lparam enables the upper
        // and bit 2 the lower, so 1 leaves only the upper usable and 3 both.
        if (wparam == 0) {
            if (m_upper) m_upper->set_state(kDisabled, 0);
            if (m_lower) m_lower->set_state(kDisabled, 0);
            return;
        }
        if (m_upper) (lparam & 1) ? m_upper->set_state(0, kDisabled) : m_upper->set_state(kDisabled, 0);
        if (m_lower) (lparam & 2) ? m_lower->set_state(0, kDisabled) : m_lower->set_state(kDisabled, 0);
        return;
    }
    // Repeat events step the tree like single commands: the upper control passes 0 and the lower
    // 1.
    if (message != ns_quillo_ui::kEventCommand && message != ns_quillo_ui::kEventRepeat) return;
    if (m_tree == nullptr || m_tree->get_tree() == nullptr) return;
    if (control == m_upper) m_tree->get_tree()->step(0);
    if (control == m_lower) m_tree->get_tree()->step(1);
}

// Paints the whole row and returns true on each path. The white fill comes first, since bar, image
// and text are laid over it.
bool contact_tree::paint_row(HDC dc, const RECT& row, int indent, unsigned state, HTREEITEM node,
                             ns_quillo_ui::itree* tree) {
    FillRect(dc, &row, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    if (state == ns_quillo_ui::kPaintSelected) DrawImageBar(GetSelectionBarImage(), dc, row);
    const int middle = (row.top + row.bottom) / 2;
    // A band 16 pixels high centred in the row: a row from 100 to 130 has its middle at 115 and
    // the band at 107 to 123. 20 pixels stay free on the right.
    RECT item{row.left + indent, middle - 8, row.right - 20, middle + 8};
    int image = -1, selected = -1;
    tree->get_item_images(node, &image, &selected);
    // A selected or hot row uses its selected image; if that index is negative, the normal image
    // stands in.
    const bool useSelected = (state == ns_quillo_ui::kPaintSelected || state == ns_quillo_ui::kPaintHot) && selected >= 0;
    const int shown = useSelected ? selected : image;
    if (shown >= 0) {
        tree->draw_image(dc, shown, RECT{item.left, item.top, item.left + 16, item.top + 16});
        // 16 pixels of image and a gap of 4; a row without an image starts its text at the indent.
        item.left += 20;
    }
    int width = item.right - item.left;
    // A deep indent in a narrow tree can leave no room, and then the text is skipped.
    if (width <= 0) return true;
    const std::wstring text = CutEmotionTextToWidth(dc, width, Cut(tree->get_item_text(node), 128), true);
    const int oldMode = SetBkMode(dc, TRANSPARENT);
    DrawEmotionText(dc, text, -1, &item, DT_SINGLELINE | DT_VCENTER | DT_LEFT | DT_NOPREFIX);
    SetBkMode(dc, oldMode);
    return true;
}

// ---- level_strip

void level_strip::attach(ns_quillo_ui::ifactory* factory, icontrol* parent, icontrol* strip) {
    // set_icons returns without placing anything until all three pointers are set; set_text needs
    // just the strip.
    m_factory = factory;
    m_parent = parent;
    m_strip = strip;
}

int level_strip::set_text(const std::wstring& text) {
    m_icons.clear();
    // The icon controls are hidden and kept, because set_icons takes them up again before it
    // creates new ones.
    for (icontrol* c : m_iconControls) c->show(false);
    if (m_strip == nullptr) return 0;
    m_strip->remove_all_items();
    m_strip->set_level(nullptr, 0, 0);
    m_strip->set_text(text.c_str());
    m_strip->redraw();
    return 0;
}

int level_strip::set_icons(const std::vector<INT_PTR>& icons, int spacing) {
    m_icons = icons;
    if (m_strip == nullptr || m_factory == nullptr || m_parent == nullptr) return 0;
    m_strip->remove_all_items();
    m_strip->set_text(L"");
    RECT r{};
    m_strip->get_rect(r);
    int x = r.left + spacing;
    int y = r.top;
    size_t used = 0;
    for (INT_PTR icon : m_icons) {
        // Wraps when the next 16 pixel icon would pass the right edge. With spacing 4 and a strip
        // from 100 to 150, icons go to 104 and 124, and the third, which would end at 160, starts
        // a new row 20 pixels lower. The second test keeps a strip too narrow for one icon from
        // dropping a row before the first.
        if (x + 16 > r.right && x != r.left + spacing) {
            x = r.left + spacing;
            y += spacing + 16;
        }
        icontrol* c = used < m_iconControls.size() ? m_iconControls[used] : nullptr;
        if (c == nullptr) {
            c = m_factory->create_control(m_parent, "static", "");
            // On failure the icons placed so far stay, and used counts just those.
            if (c == nullptr) break;
            m_iconControls.push_back(c);
        }
        ++used;
        c->move(RECT{x, y, x + 16, y + 16});
        c->set_anchor(ns_quillo_ui::kAnchorLeft | ns_quillo_ui::kAnchorTop);
        // An icon handle is shown through its colour bitmap; any other handle is taken as a bitmap.
        ICONINFO info{};
        // GetIconInfo creates new bitmaps that belong to the caller, so both are deleted for each
        // icon or GDI handles would leak. hbmColor is null for a black and white icon, hence its
        // test.
        if (GetIconInfo(reinterpret_cast<HICON>(icon), &info)) {
            c->set_bitmap(info.hbmColor, ns_quillo_ui::kImageOwnSizeCentred);
            if (info.hbmColor) DeleteObject(info.hbmColor);
            if (info.hbmMask) DeleteObject(info.hbmMask);
        } else {
            c->set_bitmap(reinterpret_cast<HBITMAP>(icon), ns_quillo_ui::kImageOwnSizeCentred);
        }
        c->show(true);
        x += 16 + spacing;
    }
    // Hides controls left from a longer list: after five icons, a call with three hides the last
    // two.
    for (size_t i = used; i < m_iconControls.size(); ++i) m_iconControls[i]->show(false);
    m_strip->redraw();
    return 0;
}
