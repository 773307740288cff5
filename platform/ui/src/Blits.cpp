// Bit-block transfers: BitBlt and StretchBlt with any raster operation, PatBlt, StretchDIBits, AlphaBlend and
// TransparentBlt. Every transfer is clipped to the destination bitmap and clip region and to the source bitmap,
// whatever rectangles it is given.
#include <cmath>
#include <cstring>

#include "Dibs.h"
#include "GdiObjects.h"
#include "winbase.h"

namespace qwin32::gdi {
namespace {

// The ternary raster operation given by the code's index byte: bit (P << 2 | S << 1 | D) is the result.
inline uint32_t Rop3(unsigned code, uint32_t p, uint32_t s, uint32_t d) {
    // The named cases are shortcuts for common codes and give what the general loop would. They
    // work on all 32 bits, so the alpha byte is combined like a colour: code 0x00 leaves alpha 0
    // and 0x55 inverts it.
    switch (code) {
        case 0xCC: return s;
        case 0xF0: return p;
        case 0x00: return 0;
        case 0xFF: return 0xFFFFFFFFu;
        case 0x88: return s & d;
        case 0xEE: return s | d;
        case 0x66: return s ^ d;
        case 0x33: return ~s;
        case 0x55: return ~d;
        case 0x5A: return p ^ d;
        default: break;
    }
    // Each set bit of the code adds the pixels' bits having that combination of P, S and D. For
    // MERGECOPY, 0xC0, bits 6 and 7 are set: (p & s & ~d) | (p & s & d), which is p & s.
    uint32_t r = 0;
    for (unsigned i = 0; i < 8; ++i)
        if (code >> i & 1) r |= ((i & 4) ? p : ~p) & ((i & 2) ? s : ~s) & ((i & 1) ? d : ~d);
    return r;
}

// Compares the result bits for S = 1 with those for S = 0, which lie two places lower; 0x33 keeps
// the four S = 0 places. For 0xF0 the halves agree and the answer is false; for 0xCC they differ
// everywhere and it is true.
inline bool RopUsesSource(unsigned code) { return (((code >> 2) ^ code) & 0x33) != 0; }

// One source pixel's share in a destination pixel along one axis. The index counts from the start
// of the source rectangle, not of the bitmap, and the weights in one list add up to about 1.
struct Tap {
    int index;
    float weight;
};

// For each destination position along one axis, the source positions it covers, weighted by the covered part (the
// nearest one where the destination is not smaller).
std::vector<std::vector<Tap>> Taps(int destination, int source, bool mirror, bool average) {
    std::vector<std::vector<Tap>> taps(static_cast<size_t>(destination));
    for (int u = 0; u < destination; ++u) {
        auto& list = taps[static_cast<size_t>(u)];
        if (average && source > destination) {
            const double start = static_cast<double>(u) * source / destination;
            const double end = static_cast<double>(u + 1) * source / destination;
            // Shrinking 5 pixels to 2, position 0 covers 0 to 2.5 and gets pixels 0 and 1 at
            // weight 0.4 and pixel 2 at 0.2. The test against source stops a rounded end from
            // reaching one pixel too far.
            for (int i = static_cast<int>(std::floor(start)); i < end && i < source; ++i) {
                const double covered = std::min<double>(end, i + 1) - std::max<double>(start, i);
                // Slivers that come only from floating-point rounding are dropped.
                if (covered > 1e-9) list.push_back({i, static_cast<float>(covered / (end - start))});
            }
        } else {
            // Takes the source pixel under the centre of the destination pixel. Enlarging 2 to 4
            // gives indices 0, 0, 1, 1. The product is made in 64 bits to avoid overflow.
            const int i = static_cast<int>((static_cast<int64_t>(u) * 2 + 1) * source / (static_cast<int64_t>(destination) * 2));
            list.push_back({i, 1.0f});
        }
        // Positions are worked out unmirrored and then turned over within the rectangle: of 5
        // pixels, index 0 becomes 4. Weights stay with their pixels.
        if (mirror)
            for (Tap& t : list) t.index = source - 1 - t.index;
    }
    return taps;
}

// Moves pixels from the source rectangle (source device coordinates) to the destination rectangle (logical), calling
// op(destination pixel&, source pixel) for each destination pixel inside the clip whose source lies in the source
// bitmap. A null source gives op a zero source pixel.
template <typename Op>
void Transfer(Dc& dst, int x, int y, int w, int h, Bitmap* source, int sx, int sy, int sw, int sh, bool average, Op op) {
    Bitmap* target = dst.Target();
    if (!target || w == 0 || h == 0 || (source && (sw == 0 || sh == 0))) return;
    // Equal sizes give equal signs, so a transfer without a source is never taken as mirrored.
    if (!source) {
        sw = w;
        sh = h;
    }
    // Only differing signs mirror; two negative widths cancel out. This must be decided before the
    // signs are removed below.
    const bool mirrorX = (w < 0) != (sw < 0);
    const bool mirrorY = (h < 0) != (sh < 0);
    // A negative size extends to the left or upwards: x = 50 with w = -10 becomes x = 40 with w =
    // 10.
    if (w < 0) x += w, w = -w;
    if (h < 0) y += h, h = -h;
    if (sw < 0) sx += sw, sw = -sw;
    if (sh < 0) sy += sh, sh = -sh;
    const QRect deviceRect(x + dst.Offset().x(), y + dst.Offset().y(), w, h);
    // The loops below write every pixel of this region without checking it against the target, so
    // Visible() has to stay within the target's bounds.
    const QRegion region = dst.Visible().intersected(deviceRect);
    if (region.isEmpty()) return;

    // A transfer within one bitmap reads a copy, so overlapping rectangles move as a whole.
    std::shared_ptr<Bitmap> copy;
    if (source == target) {
        copy = NewBitmap(target->width, target->height);
        if (!copy) return;
        for (int row = 0; row < target->height; ++row)
            std::memcpy(copy->Row(row), target->Row(row), static_cast<size_t>(target->stride));
        source = copy.get();
    }

    if (!source) {
        // QRect's right() and bottom() are the last column and row inside the rectangle, hence the
        // <= in these loops.
        for (const QRect& r : region)
            for (int row = r.top(); row <= r.bottom(); ++row) {
                uint32_t* line = target->Row(row);
                for (int col = r.left(); col <= r.right(); ++col) op(line[col], 0u);
            }
        return;
    }

    const bool scaled = sw != w || sh != h || mirrorX || mirrorY;
    if (!scaled) {
        for (const QRect& r : region)
            for (int row = r.top(); row <= r.bottom(); ++row) {
                const int srcRow = sy + (row - deviceRect.top());
                // Rows that fall outside the source leave the destination as it was.
                if (srcRow < 0 || srcRow >= source->height) continue;
                uint32_t* line = target->Row(row);
                const uint32_t* srcLine = source->Row(srcRow);
                // Adding shift to a device column gives the source column.
                const int shift = sx - deviceRect.left();
                // Cuts the columns to the source once per row, so the inner loop needs no test.
                // With sx = -5, a rectangle starting at 100 and a source 20 wide, shift is -105
                // and only columns 105 to 124 are drawn.
                const int from = std::max(r.left(), -shift), to = std::min(r.right(), source->width - 1 - shift);
                for (int col = from; col <= to; ++col) op(line[col], srcLine[col + shift]);
            }
        return;
    }

    // Averaging matters only if at least one axis shrinks. If just one does, the averaging path
    // below is used and Taps falls back to the nearest pixel on the other axis.
    if (!average || (sw <= w && sh <= h)) {
        // Nearest pixel: one source column and row per destination column and row (-1 outside the source).
        std::vector<int> cols(static_cast<size_t>(w)), rows(static_cast<size_t>(h));
        for (int u = 0; u < w; ++u) {
            // The same centre rule as in Taps, worked out once per column so that the pixel loop
            // only looks it up.
            int i = static_cast<int>((static_cast<int64_t>(u) * 2 + 1) * sw / (static_cast<int64_t>(w) * 2));
            i = sx + (mirrorX ? sw - 1 - i : i);
            cols[static_cast<size_t>(u)] = i >= 0 && i < source->width ? i : -1;
        }
        for (int v = 0; v < h; ++v) {
            int i = static_cast<int>((static_cast<int64_t>(v) * 2 + 1) * sh / (static_cast<int64_t>(h) * 2));
            i = sy + (mirrorY ? sh - 1 - i : i);
            rows[static_cast<size_t>(v)] = i >= 0 && i < source->height ? i : -1;
        }
        for (const QRect& r : region)
            for (int row = r.top(); row <= r.bottom(); ++row) {
                const int srcRow = rows[static_cast<size_t>(row - deviceRect.top())];
                if (srcRow < 0) continue;
                uint32_t* line = target->Row(row);
                const uint32_t* srcLine = source->Row(srcRow);
                const int* map = cols.data() - deviceRect.left();
                for (int col = r.left(); col <= r.right(); ++col)
                    if (map[col] >= 0) op(line[col], srcLine[map[col]]);
            }
        return;
    }

    // The axes are independent: the lists are built once for each, and a source pixel's weight is
    // the product of its row and column weights.
    const auto cols = Taps(w, sw, mirrorX, true);
    const auto rows = Taps(h, sh, mirrorY, true);
    for (const QRect& r : region)
        for (int row = r.top(); row <= r.bottom(); ++row) {
            uint32_t* line = target->Row(row);
            const auto& rowTaps = rows[static_cast<size_t>(row - deviceRect.top())];
            for (int col = r.left(); col <= r.right(); ++col) {
                const auto& colTaps = cols[static_cast<size_t>(col - deviceRect.left())];
                // One sum for each byte of the pixel, alpha included.
                float sum[4] = {0, 0, 0, 0};
                float total = 0;
                for (const Tap& ty : rowTaps) {
                    const int py = sy + ty.index;
                    if (py < 0 || py >= source->height) continue;
                    const uint32_t* srcLine = source->Row(py);
                    for (const Tap& tx : colTaps) {
                        const int px = sx + tx.index;
                        if (px < 0 || px >= source->width) continue;
                        const float wgt = ty.weight * tx.weight;
                        const uint32_t p = srcLine[px];
                        for (int c = 0; c < 4; ++c) sum[c] += wgt * static_cast<float>((p >> (8 * c)) & 0xFF);
                        // Counts only the weight of pixels really read. If half of the covered
                        // area lies outside the source and the rest has value 200, the sum is 100
                        // and the total 0.5, giving 200 again, so edges do not darken.
                        total += wgt;
                    }
                }
                // Nothing of the covered area lies in the source, so the destination pixel is kept
                // and the division is avoided.
                if (total <= 0) continue;
                uint32_t averaged = 0;
                for (int c = 0; c < 4; ++c) {
                    const int v = static_cast<int>(std::lround(sum[c] / total));
                    averaged |= static_cast<uint32_t>(std::clamp(v, 0, 255)) << (8 * c);
                }
                op(line[col], averaged);
            }
        }
}

// The whole pattern is a single colour. Opaque black stands if BrushColor does not set the pixel.
uint32_t PatternOf(const Dc& dc) {
    uint32_t pixel = 0xFF000000u;
    BrushColor(dc, static_cast<HBRUSH>(dc.state.brushHandle), &pixel);
    return pixel;
}

// Common path of BitBlt, StretchBlt and PatBlt. It turns the source position into device
// coordinates, while the destination stays logical because Transfer adds that offset itself.
BOOL RopTransfer(HDC dcHandle, int x, int y, int w, int h, HDC sourceHandle, int sx, int sy, int sw, int sh, DWORD rop,
                 bool stretch) {
    Guard lock(Lock());
    auto dc = FindDc(dcHandle);
    if (!dc) return FALSE;
    // The operation index is in bits 16 to 23: SRCCOPY, 0x00CC0020, gives 0xCC. Flags in the top
    // byte, such as CAPTUREBLT, drop out here.
    const unsigned code = (rop >> 16) & 0xFF;
    Bitmap* source = nullptr;
    // The source handle is looked up only if the operation reads it, so PATCOPY or DSTINVERT works
    // with a null source.
    if (RopUsesSource(code)) {
        auto src = FindDc(sourceHandle);
        if (!src) return FALSE;
        source = src->Target();
        if (!source) return FALSE;
        sx += src->Offset().x();
        sy += src->Offset().y();
    } else {
        sw = w;
        sh = h;
    }
    const uint32_t pattern = PatternOf(*dc);
    const bool average = stretch && dc->state.stretchMode == HALFTONE;
    // A plain copy gets its own operation, which spares the Rop3 call for each pixel.
    if (code == 0xCC)
        Transfer(*dc, x, y, w, h, source, sx, sy, sw, sh, average, [](uint32_t& d, uint32_t s) { d = s; });
    else
        Transfer(*dc, x, y, w, h, source, sx, sy, sw, sh, average,
                 [code, pattern](uint32_t& d, uint32_t s) { d = Rop3(code, pattern, s, d); });
    // This is also the answer when clipping leaves nothing to draw.
    return TRUE;
}

// Rounds to the nearest value: 127 gives 0 and 128 gives 1.
inline uint32_t Div255(uint32_t v) { return (v + 127) / 255; }

}  // namespace
}  // namespace qwin32::gdi

