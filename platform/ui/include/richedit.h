// The rich edit control (window class "RichEdit20W", library platform_ui): formatted text over one text engine,
// driven by EM_ messages and notifying its parent with WM_COMMAND (EN_CHANGE, EN_UPDATE, EN_MAXTEXT, EN_SETFOCUS,
// EN_KILLFOCUS) and WM_NOTIFY (EN_SELCHANGE, EN_REQUESTRESIZE, EN_LINK) as EM_SETEVENTMASK asks.
//
// The class is registered when platform_ui is loaded; LoadLibrary("RICHED20.DLL") answers a built-in module, so
// superclassing through GetClassInfoExW works as on Windows. A character position (cp) counts characters: one for
// a character outside the BMP, one ("\r") for a paragraph break, one (U+FFFC) for an embedded object. Text read
// with EM_GETTEXTRANGE, EM_GETSELTEXT and EM_GETTEXTEX (GT_DEFAULT) has "\r" between paragraphs; WM_GETTEXT,
// WM_GETTEXTLENGTH and GT_USECRLF have "\r\n". Record sizes: CHARFORMATW is taken with cbSize 92 or its own size,
// CHARFORMAT2W with 116 or its own size, PARAFORMAT2 with 188 or its own size. Pixels are 1/15 of a twip.
#pragma once

#include <wtypes.h>

#include "wingdi.h"
#include "winuser.h"

// Gives the message numbers, flag sets and records that a program and the control exchange through
// SendMessage. A request travels as an EM_ number with flags in wParam and often a record's
// address in lParam. Format records carry cbSize to tell their layout and dwMask to tell which
// fields count. Answers come back in the same records or as the message's result, and
// notifications reach the parent in records that begin with NMHDR. The numeric values are the
// Windows ones, so a changed value or field order breaks the agreement between sender and control.
#define RICHEDIT_CLASSW L"RichEdit20W"

// Edit styles
#ifndef ES_MULTILINE
#define ES_LEFT 0x0000L
// The guard tests ES_MULTILINE alone, so an earlier header that defines it must supply this whole
// group.
#define ES_CENTER 0x0001L
#define ES_RIGHT 0x0002L
#define ES_MULTILINE 0x0004L
#define ES_NOOLEDRAGDROP 0x0008L  // the control is no drop target of its own
#define ES_AUTOVSCROLL 0x0040L
#define ES_AUTOHSCROLL 0x0080L
#define ES_NOHIDESEL 0x0100L
#define ES_READONLY 0x0800L
#define ES_WANTRETURN 0x1000L
#define ES_NUMBER 0x2000L
#endif
#define ES_SAVESEL 0x00008000L
#define ES_SUNKEN 0x00004000L
// Same bit as ES_NUMBER (0x2000): what the bit means depends on the window class that receives the
// style.
#define ES_DISABLENOSCROLL 0x00002000L
// Shares its value with WS_MAXIMIZE, so it has this meaning only for a rich edit window.
#define ES_SELECTIONBAR 0x01000000L

// Edit and clipboard messages
#ifndef EM_GETSEL
#define EM_GETSEL 0x00B0
#define EM_SETSEL 0x00B1
#define EM_GETRECT 0x00B2
#define EM_SCROLL 0x00B5
#define EM_LINESCROLL 0x00B6
#define EM_SCROLLCARET 0x00B7
#define EM_GETMODIFY 0x00B8
#define EM_SETMODIFY 0x00B9
#define EM_GETLINECOUNT 0x00BA
#define EM_LINEINDEX 0x00BB
#define EM_LINELENGTH 0x00C1
#define EM_REPLACESEL 0x00C2
#define EM_GETLINE 0x00C4
#define EM_LIMITTEXT 0x00C5
#define EM_CANUNDO 0x00C6
#define EM_UNDO 0x00C7
#define EM_LINEFROMCHAR 0x00C9
#define EM_EMPTYUNDOBUFFER 0x00CD
#define EM_GETFIRSTVISIBLELINE 0x00CE
#define EM_SETREADONLY 0x00CF
#define EM_SETMARGINS 0x00D3
#define EM_GETMARGINS 0x00D4
#define EM_GETLIMITTEXT 0x00D5
#define EM_POSFROMCHAR 0x00D6
#define EM_CHARFROMPOS 0x00D7
#define EC_LEFTMARGIN 0x0001
#define EC_RIGHTMARGIN 0x0002
// As a mask this value contains both margin bits (0xffff & 0x0001 is nonzero), so compare it for
// equality before testing EC_LEFTMARGIN or EC_RIGHTMARGIN.
#define EC_USEFONTINFO 0xffff
#endif
#ifndef WM_CUT
#define WM_CUT 0x0300
#define WM_COPY 0x0301
#define WM_PASTE 0x0302
#define WM_CLEAR 0x0303
#define WM_UNDO 0x0304
#endif
#ifndef EN_SETFOCUS
#define EN_SETFOCUS 0x0100
#define EN_KILLFOCUS 0x0200
#define EN_CHANGE 0x0300
#define EN_UPDATE 0x0400
#define EN_ERRSPACE 0x0500
#define EN_MAXTEXT 0x0501
#define EN_HSCROLL 0x0601
#define EN_VSCROLL 0x0602
#endif

