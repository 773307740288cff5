// Bitmaps, DIB sections and the DIB conversions of GetDIBits, SetDIBits, CreateDIBitmap and StretchDIBits.
#include <cstdlib>
#include <cstring>

#include "Dibs.h"
#include "GdiObjects.h"
#include "qwin32ui.h"
#include "winbase.h"

namespace qwin32::gdi {

// Turns DIB memory into 32-bit bitmaps and back. The conversions have DibFormat check the header
// and work out row length, row order and palette, then move one row at a time between the caller's
// buffer and Bitmap::Row, where row 0 is the top of the picture. Functions that make a bitmap
// finish in Add, which trades it for a handle or reports lack of memory. Read must have succeeded
// before ReadRow or WriteRow is used, and with the palette asked for when 1- or 8-bit rows are to
// be read.
bool DibFormat::Read(const BITMAPINFO* info, bool needPalette) {
    if (!info) return false;
    const BITMAPINFOHEADER& h = info->bmiHeader;
    // The header versions Windows knows: BITMAPINFOHEADER, BITMAPV4HEADER and BITMAPV5HEADER.
    if (h.biSize != 40 && h.biSize != 108 && h.biSize != 124) return false;
    // The lower bound on the height also makes the negation below free of overflow.
    if (h.biWidth <= 0 || h.biHeight == 0 || h.biWidth > 32767 || h.biHeight > 32767 || h.biHeight < -32767) return false;
    if (h.biPlanes != 1) return false;
    if (h.biBitCount != 1 && h.biBitCount != 8 && h.biBitCount != 24 && h.biBitCount != 32) return false;
    if (h.biCompression != BI_RGB && !(h.biCompression == BI_BITFIELDS && h.biBitCount == 32)) return false;
    width = h.biWidth;
    height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
    bottomUp = h.biHeight > 0;
    bitCount = h.biBitCount;
    // Rows are padded to 32 bits: 10 pixels of 24 bits are 240 bits, so (240 + 31) / 32 = 8 words,
    // or 32 bytes.
    stride = ((width * bitCount + 31) / 32) * 4;
    palette.clear();
    if (bitCount <= 8 && needPalette) {
        // A biClrUsed of 0, or one larger than the bit depth can index, means a full table.
        const DWORD entries = h.biClrUsed && h.biClrUsed <= (1u << bitCount) ? h.biClrUsed : (1u << bitCount);
        // The colour table follows the header, so it is found by biSize and not by the size of
        // BITMAPINFOHEADER.
        const auto* colors = reinterpret_cast<const RGBQUAD*>(reinterpret_cast<const uint8_t*>(info) + h.biSize);
        for (DWORD i = 0; i < entries; ++i)
            palette.push_back(0xFF000000u | (colors[i].rgbRed << 16) | (colors[i].rgbGreen << 8) | colors[i].rgbBlue);
        // Fills a short table up with opaque black. With 16 colours given for 8 bits, indices 16
        // to 255 still find an entry, so ReadRow needs no range check.
        palette.resize(1u << bitCount, 0xFF000000u);
    }
    return true;
}

// The 24-bit and palette formats come out with alpha 255, while 32-bit pixels keep whatever their
// fourth byte holds.
void DibFormat::ReadRow(const uint8_t* row, uint32_t* out, int count) const {
    for (int x = 0; x < count; ++x) {
        switch (bitCount) {
            case 32: std::memcpy(&out[x], row + x * 4, 4); break;
            case 24: out[x] = 0xFF000000u | (row[x * 3 + 2] << 16) | (row[x * 3 + 1] << 8) | row[x * 3]; break;
            case 8: out[x] = palette[row[x]]; break;
            // The leftmost pixel is the highest bit: x = 10 is in byte 1, shifted right by 5.
            case 1: out[x] = palette[(row[x / 8] >> (7 - x % 8)) & 1]; break;
        }
    }
}

// Treats every depth other than 32 as 24 bits, so callers must refuse the others first, as
// GetDIBits does. Padding bytes at the end of a row are left untouched.
void DibFormat::WriteRow(const uint32_t* in, uint8_t* row, int count) const {
    for (int x = 0; x < count; ++x) {
        if (bitCount == 32) {
            std::memcpy(row + x * 4, &in[x], 4);
        } else {
            row[x * 3] = in[x] & 0xFF;
            row[x * 3 + 1] = (in[x] >> 8) & 0xFF;
            row[x * 3 + 2] = (in[x] >> 16) & 0xFF;
        }
    }
}

// CreateDIBSection takes the row order from the sign of the height, hence the negation for a
// top-down section.
HBITMAP NewSection32(int width, int height, bool bottomUp, void** bits) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = bottomUp ? height : -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    return CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, bits, nullptr, 0);
}

