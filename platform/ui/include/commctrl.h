// Image lists of the common controls (library platform_ui): pictures of one size kept in one list and drawn by
// index, with a mask (ILC_MASK) or their own alpha (ILC_COLOR32). Handles are never reused.
#pragma once

#include <stddef.h>

#include "wingdi.h"
#include "winuser.h"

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

// ---- common controls
// The classes below are registered by InitCommonControls(Ex), by the first dialog and when the UI backend attaches.
typedef struct tagINITCOMMONCONTROLSEX {
    DWORD dwSize;
    DWORD dwICC;
} INITCOMMONCONTROLSEX, *LPINITCOMMONCONTROLSEX;
#define ICC_LISTVIEW_CLASSES 0x00000001
#define ICC_TREEVIEW_CLASSES 0x00000002
#define ICC_BAR_CLASSES 0x00000004
#define ICC_TAB_CLASSES 0x00000008
#define ICC_DATE_CLASSES 0x00000100
#define ICC_WIN95_CLASSES 0x000000FF
void InitCommonControls(void);
BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* init);

// Notifications every common control sends (WM_NOTIFY with an NMHDR)
#define NM_FIRST 0U
#define NM_CLICK (NM_FIRST - 2)
#define NM_DBLCLK (NM_FIRST - 3)
#define NM_RETURN (NM_FIRST - 4)
#define NM_RCLICK (NM_FIRST - 5)
#define NM_RDBLCLK (NM_FIRST - 6)
#define NM_SETFOCUS (NM_FIRST - 7)
#define NM_KILLFOCUS (NM_FIRST - 8)

// ---- tree view ("SysTreeView32"): items with text, images, a check box (TVS_CHECKBOXES: state image 1 unticked,
// 2 ticked) and a parameter, drawn in the classic look with lines, buttons and a vertical scroll bar.
#define WC_TREEVIEWW L"SysTreeView32"
#define WC_TREEVIEW WC_TREEVIEWW

#define TVS_HASBUTTONS 0x0001
#define TVS_HASLINES 0x0002
#define TVS_LINESATROOT 0x0004
#define TVS_EDITLABELS 0x0008
#define TVS_DISABLEDRAGDROP 0x0010
#define TVS_SHOWSELALWAYS 0x0020
#define TVS_NOTOOLTIPS 0x0080
#define TVS_CHECKBOXES 0x0100
#define TVS_TRACKSELECT 0x0200
#define TVS_SINGLEEXPAND 0x0400
#define TVS_FULLROWSELECT 0x1000

struct _TREEITEM;
typedef struct _TREEITEM* HTREEITEM;
#define TVI_ROOT ((HTREEITEM)(ULONG_PTR)-0x10000)
#define TVI_FIRST ((HTREEITEM)(ULONG_PTR)-0x0FFFF)
#define TVI_LAST ((HTREEITEM)(ULONG_PTR)-0x0FFFE)
#define TVI_SORT ((HTREEITEM)(ULONG_PTR)-0x0FFFD)

#define TVIF_TEXT 0x0001
#define TVIF_IMAGE 0x0002
#define TVIF_PARAM 0x0004
#define TVIF_STATE 0x0008
#define TVIF_HANDLE 0x0010
#define TVIF_SELECTEDIMAGE 0x0020
#define TVIF_CHILDREN 0x0040

#define TVIS_SELECTED 0x0002
#define TVIS_CUT 0x0004
#define TVIS_DROPHILITED 0x0008
#define TVIS_BOLD 0x0010
#define TVIS_EXPANDED 0x0020
#define TVIS_EXPANDEDONCE 0x0040
#define TVIS_OVERLAYMASK 0x0F00
#define TVIS_STATEIMAGEMASK 0xF000
#define TVIS_USERMASK 0xF000
#define INDEXTOSTATEIMAGEMASK(i) ((UINT)(i) << 12)

typedef struct tagTVITEMW {
    UINT mask;
    HTREEITEM hItem;
    UINT state;
    UINT stateMask;
    LPWSTR pszText;
    int cchTextMax;
    int iImage;
    int iSelectedImage;
    int cChildren;
    LPARAM lParam;
} TVITEMW, *LPTVITEMW;
typedef TVITEMW TVITEM;

