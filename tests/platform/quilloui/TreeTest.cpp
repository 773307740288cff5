// The tree control: nodes as handles that fail cleanly once deleted, the event sequences users cause (check boxes,
// hover, clicks, keys, label edits, drags, scrolling) and painters called only for rows that exist and show.
#include <map>

#include <commctrl.h>

#include "QuilloUiTest.h"
#include "tests/support/ClipboardDoubles.h"

namespace quillo::test {
namespace {

using Lines = std::vector<std::string>;
using ns_quillo_ui::itree;
using ns_quillo_ui::tree_insert;

// Handles are compared as text: the recorder's lines carry the node in decimal, so an expected
// line can be built from N(node) without parsing the log.
std::string N(HTREEITEM node) { return std::to_string(reinterpret_cast<uintptr_t>(node)); }

// The lines without the tooltip requests, whose lparam is a buffer's address.
Lines NoTooltips(const Lines& lines) {
    // The spaces around 3390 make it match a whole field, so a handle that merely contains those
    // digits keeps its line.
    Lines kept;
    for (const auto& line : lines)
        if (line.find(" 3390 ") == std::string::npos) kept.push_back(line);
    return kept;
}

// Fields not set here keep the defaults of tree_insert, so a plain Row(L"a") is an ordinary row
// with data 0 and style 0.
tree_insert Row(const wchar_t* text, INT_PTR data = 0, unsigned style = 0) {
    tree_insert item;
    item.style = style;
    item.text = text;
    item.item_data = data;
    return item;
}

// Records every painter call as "<part> <node text> <state>".
class RecordingPainter : public ns_quillo_ui::itree_painter {
public:
    // The call is recorded before onRow runs, so the node's text is still readable even if the
    // hook goes on to change the tree. Returning true claims the whole row as drawn; false lets
    // the item and text painters follow.
    bool paint_row(HDC, const RECT&, int, unsigned state, HTREEITEM node, itree* tree) override {
        calls.push_back("row " + Text(tree, node) + " " + std::to_string(state));
        if (onRow) onRow(node);
        return drawRows;
    }
    bool paint_selection(HDC, const RECT&, HTREEITEM node, itree* tree) override {
        calls.push_back("selection " + Text(tree, node));
        return false;
    }
    // Indent and state are both recorded, in that order: "item r2 2 0" is row r2 at indent 2 with
    // no state bits.
    bool paint_item(HDC, const RECT&, int indent, unsigned state, HTREEITEM node, itree* tree) override {
        calls.push_back("item " + Text(tree, node) + " " + std::to_string(indent) + " " + std::to_string(state));
        return false;
    }
    bool paint_text(HDC, const RECT&, HTREEITEM node, itree* tree) override {
        calls.push_back("text " + Text(tree, node));
        return false;
    }
    // The text is looked up at the moment of the call, so each record names the node as the tree
    // knew it then.
    static std::string Text(itree* tree, HTREEITEM node) { return RecordingCallback::Utf8(tree->get_item_text(node)); }

