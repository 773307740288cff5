#include "zqlib/biz/tagparser/TagParser.h"

#include <algorithm>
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
// inside tags are copied whole; an unterminated run or quote drops the rest of the input.
std::wstring StripRuns(const std::wstring& input, std::wstring_view open, std::wstring_view close) {
    const size_t n = input.size();
    std::wstring out;
    out.reserve(n);
    bool inTag = false;
    size_t p = 0;
    while (p < n) {
        // Everything up to the next character that matters is copied as it stands.
        const size_t next = input.find_first_of(inTag ? L"<>\"'" : L"<>", p);
        if (next == std::wstring::npos) {
            out.append(input, p, std::wstring::npos);
            break;
        }
        out.append(input, p, next - p);
        p = next;
        const wchar_t c = input[p];
        if (p + open.size() < n && input.compare(p, open.size(), open) == 0) {
            const size_t end = input.find(close, p + open.size());
            if (end == std::wstring::npos) return out;
            p = end + close.size();
        } else if (c == L'<') {
            out += c;
            inTag = true;
            ++p;
        } else if (c == L'>') {
            out += c;
            inTag = false;
            ++p;
        } else {
            const size_t end = input.find(c, p + 1);
            if (end == std::wstring::npos) return out;
            out.append(input, p, end + 1 - p);
            p = end + 1;
        }
    }
    return out;
}

std::vector<Token> TokenizeViews(const std::wstring& s) {
    enum class State { Text, EndTag, TagName, AttrName, AttrValue };
    std::vector<Token> tokens;
    const size_t n = s.size();
    size_t p = 0;
    State state = State::Text;
    const auto skipBlanks = [&] {
        while (p < n && IsBlank(s[p])) ++p;
    };
    // Emits the run from p up to the first character for which stop is true (possibly empty).
    const auto emitRun = [&](auto stop) {
        const size_t start = p;
        while (p < n && !stop(s[p])) ++p;
        tokens.emplace_back(s.data() + start, p - start);
    };
    const auto atSelfClose = [&] { return p + 1 < n && s[p] == L'/' && s[p + 1] == L'>'; };
    // Ends the tag at "/>" or ">" (emitting its marker and returning to text); false when neither stands at p.
    const auto endTag = [&] {
        if (atSelfClose()) {
            tokens.push_back(kSelfCloseMarker);
            p += 2;
        } else if (p < n && s[p] == L'>') {
            tokens.push_back(kCloseMarker);
            ++p;
        } else {
            return false;
        }
        state = State::Text;
        return true;
    };
    while (p < n) {
        const size_t before = p;
        const State stateBefore = state;
        switch (state) {
            case State::Text:
                if (p + 2 < n && s[p] == L'<' && s[p + 1] == L'/') {
                    tokens.push_back(kEndMarker);
                    state = State::EndTag;
                    p += 2;
                } else if (s[p] == L'<') {
                    tokens.push_back(kStartMarker);
                    state = State::TagName;
                    ++p;
                } else {
                    const size_t next = s.find(L'<', p + 1);
                    const size_t end = next == std::wstring::npos ? n : next;
                    tokens.emplace_back(s.data() + p, end - p);
                    p = end;
                }
                break;
            case State::EndTag:
                skipBlanks();
                emitRun([](wchar_t c) { return IsBlank(c) || c == L'>'; });
                skipBlanks();
                if (p < n && s[p] == L'>') {
                    tokens.push_back(kCloseMarker);
                    state = State::Text;
                    ++p;
                }
                break;
            case State::TagName:
                skipBlanks();
                emitRun([](wchar_t c) { return IsBlank(c) || c == L'/' || c == L'>'; });
                skipBlanks();
                if (!endTag()) state = State::AttrName;
                break;
            case State::AttrName:
                skipBlanks();
                emitRun([](wchar_t c) { return IsBlank(c) || c == L'/' || c == L'>' || c == L'='; });
                skipBlanks();
                if (endTag()) break;
                if (p < n && s[p] == L'=') {
                    tokens.push_back(kValueMarker);
                    state = State::AttrValue;
                    ++p;
                } else if (p < n && s[p] == L'/') {
                    ++p;
                }
                break;
            case State::AttrValue:
                skipBlanks();
                if (p < n && IsQuote(s[p])) {
                    const size_t end = s.find(s[p], p + 1);
                    if (end == std::wstring::npos) {
                        // The rest of the input without its last character.
                        const size_t start = p + 1;
                        tokens.emplace_back(s.data() + std::min(start, n), n - 1 > start ? n - 1 - start : 0);
                        p = n;
                    } else {
                        tokens.emplace_back(s.data() + p + 1, end - p - 1);
                        p = end + 1;
                    }
                } else {
                    emitRun([](wchar_t c) { return IsBlank(c) || c == L'/' || c == L'>'; });
                    skipBlanks();
                }
                if (!endTag()) state = State::AttrName;
                break;
        }
        // Every state consumes input or moves on; this only guards the loop against a step that did neither.
        if (p == before && state == stateBefore) ++p;
    }
    return tokens;
}