typedef struct tagTVINSERTSTRUCTW {
    HTREEITEM hParent;
    HTREEITEM hInsertAfter;
    TVITEMW item;
} TVINSERTSTRUCTW, *LPTVINSERTSTRUCTW;
typedef TVINSERTSTRUCTW TVINSERTSTRUCT;

typedef struct tagTVHITTESTINFO {
    POINT pt;
    UINT flags;
    HTREEITEM hItem;
} TVHITTESTINFO, *LPTVHITTESTINFO;
#define TVHT_NOWHERE 0x0001
#define TVHT_ONITEMICON 0x0002
#define TVHT_ONITEMLABEL 0x0004
#define TVHT_ONITEMINDENT 0x0008
#define TVHT_ONITEMBUTTON 0x0010
#define TVHT_ONITEMRIGHT 0x0020
#define TVHT_ONITEMSTATEICON 0x0040
#define TVHT_ONITEM (TVHT_ONITEMICON | TVHT_ONITEMLABEL | TVHT_ONITEMSTATEICON)
#define TVHT_ABOVE 0x0100
#define TVHT_BELOW 0x0200
#define TVHT_TORIGHT 0x0400
#define TVHT_TOLEFT 0x0800

typedef struct tagNMTREEVIEWW {
    NMHDR hdr;
    UINT action;  // TVC_* for selection changes, TVE_* for expansion
    TVITEMW itemOld;
    TVITEMW itemNew;
    POINT ptDrag;
} NMTREEVIEWW, *LPNMTREEVIEWW;
typedef NMTREEVIEWW NMTREEVIEW;

typedef struct tagTVKEYDOWN {
    NMHDR hdr;
    WORD wVKey;
    UINT flags;
} NMTVKEYDOWN, *LPNMTVKEYDOWN;

#define TV_FIRST 0x1100
#define TVM_DELETEITEM (TV_FIRST + 1)
#define TVM_EXPAND (TV_FIRST + 2)
#define TVM_GETITEMRECT (TV_FIRST + 4)
#define TVM_GETCOUNT (TV_FIRST + 5)
#define TVM_GETINDENT (TV_FIRST + 6)
#define TVM_SETINDENT (TV_FIRST + 7)
#define TVM_GETIMAGELIST (TV_FIRST + 8)
#define TVM_SETIMAGELIST (TV_FIRST + 9)
#define TVM_GETNEXTITEM (TV_FIRST + 10)
#define TVM_SELECTITEM (TV_FIRST + 11)
#define TVM_GETVISIBLECOUNT (TV_FIRST + 16)
#define TVM_HITTEST (TV_FIRST + 17)
#define TVM_ENSUREVISIBLE (TV_FIRST + 20)
#define TVM_SETITEMHEIGHT (TV_FIRST + 27)
#define TVM_GETITEMHEIGHT (TV_FIRST + 28)
#define TVM_SETBKCOLOR (TV_FIRST + 29)
#define TVM_SETTEXTCOLOR (TV_FIRST + 30)
#define TVM_GETBKCOLOR (TV_FIRST + 31)
#define TVM_GETTEXTCOLOR (TV_FIRST + 32)
#define TVM_GETITEMSTATE (TV_FIRST + 39)
#define TVM_INSERTITEMW (TV_FIRST + 50)
#define TVM_GETITEMW (TV_FIRST + 62)
#define TVM_SETITEMW (TV_FIRST + 63)
#define TVM_INSERTITEM TVM_INSERTITEMW
#define TVM_GETITEM TVM_GETITEMW
#define TVM_SETITEM TVM_SETITEMW

#define TVE_COLLAPSE 0x0001
#define TVE_EXPAND 0x0002
#define TVE_TOGGLE 0x0003

#define TVSIL_NORMAL 0
#define TVSIL_STATE 2

#define TVGN_ROOT 0x0000
#define TVGN_NEXT 0x0001
#define TVGN_PREVIOUS 0x0002
#define TVGN_PARENT 0x0003
#define TVGN_CHILD 0x0004
#define TVGN_FIRSTVISIBLE 0x0005
#define TVGN_NEXTVISIBLE 0x0006
#define TVGN_PREVIOUSVISIBLE 0x0007
#define TVGN_DROPHILITE 0x0008
#define TVGN_CARET 0x0009
#define TVGN_LASTVISIBLE 0x000A

