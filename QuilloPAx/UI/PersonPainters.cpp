/*
 * Paints the text, icons and bars of tree rows and drawer headers onto the device context that is
 * handed in. The painter classes at the end forward to the free drawing functions; the row
 * functions among these read the TreeItem pointer stored as the node's item data and answer false
 * without one. Row names are measured and cut to the room left before drawing, and each drawn
 * piece moves the left edge for the next. Fonts and text colours are put back after use, while the
 * transparent background mode stays set.
 */
#include "QuilloPAx/UI/PersonPainters.h"

#include "QuilloPAx/UI/EmotionDraw.h"
#include "QuilloPAx/UI/SharedControls.h"
#include "QuilloPAx/UI/UiUtil.h"
#include "QuilloPAx/biz/BuddyManage/TreeItem.h"

#include <boost/tokenizer.hpp>

#include <algorithm>
#include <string>
#include <vector>

using ns_quillo_ui::icontrol;
using ns_quillo_ui::itree;

namespace {

// DT_CALCRECT makes the call fill in the rectangle without drawing. The other flags match kLine,
// so a measured width agrees with what is drawn later; DT_NOPREFIX keeps an & in a name as a plain
// character.
constexpr UINT kMeasure = DT_CALCRECT | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX;
constexpr UINT kLine = DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX;
const std::wstring kEllipsis = L"…";
// A status longer than this is cut to its first characters and "…]".
constexpr size_t kStatusChars = 12;
// A name in a narrow row keeps at least this width.
constexpr int kNameMinWidth = 153;

const TreeItem* RowRecord(itree* tree, HTREEITEM node) {
    return tree ? reinterpret_cast<const TreeItem*>(tree->get_item_data(node)) : nullptr;
}

int TextWidth(HDC dc, const std::wstring& text) {
    RECT r{0, 0, 0, 0};
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, kMeasure);
    return r.right - r.left;
}

int EmotionWidth(HDC dc, const std::wstring& text) {
    RECT r{0, 0, 0, 0};
    DrawEmotionText(dc, text, static_cast<int>(text.size()), &r, kMeasure);
    return r.right - r.left;
}

// Callers subtract fixed margins from the row width, which can go below zero in a narrow row; such
// a width is taken as 0.
std::wstring Cut(HDC dc, const std::wstring& text, int width, bool emotions) {
    int w = std::max(0, width);
    return CutEmotionTextToWidth(dc, w, text, emotions);
}

// Draws a plain text from rect.left; answers its width.
int DrawPlain(HDC dc, const std::wstring& text, const RECT& rect) {
    RECT r = rect;
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, kLine);
    return TextWidth(dc, text);
}

int DrawColoured(HDC dc, const std::wstring& text, const RECT& rect, const char* colour) {
    const COLORREF old = SetTextColor(dc, GetThemeColor(colour));
    const int width = DrawPlain(dc, text, rect);
    SetTextColor(dc, old);
    return width;
}

void FillColour(HDC dc, const RECT& rect, const char* colour) {
    HBRUSH brush = CreateSolidBrush(GetThemeColor(colour));
    FillRect(dc, &rect, brush);
    DeleteObject(brush);
}

// Selects a bold copy of the DC's font for its lifetime.
class BoldFont {
public:
    // With on false, or when no bold font could be made, m_font stays null: the context keeps its
    // font and the destructor does nothing.
    explicit BoldFont(HDC dc, bool on) : m_dc(dc) {
        if (!on) return;
        m_font = CreateBoldFont(static_cast<HFONT>(GetCurrentObject(dc, OBJ_FONT)));
        if (m_font) m_old = SelectObject(dc, m_font);
    }
    ~BoldFont() {
        if (!m_font) return;
        // The old font goes back first, because GDI must not be asked to delete a font that is
        // still selected into a context.
        SelectObject(m_dc, m_old);
        DeleteObject(m_font);
    }
    BoldFont(const BoldFont&) = delete;
    BoldFont& operator=(const BoldFont&) = delete;

private:
    HDC m_dc;
    HFONT m_font = nullptr;
    HGDIOBJ m_old = nullptr;
};

