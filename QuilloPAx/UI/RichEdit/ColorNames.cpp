/*
 * Resolves a colour text to an ARGB value by trying one notation after another: # forms, plain
 * names, quoted names, prefixed hexadecimal and finally decimal. Names come from a single table,
 * filled on first use from the two constant arrays plus "transparent", and are matched exactly, so
 * ColorFromHtml lowers the text before it asks. Opaque black doubles as the marker for "nothing
 * found", which is harmless because an unrecognised text also ends as black. The numeric forms are
 * always made opaque; "transparent" is the one name with a zero alpha byte.
 */
#include "ColorNames.h"

#include <map>

#include "ColorConvert.h"

namespace {

// Names in this array must be lower case, since Lookup compares exactly and ColorFromHtml passes
// lowered text. The value carries its alpha byte already and goes into the table unchanged.
struct NamedColor {
    const wchar_t* name;
    DWORD argb;
};

// The extended colour keywords of the web (the spellings with "gray" only), darkseagreen as this client has
// always drawn it.
const NamedColor kNamedColors[] = {
    {L"aliceblue", 0xFFF0F8FF}, {L"antiquewhite", 0xFFFAEBD7}, {L"aqua", 0xFF00FFFF}, {L"aquamarine", 0xFF7FFFD4},
    {L"azure", 0xFFF0FFFF}, {L"beige", 0xFFF5F5DC}, {L"bisque", 0xFFFFE4C4}, {L"black", 0xFF000000},
    {L"blanchedalmond", 0xFFFFEBCD}, {L"blue", 0xFF0000FF}, {L"blueviolet", 0xFF8A2BE2}, {L"brown", 0xFFA52A2A},
    {L"burlywood", 0xFFDEB887}, {L"cadetblue", 0xFF5F9EA0}, {L"chartreuse", 0xFF7FFF00}, {L"chocolate", 0xFFD2691E},
    {L"coral", 0xFFFF7F50}, {L"cornflowerblue", 0xFF6495ED}, {L"cornsilk", 0xFFFFF8DC}, {L"crimson", 0xFFDC143C},
    {L"cyan", 0xFF00FFFF}, {L"darkblue", 0xFF00008B}, {L"darkcyan", 0xFF008B8B}, {L"darkgoldenrod", 0xFFB8860B},
    {L"darkgray", 0xFFA9A9A9}, {L"darkgreen", 0xFF006400}, {L"darkkhaki", 0xFFBDB76B}, {L"darkmagenta", 0xFF8B008B},
    {L"darkolivegreen", 0xFF556B2F}, {L"darkorange", 0xFFFF8C00}, {L"darkorchid", 0xFF9932CC},
    {L"darkred", 0xFF8B0000}, {L"darksalmon", 0xFFE9967A}, {L"darkseagreen", 0xFF8FBC8B},
    {L"darkslateblue", 0xFF483D8B}, {L"darkslategray", 0xFF2F4F4F}, {L"darkturquoise", 0xFF00CED1},
    {L"darkviolet", 0xFF9400D3}, {L"deeppink", 0xFFFF1493}, {L"deepskyblue", 0xFF00BFFF}, {L"dimgray", 0xFF696969},
    {L"dodgerblue", 0xFF1E90FF}, {L"firebrick", 0xFFB22222}, {L"floralwhite", 0xFFFFFAF0},
    {L"forestgreen", 0xFF228B22}, {L"fuchsia", 0xFFFF00FF}, {L"gainsboro", 0xFFDCDCDC}, {L"ghostwhite", 0xFFF8F8FF},
    {L"gold", 0xFFFFD700}, {L"goldenrod", 0xFFDAA520}, {L"gray", 0xFF808080}, {L"green", 0xFF008000},
    {L"greenyellow", 0xFFADFF2F}, {L"honeydew", 0xFFF0FFF0}, {L"hotpink", 0xFFFF69B4}, {L"indianred", 0xFFCD5C5C},
    {L"indigo", 0xFF4B0082}, {L"ivory", 0xFFFFFFF0}, {L"khaki", 0xFFF0E68C}, {L"lavender", 0xFFE6E6FA},
    {L"lavenderblush", 0xFFFFF0F5}, {L"lawngreen", 0xFF7CFC00}, {L"lemonchiffon", 0xFFFFFACD},
    {L"lightblue", 0xFFADD8E6}, {L"lightcoral", 0xFFF08080}, {L"lightcyan", 0xFFE0FFFF},
    {L"lightgoldenrodyellow", 0xFFFAFAD2}, {L"lightgray", 0xFFD3D3D3}, {L"lightgreen", 0xFF90EE90},
    {L"lightpink", 0xFFFFB6C1}, {L"lightsalmon", 0xFFFFA07A}, {L"lightseagreen", 0xFF20B2AA},
    {L"lightskyblue", 0xFF87CEFA}, {L"lightslategray", 0xFF778899}, {L"lightsteelblue", 0xFFB0C4DE},
    {L"lightyellow", 0xFFFFFFE0}, {L"lime", 0xFF00FF00}, {L"limegreen", 0xFF32CD32}, {L"linen", 0xFFFAF0E6},
    {L"magenta", 0xFFFF00FF}, {L"maroon", 0xFF800000}, {L"mediumaquamarine", 0xFF66CDAA}, {L"mediumblue", 0xFF0000CD},
    {L"mediumorchid", 0xFFBA55D3}, {L"mediumpurple", 0xFF9370DB}, {L"mediumseagreen", 0xFF3CB371},
    {L"mediumslateblue", 0xFF7B68EE}, {L"mediumspringgreen", 0xFF00FA9A}, {L"mediumturquoise", 0xFF48D1CC},
    {L"mediumvioletred", 0xFFC71585}, {L"midnightblue", 0xFF191970}, {L"mintcream", 0xFFF5FFFA},
    {L"mistyrose", 0xFFFFE4E1}, {L"moccasin", 0xFFFFE4B5}, {L"navajowhite", 0xFFFFDEAD}, {L"navy", 0xFF000080},
    {L"oldlace", 0xFFFDF5E6}, {L"olive", 0xFF808000}, {L"olivedrab", 0xFF6B8E23}, {L"orange", 0xFFFFA500},
    {L"orangered", 0xFFFF4500}, {L"orchid", 0xFFDA70D6}, {L"palegoldenrod", 0xFFEEE8AA}, {L"palegreen", 0xFF98FB98},
    {L"paleturquoise", 0xFFAFEEEE}, {L"palevioletred", 0xFFDB7093}, {L"papayawhip", 0xFFFFEFD5},
    {L"peachpuff", 0xFFFFDAB9}, {L"peru", 0xFFCD853F}, {L"pink", 0xFFFFC0CB}, {L"plum", 0xFFDDA0DD},
    {L"powderblue", 0xFFB0E0E6}, {L"purple", 0xFF800080}, {L"red", 0xFFFF0000}, {L"rosybrown", 0xFFBC8F8F},
    {L"royalblue", 0xFF4169E1}, {L"saddlebrown", 0xFF8B4513}, {L"salmon", 0xFFFA8072}, {L"sandybrown", 0xFFF4A460},
    {L"seagreen", 0xFF2E8B57}, {L"seashell", 0xFFFFF5EE}, {L"sienna", 0xFFA0522D}, {L"silver", 0xFFC0C0C0},
    {L"skyblue", 0xFF87CEEB}, {L"slateblue", 0xFF6A5ACD}, {L"slategray", 0xFF708090}, {L"snow", 0xFFFFFAFA},
    {L"springgreen", 0xFF00FF7F}, {L"steelblue", 0xFF4682B4}, {L"tan", 0xFFD2B48C}, {L"teal", 0xFF008080},
    {L"thistle", 0xFFD8BFD8}, {L"tomato", 0xFFFF6347}, {L"turquoise", 0xFF40E0D0}, {L"violet", 0xFFEE82EE},
    {L"wheat", 0xFFF5DEB3}, {L"white", 0xFFFFFFFF}, {L"whitesmoke", 0xFFF5F5F5}, {L"yellow", 0xFFFFFF00},
    {L"yellowgreen", 0xFF9ACD32},
};

// Holds a GetSysColor index instead of a colour, because the value depends on the user's Windows
// settings and is known only at run time.
struct SystemColorName {
    const wchar_t* name;
    int index;
};

// Several names may share one index: "buttonface" and "control" both read COLOR_BTNFACE.
const SystemColorName kSystemColors[] = {
    {L"activeborder", COLOR_ACTIVEBORDER}, {L"activecaption", COLOR_ACTIVECAPTION},
    {L"activecaptiontext", COLOR_CAPTIONTEXT}, {L"appworkspace", COLOR_APPWORKSPACE}, {L"buttonface", COLOR_BTNFACE},
    {L"buttonhighlight", COLOR_BTNHIGHLIGHT}, {L"buttonshadow", COLOR_BTNSHADOW}, {L"control", COLOR_BTNFACE},
    {L"controldark", COLOR_BTNSHADOW}, {L"controldarkdark", COLOR_3DDKSHADOW}, {L"controllight", COLOR_3DLIGHT},
    {L"controllightlight", COLOR_BTNHIGHLIGHT}, {L"controltext", COLOR_BTNTEXT}, {L"desktop", COLOR_BACKGROUND},
    {L"gradientactivecaption", COLOR_GRADIENTACTIVECAPTION},
    {L"gradientinactivecaption", COLOR_GRADIENTINACTIVECAPTION}, {L"highlight", COLOR_HIGHLIGHT},
    {L"highlighttext", COLOR_HIGHLIGHTTEXT}, {L"hottrack", COLOR_HOTLIGHT}, {L"inactiveborder", COLOR_INACTIVEBORDER},
    {L"inactivecaption", COLOR_INACTIVECAPTION}, {L"inactivecaptiontext", COLOR_INACTIVECAPTIONTEXT},
    {L"info", COLOR_INFOBK}, {L"infotext", COLOR_INFOTEXT}, {L"menu", COLOR_MENU}, {L"menubar", COLOR_MENUBAR},
    {L"menuhighlight", COLOR_MENUHILIGHT}, {L"menutext", COLOR_MENUTEXT}, {L"scrollbar", COLOR_SCROLLBAR},
    {L"window", COLOR_WINDOW}, {L"windowframe", COLOR_WINDOWFRAME}, {L"windowtext", COLOR_WINDOWTEXT},
    {L"graytext", COLOR_GRAYTEXT},
};

// The lambda runs once, on the first call, and later calls return the same map. A change of the
// Windows colours after that is not seen until the program restarts.
const std::map<std::wstring, DWORD>& Table() {
    // System colours are read once, when the table is filled.
    static const std::map<std::wstring, DWORD> table = [] {
        std::map<std::wstring, DWORD> names;
        for (const NamedColor& entry : kNamedColors) names.emplace(entry.name, entry.argb);
        // Emplace keeps the first value of a name, so if a system colour were ever given a name
        // already present, the earlier entry would win.
        names.emplace(L"transparent", 0x00FFFFFFu);
        // GetSysColor returns a COLORREF with red in the low byte; without the conversion red and
        // blue would be swapped.
        for (const SystemColorName& entry : kSystemColors)
            names.emplace(entry.name, ColorRefToArgb(GetSysColor(entry.index)));
        return names;
    }();
    return table;
}

// Changes A to Z only and does not depend on the locale, so a name lowers the same way on every
// system.
std::wstring AsciiLower(std::wstring text) {
    for (wchar_t& c : text)
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
    return text;
}

// Two characters as hexadecimal, reading stopping at the first that is not a digit.
DWORD HexPair(wchar_t high, wchar_t low) {
    // The position of a bad character matters: "1g" gives 1, while "g1" gives 0.
    const int first = HexDigitValue(high);
    if (first < 0) return 0;
    const int second = HexDigitValue(low);
    return second < 0 ? static_cast<DWORD>(first) : static_cast<DWORD>(first * 16 + second);
}

// Multiplying by 17 repeats the digit, as the short form requires: a is 10, and 10 * 17 = 170 =
// 0xAA. A character that is not a digit counts as 0.
DWORD HexSingle(wchar_t c) {
    const int digit = HexDigitValue(c);
    return digit < 0 ? 0 : static_cast<DWORD>(digit * 17);
}

}  // namespace