#define TVC_UNKNOWN 0x0000
#define TVC_BYMOUSE 0x0001
#define TVC_BYKEYBOARD 0x0002

#define TVN_FIRST (0U - 400U)
#define TVN_KEYDOWN (TVN_FIRST - 12)
#define TVN_SELCHANGINGW (TVN_FIRST - 50)
#define TVN_SELCHANGEDW (TVN_FIRST - 51)
#define TVN_ITEMEXPANDINGW (TVN_FIRST - 54)
#define TVN_ITEMEXPANDEDW (TVN_FIRST - 55)
#define TVN_DELETEITEMW (TVN_FIRST - 58)
#define TVN_SELCHANGING TVN_SELCHANGINGW
#define TVN_SELCHANGED TVN_SELCHANGEDW
#define TVN_ITEMEXPANDING TVN_ITEMEXPANDINGW
#define TVN_ITEMEXPANDED TVN_ITEMEXPANDEDW
#define TVN_DELETEITEM TVN_DELETEITEMW

#define TreeView_InsertItem(w, is) \
    ((HTREEITEM)SendMessageW((w), TVM_INSERTITEMW, 0, (LPARAM)(const TVINSERTSTRUCTW*)(is)))
#define TreeView_DeleteItem(w, h) ((BOOL)SendMessageW((w), TVM_DELETEITEM, 0, (LPARAM)(HTREEITEM)(h)))
#define TreeView_DeleteAllItems(w) ((BOOL)SendMessageW((w), TVM_DELETEITEM, 0, (LPARAM)TVI_ROOT))
#define TreeView_Expand(w, h, code) ((BOOL)SendMessageW((w), TVM_EXPAND, (WPARAM)(code), (LPARAM)(HTREEITEM)(h)))
#define TreeView_GetItemRect(w, h, prc, textOnly) \
    (*(HTREEITEM*)(prc) = (h), (BOOL)SendMessageW((w), TVM_GETITEMRECT, (WPARAM)(textOnly), (LPARAM)(RECT*)(prc)))
#define TreeView_GetCount(w) ((UINT)SendMessageW((w), TVM_GETCOUNT, 0, 0))
#define TreeView_SetImageList(w, list, which) \
    ((HIMAGELIST)SendMessageW((w), TVM_SETIMAGELIST, (WPARAM)(which), (LPARAM)(HIMAGELIST)(list)))
#define TreeView_GetImageList(w, which) ((HIMAGELIST)SendMessageW((w), TVM_GETIMAGELIST, (WPARAM)(which), 0))
#define TreeView_GetNextItem(w, h, code) \
    ((HTREEITEM)SendMessageW((w), TVM_GETNEXTITEM, (WPARAM)(code), (LPARAM)(HTREEITEM)(h)))
#define TreeView_GetChild(w, h) TreeView_GetNextItem(w, h, TVGN_CHILD)
#define TreeView_GetNextSibling(w, h) TreeView_GetNextItem(w, h, TVGN_NEXT)
#define TreeView_GetParent(w, h) TreeView_GetNextItem(w, h, TVGN_PARENT)
#define TreeView_GetRoot(w) TreeView_GetNextItem(w, NULL, TVGN_ROOT)
#define TreeView_GetSelection(w) TreeView_GetNextItem(w, NULL, TVGN_CARET)
#define TreeView_SelectItem(w, h) ((BOOL)SendMessageW((w), TVM_SELECTITEM, TVGN_CARET, (LPARAM)(HTREEITEM)(h)))
#define TreeView_GetItem(w, item) ((BOOL)SendMessageW((w), TVM_GETITEMW, 0, (LPARAM)(TVITEMW*)(item)))
#define TreeView_SetItem(w, item) ((BOOL)SendMessageW((w), TVM_SETITEMW, 0, (LPARAM)(const TVITEMW*)(item)))
#define TreeView_HitTest(w, info) ((HTREEITEM)SendMessageW((w), TVM_HITTEST, 0, (LPARAM)(LPTVHITTESTINFO)(info)))
#define TreeView_EnsureVisible(w, h) ((BOOL)SendMessageW((w), TVM_ENSUREVISIBLE, 0, (LPARAM)(HTREEITEM)(h)))
#define TreeView_GetVisibleCount(w) ((UINT)SendMessageW((w), TVM_GETVISIBLECOUNT, 0, 0))
#define TreeView_GetItemState(w, h, mask) ((UINT)SendMessageW((w), TVM_GETITEMSTATE, (WPARAM)(h), (LPARAM)(mask)))
#define TreeView_GetCheckState(w, h) ((((UINT)SendMessageW((w), TVM_GETITEMSTATE, (WPARAM)(h), TVIS_STATEIMAGEMASK)) >> 12) - 1)

