/*
 * Turns formatted chat text into Font elements and turns such markup back into a queue of display
 * items. Reading goes element by element: the opening tag yields a format, and the element's first
 * text run is unescaped, cut at links and then at emoticons. The results collect in m_items until
 * PopItem takes them out in order. One format variable and one emoticon budget run through the
 * whole message, so an element can depend on those before it. Writing escapes the text so that the
 * reader finds it again as a single run.
 */
#include "HtmlString.h"

#include <algorithm>
#include <climits>
#include <exception>
#include <vector>

#include "ColorConvert.h"
#include "ColorNames.h"
#include "Emotion.h"
#include "FontData.h"
#include "QuilloPAx/Main/util/ZQLog.h"

namespace {

// What an attribute reader sees of an opening tag.
constexpr size_t kTagWindow = 259;
// A rich edit control ignores format fields whose mask bit is missing, so whatever ParseHtml
// changes in its format needs its bit here.
constexpr DWORD kItemMask = CFM_BOLD | CFM_ITALIC | CFM_UNDERLINE | CFM_STRIKEOUT | CFM_LINK | CFM_CHARSET |
                            CFM_FACE | CFM_COLOR | CFM_SIZE;
constexpr DWORD kEffectBits = CFE_BOLD | CFE_ITALIC | CFE_UNDERLINE | CFE_STRIKEOUT;

// Folds A to Z alone, one character for one, so a folded copy keeps the positions of its source.
// QuotedValue and GetColorAttr rely on that.
wchar_t AsciiLower(wchar_t c) { return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c; }

// The first place at or after from where the lower-case ASCII key stands, case folded; npos when none.
size_t FindFolded(const std::wstring& s, size_t from, size_t to, const wchar_t* key, size_t keyLength) {
    // The range is half open, [from, to). The loop adds the key length to i rather than
    // subtracting it from to, so nothing can wrap below zero.
    if (to < keyLength) return std::wstring::npos;
    for (size_t i = from; i + keyLength <= to; ++i) {
        size_t k = 0;
        while (k < keyLength && AsciiLower(s[i + k]) == key[k]) ++k;
        if (k == keyLength) return i;
    }
    return std::wstring::npos;
}

// One Font element: from "<Font" through the first ">" after it to the first "</Font>" after that.
struct Element {
    size_t begin = 0;
    size_t tagEnd = 0;  // the opening tag's ">"
    size_t end = 0;     // past "</Font>"
};

// In "<Font a>x</Font>" begin is 0, tagEnd 7 and end 16. The first closing tag ends the element,
// even when another "<Font" stands inside. e is written on success alone.
bool FindElement(const std::wstring& s, size_t from, Element& e) {
    const size_t open = FindFolded(s, from, s.size(), L"<font", 5);
    if (open == std::wstring::npos) return false;
    const size_t tagEnd = s.find(L'>', open + 5);
    if (tagEnd == std::wstring::npos) return false;
    const size_t close = FindFolded(s, tagEnd + 1, s.size(), L"</font>", 7);
    if (close == std::wstring::npos) return false;
    e = {open, tagEnd, close + 7};
    return true;
}

// The element's first text run: ">", one or more characters other than "<" and ">", "<". runBegin and runEnd
// bound the characters; runEnd is the "<".
bool FindTextRun(const std::wstring& s, const Element& e, size_t& runBegin, size_t& runEnd) {
    // In "<Font a><B>hi</B></Font>" the first ">" is followed at once by "<", so the scan jumps to
    // the ">" of "<B>" and finds "hi".
    size_t i = s.find(L'>', e.begin);
    while (i != std::wstring::npos && i < e.end) {
        size_t j = i + 1;
        while (j < e.end && s[j] != L'<' && s[j] != L'>') ++j;
        // After the closing tag's own ">" the next index is already e.end, which ends the search
        // without a run.
        if (j >= e.end) return false;
        if (s[j] == L'<' && j > i + 1) {
            runBegin = i + 1;
            runEnd = j;
            return true;
        }
        // A ">" inside the characters starts a new run there; an empty run skips to the end of the
        // next tag. Either way i moves forward, which keeps the scan linear.
        i = s[j] == L'>' ? j : s.find(L'>', j + 1);
    }
    return false;
}

// The effect bits whose opening tag ("<b>", "<i>", "<u>", "<s>", any case) appears in [begin, end).
DWORD EffectTagsIn(const std::wstring& s, size_t begin, size_t end, bool closing) {
    DWORD bits = 0;
    // closing selects the form "</b>" instead of "<b>". The letter is second to last in both:
    // index 2 of the one, index 1 of the other.
    const size_t width = closing ? 4 : 3;
    for (size_t k = begin; k + width <= end; ++k) {
        if (s[k] != L'<' || s[k + width - 1] != L'>') continue;
        if (closing && s[k + 1] != L'/') continue;
        switch (AsciiLower(s[k + width - 2])) {
            case L'b': bits |= CFE_BOLD; break;
            case L'i': bits |= CFE_ITALIC; break;
            case L'u': bits |= CFE_UNDERLINE; break;
            case L's': bits |= CFE_STRIKEOUT; break;
            default: break;
        }
    }
    return bits;
}

// The value after key in the tag (a lower-case copy is searched, the tag's own characters are taken) up to the
// next apostrophe; false when the key is absent or the value is not closed within the tag.
bool QuotedValue(const std::wstring& tag, const std::wstring& folded, const wchar_t* key, std::wstring& value) {
    const size_t at = folded.find(key);
    if (at == std::wstring::npos) return false;
    const size_t start = at + std::char_traits<wchar_t>::length(key);
    const size_t quote = tag.find(L'\'', start);
    if (quote == std::wstring::npos) return false;
    value = tag.substr(start, quote - start);
    return true;
}

std::wstring GetFaceAttr(const std::wstring& tag, const std::wstring& folded) {
    std::wstring face;
    // The key includes the tag name and one space, so a face that follows another attribute is not
    // found and the result is empty.
    if (!QuotedValue(tag, folded, L"font face='", face)) return {};
    // LF_FACESIZE counts the terminating null, so 31 characters remain.
    if (face.size() > LF_FACESIZE - 1) face.resize(LF_FACESIZE - 1);
    return face;
}

// Skips white space, takes an optional sign and digits and ignores the rest: '12pt' gives 12, 'x'
// gives 0, a missing attribute -1. ParseHtml keeps the size in force unless the result is above 0.
int GetSizeAttr(const std::wstring& tag, const std::wstring& folded) {
    std::wstring value;
    if (!QuotedValue(tag, folded, L"size='", value)) return -1;
    size_t i = 0;
    while (i < value.size() && (value[i] == L' ' || (value[i] >= L'\t' && value[i] <= L'\r'))) ++i;
    bool negative = false;
    if (i < value.size() && (value[i] == L'+' || value[i] == L'-')) negative = value[i++] == L'-';
    int size = 0;
    // Digits stop counting once size exceeds kMaxSize. The largest value reached is 128 * 10 + 9 =
    // 1289, so a long digit string cannot overflow before the cut to 128.
    for (; i < value.size() && value[i] >= L'0' && value[i] <= L'9'; ++i)
        if (size <= CHtmlString::kMaxSize) size = size * 10 + (value[i] - L'0');
    if (size > CHtmlString::kMaxSize) size = CHtmlString::kMaxSize;
    return negative ? -size : size;
}

COLORREF GetColorAttr(const std::wstring& tag, const std::wstring& folded) {
    const size_t at = folded.find(L"color=");
    if (at == std::wstring::npos) return 0;
    size_t start = at + 6;
    // The quote is optional: "color='-1'" and "color=-1>" both yield "-1".
    if (start < tag.size() && tag[start] == L'\'') ++start;
    size_t stop = tag.find_first_of(L"' >", start);
    // A tag cut at kTagWindow may lack an end mark; the value is then the rest of the tag.
    if (stop == std::wstring::npos) stop = tag.size();
    return ArgbToColorRef(ColorFromHtml(tag.substr(start, stop - start))) & 0x00FFFFFFu;
}

CHARFORMAT2W InitialFormat() {
    CHARFORMAT2W cf{};
    cf.cbSize = 116;
    cf.dwMask = kItemMask;
    // In points, not in the twips that RunToHtml receives; it holds until an element gives a size.
    cf.yHeight = 10;
    SetFaceName(cf, L"宋体");
    return cf;
}

THtmlItem FontItem(const CHARFORMAT2W& cf) {
    THtmlItem item;
    item.nType = HTML_ITEM_FONT;
    item.cf = cf;
    return item;
}

THtmlItem TextItem(int type, std::wstring text) {
    THtmlItem item;
    item.nType = type;
    item.strText = std::move(text);
    return item;
}

// Link grammar: a start, then host (letters, digits, "-"; at least one), an optional port (":" and letters or
// digits), an optional "/", then a path.
bool IsHostChar(wchar_t c) {
    return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') || c == L'-';
}
bool IsAlnum(wchar_t c) { return IsHostChar(c) && c != L'-'; }
bool IsPathChar(wchar_t c) {
    if (IsHostChar(c)) return true;
    switch (c) {
        case L'.': case L'_': case L'?': case L',': case L'\'': case L'/': case L'+': case L'&': case L';':
        case L'%': case L'$': case L'#': case L'=': case L'~': case L'@':
            return true;
        default:
            return false;
    }
}

bool StartsFolded(const std::wstring& s, size_t at, const wchar_t* key) {
    for (size_t k = 0; key[k] != L'\0'; ++k)
        if (at + k >= s.size() || AsciiLower(s[at + k]) != key[k]) return false;
    return true;
}

// The end of a link starting at 'at', or 0 when none starts there.
size_t LinkEnd(const std::wstring& s, size_t at) {
    static const wchar_t* const kStarts[] = {L"http://", L"https://", L"ftp://", L"www.", L"mailto:"};
    for (const wchar_t* start : kStarts) {
        if (!StartsFolded(s, at, start)) continue;
        size_t i = at + std::char_traits<wchar_t>::length(start);
        const size_t host = i;
        while (i < s.size() && IsHostChar(s[i])) ++i;
        if (i == host) continue;
        if (i < s.size() && s[i] == L':') {
            ++i;
            while (i < s.size() && IsAlnum(s[i])) ++i;
        }
        while (i < s.size() && IsPathChar(s[i])) ++i;  // the optional "/" is a path character too
        return i;
    }
    // 0 is free to mean none, because a link's end lies past its start and at least one host
    // character.
    return 0;
}

}  // namespace