// From here on the numbers are private to the window class: WM_USER is 0x0400, so this one is
// 0x0432. Another class may give the same number another meaning, so send them only to a rich edit
// window.
#define EM_CANPASTE (WM_USER + 50)
#define EM_DISPLAYBAND (WM_USER + 51)
// Carries the selection in a CHARRANGE, whereas the result of EM_GETSEL packs both ends into 16
// bits each and cannot express positions above 65535.
#define EM_EXGETSEL (WM_USER + 52)
#define EM_EXLIMITTEXT (WM_USER + 53)
#define EM_EXLINEFROMCHAR (WM_USER + 54)
#define EM_EXSETSEL (WM_USER + 55)
#define EM_FINDTEXT (WM_USER + 56)
#define EM_FORMATRANGE (WM_USER + 57)
#define EM_GETCHARFORMAT (WM_USER + 58)
#define EM_GETEVENTMASK (WM_USER + 59)
#define EM_GETOLEINTERFACE (WM_USER + 60)
#define EM_GETPARAFORMAT (WM_USER + 61)
#define EM_GETSELTEXT (WM_USER + 62)
#define EM_HIDESELECTION (WM_USER + 63)
#define EM_PASTESPECIAL (WM_USER + 64)
#define EM_REQUESTRESIZE (WM_USER + 65)
#define EM_SELECTIONTYPE (WM_USER + 66)
#define EM_SETBKGNDCOLOR (WM_USER + 67)
#define EM_SETCHARFORMAT (WM_USER + 68)
#define EM_SETEVENTMASK (WM_USER + 69)
#define EM_SETOLECALLBACK (WM_USER + 70)
#define EM_SETPARAFORMAT (WM_USER + 71)
#define EM_SETTARGETDEVICE (WM_USER + 72)
#define EM_STREAMIN (WM_USER + 73)
#define EM_STREAMOUT (WM_USER + 74)
#define EM_GETTEXTRANGE (WM_USER + 75)
#define EM_FINDWORDBREAK (WM_USER + 76)
#define EM_SETOPTIONS (WM_USER + 77)
#define EM_GETOPTIONS (WM_USER + 78)
#define EM_SETUNDOLIMIT (WM_USER + 82)
#define EM_REDO (WM_USER + 84)
#define EM_CANREDO (WM_USER + 85)
#define EM_STOPGROUPTYPING (WM_USER + 88)
#define EM_GETTEXTEX (WM_USER + 94)
#define EM_GETTEXTLENGTHEX (WM_USER + 95)
#define EM_SETTEXTEX (WM_USER + 97)
#define EM_SETWORDWRAPMODE (WM_USER + 102)
#define EM_GETWORDWRAPMODE (WM_USER + 103)
#define EM_SETLANGOPTIONS (WM_USER + 120)
#define EM_GETLANGOPTIONS (WM_USER + 121)
#define EM_GETSCROLLPOS (WM_USER + 221)
#define EM_SETSCROLLPOS (WM_USER + 222)

// Notifications (WM_NOTIFY codes)
#define EN_MSGFILTER 0x0700
#define EN_REQUESTRESIZE 0x0701
#define EN_SELCHANGE 0x0702
#define EN_DROPFILES 0x0703
#define EN_PROTECTED 0x0704
#define EN_LINK 0x070b

