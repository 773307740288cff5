// CF_HDROP blocks: made for drops and the clipboard, and read for whoever receives them. A block from elsewhere is
// read within GlobalSize only; a head that points outside the block or a list without its terminators reads as no
// files.
#include <algorithm>
#include <cstring>

#include <shellapi.h>
#include <shlobj.h>

#include "qwin32ui.h"
#include "windows.h"
#include "winnls.h"

namespace {

struct DropList {
    UINT count = 0;
    std::wstring file;  // the one asked for
    POINT point = {};
    BOOL nonClient = FALSE;
    bool valid = false;
};

// The whole list is checked (a malformed tail makes it no files), but only file `want` is kept.
DropList Parse(HDROP drop, UINT want = 0xFFFFFFFF) {
    DropList out;
    const auto block = reinterpret_cast<HGLOBAL>(drop);
    const SIZE_T size = block ? GlobalSize(block) : 0;
    if (size < sizeof(DROPFILES)) return out;
    const auto* p = static_cast<const uint8_t*>(GlobalLock(block));
    if (!p) return out;
    DROPFILES head;
    std::memcpy(&head, p, sizeof head);
    UINT count = 0;
    std::wstring kept;
    bool ok = head.pFiles >= sizeof head && head.pFiles <= size;
    size_t at = head.pFiles;
    while (ok) {
        if (head.fWide) {
            // Whole characters only; a list that runs off the block is malformed.
            std::wstring path;
            const bool keep = count == want;
            bool ended = false;
            while (at + sizeof(wchar_t) <= size) {
                wchar_t c;
                std::memcpy(&c, p + at, sizeof c);
                at += sizeof c;
                if (c == L'\0') {
                    ended = true;
                    break;
                }
                const auto u = static_cast<uint32_t>(c);
                if (keep) path += (u > 0x10FFFF || (u >= 0xD800 && u <= 0xDFFF)) ? wchar_t(0xFFFD) : c;
                else path.assign(1, c);  // only whether it is empty matters
            }
            if (!ended) ok = false;
            else if (path.empty()) break;
            else {
                if (keep) kept = std::move(path);
                ++count;
            }
        } else {
            const void* zero = at < size ? std::memchr(p + at, 0, size - at) : nullptr;
            if (!zero) {
                ok = false;
                break;
            }
            const size_t length = static_cast<const uint8_t*>(zero) - (p + at);
            if (length == 0) break;
            if (count == want) {
                const auto* bytes = reinterpret_cast<const char*>(p + at);
                const int n = MultiByteToWideChar(936, 0, bytes, static_cast<int>(length), nullptr, 0);
                kept.assign(static_cast<size_t>(std::max(0, n)), L'\0');
                if (n > 0) MultiByteToWideChar(936, 0, bytes, static_cast<int>(length), kept.data(), n);
            }
            ++count;
            at += length + 1;
        }
    }
    GlobalUnlock(block);
    if (!ok) return out;
    out.count = count;
    out.file = std::move(kept);
    out.point = head.pt;
    out.nonClient = head.fNC;
    out.valid = true;
    return out;
}

}  // namespace

HGLOBAL qwin32::MakeDropFiles(const std::vector<std::wstring>& paths, POINT point, bool nonClient) {
    size_t chars = 1;
    for (const auto& path : paths) chars += path.size() + 1;
    const size_t size = sizeof(DROPFILES) + chars * sizeof(wchar_t);
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
    if (!block) return nullptr;
    auto* p = static_cast<uint8_t*>(GlobalLock(block));
    DROPFILES head = {};
    head.pFiles = sizeof head;
    head.pt = point;
    head.fNC = nonClient;
    head.fWide = TRUE;
    std::memcpy(p, &head, sizeof head);
    auto* out = reinterpret_cast<wchar_t*>(p + sizeof head);
    for (const auto& path : paths) {
        // A path never holds a terminator of its own: what follows one would read as the next file.
        for (wchar_t c : path) *out++ = c ? c : L'?';
        *out++ = L'\0';
    }
    *out = L'\0';
    GlobalUnlock(block);
    return block;
}

UINT DragQueryFileW(HDROP drop, UINT file, LPWSTR buffer, UINT size) {
    const DropList list = Parse(drop, file);
    if (file == 0xFFFFFFFF) return list.count;
    if (file >= list.count) return 0;
    const std::wstring& path = list.file;
    if (!buffer) return static_cast<UINT>(path.size());
    if (size == 0) return 0;
    const size_t n = std::min<size_t>(path.size(), size - 1);
    std::copy_n(path.data(), n, buffer);
    buffer[n] = L'\0';
    return static_cast<UINT>(n);
}

BOOL DragQueryPoint(HDROP drop, POINT* point) {
    const DropList list = Parse(drop);
    if (point) *point = list.valid ? list.point : POINT{0, 0};
    return list.valid && !list.nonClient;
}

void DragFinish(HDROP drop) {
    if (drop) GlobalFree(reinterpret_cast<HGLOBAL>(drop));
}

void DragAcceptFiles(HWND window, BOOL accept) {
    if (!IsWindow(window)) return;
    const LONG style = GetWindowLongW(window, GWL_EXSTYLE);
    SetWindowLongW(window, GWL_EXSTYLE, accept ? (style | WS_EX_ACCEPTFILES) : (style & ~WS_EX_ACCEPTFILES));
}