// The builder's view of the top-level list: which elements are still open (no children, neither self-closing
// nor closed) by lower-cased name, and how deep each node nests, so that finding the element an end tag closes
// and the depth the close would give take logarithmic time instead of a walk over the list.
class CTopLevelList {
public:
    CTopLevelList() { m_slots.reserve(64); }

    CTagNodeCollection& Nodes() { return m_nodes; }

    void AddText(const std::shared_ptr<CTagNode>& node) {
        m_nodes.Add(node);
        Push(-1, 0);
    }

    void AddElement(const std::shared_ptr<CTagElement>& element, bool open) {
        m_nodes.Add(element);
        int nameId = -1;
        if (open) {
            nameId = NameId(ToLowerCase(element->GetName()));
            m_open[static_cast<size_t>(nameId)].push_back(m_slots.size());
        }
        Push(nameId, 1);
    }

    // Index of the last open element of that name, or -1.
    int FindOpenElement(const std::wstring& name) const {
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
            if (m_slots[i].nameId >= 0) m_open[static_cast<size_t>(m_slots[i].nameId)].pop_back();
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
};

}  // namespace

std::wstring CTagParserImpl::EscapeScriptBlocks(const std::wstring& input, const std::wstring& tag) {
    const size_t n = input.size();
    const size_t l = tag.size();
    const std::wstring open = L"<" + tag;
    const std::wstring close = L"</" + tag + L">";
    std::wstring out;
    out.reserve(n);
    size_t p = 0;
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
                    return out;
                }
                out.append(input, p, end + 1 - p);
                p = end + 1;
            } else {
                out += c;
                ++p;
            }
        }
        if (!ended) return out;
        if (selfClosing) continue;
        size_t q = p;
        while (q + l + 3 < n && !MatchesLowered(input, q, close)) ++q;
        out += EscapeScriptText(input.substr(p, q - p));
        out += close;
        // Without an end tag before the last L + 3 characters, those are copied as they stand.
        p = q + l + 3 < n ? q + l + 3 : q;
    }
    return out;
}

std::wstring CTagParserImpl::EscapeScriptText(const std::wstring& text) {
    // One pass does what the four replacements in turn do: no marker holds a replaced character.
    if (text.find_first_of(L"<>\r\n") == std::wstring::npos) return text;
    std::wstring out;
    out.reserve(text.size() + 32);
    for (wchar_t c : text) {
        const wchar_t* found = std::find(std::begin(kScriptMarked), std::end(kScriptMarked), c);
        if (found == std::end(kScriptMarked)) {
            out += c;
        } else {
            out += kScriptMarkers[found - std::begin(kScriptMarked)];
        }
    }
    return out;
}

std::wstring CTagParserImpl::UnescapeScriptText(const std::wstring& text) {
    // One pass does what the four replacements in turn do: markers cannot overlap, and a replaced character
    // never forms part of a marker.
    constexpr std::wstring_view kPrefix = L"[DROVO-SCRIPT-";
    size_t pos = text.find(kPrefix.data(), 0, kPrefix.size());
    if (pos == std::wstring::npos) return text;
    std::wstring out;
    out.reserve(text.size());
    size_t start = 0;
    while (pos != std::wstring::npos) {
        size_t marker = 0;
        while (marker < std::size(kScriptMarkers) && text.compare(pos, kScriptMarkers[marker].size(),
                                                                  kScriptMarkers[marker]) != 0) {
            ++marker;
        }
        if (marker == std::size(kScriptMarkers)) {
            pos = text.find(kPrefix.data(), pos + 1, kPrefix.size());
            continue;
        }
        out.append(text, start, pos - start);
        out += kScriptMarked[marker];
        start = pos + kScriptMarkers[marker].size();
        pos = text.find(kPrefix.data(), start, kPrefix.size());
    }
    out.append(text, start, std::wstring::npos);
    return out;
}

