/*
 * Keeps a tree of nodes, flattens the expanded part into a list of rows and paints, hit-tests and
 * scrolls by that list. nodes_ owns the nodes by id, while top_, the children lists and rows_ hold
 * plain pointers to them. Changes to the structure or to heights mark the layout dirty; Layout
 * rebuilds the rows when they are next needed, and Deferred reports the new scroll state. Events
 * and painter callbacks may delete nodes or close the window, so code that goes on afterwards
 * looks the node up again by handle. One hosted line editor serves all labels.
 */
#include "Tree.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>

#include <algorithm>
#include <atomic>

#include <qwin32ui.h>

#include "Common.h"
#include "Factory.h"

namespace quilloui {
namespace {

using namespace ns_quillo_ui;

// Node handles come from one process-wide counter, so a handle is never reused, not even by another tree.
std::atomic<uintptr_t> g_nextNode{1};

const wchar_t kEditClass[] = L"QuilloUITreeEdit";
const wchar_t kEditProp[] = L"QuilloUI.TreeEdit";
// Compared with the sum of the horizontal and vertical distance: a move of 3 across and 2 down
// reaches 5 and counts as a drag.
constexpr int kDragDistance = 5;
constexpr int kCheckSize = 13;

// The editor's host window: losing the focus ends the edit, keeping the text.
LRESULT CALLBACK EditHostProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_KILLFOCUS)
        if (auto* tree = static_cast<Tree*>(GetPropW(hwnd, kEditProp))) tree->EndEdit(true);
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

// Catches the keys that end a label edit before the line editor sees them. Enter keeps the text
// and Escape drops it; other keys go on to the editor.
class EditKeys : public QObject {
public:
    explicit EditKeys(Tree* tree) : tree_(tree) {}
    bool eventFilter(QObject* object, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape) {
                tree_->EndEdit(key != Qt::Key_Escape);
                return true;
            }
        }
        return QObject::eventFilter(object, event);
    }

private:
    Tree* tree_;
};

}  // namespace

Tree::Tree(Window* window, Control* parent, const KindInfo* kind, std::string name, int id)
    : Control(window, parent, kind, std::move(name), id) {}

Tree::~Tree() {
    if (editHost_ && IsWindow(editHost_)) {
        // The property goes first: if destroying the window takes the focus away, EditHostProc
        // finds no tree and cannot call back into one that is being destroyed.
        RemovePropW(editHost_, kEditProp);
        DestroyWindow(editHost_);
    }
    delete editor_;
    delete editFilter_;
}

// A handle is the node's id cast to a pointer type, never an address to follow. A stale handle is
// therefore harmless to look up and gives nullptr, as does a null one, because ids start at 1.
Tree::Node* Tree::Find(HTREEITEM handle) const {
    const auto it = nodes_.find(reinterpret_cast<uintptr_t>(handle));
    return it == nodes_.end() ? nullptr : it->second.get();
}

// ---- nodes

HTREEITEM Tree::Insert(const tree_insert& item, Node* parent, size_t position) {
    auto node = std::make_unique<Node>();
    node->id = g_nextNode.fetch_add(1);
    node->parent = parent;
    node->level = parent ? parent->level + 1 : 0;
    node->style = item.style;
    node->text = item.text ? item.text : L"";
    node->word = item.word;
    node->image = item.image;
    node->selectedImage = item.selected_image;
    node->data = item.item_data;
    node->height = std::max(0, item.row_height);
    auto& kids = Kids(parent);
    // The position is capped at the number of siblings, so callers may pass one beyond the end to
    // append. The pointer stored here stays good after the move into nodes_, as the node itself
    // does not move.
    kids.insert(kids.begin() + static_cast<std::ptrdiff_t>(std::min(position, kids.size())), node.get());
    const HTREEITEM handle = H(node.get());
    nodes_.emplace(node->id, std::move(node));
    Changed();
    return handle;
}

// Without a sibling, or with TVI_LAST, the item is appended. An unknown parent, or a sibling that
// is not a child of this parent, gives nullptr and inserts nothing.
HTREEITEM Tree::insert_item(const tree_insert& item, HTREEITEM parent, HTREEITEM after) {
    if (!OnUiThread("itree::insert_item")) return nullptr;
    Node* p = nullptr;
    if (parent && parent != TVI_ROOT && !(p = Find(parent))) return nullptr;
    auto& kids = Kids(p);
    size_t position = kids.size();
    if (after == TVI_FIRST) {
        position = 0;
    } else if (after && after != TVI_LAST) {
        Node* sibling = Find(after);
        const auto it = std::find(kids.begin(), kids.end(), sibling);
        if (!sibling || it == kids.end()) return nullptr;
        position = static_cast<size_t>(it - kids.begin()) + 1;
    }
    return Insert(item, p, position);
}

HTREEITEM Tree::insert_item_at(const tree_insert& item, HTREEITEM parent, int index) {
    if (!OnUiThread("itree::insert_item_at")) return nullptr;
    Node* p = nullptr;
    if (parent && parent != TVI_ROOT && !(p = Find(parent))) return nullptr;
    // The item goes behind the sibling at index: -1 gives position 0, index 0 gives position 1,
    // and an index past the end is capped in Insert.
    const size_t position = index < 0 ? 0 : static_cast<size_t>(index) + 1;
    return Insert(item, p, position);
}

