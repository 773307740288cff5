#include "zqlib/biz/tagparser/TagParser.h"

#include <algorithm>
#include <deque>
#include <optional>
#include <string_view>
#include <unordered_map>

namespace zqtagparser {
namespace {

using Token = std::wstring_view;

constexpr Token kStartMarker = L"<";
constexpr Token kEndMarker = L"</";
constexpr Token kCloseMarker = L">";
constexpr Token kSelfCloseMarker = L"/>";
constexpr Token kValueMarker = L"=";

constexpr std::wstring_view kScriptMarkers[] = {L"[DROVO-SCRIPT-LT]", L"[DROVO-SCRIPT-GT]", L"[DROVO-SCRIPT-CR]",
                                                L"[DROVO-SCRIPT-LF]"};
constexpr wchar_t kScriptMarked[] = {L'<', L'>', L'\r', L'\n'};
// While the parser works, a marked character inside a block is held as one of these values (above U+10FFFF, so
// no text holds them) instead of its 17-character marker: no step treats either form specially, and a block of
// such characters no longer grows seventeenfold. Tokens other than texts get the markers back.
constexpr wchar_t kScriptCodes[] = {static_cast<wchar_t>(0x110000), static_cast<wchar_t>(0x110001),
                                    static_cast<wchar_t>(0x110002), static_cast<wchar_t>(0x110003)};
constexpr std::wstring_view kScriptCodeSet(kScriptCodes, 4);

bool IsScriptCode(wchar_t c) { return c >= kScriptCodes[0] && c <= kScriptCodes[3]; }

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n'; }
bool IsQuote(wchar_t c) { return c == L'"' || c == L'\''; }

// The characters of s at p, lower-cased, equal pattern (lower case); the caller has checked the length.
bool MatchesLowered(const std::wstring& s, size_t p, std::wstring_view pattern) {
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (ToLowerCaseChar(s[p + i]) != pattern[i]) return false;
    }
    return true;
}

bool IsKnownElementName(const std::wstring& lowered) {
    static constexpr std::wstring_view kKnown[] = {L"font", L"a", L"img", L"b", L"i", L"u", L"s", L"object"};
    return std::find(std::begin(kKnown), std::end(kKnown), lowered) != std::end(kKnown);
}

// Comments and declarations share one procedure: a run from open through the next close is dropped; quoted runs
// inside tags are copied whole; an unterminated run or quote drops the rest of the input. The input is given back
// unchanged (moved, not copied) when nothing is dropped.
bool StripRuns(const std::wstring& input, std::wstring_view open, std::wstring_view close, std::wstring& out) {
    const size_t n = input.size();
    out.clear();
    size_t kept = 0;  // input from here on is copied to out once something after it is dropped
    bool dropped = false;
    const auto drop = [&](size_t from, size_t to) {
        out.append(input, kept, from - kept);
        kept = to;
        dropped = true;
    };
    bool inTag = false;
    size_t p = 0;
    while (p < n) {
        // Everything up to the next character that matters stays as it stands.
        const size_t next = input.find_first_of(inTag ? L"<>\"'" : L"<>", p);
        if (next == std::wstring::npos) break;
        p = next;
        const wchar_t c = input[p];
        if (p + open.size() < n && input.compare(p, open.size(), open) == 0) {
            const size_t end = input.find(close, p + open.size());
            if (end == std::wstring::npos) {
                drop(p, n);
                break;
            }
            drop(p, end + close.size());
            p = end + close.size();
        } else if (c == L'<') {
            inTag = true;
            ++p;
        } else if (c == L'>') {
            inTag = false;
            ++p;
        } else {
            const size_t end = input.find(c, p + 1);
            if (end == std::wstring::npos) {
                drop(p, n);
                break;
            }
            p = end + 1;
        }
    }
    if (!dropped) return false;
    out.append(input, kept, std::wstring::npos);
    return true;
}

// The tokens of a text, made as the builder reads them: it looks a few tokens ahead and lets go of those it has
// passed, so that the tokens of a long markup are never all held at once.
class CTokenReader {
public:
    explicit CTokenReader(const std::wstring& s) : m_s(s), m_n(s.size()) {}