// ---- date-time picker ("SysDateTimePick32"): the date as the zh-CN short date "yyyy-M-d", today at first, fields
// edited with the arrows and digits, a month grid dropped down by its button, F4 or Alt+Down.
#define DATETIMEPICK_CLASSW L"SysDateTimePick32"
#define DATETIMEPICK_CLASS DATETIMEPICK_CLASSW

#define DTS_UPDOWN 0x0001
#define DTS_SHOWNONE 0x0002
#define DTS_SHORTDATEFORMAT 0x0000
#define DTS_LONGDATEFORMAT 0x0004
#define DTS_RIGHTALIGN 0x0020

#define DTM_FIRST 0x1000
#define DTM_GETSYSTEMTIME (DTM_FIRST + 1)
#define DTM_SETSYSTEMTIME (DTM_FIRST + 2)

#define GDT_ERROR (-1)
#define GDT_VALID 0
#define GDT_NONE 1

#define DTN_FIRST2 (0U - 753U)
#define DTN_CLOSEUP (DTN_FIRST2)
#define DTN_DROPDOWN (DTN_FIRST2 - 1)
#define DTN_DATETIMECHANGE (DTN_FIRST2 - 6)

typedef struct tagNMDATETIMECHANGE {
    NMHDR nmhdr;
    DWORD dwFlags;  // GDT_VALID or GDT_NONE
    SYSTEMTIME st;
} NMDATETIMECHANGE, *LPNMDATETIMECHANGE;

#define DateTime_GetSystemtime(w, st) ((DWORD)SendMessageW((w), DTM_GETSYSTEMTIME, 0, (LPARAM)(st)))
#define DateTime_SetSystemtime(w, flag, st) ((BOOL)SendMessageW((w), DTM_SETSYSTEMTIME, (WPARAM)(flag), (LPARAM)(st)))

// ---- list view ("SysListView32") in icon mode: items with an image above a centred label and a parameter, laid
// out left to right in rows at the icon spacing (LVS_AUTOARRANGE keeps them arranged as items come and go). Other
// views draw as the icon view.
#define WC_LISTVIEWW L"SysListView32"
#define WC_LISTVIEW WC_LISTVIEWW

#define LVS_ICON 0x0000
#define LVS_REPORT 0x0001
#define LVS_SMALLICON 0x0002
#define LVS_LIST 0x0003
#define LVS_TYPEMASK 0x0003
#define LVS_SINGLESEL 0x0004
#define LVS_SHOWSELALWAYS 0x0008
#define LVS_SHAREIMAGELISTS 0x0040
#define LVS_AUTOARRANGE 0x0100
#define LVS_NOSCROLL 0x2000

#define LVSIL_NORMAL 0
#define LVSIL_SMALL 1
#define LVSIL_STATE 2

#define LVIF_TEXT 0x0001
#define LVIF_IMAGE 0x0002
#define LVIF_PARAM 0x0004
#define LVIF_STATE 0x0008

#define LVIS_FOCUSED 0x0001
#define LVIS_SELECTED 0x0002

typedef struct tagLVITEMW {
    UINT mask;
    int iItem;
    int iSubItem;
    UINT state;
    UINT stateMask;
    LPWSTR pszText;
    int cchTextMax;
    int iImage;
    LPARAM lParam;
    int iIndent;
} LVITEMW, *LPLVITEMW;
typedef LVITEMW LVITEM;