// Destroys a node and its subtree, children first. It does not unlink the node from its parent's
// list, which delete_item does beforehand, and it leaves rows_ with dead pointers, so the caller
// must follow with Changed. The hot, pressed and edited ids are reset on the way, so none of them
// names a deleted node.
void Tree::Erase(Node* node) {
    for (Node* child : node->children) Erase(child);
    node->children.clear();
    if (hot_ == node->id) hot_ = 0;
    if (pressedNode_ == node->id) pressedNode_ = 0;
    if (editNode_ == node->id) DropEdit();
    nodes_.erase(node->id);
}

bool Tree::delete_item(HTREEITEM handle) {
    Node* node = Find(handle);
    if (!node || !OnUiThread("itree::delete_item")) return false;
    auto& kids = Kids(node->parent);
    // Unlinking needs node->parent and must come before Erase, which frees the node.
    kids.erase(std::remove(kids.begin(), kids.end(), node), kids.end());
    Erase(node);
    Changed();
    return true;
}

void Tree::delete_all() {
    if (!OnUiThread("itree::delete_all")) return;
    DropEdit();
    top_.clear();
    nodes_.clear();
    hot_ = pressedNode_ = 0;
    Changed();
}

HTREEITEM Tree::get_root_item() { return top_.empty() ? nullptr : H(top_.front()); }

HTREEITEM Tree::get_parent(HTREEITEM handle) {
    Node* node = Find(handle);
    return node ? H(node->parent) : nullptr;
}

HTREEITEM Tree::get_child(HTREEITEM handle) {
    // TVI_ROOT and null both mean the level above the top nodes, so a full walk can start without
    // a handle.
    if (handle == TVI_ROOT || !handle) return get_root_item();
    Node* node = Find(handle);
    return node && !node->children.empty() ? H(node->children.front()) : nullptr;
}

HTREEITEM Tree::get_next_sibling(HTREEITEM handle) {
    Node* node = Find(handle);
    if (!node) return nullptr;
    auto& kids = Kids(node->parent);
    auto it = std::find(kids.begin(), kids.end(), node);
    // The search for the node is linear in the number of siblings, so walking a long level by this
    // call costs quadratic time.
    return it != kids.end() && it + 1 != kids.end() ? H(*(it + 1)) : nullptr;
}

HTREEITEM Tree::get_prev_sibling(HTREEITEM handle) {
    Node* node = Find(handle);
    if (!node) return nullptr;
    auto& kids = Kids(node->parent);
    auto it = std::find(kids.begin(), kids.end(), node);
    return it != kids.end() && it != kids.begin() ? H(*(it - 1)) : nullptr;
}

unsigned Tree::get_item_state(HTREEITEM handle) {
    Node* node = Find(handle);
    return node ? node->state : 0;
}

bool Tree::set_item_state(HTREEITEM handle, unsigned state, unsigned mask) {
    Node* node = Find(handle);
    if (!node) return false;
    const unsigned before = node->state;
    // Bits outside the mask keep their value: with state 0101, mask 0011 and new bits 0010 the
    // result is 0110.
    node->state = (node->state & ~mask) | (state & mask);
    // Expansion changes which rows exist and needs a new layout. Other bits affect the look alone,
    // so a repaint will do.
    if ((before ^ node->state) & kNodeExpanded) Changed();
    else Dirty();
    return true;
}

bool Tree::set_item_images(HTREEITEM handle, int image, int selectedImage) {
    Node* node = Find(handle);
    if (!node) return false;
    node->image = image;
    node->selectedImage = selectedImage;
    Dirty();
    return true;
}

bool Tree::get_item_images(HTREEITEM handle, int* image, int* selectedImage) {
    Node* node = Find(handle);
    if (!node) return false;
    if (image) *image = node->image;
    if (selectedImage) *selectedImage = node->selectedImage;
    return true;
}

bool Tree::set_item_text(HTREEITEM handle, const wchar_t* text) {
    Node* node = Find(handle);
    if (!node) return false;
    node->text = text ? text : L"";
    Dirty();
    return true;
}

std::wstring Tree::get_item_text(HTREEITEM handle) {
    Node* node = Find(handle);
    return node ? node->text : std::wstring();
}

INT_PTR Tree::get_item_data(HTREEITEM handle) {
    Node* node = Find(handle);
    return node ? node->data : 0;
}

bool Tree::set_item_data(HTREEITEM handle, INT_PTR data) {
    Node* node = Find(handle);
    if (!node) return false;
    node->data = data;
    return true;
}

unsigned Tree::get_item_style(HTREEITEM handle) {
    Node* node = Find(handle);
    return node ? node->style : 0;
}

unsigned Tree::get_item_word(HTREEITEM handle) {
    Node* node = Find(handle);
    return node ? node->word : 0;
}

bool Tree::set_item_height(HTREEITEM handle, int height) {
    Node* node = Find(handle);
    if (!node) return false;
    node->height = std::max(0, height);
    Changed();
    return true;
}

bool Tree::set_item_control(HTREEITEM handle, icontrol* control) {
    Node* node = Find(handle);
    if (!node) return false;
    // The control shows only where its row draws it.
    if (auto* c = static_cast<Control*>(control); c && c->window_ == window_) c->show(false);
    node->control = control;
    Dirty();
    return true;
}

icontrol* Tree::get_item_control(HTREEITEM handle) {
    Node* node = Find(handle);
    return node ? node->control : nullptr;
}