    // The token i places after the current one; null past the last token.
    const Token* Peek(size_t i) {
        while (m_tokens.size() <= i && m_p < m_n) Step();
        return i < m_tokens.size() ? &m_tokens[i] : nullptr;
    }
    // Passes over count tokens (fewer when the text ends first).
    void Skip(size_t count) {
        for (; count > 0 && Peek(0) != nullptr; --count) m_tokens.pop_front();
    }

private:
    enum class State { Text, EndTag, TagName, AttrName, AttrValue };

    void SkipBlanks() {
        while (m_p < m_n && IsBlank(m_s[m_p])) ++m_p;
    }
    // Emits the run from p up to the first character for which stop is true (possibly empty).
    template <typename Stop>
    void EmitRun(Stop stop) {
        const size_t start = m_p;
        while (m_p < m_n && !stop(m_s[m_p])) ++m_p;
        m_tokens.emplace_back(m_s.data() + start, m_p - start);
    }
    bool AtSelfClose() const { return m_p + 1 < m_n && m_s[m_p] == L'/' && m_s[m_p + 1] == L'>'; }
    // Ends the tag at "/>" or ">" (emitting its marker and returning to text); false when neither stands at p.
    bool EndTag() {
        if (AtSelfClose()) {
            m_tokens.push_back(kSelfCloseMarker);
            m_p += 2;
        } else if (m_p < m_n && m_s[m_p] == L'>') {
            m_tokens.push_back(kCloseMarker);
            ++m_p;
        } else {
            return false;
        }
        m_state = State::Text;
        return true;
    }

    // One step of the state machine; it emits tokens or moves on.
    void Step() {
        const std::wstring& s = m_s;
        const size_t n = m_n;
        size_t& p = m_p;
        const size_t before = p;
        const State stateBefore = m_state;
        switch (m_state) {
            case State::Text:
                if (p + 2 < n && s[p] == L'<' && s[p + 1] == L'/') {
                    m_tokens.push_back(kEndMarker);
                    m_state = State::EndTag;
                    p += 2;
                } else if (s[p] == L'<') {
                    m_tokens.push_back(kStartMarker);
                    m_state = State::TagName;
                    ++p;
                } else {
                    const size_t next = s.find(L'<', p + 1);
                    const size_t end = next == std::wstring::npos ? n : next;
                    m_tokens.emplace_back(s.data() + p, end - p);
                    p = end;
                }
                break;
            case State::EndTag:
                SkipBlanks();
                EmitRun([](wchar_t c) { return IsBlank(c) || c == L'>'; });
                SkipBlanks();
                if (p < n && s[p] == L'>') {
                    m_tokens.push_back(kCloseMarker);
                    m_state = State::Text;
                    ++p;
                }
                break;
            case State::TagName:
                SkipBlanks();
                EmitRun([](wchar_t c) { return IsBlank(c) || c == L'/' || c == L'>'; });
                SkipBlanks();
                if (!EndTag()) m_state = State::AttrName;
                break;
            case State::AttrName:
                SkipBlanks();
                EmitRun([](wchar_t c) { return IsBlank(c) || c == L'/' || c == L'>' || c == L'='; });
                SkipBlanks();
                if (EndTag()) break;
                if (p < n && s[p] == L'=') {
                    m_tokens.push_back(kValueMarker);
                    m_state = State::AttrValue;
                    ++p;
                } else if (p < n && s[p] == L'/') {
                    ++p;
                }
                break;
            case State::AttrValue:
                SkipBlanks();
                if (p < n && IsQuote(s[p])) {
                    const size_t end = s.find(s[p], p + 1);
                    if (end == std::wstring::npos) {
                        // The rest of the input without its last character.
                        const size_t start = p + 1;
                        m_tokens.emplace_back(s.data() + std::min(start, n), n - 1 > start ? n - 1 - start : 0);
                        p = n;
                    } else {
                        m_tokens.emplace_back(s.data() + p + 1, end - p - 1);
                        p = end + 1;
                    }
                } else {
                    EmitRun([](wchar_t c) { return IsBlank(c) || c == L'/' || c == L'>'; });
                    SkipBlanks();
                }
                if (!EndTag()) m_state = State::AttrName;
                break;
        }
        // Every state consumes input or moves on; this only guards the loop against a step that did neither.
        if (p == before && m_state == stateBefore) ++p;
    }

