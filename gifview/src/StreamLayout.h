// The control's persistent stream: 576 bytes, little-endian. Version 0x0900 (4), extent width and height in HIMETRIC
// (4 + 4), the graphics start-up block (16: version 1, then zeros), the start-up token (4, always written as 0 and
// never taken back), the file name (520: 260 UTF-16 units, terminated), Enabled (4), the draw target (4), and the last
// PaintPicOnWnd height, width, x and y (4 each).
#pragma once

#include <string>

#include <objidl.h>
#include <windows.h>

namespace gifview {

inline constexpr ULONG kStreamBytes = 576;
inline constexpr uint32_t kStreamVersion = 0x0900;
inline constexpr size_t kFileNameUnits = 260;
inline constexpr LONG kMaxExtent = 1000000;

// What the stream keeps of a control.
struct ControlState {
    SIZEL extent{};
    std::wstring fileName;
    LONG enabled = 0;
    LONG drawTarget = 0;  // 0 none, 1 in place, 2 a host's device context
    LONG lastHeight = 0, lastWidth = 0, lastX = 0, lastY = 0;
};

// E_INVALIDARG when the name needs more than 259 UTF-16 units (its terminator takes the last); a failing write
// answers its error.
HRESULT SaveControlState(IStream* stream, const ControlState& state);
// Reads exactly 576 bytes and checks the version, extents of 0 to 10^6, a well-formed name terminated within its
// field and a draw target of 0 to 2. *state changes only on S_OK.
HRESULT LoadControlState(IStream* stream, ControlState* state);

}  // namespace gifview
