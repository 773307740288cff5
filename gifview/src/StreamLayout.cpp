/*
 * Writes the control's state to a stream as one fixed-size block and reads it back. Both
 * directions use the same byte offsets, so a change to one must be made in the other. Saving
 * converts the file name to UTF-16 and builds the block in memory before a single write. Loading
 * checks the version, extent, name and draw target, and hands over the state only when they all
 * pass.
 */
#include "StreamLayout.h"

#include <array>
#include <cstring>

namespace gifview {
namespace {

// Before the name lie the version at 0, the extent at 4 and 8, and the start-up block from 12 to
// 31, which loading does not look at.
constexpr size_t kNameAt = 32;
constexpr size_t kAfterName = kNameAt + 2 * kFileNameUnits;

// Lowest byte first whatever the machine's own order: 0x12345678 is stored as 78 56 34 12. Get32
// reverses this.
void Put32(unsigned char* at, uint32_t v) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>(v >> (8 * i));
}
uint32_t Get32(const unsigned char* at) {
    return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 | static_cast<uint32_t>(at[2]) << 16 |
           static_cast<uint32_t>(at[3]) << 24;
}

// UTF-16 units of the name (characters above U+FFFF take two); false for a character that is no Unicode scalar.
bool ToUtf16(const std::wstring& text, std::u16string* out) {
    for (wchar_t w : text) {
        const uint32_t c = static_cast<uint32_t>(w);
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
        if (c >= 0x10000) {
            // For U+1F600 the remainder is 0xF600: its upper bits, 0x3D, give 0xD83D and its lower
            // ten, 0x200, give 0xDE00.
            out->push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
            out->push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            out->push_back(static_cast<char16_t>(c));
        }
    }
    return true;
}

}  // namespace

HRESULT SaveControlState(IStream* stream, const ControlState& state) {
    if (!stream) return E_POINTER;
    std::u16string name;
    // A name that fills the field is refused, since one unit must remain for the terminator, which
    // the zeroed array supplies.
    if (!ToUtf16(state.fileName, &name) || name.size() >= kFileNameUnits) return E_INVALIDARG;
    std::array<unsigned char, kStreamBytes> bytes{};
    Put32(&bytes[0], kStreamVersion);
    Put32(&bytes[4], static_cast<uint32_t>(state.extent.cx));
    Put32(&bytes[8], static_cast<uint32_t>(state.extent.cy));
    Put32(&bytes[12], 1);  // the start-up block: version 1, no callback, background thread and codecs as default
    // bytes 16..27 stay zero; the token at 28 is never stored
    for (size_t i = 0; i < name.size(); ++i) {
        bytes[kNameAt + 2 * i] = static_cast<unsigned char>(name[i] & 0xFF);
        bytes[kNameAt + 2 * i + 1] = static_cast<unsigned char>(name[i] >> 8);
    }
    Put32(&bytes[kAfterName], static_cast<uint32_t>(state.enabled));
    Put32(&bytes[kAfterName + 4], static_cast<uint32_t>(state.drawTarget));
    Put32(&bytes[kAfterName + 8], static_cast<uint32_t>(state.lastHeight));
    Put32(&bytes[kAfterName + 12], static_cast<uint32_t>(state.lastWidth));
    Put32(&bytes[kAfterName + 16], static_cast<uint32_t>(state.lastX));
    Put32(&bytes[kAfterName + 20], static_cast<uint32_t>(state.lastY));
    ULONG written = 0;
    const HRESULT hr = stream->Write(bytes.data(), kStreamBytes, &written);
    if (FAILED(hr)) return hr;
    // A write that succeeds but stores fewer bytes is reported as a full medium, as a partial
    // block could not be loaded.
    return written == kStreamBytes ? S_OK : STG_E_MEDIUMFULL;
}

HRESULT LoadControlState(IStream* stream, ControlState* state) {
    if (!stream || !state) return E_POINTER;
    std::array<unsigned char, kStreamBytes> bytes{};
    ULONG read = 0;
    HRESULT hr = stream->Read(bytes.data(), kStreamBytes, &read);
    if (FAILED(hr)) return hr;
    if (read != kStreamBytes || Get32(&bytes[0]) != kStreamVersion) return E_FAIL;
    // Filled separately, so the caller's state is untouched when a later check fails.
    ControlState loaded;
    loaded.extent.cx = static_cast<LONG>(Get32(&bytes[4]));
    loaded.extent.cy = static_cast<LONG>(Get32(&bytes[8]));
    if (loaded.extent.cx < 0 || loaded.extent.cx > kMaxExtent || loaded.extent.cy < 0 || loaded.extent.cy > kMaxExtent)
        return E_FAIL;
    // The name: UTF-16 up to its terminator, which must lie within the field; surrogates must pair.
    bool terminated = false;
    for (size_t i = 0; i < kFileNameUnits; ++i) {
        const uint32_t unit = bytes[kNameAt + 2 * i] | bytes[kNameAt + 2 * i + 1] << 8;
        if (unit == 0) {
            terminated = true;
            break;
        }
        // A low surrogate here has no high one before it, because a valid pair is consumed whole
        // below.
        if (unit >= 0xDC00 && unit <= 0xDFFF) return E_FAIL;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            // Keeps the second half of a pair from being read out of the fields after the name.
            if (i + 1 >= kFileNameUnits) return E_FAIL;
            const uint32_t low = bytes[kNameAt + 2 * (i + 1)] | bytes[kNameAt + 2 * (i + 1) + 1] << 8;
            if (low < 0xDC00 || low > 0xDFFF) return E_FAIL;
            // Undoes the split made when saving: 0xD83D and 0xDE00 give 0x10000 + 0xF400 + 0x200 =
            // 0x1F600.
            loaded.fileName.push_back(static_cast<wchar_t>(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00)));
            // Steps over the low half; the loop's own increment then moves past the pair.
            ++i;
            continue;
        }
        loaded.fileName.push_back(static_cast<wchar_t>(unit));
    }
    if (!terminated) return E_FAIL;
    loaded.enabled = static_cast<LONG>(Get32(&bytes[kAfterName]));
    loaded.drawTarget = static_cast<LONG>(Get32(&bytes[kAfterName + 4]));
    // Only 0, 1 and 2 are accepted here, while enabled and the last position and size are taken as
    // stored.
    if (loaded.drawTarget < 0 || loaded.drawTarget > 2) return E_FAIL;
    loaded.lastHeight = static_cast<LONG>(Get32(&bytes[kAfterName + 8]));
    loaded.lastWidth = static_cast<LONG>(Get32(&bytes[kAfterName + 12]));
    loaded.lastX = static_cast<LONG>(Get32(&bytes[kAfterName + 16]));
    loaded.lastY = static_cast<LONG>(Get32(&bytes[kAfterName + 20]));
    *state = std::move(loaded);
    return S_OK;
}

}  // namespace gifview