void Tree::paint_control(HDC dc, icontrol* control, const RECT& rect) {
    auto* c = static_cast<Control*>(control);
    QPainter* painter = qwin32::DcPainter(dc);
    if (!c || !painter || c->window_ != window_) return;
    // The control lives in the window's tree of controls; it is placed where the row shows it and drawn there.
    RECT local = rect;
    // rect arrives in window coordinates but rect_ is kept relative to the parent control: a left
    // edge of 120 under a parent at 100 is stored as 20.
    if (Control* p = c->Parent()) {
        const RECT origin = p->WindowRect();
        OffsetRect(&local, -origin.left, -origin.top);
    }
    c->rect_ = local;
    const bool visible = c->visible_;
    // set_item_control hid the control, so it is made visible just for this call and then gets its
    // former state back. Setting the field directly avoids the side effects of show.
    c->visible_ = true;
    c->Paint(dc, painter, rect);
    c->visible_ = visible;
}

// ---- layout

void Tree::Changed() {
    // The rows are not rebuilt here. Any number of changes in a row cost one rebuild, in the next
    // call that runs Layout.
    dirty_ = true;
    Dirty();
    window_->PostDeferred();
}

// Builds rows_ in display order and tops_ with the start of each row, measured from the top of the
// content and not of the view. Children of collapsed nodes are skipped. Code that reads rows_,
// tops_ or a node's row must call this first, since after a deletion the old list holds dead
// pointers.
void Tree::Layout() {
    if (!dirty_) return;
    dirty_ = false;
    // Nodes not reached by this walk keep an older generation, which marks them as hidden and
    // their row number as out of date without a pass over all nodes.
    ++generation_;
    rows_.clear();
    tops_.clear();
    int y = 0;
    // The stack is filled in reverse, so that the first sibling is popped first and its children
    // come before the next sibling.
    std::vector<Node*> stack(top_.rbegin(), top_.rend());
    while (!stack.empty()) {
        Node* node = stack.back();
        stack.pop_back();
        node->row = static_cast<int>(rows_.size());
        node->rowGeneration = generation_;
        rows_.push_back(node);
        tops_.push_back(y);
        y += RowHeight(node);
        if (node->state & kNodeExpanded)
            for (auto it = node->children.rbegin(); it != node->children.rend(); ++it) stack.push_back(*it);
    }
    // One entry more than there are rows: heights 20, 30 and 20 give 0, 20, 50 and 70. The last
    // entry is the content height and lets row + 1 be read for the last row.
    tops_.push_back(y);
    const RECT r = WindowRect();
    bar_.SetRange(y, r.bottom - r.top);
}

RECT Tree::Content() const {
    RECT r = WindowRect();
    if (bar_.Needed()) r.right -= bar_.Width();
    return r;
}

RECT Tree::Bar() const {
    const RECT r = WindowRect();
    return RECT{r.right - bar_.Width(), r.top, r.right, r.bottom};
}

// Needs a current layout and a valid row. With the content at 100, a row starting at 50 and ending
// at 70 and a scroll position of 30, it spans 120 to 140. The result may lie partly or wholly
// outside the view.
RECT Tree::RowRect(int row) const {
    const RECT c = Content();
    const int top = c.top + tops_[static_cast<size_t>(row)] - bar_.Position();
    return RECT{c.left, top, c.right, top + tops_[static_cast<size_t>(row) + 1] - tops_[static_cast<size_t>(row)]};
}

RECT Tree::CheckRect(const RECT& row, const Node* node) const {
    const int x = row.left + Indent(node);
    // Centres the box in the row: a row of 21 pixels leaves (21 - 13) / 2 = 4 above it.
    const int y = row.top + (row.bottom - row.top - kCheckSize) / 2;
    return RECT{x, y, x + kCheckSize, y + kCheckSize};
}

int Tree::RowAt(POINT client) {
    Layout();
    const RECT c = Content();
    if (!PtInRect(&c, client) || rows_.empty()) return -1;
    const int y = client.y - c.top + bar_.Position();
    // Finds the first start beyond y and steps back one. With starts 0, 20, 50 and 70, y = 25
    // gives index 2 and so row 1; y = 75 gives 3, which is no row, and the check below turns it
    // into -1.
    const auto it = std::upper_bound(tops_.begin(), tops_.end(), y);
    const int row = static_cast<int>(it - tops_.begin()) - 1;
    return row >= 0 && row < static_cast<int>(rows_.size()) ? row : -1;
}

HTREEITEM Tree::hit_test(POINT client, RECT* rowRect) {
    const int row = RowAt(client);
    if (row < 0) return nullptr;
    if (rowRect) *rowRect = RowRect(row);
    return H(rows_[static_cast<size_t>(row)]);
}

bool Tree::get_item_rect(HTREEITEM handle, RECT* rowRect) {
    Node* node = Find(handle);
    if (!node) return false;
    Layout();
    // A node below a collapsed parent has no row, so its row number must not be used.
    if (node->rowGeneration != generation_) return false;
    if (rowRect) *rowRect = RowRect(node->row);
    return true;
}

void Tree::Resized() {
    // The rows stay the same, but the scroll range depends on the view's height and is set in
    // Layout.
    dirty_ = true;
    window_->PostDeferred();
}

bool Tree::Scroll(int position) {
    Layout();
    if (!bar_.SetPosition(position)) return false;
    Dirty();
    window_->PostDeferred();
    return true;
}