typedef struct tagLVHITTESTINFO {
    POINT pt;
    UINT flags;
    int iItem;
    int iSubItem;
} LVHITTESTINFO, *LPLVHITTESTINFO;
#define LVHT_NOWHERE 0x0001
#define LVHT_ONITEMICON 0x0002
#define LVHT_ONITEMLABEL 0x0004
#define LVHT_ONITEM (LVHT_ONITEMICON | LVHT_ONITEMLABEL)
#define LVHT_ABOVE 0x0008
#define LVHT_BELOW 0x0010
#define LVHT_TORIGHT 0x0020
#define LVHT_TOLEFT 0x0040

#define LVNI_ALL 0x0000
#define LVNI_FOCUSED 0x0001
#define LVNI_SELECTED 0x0002

#define LVIR_BOUNDS 0
#define LVIR_ICON 1
#define LVIR_LABEL 2

typedef struct tagNMLISTVIEW {
    NMHDR hdr;
    int iItem;
    int iSubItem;
    UINT uNewState;
    UINT uOldState;
    UINT uChanged;
    POINT ptAction;
    LPARAM lParam;
} NMLISTVIEW, *LPNMLISTVIEW;

typedef struct tagNMITEMACTIVATE {
    NMHDR hdr;
    int iItem;
    int iSubItem;
    UINT uNewState;
    UINT uOldState;
    UINT uChanged;
    POINT ptAction;
    LPARAM lParam;
    UINT uKeyFlags;
} NMITEMACTIVATE, *LPNMITEMACTIVATE;

#define LVM_FIRST 0x1000
#define LVM_SETBKCOLOR (LVM_FIRST + 1)
#define LVM_GETIMAGELIST (LVM_FIRST + 2)
#define LVM_SETIMAGELIST (LVM_FIRST + 3)
#define LVM_GETITEMCOUNT (LVM_FIRST + 4)
#define LVM_DELETEITEM (LVM_FIRST + 8)
#define LVM_DELETEALLITEMS (LVM_FIRST + 9)
#define LVM_GETNEXTITEM (LVM_FIRST + 12)
#define LVM_GETITEMRECT (LVM_FIRST + 14)
#define LVM_GETITEMPOSITION (LVM_FIRST + 16)
#define LVM_HITTEST (LVM_FIRST + 18)
#define LVM_ENSUREVISIBLE (LVM_FIRST + 19)
#define LVM_ARRANGE (LVM_FIRST + 22)
#define LVM_GETBKCOLOR (LVM_FIRST + 0)
#define LVM_SETITEMSTATE (LVM_FIRST + 43)
#define LVM_GETITEMSTATE (LVM_FIRST + 44)
#define LVM_GETSELECTEDCOUNT (LVM_FIRST + 50)
#define LVM_SETICONSPACING (LVM_FIRST + 53)
#define LVM_GETITEMW (LVM_FIRST + 75)
#define LVM_SETITEMW (LVM_FIRST + 76)
#define LVM_INSERTITEMW (LVM_FIRST + 77)
#define LVM_GETITEM LVM_GETITEMW
#define LVM_SETITEM LVM_SETITEMW
#define LVM_INSERTITEM LVM_INSERTITEMW

#define LVA_DEFAULT 0x0000

#define LVN_FIRST (0U - 100U)
#define LVN_ITEMCHANGING (LVN_FIRST - 0)
#define LVN_ITEMCHANGED (LVN_FIRST - 1)
#define LVN_DELETEITEM (LVN_FIRST - 3)
#define LVN_DELETEALLITEMS (LVN_FIRST - 4)
#define LVIF_CHANGED_STATE LVIF_STATE

