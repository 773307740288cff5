// The tree control: nodes under opaque handles that are never reused, rows laid out from the expanded nodes,
// painted by the page's painters (or as image and text), scrolled with a skinned bar, with check boxes, multiple
// selection, an in-place label editor and drags that carry a token instead of pointers.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "Items.h"

class QLineEdit;

namespace quilloui {

// Callers hold handles and the class works with Node pointers inside. Find turns a handle into a
// Node and H turns it back, so a handle from outside has to pass Find before anything is read
// through it.
class Tree : public Control, public ns_quillo_ui::itree {
public:
    Tree(Window* window, Control* parent, const KindInfo* kind, std::string name, int id);
    ~Tree() override;

    ns_quillo_ui::itree* get_tree() override { return this; }

    // itree
    ns_quillo_ui::icontrol* get_control() override { return this; }
    HTREEITEM insert_item(const ns_quillo_ui::tree_insert& item, HTREEITEM parent, HTREEITEM after) override;
    HTREEITEM insert_item_at(const ns_quillo_ui::tree_insert& item, HTREEITEM parent, int index) override;
    bool delete_item(HTREEITEM node) override;
    void delete_all() override;
    // Counts the nodes in collapsed branches too, so it can be larger than the number of rows.
    int get_count() override { return static_cast<int>(nodes_.size()); }
    bool is_item(HTREEITEM node) override { return Find(node) != nullptr; }
    HTREEITEM get_root_item() override;
    HTREEITEM get_parent(HTREEITEM node) override;
    HTREEITEM get_child(HTREEITEM node) override;
    HTREEITEM get_next_sibling(HTREEITEM node) override;
    HTREEITEM get_prev_sibling(HTREEITEM node) override;
    unsigned get_item_state(HTREEITEM node) override;
    bool set_item_state(HTREEITEM node, unsigned state, unsigned mask) override;
    bool set_item_images(HTREEITEM node, int image, int selected_image) override;
    bool get_item_images(HTREEITEM node, int* image, int* selected_image) override;
    bool set_item_text(HTREEITEM node, const wchar_t* text) override;
    std::wstring get_item_text(HTREEITEM node) override;
    INT_PTR get_item_data(HTREEITEM node) override;
    bool set_item_data(HTREEITEM node, INT_PTR data) override;
    unsigned get_item_style(HTREEITEM node) override;
    unsigned get_item_word(HTREEITEM node) override;
    bool set_item_height(HTREEITEM node, int height) override;
    bool set_item_control(HTREEITEM node, ns_quillo_ui::icontrol* control) override;
    ns_quillo_ui::icontrol* get_item_control(HTREEITEM node) override;
    void paint_control(HDC dc, ns_quillo_ui::icontrol* control, const RECT& rect) override;
    bool expand(HTREEITEM node, bool expanded) override;
    bool select(HTREEITEM node) override;
    bool ensure_visible(HTREEITEM node) override;
    HTREEITEM get_selected() override;
    HTREEITEM get_next_selected(HTREEITEM node) override;
    // Only stores the flag; the current selection is not touched here.
    void set_multi_select(bool on) override { multiSelect_ = on; }
    HTREEITEM hit_test(POINT client, RECT* row) override;
    bool get_item_rect(HTREEITEM node, RECT* row) override;
    bool step(int direction) override;
    int add_image(const wchar_t* path, int width, int height) override;
    int add_bitmap(HBITMAP bitmap, int width, int height) override;
    void draw_image(HDC dc, int index, const RECT& rect) override;
    void set_expand_images(int collapsed, int expanded) override;
    void get_expand_images(int* collapsed, int* expanded) override;
    void set_item_height_default(int height) override;
    void set_indent(int pixels) override;
    void set_select_color(const wchar_t* name) override;
    void set_scroll_images(int width, int height, const wchar_t* path) override;
    void set_check_boxes(bool on) override;
    bool set_check(HTREEITEM node, int state, int notify) override;
    int get_check(HTREEITEM node) override;
    bool edit_label(HTREEITEM node, const wchar_t* text) override;
    void set_painter(ns_quillo_ui::itree_painter* painter) override;

    // Control
    bool ItemMouse(UINT message, POINT client, WPARAM keys) override;
    bool ItemKey(int virtualKey) override;
    RECT TooltipRect() override;
    void MouseLeft() override;
    void Repeat() override;
    void Deferred() override;
    void Resized() override;