// Scrolls by whole rows, so that a row starts at the upper edge. With starts 0, 20, 50 and 70 and
// position 35, direction 0 goes to 20 and any other to 50; from 20, direction 0 goes to 0.
bool Tree::step(int direction) {
    Layout();
    if (rows_.empty()) return false;
    const int y = bar_.Position();
    // The closing entry of tops_ is left out of the search, so the result is a real row even at
    // the very end.
    auto it = std::upper_bound(tops_.begin(), tops_.end() - 1, y);
    const int row = static_cast<int>(it - tops_.begin()) - 1;
    if (direction == 0) {
        // To the start of the row at the top, or of the one before when the top row starts there.
        const int start = tops_[static_cast<size_t>(std::max(0, row))];
        return Scroll(start < y ? start : tops_[static_cast<size_t>(std::max(0, row - 1))]);
    }
    return Scroll(tops_[static_cast<size_t>(std::min(row + 1, static_cast<int>(rows_.size())))]);
}

// Opens the collapsed ancestors, then scrolls by the least amount needed. In a view of 100 at
// position 20, a row from 130 to 150 ends below 120, so the position becomes 150 - 100 = 50. A row
// already in view does not move. No event is dispatched for the nodes opened here.
bool Tree::ensure_visible(HTREEITEM handle) {
    Node* node = Find(handle);
    if (!node) return false;
    for (Node* p = node->parent; p; p = p->parent)
        if (!(p->state & kNodeExpanded)) {
            p->state |= kNodeExpanded;
            dirty_ = true;
        }
    Layout();
    if (node->rowGeneration != generation_) return false;
    const RECT r = WindowRect();
    const int view = r.bottom - r.top;
    const int top = tops_[static_cast<size_t>(node->row)], bottom = tops_[static_cast<size_t>(node->row) + 1];
    if (top < bar_.Position()) Scroll(top);
    else if (bottom > bar_.Position() + view) Scroll(bottom - view);
    Dirty();
    return true;
}

bool Tree::expand(HTREEITEM handle, bool expanded) {
    Node* node = Find(handle);
    if (!node) return false;
    return set_item_state(handle, expanded ? kNodeExpanded : 0, kNodeExpanded);
}

// ---- selection

void Tree::SelectOnly(Node* node) {
    // Goes over all nodes and not just the rows, because a node hidden under a collapsed parent
    // can be selected as well.
    for (auto& [id, n] : nodes_) n->state &= ~kNodeSelected;
    if (node) node->state |= kNodeSelected;
    Dirty();
}

// A null handle clears the selection and succeeds; an unknown one fails and leaves the selection
// alone. This sends no click event itself, so callers that want one dispatch it, as ItemKey does.
bool Tree::select(HTREEITEM handle) {
    if (!handle) {
        SelectOnly(nullptr);
        return true;
    }
    Node* node = Find(handle);
    if (!node) return false;
    SelectOnly(node);
    ensure_visible(handle);
    return true;
}

// Walks the tree depth first whether or not nodes are expanded, unlike rows_. Without children it
// takes the next sibling, or climbs until an ancestor has one; nullptr marks the end.
Tree::Node* Tree::NextInOrder(Node* node) {
    if (!node->children.empty()) return node->children.front();
    for (Node* n = node; n; n = n->parent) {
        auto& kids = Kids(n->parent);
        auto it = std::find(kids.begin(), kids.end(), n);
        if (it != kids.end() && it + 1 != kids.end()) return *(it + 1);
    }
    return nullptr;
}

// With several nodes selected this is the first in tree order, not the one selected last. Passing
// each result on to get_next_selected visits the rest.
HTREEITEM Tree::get_selected() {
    for (Node* n = top_.empty() ? nullptr : top_.front(); n; n = NextInOrder(n))
        if (n->state & kNodeSelected) return H(n);
    return nullptr;
}

HTREEITEM Tree::get_next_selected(HTREEITEM handle) {
    Node* node = Find(handle);
    if (!node) return nullptr;
    for (Node* n = NextInOrder(node); n; n = NextInOrder(n))
        if (n->state & kNodeSelected) return H(n);
    return nullptr;
}

// ---- images and look

int Tree::add_image(const wchar_t* path, int width, int height) {
    return images_.AddFile(window_->Owner()->Theme(), path, width, height);
}

int Tree::add_bitmap(HBITMAP bitmap, int width, int height) { return images_.AddBitmap(bitmap, width, height); }

void Tree::draw_image(HDC dc, int index, const RECT& rect) { images_.Draw(qwin32::DcPainter(dc), index, rect); }

void Tree::set_expand_images(int collapsed, int expanded) {
    collapsedImage_ = collapsed;
    expandedImage_ = expanded;
    Dirty();
}

void Tree::get_expand_images(int* collapsed, int* expanded) {
    if (collapsed) *collapsed = collapsedImage_;
    if (expanded) *expanded = expandedImage_;
}

void Tree::set_item_height_default(int height) {
    rowHeight_ = std::clamp(height, 1, 1000);
    Changed();
}

void Tree::set_indent(int pixels) {
    // The indent moves the contents of a row sideways but not the row, so no new layout is needed.
    indent_ = std::clamp(pixels, 0, 200);
    Dirty();
}

void Tree::set_select_color(const wchar_t* name) {
    COLORREF c;
    // A null or unknown name keeps the colour set before.
    if (name && window_->Owner()->Theme().Colour(name, &c)) selectColour_ = c;
    Dirty();
}