// Escaped text holds no "<" or ">", so FindTextRun later sees one unbroken run. "&" is escaped as
// well: a typed "&lt;" becomes "&amp;lt;" and Unescape brings it back as typed.
std::wstring CHtmlString::Escape(const std::wstring& text) {
    std::wstring out;
    out.reserve(text.size());
    for (wchar_t c : text) {
        switch (c) {
            case L'&': out += L"&amp;"; break;
            case L'"': out += L"&quot;"; break;
            case L'<': out += L"&lt;"; break;
            case L'>': out += L"&gt;"; break;
            default: out += c; break;
        }
    }
    return out;
}

std::wstring CHtmlString::Unescape(const std::wstring& text) {
    // The four references never overlap and none of their results forms another, so one pass gives what
    // replacing &quot;, &lt;, &gt; and last &amp; one after the other gives.
    static const struct {
        const wchar_t* entity;
        size_t length;
        wchar_t c;
    } kEntities[] = {{L"&quot;", 6, L'"'}, {L"&lt;", 4, L'<'}, {L"&gt;", 4, L'>'}, {L"&amp;", 5, L'&'}};
    std::wstring out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        bool replaced = false;
        if (text[i] == L'&') {
            for (const auto& e : kEntities) {
                // compare clips the length at the end of the text, so a cut-off reference such as
                // "&am" is unequal and is copied as it stands.
                if (text.compare(i, e.length, e.entity) == 0) {
                    out += e.c;
                    i += e.length;
                    replaced = true;
                    break;
                }
            }
        }
        if (!replaced) out += text[i++];
    }
    return out;
}