    const std::wstring& m_s;
    const size_t m_n;
    size_t m_p = 0;
    State m_state = State::Text;
    std::deque<Token> m_tokens;
};

// The builder's view of the top-level list: which elements are still open (no children, neither self-closing
// nor closed) by lower-cased name, and how deep each node nests, so that finding the element an end tag closes
// and the depth the close would give take logarithmic time instead of a walk over the list. At most kMaxOpenTags
// elements are open at once; the last text is held until the next node, so that it can take the text after a
// dropped start tag.
class CTopLevelList {
public:
    CTopLevelList() { m_slots.reserve(64); }

    CTagNodeCollection& Nodes() {
        Flush();
        return m_nodes;
    }

    void AddText(std::wstring text) {
        if (m_pending && m_joinNext) {
            m_pending->append(text);
        } else {
            Flush();
            m_pending = std::move(text);
        }
        m_joinNext = false;
    }

    // Adds the element; false when it would be open while kMaxOpenTags elements are. It is then left out, and a
    // text right before it takes the text right after it (neither changes the text of the list).
    bool AddElement(const std::shared_ptr<CTagElement>& element, bool open) {
        if (open && m_openCount >= kMaxOpenTags) {
            m_joinNext = m_pending.has_value();
            return false;
        }
        Flush();
        m_nodes.Add(element);
        int nameId = -1;
        if (open) {
            nameId = NameId(ToLowerCase(element->GetName()));
            m_open[static_cast<size_t>(nameId)].push_back(m_slots.size());
            ++m_openCount;
        }
        Push(nameId, 1);
        return true;
    }

    // Index of the last open element of that name, or -1.
    int FindOpenElement(const std::wstring& name) {
        Flush();
        const auto found = m_nameIds.find(ToLowerCase(name));
        if (found == m_nameIds.end()) return -1;
        const auto& open = m_open[static_cast<size_t>(found->second)];
        return open.empty() ? -1 : static_cast<int>(open.back());
    }

    // Closes the open element at index over everything after it, unless that would nest deeper than the limit.
    void CloseElement(size_t index) {
        const size_t first = index + 1;
        // The deepest node after the index is the first suffix maximum at or after it.
        const auto leader = std::lower_bound(m_leaders.begin(), m_leaders.end(), first);
        const int depth = 1 + (leader == m_leaders.end() ? 0 : m_slots[*leader].depth);
        if (depth > kMaxTagDepth) return;
        auto element = std::static_pointer_cast<CTagElement>(m_nodes.GetAt(index));
        for (size_t i = m_slots.size(); i-- > index;) {
            if (m_slots[i].nameId < 0) continue;
            m_open[static_cast<size_t>(m_slots[i].nameId)].pop_back();
            --m_openCount;
        }
        m_slots.resize(index);
        while (!m_leaders.empty() && m_leaders.back() >= index) m_leaders.pop_back();
        m_nodes.CloseElement(first, element);
        element->SetDepth(depth);
        Push(-1, depth);
    }

private:
    struct Slot {
        int nameId;  // the open element's name, -1 for anything else
        int depth;   // levels of elements in the node (0 for text)
    };

