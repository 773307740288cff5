/*
 * Brings a rich edit window into the state its kind needs and then serves its fonts, text limit,
 * measuring and object lookups. Create chooses the style, makes the window and passes it to
 * InitKind, which attaches the skin and the OLE callback and sets the default format and the event
 * mask. Two font records work together: m_defaultFormat is what the control gets as its default,
 * and m_savedFont is what the font dialog chose; SaveFont and FormatFromSavedFont carry values
 * between them. A font meant for a chat input has to go in through ApplyFont before Create. The
 * reading and inserting methods rely on the limit that SetTextLimit has set.
 */
#include "ZqRichEdit.h"

#include <commdlg.h>
#include <ole2.h>
#include <shellapi.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "FontData.h"
#include "MenuManager.h"
#include "QuilloPAx/Main/util/HostFolders.h"
#include "RichEditOleCallback.h"
#include "SkinScroll.h"

namespace {

constexpr DWORD kEditorStyle = 0x56001004;  // child, visible, clipping, ES_WANTRETURN, ES_MULTILINE
constexpr DWORD kOutputStyle = 0x50011004;  // child, visible, tab stop, ES_WANTRETURN, ES_MULTILINE

CHARFORMAT2W ClientDefault() {
    CHARFORMAT2W cf;
    CFontData().GetDefaultCharFormat(cf);
    return cf;
}

// The client default with the smaller size (and the grey) of the information texts.
CHARFORMAT2W SmallDefault(bool grey) {
    CHARFORMAT2W cf = ClientDefault();
    // Heights are in twips, 20 to a point, so 180 is 9 points.
    cf.yHeight = 180;
    if (grey) cf.crTextColor = 0x808080;
    return cf;
}

// InitKind uses this to tell whether ApplyFont has already filled the default format.
bool IsEmptyFormat(const CHARFORMAT2W& cf) {
    return cf.dwEffects == 0 && cf.dwMask == 0 && cf.crTextColor == 0 && cf.crBackColor == 0 && cf.yHeight == 0 &&
           cf.szFaceName[0] == L'\0';
}

void CopyFace(wchar_t* to, const wchar_t* from) {
    // The search stops after LF_FACESIZE - 1 characters, so a name of 32 or more is cut to 31 and
    // the terminator still fits.
    const size_t length = std::find(from, from + LF_FACESIZE - 1, L'\0') - from;
    std::copy_n(from, length, to);
    to[length] = L'\0';
}

}  // namespace

CZqRichEdit::CZqRichEdit() {
    CopyFace(m_savedFont.face, L"Tahoma");
    m_savedFont.height = 200;
}

CZqRichEdit::~CZqRichEdit() {
    CMenuManager::RemoveHandlers(this);  // the context menu's handler points at this editor
    CancelKeyedSelection();
    // The control lets its objects go while this editor can still forget their pictures.
    if (m_hWnd != nullptr && ::IsWindow(m_hWnd)) {
        // The skin comes off while the handle still names a window, so this has to stay ahead of
        // DestroyWindow.
        SkinScroll_Uninit(m_hWnd);
        DestroyWindow();
    }
}

HWND CZqRichEdit::Create(HWND parent, ATL::_U_RECT rect, int kind) {
    DWORD style = 0;  // the traits' style
    if (kind >= kEditInput && kind <= kEditShortText) {
        style = kind == kEditOutput ? kOutputStyle : kEditorStyle;
        // Set before the window is made, so code that runs during creation already finds the kind.
        // A kind out of range leaves the member as it was, -1 on a new editor, though InitKind
        // still receives the number.
        m_kind = kind;
    }
    HWND window = ATL::CWindowImpl<CZqRichEdit, WTL::CRichEditCtrlT<ATL::CWindow>>::Create(parent, rect, nullptr,
                                                                                             style, 0);
    if (window == nullptr) return nullptr;
    InitKind(kind);
    return window;
}

void CZqRichEdit::SetControlDefault(CHARFORMAT2W cf) {
    // The size of CHARFORMAT2W, by which the control tells it from the shorter CHARFORMATW. The
    // parameter is a copy, so the caller's structure stays as it was.
    cf.cbSize = 116;
    SetCharFormat(cf, SCF_DEFAULT);
}

