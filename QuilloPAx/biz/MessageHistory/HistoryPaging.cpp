/*
 * Converts between view pages, whose short page comes first, and the core's pages, whose short
 * page comes last.
 */
#include "HistoryPaging.h"

namespace history_paging {

int64_t RowCount(int32_t pageIndex, int32_t pageCount, int32_t count) {
    if (pageIndex < 0 || count <= 0 || pageCount < 1) return 0;
    return static_cast<int64_t>(pageCount - 1) * kRows + count;
}

int32_t PageCount(int64_t n) { return n < 1 ? 1 : static_cast<int32_t>((n + kRows - 1) / kRows); }

Range PageRange(int64_t n, int32_t page) {
    if (n <= 0 || page < 1 || page > PageCount(n)) return {};
    const int64_t r = n % kRows;
    if (page == 1) return {0, r == 0 ? kRows : r};
    // With 65 rows r is 5, so page 2 is [5, 35) and page 3 is [35, 65). Page 2 then needs core
    // pages 1 and 2.
    const int64_t start = r == 0 ? static_cast<int64_t>(page - 1) * kRows : r + static_cast<int64_t>(page - 2) * kRows;
    return {start, start + kRows};
}

int32_t FirstCorePage(const Range& range) { return static_cast<int32_t>(range.begin / kRows) + 1; }

int32_t LastCorePage(const Range& range) { return static_cast<int32_t>((range.end - 1) / kRows) + 1; }

}  // namespace history_paging