    int NameId(const std::wstring& lowered) {
        const auto [it, added] = m_nameIds.emplace(lowered, static_cast<int>(m_open.size()));
        if (added) m_open.emplace_back();
        return it->second;
    }

    void Flush() {
        if (!m_pending) return;
        m_nodes.Add(std::make_shared<CTagTextNode>(std::move(*m_pending)));
        m_pending.reset();
        m_joinNext = false;
        Push(-1, 0);
    }

    void Push(int nameId, int depth) {
        // Leaders are the indices deeper than everything after them, in increasing index order.
        while (!m_leaders.empty() && m_slots[m_leaders.back()].depth <= depth) m_leaders.pop_back();
        m_leaders.push_back(m_slots.size());
        m_slots.push_back({nameId, depth});
    }

    CTagNodeCollection m_nodes;
    std::vector<Slot> m_slots;
    std::vector<size_t> m_leaders;
    std::unordered_map<std::wstring, int> m_nameIds;
    std::vector<std::vector<size_t>> m_open;
    int m_openCount = 0;
    std::optional<std::wstring> m_pending;  // the last text, not yet a node
    bool m_joinNext = false;                // a start tag after the pending text was left out
};

// Appends text with each marked character replaced by its marker, or with codes by its kScriptCodes value.
void AppendEscaped(std::wstring& out, std::wstring_view text, bool codes) {
    for (wchar_t c : text) {
        const wchar_t* found = std::find(std::begin(kScriptMarked), std::end(kScriptMarked), c);
        if (found == std::end(kScriptMarked)) {
            out += c;
        } else if (codes) {
            out += kScriptCodes[found - std::begin(kScriptMarked)];
        } else {
            out += kScriptMarkers[found - std::begin(kScriptMarked)];
        }
    }
}

// The blocks' marked characters become markers, or with codes the kScriptCodes values. The result goes to out;
// false when the input holds no block (the input is then the result).
bool EscapeBlocks(const std::wstring& input, const std::wstring& tag, bool codes, std::wstring& out) {
    const size_t n = input.size();
    const size_t l = tag.size();
    const std::wstring open = L"<" + tag;
    const std::wstring close = L"</" + tag + L">";
    size_t p = 0;
    // A block starts only at "<" and the tag name in either case.
    while ((p = input.find(L'<', p)) != std::wstring::npos && !(p + l + 1 < n && MatchesLowered(input, p, open))) {
        ++p;
    }
    out.clear();
    if (p == std::wstring::npos) return false;
    // Only a block that runs to the end grows the text (by its end tag), unless markers replace characters.
    out.reserve(n + l + 3);
    out.append(input, 0, p);
    while (p < n) {
        // Characters are copied up to the next "<", the only place a block can start.
        const size_t next = input.find(L'<', p);
        if (next == std::wstring::npos) {
            out.append(input, p, std::wstring::npos);
            break;
        }
        out.append(input, p, next - p);
        p = next;
        if (!(p + l + 1 < n && MatchesLowered(input, p, open))) {
            out += input[p++];
            continue;
        }
        // The start tag is copied as it stands; quoted values may hold ">".
        bool ended = false;
        bool selfClosing = false;
        while (p < n && !ended) {
            const wchar_t c = input[p];
            if (c == L'>') {
                out += c;
                ++p;
                ended = true;
            } else if (c == L'/' && p + 1 < n && input[p + 1] == L'>') {
                out += L"/>";
                p += 2;
                ended = selfClosing = true;
            } else if (IsQuote(c)) {
                const size_t end = input.find(c, p + 1);
                if (end == std::wstring::npos) {
                    out.append(input, p, std::wstring::npos);
                    return true;
                }
                out.append(input, p, end + 1 - p);
                p = end + 1;
            } else {
                out += c;
                ++p;
            }
        }
        if (!ended) return true;
        if (selfClosing) continue;
        size_t q = p;
        while (q + l + 3 < n && !MatchesLowered(input, q, close)) ++q;
        AppendEscaped(out, std::wstring_view(input).substr(p, q - p), codes);
        out += close;
        // Without an end tag before the last L + 3 characters, those are copied as they stand.
        p = q + l + 3 < n ? q + l + 3 : q;
    }
    return true;
}

// A text token as the tree holds it: each marker and, with codes, each kScriptCodes value becomes its character,
// in one pass (markers cannot overlap, and no replaced character forms part of one).
std::wstring UnescapedText(std::wstring_view text, bool codes) {
    constexpr std::wstring_view kPrefix = L"[DROVO-SCRIPT-";
    // Where a marker or a code value may stand.
    static constexpr wchar_t kStops[] = {L'[', kScriptCodes[0], kScriptCodes[1], kScriptCodes[2], kScriptCodes[3]};
    const std::wstring_view kTextStops(kStops, codes ? std::size(kStops) : 1);
    std::wstring out;
    out.reserve(text.size());
    size_t start = 0;  // text from here on is still to be copied
    for (size_t at = text.find_first_of(kTextStops); at != std::wstring_view::npos;
         at = text.find_first_of(kTextStops, at)) {
        size_t length = 1;
        size_t marker = 0;
        if (codes && IsScriptCode(text[at])) {
            marker = static_cast<size_t>(text[at] - kScriptCodes[0]);
        } else {
            while (marker < std::size(kScriptMarkers) && text.substr(at, kScriptMarkers[marker].size()) !=
                                                             kScriptMarkers[marker]) {
                ++marker;
            }
            if (marker == std::size(kScriptMarkers) || text.substr(at, kPrefix.size()) != kPrefix) {
                ++at;
                continue;
            }
            length = kScriptMarkers[marker].size();
        }
        out.append(text, start, at - start);
        out += kScriptMarked[marker];
        at += length;
        start = at;
    }
    out.append(text, start, std::wstring_view::npos);
    return out;
}

// A name or value token: with codes, kScriptCodes values get their markers back, as the blocks' characters were
// before.
std::wstring TokenText(std::wstring_view token, bool codes) {
    if (!codes || token.find_first_of(kScriptCodeSet) == std::wstring_view::npos) return std::wstring(token);
    std::wstring out;
    out.reserve(token.size() + 32);
    for (wchar_t c : token) {
        if (IsScriptCode(c)) {
            out += kScriptMarkers[static_cast<size_t>(c - kScriptCodes[0])];
        } else {
            out += c;
        }
    }
    return out;
}

// Appends the filtered form of nodes to out, a list without owner: parent links stay as they are.
void FilterInto(const CTagNodeCollection& nodes, CTagNodeCollection& out) {
    for (const auto& node : nodes.GetNodes()) {
        if (!node->IsElement()) {
            out.Add(node);
            continue;
        }
        auto& element = static_cast<CTagElement&>(*node);
        if (IsKnownElementName(ToLowerCase(element.GetName()))) {
            CTagNodeCollection children;
            FilterInto(element.GetChildren(), children);
            element.GetChildren() = std::move(children);
            out.Add(node);
        } else {
            FilterInto(element.GetChildren(), out);
        }
    }
}

// The characters of the name token, lower-cased as element names are, spell "script" or "style".
bool IsScriptOrStyleName(Token name) {
    const auto is = [name](std::wstring_view lowered) {
        if (name.size() != lowered.size()) return false;
        for (size_t i = 0; i < name.size(); ++i) {
            if (ToLowerCaseChar(name[i]) != lowered[i]) return false;
        }
        return true;
    };
    return is(L"script") || is(L"style");
}

// Reads markup as the builder does and hands each step to sink: StartTag(name), Attribute(name, value or null),
// EndOfStartTag(selfClosing), EndTag(name) and Text(text). Names and values come as tokens, for the sink to turn
// into texts with TokenText(token, codes) when it keeps them.
template <typename Sink>
void ReadMarkup(const std::wstring& markup, Sink& sink) {
    // A text holding the code values themselves (no Unicode text does) has its blocks marked as they stand.
    const bool codes = markup.find_first_of(kScriptCodeSet) == std::wstring::npos;
    sink.codes = codes;
    // Each step reads the last step's result that changed the text (the markup itself at first), so that markup
    // without blocks, comments or declarations is not copied at all.
    std::wstring changed, next;
    const std::wstring* s = &markup;
    const auto step = [&](bool changedNow) {
        if (!changedNow) return;
        changed.swap(next);
        std::wstring().swap(next);
        s = &changed;
    };
    step(EscapeBlocks(*s, L"script", codes, next));
    step(EscapeBlocks(*s, L"style", codes, next));
    step(StripRuns(*s, L"<!--", L"-->", next));
    step(StripRuns(*s, L"<!", L">", next));
    // A text cut short inside a block can end with a marked character: its marker stands there in full, so that
    // a quoted value running to the end loses the marker's last character, as with markers throughout.
    if (codes && s == &changed && !changed.empty() && IsScriptCode(changed.back())) {
        const auto marker = static_cast<size_t>(changed.back() - kScriptCodes[0]);
        changed.pop_back();
        changed += kScriptMarkers[marker];
    }
    CTokenReader tokens(*s);
    // The last start tag read names a script or style element, and no end tag or self-closing tag came since:
    // its texts keep their entity references.
    bool inScript = false;
    for (const Token* token; (token = tokens.Peek(0)) != nullptr;) {
        if (*token == kStartMarker) {
            const Token* name = tokens.Peek(1);
            if (name == nullptr) break;
            sink.StartTag(*name);
            inScript = IsScriptOrStyleName(*name);
            tokens.Skip(2);
            const Token* at = nullptr;
            while ((at = tokens.Peek(0)) != nullptr && *at != kCloseMarker && *at != kSelfCloseMarker) {
                const Token attribute = *at;
                const Token* next = tokens.Peek(1);
                if (next != nullptr && *next == kValueMarker) {
                    sink.Attribute(attribute, tokens.Peek(2));
                    tokens.Skip(3);
                } else {
                    // A name that is the last token is dropped.
                    static constexpr Token kNoValue;
                    if (next != nullptr) sink.Attribute(attribute, &kNoValue);
                    tokens.Skip(1);
                }
            }
            const bool selfClosing = at != nullptr && *at == kSelfCloseMarker;
            sink.EndOfStartTag(selfClosing);
            if (selfClosing) inScript = false;
            tokens.Skip(1);  // the ">" or "/>", if any
        } else if (*token == kCloseMarker) {
            tokens.Skip(1);
        } else if (*token == kEndMarker) {
            const Token* name = tokens.Peek(1);
            if (name == nullptr) break;
            sink.EndTag(*name);
            // The tokens up to and including the next ">" are passed over.
            tokens.Skip(1);
            for (const Token* passed; (passed = tokens.Peek(0)) != nullptr;) {
                const bool end = *passed == kCloseMarker;
                tokens.Skip(1);
                if (end) break;
            }
            inScript = false;
        } else {
            std::wstring text = UnescapedText(*token, codes);
            if (!inScript && text.find(L'&') != std::wstring::npos) text = UnescapeXmlText(text);
            sink.Text(std::move(text));
            tokens.Skip(1);
        }
    }
}

// Builds the top-level list of the document.
struct CTreeSink {
    bool codes = true;
    CTopLevelList list;
    std::shared_ptr<CTagElement> element;  // the element whose start tag is being read