void CZqRichEdit::InitKind(int kind) {
    const std::wstring scrollFolder = (std::filesystem::path(Util::GetThemeDefaultFolder()) / L"xresource" /
                                       L"scroll").wstring() + L"/";
    SkinScroll_Init(m_hWnd, scrollFolder.c_str());
    SCROLLINFO info{};
    info.cbSize = sizeof info;
    info.fMask = SIF_ALL;
    // With all other fields zero, SIF_ALL starts the bar with an empty range, page and position.
    SkinScroll_SetScrollInfo(m_hWnd, SB_VERT, &info, FALSE);
    SkinScroll_ShowScrollBar(m_hWnd, SB_VERT, FALSE);
    // The editor keeps its vertical bar's copy itself (page, position, and the range from EN_REQUESTRESIZE).
    SkinScroll_SetNative(m_hWnd, SB_VERT, FALSE);

    OleInitialize(nullptr);
    // While this is 0, GetWindowTextString returns false. Only the two transcript kinds get a
    // limit below; for the others the owner has to call SetTextLimit after Create.
    m_textLimit = 0;

    // With IMF_AUTOFONT on, the control may switch fonts by itself to suit the typed characters,
    // overriding the chosen face.
    SetLangOptions(GetLangOptions() & ~IMF_AUTOFONT);
    SetBackgroundColor(0xFFFFFF);

    // The callback starts with no references. The control takes one when it is set and its last
    // Release deletes the callback, so nothing here may delete it.
    auto* callback = new CRichEditOleCallbackImpl(this);
    // The flag is copied once, so a later SetAcceptContactDrop on the editor does not reach the
    // callback.
    callback->SetAcceptContactDrop(m_acceptContactDrop ? 1 : 0);
    SetOleCallback(callback);

    DWORD events = GetEventMask() | ENM_REQUESTRESIZE | ENM_SELCHANGE;
    switch (kind) {
        case kEditInput: {
            ::DragAcceptFiles(m_hWnd, TRUE);
            events |= ENM_CHANGE | ENM_UPDATE;
            // A font given through ApplyFont before creation is kept; otherwise the input starts
            // with Tahoma at 10 points.
            if (IsEmptyFormat(m_defaultFormat)) {
                m_defaultFormat = ClientDefault();
                CopyFace(m_defaultFormat.szFaceName, L"Tahoma");
                m_defaultFormat.yHeight = 200;
            }
            SetControlDefault(m_defaultFormat);
            // Keeps the saved font equal to the control's default from the start, so
            // ApplyDefaultCharFormat restores this font if the user never opens the font dialog.
            SaveFont(m_defaultFormat);
            break;
        }
        case kEditOutput:
        case kEditHistory:
            WTL::CRichEditCtrlT<ATL::CWindow>::SetReadOnly(TRUE);
            events |= kind == kEditOutput ? (ENM_LINK | ENM_CHANGE | ENM_UPDATE) : (ENM_LINK | ENM_UPDATE);
            SetControlDefault(ClientDefault());
            // A transcript grows without bound; only typing is ever limited.
            SetTextLimit(kTranscriptLimit, false);
            break;
        case kEditInfo:
        case kEditNotice:
        case kEditTipCard:
            WTL::CRichEditCtrlT<ATL::CWindow>::SetReadOnly(TRUE);
            events |= kind == kEditTipCard ? (ENM_LINK | ENM_CHANGE | ENM_UPDATE) : ENM_LINK;
            SetControlDefault(SmallDefault(true));
            SkinScroll_SetBarMode(m_hWnd, SB_VERT, 2);
            break;
        case kEditReceiver:
            m_itemClickCallback = nullptr;  // the owner sets it after creation
            events |= ENM_LINK | ENM_CHANGE | ENM_UPDATE;
            WTL::CRichEditCtrlT<ATL::CWindow>::SetReadOnly(TRUE);
            SetControlDefault(SmallDefault(false));
            break;
        case kEditShortText:
            events |= ENM_CHANGE | ENM_UPDATE;
            SetControlDefault(SmallDefault(false));
            break;
        default:
            break;
    }
    // Set last, so the format, limit and read-only changes above do not raise the notifications
    // that are only being switched on here.
    SetEventMask(events);
}

