// Feeds arbitrary bytes as a global block to the readers of what other programs put on the clipboard or drop: the
// CF_HDROP file list (count, each length, each path into a short buffer, the point) and the text reader in both
// encodings. Every read must stay within the block.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include <qwin32ui.h>
#include <shellapi.h>

#include "windows.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
    if (!block) return 0;
    if (size) std::memcpy(GlobalLock(block), data, size);
    GlobalUnlock(block);
    auto drop = static_cast<HDROP>(block);
    const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
    std::vector<wchar_t> buffer(8);
    for (UINT i = 0; i < count && i < 64; ++i) {
        const UINT length = DragQueryFileW(drop, i, nullptr, 0);
        const UINT copied = DragQueryFileW(drop, i, buffer.data(), static_cast<UINT>(buffer.size()));
        if (copied > length || copied >= buffer.size() || buffer[copied] != L'\0') __builtin_trap();
    }
    POINT point;
    DragQueryPoint(drop, &point);
    for (UINT format : {UINT(CF_UNICODETEXT), UINT(CF_TEXT)}) {
        const std::wstring text = qwin32::ReadClipboardText(block, format);
        if (text.size() > size) __builtin_trap();
    }
    GlobalFree(block);
    return 0;
}
