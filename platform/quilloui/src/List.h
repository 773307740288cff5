// The list control: columns with a header, rows by index with item data, cells of text, image and an optional
// check box, one current row, colour roles and grid lines; only the rows in view are painted.
#pragma once

#include <optional>
#include <vector>

#include "Items.h"

namespace quilloui {

// A single object plays both parts: get_list and get_control each return this, so a caller that
// moves between the two interfaces stays on the same columns, rows and selection.
class List : public Control, public ns_quillo_ui::ilist {
public:
    List(Window* window, Control* parent, const KindInfo* kind, std::string name, int id);

    ns_quillo_ui::ilist* get_list() override { return this; }

    // ilist
    ns_quillo_ui::icontrol* get_control() override { return this; }
    int insert_column(int index, const wchar_t* title, int width) override;
    void remove_all_columns() override;
    int get_column_count() override { return static_cast<int>(columns_.size()); }
    int get_column_width(int column) override;
    int insert_row(int index, INT_PTR data) override;
    bool remove_row(int row) override;
    void remove_all_rows() override;
    int get_row_count() override { return static_cast<int>(rows_.size()); }
    INT_PTR get_row_data(int row) override;
    bool set_cell(int row, int column, const wchar_t* text, int image) override;
    std::wstring get_cell_text(int row, int column) override;
    bool set_cell_check(int row, int column, int state) override;
    int get_cell_check(int row, int column) override;
    bool select(int row) override;
    int get_selected() override { return selected_; }
    bool ensure_visible(int row) override;
    int add_image(const wchar_t* path, int width, int height) override;
    int add_bitmap(HBITMAP bitmap, int width, int height) override;
    void set_list_style(unsigned flags) override;
    unsigned get_list_style() override { return listStyle_; }
    void set_color(int role, const wchar_t* name) override;
    void set_header_image(const wchar_t* path) override;
    void set_header_height(int height) override;
    void set_row_height(int height) override;
    void set_scroll_images(int width, int height, const wchar_t* path) override;

    // Control
    bool ItemMouse(UINT message, POINT client, WPARAM keys) override;
    bool ItemKey(int virtualKey) override;
    void Repeat() override;

    // The columns a layout gives.
    void AddLayoutColumns(const std::vector<ItemDesc>& columns);

protected:
    void PaintSelf(HDC dc, QPainter* painter, const RECT& r) override;

private:
    // Both numbers start at -1, which leaves 0 free as a real image index and a real check state.
    struct Cell {
        std::wstring text;
        int image = -1;
        int check = -1;
    };
    // Cells live inside their row, so erasing a row drops its cells with it. The data is a plain
    // number to this type: nothing it may point to is freed with the row.
    struct Row {
        INT_PTR data = 0;
        std::vector<Cell> cells;
    };
    struct Column {
        std::wstring title;
        int width = 0;
    };

    // The pointer leads into a row's cells vector. Growing or shrinking rows_ or those cells can
    // move or destroy the cell, so do not hold it across an insert or a removal.
    Cell* CellAt(int row, int column);
    RECT Header() const;
    RECT Body() const;  // without the scroll bar
    RECT Bar() const;
    void UpdateRange();
    int ColumnLeft(int column) const;
    int ColumnAt(int x) const;
    int RowAt(POINT client) const;
    RECT CheckRect(int row, int column) const;
    void ScrollPart(ScrollBar::Part part);
    void Current(int row);

    // Nothing in the types ties the number of cells in a row to the number of columns, so a column
    // index has to be checked against the vector it is used on.
    std::vector<Column> columns_;
    std::vector<Row> rows_;
    // -1 lies outside the row range 0 to get_row_count() - 1 and stands for no current row;
    // get_selected hands it out as it is.
    int selected_ = -1;
    ImageSet images_{{16}};
    unsigned listStyle_ = ns_quillo_ui::kListHeader | ns_quillo_ui::kListFullRow;
    // An empty optional is a role without a colour of its own, which differs from black, since
    // black is the COLORREF 0. Valid role indexes are 0 to 4.
    std::optional<COLORREF> roles_[5];
    std::wstring headerImage_;
    int headerHeight_ = 24, rowHeight_ = 21;
    ScrollBar bar_;
    ScrollBar::Part pressedPart_ = ScrollBar::kNone;
    int sizingColumn_ = -1;
};

}  // namespace quilloui