LRESULT CZqRichEdit::SetTextLimit(LONG limit, bool cut) {
    // The new limit is compared with the old one, not with the text's length. Going from 500 to
    // 200 deletes everything from position 200 on, while the first limit after creation cuts
    // nothing because the old one is 0.
    if (cut && limit < m_textLimit) {
        // Read before the state is lifted, so a read-only editor ends read-only and an editable
        // one stays editable.
        const bool readOnly = (GetStyle() & ES_READONLY) != 0;
        WTL::CRichEditCtrlT<ATL::CWindow>::SetReadOnly(FALSE);
        SetSel(limit, -1);
        ReplaceSel(L"", FALSE);
        WTL::CRichEditCtrlT<ATL::CWindow>::SetReadOnly(readOnly ? TRUE : FALSE);
        ScrollToEnd();
    }
    m_textLimit = limit;
    return SendMessage(EM_EXLIMITTEXT, 0, limit);
}

void CZqRichEdit::SaveFont(const CHARFORMAT2W& cf) {
    m_savedFont.height = cf.yHeight;
    m_savedFont.effects = cf.dwEffects;
    m_savedFont.color = cf.crTextColor;
    m_savedFont.underline = cf.bUnderlineType != 0;
    CopyFace(m_savedFont.face, cf.szFaceName);
}

CHARFORMAT2W CZqRichEdit::FormatFromSavedFont() const {
    // The base supplies the mask and the fields the saved font does not hold, such as the
    // character set. Before any default has been set, that base is the client's own.
    CHARFORMAT2W cf = m_defaultFormat.dwMask == 0 ? ClientDefault() : m_defaultFormat;
    cf.yHeight = m_savedFont.height;
    cf.crTextColor = m_savedFont.color;
    CopyFace(cf.szFaceName, m_savedFont.face);
    cf.dwEffects = m_savedFont.effects;
    cf.bUnderlineType = m_savedFont.underline ? CFU_UNDERLINE : CFU_UNDERLINENONE;
    return cf;
}

int CZqRichEdit::ApplyFont(int which, TSavedFont* font) {
    if (which == 0) {
        // Only the member changes here, neither the control nor m_savedFont. InitKind hands it to
        // both when a chat input is created.
        m_defaultFormat = ClientDefault();
        m_defaultFormat.yHeight = font->height;
        m_defaultFormat.crTextColor = font->color;
        CopyFace(m_defaultFormat.szFaceName, font->face);
        m_defaultFormat.dwEffects = font->effects;
        m_defaultFormat.bUnderlineType = font->underline ? CFU_UNDERLINE : CFU_UNDERLINENONE;
        return static_cast<int>(font->effects);
    }
    if (which == 1) {
        *font = m_savedFont;
        return 0;
    }
    return which - 1;
}

void CZqRichEdit::ApplyDefaultCharFormat() {
    m_defaultFormat = FormatFromSavedFont();
    SetControlDefault(m_defaultFormat);
}

void CZqRichEdit::SetSelectionFont(int points, COLORREF color) {
    CHARFORMAT2W cf = ClientDefault();
    cf.yHeight = points * 20;
    cf.crTextColor = color;
    SetCharFormat(cf, SCF_SELECTION);
}

void CZqRichEdit::SetDefaultFont(const std::wstring& face, int points, COLORREF color, DWORD effects) {
    CHARFORMAT2W cf;
    CFontData(face, color, points, effects).GetCharFormat(cf);
    SetControlDefault(cf);
}

