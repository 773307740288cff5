/*
 * Keeps a table of columns and rows, paints it and turns mouse and keys into selection, scrolling,
 * column sizing and events. Geometry is not stored: header, body, columns and rows are worked out
 * from the window rectangle, the widths and the scroll position whenever they are needed. That
 * makes UpdateRange the step to run first, because the body's width depends on whether the scroll
 * bar is needed. Changes call Dirty to ask for repainting, and selection changes go through
 * Current, which sends the event. An event handler may change the list or end the window, so code
 * that goes on after a dispatch has to check again.
 */
#include "List.h"

#include <QPainter>

#include <algorithm>

#include <qwin32ui.h>

#include "Common.h"
#include "Factory.h"

namespace quilloui {
namespace {

using namespace ns_quillo_ui;

constexpr int kCheckSize = 13;
// A press this many pixels to either side of a column's right edge still grabs the divider.
constexpr int kDividerSlack = 3;

}  // namespace

List::List(Window* window, Control* parent, const KindInfo* kind, std::string name, int id)
    : Control(window, parent, kind, std::move(name), id) {}

void List::AddLayoutColumns(const std::vector<ItemDesc>& columns) {
    // A layout column without a width, or with width 0, gets 100 pixels.
    for (const auto& c : columns) insert_column(get_column_count(), c.text.c_str(), c.width > 0 ? c.width : 100);
}

// ---- columns and rows

int List::insert_column(int index, const wchar_t* title, int width) {
    if (!OnUiThread("ilist::insert_column")) return -1;
    // An index outside the list means append, and the index really used is returned.
    index = index < 0 || index > get_column_count() ? get_column_count() : index;
    columns_.insert(columns_.begin() + index, Column{title ? title : L"", std::clamp(width, 0, 16384)});
    // Rows that reach past the new column get an empty cell there, so their later cells stay under
    // their own titles. Shorter rows need nothing, as CellAt lengthens them when asked.
    for (auto& row : rows_)
        if (static_cast<int>(row.cells.size()) > index) row.cells.insert(row.cells.begin() + index, Cell{});
    Dirty();
    return index;
}

void List::remove_all_columns() {
    columns_.clear();
    for (auto& row : rows_) row.cells.clear();
    Dirty();
}

int List::get_column_width(int column) {
    return column >= 0 && column < get_column_count() ? columns_[static_cast<size_t>(column)].width : -1;
}

int List::insert_row(int index, INT_PTR data) {
    if (!OnUiThread("ilist::insert_row")) return -1;
    index = index < 0 || index > get_row_count() ? get_row_count() : index;
    rows_.insert(rows_.begin() + index, Row{data, std::vector<Cell>(columns_.size())});
    // The same row stays selected although its number has grown, so no event is sent. With no
    // selection -1 stays -1, as index is never negative here.
    if (selected_ >= index) ++selected_;
    UpdateRange();
    Dirty();
    return index;
}

bool List::remove_row(int row) {
    if (row < 0 || row >= get_row_count() || !OnUiThread("ilist::remove_row")) return false;
    rows_.erase(rows_.begin() + row);
    UpdateRange();
    Dirty();
    // Removing the selected row clears the selection and sends the event, whose old value is the
    // number of a row that is already gone. If an earlier row went, the selected one only moves up
    // by one and nothing is sent.
    if (selected_ == row) {
        Window::Entry entry(window_);
        Current(-1);
    } else if (selected_ > row) {
        --selected_;
    }
    return true;
}

void List::remove_all_rows() {
    if (!OnUiThread("ilist::remove_all_rows")) return;
    rows_.clear();
    UpdateRange();
    Dirty();
    if (selected_ != -1) {
        Window::Entry entry(window_);
        Current(-1);
    }
}

INT_PTR List::get_row_data(int row) { return row >= 0 && row < get_row_count() ? rows_[static_cast<size_t>(row)].data : 0; }

// Rows may hold fewer cells than there are columns, so a missing cell is created here, even for a
// read. The pointer is good only until the row's cells or the rows themselves change. A row or
// column out of range gives null, which callers rely on as their bounds check.
List::Cell* List::CellAt(int row, int column) {
    if (row < 0 || row >= get_row_count() || column < 0 || column >= get_column_count()) return nullptr;
    auto& cells = rows_[static_cast<size_t>(row)].cells;
    if (static_cast<int>(cells.size()) <= column) cells.resize(static_cast<size_t>(column) + 1);
    return &cells[static_cast<size_t>(column)];
}

bool List::set_cell(int row, int column, const wchar_t* text, int image) {
    Cell* cell = CellAt(row, column);
    if (!cell) return false;
    cell->text = text ? text : L"";
    cell->image = image;
    Dirty();
    return true;
}

std::wstring List::get_cell_text(int row, int column) {
    Cell* cell = CellAt(row, column);
    return cell ? cell->text : std::wstring();
}

bool List::set_cell_check(int row, int column, int state) {
    Cell* cell = CellAt(row, column);
    if (!cell) return false;
    // Three states: -1 draws no check box, 0 an empty one and 1 a checked one. Any positive state
    // counts as checked.
    cell->check = state < 0 ? -1 : state ? 1 : 0;
    Dirty();
    return true;
}

int List::get_cell_check(int row, int column) {
    Cell* cell = CellAt(row, column);
    return cell ? cell->check : -1;
}

// The single place where a new selection is announced. The field is set before the event, so a
// handler that asks sees the new row, and selecting the current row again sends nothing. Every
// caller holds a Window::Entry while this runs. The dispatch stays last because nothing here may
// depend on what the handler left.
void List::Current(int row) {
    if (row == selected_) return;
    const int old = selected_;
    selected_ = row;
    Dirty();
    window_->Dispatch(kEventListCurrent, static_cast<WPARAM>(row), old, this);
}

bool List::select(int row) {
    // -1 is accepted and clears the selection. The list is not scrolled; ensure_visible does that.
    if (row < -1 || row >= get_row_count() || !OnUiThread("ilist::select")) return false;
    Window::Entry entry(window_);
    Current(row);
    return true;
}

bool List::ensure_visible(int row) {
    if (row < 0 || row >= get_row_count()) return false;
    UpdateRange();
    const RECT body = Body();
    const int top = row * rowHeight_, view = body.bottom - body.top;
    // Scrolls as little as possible. With rows of 20, a view of 100 and position 0, row 7 spans
    // 140 to 160, so the position becomes 60 and the row sits at the bottom edge. A row already in
    // full view moves nothing.
    if (top < bar_.Position()) bar_.SetPosition(top);
    else if (top + rowHeight_ > bar_.Position() + view) bar_.SetPosition(top + rowHeight_ - view);
    Dirty();
    return true;
}

// ---- look

int List::add_image(const wchar_t* path, int width, int height) {
    return images_.AddFile(window_->Owner()->Theme(), path, width, height);
}

int List::add_bitmap(HBITMAP bitmap, int width, int height) { return images_.AddBitmap(bitmap, width, height); }

void List::set_list_style(unsigned flags) {
    listStyle_ = flags;
    UpdateRange();
    Dirty();
}

void List::set_color(int role, const wchar_t* name) {
    COLORREF c;
    if (role < 0 || role > 4 || !name) return;
    // A name the theme does not know leaves the role's earlier colour in place.
    if (window_->Owner()->Theme().Colour(name, &c)) roles_[role] = c;
    Dirty();
}

void List::set_header_image(const wchar_t* path) {
    headerImage_ = path ? path : L"";
    Dirty();
}

void List::set_header_height(int height) {
    headerHeight_ = std::clamp(height, 0, 200);
    UpdateRange();
    Dirty();
}

void List::set_row_height(int height) {
    rowHeight_ = std::clamp(height, 1, 400);
    UpdateRange();
    Dirty();
}

void List::set_scroll_images(int width, int height, const wchar_t* path) {
    // A null path passes an empty image, which puts the bar back to plain shapes. The part sizes
    // are taken over in either case.
    bar_.SetImages(path ? window_->Owner()->Theme().Image(path) : QImage(), width, height);
    UpdateRange();
    Dirty();
}

// ---- geometry

RECT List::Header() const {
    const RECT r = WindowRect();
    const int height = (listStyle_ & kListHeader) ? headerHeight_ : 0;
    return RECT{r.left, r.top, r.right, r.top + height};
}

RECT List::Body() const {
    RECT r = WindowRect();
    r.top = Header().bottom;
    // Relies on a range that is up to date; after a change in rows or heights UpdateRange must run
    // before this is used.
    if (bar_.Needed()) r.right -= bar_.Width();
    return r;
}

RECT List::Bar() const {
    const RECT r = WindowRect();
    return RECT{r.right - bar_.Width(), Header().bottom, r.right, r.bottom};
}

void List::UpdateRange() {
    const RECT r = WindowRect();
    // Takes the height from the window and header and not from Body, which itself asks the bar
    // whether it is needed.
    bar_.SetRange(get_row_count() * rowHeight_, r.bottom - Header().bottom);
}

// Passing the number of columns gives the right edge of the last one: widths 100 and 50 give 150
// from the body's left. The grid lines use this.
int List::ColumnLeft(int column) const {
    int x = Body().left;
    for (int i = 0; i < column && i < static_cast<int>(columns_.size()); ++i) x += columns_[static_cast<size_t>(i)].width;
    return x;
}

int List::ColumnAt(int x) const {
    int left = Body().left;
    for (size_t i = 0; i < columns_.size(); ++i) {
        // The right edge belongs to the next column, so a column of width 0 is never hit, and a
        // point past the last column gives -1.
        if (x >= left && x < left + columns_[i].width) return static_cast<int>(i);
        left += columns_[i].width;
    }
    return -1;
}

int List::RowAt(POINT p) const {
    const RECT body = Body();
    if (!PtInRect(&body, p)) return -1;
    // With rows of 20 and position 30, a point 15 below the body's top is at 45 in the content,
    // which is row 2. The header, the scroll bar and the space under the last row give -1.
    const int row = (p.y - body.top + bar_.Position()) / std::max(1, rowHeight_);
    return row < static_cast<int>(rows_.size()) ? row : -1;
}

// Shared by painting and clicking, so the box that is drawn is the one that reacts. With the body
// at 24, rows of 20 and position 10, row 3 starts at 74, its middle is 84 and the box runs from 78
// to 91.
RECT List::CheckRect(int row, int column) const {
    const RECT body = Body();
    const int top = body.top + row * rowHeight_ - bar_.Position();
    const int x = ColumnLeft(column) + 4, middle = top + rowHeight_ / 2;
    return RECT{x, middle - 6, x + kCheckSize, middle - 6 + kCheckSize};
}

// ---- painting

void List::PaintSelf(HDC dc, QPainter* painter, const RECT& r) {
    UpdateRange();
    painter->fillRect(Qr(r), bkColour_ ? Qc(*bkColour_) : QColor(Qt::white));
    Resources& theme = window_->Owner()->Theme();
    HGDIOBJ oldFont = SelectObject(dc, Font());
    SetBkMode(dc, TRANSPARENT);
    const COLORREF text = roles_[kListColourText] ? *roles_[kListColourText] : TextColour(false);
    const QColor grid = roles_[kListColourGrid] ? Qc(*roles_[kListColourGrid]) : QColor(0xE0, 0xE0, 0xE0);

    const RECT body = Body();
    // Only rows in view are drawn. At position 50 with rows of 20 the first is row 2, which starts
    // 10 pixels above the body, and the loop stops at the first row below it.
    const int first = bar_.Position() / std::max(1, rowHeight_);
    painter->save();
    painter->setClipRect(Qr(body), Qt::IntersectClip);
    for (int row = first; row < get_row_count(); ++row) {
        const int top = body.top + row * rowHeight_ - bar_.Position();
        if (top >= body.bottom) break;
        const RECT line = {body.left, top, body.right, top + rowHeight_};
        // Later choices win: the row colour, then the alternate colour on odd rows, then the
        // selection. The selection uses its role only if the style flag is set and a colour is
        // given, otherwise a light blue.
        std::optional<COLORREF> fill = roles_[kListColourRow];
        if (row % 2 && roles_[kListColourAlternate]) fill = roles_[kListColourAlternate];
        if (row == selected_)
            fill = (listStyle_ & kListSelectColour) && roles_[kListColourSelected] ? *roles_[kListColourSelected] : RGB(0xCC, 0xE8, 0xFF);
        if (fill) painter->fillRect(Qr(line), Qc(*fill));
        const auto& cells = rows_[static_cast<size_t>(row)].cells;
        for (size_t column = 0; column < columns_.size() && column < cells.size(); ++column) {
            const Cell& cell = cells[column];
            const int left = ColumnLeft(static_cast<int>(column));
            RECT area = {left + 4, top, left + columns_[column].width - 2, top + rowHeight_};
            if (cell.check >= 0) {
                const RECT box = CheckRect(row, static_cast<int>(column));
                const QImage& image = theme.Image(cell.check ? L"xresource\\checked.png" : L"xresource\\notchecked.png");
                // A one-pixel outline is drawn one pixel beyond the given size, so the rectangle
                // is reduced to keep the box at 13 pixels.
                if (!image.isNull()) painter->drawImage(QPoint(box.left, box.top), image);
                else painter->drawRect(Qr(box).adjusted(0, 0, -1, -1));
                area.left = box.right + 4;
            }
            // Check box, image and text share the cell from left to right, each moving area.left
            // on; the image takes a slot of 16 and a gap of 4. An index without an image takes no
            // room.
            if (images_.At(cell.image)) {
                images_.Draw(painter, cell.image, RECT{area.left, top, area.left + 16, top + rowHeight_});
                area.left += 20;
            }
            if (!cell.text.empty() && area.right > area.left) {
                SetTextColor(dc, text);
                DrawTextW(dc, cell.text.c_str(), static_cast<int>(cell.text.size()), &area,
                          DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
            }
        }
        if (listStyle_ & kListGrid) {
            painter->setPen(grid);
            painter->drawLine(body.left, line.bottom - 1, body.right, line.bottom - 1);
        }
    }
    if (listStyle_ & kListGrid) {
        painter->setPen(grid);
        // The vertical lines end with the last row when the rows do not fill the body.
        const int bottom = std::min<int>(body.bottom, body.top + get_row_count() * rowHeight_ - bar_.Position());
        for (size_t column = 1; column <= columns_.size(); ++column) {
            const int x = ColumnLeft(static_cast<int>(column)) - 1;
            painter->drawLine(x, body.top, x, bottom);
        }
    }
    painter->restore();

    // Comes after the rows, so that its background covers what a partly scrolled first row leaves
    // above the body. The painter's clip was lifted just before, otherwise the header would be cut
    // away.
    const RECT header = Header();
    if (header.bottom > header.top) {
        const QImage& image = theme.Image(headerImage_);
        if (!image.isNull()) painter->drawImage(Qr(header), image);
        else painter->fillRect(Qr(header), QColor(0xF3, 0xF3, 0xF3));
        painter->setPen(QColor(0xC8, 0xC8, 0xC8));
        SetTextColor(dc, text);
        for (size_t column = 0; column < columns_.size(); ++column) {
            const int left = ColumnLeft(static_cast<int>(column));
            const int right = left + columns_[column].width;
            RECT title = {left + 6, header.top, right - 2, header.bottom};
            DrawTextW(dc, columns_[column].title.c_str(), -1, &title, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
            painter->drawLine(right - 1, header.top + 4, right - 1, header.bottom - 4);
        }
    }
    // The caller's font goes back into the device context, which must not keep ours selected.
    SelectObject(dc, oldFont);
    bar_.Paint(painter, Bar());
}

// ---- input

void List::ScrollPart(ScrollBar::Part part) {
    const RECT body = Body();
    // A page is the body less one row, so one row stays in sight for orientation: a body of 200
    // with rows of 20 moves 180. It is never less than one row.
    const int page = std::max(rowHeight_, static_cast<int>(body.bottom - body.top) - rowHeight_);
    int position = bar_.Position();
    switch (part) {
    case ScrollBar::kUp: position -= rowHeight_; break;
    case ScrollBar::kDown: position += rowHeight_; break;
    case ScrollBar::kPageUp: position -= page; break;
    case ScrollBar::kPageDown: position += page; break;
    default: return;
    }
    if (bar_.SetPosition(position)) Dirty();
}

// Does one more step for the arrow or track part still held down. Releasing the button resets
// pressedPart_, after which this does nothing.
void List::Repeat() {
    if (pressedPart_ != ScrollBar::kNone && pressedPart_ != ScrollBar::kThumb) ScrollPart(pressedPart_);
}

bool List::ItemMouse(UINT message, POINT p, WPARAM keys) {
    // Rows, heights or the window may have changed since the last paint, and all hit tests below
    // depend on the range.
    UpdateRange();
    Window::Entry entry(window_);
    const RECT header = Header();
    switch (message) {
    case WM_MOUSEMOVE:
        if (window_->Pressed() != this) return true;
        if (sizingColumn_ >= 0) {
            // The left edge depends only on the columns before this one, so it stands still while
            // the width follows the pointer. The minimum of 8 keeps the divider within reach.
            columns_[static_cast<size_t>(sizingColumn_)].width = std::max(8, static_cast<int>(p.x - ColumnLeft(sizingColumn_)));
            Dirty();
        } else if (pressedPart_ == ScrollBar::kThumb && bar_.DragTo(Bar(), p)) {
            Dirty();
        }
        return true;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
        // Drops what an earlier press left behind. The scroll bar is then tried first, the header
        // next and the rows last, and each returns once it has taken the press.
        sizingColumn_ = -1;
        pressedPart_ = bar_.HitTest(Bar(), p);
        if (pressedPart_ == ScrollBar::kThumb) {
            bar_.BeginDrag(Bar(), p);
            return true;
        }
        if (pressedPart_ != ScrollBar::kNone) {
            ScrollPart(pressedPart_);
            window_->StartRepeat();
            return true;
        }
        if (PtInRect(&header, p)) {
            // The loop does not stop at the first match, so of several edges close together the
            // last column wins. With widths 100 and 0 both edges are at 100 and the hidden second
            // column can be pulled open.
            for (int column = 0; column < get_column_count(); ++column)
                if (std::abs(p.x - (ColumnLeft(column) + columns_[static_cast<size_t>(column)].width)) <= kDividerSlack)
                    sizingColumn_ = column;
            return true;
        }
        const int row = RowAt(p);
        const int column = row >= 0 ? ColumnAt(p.x) : -1;
        if (message == WM_LBUTTONDBLCLK) {
            if (row >= 0) window_->Dispatch(kEventListActivate, static_cast<WPARAM>(row), column, this);
            return true;
        }
        // Without the full-row style only a press in the first column selects; the click event
        // below is sent either way.
        if (row >= 0 && ((listStyle_ & kListFullRow) || column == 0)) Current(row);
        if (!window_->Alive()) return true;
        // Fetched only now because the handler of the selection event may have removed rows; a row
        // that is gone gives null and the check box is skipped.
        if (Cell* cell = CellAt(row, column); cell && cell->check >= 0) {
            const RECT box = CheckRect(row, column);
            if (PtInRect(&box, p)) {
                // The state is changed before the event, so the handler reads the new one with
                // get_cell_check. The cell pointer is not used again after the dispatch.
                cell->check = cell->check ? 0 : 1;
                Dirty();
                window_->Dispatch(kEventListOther, static_cast<WPARAM>(row), column, this);
                if (!window_->Alive()) return true;
            }
        }
        // Also sent for a press under the last row, with row and column both -1.
        window_->Dispatch(kEventListClick, static_cast<WPARAM>(row), column, this);
        return true;
    }
    case WM_LBUTTONUP:
        if (sizingColumn_ >= 0) {
            const int column = sizingColumn_;
            // Cleared before the event, so sizing is over by the time the handler runs. The new
            // width is reported once, on release, in the low word with the column in the high
            // word.
            sizingColumn_ = -1;
            const int width = columns_[static_cast<size_t>(column)].width;
            window_->Dispatch(kEventListWidth, MAKEWPARAM(width, column), column, this);
        }
        if (pressedPart_ == ScrollBar::kThumb) bar_.EndDrag();
        pressedPart_ = ScrollBar::kNone;
        return true;
    case WM_RBUTTONUP: {
        const int row = RowAt(p);
        const int column = row >= 0 ? ColumnAt(p.x) : -1;
        // Selects whichever column is hit, unlike the left button, so the right-click event finds
        // its row selected.
        if (row >= 0) Current(row);
        if (window_->Alive()) window_->Dispatch(kEventListRightClick, static_cast<WPARAM>(row), column, this);
        return true;
    }
    case WM_MOUSEWHEEL: {
        const int notches = GET_WHEEL_DELTA_WPARAM(keys) / WHEEL_DELTA;
        // Each notch moves three rows, and a positive delta scrolls up. SetPosition keeps the
        // result in range, so turning on at either end does not repaint.
        if (bar_.SetPosition(bar_.Position() - notches * 3 * rowHeight_)) Dirty();
        return true;
    }
    default: return false;
    }
}

bool List::ItemKey(int vk) {
    Window::Entry entry(window_);
    switch (vk) {
    case VK_UP:
    case VK_DOWN: {
        if (rows_.empty()) return true;
        // With nothing selected both keys go to row 0, as -1 plus or minus one is clamped to it.
        // At the ends the row stays the same and Current sends nothing.
        const int row = std::clamp(selected_ + (vk == VK_DOWN ? 1 : -1), 0, get_row_count() - 1);
        // Scrolling comes first because Current may run a handler that changes the rows.
        ensure_visible(row);
        Current(row);
        return true;
    }
    case VK_RETURN:
        if (selected_ >= 0) window_->Dispatch(kEventListActivate, static_cast<WPARAM>(selected_), 0, this);
        // Return counts as handled even when no row is selected.
        return true;
    default: return false;
    }
}

}  // namespace quilloui
