// The painters of the main contact panel: its background, the two drawer headers with the panel counters, and the
// rows of its three trees (contacts, search results, groups). They keep no state of their own: they read the row
// record a contact or group tree attaches to each node (TreeItem) and the panel counters. UI thread, inside
// QuilloUI's painting.
#pragma once

#include <windows.h>

#include <quilloui.h>

// The counters the drawer headers show: online contacts, contacts, groups. Set by the panel.
struct PanelCounters {
    int online = 0;
    int contacts = 0;
    int groups = 0;
};
PanelCounters& GetPanelCounters();

// Fills the body's rectangle with the panel's background colour.
bool DrawPanelBackground(HDC dc, const RECT& rect);
// The section text left and the counters right, bold while the section is the drawer's open one.
bool DrawContactsHeader(HDC dc, int left, int top, int right, int bottom, const wchar_t* text,
                        ns_quillo_ui::icontrol* section);
bool DrawGroupsHeader(HDC dc, int left, int top, int right, int bottom, const wchar_t* text,
                      ns_quillo_ui::icontrol* section);
// A contact or contact group row's text: name, status and mood cut to the row's width, or the group's name and
// count. False (nothing drawn) for a row without a record.
bool DrawTreeRowText(HDC dc, const RECT& row, HTREEITEM node, ns_quillo_ui::itree* tree);
// The selection bar over a row.
bool DrawTreeSelection(HDC dc, const RECT& row);
// The height of a group's row in the group tree: DrawGroupTreeRow centres the framed 42-pixel portrait in it and
// draws the 20-pixel name band and two 14-pixel description lines from its top. Member rows keep the tree's height.
constexpr int kGroupTreeRowHeight = 48;
// A whole row of the group tree: a group with portrait, name and two description lines, or a member.
bool DrawGroupTreeRow(HDC dc, const RECT& row, int indent, unsigned state, HTREEITEM node, ns_quillo_ui::itree* tree);

// The painters above as QuilloUI's callbacks: the contact and search trees draw text and selection, the group
// tree whole rows too.
class person_tree_painter final : public ns_quillo_ui::itree_painter {
public:
    explicit person_tree_painter(bool wholeRows) : m_wholeRows(wholeRows) {}
    ~person_tree_painter() = default;
    bool paint_row(HDC dc, const RECT& row, int indent, unsigned state, HTREEITEM node,
                   ns_quillo_ui::itree* tree) override;
    bool paint_selection(HDC dc, const RECT& row, HTREEITEM node, ns_quillo_ui::itree* tree) override;
    bool paint_item(HDC, const RECT&, int, unsigned, HTREEITEM, ns_quillo_ui::itree*) override { return false; }
    bool paint_text(HDC dc, const RECT& text, HTREEITEM node, ns_quillo_ui::itree* tree) override;

private:
    bool m_wholeRows;
};

class person_header_painter final : public ns_quillo_ui::idrawer_painter {
public:
    explicit person_header_painter(bool groups) : m_groups(groups) {}
    ~person_header_painter() = default;
    void paint_header(HDC dc, int left, int top, int right, int bottom, const wchar_t* text,
                      ns_quillo_ui::icontrol* section) override;

private:
    bool m_groups;
};

class person_background_painter final : public ns_quillo_ui::ipainter {
public:
    ~person_background_painter() = default;
    void on_paint(HDC dc, const RECT& rect, ns_quillo_ui::icontrol*) override { DrawPanelBackground(dc, rect); }
};