// Event mask
#define ENM_NONE 0x00000000
// The ENM_ values are independent bits, and EM_SETEVENTMASK replaces the whole mask. To add one
// event, read the old mask with EM_GETEVENTMASK and OR the new bit in.
#define ENM_CHANGE 0x00000001
#define ENM_UPDATE 0x00000002
#define ENM_SCROLL 0x00000004
#define ENM_KEYEVENTS 0x00010000
#define ENM_MOUSEEVENTS 0x00020000
#define ENM_REQUESTRESIZE 0x00040000
#define ENM_SELCHANGE 0x00080000
#define ENM_DROPFILES 0x00100000
#define ENM_PROTECTED 0x00200000
#define ENM_LINK 0x04000000

// Character format masks and effects
#define CFM_BOLD 0x00000001
#define CFM_ITALIC 0x00000002
#define CFM_UNDERLINE 0x00000004
#define CFM_STRIKEOUT 0x00000008
#define CFM_PROTECTED 0x00000010
#define CFM_LINK 0x00000020
#define CFM_SMALLCAPS 0x00000040
#define CFM_ALLCAPS 0x00000080
#define CFM_HIDDEN 0x00000100
#define CFM_OUTLINE 0x00000200
#define CFM_SHADOW 0x00000400
#define CFM_EMBOSS 0x00000800
#define CFM_IMPRINT 0x00001000
#define CFM_DISABLED 0x00002000
#define CFM_REVISED 0x00004000
#define CFM_REVAUTHOR 0x00008000
// Covers both CFE_SUBSCRIPT (0x10000) and CFE_SUPERSCRIPT (0x20000), since the two exclude each
// other. Mask 0x30000 with effects 0x10000 thus sets subscript and clears superscript in one step.
#define CFM_SUBSCRIPT 0x00030000
#define CFM_SUPERSCRIPT CFM_SUBSCRIPT
#define CFM_ANIMATION 0x00040000
#define CFM_STYLE 0x00080000
#define CFM_KERNING 0x00100000
#define CFM_SPACING 0x00200000
#define CFM_WEIGHT 0x00400000
#define CFM_UNDERLINETYPE 0x00800000
#define CFM_LCID 0x02000000
#define CFM_BACKCOLOR 0x04000000
#define CFM_CHARSET 0x08000000
#define CFM_OFFSET 0x10000000
#define CFM_FACE 0x20000000
#define CFM_COLOR 0x40000000
#define CFM_SIZE 0x80000000
// CFM_COLOR belongs here because its bit doubles as the effect CFE_AUTOCOLOR. CFE_PROTECTED has
// the same value as CFM_PROTECTED, so the sum is 0x4000003F.
#define CFM_EFFECTS (CFM_BOLD | CFM_ITALIC | CFM_UNDERLINE | CFM_COLOR | CFM_STRIKEOUT | CFE_PROTECTED | CFM_LINK)
#define CFM_ALL (CFM_EFFECTS | CFM_SIZE | CFM_FACE | CFM_OFFSET | CFM_CHARSET)
#define CFM_EFFECTS2 (CFM_EFFECTS | CFM_DISABLED | CFM_SMALLCAPS | CFM_ALLCAPS | CFM_HIDDEN | CFM_OUTLINE | \
                      CFM_SHADOW | CFM_EMBOSS | CFM_IMPRINT | CFM_REVISED | CFM_SUBSCRIPT | CFM_SUPERSCRIPT | \
                      CFM_BACKCOLOR)
// Comes to 0xFEFFFFFF: every bit but 0x01000000.
#define CFM_ALL2 (CFM_ALL | CFM_EFFECTS2 | CFM_BACKCOLOR | CFM_LCID | CFM_UNDERLINETYPE | CFM_WEIGHT | \
                  CFM_REVAUTHOR | CFM_SPACING | CFM_KERNING | CFM_STYLE | CFM_ANIMATION)