std::wstring CTagParserImpl::StripComments(const std::wstring& input) { return StripRuns(input, L"<!--", L"-->"); }

std::wstring CTagParserImpl::StripDeclarations(const std::wstring& input) { return StripRuns(input, L"<!", L">"); }

std::vector<std::wstring> CTagParserImpl::Tokenize(const std::wstring& input) {
    const std::vector<Token> views = TokenizeViews(input);
    return std::vector<std::wstring>(views.begin(), views.end());
}

CTagNodeCollection CTagParserImpl::BuildNodes(const std::wstring& markup) const {
    std::wstring s = EscapeScriptBlocks(markup, L"script");
    s = EscapeScriptBlocks(s, L"style");
    s = StripComments(s);
    s = StripDeclarations(s);
    const std::vector<Token> tokens = TokenizeViews(s);

    CTopLevelList list;
    std::shared_ptr<CTagElement> current;
    const size_t count = tokens.size();
    size_t h = 0;
    while (h < count) {
        const Token token = tokens[h];
        if (token == kStartMarker) {
            if (h + 1 >= count) break;
            auto element = CreateTagElement(std::wstring(tokens[h + 1]));
            current = element;
            size_t k = h + 2;
            while (k < count && tokens[k] != kCloseMarker && tokens[k] != kSelfCloseMarker) {
                if (k + 1 < count && tokens[k + 1] == kValueMarker) {
                    const std::wstring value = k + 2 < count ? std::wstring(tokens[k + 2]) : std::wstring();
                    element->GetAttributes().Add(
                        std::make_shared<CTagAttribute>(std::wstring(tokens[k]), UnescapeXmlText(value)));
                    k += 3;
                } else {
                    // A name that is the last token is dropped.
                    if (k + 1 < count) {
                        element->GetAttributes().Add(std::make_shared<CTagAttribute>(std::wstring(tokens[k]), L""));
                    }
                    k += 1;
                }
            }
            const bool selfClosing = k < count && tokens[k] == kSelfCloseMarker;
            list.AddElement(element, !selfClosing);
            if (selfClosing) {
                element->SetSelfClosing(true);
                current.reset();
                h = k + 1;
            } else if (k < count && tokens[k] == kCloseMarker) {
                h = k + 1;
            } else {
                h = k;
            }
        } else if (token == kCloseMarker) {
            ++h;
        } else if (token == kEndMarker) {
            if (h + 1 >= count) break;
            const int index = list.FindOpenElement(std::wstring(tokens[h + 1]));
            if (index != -1) list.CloseElement(static_cast<size_t>(index));
            const auto close = std::find(tokens.begin() + static_cast<std::ptrdiff_t>(h) + 1, tokens.end(),
                                         kCloseMarker);
            h = close == tokens.end() ? count : static_cast<size_t>(close - tokens.begin()) + 1;
            current.reset();
        } else {
            std::wstring text = UnescapeScriptText(std::wstring(token));
            if (!(current && current->IsScriptOrStyle())) text = UnescapeXmlText(text);
            list.AddText(std::make_shared<CTagTextNode>(std::move(text)));
            ++h;
        }
    }
    return list.Nodes();
}

CTagNodeCollection FilterNodes(const CTagNodeCollection& nodes) {
    CTagNodeCollection filtered;
    for (const auto& node : nodes.GetNodes()) {
        if (!node->IsElement()) {
            filtered.Add(node);
            continue;
        }
        auto& element = static_cast<CTagElement&>(*node);
        if (IsKnownElementName(ToLowerCase(element.GetName()))) {
            const CTagNodeCollection children = element.GetChildren();
            element.GetChildren().Clear();
            element.GetChildren().AppendAll(FilterNodes(children));
            filtered.Add(node);
        } else {
            filtered.AppendAll(FilterNodes(element.GetChildren()));
        }
    }
    return filtered;
}

void CTagParser::Parse() {
    m_document = CreateTagDocument(m_markup);
    m_nodes = FilterNodes(m_document->GetNodes());
}

std::wstring CTagParser::GetText() const {
    std::wstring text;
    for (const auto& node : m_nodes.GetNodes()) node->AppendText(text);
    return text;
}

std::shared_ptr<CTagParser> ParseTagDocument(const std::wstring& markup) {
    auto parser = std::make_shared<CTagParser>(markup);
    parser->Parse();
    return parser;
}

}  // namespace zqtagparser