using namespace qwin32::gdi;

// Both rectangles get the same size, signs included, so this neither scales nor mirrors, even with
// negative sizes.
BOOL BitBlt(HDC dc, int x, int y, int width, int height, HDC source, int sourceX, int sourceY, DWORD rop) {
    return RopTransfer(dc, x, y, width, height, source, sourceX, sourceY, width, height, rop, false);
}

// Passing true lets the DC's stretch mode take effect; HALFTONE then averages when shrinking.
BOOL StretchBlt(HDC dc, int x, int y, int width, int height, HDC source, int sourceX, int sourceY, int sourceWidth,
                int sourceHeight, DWORD rop) {
    return RopTransfer(dc, x, y, width, height, source, sourceX, sourceY, sourceWidth, sourceHeight, rop, true);
}

BOOL PatBlt(HDC dc, int x, int y, int width, int height, DWORD rop) {
    const unsigned code = (rop >> 16) & 0xFF;
    // There is no source to read, so SRCCOPY is refused here while PATCOPY, BLACKNESS and
    // DSTINVERT pass.
    if (RopUsesSource(code)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return RopTransfer(dc, x, y, width, height, nullptr, 0, 0, width, height, rop, false);
}

int StretchDIBits(HDC dcHandle, int x, int y, int width, int height, int sourceX, int sourceY, int sourceWidth,
                  int sourceHeight, const void* bits, const BITMAPINFO* info, UINT usage, DWORD rop) {
    Guard lock(Lock());
    auto dc = FindDc(dcHandle);
    DibFormat format;
    // Bits are required even for an operation that would not read them.
    if (!dc || !bits || !format.Read(info, true)) return 0;
    // The whole DIB becomes a temporary bitmap with its top row first, so a bottom-up source
    // rectangle has to be turned over: height 100, sourceY 10 and sourceHeight 20 give top 70.
    auto source = DibToBitmap(format, bits);
    if (!source) return 0;
    // A bottom-up DIB's source rectangle is measured from its lower-left corner.
    const int top = format.bottomUp ? format.height - sourceY - sourceHeight : sourceY;
    const unsigned code = (rop >> 16) & 0xFF;
    const uint32_t pattern = PatternOf(*dc);
    Transfer(*dc, x, y, width, height, source.get(), sourceX, top, sourceWidth, sourceHeight,
             dc->state.stretchMode == HALFTONE,
             [code, pattern](uint32_t& d, uint32_t s) { d = Rop3(code, pattern, s, d); });
    // Answers the full height of the DIB, however little of it was drawn.
    return format.height;
}

BOOL AlphaBlend(HDC dcHandle, int x, int y, int width, int height, HDC sourceHandle, int sourceX, int sourceY,
                int sourceWidth, int sourceHeight, BLENDFUNCTION blend) {
    Guard lock(Lock());
    auto dc = FindDc(dcHandle);
    auto src = FindDc(sourceHandle);
    if (!dc || !src || !src->Target()) return FALSE;
    // Negative sizes are refused, so this call never mirrors.
    if (blend.BlendOp != AC_SRC_OVER || width < 0 || height < 0 || sourceWidth < 0 || sourceHeight < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const uint32_t constant = blend.SourceConstantAlpha;
    const bool perPixel = (blend.AlphaFormat & AC_SRC_ALPHA) != 0;
    // Averaging is off whatever the DC's stretch mode, so a scaled blend uses the nearest pixel.
    Transfer(*dc, x, y, width, height, src->Target(), sourceX + src->Offset().x(), sourceY + src->Offset().y(),
             sourceWidth, sourceHeight, false, [constant, perPixel](uint32_t& d, uint32_t s) {
                 uint32_t out = 0;
                 if (perPixel) {
                     // Premultiplied source scaled by the constant alpha, over the destination.
                     const uint32_t sa = Div255(((s >> 24) & 0xFF) * constant);
                     // The loop runs over alpha as well. With constant 255, source 0x80800000 over
                     // 0xFF0000FF gives sa = 128, red 128, blue 127 and alpha 128 + 127 = 255. The
                     // cap at 255 is for sources whose colour bytes exceed their alpha.
                     for (int c = 0; c < 32; c += 8) {
                         const uint32_t sc = Div255(((s >> c) & 0xFF) * constant);
                         const uint32_t dc = (d >> c) & 0xFF;
                         out |= std::min<uint32_t>(255, sc + Div255(dc * (255 - sa))) << c;
                     }
                 } else {
                     // The source's alpha does not weigh its colours here. With constant 64, a
                     // source byte of 200 over 100 gives (12800 + 19100) / 255, rounded to 125.
                     for (int c = 0; c < 32; c += 8)
                         out |= Div255(((s >> c) & 0xFF) * constant + ((d >> c) & 0xFF) * (255 - constant)) << c;
                 }
                 d = out;
             });
    return TRUE;
}

BOOL TransparentBlt(HDC dcHandle, int x, int y, int width, int height, HDC sourceHandle, int sourceX, int sourceY,
                    int sourceWidth, int sourceHeight, UINT transparent) {
    Guard lock(Lock());
    auto dc = FindDc(dcHandle);
    auto src = FindDc(sourceHandle);
    if (!dc || !src || !src->Target()) return FALSE;
    if (width < 0 || height < 0 || sourceWidth < 0 || sourceHeight < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // A COLORREF has red in its low byte and a pixel has blue there, so the key is converted
    // first. Alpha is masked off on both sides and cannot spoil a match.
    const uint32_t key = PixelOf(transparent) & 0x00FFFFFFu;
    // With averaging off, each pixel compared is a real source pixel; blended ones near the key
    // colour would slip past the test. Pixels that are copied bring their alpha along.
    Transfer(*dc, x, y, width, height, src->Target(), sourceX + src->Offset().x(), sourceY + src->Offset().y(),
             sourceWidth, sourceHeight, false, [key](uint32_t& d, uint32_t s) {
                 if ((s & 0x00FFFFFFu) != key) d = s;
             });
    return TRUE;
}