// An effect bit equals its mask bit. A bit in dwMask but not in dwEffects turns the effect off; a
// bit missing from dwMask leaves it as it is.
#define CFE_BOLD 0x00000001
#define CFE_ITALIC 0x00000002
#define CFE_UNDERLINE 0x00000004
#define CFE_STRIKEOUT 0x00000008
#define CFE_PROTECTED 0x00000010
#define CFE_LINK 0x00000020
#define CFE_SMALLCAPS 0x00000040
#define CFE_ALLCAPS 0x00000080
#define CFE_HIDDEN 0x00000100
#define CFE_SUBSCRIPT 0x00010000
#define CFE_SUPERSCRIPT 0x00020000
#define CFE_AUTOBACKCOLOR CFM_BACKCOLOR
// While this effect is set, crTextColor is ignored in favour of the system text colour. To apply a
// colour, set CFM_COLOR in dwMask and leave this bit out of dwEffects.
#define CFE_AUTOCOLOR CFM_COLOR

#define CFU_UNDERLINENONE 0
// Values of bUnderlineType: a plain number, not bits to combine.
#define CFU_UNDERLINE 1
#define CFU_UNDERLINEWORD 2
#define CFU_UNDERLINEDOUBLE 3
#define CFU_UNDERLINEDOTTED 4

#define SCF_DEFAULT 0x0000
#define SCF_SELECTION 0x0001
// Used together with SCF_SELECTION, giving 3.
#define SCF_WORD 0x0002
#define SCF_ALL 0x0004

// Counts the terminator, so a face name has at most 31 characters.
#define LF_FACESIZE 32

// With 2-byte WCHAR and 4-byte LONG the fields take 24 + 2 + 64 = 90 bytes, padded to 92. A wider
// WCHAR also moves szFaceName, so the layout differs and not only the size.
typedef struct _charformatw {
    UINT cbSize;
    DWORD dwMask;
    DWORD dwEffects;
    // Twips, 1/20 of a point: 12 points is 240.
    LONG yHeight;
    LONG yOffset;
    COLORREF crTextColor;
    BYTE bCharSet;
    BYTE bPitchAndFamily;
    WCHAR szFaceName[LF_FACESIZE];
} CHARFORMATW;

// Begins with the fields of CHARFORMATW, so cbSize alone tells the two apart. With 2-byte WCHAR,
// wWeight sits at offset 90, in what is padding in the shorter record; fields from there on may be
// read only when cbSize announces this one.
typedef struct _charformat2w {
    UINT cbSize;
    DWORD dwMask;
    DWORD dwEffects;
    LONG yHeight;
    LONG yOffset;
    COLORREF crTextColor;
    BYTE bCharSet;
    BYTE bPitchAndFamily;
    WCHAR szFaceName[LF_FACESIZE];
    WORD wWeight;
    SHORT sSpacing;
    COLORREF crBackColor;
    LCID lcid;
    DWORD dwReserved;
    SHORT sStyle;
    WORD wKerning;
    BYTE bUnderlineType;
    BYTE bAnimation;
    BYTE bRevAuthor;
    BYTE bReserved1;
} CHARFORMAT2W;

// Paragraph formats
#define MAX_TAB_STOPS 32
#define PFM_STARTINDENT 0x00000001
#define PFM_RIGHTINDENT 0x00000002
#define PFM_OFFSET 0x00000004
#define PFM_ALIGNMENT 0x00000008
#define PFM_TABSTOPS 0x00000010
#define PFM_NUMBERING 0x00000020
#define PFM_SPACEBEFORE 0x00000040
#define PFM_SPACEAFTER 0x00000080
#define PFM_LINESPACING 0x00000100
// Makes dxStartIndent a change relative to the present indent, where PFM_STARTINDENT makes it
// absolute.
#define PFM_OFFSETINDENT 0x80000000
#define PFA_LEFT 1
#define PFA_RIGHT 2
#define PFA_CENTER 3
#define PFA_JUSTIFY 4

// With 4-byte LONG: 28 bytes up to the tabs, 128 for 32 tabs, 32 after them, 188 in all.
typedef struct _paraformat2 {
    UINT cbSize;
    DWORD dwMask;
    WORD wNumbering;
    WORD wEffects;
    LONG dxStartIndent;
    LONG dxRightIndent;
    // Indent of the second and later lines relative to the first: start 720 with offset -360 puts
    // the first line at 720 twips and the rest at 360.
    LONG dxOffset;
    WORD wAlignment;
    // Entries in use in rgxTabs, at most MAX_TAB_STOPS.
    SHORT cTabCount;
    LONG rgxTabs[MAX_TAB_STOPS];
    LONG dySpaceBefore;
    LONG dySpaceAfter;
    LONG dyLineSpacing;
    SHORT sStyle;
    BYTE bLineSpacingRule;
    BYTE bOutlineLevel;
    WORD wShadingWeight;
    WORD wShadingStyle;
    WORD wNumberingStart;
    WORD wNumberingStyle;
    WORD wNumberingTab;
    WORD wBorderSpace;
    WORD wBorderWidth;
    WORD wBorders;
} PARAFORMAT2;