bool CZqRichEdit::ShowFontDialog() {
    CHARFORMAT2W cf;
    GetSelectionCharFormat(cf);
    HDC dc = ::GetDC(m_hWnd);
    const int dpi = ::GetDeviceCaps(dc, LOGPIXELSY);
    ::ReleaseDC(m_hWnd, dc);

    LOGFONTW font{};
    // There are 1440 twips to an inch: 200 twips at 96 pixels per inch give 13 pixels. The
    // negative sign asks for the character height instead of the cell height.
    font.lfHeight = -::MulDiv(cf.yHeight, dpi, 1440);
    // The control sets a mask bit only when the whole selection agrees on that attribute. If bold
    // or italic is mixed, the dialog starts with neither.
    if ((cf.dwMask & CFM_BOLD) && (cf.dwMask & CFM_ITALIC)) {
        font.lfWeight = (cf.dwEffects & CFE_BOLD) ? FW_BOLD : FW_NORMAL;
        font.lfItalic = (cf.dwEffects & CFE_ITALIC) ? TRUE : FALSE;
    }
    font.lfUnderline = (cf.dwEffects & CFE_UNDERLINE) ? TRUE : FALSE;
    font.lfStrikeOut = (cf.dwEffects & CFE_STRIKEOUT) ? TRUE : FALSE;
    if (cf.dwMask & CFM_CHARSET) font.lfCharSet = cf.bCharSet;
    font.lfPitchAndFamily = cf.bPitchAndFamily;
    CopyFace(font.lfFaceName, cf.szFaceName);

    // Keeps the selection visible while the dialog has the focus.
    HideSelection(FALSE);
    CHOOSEFONTW choose{};
    choose.lStructSize = sizeof choose;
    choose.hwndOwner = m_hWnd;
    choose.lpLogFont = &font;
    choose.Flags = CF_SCREENFONTS | CF_INITTOLOGFONTSTRUCT | CF_EFFECTS | CF_NOVECTORFONTS | CF_LIMITSIZE |
                   CF_NOVERTFONTS;
    choose.nSizeMin = 6;
    choose.nSizeMax = 128;
    choose.rgbColors = cf.crTextColor;
    // False for a cancelled dialog as well as a failed one; the text and the saved font are
    // unchanged then.
    if (!::ChooseFontW(&choose)) return false;

    CHARFORMAT2W chosen{};
    chosen.cbSize = 116;
    // An attribute named in the mask is written even when its effect bit is clear, so unticking
    // underline in the dialog removes it from the selection.
    chosen.dwMask = CFM_SIZE | CFM_COLOR | CFM_FACE | CFM_CHARSET | CFM_WEIGHT | CFM_ITALIC | CFM_UNDERLINE |
                    CFM_STRIKEOUT;
    // The dialog's size in tenths of a point is exact; going back through the pixel height lost a point at
    // 96 pixels per inch (10 points became 9).
    chosen.yHeight = choose.iPointSize * 2;
    chosen.wWeight = static_cast<WORD>(font.lfWeight);
    chosen.crTextColor = choose.rgbColors;
    chosen.bCharSet = font.lfCharSet;
    chosen.bPitchAndFamily = font.lfPitchAndFamily;
    CopyFace(chosen.szFaceName, font.lfFaceName);
    // The mask holds CFM_WEIGHT but not CFM_BOLD, so the control takes the weight from wWeight.
    // This bit matters for the effects that SaveFont records.
    if (font.lfWeight == FW_BOLD) chosen.dwEffects |= CFE_BOLD;
    if (font.lfItalic) chosen.dwEffects |= CFE_ITALIC;
    if (font.lfUnderline) chosen.dwEffects |= CFE_UNDERLINE;
    if (font.lfStrikeOut) chosen.dwEffects |= CFE_STRIKEOUT;
    SetCharFormat(chosen, SCF_SELECTION);
    SaveFont(chosen);
    // SaveFont derives the flag from bUnderlineType, which is zero in this structure, so the flag
    // has to be set after that call.
    m_savedFont.underline = font.lfUnderline != 0;
    return true;
}

CHARFORMAT2W& CZqRichEdit::GetSelectionCharFormat(CHARFORMAT2W& buffer) const {
    // Cleared first, so a field the control does not fill reads as zero.
    std::memset(&buffer, 0, sizeof buffer);
    buffer.cbSize = 116;
    WTL::CRichEditCtrlT<ATL::CWindow>::GetSelectionCharFormat(buffer);
    return buffer;
}

