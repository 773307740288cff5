/*
 * Stretches a picture of any proportions to a square icon with GDI, so its aspect ratio is not
 * kept.
 */
#include "ScaleImageTo16.h"

BOOL ScaleImageTo16(const ATL::CImage& source, std::shared_ptr<const void> owner, ATL::CImage& destination) {
    BOOL drawn = FALSE;
    if (!source.IsNull() && destination.Create(16, 16, 32)) {
        HDC dc = destination.GetDC();
        SetStretchBltMode(dc, HALFTONE);
        // The brush origin has to be set again after switching to HALFTONE.
        SetBrushOrgEx(dc, 0, 0, nullptr);
        drawn = source.StretchBlt(dc, 0, 0, 16, 16, 0, 0, source.GetWidth(), source.GetHeight(), SRCCOPY);
        destination.ReleaseDC();
    }
    owner.reset();
    return drawn;
}