std::wstring CHtmlString::FilterAngleBracket(const std::wstring& text) {
    if (text.empty()) return {};
    try {
        // Removing one such tag never breaks another (two cannot overlap), so removing them in any order ends in
        // the same text; one pass removes each as its ">" arrives. open holds the "<" still open in out, each
        // followed only by characters other than "<" and ">".
        std::wstring out;
        out.reserve(text.size());
        std::vector<size_t> open;
        for (wchar_t c : text) {
            if (c == L'<') {
                open.push_back(out.size());
                out += c;
            } else if (c == L'>') {
                // More than 1 means that something follows the "<". For "<a<b>>" open holds 0 and
                // 2: the first ">" cuts out back to "<a", the second to nothing.
                if (!open.empty() && out.size() - open.back() > 1) {
                    out.resize(open.back());
                    open.pop_back();
                } else {
                    // "<>" or a lone ">": no "<" before it can start a tag any more.
                    open.clear();
                    out += c;
                }
            } else {
                out += c;
            }
        }
        return out;
    } catch (const std::exception&) {
        // An exception here, such as a failed allocation, ends in an empty string and does not
        // reach ParseHtml.
        ZQLOG_ERROR(L"FilterAngleBracket: strParam length : [%u].", static_cast<unsigned>(text.size()));
        return {};
    }
}