CHARFORMATW& CZqRichEdit::GetSelectionCharFormatW(CHARFORMATW& buffer) const {
    std::memset(&buffer, 0, sizeof buffer);
    // The size of the shorter CHARFORMATW, which makes the control leave out the fields that
    // CHARFORMAT2W adds, such as the weight.
    buffer.cbSize = 92;
    WTL::CRichEditCtrlT<ATL::CWindow>::GetSelectionCharFormat(buffer);
    return buffer;
}

void CZqRichEdit::SetSelectionCharFormat(CHARFORMAT2W& format) {
    format.cbSize = 116;
    SetCharFormat(format, SCF_SELECTION);
}

bool CZqRichEdit::GetWindowTextString(std::wstring& out) const {
    // Returning here leaves out untouched.
    if (m_textLimit == 0) return false;
    // The text's own length, never a buffer of the limit's size (a transcript's limit is 2^31 - 2).
    const int length = std::min<LONG>(::GetWindowTextLengthW(m_hWnd), m_textLimit);
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    const int read = ::GetWindowTextW(m_hWnd, text.data(), length + 1);
    // The reported length can exceed what is really copied, so the string is trimmed to the count
    // read, which also drops the terminator.
    text.resize(static_cast<size_t>(std::max(read, 0)));
    out = std::move(text);
    return true;
}

int CZqRichEdit::GetTextLengthEx() const {
    return WTL::CRichEditCtrlT<ATL::CWindow>::GetTextLengthEx(GTL_DEFAULT, 0);
}

// The height of one line in pixels. A line with another below it is measured as the distance
// between the tops of both; the last line has no such neighbour and is laid out off screen
// instead. A line that does not exist, or an empty last line, gives 0.
int CZqRichEdit::GetContentHeight(int line) {
    const LONG first = static_cast<LONG>(SendMessage(EM_LINEINDEX, static_cast<WPARAM>(line), 0));
    const LONG next = static_cast<LONG>(SendMessage(EM_LINEINDEX, static_cast<WPARAM>(line + 1), 0));
    if (next != -1) return PosFromChar(next).y - PosFromChar(first).y;
    if (first < 0) return 0;
    const LONG end = WTL::CRichEditCtrlT<ATL::CWindow>::GetTextLengthEx(GTL_DEFAULT, 1200);
    if (end <= first) return 0;
    HDC dc = ::GetDC(m_hWnd);
    FORMATRANGE range{};
    range.hdc = dc;
    range.hdcTarget = dc;
    // A page of 2000 by 2000 pixels expressed in twips, 30000 each way at 96 pixels per inch.
    range.rc = {0, 0, 2000 * 1440 / ::GetDeviceCaps(dc, LOGPIXELSX), 2000 * 1440 / ::GetDeviceCaps(dc, LOGPIXELSY)};
    range.rcPage = range.rc;
    range.chrg = {first, -1};
    // FALSE measures without drawing. The control puts the bottom of the laid-out text into
    // range.rc, which the next line turns back into pixels: 300 twips at 96 per inch are 20.
    FormatRange(&range, FALSE);
    const int height = ::MulDiv(range.rc.bottom, ::GetDeviceCaps(dc, LOGPIXELSY), 1440);
    // A null range makes the control free what it cached for the formatting.
    FormatRange(nullptr, FALSE);
    ::ReleaseDC(m_hWnd, dc);
    return height;
}

int CZqRichEdit::GetLineLength() const {
    const int count = GetLineCount();
    if (count <= 0) return count;
    const LONG lastStart = static_cast<LONG>(SendMessage(EM_LINEINDEX, static_cast<WPARAM>(count - 1), 0));
    // EM_LINELENGTH takes a character position, not a line number, hence the start of the last
    // line. A text ending in a paragraph break has an empty last line, so "a" and a break count 1,
    // and an empty editor counts 0.
    const LONG lastLength = static_cast<LONG>(SendMessage(EM_LINELENGTH, static_cast<WPARAM>(lastStart), 0));
    return lastLength == 0 ? count - 1 : count;
}