    void StartTag(Token name) { element = CreateTagElement(TokenText(name, codes)); }
    // A value of null (the name and "=" end the text) is an empty value.
    void Attribute(Token name, const Token* value) {
        const std::wstring text = value != nullptr ? TokenText(*value, codes) : std::wstring();
        element->GetAttributes().Add(std::make_shared<CTagAttribute>(TokenText(name, codes), UnescapeXmlText(text)));
    }
    void EndOfStartTag(bool selfClosing) {
        list.AddElement(element, !selfClosing);
        if (selfClosing) element->SetSelfClosing(true);
        element.reset();
    }
    void EndTag(Token name) {
        const int index = list.FindOpenElement(TokenText(name, codes));
        if (index != -1) list.CloseElement(static_cast<size_t>(index));
    }
    void Text(std::wstring text) { list.AddText(std::move(text)); }
};

// Keeps only the texts, in order: the plain text of the document and of its filtered list alike, since neither
// an element left out, a close skipped at the depth limit nor the filter changes which texts there are or their
// order.
struct CTextSink {
    bool codes = true;
    std::wstring text;

    void StartTag(Token) {}
    void Attribute(Token, const Token*) {}
    void EndOfStartTag(bool) {}
    void EndTag(Token) {}
    void Text(const std::wstring& piece) { text += piece; }
};

}  // namespace

