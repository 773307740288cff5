// Icons and cursors: a picture with a hot spot, behind HICON handles of their own table.
#pragma once

#include <QImage>

#include "windef.h"

namespace qwin32::gdi {

// The icon's picture (Format_ARGB32, the mask applied as alpha); false for a bad handle.
bool IconPicture(HICON icon, QImage* image);
// A new icon (or cursor, with its hot spot) of the picture; its alpha is the mask. Null for an empty picture.
HICON IconFromPicture(const QImage& picture, bool isIcon = true, int hotX = 0, int hotY = 0);
// Icons and image lists alive (GetGuiResources' user objects).
DWORD LiveUserObjects();
void CountUserObject(int delta);

}  // namespace qwin32::gdi