bool CZqRichEdit::ObjectKeyAt(LONG position, LONG& key) const {
    IRichEditOle* ole = nullptr;
    SendMessage(EM_GETOLEINTERFACE, 0, reinterpret_cast<LPARAM>(&ole));
    if (ole == nullptr) return false;
    REOBJECT object{};
    object.cbStruct = sizeof object;
    object.cp = position;
    // The lookup goes by object.cp, and no interfaces are requested, so the filled structure holds
    // none to release.
    const bool found = ole->GetObject(REO_IOB_USE_CP, &object, REO_GETOBJ_NO_INTERFACES) == S_OK && object.cp != -1;
    ole->Release();
    // The object's dwUser carries the key under which m_shortcuts files its shortcut. When nothing
    // is found, key keeps the caller's value.
    if (found) key = static_cast<LONG>(object.dwUser);
    return found;
}

bool CZqRichEdit::IsObjectAt(LONG position) const {
    LONG key = 0;
    return ObjectKeyAt(position, key);
}

int CZqRichEdit::InsertTextLimited(LONG position, const std::wstring& text, bool canUndo) {
    // Negative when the text is already longer than the limit, which the next check treats like a
    // full editor. With a limit of 500 and 498 characters present, "hello" goes in as "he".
    const LONG room = GetLimitText() - WTL::CRichEditCtrlT<ATL::CWindow>::GetTextLengthEx(GTL_DEFAULT, 1200);
    if (room <= 0) return -1;
    const std::wstring part = text.substr(0, std::min<size_t>(static_cast<size_t>(room), text.size()));
    // An empty selection makes EM_REPLACESEL insert without overwriting what was selected before.
    SetSel(position, position);
    return static_cast<int>(SendMessage(EM_REPLACESEL, canUndo ? TRUE : FALSE, reinterpret_cast<LPARAM>(part.c_str())));
}

void CZqRichEdit::DeleteRange(LONG start, LONG end) {
    SetSel(start, end);
    // FALSE keeps the deletion out of the undo history.
    ReplaceSel(L"", FALSE);
    ScrollToEnd();
}

void CZqRichEdit::ClearWindowText(HWND window) { ::SetWindowTextW(window, L""); }

std::wstring CZqRichEdit::GetShortcut(LONG key) const {
    const auto found = m_shortcuts.find(key);
    return found == m_shortcuts.end() ? std::wstring() : found->second.shortcut;
}

HWND GetValidHwnd(HWND window) { return ::IsWindow(window) ? window : nullptr; }

void ScrollLinesUp(HWND window, int count) {
    // Posted, not sent: the window scrolls only when its message loop gets to them. A count of
    // zero or less posts nothing.
    for (int i = 0; i < count; ++i) ::PostMessageW(window, WM_VSCROLL, SB_LINEUP, 0);
}

void ScrollLinesDown(HWND window, int count) {
    for (int i = 0; i < count; ++i) ::PostMessageW(window, WM_VSCROLL, SB_LINEDOWN, 0);
}

bool SetWindowBorder(HWND window, bool transparent) {
    // The present bits are read first so that only WS_EX_TRANSPARENT changes.
    const LONG style = ::GetWindowLongW(window, GWL_EXSTYLE);
    ::SetWindowLongW(window, GWL_EXSTYLE, transparent ? (style | WS_EX_TRANSPARENT) : (style & ~WS_EX_TRANSPARENT));
    return true;
}

// On a CZqRichEdit the control asks the OLE callback's GetClipboardData for the copy, so emoticons
// arrive as shortcuts. The result is true whatever the window did.
bool Copy(HWND window) {
    ::SendMessageW(window, WM_COPY, 0, 0);
    return true;
}

// On a CZqRichEdit the data goes through the callback's QueryAcceptData, which inserts text itself
// within the limit. True says only that the message was sent.
bool Paste(HWND window) {
    ::SendMessageW(window, WM_PASTE, 0, 0);
    return true;
}