void Tree::set_scroll_images(int width, int height, const wchar_t* path) {
    bar_.SetImages(path ? window_->Owner()->Theme().Image(path) : QImage(), width, height);
    Changed();
}

void Tree::set_painter(itree_painter* painter) {
    painter_ = painter;
    Dirty();
}

// ---- check boxes

void Tree::set_check_boxes(bool on) {
    checkBoxes_ = on;
    Dirty();
}

int Tree::get_check(HTREEITEM handle) {
    Node* node = Find(handle);
    return node ? node->check : -1;
}

// With notify, the event goes out before the change, so a handler still reads the old state and
// can refuse by returning 1. The handler may also delete the node, hence the id taken beforehand
// and the second lookup. False means refused or gone.
bool Tree::ChangeCheck(Node* node, int state, bool notify) {
    const uintptr_t id = node->id;
    if (notify) {
        const int refused = window_->Dispatch(kEventTreeCheck, reinterpret_cast<WPARAM>(H(node)), state, this);
        node = Find(reinterpret_cast<HTREEITEM>(id));
        if (!node || refused == 1) return false;
    }
    node->check = state;
    Dirty();
    return true;
}

bool Tree::set_check(HTREEITEM handle, int state, int notify) {
    Node* node = Find(handle);
    if (!node || !OnUiThread("itree::set_check")) return false;
    // Any nonzero state becomes 1 before the comparison. Setting the state the node already has
    // succeeds without an event.
    state = state ? 1 : 0;
    if (node->check == state) return true;
    Window::Entry entry(window_);
    return ChangeCheck(node, state, notify != 0);
}

void Tree::CheckClick(Node* node) {
    const HTREEITEM handle = H(node);
    ChangeCheck(node, node->check ? 0 : 1, true);
    if (!window_->Alive()) return;
    node = Find(handle);
    // Sent even after a refusal, and carries the state the node really has now, or 0 when a
    // handler deleted it.
    window_->Dispatch(kEventTreeCheckClickEnd, reinterpret_cast<WPARAM>(handle), node ? node->check : 0, this);
}

// ---- label editing

bool Tree::edit_label(HTREEITEM handle, const wchar_t* text) {
    Node* node = Find(handle);
    if (!node || !window_->get_hwnd() || !OnUiThread("itree::edit_label")) return false;
    if (editNode_) EndEdit(true);
    // Ending the running edit dispatches an event whose handler may delete this node, so the
    // earlier pointer cannot be used further.
    node = Find(handle);
    if (!node || !ensure_visible(handle)) return false;
    RegisterHostWindowClass(kEditClass, EditHostProc);
    // The host and its editor are made at the first edit and kept until the tree is destroyed;
    // later edits just move and show them.
    if (!editHost_) {
        editHost_ = CreateWindowExW(0, kEditClass, L"", WS_CHILD, 0, 0, 1, 1, window_->get_hwnd(), nullptr, nullptr, nullptr);
        if (!editHost_) return false;
        SetPropW(editHost_, kEditProp, this);
        editor_ = new QLineEdit;
        QFont font(QStringLiteral("WenQuanYi Micro Hei"));
        font.setPixelSize(12);
        editor_->setFont(font);
        editFilter_ = new EditKeys(this);
        editor_->installEventFilter(editFilter_);
        qwin32::HostWidget(editHost_, editor_);
    }
    editNode_ = node->id;
    editEnding_ = false;
    editor_->setText(QString::fromStdWString(text ? text : node->text.c_str()));
    editor_->selectAll();
    RECT row = RowRect(node->row);
    // Follows the columns of DefaultItem: 16 for the check box and 18 for the expander. An indent
    // of 20 with check boxes on puts the editor 54 pixels into the row. Change these numbers
    // together with the ones there.
    const int left = row.left + Indent(node) + (checkBoxes_ ? 16 : 0) + 18;
    SetWindowPos(editHost_, HWND_TOP, left, row.top + 1, std::max(20, static_cast<int>(row.right - left - 2)),
                 row.bottom - row.top - 2, SWP_SHOWWINDOW);
    SetFocus(editHost_);
    editor_->setFocus();
    return true;
}

void Tree::DropEdit() {
    // The node goes: the edit ends without a report.
    editNode_ = 0;
    // editNode_ is already 0 here, so a loss of focus caused by hiding makes EndEdit return at
    // once.
    if (editHost_) ShowWindow(editHost_, SW_HIDE);
}

// Hiding the host and moving the focus can send WM_KILLFOCUS and so call this again; the cleared
// editNode_ and editEnding_ stop that second call. The text is copied before either happens.
void Tree::EndEdit(bool keep) {
    if (!editNode_ || editEnding_) return;
    editEnding_ = true;
    const HTREEITEM node = reinterpret_cast<HTREEITEM>(editNode_);
    const std::wstring text = editor_ ? editor_->text().toStdWString() : std::wstring();
    editNode_ = 0;
    // The editor is hidden now and reused; it may be inside its own key handler here.
    if (editHost_) ShowWindow(editHost_, SW_HIDE);
    if (window_->get_hwnd() && GetFocus() != window_->get_hwnd()) SetFocus(window_->get_hwnd());
    if (window_->Alive() && Find(node)) {
        Window::Entry entry(window_);
        // The handler gets a pointer to a local string, valid just during the call. A dropped edit
        // passes 0, whereas an emptied label passes a pointer to an empty string, so the two can
        // be told apart.
        window_->Dispatch(kEventTreeEditEnd, keep ? reinterpret_cast<WPARAM>(text.c_str()) : 0,
                          reinterpret_cast<LPARAM>(node), this);
    }
    editEnding_ = false;
}