int CHtmlString::SplitLinks(const std::wstring& text, HtmlItemQueue& queue) {
    size_t pending = 0;
    for (size_t i = 0; i < text.size();) {
        const size_t end = LinkEnd(text, i);
        if (end == 0) {
            ++i;
            continue;
        }
        if (i > pending) queue.push_back(TextItem(HTML_ITEM_TEXT, text.substr(pending, i - pending)));
        queue.push_back(TextItem(HTML_ITEM_LINK, text.substr(i, end - i)));
        i = pending = end;
    }
    if (pending < text.size()) queue.push_back(TextItem(HTML_ITEM_TEXT, text.substr(pending)));
    return 1;
}

int CHtmlString::ReplaceEmoticons(const std::wstring& text, HtmlItemQueue& queue, size_t& budget) {
    std::vector<TTextRun> runs;
    // The caller's budget goes in by address, so one count can serve all the text items of a
    // message.
    if (!SplitEmoticonRuns(text, runs, &budget)) return 0;
    for (TTextRun& run : runs)
        queue.push_back(TextItem(run.nType == kRunEmotion ? HTML_ITEM_EMOTION : HTML_ITEM_TEXT, std::move(run.strText)));
    return 1;
}

int CHtmlString::ReplaceEmoticons(const std::wstring& text, HtmlItemQueue& queue) {
    // A call from outside starts with a full budget; ParseHtml passes its own through the other
    // overload.
    size_t budget = kMaxEmoticons;
    return ReplaceEmoticons(text, queue, budget);
}

void CHtmlString::ExpandEmoticons(HtmlItemQueue& queue, size_t& budget) {
    while (!queue.empty()) {
        THtmlItem item = std::move(queue.front());
        queue.pop_front();
        // Fonts and links pass through whole, so a shortcut inside a link stays part of the link.
        // The order must be kept, as a font item stands before the text it formats.
        if (item.nType != HTML_ITEM_TEXT) {
            m_items.push_back(std::move(item));
            continue;
        }
        HtmlItemQueue split;
        ReplaceEmoticons(item.strText, split, budget);
        for (THtmlItem& piece : split) m_items.push_back(std::move(piece));
    }
}

void CHtmlString::ExpandEmoticons(HtmlItemQueue& queue) {
    size_t budget = kMaxEmoticons;
    ExpandEmoticons(queue, budget);
}

std::wstring CHtmlString::RunToHtml(const std::wstring& text, const CHARFORMAT2W& cf) {
    if (text.empty()) return {};
    // Bounded by LF_FACESIZE in case the name fills the array without a terminator.
    size_t faceLength = 0;
    while (faceLength < LF_FACESIZE && cf.szFaceName[faceLength] != L'\0') ++faceLength;
    // Signed, so an ARGB value with its top bit set prints as a negative number: 0xFF000000
    // becomes -16777216.
    const int color = static_cast<int>(ColorRefToArgb(cf.crTextColor));
    std::wstring out = L"<Font Face='";
    out.append(cf.szFaceName, faceLength);
    // yHeight is in twips here, 20 to the point: 240 gives 12, and 210 is rounded down to 10.
    out += L"' Color='" + std::to_wstring(color) + L"' Size='" + std::to_wstring(cf.yHeight / 20) + L"'>";
    static const struct {
        DWORD bit;
        const wchar_t* open;
        const wchar_t* close;
    } kEffects[] = {{CFE_BOLD, L"<B>", L"</B>"}, {CFE_ITALIC, L"<I>", L"</I>"},
                    {CFE_UNDERLINE, L"<U>", L"</U>"}, {CFE_STRIKEOUT, L"<S>", L"</S>"}};
    for (const auto& e : kEffects)
        if (cf.dwEffects & e.bit) out += e.open;
    out += Escape(text);
    // Closes in reverse order so that the tags nest, as in "<B><I>x</I></B>". 4 is the number of
    // entries in kEffects and must change with it.
    for (size_t k = 4; k-- > 0;)
        if (cf.dwEffects & kEffects[k].bit) out += kEffects[k].close;
    out += L"</Font>";
    return out;
}