// index is the section's position in the drawer, compared with the open one to choose bold: 0 for
// contacts, 1 for groups. Without a section, parent or drawer nothing is drawn, yet the answer is
// still true.
bool DrawHeader(HDC dc, int left, int top, int right, int bottom, const wchar_t* text, icontrol* section,
                int index, const std::wstring& counts) {
    icontrol* owner = section ? section->get_parent() : nullptr;
    ns_quillo_ui::idrawer* drawer = owner ? owner->get_drawer() : nullptr;
    if (!drawer) return true;
    RECT r{left + 10, top, right - 10, bottom};
    BoldFont bold(dc, drawer->get_open_section() == index);
    SetBkMode(dc, TRANSPARENT);
    const std::wstring title = text ? text : L"";
    DrawTextW(dc, title.c_str(), static_cast<int>(title.size()), &r, kLine | DT_LEFT);
    DrawTextW(dc, counts.c_str(), static_cast<int>(counts.size()), &r, kLine | DT_RIGHT);
    return true;
}

// Formats into at most 64 characters.
std::wstring Counts(const wchar_t* format, int a, int b = 0) {
    wchar_t buffer[64] = {};
    // A format with a single %d, as the groups header uses, simply ignores the extra argument b.
    swprintf(buffer, 64, format, a, b);
    return buffer;
}

}  // namespace

// One shared instance for the whole program, returned by reference: writes through it show up the
// next time a header is painted, but do not cause a repaint themselves.
PanelCounters& GetPanelCounters() {
    static PanelCounters counters;
    return counters;
}

bool DrawPanelBackground(HDC dc, const RECT& rect) {
    FillColour(dc, rect, "control_set_bk_color1");
    return true;
}

bool DrawContactsHeader(HDC dc, int left, int top, int right, int bottom, const wchar_t* text, icontrol* section) {
    const PanelCounters& c = GetPanelCounters();
    return DrawHeader(dc, left, top, right, bottom, text, section, 0, Counts(L"(%d/%d)", c.online, c.contacts));
}

bool DrawGroupsHeader(HDC dc, int left, int top, int right, int bottom, const wchar_t* text, icontrol* section) {
    return DrawHeader(dc, left, top, right, bottom, text, section, 1, Counts(L"(%d)", GetPanelCounters().groups));
}

bool DrawTreeRowText(HDC dc, const RECT& row, HTREEITEM node, itree* tree) {
    const TreeItem* record = RowRecord(tree, node);
    if (!record) return false;
    const TreeItemData& data = record->data;
    const int width = row.right - row.left;
    SetBkMode(dc, TRANSPARENT);
    RECT r = row;
    if (data.kind == TreeItemData::kGroup) {
        std::wstring name = data.groupName;
        const std::wstring& count = data.groupCount;
        const int k = TextWidth(dc, count), e = TextWidth(dc, kEllipsis);
        // The count is kept whole and the name gives way, with room set aside for an ellipsis and
        // a 10-pixel gap. In a 200-pixel row with a 40-pixel count and a 12-pixel ellipsis, a name
        // wider than 138 pixels is cut to 138.
        if (width < e + k + TextWidth(dc, name) + 10) name = Cut(dc, name, width - k - e - 10, false);
        const int drawn = DrawPlain(dc, name, r);
        if (!count.empty()) {
            r.left += drawn + 10;
            DrawColoured(dc, count, r, "text_group_count_color");
        }
        return true;
    }
    std::wstring name = data.contact.name, status = data.contact.status, mood = data.contact.mood;
    // A status of 12 characters stays whole; a longer one becomes its first 11 plus the two
    // closing characters, 13 in all.
    if (status.size() > kStatusChars) status = status.substr(0, kStatusChars - 1) + L"…]";
    const int n = EmotionWidth(dc, name), s = TextWidth(dc, status), d = TextWidth(dc, L"-"),
              m = TextWidth(dc, mood), e = EmotionWidth(dc, kEllipsis);
    // The name and status do not fit even without the mood, so the name is cut and the mood
    // shrinks to an ellipsis. With width 200, ellipsis 12, dash 5, status 60 and name 180, the sum
    // of 257 is too much; 200 - 24 - 60 leaves 116, which the minimum raises to 153.
    if (width < e + d + s + n) {
        name = Cut(dc, name, std::max(width - 2 * e - s, kNameMinWidth), true);
        if (!mood.empty()) mood = kEllipsis;
    } else if (width < e + d + s + m + n) {
        // Only the mood is too long here, so it alone gets what is left. With width 300, dash 5,
        // ellipsis 12, status 60 and name 150, a mood of 100 pixels is cut to 73.
        mood = Cut(dc, mood, width - d - e - s - n, true);
    }
    RECT nameRect = r;
    // The answer of DrawEmotionText is taken as the x position where the status begins, not as a
    // width to add, unlike the answers of DrawColoured below.
    r.left = DrawEmotionText(dc, name, static_cast<int>(name.size()), &nameRect, kLine);
    // A name kept wider than a narrow row leaves no room for the rest.
    if (r.left >= row.right) return true;
    const int sw = DrawColoured(dc, status, r, "text_nick_name_color");
    if (!mood.empty() && r.left + sw < row.right) {
        r.left += sw;
        r.left += DrawColoured(dc, L"-", r, "text_mood_phase_color");
        // The mood may contain emotions, so it cannot go through DrawColoured, which draws plain
        // text; the colour is set and restored by hand.
        const COLORREF old = SetTextColor(dc, GetThemeColor("text_mood_phase_color"));
        DrawEmotionText(dc, mood, static_cast<int>(mood.size()), &r, kLine);
        SetTextColor(dc, old);
    }
    return true;
}