inline int ListView_InsertItem(HWND w, const LVITEMW* item) { return (int)SendMessageW(w, LVM_INSERTITEMW, 0, (LPARAM)item); }
inline HIMAGELIST ListView_SetImageList(HWND w, HIMAGELIST list, int which) {
    return (HIMAGELIST)SendMessageW(w, LVM_SETIMAGELIST, (WPARAM)which, (LPARAM)list);
}
inline HIMAGELIST ListView_GetImageList(HWND w, int which) { return (HIMAGELIST)SendMessageW(w, LVM_GETIMAGELIST, (WPARAM)which, 0); }
inline int ListView_GetItemCount(HWND w) { return (int)SendMessageW(w, LVM_GETITEMCOUNT, 0, 0); }
inline BOOL ListView_DeleteItem(HWND w, int i) { return (BOOL)SendMessageW(w, LVM_DELETEITEM, (WPARAM)i, 0); }
inline BOOL ListView_DeleteAllItems(HWND w) { return (BOOL)SendMessageW(w, LVM_DELETEALLITEMS, 0, 0); }
inline int ListView_GetNextItem(HWND w, int i, UINT flags) {
    return (int)SendMessageW(w, LVM_GETNEXTITEM, (WPARAM)i, MAKELPARAM(flags, 0));
}
// code: LVIR_BOUNDS, LVIR_ICON or LVIR_LABEL.
inline BOOL ListView_GetItemRect(HWND w, int i, RECT* rect, int code) {
    if (!rect) return FALSE;
    rect->left = code;
    return (BOOL)SendMessageW(w, LVM_GETITEMRECT, (WPARAM)i, (LPARAM)rect);
}
inline BOOL ListView_GetItemPosition(HWND w, int i, POINT* point) {
    return (BOOL)SendMessageW(w, LVM_GETITEMPOSITION, (WPARAM)i, (LPARAM)point);
}
inline int ListView_HitTest(HWND w, LVHITTESTINFO* info) { return (int)SendMessageW(w, LVM_HITTEST, 0, (LPARAM)info); }
inline BOOL ListView_EnsureVisible(HWND w, int i, BOOL partial) {
    return (BOOL)SendMessageW(w, LVM_ENSUREVISIBLE, (WPARAM)i, (LPARAM)partial);
}
inline BOOL ListView_Arrange(HWND w, UINT code) { return (BOOL)SendMessageW(w, LVM_ARRANGE, (WPARAM)code, 0); }
// -1 in either half gives the default spacing back; answers the old spacing (cx low, cy high).
inline DWORD ListView_SetIconSpacing(HWND w, int cx, int cy) { return (DWORD)SendMessageW(w, LVM_SETICONSPACING, 0, MAKELPARAM(cx, cy)); }
inline BOOL ListView_GetItem(HWND w, LVITEMW* item) { return (BOOL)SendMessageW(w, LVM_GETITEMW, 0, (LPARAM)item); }
inline BOOL ListView_SetItem(HWND w, const LVITEMW* item) { return (BOOL)SendMessageW(w, LVM_SETITEMW, 0, (LPARAM)item); }
inline UINT ListView_GetItemState(HWND w, int i, UINT mask) { return (UINT)SendMessageW(w, LVM_GETITEMSTATE, (WPARAM)i, (LPARAM)mask); }
inline BOOL ListView_SetItemState(HWND list, int index, UINT state, UINT mask) {
    LVITEMW item = {};
    item.state = state;
    item.stateMask = mask;
    return (BOOL)SendMessageW(list, LVM_SETITEMSTATE, (WPARAM)index, (LPARAM)&item);
}
inline UINT ListView_GetSelectedCount(HWND w) { return (UINT)SendMessageW(w, LVM_GETSELECTEDCOUNT, 0, 0); }
inline BOOL ListView_SetBkColor(HWND w, COLORREF color) { return (BOOL)SendMessageW(w, LVM_SETBKCOLOR, 0, (LPARAM)color); }
inline COLORREF ListView_GetBkColor(HWND w) { return (COLORREF)SendMessageW(w, LVM_GETBKCOLOR, 0, 0); }

// ---- tooltips ("tooltips_class32"): a pop-up that shows a tool's text after the pointer rests on the tool for the
// initial delay (mouse messages reach it through TTM_RELAYEVENT or the tool window's subclass, TTF_SUBCLASS), or at
// a tracked point (TTF_TRACK). TTS_BALLOON shapes it as a balloon with a stem pointing at its point, TTS_CLOSE adds a
// close button. Delays run on the window system's tick source; the tip never takes activation.
#define TOOLTIPS_CLASSW L"tooltips_class32"
#define TOOLTIPS_CLASS TOOLTIPS_CLASSW