bool CHtmlString::ParseHtml(const std::wstring& markup) {
    // Outlives the single element: a missing size leaves the previous one in force, while colour
    // and effects are set anew.
    CHARFORMAT2W d = InitialFormat();
    Element e;
    // Without an element the text goes out raw, with no font item before it and no search for
    // links or emoticons.
    if (!FindElement(markup, 0, e)) {
        m_items.push_back(TextItem(HTML_ITEM_TEXT, markup));
        return true;
    }
    // Whether the message closes each effect anywhere, learnt once.
    const DWORD closed = EffectTagsIn(markup, 0, markup.size(), true);
    size_t budget = kMaxEmoticons;
    size_t pos = 0;
    // Text outside elements gets no effects and colour 0 but keeps the face and size last in
    // force. It is filtered, not unescaped or split.
    auto plainText = [&](size_t from, size_t to) {
        d.dwEffects &= ~kEffectBits;
        d.crTextColor = 0;
        m_items.push_back(FontItem(d));
        m_items.push_back(TextItem(HTML_ITEM_TEXT, FilterAngleBracket(markup.substr(from, to - from))));
    };
    do {
        if (e.begin > pos) plainText(pos, e.begin);
        // Must come before the continue below, which jumps to the loop condition: the search there
        // starts at pos and would find the same element again.
        pos = e.end;
        size_t runBegin = 0, runEnd = 0;
        if (!FindTextRun(markup, e, runBegin, runEnd)) continue;

        // Effect tags count anywhere in the element, also after its first run.
        d.dwEffects = (d.dwEffects & ~kEffectBits) | (EffectTagsIn(markup, e.begin, e.end, false) & closed);
        const std::wstring tag = markup.substr(e.begin, std::min(e.tagEnd + 1 - e.begin, kTagWindow));
        std::wstring folded = tag;
        for (wchar_t& c : folded) c = AsciiLower(c);
        SetFaceName(d, GetFaceAttr(tag, folded));
        const int size = GetSizeAttr(tag, folded);
        if (size > 0) d.yHeight = size;
        d.crTextColor = GetColorAttr(tag, folded);

        HtmlItemQueue pieces;
        pieces.push_back(FontItem(d));
        // Unescaping comes after the run is found, so an escaped "<" is not taken for a tag, and
        // before the link search, so "&amp;" in a link is a plain "&" again.
        SplitLinks(Unescape(markup.substr(runBegin, runEnd - runBegin)), pieces);
        ExpandEmoticons(pieces, budget);
        // Starts at the "<" that ended the run. "</B></Font>" filters to nothing, but from
        // "</B>b</Font>" the "b" remains and follows under the same font item.
        std::wstring tail = FilterAngleBracket(markup.substr(runEnd, e.end - runEnd));
        if (!tail.empty()) m_items.push_back(TextItem(HTML_ITEM_TEXT, std::move(tail)));
    } while (pos < markup.size() && FindElement(markup, pos, e));
    // Also covers a last "<Font" that is never completed.
    if (pos < markup.size()) plainText(pos, markup.size());
    return true;
}

int CHtmlString::PopItem(THtmlItem& item) {
    if (m_items.empty()) return 0;
    item = std::move(m_items.front());
    m_items.pop_front();
    return 1;
}

bool CHtmlString::GetPlainText(const std::wstring& markup, std::wstring& out) const {
    Element e;
    // The same element and run search as in ParseHtml, but text between elements and after an
    // element's first run is left out.
    if (!FindElement(markup, 0, e)) {
        out += markup;
        return true;
    }
    do {
        size_t runBegin = 0, runEnd = 0;
        if (FindTextRun(markup, e, runBegin, runEnd)) out += Unescape(markup.substr(runBegin, runEnd - runBegin));
    } while (FindElement(markup, e.end, e));
    return true;
}