    std::vector<std::string> calls;
    bool drawRows = false;
    std::function<void(HTREEITEM)> onRow;
};

// Works on one current window, w, whose tree has control id 1. RowPoint and the tests' Find(w, 1)
// both depend on w, so they refer to the window of the latest MakeTree call.
class QuilloUiTree : public QuilloUi {
protected:
    // The window is 260 wide and the tree 200, which leaves a 60 pixel strip where the pointer is
    // off the tree but still inside the window. A second call replaces w; the earlier window stays
    // in the fixture's list for TearDown.
    itree* MakeTree(int height = 200, int x = 100, int y = 100) {
        w = Make(Window("<control kind=\"tree\" id=\"1\" rect=\"0,0,200," + std::to_string(height) + "\"/>",
                        260, height));
        Show(w, x, y);
        return Find(w, 1)->get_tree();
    }
    // Item rectangles are in client coordinates of the window, while input takes screen points,
    // hence the conversion. The default dx of 60 lands past the indent and the check box. The
    // point is valid for the current scroll position, so take it again after scrolling.
    POINT RowPoint(itree* tree, HTREEITEM node, int dx = 60) {
        RECT r{};
        EXPECT_TRUE(tree->get_item_rect(node, &r));
        POINT p{r.left + dx, (r.top + r.bottom) / 2};
        ClientToScreen(w->get_hwnd(), &p);
        return p;
    }
    ns_quillo_ui::iwindow* w = nullptr;
};

// Builds a small subtree, deletes it through its root, then tries the operations on each stale
// handle. Failing cleanly means a false, null, empty or -1 result, with no crash and no effect on
// another node.
TEST_F(QuilloUiTree, NodesAreHandlesThatAnOperationOnADeletedOneFailsCleanly) {
    itree* tree = MakeTree();
    ASSERT_TRUE(tree);
    const HTREEITEM group = tree->insert_item(Row(L"好友", 7, ns_quillo_ui::kTreeGroupRow), TVI_ROOT, TVI_LAST);
    const HTREEITEM a = tree->insert_item(Row(L"a", 1), group, TVI_LAST);
    const HTREEITEM c = tree->insert_item(Row(L"c", 3), group, TVI_LAST);
    // The children become a, c, then a, b, c. Index -1 puts "0" in front, index 0 puts "1" right
    // after it, and 99 is clamped to the end, giving 0, 1, a, b, c, z.
    const HTREEITEM b = tree->insert_item(Row(L"b", 2), group, a);       // after a sibling
    const HTREEITEM first = tree->insert_item_at(Row(L"0"), group, -1);  // as first child
    const HTREEITEM second = tree->insert_item_at(Row(L"1"), group, 0);  // after child 0
    const HTREEITEM last = tree->insert_item_at(Row(L"z"), group, 99);   // past the end: last
    std::vector<std::wstring> order;
    for (HTREEITEM n = tree->get_child(group); n; n = tree->get_next_sibling(n)) order.push_back(tree->get_item_text(n));
    EXPECT_EQ(order, (std::vector<std::wstring>{L"0", L"1", L"a", L"b", L"c", L"z"}));
    EXPECT_EQ(tree->get_root_item(), group);
    EXPECT_EQ(tree->get_parent(b), group);
    EXPECT_EQ(tree->get_parent(group), nullptr);
    EXPECT_EQ(tree->get_prev_sibling(b), a);
    // Group plus six children. The group was not expanded, so the count covers nodes that are not
    // showing.
    EXPECT_EQ(tree->get_count(), 7);
    EXPECT_EQ(tree->get_item_data(c), 3);
    EXPECT_EQ(tree->get_item_style(group), ns_quillo_ui::kTreeGroupRow);
    // Texts are kept whole, however long.
    const std::wstring longText(300, L'长');
    ASSERT_TRUE(tree->set_item_text(a, longText.c_str()));
    EXPECT_EQ(tree->get_item_text(a), longText);

    // Deleting the group takes its descendants along: the count falls from 7 to 0 and all seven
    // handles go stale at once.
    ASSERT_TRUE(tree->delete_item(group));
    EXPECT_EQ(tree->get_count(), 0);
    for (HTREEITEM gone : {group, a, b, c, first, second, last}) {
        EXPECT_FALSE(tree->is_item(gone));
        EXPECT_EQ(tree->get_item_text(gone), L"");
        EXPECT_EQ(tree->get_item_data(gone), 0);
        EXPECT_EQ(tree->get_child(gone), nullptr);
        EXPECT_EQ(tree->get_next_sibling(gone), nullptr);
        // -1 keeps "no such node" apart from the real states 0 (clear) and 1 (ticked).
        EXPECT_EQ(tree->get_check(gone), -1);
        EXPECT_FALSE(tree->delete_item(gone));
        EXPECT_FALSE(tree->set_item_text(gone, L"x"));
        EXPECT_FALSE(tree->set_item_state(gone, 1, 1));
        EXPECT_FALSE(tree->expand(gone, true));
        EXPECT_FALSE(tree->select(gone));
        EXPECT_FALSE(tree->set_check(gone, 1, 1));
        EXPECT_FALSE(tree->edit_label(gone, L"x"));
        // The null rectangle goes with a stale node on purpose: the call has to refuse the node
        // without needing the output.
        EXPECT_FALSE(tree->get_item_rect(gone, nullptr));
        // A stale handle is refused both as the parent and, on the next line, as the sibling to
        // insert after; neither falls back to the root or to the end.
        EXPECT_EQ(tree->insert_item(Row(L"x"), gone, TVI_LAST), nullptr);
        EXPECT_EQ(tree->insert_item(Row(L"x"), TVI_ROOT, gone), nullptr);
    }
    // A new node never takes a deleted one's handle, and a handle of another tree is not a node here.
    const HTREEITEM fresh = tree->insert_item(Row(L"new"), TVI_ROOT, TVI_LAST);
    for (HTREEITEM gone : {group, a, b, c, first, second, last}) EXPECT_NE(fresh, gone);
    // The layout gets its own file name because Make writes to w.xml by default, which the first
    // window already used.
    auto* other = Make(Window("<control kind=\"tree\" id=\"2\" rect=\"0,0,100,100\"/>"), nullptr, "other.xml");
    itree* otherTree = Find(other, 2)->get_tree();
    const HTREEITEM foreign = otherTree->insert_item(Row(L"f"), TVI_ROOT, TVI_LAST);
    // This holds because handles are distinct across trees, not just within one; a per-tree
    // counter could make the foreign handle look like a local node.
    EXPECT_FALSE(tree->is_item(foreign));
    EXPECT_EQ(tree->get_item_text(foreign), L"");
    EXPECT_TRUE(otherTree->is_item(foreign));
}

// Runs the same click twice, once with the tick accepted and once with the callback refusing it,
// each on a new tree in a new window.
TEST_F(QuilloUiTree, ACheckBoxClickGivesTickChangeThenEndAndARefusedTickLeavesTheStateAlone) {
    struct Case {
        // When set, the callback answers the check event with result 1, which vetoes the change.
        bool refuse;
        int stateAfter;
    };
    for (const Case& c : {Case{false, 1}, Case{true, 0}}) {
        itree* tree = MakeTree();
        tree->set_check_boxes(true);
        const HTREEITEM node = tree->insert_item(Row(L"张三"), TVI_ROOT, TVI_LAST);
        auto& rec = Rec("t");
        Find(w, 1)->get_event_source()->add_callback(&rec);
        // The lambda refers to the loop's own c, so it is cleared further down before the
        // iteration ends; the callback object itself lives until the fixture goes.
        rec.action = [&](unsigned message, WPARAM, LPARAM, int& result, ns_quillo_ui::icontrol*) {
            if (message == ns_quillo_ui::kEventTreeCheck && c.refuse) result = 1;
        };
        RECT r{};
        ASSERT_TRUE(tree->get_item_rect(node, &r));
        // 2 is the row's indent and 6 more pixels reach inside the box, so with a row starting at
        // 0 the click is at x = 8. RowPoint's default of 60 would miss the box.
        POINT box{r.left + 2 + 6, (r.top + r.bottom) / 2};  // the box sits at the row's indent
        ClientToScreen(w->get_hwnd(), &box);
        // Drops what building and showing the tree logged, so that the lines collected next come
        // from the click alone.
        log.Take();
        input.Click(box.x, box.y);
        // A click also gives hover and selection events; only the two check events are kept, still
        // in the order they arrived.
        Lines events;
        for (const auto& line : log.Take())
            if (line.rfind("t 3385", 0) == 0 || line.rfind("t 3389", 0) == 0) events.push_back(line);
        // 3385 carries the state asked for, 3389 the state the node ended with. Accepted gives "1"
        // then "1"; refused gives "1" then "0", so a listener can tell the outcome from the second
        // event.
        EXPECT_EQ(events, (Lines{"t 3385 " + N(node) + " 1 1", "t 3389 " + N(node) + " " + std::to_string(c.stateAfter) + " 1"}))
            << "refused " << c.refuse;
        EXPECT_EQ(tree->get_check(node), c.stateAfter);
        // Without this the refusing case would also veto the set_check calls below.
        rec.action = nullptr;
        // Setting the state with notify reports it; without, silently.
        EXPECT_TRUE(tree->set_check(node, 1 - c.stateAfter, 1));
        // The whole log is compared, so setting the state from code must send 3385 alone, without
        // the closing 3389 of a click. In the accepted case the state goes 1, 0, 1; in the refused
        // case 0, 1, 0.
        EXPECT_EQ(log.Take(), (Lines{"t 3385 " + N(node) + " " + std::to_string(1 - c.stateAfter) + " 1"}));
        EXPECT_TRUE(tree->set_check(node, c.stateAfter, 0));
        EXPECT_EQ(log.Take(), Lines{});
        EXPECT_EQ(tree->get_check(node), c.stateAfter);
        // Closes the window before the next round so that it cannot lie over the new one at the
        // same position. TearDown skips it because its HWND is no longer a window.
        factory->destroy_window(w, 1);
        log.Take();
    }
}

// The steps build on each other: each click sets the selection from which the next click or key
// starts, so they cannot be reordered freely.
TEST_F(QuilloUiTree, MouseAndKeysGiveHoverLeaveClicksAndActivation) {
    itree* tree = MakeTree();
    const HTREEITEM group = tree->insert_item(Row(L"组", 0, ns_quillo_ui::kTreeGroupRow), TVI_ROOT, TVI_LAST);
    const HTREEITEM a = tree->insert_item(Row(L"a"), group, TVI_LAST);
    const HTREEITEM b = tree->insert_item(Row(L"b"), group, TVI_LAST);
    // Children of a collapsed group have no row on screen, and RowPoint needs one for a and b.
    tree->expand(group, true);
    auto& rec = Rec("t");
    Find(w, 1)->get_event_source()->add_callback(&rec);
    InputScript::Pump();
    log.Take();

    const POINT pa = RowPoint(tree, a);
    input.MoveTo(pa.x, pa.y);
    // Entering a row also sends a tooltip request, which is filtered out because its buffer
    // address differs from run to run.
    EXPECT_EQ(NoTooltips(log.Take()), (Lines{"t 3381 " + N(a) + " 0 1"}));
    input.MoveTo(pa.x + 5, pa.y);  // the same row: nothing new
    EXPECT_EQ(log.Take(), Lines{});
    const RECT tree_rect = qquilloui::ScreenRect(Find(w, 1));
    // The tree spans x 100 to 300, so this is x = 320, still inside the window that ends at 360.
    // The leave therefore comes from the tree losing the pointer, not from the window losing it.
    input.MoveTo(tree_rect.right + 20, pa.y);  // beside the tree
    EXPECT_EQ(log.Take(), (Lines{"t 3382 0 0 1"}));

    input.Click(pa.x, pa.y);
    Lines clicks = log.Take();
    ASSERT_FALSE(clicks.empty());
    // In 3376 the first value tells how the selection was made: 0 for the mouse here, 1 for the
    // Down key later on. The line is searched for because the click brings hover events as well.
    EXPECT_NE(std::find(clicks.begin(), clicks.end(), "t 3376 0 " + N(a) + " 1"), clicks.end());
    EXPECT_EQ(tree->get_selected(), a);
    EXPECT_EQ(tree->get_item_state(a) & ns_quillo_ui::kNodeSelected, ns_quillo_ui::kNodeSelected);

    const POINT pb = RowPoint(tree, b);
    input.Click(pb.x, pb.y, MK_RBUTTON);
    clicks = log.Take();
    ASSERT_FALSE(clicks.empty());
    // Only the start of the line is checked, up to the node. It must be the last event, so the
    // selection of b has already been made when a listener opens a menu.
    EXPECT_EQ(clicks.back().rfind("t 3378 " + N(b) + " ", 0), 0u) << clicks.back();
    EXPECT_EQ(tree->get_selected(), b);

    // Also moves the selection back to a, which is why Down below arrives at b.
    input.DoubleClick(pa.x, pa.y);
    clicks = log.Take();
    EXPECT_NE(std::find(clicks.begin(), clicks.end(), "t 3379 " + N(a) + " 0 1"), clicks.end());

    input.Keys("Down");
    EXPECT_EQ(log.Take(), (Lines{"t 3376 1 " + N(b) + " 1"}));
    // Enter and Space both activate the selected row and leave the selection alone, so each one's
    // log is a single 3391 line for b.
    input.Keys("Enter");
    EXPECT_EQ(log.Take(), (Lines{"t 3391 " + N(b) + " 0 1"}));
    input.Keys("Space");
    EXPECT_EQ(log.Take(), (Lines{"t 3391 " + N(b) + " 0 1"}));
}

TEST_F(QuilloUiTree, HoverAsksForATooltipAndShowsItOnlyWhenTheCallbackAnswersOne) {
    itree* tree = MakeTree();
    const HTREEITEM a = tree->insert_item(Row(L"a"), TVI_ROOT, TVI_LAST);
    const HTREEITEM b = tree->insert_item(Row(L"b"), TVI_ROOT, TVI_LAST);
    auto& rec = Rec("t");
    Find(w, 1)->get_event_source()->add_callback(&rec);
    // Row b gets an answer and row a none, so moving between them covers both outcomes. Setting
    // result to 1 is what tells the tree that the buffer was filled.
    rec.action = [&](unsigned message, WPARAM wparam, LPARAM lparam, int& result, ns_quillo_ui::icontrol*) {
        if (message != ns_quillo_ui::kEventTreeTooltip || reinterpret_cast<HTREEITEM>(wparam) != b) return;
        // The buffer holds 256 characters with the terminator: a longer copy is cut there.
        auto* buffer = reinterpret_cast<wchar_t*>(lparam);
        std::wstring tip(400, L'提');
        // wcsncpy writes no terminator when the source is longer than the count. With 400
        // characters it copies 255, and the next line ends the text in the last slot.
        wcsncpy(buffer, tip.c_str(), ns_quillo_ui::kTooltipChars - 1);
        buffer[ns_quillo_ui::kTooltipChars - 1] = 0;
        result = 1;
    };
    const POINT pa = RowPoint(tree, a), pb = RowPoint(tree, b);
    input.MoveTo(pa.x, pa.y);
    const Lines events = log.Take();
    // Hover comes first and the tooltip request second, so events[1] is the request.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].rfind("t 3390 " + N(a) + " ", 0), 0u) << events[1];
    EXPECT_EQ(Find(w, 1)->get_tooltip(), L"");
    input.MoveTo(pb.x, pb.y);
    EXPECT_EQ(Find(w, 1)->get_tooltip(), std::wstring(255, L'提'));

    // The window's tooltip shows the text under the pointer after the initial delay, and goes on a row without one.
    auto tipWindow = [] {
        HWND found = nullptr;
        // The tooltip is a top-level window of this thread. The callback captures nothing, as a
        // plain function pointer requires, so the result travels through the LPARAM; returning
        // FALSE stops at the first match.
        EnumThreadWindows(GetCurrentThreadId(), [](HWND h, LPARAM out) {
            wchar_t name[64] = {};
            GetClassNameW(h, name, 64);
            if (std::wstring(name) != L"tooltips_class32") return TRUE;
            *reinterpret_cast<HWND*>(out) = h;
            return FALSE;
        }, reinterpret_cast<LPARAM>(&found));
        return found;
    };
    HWND tip = tipWindow();
    ASSERT_TRUE(tip);
    // The tooltip window already exists but stays hidden until the delay has run out.
    EXPECT_FALSE(IsWindowVisible(tip));
    // The initial delay of a tooltip is the double-click time by default; 10 ms more passes it.
    // The clock is the fake one, so nothing really waits.
    QtUiEnvironment::Ticks().Advance(GetDoubleClickTime() + 10);
    InputScript::Pump();
    ASSERT_TRUE(IsWindowVisible(tip));
    // The tool is registered while the hovered row has a text, and the count is back to 0 once the
    // pointer is on a row without one.
    ASSERT_EQ(SendMessageW(tip, TTM_GETTOOLCOUNT, 0, 0), 1);
    RECT r;
    GetWindowRect(tip, &r);
    EXPECT_EQ(r.top, pb.y + 20);  // under the pointer
    // Showing a tooltip must not take activation, or hovering would pull the focus out of the
    // window.
    EXPECT_NE(GetActiveWindow(), tip);
    input.MoveTo(pa.x, pa.y);
    // Hiding happens on the move itself, with no clock advance in between.
    EXPECT_FALSE(IsWindowVisible(tip));
    EXPECT_EQ(SendMessageW(tip, TTM_GETTOOLCOUNT, 0, 0), 0);
    factory->destroy_window(w, 1);
    InputScript::Pump();
    EXPECT_FALSE(IsWindow(tip));  // it goes with its window
}

TEST_F(QuilloUiTree, ALabelEditEndsWithTheTextOnEnterAndWithNullOnEsc) {
    itree* tree = MakeTree();
    const HTREEITEM node = tree->insert_item(Row(L"旧名"), TVI_ROOT, TVI_LAST);
    auto& rec = Rec("t");
    Find(w, 1)->get_event_source()->add_callback(&rec);
    // The flag records whether a text pointer came at all, which keeps a cancelled edit (null)
    // apart from an edit that ended with an empty text. The text is copied, so nothing depends on
    // the pointer after the callback.
    std::vector<std::pair<bool, std::wstring>> ends;
    rec.action = [&](unsigned message, WPARAM wparam, LPARAM lparam, int&, ns_quillo_ui::icontrol*) {
        if (message != ns_quillo_ui::kEventTreeEditEnd) return;
        EXPECT_EQ(reinterpret_cast<HTREEITEM>(lparam), node);
        ends.push_back({wparam != 0, wparam ? reinterpret_cast<const wchar_t*>(wparam) : L""});
    };
    // The text given here fills the edit box and need not be the node's own; the node keeps its
    // old name throughout.
    ASSERT_TRUE(tree->edit_label(node, L"新"));
    input.Commit(L"新名字");  // replaces the selected text
    input.Keys("Enter");
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_TRUE(ends[0].first);
    EXPECT_EQ(ends[0].second, L"新名字");
    EXPECT_EQ(tree->get_item_text(node), L"旧名");  // the page renames the node itself

    ASSERT_TRUE(tree->edit_label(node, L"另一个"));
    input.Keys("Escape");
    ASSERT_EQ(ends.size(), 2u);
    EXPECT_FALSE(ends[1].first);

    // Deleting the node being edited cancels the edit; nothing is reported for a node that is gone.
    ASSERT_TRUE(tree->edit_label(node, L"x"));
    // Enter afterwards goes to no edit, so the number of ends stays at 2.
    ASSERT_TRUE(tree->delete_item(node));
    input.Keys("Enter");
    EXPECT_EQ(ends.size(), 2u);
}

TEST_F(QuilloUiTree, ADragStartsOnlyWhenAllowedAndItsTokenResolvesToNothingOnceTheNodeOrTreeIsGone) {
    itree* tree = MakeTree();
    const HTREEITEM group = tree->insert_item(Row(L"组", 0, ns_quillo_ui::kTreeGroupRow), TVI_ROOT, TVI_LAST);
    const HTREEITEM contact = tree->insert_item(Row(L"张三"), group, TVI_LAST);
    tree->expand(group, true);
    auto& rec = Rec("t");
    Find(w, 1)->get_event_source()->add_callback(&rec);
    // The answer goes through lparam, which points to an int that is nonzero to allow the drag,
    // and not through result as the check event does.
    rec.action = [&](unsigned message, WPARAM wparam, LPARAM lparam, int&, ns_quillo_ui::icontrol*) {
        // Group rows are refused, contact rows allowed, as the main panel does.
        if (message == ns_quillo_ui::kEventTreeDrag) *reinterpret_cast<int*>(lparam) = reinterpret_cast<HTREEITEM>(wparam) != group;
    };
    std::vector<std::pair<std::wstring, std::string>> drags;
    // The starter replaces the real drag loop, so a drag shows up as its format name and bytes. It
    // refers to the local drags.
    qquilloui::SetDragStarter([&](const std::wstring& format, const std::string& bytes) { drags.push_back({format, bytes}); });
    // Clears the starter when the test returns, including an early return from a failed ASSERT;
    // otherwise it would keep a reference to a dead local.
    struct Reset {
        ~Reset() { qquilloui::SetDragStarter(nullptr); }
    } reset;

    // 30 pixels across and 40 down is well beyond a click's jitter, so the press turns into a
    // drag.
    auto dragFrom = [&](HTREEITEM node) {
        const POINT from = RowPoint(tree, node);
        input.Drag(from, POINT{from.x + 30, from.y + 40});
    };
    dragFrom(group);
    EXPECT_TRUE(drags.empty());
    Lines starts;
    // The rest of the line is the address of the answer int, so it is cut after the 7 characters
    // of "t 3386 " and the handle's digits. One line left means the refused drag asked just once.
    for (const auto& line : log.Take())
        if (line.rfind("t 3386 ", 0) == 0) starts.push_back(line.substr(0, 7 + N(group).size()));
    EXPECT_EQ(starts, (Lines{"t 3386 " + N(group)}));

    dragFrom(contact);
    ASSERT_EQ(drags.size(), 1u);
    EXPECT_EQ(drags[0].first, ns_quillo_ui::kTreeDragFormat);
    EXPECT_EQ(drags[0].second.size(), 8u);  // a token, never a pointer
    ns_quillo_ui::icontrol* source = nullptr;
    HTREEITEM dragged = nullptr;
    ASSERT_TRUE(factory->resolve_drag(drags[0].second.data(), drags[0].second.size(), &source, &dragged));
    EXPECT_EQ(source, Find(w, 1));
    EXPECT_EQ(dragged, contact);
    // Bytes of another source name nothing.
    const std::string forged(8, '\x01');
    // A failed lookup also clears the outputs: source still held the tree from the successful call
    // above and must be null now.
    EXPECT_FALSE(factory->resolve_drag(forged.data(), forged.size(), &source, &dragged));
    EXPECT_EQ(source, nullptr);
    // The first half of a valid token is refused by its length.
    EXPECT_FALSE(factory->resolve_drag(drags[0].second.data(), 4, &source, &dragged));

    // A deleted node: nothing.
    ASSERT_TRUE(tree->delete_item(contact));
    EXPECT_FALSE(factory->resolve_drag(drags[0].second.data(), drags[0].second.size(), &source, &dragged));
    EXPECT_EQ(dragged, nullptr);

    // A closed tree: nothing.
    const HTREEITEM other = tree->insert_item(Row(L"李四"), group, TVI_LAST);
    dragFrom(other);
    ASSERT_EQ(drags.size(), 2u);
    // Shows that the token is good while the tree lives, so the failure below comes from closing
    // the window.
    ASSERT_TRUE(factory->resolve_drag(drags[1].second.data(), drags[1].second.size(), &source, &dragged));
    factory->destroy_window(w, 1);
    InputScript::Pump();
    EXPECT_FALSE(factory->resolve_drag(drags[1].second.data(), drags[1].second.size(), &source, &dragged));
    EXPECT_EQ(source, nullptr);
}

// In 3384 the first value is 1 when the content is taller than the tree; the second combines 1 for
// "can go up" and 2 for "can go down". So 2 is the top, 3 the middle, 1 the bottom.
TEST_F(QuilloUiTree, ScrollStateIsReportedWhenItChangesAndStepMovesOneRow) {
    itree* tree = MakeTree(100);
    auto& rec = Rec("t");
    Find(w, 1)->get_event_source()->add_callback(&rec);
    std::vector<HTREEITEM> rows;
    for (int i = 0; i < 3; ++i) rows.push_back(tree->insert_item(Row(L"r"), TVI_ROOT, TVI_LAST));
    InputScript::Pump();
    EXPECT_EQ(log.Take(), Lines{});  // 60 pixels of rows in 100: nothing to scroll
    for (int i = 0; i < 7; ++i) rows.push_back(tree->insert_item(Row(L"r"), TVI_ROOT, TVI_LAST));
    InputScript::Pump();
    // Ten rows of 20 make 200 pixels in 100. The seven inserts end in a single report after the
    // pump, not one per insert.
    EXPECT_EQ(log.Take(), (Lines{"t 3384 1 2 1"}));  // scrollable, can go down
    // A client point in the first visible row, used to see which node is scrolled to the top.
    POINT top{10, 5};
    EXPECT_EQ(tree->hit_test(top, nullptr), rows[0]);
    EXPECT_TRUE(tree->step(1));
    InputScript::Pump();
    EXPECT_EQ(log.Take(), (Lines{"t 3384 1 3 1"}));
    EXPECT_EQ(tree->hit_test(top, nullptr), rows[1]);
    EXPECT_TRUE(tree->step(0));
    // step returns false when there is nothing further in that direction, so a caller can stop
    // repeating it.
    EXPECT_FALSE(tree->step(0));
    InputScript::Pump();
    EXPECT_EQ(log.Take(), (Lines{"t 3384 1 2 1"}));
    ASSERT_TRUE(tree->ensure_visible(rows.back()));
    InputScript::Pump();
    // The last row in view means the largest offset, 200 - 100 = 100, from where only up is
    // possible.
    EXPECT_EQ(log.Take(), (Lines{"t 3384 1 1 1"}));
    EXPECT_FALSE(tree->step(1));
    // The wheel scrolls too.
    const POINT p = Centre(Find(w, 1));
    input.MoveTo(p.x, p.y);
    log.Take();  // hover
    // Three rows are 60 pixels, so the offset goes from 100 to 40, strictly between 0 and 100.
    input.Wheel(1);  // three rows up: both ways open
    InputScript::Pump();
    EXPECT_EQ(log.Take(), (Lines{"t 3384 1 3 1"}));
    tree->delete_all();
    InputScript::Pump();
    EXPECT_EQ(log.Take(), (Lines{"t 3384 0 0 1"}));
}

TEST_F(QuilloUiTree, PaintersAreCalledOnlyForRowsThatExistAndShow) {
    itree* tree = MakeTree(100);
    // The tree keeps a pointer to this local object, while the window lives until TearDown. It
    // must be detached at the end of the test, before the object goes.
    RecordingPainter painter;
    tree->set_painter(&painter);
    const HTREEITEM group = tree->insert_item(Row(L"g", 0, ns_quillo_ui::kTreeGroupRow), TVI_ROOT, TVI_LAST);
    const HTREEITEM hidden = tree->insert_item(Row(L"hidden"), group, TVI_LAST);  // collapsed
    std::vector<HTREEITEM> rows;
    for (const wchar_t* text : {L"r1", L"r2", L"r3", L"r4", L"r5", L"r6", L"r7", L"r8"})
        rows.push_back(tree->insert_item(Row(text), TVI_ROOT, TVI_LAST));
    tree->select(rows[0]);
    // Returns the view to the top, so the five visible rows are known whatever the selection did
    // to the scroll position.
    tree->ensure_visible(group);
    Grab(w);
    std::set<std::string> painted;
    // Takes the second word of each call. For "item r2 2 0" the spaces are at 4 and 7, giving 7 -
    // 4 - 1 = 2 characters from 5: "r2". "text r2" has no second space, and the huge count that
    // results makes substr run to the end.
    for (const auto& call : painter.calls) painted.insert(call.substr(call.find(' ') + 1, call.find(' ', call.find(' ') + 1) - call.find(' ') - 1));
    // 100 pixels show five rows of 20.
    EXPECT_EQ(painted, (std::set<std::string>{"g", "r1", "r2", "r3", "r4"}));
    EXPECT_NE(std::find(painter.calls.begin(), painter.calls.end(), "row r1 1"), painter.calls.end());  // selected
    EXPECT_NE(std::find(painter.calls.begin(), painter.calls.end(), "item r2 2 0"), painter.calls.end());
    EXPECT_NE(std::find(painter.calls.begin(), painter.calls.end(), "text r2"), painter.calls.end());

    // A painter that deletes a later row: that row's painters are not called in the same paint.
    painter.calls.clear();
    // r1 is painted before r3, so the row disappears while the same paint is still on its way down
    // the tree.
    painter.onRow = [&](HTREEITEM node) {
        if (node == rows[0]) tree->delete_item(rows[2]);
    };
    tree->get_control()->redraw();
    Grab(w);
    for (const auto& call : painter.calls) EXPECT_EQ(call.find("r3"), std::string::npos) << call;
    // The row is deleted now; later paints should run without the hook.
    painter.onRow = nullptr;

    // The hot row is state 64; a whole-row painter that draws leaves nothing else to draw.
    painter.calls.clear();
    painter.drawRows = true;
    const POINT p = RowPoint(tree, rows[1]);
    input.MoveTo(p.x, p.y);
    Grab(w);
    // The pointer is on r2 while r1 stays selected, so the state is 64 alone, without the selected
    // bit.
    EXPECT_NE(std::find(painter.calls.begin(), painter.calls.end(), "row r2 64"), painter.calls.end());
    for (const auto& call : painter.calls) EXPECT_EQ(call.rfind("row ", 0), 0u) << call;
    tree->set_painter(nullptr);
}

TEST_F(QuilloUiTree, MultipleSelectionListsSelectedNodesInRowOrderAndImagesTakeOnlyTheirSizes) {
    itree* tree = MakeTree();
    tree->set_multi_select(true);
    std::vector<HTREEITEM> rows;
    for (const wchar_t* text : {L"a", L"b", L"c", L"d"}) rows.push_back(tree->insert_item(Row(text), TVI_ROOT, TVI_LAST));
    // A plain click selects c by itself, as the starting point for the addition.
    input.Click(RowPoint(tree, rows[2]).x, RowPoint(tree, rows[2]).y);
    // Ctrl+click adds a row.
    ::SendMessageW(w->get_hwnd(), WM_LBUTTONDOWN, MK_LBUTTON | MK_CONTROL, MAKELPARAM(60, 10));
    ::SendMessageW(w->get_hwnd(), WM_LBUTTONUP, MK_CONTROL, MAKELPARAM(60, 10));
    // c was selected first, yet a is returned: the walk follows the order of the rows, not of the
    // clicks. It goes a, c, then null.
    EXPECT_EQ(tree->get_selected(), rows[0]);
    EXPECT_EQ(tree->get_next_selected(rows[0]), rows[2]);
    EXPECT_EQ(tree->get_next_selected(rows[2]), nullptr);
    tree->delete_item(rows[0]);
    // Deleting a selected row takes it out of the selection and leaves the others selected.
    EXPECT_EQ(tree->get_selected(), rows[2]);
    EXPECT_EQ(tree->get_next_selected(rows[0]), nullptr);

    struct Case {
        int size;
        bool accepted;
    };
    // The same existing image is asked for each time, so the size alone decides; 20 is refused
    // although it lies between two accepted sizes.
    for (const Case& c : {Case{16, true}, Case{21, true}, Case{32, true}, Case{20, false}, Case{0, false}})
        EXPECT_EQ(tree->add_image(L"xresource\\checked.png", c.size, c.size) >= 0, c.accepted) << c.size;
    // A failure is a negative index, here for a missing file and below for a null bitmap.
    EXPECT_LT(tree->add_image(L"xresource\\no-such-image.png", 16, 16), 0);
    EXPECT_LT(tree->add_bitmap(nullptr, 16, 16), 0);
}


TEST_F(QuilloUiTree, AnAllowedDragRunsTheOleLoopAndTheDropSideResolvesItsToken) {
    itree* tree = MakeTree();
    const HTREEITEM group = tree->insert_item(Row(L"组", 0, ns_quillo_ui::kTreeGroupRow), TVI_ROOT, TVI_LAST);
    const HTREEITEM contact = tree->insert_item(Row(L"张三"), group, TVI_LAST);
    tree->expand(group, true);
    auto& rec = Rec("t");
    Find(w, 1)->get_event_source()->add_callback(&rec);
    rec.action = [&](unsigned message, WPARAM, LPARAM lparam, int&, ns_quillo_ui::icontrol*) {
        if (message == ns_quillo_ui::kEventTreeDrag) *reinterpret_cast<int*>(lparam) = 1;
    };
    qquilloui::SetDragStarter(qquilloui::OleDragStarter());
    // A window of another page with a drop target for the tree's format.
    static const bool registered = [] {
        // The static initialiser registers the class once per process, since registering the same
        // name again would fail when the test is repeated.
        WNDCLASSEXW wc = {};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = DefWindowProcW;
        wc.lpszClassName = L"QuilloTreeDropTest";
        return RegisterClassExW(&wc) != 0;
    }();
    ASSERT_TRUE(registered);
    // Covers x 500 to 650 and y 300 to 450, clear of the tree's window, so the drop at (560, 360)
    // lands on this page.
    HWND page = CreateWindowExW(0, L"QuilloTreeDropTest", L"", WS_POPUP | WS_VISIBLE, 500, 300, 150, 150, nullptr,
                                nullptr, nullptr, nullptr);
    // Registering the same name yields the same format number throughout, which is how the target
    // recognises the tree's data.
    const CLIPFORMAT format = static_cast<CLIPFORMAT>(RegisterClipboardFormatW(ns_quillo_ui::kTreeDragFormat));
    RecordingDropTarget target({format});
    target.dropEffect = DROPEFFECT_MOVE;
    ASSERT_EQ(RegisterDragDrop(page, &target), S_OK);
    // The loop starts on the move and drops where the button went up.
    input.QueuedDrag(RowPoint(tree, contact), POINT{560, 360});
    // Exactly one drop, so the loop has finished and delivered the data by the time the input call
    // returns.
    ASSERT_EQ(target.dropped.size(), 1u);
    const std::string& token = target.dropped[0].second;
    EXPECT_EQ(token.size(), 8u);
    ns_quillo_ui::icontrol* source = nullptr;
    HTREEITEM dragged = nullptr;
    // The token still resolves after the drag has ended, because the node and its tree are both
    // alive.
    ASSERT_TRUE(factory->resolve_drag(token.data(), token.size(), &source, &dragged));
    EXPECT_EQ(source, Find(w, 1));
    EXPECT_EQ(dragged, contact);
    // Revoked while the window still exists, which gives back the reference that the registration
    // took.
    RevokeDragDrop(page);
    DestroyWindow(page);
    // Only the test's own reference is left, so neither the drag loop nor the registration still
    // holds this stack object.
    EXPECT_EQ(target.count.refs, 1);
}

}  // namespace
}  // namespace quillo::test