#define TTS_ALWAYSTIP 0x01
#define TTS_NOPREFIX 0x02
#define TTS_NOANIMATE 0x10
#define TTS_NOFADE 0x20
#define TTS_BALLOON 0x40
#define TTS_CLOSE 0x80

#define TTF_IDISHWND 0x0001
#define TTF_CENTERTIP 0x0002
#define TTF_RTLREADING 0x0004
#define TTF_SUBCLASS 0x0010
#define TTF_TRACK 0x0020
#define TTF_ABSOLUTE 0x0080
#define TTF_TRANSPARENT 0x0100

#define LPSTR_TEXTCALLBACKW ((LPWSTR)(LONG_PTR)-1)

// cbSize names the version of the record: its size on this platform up to lpszText (V1), lParam (V2) or the whole
// record, or the Windows 32-bit sizes 40, 44 and 48 of the same versions.
typedef struct tagTOOLINFOW {
    UINT cbSize;
    UINT uFlags;
    HWND hwnd;
    UINT_PTR uId;
    RECT rect;
    HINSTANCE hinst;
    LPWSTR lpszText;
    LPARAM lParam;
    void* lpReserved;
} TTTOOLINFOW, TOOLINFOW, *LPTOOLINFOW, *PTOOLINFOW;
typedef TOOLINFOW TOOLINFO;
#define TTTOOLINFOW_V1_SIZE (offsetof(TOOLINFOW, lParam))
#define TTTOOLINFOW_V2_SIZE (offsetof(TOOLINFOW, lpReserved))
#define TTTOOLINFOW_V3_SIZE (sizeof(TOOLINFOW))

#define TTDT_AUTOMATIC 0
#define TTDT_RESHOW 1
#define TTDT_AUTOPOP 2
#define TTDT_INITIAL 3

#define TTI_NONE 0
#define TTI_INFO 1
#define TTI_WARNING 2
#define TTI_ERROR 3

#define TTM_ACTIVATE (WM_USER + 1)
#define TTM_SETDELAYTIME (WM_USER + 3)
#define TTM_RELAYEVENT (WM_USER + 7)
#define TTM_GETTOOLCOUNT (WM_USER + 13)
#define TTM_TRACKACTIVATE (WM_USER + 17)
#define TTM_TRACKPOSITION (WM_USER + 18)
#define TTM_GETDELAYTIME (WM_USER + 21)
#define TTM_SETMAXTIPWIDTH (WM_USER + 24)
#define TTM_POP (WM_USER + 28)
#define TTM_SETTITLEW (WM_USER + 33)
#define TTM_ADDTOOLW (WM_USER + 50)
#define TTM_DELTOOLW (WM_USER + 51)
#define TTM_NEWTOOLRECTW (WM_USER + 52)
#define TTM_GETTOOLINFOW (WM_USER + 53)
#define TTM_SETTOOLINFOW (WM_USER + 54)
#define TTM_GETTEXTW (WM_USER + 56)
#define TTM_UPDATETIPTEXTW (WM_USER + 57)
#define TTM_ADDTOOL TTM_ADDTOOLW
#define TTM_DELTOOL TTM_DELTOOLW
#define TTM_NEWTOOLRECT TTM_NEWTOOLRECTW
#define TTM_GETTOOLINFO TTM_GETTOOLINFOW
#define TTM_SETTOOLINFO TTM_SETTOOLINFOW
#define TTM_GETTEXT TTM_GETTEXTW
#define TTM_UPDATETIPTEXT TTM_UPDATETIPTEXTW
#define TTM_SETTITLE TTM_SETTITLEW

#define TTN_FIRST (0U - 520U)
#define TTN_GETDISPINFOW (TTN_FIRST - 10)
#define TTN_SHOW (TTN_FIRST - 1)
#define TTN_POP (TTN_FIRST - 2)
#define TTN_GETDISPINFO TTN_GETDISPINFOW

typedef struct tagNMTTDISPINFOW {
    NMHDR hdr;
    LPWSTR lpszText;
    WCHAR szText[80];
    HINSTANCE hinst;
    UINT uFlags;
    LPARAM lParam;
} NMTTDISPINFOW, *LPNMTTDISPINFOW;
typedef NMTTDISPINFOW NMTTDISPINFO;