// The result for "black" equals the one for an absent name, so a caller cannot tell the two apart.
DWORD ColorNameMap::Lookup(const std::wstring& name) {
    const auto& table = Table();
    const auto found = table.find(name);
    return found == table.end() ? kUnset : found->second;
}

size_t ColorNameMap::Size() { return Table().size(); }

// Each step returns as soon as it has a value other than kUnset, and a black result simply falls
// through to the later steps. The text is not trimmed, so a name with a space before it is not
// found.
DWORD ColorFromHtml(const std::wstring& text) {
    DWORD value = ColorNameMap::kUnset;
    if (text.empty()) return value;
    if (text[0] == L'#') {
        // "#f80" gives 0xFFFF8800 and "#ff8000" gives 0xFFFF8000. Bad digits do not reject the
        // text, they count as in HexSingle and HexPair. Other lengths leave value at kUnset.
        if (text.size() == 4)
            value = 0xFF000000u | HexSingle(text[1]) << 16 | HexSingle(text[2]) << 8 | HexSingle(text[3]);
        else if (text.size() == 7)
            value = 0xFF000000u | HexPair(text[1], text[2]) << 16 | HexPair(text[3], text[4]) << 8 |
                    HexPair(text[5], text[6]);
    }
    if (value != ColorNameMap::kUnset) return value;
    const std::wstring lower = AsciiLower(text);
    value = ColorNameMap::Lookup(lower);
    if (value != ColorNameMap::kUnset) return value;

    // The text was checked for being empty at the start, so front and back are valid.
    const wchar_t first = lower.front();
    // The size test keeps a lone quote character from serving as both the opening and the closing
    // one. Only names are looked up inside quotes: a quoted number reads as black.
    if (lower.size() >= 2 && (first == L'\'' || first == L'"') && lower.back() == first)
        return ColorNameMap::Lookup(lower.substr(1, lower.size() - 2));
    // "#000000" arrives here because its value equals kUnset, and it reads as black again. The
    // prefixed forms need exactly six characters after the prefix: "0xff8000" gives 0xFFFF8000,
    // while "0xf80" is not accepted.
    if ((lower.size() == 7 && first == L'#') ||
        (lower.size() == 8 && (TextStartsWith(L"0x", lower) || TextStartsWith(L"&h", lower))))
        return 0xFF000000u | ParseHexColor(lower.substr(first == L'#' ? 1 : 2));
    // A decimal with no 32-bit form stays black.
    DWORD number = 0;
    // Setting the top byte discards any alpha in the number: "-65536" is 0xFFFF0000 and stays red,
    // "255" becomes 0xFF0000FF, and "-2147483648", which is 0x80000000, becomes opaque black.
    if (IsDecimalNumber(lower) && ParseNumericColor(lower, &number) == S_OK) return 0xFF000000u | number;
    return value;
}