    // The node under an id of this tree (drag tokens), else null.
    HTREEITEM HandleOf(uintptr_t id) { return Find(reinterpret_cast<HTREEITEM>(id)) ? reinterpret_cast<HTREEITEM>(id) : nullptr; }
    // From the label editor.
    void EndEdit(bool keep);
    void DropEdit();

protected:
    void PaintSelf(HDC dc, QPainter* painter, const RECT& r) override;

private:
    // The Node pointers in here are borrowed: nodes_ owns every node, so dropping one from
    // children does not free it.
    struct Node {
        // Both the key in nodes_ and the value of the public handle. It must not be 0 in a live
        // node, since a null handle stands for no node.
        uintptr_t id = 0;
        // Null for a top-level node, whose siblings are then in top_.
        Node* parent = nullptr;
        std::vector<Node*> children;
        std::wstring text;
        unsigned style = 0, word = 0;
        int image = -1, selectedImage = -1;
        INT_PTR data = 0;
        // Zero or less means the tree's default row height, see RowHeight.
        int height = 0;
        unsigned state = 0;
        int check = 0;
        int level = 0;
        ns_quillo_ui::icontrol* control = nullptr;
        int row = -1;          // index in rows_ when rowGeneration matches
        // Starts equal to generation_, so before the first layout it is row = -1 that tells a new
        // node has no row.
        uint64_t rowGeneration = 0;
    };

    Node* Find(HTREEITEM handle) const;
    // The handle is the id cast to a pointer type, not an address, and must never be dereferenced.
    static HTREEITEM H(const Node* node) { return node ? reinterpret_cast<HTREEITEM>(node->id) : nullptr; }
    // Returns the live list, not a copy, so changes through the reference alter the tree itself.
    std::vector<Node*>& Kids(Node* parent) { return parent ? parent->children : top_; }
    HTREEITEM Insert(const ns_quillo_ui::tree_insert& item, Node* parent, size_t position);
    void Erase(Node* node);
    Node* NextInOrder(Node* node);
    void Changed();  // rows must be laid out again
    void Layout();
    RECT Content() const;  // the rows' area in client coordinates
    RECT Bar() const;
    // With the default indent_ of 16, a node at level 2 starts at 2 + 2 * 16 = 34 pixels.
    int Indent(const Node* node) const { return 2 + node->level * indent_; }
    int RowHeight(const Node* node) const { return node->height > 0 ? node->height : rowHeight_; }
    RECT RowRect(int row) const;
    RECT CheckRect(const RECT& row, const Node* node) const;
    int RowAt(POINT client);
    void SelectOnly(Node* node);
    bool Scroll(int position);
    // Takes an id because, unlike a Node pointer, it can be looked up again to learn whether the
    // node still exists.
    void PaintRow(HDC dc, QPainter* painter, uintptr_t id);
    void DefaultItem(HDC dc, QPainter* painter, const RECT& row, Node* node, unsigned state);
    void CheckClick(Node* node);
    bool ChangeCheck(Node* node, int state, bool notify);
    void ScrollPart(ScrollBar::Part part);
    void Hot(Node* node);

    // Each Node is allocated on its own, so a rehash of the map does not move it and the raw
    // pointers in children, top_ and rows_ stay valid. Erasing an entry frees the node, so no such
    // pointer may be used afterwards.
    std::unordered_map<uintptr_t, std::unique_ptr<Node>> nodes_;
    std::vector<Node*> top_;
    std::vector<Node*> rows_;
    // Rows of 20, 30 and 20 pixels give 0, 20, 50, 70, so row i is tops_[i + 1] - tops_[i] high,
    // the last one included.
    std::vector<int> tops_;  // row tops from 0; one more entry: the total height
    // True from the start, as no rows have been laid out yet.
    bool dirty_ = true;
    uint64_t generation_ = 0;
    ImageSet images_{{16, 21, 32}};
    int collapsedImage_ = -1, expandedImage_ = -1;
    int rowHeight_ = 20, indent_ = 16;
    // Empty means no colour was set; a plain COLORREF could not say so, because 0 is black.
    std::optional<COLORREF> selectColour_;
    ScrollBar bar_;
    ScrollBar::Part pressedPart_ = ScrollBar::kNone;
    ns_quillo_ui::itree_painter* painter_ = nullptr;
    bool multiSelect_ = false, checkBoxes_ = false;
    // Kept as ids, with 0 for none, so that a node deleted between two events leaves an id that is
    // not found instead of a dangling pointer.
    uintptr_t hot_ = 0, pressedNode_ = 0, editNode_ = 0;
    POINT pressPoint_ = {};
    bool dragTried_ = false;
    WPARAM reportedScroll_ = 0;
    LPARAM reportedScrollBits_ = 0;
    HWND editHost_ = nullptr;
    QLineEdit* editor_ = nullptr;
    QObject* editFilter_ = nullptr;
    bool editEnding_ = false;
};

}  // namespace quilloui
