// The table from Qt keys to virtual keys and scan codes of the standard keyboard.
#include "KeyTable.h"

#include <QGuiApplication>

#include <unordered_map>

#include "winuser.h"

namespace qwin32::ui {
namespace {

// Translates Qt key codes to Windows virtual keys and scan codes, and works out the characters a
// key press types. The map is filled once, at the first lookup, from a literal list and then loops
// for letters, digits, function keys and punctuation; after that it is only read. KeyOf copies an
// entry and may replace the scan code in its copy with the one the platform reported. TypedText
// does not use the map: it decides from the key, the modifiers and Qt's own text.
const std::unordered_map<int, KeyCode>& Table() {
    static const auto* table = [] {
        auto* t = new std::unordered_map<int, KeyCode>{
            {Qt::Key_Escape, {VK_ESCAPE, 0x01}},     {Qt::Key_Tab, {VK_TAB, 0x0F}},
            {Qt::Key_Backtab, {VK_TAB, 0x0F}},       {Qt::Key_Backspace, {VK_BACK, 0x0E}},
            {Qt::Key_Return, {VK_RETURN, 0x1C}},     {Qt::Key_Enter, {VK_RETURN, 0x1C, true}},
            {Qt::Key_Insert, {VK_INSERT, 0x52, true}}, {Qt::Key_Delete, {VK_DELETE, 0x53, true}},
            {Qt::Key_Pause, {VK_PAUSE, 0x45}},       {Qt::Key_Home, {VK_HOME, 0x47, true}},
            {Qt::Key_End, {VK_END, 0x4F, true}},     {Qt::Key_Left, {VK_LEFT, 0x4B, true}},
            {Qt::Key_Up, {VK_UP, 0x48, true}},       {Qt::Key_Right, {VK_RIGHT, 0x4D, true}},
            {Qt::Key_Down, {VK_DOWN, 0x50, true}},   {Qt::Key_PageUp, {VK_PRIOR, 0x49, true}},
            {Qt::Key_PageDown, {VK_NEXT, 0x51, true}}, {Qt::Key_Shift, {VK_SHIFT, 0x2A}},
            {Qt::Key_Control, {VK_CONTROL, 0x1D}},   {Qt::Key_Alt, {VK_MENU, 0x38}},
            {Qt::Key_AltGr, {VK_MENU, 0x38, true}},  {Qt::Key_Meta, {VK_LWIN, 0x5B, true}},
            {Qt::Key_CapsLock, {VK_CAPITAL, 0x3A}},  {Qt::Key_NumLock, {VK_NUMLOCK, 0x45, true}},
            {Qt::Key_ScrollLock, {VK_SCROLL, 0x46}}, {Qt::Key_Menu, {VK_APPS, 0x5D, true}},
            {Qt::Key_Space, {VK_SPACE, 0x39}},
        };
        // Letters and digits are their own virtual keys.
        static const UINT kLetters[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
                                          0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
        // Qt's letter keys are consecutive, so kLetters must stay in alphabetical order: i = 2
        // gives 'C' with scan code 0x2E.
        for (int i = 0; i < 26; ++i) (*t)[Qt::Key_A + i] = KeyCode{static_cast<UINT>('A' + i), kLetters[i]};
        // Starts at digit 0, whose key lies after 9 on the keyboard, hence 0x0B before 0x02.
        static const UINT kDigits[10] = {0x0B, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A};
        // The shifted digits of the standard layout type on the digit keys.
        static const int kShiftedDigits[10] = {Qt::Key_ParenRight, Qt::Key_Exclam, Qt::Key_At, Qt::Key_NumberSign,
                                               Qt::Key_Dollar, Qt::Key_Percent, Qt::Key_AsciiCircum, Qt::Key_Ampersand,
                                               Qt::Key_Asterisk, Qt::Key_ParenLeft};
        // Both characters of a key get the same entry: Key_1 and Key_Exclam each give '1' with
        // scan code 0x02.
        for (int i = 0; i < 10; ++i) {
            (*t)[Qt::Key_0 + i] = KeyCode{static_cast<UINT>('0' + i), kDigits[i]};
            (*t)[kShiftedDigits[i]] = KeyCode{static_cast<UINT>('0' + i), kDigits[i]};
        }
        // The scan codes run on from F1 (0x3B) to F10 (0x44) only; F11 and F12 are 0x57 and 0x58.
        for (int i = 0; i < 12; ++i) (*t)[Qt::Key_F1 + i] = KeyCode{static_cast<UINT>(VK_F1 + i), i < 10 ? 0x3Bu + i : 0x57u + (i - 10)};
        // Punctuation keys (VK_OEM_*), unshifted and shifted.
        static const struct {
            int plain, shifted;
            UINT vk, scan;
        } kPunctuation[] = {
            {Qt::Key_Semicolon, Qt::Key_Colon, 0xBA, 0x27},     {Qt::Key_Equal, Qt::Key_Plus, 0xBB, 0x0D},
            {Qt::Key_Comma, Qt::Key_Less, 0xBC, 0x33},          {Qt::Key_Minus, Qt::Key_Underscore, 0xBD, 0x0C},
            {Qt::Key_Period, Qt::Key_Greater, 0xBE, 0x34},      {Qt::Key_Slash, Qt::Key_Question, 0xBF, 0x35},
            {Qt::Key_QuoteLeft, Qt::Key_AsciiTilde, 0xC0, 0x29}, {Qt::Key_BracketLeft, Qt::Key_BraceLeft, 0xDB, 0x1A},
            {Qt::Key_Backslash, Qt::Key_Bar, 0xDC, 0x2B},       {Qt::Key_BracketRight, Qt::Key_BraceRight, 0xDD, 0x1B},
            {Qt::Key_Apostrophe, Qt::Key_QuoteDbl, 0xDE, 0x28},
        };
        // Qt reports a different key when Shift is held, so Key_Equal and Key_Plus must both lead
        // to 0xBB with scan code 0x0D.
        for (const auto& p : kPunctuation) {
            (*t)[p.plain] = KeyCode{p.vk, p.scan};
            (*t)[p.shifted] = KeyCode{p.vk, p.scan};
        }
        return t;
    }();
    return *table;
}

}  // namespace

KeyCode KeyOf(int qtKey, quint32 nativeScanCode) {
    auto it = Table().find(qtKey);
    // An unknown key gives virtual key 0, which callers must take as no key.
    if (it == Table().end()) return KeyCode{};
    // A copy, so the shared table keeps its standard scan codes. On xcb a native code of 38
    // becomes 30 (0x1E, the A key); extended keys keep the table's value because the offset of 8
    // does not hold for them.
    KeyCode code = it->second;
    // X11 reports key codes that are the standard scan codes plus 8 for the keys outside the extended block.
    if (!code.extended && nativeScanCode > 8 && nativeScanCode < 0x60 + 8 &&
        QGuiApplication::platformName() == QLatin1String("xcb"))
        code.scanCode = nativeScanCode - 8;
    return code;
}

std::wstring TypedText(int qtKey, Qt::KeyboardModifiers modifiers, const std::wstring& qtText) {
    const bool ctrl = modifiers & Qt::ControlModifier, alt = modifiers & Qt::AltModifier;
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) {
        // Ctrl with a letter types the control character of its place in the alphabet: Ctrl+C
        // gives 3. With Alt held as well, the plain letter is typed.
        if (ctrl && !alt) return std::wstring(1, static_cast<wchar_t>(qtKey - Qt::Key_A + 1));
        // Case follows the Shift modifier alone; qtText is not consulted for letters.
        const bool upper = (modifiers & Qt::ShiftModifier) != 0;
        return std::wstring(1, static_cast<wchar_t>((upper ? 'A' : 'a') + (qtKey - Qt::Key_A)));
    }
    // These come before the Ctrl test below, so Ctrl+Enter still types "\r".
    switch (qtKey) {
    case Qt::Key_Return:
    case Qt::Key_Enter: return L"\r";
    case Qt::Key_Tab: return L"\t";
    case Qt::Key_Backspace: return L"\b";
    case Qt::Key_Escape: return L"\x1b";
    case Qt::Key_Space: return L" ";
    default: break;
    }
    // Any other key with Ctrl held types nothing, whether or not Alt is down.
    if (ctrl) return L"";
    // Qt's text of keys that type nothing holds control characters or private-use codes: keep printable text only.
    for (wchar_t c : qtText)
        if (c < 0x20 || c == 0x7F || (c >= 0xE000 && c <= 0xF8FF)) return L"";
    // The text is passed on whole or not at all, as one rejected character above drops all of it.
    // Digits and punctuation come through here.
    return qtText;
}

}  // namespace qwin32::ui