// The format must have been read with its palette, and bits must hold stride * height bytes. For a
// bottom-up DIB of 4 rows, bitmap row 0 is read from DIB row 3.
std::shared_ptr<Bitmap> DibToBitmap(const DibFormat& format, const void* bits) {
    auto bitmap = NewBitmap(format.width, format.height);
    if (!bitmap) return nullptr;
    const auto* data = static_cast<const uint8_t*>(bits);
    for (int y = 0; y < format.height; ++y)
        format.ReadRow(data + static_cast<ptrdiff_t>(format.stride) * (format.bottomUp ? format.height - 1 - y : y),
                       bitmap->Row(y), format.width);
    return bitmap;
}

}  // namespace qwin32::gdi

using namespace qwin32::gdi;

namespace {
// Accepts null so that callers can pass on a failed NewBitmap or DibToBitmap without checking it
// themselves.
HBITMAP Add(std::shared_ptr<Bitmap> bitmap) {
    if (!bitmap) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    return static_cast<HBITMAP>(AddObject(std::move(bitmap)));
}
}  // namespace

HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height) {
    Guard lock(Lock());
    if (!FindDc(dc)) return nullptr;
    // One zero dimension is enough to give a 1 by 1 bitmap: 0 by 50 does not keep its height.
    if (width == 0 || height == 0) width = height = 1;
    return Add(NewBitmap(width, height));
}

HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits) {
    Guard lock(Lock());
    if (planes != 1 || (bitsPerPixel != 1 && bitsPerPixel != 32)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto bitmap = NewBitmap(width, height);
    if (bitmap && bits) {
        // Rows of device-dependent bitmaps are padded to 16 bits.
        const int stride = ((width * static_cast<int>(bitsPerPixel) + 15) / 16) * 2;
        const auto* data = static_cast<const uint8_t*>(bits);
        for (int y = 0; y < height; ++y) {
            // At 1 bit per pixel a row of 17 pixels takes ((17 + 15) / 16) * 2 = 4 bytes. Rows are
            // taken top first, and a set bit becomes white.
            const uint8_t* row = data + static_cast<ptrdiff_t>(stride) * y;
            uint32_t* out = bitmap->Row(y);
            for (int x = 0; x < width; ++x) {
                if (bitsPerPixel == 32)
                    std::memcpy(&out[x], row + x * 4, 4);
                else
                    out[x] = ((row[x / 8] >> (7 - x % 8)) & 1) ? 0xFFFFFFFFu : 0xFF000000u;
            }
        }
    }
    return Add(bitmap);
}

// The dc is not looked at, which lets NewSection32 pass null.
HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section, DWORD offset) {
    Guard lock(Lock());
    // Cleared before any check, so every failure leaves the caller with a null pointer.
    if (bits) *bits = nullptr;
    DibFormat format;
    if (!format.Read(info, false) || format.bitCount != 32 || section || usage != DIB_RGB_COLORS) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto bitmap = NewBitmap(format.width, format.height);
    if (!bitmap) return Add(nullptr);
    bitmap->section = true;
    bitmap->bottomUp = format.bottomUp;
    bitmap->header = info->bmiHeader;
    // Only the basic header is stored, so a V4 or V5 size must not survive in it. The image size
    // is computed here and the caller's value dropped.
    bitmap->header.biSize = sizeof(BITMAPINFOHEADER);
    bitmap->header.biSizeImage = static_cast<DWORD>(bitmap->stride * bitmap->height);
    if (bits) *bits = bitmap->bits;
    return Add(bitmap);
}