// ---- painting

void Tree::PaintSelf(HDC dc, QPainter* painter, const RECT& r) {
    Layout();
    painter->fillRect(Qr(r), bkColour_ ? Qc(*bkColour_) : QColor(Qt::white));
    if (rows_.empty()) return;
    const RECT c = Content();
    const int from = bar_.Position();
    // Starts at the row that covers the scroll position: with starts 0, 20 and 50 and position 35,
    // row 1 comes first and is drawn 15 pixels above the edge, where the clip cuts it.
    auto first = std::upper_bound(tops_.begin(), tops_.end() - 1, from);
    int row = std::max(0, static_cast<int>(first - tops_.begin()) - 1);
    // Only rows in view are painted; ids are taken first so that a painter that deletes nodes stops their rows.
    std::vector<uintptr_t> shown;
    for (; row < static_cast<int>(rows_.size()) && tops_[static_cast<size_t>(row)] - from < c.bottom - c.top; ++row)
        shown.push_back(rows_[static_cast<size_t>(row)]->id);
    painter->save();
    painter->setClipRect(Qr(c), Qt::IntersectClip);
    for (uintptr_t id : shown) PaintRow(dc, painter, id);
    painter->restore();
    // The bar lies outside the clip set for the rows, so it is painted after the restore.
    bar_.Paint(painter, Bar());
}

// Offers the row to the painter in stages: paint_row may take it over whole, paint_selection
// replaces the background, paint_item the contents. A stage that returns false falls back to the
// built-in drawing. Each callback may delete the node, so it is looked up again before its next
// use.
void Tree::PaintRow(HDC dc, QPainter* painter, uintptr_t id) {
    Node* node = Find(reinterpret_cast<HTREEITEM>(id));
    // If a painter changed the tree during this paint, rows_ and tops_ no longer fit it, so the
    // remaining rows are skipped until the next paint lays out afresh.
    if (!node || dirty_ || node->rowGeneration != generation_) return;
    const RECT row = RowRect(node->row);
    const HTREEITEM handle = H(node);
    const unsigned state = (node->state & kNodeSelected) ? kPaintSelected : hot_ == id ? kPaintHot : 0;
    auto callPainter = [&](auto&& paint) {
        // A painter may leave fonts, colours or a clip selected in the device context; saving and
        // restoring keeps them from reaching the next drawing step.
        const int saved = SaveDC(dc);
        const bool drew = paint();
        RestoreDC(dc, saved);
        return drew;
    };
    if (painter_ && callPainter([&] { return painter_->paint_row(dc, row, Indent(node), state, handle, this); }))
        return;
    if (!(node = Find(handle))) return;
    if (!painter_ || !callPainter([&] { return painter_->paint_selection(dc, row, handle, this); })) {
        if (state == kPaintSelected)
            painter->fillRect(Qr(row), selectColour_ ? Qc(*selectColour_) : QColor(0xCC, 0xE8, 0xFF));
        else if (state == kPaintHot)
            painter->fillRect(Qr(row), QColor(0xE5, 0xF3, 0xFF));
    }
    if (!(node = Find(handle))) return;
    if (painter_ && callPainter([&] { return painter_->paint_item(dc, row, Indent(node), state, handle, this); }))
        return;
    if (!(node = Find(handle))) return;
    DefaultItem(dc, painter, row, node, state);
}

// Draws from left to right, with x moving past each part that is present. A part that is missing
// takes no room, so a row without an expander has its image and text 18 pixels further left than a
// sibling with one.
void Tree::DefaultItem(HDC dc, QPainter* painter, const RECT& row, Node* node, unsigned state) {
    const HTREEITEM handle = H(node);
    int x = row.left + Indent(node);
    const int middle = (row.top + row.bottom) / 2;
    if (checkBoxes_) {
        const RECT box = CheckRect(row, node);
        const QImage& image = window_->Owner()->Theme().Image(node->check ? L"xresource\\checked.png" : L"xresource\\notchecked.png");
        if (!image.isNull()) {
            painter->drawImage(QPoint(box.left, box.top), image);
        } else {
            painter->setPen(QColor(0x33, 0x33, 0x33));
            painter->setBrush(Qt::white);
            painter->drawRect(Qr(box).adjusted(0, 0, -1, -1));
            if (node->check) painter->fillRect(Qr(box).adjusted(3, 3, -3, -3), QColor(0x33, 0x33, 0x33));
            painter->setBrush(Qt::NoBrush);
        }
        x += 16;
    }
    if ((node->style & kTreeGroupRow) || !node->children.empty()) {
        const int index = (node->state & kNodeExpanded) ? expandedImage_ : collapsedImage_;
        const RECT box = {x, middle - 8, x + 16, middle + 8};
        if (images_.At(index)) {
            images_.Draw(painter, index, box);
        } else {
            painter->setPen(Qt::NoPen);
            painter->setBrush(QColor(0x60, 0x60, 0x60));
            const QPoint open[3] = {{x + 4, middle - 2}, {x + 12, middle - 2}, {x + 8, middle + 3}};
            const QPoint shut[3] = {{x + 6, middle - 4}, {x + 6, middle + 4}, {x + 11, middle}};
            painter->drawPolygon((node->state & kNodeExpanded) ? open : shut, 3);
            painter->setBrush(Qt::NoBrush);
        }
        x += 18;
    }
    // state is nonzero for a hovered row as well, so the selected image shows there too. Without
    // one, the normal image is used in both states.
    const int image = state && node->selectedImage >= 0 ? node->selectedImage : node->image;
    if (const QImage* picture = images_.At(image)) {
        images_.Draw(painter, image, RECT{x, middle - picture->height() / 2, x + picture->width(), middle + picture->height() / 2});
        x += picture->width() + 4;
    }
    if (node->control) {
        // The control gets a square two pixels short of the row at the top and the bottom: 17 by
        // 17 in a row of 21. The lower bound of 4 keeps it from vanishing in very low rows.
        const int side = std::max(4, static_cast<int>(row.bottom - row.top) - 4);
        paint_control(dc, node->control, RECT{x, middle - side / 2, x + side, middle - side / 2 + side});
        x += side + 4;
    }
    RECT text = {x, row.top, row.right - 2, row.bottom};
    if (painter_) {
        const int saved = SaveDC(dc);
        const bool drew = painter_->paint_text(dc, text, handle, this);
        RestoreDC(dc, saved);
        // The text below is read from the node, which the painter may have deleted.
        if (drew || !(node = Find(handle))) return;
    }
    HGDIOBJ oldFont = SelectObject(dc, Font());
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, TextColour(false));
    DrawTextW(dc, node->text.c_str(), static_cast<int>(node->text.size()), &text,
              DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
    SelectObject(dc, oldFont);
}

