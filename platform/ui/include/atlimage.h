// CImage (library platform_ui): one bitmap, always a 32-bit DIB section, with the members the client uses: loading
// and saving through the GDI+ codecs (BMP, PNG, GIF, JPEG; the format from the extension when none is given),
// creating, its own DC, and drawing with BitBlt, StretchBlt, AlphaBlend and TransparentBlt. Pictures with 8-bit
// colour indices stay indexed (GetBPP 8): GetBits and GetPitch show the indices, the colour table can be read and
// changed, and drawing shows the current table. Other pictures are 32 bits per pixel. Pictures with alpha hold
// premultiplied pixels and draw through AlphaBlend. GetPitch is negative for a bottom-up bitmap, GetBits then
// points at the top row, as on Windows.
#pragma once

#include <memory>

#include "gdiplus.h"
#include "objidl.h"
#include "wingdi.h"

namespace ATL {

class CImage {
public:
    static constexpr DWORD createAlphaChannel = 0x01;
    enum DIBOrientation { DIBOR_DEFAULT, DIBOR_TOPDOWN, DIBOR_BOTTOMUP };

    CImage();
    ~CImage();
    CImage(const CImage&) = delete;
    CImage& operator=(const CImage&) = delete;

    // E_FAIL (and no picture) when the file or stream cannot be decoded.
    HRESULT Load(LPCWSTR fileName);
    HRESULT Load(IStream* stream);
    void LoadFromResource(HINSTANCE instance, LPCWSTR name);
    void LoadFromResource(HINSTANCE instance, UINT id);
    // 32 bits per pixel (24 is taken as 32); a negative height makes a top-down bitmap.
    BOOL Create(int width, int height, int bpp, DWORD flags = 0);
    // fileType GUID_NULL: by the extension (.bmp, .png, .gif, .jpg, .jpeg); else Gdiplus::ImageFormat*.
    HRESULT Save(LPCWSTR fileName, REFGUID fileType = GUID_NULL) const;
    HRESULT Save(IStream* stream, REFGUID fileType) const;

    void Attach(HBITMAP bitmap, DIBOrientation orientation = DIBOR_DEFAULT);
    HBITMAP Detach();
    void Destroy();
    bool IsNull() const;
    operator HBITMAP() const;

    int GetWidth() const;
    int GetHeight() const;
    int GetBPP() const;
    int GetPitch() const;
    void* GetBits();
    const void* GetBits() const;
    void* GetPixelAddress(int x, int y);
    COLORREF GetPixel(int x, int y) const;
    void SetPixel(int x, int y, COLORREF color);
    bool IsDIBSection() const;
    bool IsIndexed() const;
    bool IsTransparencySupported() const { return true; }
    int GetMaxColorTableEntries() const;
    void GetColorTable(UINT start, UINT count, RGBQUAD* colors) const;
    void SetColorTable(UINT start, UINT count, const RGBQUAD* colors);
    // The colour-table index drawn transparent by Draw (indexed pictures); -1 for none. Answers the previous one.
    LONG SetTransparentColor(LONG index);
    LONG GetTransparentColor() const;

    // A memory DC with the bitmap selected; calls nest and each is matched by ReleaseDC.
    HDC GetDC() const;
    void ReleaseDC() const;

    BOOL BitBlt(HDC dc, int x, int y, DWORD rop = SRCCOPY) const;
    BOOL BitBlt(HDC dc, int x, int y, int width, int height, int sourceX, int sourceY, DWORD rop = SRCCOPY) const;
    BOOL BitBlt(HDC dc, const RECT& dest, const POINT& source, DWORD rop = SRCCOPY) const;
    BOOL StretchBlt(HDC dc, int x, int y, int width, int height, DWORD rop = SRCCOPY) const;
    BOOL StretchBlt(HDC dc, int x, int y, int width, int height, int sourceX, int sourceY, int sourceWidth,
                    int sourceHeight, DWORD rop = SRCCOPY) const;
    BOOL StretchBlt(HDC dc, const RECT& dest, DWORD rop = SRCCOPY) const;
    BOOL StretchBlt(HDC dc, const RECT& dest, const RECT& source, DWORD rop = SRCCOPY) const;
    BOOL AlphaBlend(HDC dc, int x, int y, BYTE alpha = 0xFF, BYTE op = AC_SRC_OVER) const;
    BOOL AlphaBlend(HDC dc, int x, int y, int width, int height, int sourceX, int sourceY, int sourceWidth,
                    int sourceHeight, BYTE alpha = 0xFF, BYTE op = AC_SRC_OVER) const;
    BOOL TransparentBlt(HDC dc, int x, int y, int width, int height, UINT transparent = CLR_INVALID) const;
    BOOL TransparentBlt(HDC dc, int x, int y, int width, int height, int sourceX, int sourceY, int sourceWidth,
                        int sourceHeight, UINT transparent = CLR_INVALID) const;
    BOOL TransparentBlt(HDC dc, const RECT& dest, UINT transparent = CLR_INVALID) const;
    // Through AlphaBlend when the picture has alpha, TransparentBlt when a transparent colour is set, else
    // StretchBlt.
    BOOL Draw(HDC dc, int x, int y) const;
    BOOL Draw(HDC dc, const POINT& point) const;
    BOOL Draw(HDC dc, int x, int y, int width, int height) const;
    BOOL Draw(HDC dc, const RECT& dest) const;
    BOOL Draw(HDC dc, int x, int y, int width, int height, int sourceX, int sourceY, int sourceWidth,
              int sourceHeight) const;
    BOOL Draw(HDC dc, const RECT& dest, const RECT& source) const;

    struct State;

private:
    std::unique_ptr<State> state_;
};

}  // namespace ATL

using ATL::CImage;