HBITMAP CreateDIBitmap(HDC dc, const BITMAPINFOHEADER* header, DWORD init, const void* bits, const BITMAPINFO* info,
                       UINT usage) {
    Guard lock(Lock());
    if (!header || !FindDc(dc)) return nullptr;
    // Without initial pixels only the size is needed. Read touches nothing past the header when no
    // palette is asked for, so the bare header can stand in for a BITMAPINFO.
    if (!(init & CBM_INIT) || !bits) {
        DibFormat format;
        if (!format.Read(reinterpret_cast<const BITMAPINFO*>(header), false)) return nullptr;
        return Add(NewBitmap(format.width, format.height));
    }
    DibFormat format;
    if (!format.Read(info, true)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return Add(DibToBitmap(format, bits));
}

int GetDIBits(HDC dc, HBITMAP handle, UINT start, UINT lines, LPVOID bits, LPBITMAPINFO info, UINT usage) {
    Guard lock(Lock());
    auto bitmap = FindAs<Bitmap>(handle, OBJ_BITMAP);
    if (!bitmap || !FindDc(dc) || !info) return 0;
    BITMAPINFOHEADER& h = info->bmiHeader;
    if (h.biSize != 40 && h.biSize != 108 && h.biSize != 124) return 0;
    // This query form writes only fields of the basic header and never reaches the colour table.
    if (!bits && h.biBitCount == 0) {
        h.biWidth = bitmap->width;
        h.biHeight = bitmap->height;
        h.biPlanes = 1;
        h.biBitCount = 32;
        h.biCompression = BI_RGB;
        h.biSizeImage = static_cast<DWORD>(bitmap->stride * bitmap->height);
        h.biClrUsed = 0;
        h.biClrImportant = 0;
        return bitmap->height;
    }
    DibFormat format;
    if (!format.Read(info, false) || (format.bitCount != 32 && format.bitCount != 24)) return 0;
    // Null bits with a bit count set copies nothing, but the format has already been checked.
    if (!bits) return bitmap->height;
    EndPainterOf(*bitmap);
    // The smaller of both sizes is used, so neither a bitmap row nor a DIB row is overrun.
    const int width = std::min(format.width, bitmap->width);
    const int rows = std::min(format.height, bitmap->height);
    int copied = 0;
    // Scan line i counts from the bottom of a bottom-up DIB and from the top of a top-down one.
    for (int64_t i = start; i < static_cast<int64_t>(start) + lines && i < rows; ++i) {
        const int y = format.bottomUp ? rows - 1 - static_cast<int>(i) : static_cast<int>(i);
        format.WriteRow(bitmap->Row(y), static_cast<uint8_t*>(bits) + static_cast<ptrdiff_t>(format.stride) * (i - start), width);
        ++copied;
    }
    return copied;
}

int SetDIBits(HDC dc, HBITMAP handle, UINT start, UINT lines, const void* bits, const BITMAPINFO* info, UINT usage) {
    Guard lock(Lock());
    auto bitmap = FindAs<Bitmap>(handle, OBJ_BITMAP);
    DibFormat format;
    // The palette is needed here, unlike in GetDIBits, because 1- and 8-bit sources are accepted.
    if (!bitmap || !bits || !format.Read(info, true)) return 0;
    const int width = std::min(format.width, bitmap->width);
    const int rows = std::min(format.height, bitmap->height);
    int copied = 0;
    // The sum is made in 64 bits because start + lines could wrap around as UINT. Bitmap rows and
    // columns the DIB does not cover keep their pixels.
    for (int64_t i = start; i < static_cast<int64_t>(start) + lines && i < rows; ++i) {
        const int y = format.bottomUp ? rows - 1 - static_cast<int>(i) : static_cast<int>(i);
        format.ReadRow(static_cast<const uint8_t*>(bits) + static_cast<ptrdiff_t>(format.stride) * (i - start), bitmap->Row(y), width);
        ++copied;
    }
    return copied;
}

// The result is always top-down and has its own pixels: a bottom-up section is flipped vertically,
// any other bitmap is deep-copied, so later drawing does not show in it.
bool qwin32::BitmapImage(HBITMAP handle, QImage* image) {
    Guard lock(Lock());
    auto bitmap = FindAs<Bitmap>(handle, OBJ_BITMAP);
    if (!bitmap || !image) return false;
    EndPainterOf(*bitmap);
    *image = bitmap->bottomUp ? bitmap->image.mirrored(false, true) : bitmap->image.copy();
    return true;
}

HBITMAP qwin32::CreateBitmapFromImage(const QImage& source) {
    Guard lock(Lock());
    // ARGB32 has the same 32-bit pixel layout as our bitmaps, so whole rows can be copied below.
    const QImage image = source.convertToFormat(QImage::Format_ARGB32);
    auto bitmap = NewBitmap(image.width(), image.height());
    if (bitmap)
        for (int y = 0; y < image.height(); ++y)
            std::memcpy(bitmap->Row(y), image.constScanLine(y), static_cast<size_t>(bitmap->stride));
    return Add(bitmap);
}
