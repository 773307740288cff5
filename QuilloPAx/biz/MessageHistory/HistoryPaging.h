// The history window's paging over the core's pages of 30 rows (oldest first): the number of rows from the last
// page, the rows of a view page (the first view page holds the oldest n mod 30 rows, every later one 30, the last
// ends with the newest row) and the core pages that hold them.
#pragma once

#include <cstdint>

namespace history_paging {

constexpr int32_t kRows = 30;

// The row count from the core's last page: its index (from 0), page count and row count; 0 for a failed read.
int64_t RowCount(int32_t pageIndex, int32_t pageCount, int32_t count);
// View pages for n rows, at least 1.
int32_t PageCount(int64_t n);

struct Range {
    int64_t begin = 0, end = 0;  // rows [begin, end)
};
// Rows of view page p (1-based) of n rows.
Range PageRange(int64_t n, int32_t page);
// The first and last core page (1-based) holding a range that is not empty.
int32_t FirstCorePage(const Range& range);
int32_t LastCorePage(const Range& range);

}  // namespace history_paging