// ---- input

void Tree::Hot(Node* node) {
    const uintptr_t id = node ? node->id : 0;
    // Mouse moves within one row end here, so hover and tooltip are asked for once each time a row
    // is entered.
    if (id == hot_) return;
    hot_ = id;
    Dirty();
    if (!node) return;
    const HTREEITEM handle = H(node);
    window_->Dispatch(kEventTreeHover, reinterpret_cast<WPARAM>(handle), 0, this);
    if (!window_->Alive() || !Find(handle)) return;
    wchar_t buffer[kTooltipChars] = {};
    const int show = window_->Dispatch(kEventTreeTooltip, reinterpret_cast<WPARAM>(handle), reinterpret_cast<LPARAM>(buffer), this);
    // The handler fills the buffer, so its end is forced to 0 before it is read as a string. The
    // text counts only if the handler returned 1.
    buffer[kTooltipChars - 1] = 0;
    tooltip_ = show == 1 ? buffer : L"";
}

void Tree::ScrollPart(ScrollBar::Part part) {
    const RECT r = WindowRect();
    // A page is the view less one default row, so that a row stays in sight for orientation: 200
    // pixels with rows of 21 move by 179. At least 1 keeps a tiny view scrolling.
    const int page = std::max(1, static_cast<int>(r.bottom - r.top) - rowHeight_);
    switch (part) {
    case ScrollBar::kUp: step(0); break;
    case ScrollBar::kDown: step(1); break;
    case ScrollBar::kPageUp: Scroll(bar_.Position() - page); break;
    case ScrollBar::kPageDown: Scroll(bar_.Position() + page); break;
    default: break;
    }
}

void Tree::Repeat() {
    // Holding the thumb must not scroll by itself; it follows the mouse in WM_MOUSEMOVE.
    if (pressedPart_ != ScrollBar::kNone && pressedPart_ != ScrollBar::kThumb) ScrollPart(pressedPart_);
}