std::wstring CTagParserImpl::EscapeScriptBlocks(const std::wstring& input, const std::wstring& tag) {
    std::wstring out;
    return EscapeBlocks(input, tag, false, out) ? out : input;
}

std::wstring CTagParserImpl::EscapeScriptText(const std::wstring& text) {
    // One pass does what the four replacements in turn do: no marker holds a replaced character.
    if (text.find_first_of(L"<>\r\n") == std::wstring::npos) return text;
    std::wstring out;
    out.reserve(text.size() + 32);
    AppendEscaped(out, text, false);
    return out;
}

std::wstring CTagParserImpl::UnescapeScriptText(const std::wstring& text) { return UnescapedText(text, false); }

std::wstring CTagParserImpl::StripComments(const std::wstring& input) {
    std::wstring out;
    return StripRuns(input, L"<!--", L"-->", out) ? out : input;
}

std::wstring CTagParserImpl::StripDeclarations(const std::wstring& input) {
    std::wstring out;
    return StripRuns(input, L"<!", L">", out) ? out : input;
}

std::vector<std::wstring> CTagParserImpl::Tokenize(const std::wstring& input) {
    std::vector<std::wstring> tokens;
    CTokenReader reader(input);
    for (const Token* token; (token = reader.Peek(0)) != nullptr; reader.Skip(1)) tokens.emplace_back(*token);
    return tokens;
}