bool DrawTreeSelection(HDC dc, const RECT& row) {
    DrawImageBar(GetSelectionBarImage(), dc, row);
    return true;
}

constexpr int kDescriptionPixels = 12;

bool DrawGroupTreeRow(HDC dc, const RECT& row, int indent, unsigned state, HTREEITEM node, itree* tree) {
    const TreeItem* record = RowRecord(tree, node);
    if (!record) return false;
    const TreeItemData& data = record->data;
    // A hot row and a selected row look the same: both get the bar, and a member row also its
    // selected icon.
    const bool hot = state == ns_quillo_ui::kPaintHot || state == ns_quillo_ui::kPaintSelected;
    SetBkMode(dc, TRANSPARENT);
    // The background has to come first, since the bar, portrait and texts are painted over it.
    FillColour(dc, row, "control_set_bk_color1");
    if (data.kind == TreeItemData::kGroup) {
        if (hot) DrawImageBar(GetGroupSlipImage(), dc, row);
        // The portrait is centred on this line with its frame one pixel outside. In a 48-pixel row
        // starting at 0 the centre is 24, the portrait runs from 3 to 45 and the frame from 2 to
        // 46.
        const int c = row.top + (row.bottom - row.top) / 2;
        if (icontrol* portrait = tree->get_item_control(node)) {
            const RECT place{row.left + 5, c - 21, row.left + 47, c + 21};
            tree->paint_control(dc, portrait, place);
            HBRUSH frame = CreateSolidBrush(GetThemeColor("picture_group_tree_color"));
            const RECT around{place.left - 1, place.top - 1, place.right + 1, place.bottom + 1};
            FrameRect(dc, &around, frame);
            DeleteObject(frame);
        }
        RECT band{row.left + 50, row.top, row.right, row.top + 20};
        int collapsed = -1, expanded = -1;
        tree->get_expand_images(&collapsed, &expanded);
        const bool open = (tree->get_item_state(node) & ns_quillo_ui::kNodeExpanded) != 0;
        tree->draw_image(dc, open ? expanded : collapsed, RECT{band.left, band.top + 2, band.left + 16, band.top + 18});
        band.left += 18;
        band.right = row.right - 16;
        DrawPlain(dc, Cut(dc, data.groupName, row.right - row.left - 79, false), band);
        if (!data.secondText.empty()) {
            RECT line{row.left + 52, row.top + 20, row.right - 2, row.top + 34};
            const COLORREF old = SetTextColor(dc, GetThemeColor("text_group_des_color"));
            // The two lines are 14 pixels apart: drawn in a 12-pixel font of the row's face so that they never
            // overlap.
            LOGFONTW face{};
            GetObjectW(GetCurrentObject(dc, OBJ_FONT), sizeof(face), &face);
            // A negative height asks GDI for the character height rather than the cell height, and
            // a width of 0 lets it choose the width that suits the face.
            face.lfHeight = -kDescriptionPixels;
            face.lfWidth = 0;
            HFONT small = CreateFontIndirectW(&face);
            HGDIOBJ oldFont = SelectObject(dc, small);
            // The separator drops empty pieces, so blank lines in the description do not use up
            // one of the two lines drawn: a text, an empty line and a second text show both texts.
            // Further pieces are left out.
            boost::char_separator<wchar_t> breaks(L"\r\n");
            boost::tokenizer<boost::char_separator<wchar_t>, std::wstring::const_iterator, std::wstring> pieces(
                data.secondText, breaks);
            int drawn = 0;
            for (const std::wstring& piece : pieces) {
                if (drawn++ == 2) break;
                DrawPlain(dc, Cut(dc, piece, line.right - line.left - 13, false), line);
                line.top += 14;
                line.bottom += 14;
            }
            // The row's own font must be back in the context before the small one is deleted.
            SelectObject(dc, oldFont);
            DeleteObject(small);
            SetTextColor(dc, old);
        }
        if (data.statusIcon != -1)
            tree->draw_image(dc, data.statusIcon, RECT{row.right - 21, row.top + 7, row.right - 5, row.top + 27});
        return true;
    }
    if (hot) DrawImageBar(GetSelectionBarImage(), dc, row);
    const int c = (row.top + row.bottom) / 2;
    int image = -1, selected = -1;
    tree->get_item_images(node, &image, &selected);
    // A node without a selected image keeps its normal one while hot or selected.
    const int icon = hot && selected != -1 ? selected : image;
    int x = row.left + indent;
    // Without an icon the name moves left into its place. With row.left 0 and an indent of 20, the
    // icon covers 20 to 36 and the name starts at 40; without one it starts at 20.
    if (icon != -1) {
        tree->draw_image(dc, icon, RECT{x, c - 8, x + 16, c + 8});
        x += 20;
    }
    RECT text{x, c - 8, row.right - 10, c + 8};
    const std::wstring name = Cut(dc, data.contact.name, text.right - text.left, false);
    {
        // The inner block ends the bold font's life before the role icon is drawn. For other
        // members GetTextColor only reads the current colour, so the restoring call below works in
        // both cases.
        BoldFont bold(dc, data.self);
        const COLORREF old = data.self ? SetTextColor(dc, GetThemeColor("text_manager_color")) : GetTextColor(dc);
        DrawEmotionText(dc, name, static_cast<int>(name.size()), &text, kLine);
        SetTextColor(dc, old);
    }
    if (data.roleIconFlag) tree->draw_image(dc, data.roleIcon, RECT{row.right - 21, c - 8, row.right - 5, c + 8});
    return true;
}

bool person_tree_painter::paint_row(HDC dc, const RECT& row, int indent, unsigned state, HTREEITEM node, itree* tree) {
    // A painter made without whole rows answers false before anything is drawn.
    return m_wholeRows && DrawGroupTreeRow(dc, row, indent, state, node, tree);
}

bool person_tree_painter::paint_selection(HDC dc, const RECT& row, HTREEITEM node, itree* tree) {
    // QuilloUI asks for every row; only a selected one shows the bar.
    if (!tree || !(tree->get_item_state(node) & ns_quillo_ui::kNodeSelected)) return false;
    return DrawTreeSelection(dc, row);
}

bool person_tree_painter::paint_text(HDC dc, const RECT& text, HTREEITEM node, itree* tree) {
    return DrawTreeRowText(dc, text, node, tree);
}

void person_header_painter::paint_header(HDC dc, int left, int top, int right, int bottom, const wchar_t* text,
                                         icontrol* section) {
    if (m_groups)
        DrawGroupsHeader(dc, left, top, right, bottom, text, section);
    else
        DrawContactsHeader(dc, left, top, right, bottom, text, section);
}
