// Image lists of the common controls (library platform_ui): pictures of one size kept in one list and drawn by
// index, with a mask (ILC_MASK) or their own alpha (ILC_COLOR32). Handles are never reused.
#pragma once

#include "wingdi.h"

struct _IMAGELIST;
typedef struct _IMAGELIST* HIMAGELIST;

#define CLR_NONE 0xFFFFFFFFL
#define CLR_DEFAULT 0xFF000000L

#define ILC_MASK 0x00000001
#define ILC_COLOR 0x00000000
#define ILC_COLORDDB 0x000000FE
#define ILC_COLOR4 0x00000004
#define ILC_COLOR8 0x00000008
#define ILC_COLOR16 0x00000010
#define ILC_COLOR24 0x00000018
#define ILC_COLOR32 0x00000020

#define ILD_NORMAL 0x00000000
#define ILD_TRANSPARENT 0x00000001
#define ILD_BLEND25 0x00000002
#define ILD_FOCUS ILD_BLEND25
#define ILD_BLEND50 0x00000004
#define ILD_SELECTED ILD_BLEND50
#define ILD_BLEND ILD_BLEND50
#define ILD_MASK 0x00000010
#define ILD_IMAGE 0x00000020

HIMAGELIST ImageList_Create(int width, int height, UINT flags, int initial, int grow);
BOOL ImageList_Destroy(HIMAGELIST list);
// Adds the bitmap's pictures, cut from left to right at the list's width. The mask's white pixels are transparent
// (ILC_MASK); with ILC_COLOR32 and no mask the bitmap's alpha counts when it has any. Answers the first new index,
// or -1.
int ImageList_Add(HIMAGELIST list, HBITMAP image, HBITMAP mask);
// As Add, with the pixels of the colour transparent (ILC_MASK).
int ImageList_AddMasked(HIMAGELIST list, HBITMAP image, COLORREF mask);
// Replaces picture index with the icon (scaled to the list's size), or adds it when index is -1.
int ImageList_ReplaceIcon(HIMAGELIST list, int index, HICON icon);
#define ImageList_AddIcon(list, icon) ImageList_ReplaceIcon(list, -1, icon)
// Index -1 removes every picture.
BOOL ImageList_Remove(HIMAGELIST list, int index);
int ImageList_GetImageCount(HIMAGELIST list);
BOOL ImageList_GetIconSize(HIMAGELIST list, int* width, int* height);
COLORREF ImageList_SetBkColor(HIMAGELIST list, COLORREF background);
COLORREF ImageList_GetBkColor(HIMAGELIST list);
// A new icon of the picture.
HICON ImageList_GetIcon(HIMAGELIST list, int index, UINT flags);
// ILD_NORMAL: transparent pixels show the list's background colour, or the DC when it is CLR_NONE; ILD_TRANSPARENT:
// they show the DC; ILD_IMAGE: the picture without its mask; ILD_MASK: the mask (black opaque, white transparent);
// ILD_BLEND25/50 blend the picture with the highlight colour.
BOOL ImageList_Draw(HIMAGELIST list, int index, HDC dc, int x, int y, UINT style);
// As Draw; width x height (0: the whole picture) of the picture's top-left part, background (CLR_DEFAULT: the
// list's) and the blend colour (CLR_DEFAULT: the highlight colour).
BOOL ImageList_DrawEx(HIMAGELIST list, int index, HDC dc, int x, int y, int width, int height, COLORREF background,
                      COLORREF foreground, UINT style);