CTagNodeCollection CTagParserImpl::BuildNodes(const std::wstring& markup) const {
    CTreeSink sink;
    ReadMarkup(markup, sink);
    return std::move(sink.list.Nodes());
}

std::wstring MarkupText(const std::wstring& markup) {
    CTextSink sink;
    ReadMarkup(markup, sink);
    if (sink.text.capacity() > 2 * sink.text.size()) sink.text.shrink_to_fit();
    return std::move(sink.text);
}

CTagNodeCollection FilterNodes(const CTagNodeCollection& nodes) {
    CTagNodeCollection filtered;
    FilterInto(nodes, filtered);
    return filtered;
}

void CTagParser::Parse() {
    m_parsed = true;
    m_document.reset();
    m_nodes.Clear();
}

void CTagParser::Build() const {
    if (!m_parsed || m_document) return;
    m_document = CreateTagDocument(m_markup);
    m_nodes = FilterNodes(m_document->GetNodes());
}

const std::shared_ptr<CTagDocument>& CTagParser::GetDocument() const {
    Build();
    return m_document;
}

const CTagNodeCollection& CTagParser::GetNodes() const {
    Build();
    return m_nodes;
}

std::wstring CTagParser::GetText() const { return m_parsed ? MarkupText(m_markup) : std::wstring(); }

std::shared_ptr<CTagParser> ParseTagDocument(const std::wstring& markup) {
    auto parser = std::make_shared<CTagParser>(markup);
    parser->Parse();
    return parser;
}

}  // namespace zqtagparser