// Ranges, text and notifications
typedef struct _charrange {
    LONG cpMin;
    LONG cpMax;
} CHARRANGE;

typedef struct _textrangew {
    CHARRANGE chrg;
    // The caller's buffer; no size travels with it, so it must have room for the whole range and a
    // terminator.
    LPWSTR lpstrText;
} TEXTRANGEW;

// Zero, so it cannot be tested with &; it means that no other flag is set.
#define GT_DEFAULT 0
#define GT_USECRLF 1
#define GT_SELECTION 2
#define GT_RAWTEXT 4
#define GT_NOHIDDENTEXT 8
typedef struct _gettextex {
    DWORD cb;  // bytes of the buffer, its terminator included
    DWORD flags;
    UINT codepage;  // 1200: wide characters; 0 (or any other): that code page's bytes
    LPCSTR lpDefaultChar;
    LPBOOL lpUsedDefChar;
} GETTEXTEX;

#define GTL_DEFAULT 0
#define GTL_USECRLF 1
#define GTL_PRECISE 2
#define GTL_CLOSE 4
// Excludes GTL_NUMBYTES: the answer is either a character count or a byte count.
#define GTL_NUMCHARS 8
#define GTL_NUMBYTES 16
typedef struct _gettextlengthex {
    DWORD flags;
    UINT codepage;
} GETTEXTLENGTHEX;

#define ST_DEFAULT 0
// Without this flag, setting the text discards the undo history.
#define ST_KEEPUNDO 1
#define ST_SELECTION 2
typedef struct _settextex {
    DWORD flags;
    UINT codepage;
} SETTEXTEX;

#define SEL_EMPTY 0x0000
#define SEL_TEXT 0x0001
#define SEL_OBJECT 0x0002
// Added to SEL_TEXT when more than one character is selected, giving 5.
#define SEL_MULTICHAR 0x0004
#define SEL_MULTIOBJECT 0x0008

// NMHDR comes first here and in the records below that have it, so a WM_NOTIFY handler can read
// nmhdr.code from lParam before it casts to the full record.
typedef struct _selchange {
    NMHDR nmhdr;
    CHARRANGE chrg;
    WORD seltyp;
} SELCHANGE;

typedef struct _reqresize {
    NMHDR nmhdr;
    RECT rc;
} REQRESIZE;

typedef struct _enlink {
    NMHDR nmhdr;
    // The mouse message that caused the notification, with its own wParam and lParam; chrg is the
    // link's range.
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
    CHARRANGE chrg;
} ENLINK;

// For printing page by page: EM_FORMATRANGE answers the position where the next page starts, which
// becomes the next cpMin. A last call with a null record frees what the control cached.
typedef struct _formatrange {
    HDC hdc;
    HDC hdcTarget;
    RECT rc;      // twips
    RECT rcPage;  // twips
    CHARRANGE chrg;
} FORMATRANGE;

// Language options and word-wrap modes: kept and answered.
#define IMF_AUTOKEYBOARD 0x0001
#define IMF_AUTOFONT 0x0002
#define IMF_IMECANCELCOMPLETE 0x0004
#define IMF_IMEALWAYSSENDNOTIFY 0x0008
#define IMF_AUTOFONTSIZEADJUST 0x0010
#define IMF_UIFONTS 0x0020
#define IMF_DUALFONT 0x0080
// Bits for EM_SETWORDWRAPMODE only. Values overlap with the IMF_ set (0x020 is also IMF_UIFONTS),
// so the two must not be mixed.
#define WBF_WORDWRAP 0x010
#define WBF_WORDBREAK 0x020
#define WBF_OVERFLOW 0x040
#define WBF_LEVEL1 0x080
#define WBF_LEVEL2 0x100
#define WBF_CUSTOM 0x200