bool Tree::ItemMouse(UINT message, POINT p, WPARAM keys) {
    Layout();
    Window::Entry entry(window_);
    switch (message) {
    case WM_MOUSEMOVE: {
        if (window_->Pressed() == this) {
            if (pressedPart_ == ScrollBar::kThumb) {
                if (bar_.DragTo(Bar(), p)) {
                    Dirty();
                    window_->PostDeferred();
                }
                return true;
            }
            if (pressedNode_ && !dragTried_ &&
                std::abs(p.x - pressPoint_.x) + std::abs(p.y - pressPoint_.y) >= kDragDistance) {
                // Set before the event, so one press asks for a drag at most once, even if the
                // handler leaves allow at 0. The next press clears it.
                dragTried_ = true;
                const HTREEITEM node = reinterpret_cast<HTREEITEM>(pressedNode_);
                int allow = 0;
                window_->Dispatch(kEventTreeDrag, reinterpret_cast<WPARAM>(node), reinterpret_cast<LPARAM>(&allow), this);
                if (allow && window_->Alive() && Find(node)) window_->Owner()->StartDrag(this, pressedNode_);
            }
            return true;
        }
        // Over the scroll bar the hovered row stays as it was, and no hover event is sent.
        if (bar_.HitTest(Bar(), p) != ScrollBar::kNone) return true;
        const int row = RowAt(p);
        Hot(row >= 0 ? rows_[static_cast<size_t>(row)] : nullptr);
        return true;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
        const ScrollBar::Part part = bar_.HitTest(Bar(), p);
        if (part != ScrollBar::kNone) {
            pressedPart_ = part;
            if (part == ScrollBar::kThumb) {
                bar_.BeginDrag(Bar(), p);
            } else {
                ScrollPart(part);
                window_->StartRepeat();
            }
            return true;
        }
        pressedPart_ = ScrollBar::kNone;
        dragTried_ = false;
        pressedNode_ = 0;
        const int row = RowAt(p);
        if (row < 0) return true;
        Node* node = rows_[static_cast<size_t>(row)];
        const HTREEITEM handle = H(node);
        const RECT rowRect = RowRect(row);
        const RECT box = CheckRect(rowRect, node);
        // A click on the box changes the check and nothing else: the selection stays, and as
        // pressedNode_ is still 0 no drag can start from it.
        if (checkBoxes_ && PtInRect(&box, p)) {
            CheckClick(node);
            return true;
        }
        pressedNode_ = node->id;
        pressPoint_ = p;
        if (multiSelect_ && (keys & MK_CONTROL)) {
            node->state ^= kNodeSelected;
            Dirty();
        } else {
            SelectOnly(node);
        }
        // A double click puts the handle in wparam, a click puts it in lparam. The wparam of a
        // click is 0 for the mouse and 1 for the arrow keys in ItemKey.
        if (message == WM_LBUTTONDBLCLK)
            window_->Dispatch(kEventTreeDoubleClick, reinterpret_cast<WPARAM>(handle), 0, this);
        else
            window_->Dispatch(kEventTreeClick, 0, reinterpret_cast<LPARAM>(handle), this);
        return true;
    }
    case WM_LBUTTONUP:
        if (pressedPart_ == ScrollBar::kThumb) bar_.EndDrag();
        pressedPart_ = ScrollBar::kNone;
        pressedNode_ = 0;
        return true;
    case WM_RBUTTONUP: {
        const int row = RowAt(p);
        Node* node = row >= 0 ? rows_[static_cast<size_t>(row)] : nullptr;
        // A right click inside a multiple selection keeps it, so that a menu can act on all of it.
        // The event is also sent for a click below the last row, after which no selection has
        // changed.
        if (node && !(node->state & kNodeSelected)) SelectOnly(node);
        window_->Dispatch(kEventTreeRightClick, reinterpret_cast<WPARAM>(H(node)), MAKELPARAM(p.x, p.y), this);
        return true;
    }
    case WM_MOUSEWHEEL: {
        const int notches = GET_WHEEL_DELTA_WPARAM(keys) / WHEEL_DELTA;
        // Three rows per notch: a wheel delta of 240 is two notches and moves six rows up, as
        // positive deltas scroll towards the start.
        for (int i = 0; i < std::abs(notches) * 3; ++i) step(notches > 0 ? 0 : 1);
        return true;
    }
    default: return false;
    }
}

bool Tree::ItemKey(int vk) {
    Layout();
    Window::Entry entry(window_);
    Node* current = Find(get_selected());
    switch (vk) {
    case VK_UP:
    case VK_DOWN: {
        if (rows_.empty()) return true;
        // Without a current node, or when it is hidden under a collapsed parent and its row number
        // is out of date, the keys start at row 0. At either end the clamp keeps the row, but the
        // event is sent all the same.
        int row = current && current->rowGeneration == generation_ ? current->row + (vk == VK_DOWN ? 1 : -1) : 0;
        row = std::clamp(row, 0, static_cast<int>(rows_.size()) - 1);
        const HTREEITEM handle = H(rows_[static_cast<size_t>(row)]);
        select(handle);
        window_->Dispatch(kEventTreeClick, 1, reinterpret_cast<LPARAM>(handle), this);
        return true;
    }
    case VK_LEFT:
    case VK_RIGHT:
        if (current) expand(H(current), vk == VK_RIGHT);
        return true;
    case VK_RETURN:
    case VK_SPACE:
        if (current) window_->Dispatch(kEventTreeActivate, reinterpret_cast<WPARAM>(H(current)), 0, this);
        return true;
    default: return false;
    }
}

// The hovered row, inside the rows' area: the tooltip asked for it applies there.
RECT Tree::TooltipRect() {
    RECT row = {}, shown = {};
    if (!hot_ || !get_item_rect(reinterpret_cast<HTREEITEM>(hot_), &row)) return WindowRect();
    const RECT content = Content();
    // A row partly scrolled out is cut to what can be seen; one fully out of view leaves an empty
    // rectangle.
    IntersectRect(&shown, &row, &content);
    return shown;
}

void Tree::MouseLeft() {
    if (hot_) {
        hot_ = 0;
        Dirty();
    }
    tooltip_.clear();
    Window::Entry entry(window_);
    // The leave event is sent even if no row was hovered. The hover state is cleared first, so a
    // handler already sees it empty.
    window_->Dispatch(kEventTreeLeave, 0, 0, this);
}

void Tree::Deferred() {
    Layout();
    const WPARAM scrollable = bar_.Needed() ? 1 : 0;
    // Bit 0x1 says there is content above and 0x2 content below: 0x2 at the top of a long tree,
    // 0x3 in the middle, 0x1 at the end.
    const LPARAM bits = (bar_.Position() > 0 ? 0x1 : 0) | (bar_.Position() < bar_.MaxPosition() ? 0x2 : 0);
    if (scrollable == reportedScroll_ && bits == reportedScrollBits_) return;
    // Stored before the dispatch, so a handler that leads back here with the same scroll state
    // does not cause a second report.
    reportedScroll_ = scrollable;
    reportedScrollBits_ = bits;
    Window::Entry entry(window_);
    window_->Dispatch(kEventTreeScroll, scrollable, bits, this);
}

}  // namespace quilloui
