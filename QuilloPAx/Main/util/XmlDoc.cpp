/*
 * Keeps a document as one string and, beside it, an index of element records that hold offsets and
 * lengths into that string. Parse builds the index from the tokens of NextToken; record 0 stands
 * for the whole document, and a link of 0 means none. The find and step methods move three
 * positions (parent, current element, child) over the links, and the getters cut their text out of
 * the string. Edits change the string through ReplaceText, which moves the records after the edit,
 * so no new parse is needed. Ill-formed text is indexed too, with notes in m_result.
 */
#include "QuilloPAx/Main/util/XmlDoc.h"

#include <algorithm>
#include <cstring>

#include "QuilloPAx/Main/util/XmlEntities.h"
#include "QuilloPAx/Main/util/XmlResults.h"

namespace {

// Node kinds the tokeniser tells apart.
enum TokenKind {
    kStartTag,
    kEndTag,
    kText,
    kWhitespace,
    kCData,
    kProcessingInstruction,
    kComment,
    kDocumentType,
    kError,
};

bool IsSpace(wchar_t c) { return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n'; }

// What may follow "<" to begin a start tag: anything from "A" up except "[" to "`", and ":" and "_".
bool BeginsStartTag(wchar_t c) { return c == L':' || c == L'_' || (c >= L'A' && !(c >= L'[' && c <= L'`')); }

// Looser than the XML standard above 0x7F, where every character passes. The tokeniser does not
// use this test: it ends a start tag's name at a space, a slash or ">", so a document that was
// read can hold a name such as "a$b" that AddElem would refuse.
bool IsNameChar(wchar_t c) {
    return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') || c == L'_' ||
           c == L':' || c == L'-' || c == L'.' || c >= 0x80;
}

bool IsNameStart(wchar_t c) {
    return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || c == L'_' || c == L':' || c >= 0x80;
}

}  // namespace

// A half-open range of the text, from start up to but not including end. Only tags and processing
// instructions fill in the name, and empty is set only for a start tag that closes itself, as in
// "<a/>".
struct CXmlDoc::Token {
    TokenKind kind = kText;
    size_t start = 0;
    size_t end = 0;
    size_t nameStart = 0;
    size_t nameLength = 0;
    bool empty = false;
};

// Record 0 exists from the start, because IsWellFormed, FindElem and others read m_index[0]
// without a test.
CXmlDoc::CXmlDoc() { m_index.resize(1); }
CXmlDoc::~CXmlDoc() = default;

bool CXmlDoc::IsNameText(const std::wstring& name) {
    if (name.empty() || !IsNameStart(name[0])) return false;
    return std::all_of(name.begin(), name.end(), IsNameChar);
}

void CXmlDoc::AddResult(const wchar_t* name, const std::vector<std::pair<const wchar_t*, std::wstring>>& attributes) {
    Util::AppendXmlResult(m_result, name, attributes);
}

// ---- tokeniser

CXmlDoc::Token CXmlDoc::NextToken(size_t offset) {
    // Reads the one token that begins at offset, which must lie inside the text because d[offset]
    // is read unchecked. end is where the next token begins, also after an error, so the caller
    // can go on with it.
    const std::wstring& d = m_doc;
    const size_t n = d.size();
    Token t;
    t.start = offset;
    // Picks the place to go on after bad markup: behind the next ">" if no "<" comes earlier, else
    // at that "<", else at the end of the text. In "<1> <a>" that is offset 3, behind the ">"; in
    // "<1 <a>" it is offset 3 too, where the start tag of a is still read.
    auto error = [&](const wchar_t* result, size_t at) {
        AddResult(result, {{L"offset", std::to_wstring(at)}});
        t.kind = kError;
        const size_t close = d.find(L'>', at + 1);
        const size_t nextOpen = d.find(L'<', at + 1);
        t.end = (close != std::wstring::npos && (nextOpen == std::wstring::npos || close < nextOpen)) ? close + 1
                : nextOpen != std::wstring::npos                                                      ? nextOpen
                                                                                                       : n;
        return t;
    };
    // Takes up the rest of the text, since without the closing mark nothing tells where the next
    // token would begin. This is therefore the last token of a parse.
    auto unterminated = [&](const wchar_t* type) {
        AddResult(L"unterminated_tag_syntax", {{L"type", type}, {L"offset", std::to_wstring(offset)}});
        t.kind = kError;
        t.end = n;
        return t;
    };
    auto until = [&](const wchar_t* closing, TokenKind kind, size_t from, const wchar_t* type) {
        const size_t found = d.find(closing, from);
        if (found == std::wstring::npos) return unterminated(type);
        t.kind = kind;
        t.end = found + std::wcslen(closing);
        return t;
    };
    if (d[offset] != L'<') {
        size_t end = d.find(L'<', offset);
        if (end == std::wstring::npos) end = n;
        t.end = end;
        t.kind = std::all_of(d.begin() + static_cast<long>(offset), d.begin() + static_cast<long>(end), IsSpace)
                     ? kWhitespace
                     : kText;
        return t;
    }
    if (offset + 1 >= n) return unterminated(L"tag");
    const wchar_t c = d[offset + 1];
    if (c == L'/') {
        size_t i = offset + 2;
        t.nameStart = i;
        while (i < n && !IsSpace(d[i]) && d[i] != L'>') ++i;
        t.nameLength = i - t.nameStart;
        const size_t close = d.find(L'>', i);
        if (close == std::wstring::npos) return unterminated(L"end_tag");
        t.kind = kEndTag;
        t.end = close + 1;
        return t;
    }
    if (c == L'?') {
        t.nameStart = offset + 2;
        size_t i = t.nameStart;
        while (i < n && !IsSpace(d[i]) && d[i] != L'?' && d[i] != L'>') ++i;
        t.nameLength = i - t.nameStart;
        return until(L"?>", kProcessingInstruction, offset + 2, L"processing_instruction");
    }
    if (c == L'!') {
        if (offset + 2 >= n) return unterminated(L"tag");
        const wchar_t c2 = d[offset + 2];
        if (c2 == L'-') {
            if (offset + 3 >= n) return unterminated(L"comment");
            if (d[offset + 3] != L'-') return error(L"comment_tag_syntax", offset);
            // The search starts behind all of "<!--", so in "<!-->" the opening dashes cannot
            // serve as the closing ones.
            return until(L"-->", kComment, offset + 4, L"comment");
        }
        if (c2 == L'[') {
            if (offset + 3 >= n) return unterminated(L"cdata_section");
            if (d[offset + 3] != L'C') return error(L"cdata_section_syntax", offset);
            return until(L"]]>", kCData, offset + 3, L"cdata_section");
        }
        if (c2 == L'D') {
            // Document type, with an internal subset of declarations and nested markup.
            size_t i = offset + 3;
            bool inSubset = false;
            while (i < n) {
                const wchar_t x = d[i];
                if (!inSubset && x == L'>') {
                    t.kind = kDocumentType;
                    t.end = i + 1;
                    return t;
                }
                if (x == L'"' || x == L'\'') {
                    const size_t q = d.find(x, i + 1);
                    if (q == std::wstring::npos) break;
                    i = q + 1;
                    continue;
                }
                if (x == L'[' && !inSubset) {
                    inSubset = true;
                } else if (x == L']' && inSubset) {
                    inSubset = false;
                } else if (inSubset && x == L'<') {
                    // A comment is jumped as a whole, since an apostrophe in it would otherwise be
                    // taken for the start of a literal and swallow the text up to the next one.
                    if (i + 3 < n && d.compare(i, 4, L"<!--") == 0) {
                        const size_t e = d.find(L"-->", i + 4);
                        if (e == std::wstring::npos) break;
                        i = e + 3;
                        continue;
                    }
                    if (i + 1 < n && d[i + 1] == L'?') {
                        const size_t e = d.find(L"?>", i + 2);
                        if (e == std::wstring::npos) break;
                        i = e + 2;
                        continue;
                    }
                    // Tells a declaration (ELEMENT, ENTITY, ATTLIST, NOTATION) by its first letter
                    // and goes to the first ">" outside quotes, so an entity value with ">" in it
                    // does not end the declaration. A quote without its partner sets j to n, which
                    // leads to the unterminated result.
                    if (i + 2 < n && d[i + 1] == L'!' && (d[i + 2] == L'E' || d[i + 2] == L'A' || d[i + 2] == L'N')) {
                        size_t j = i + 3;
                        while (j < n && d[j] != L'>') {
                            if (d[j] == L'"' || d[j] == L'\'') {
                                const size_t q = d.find(d[j], j + 1);
                                if (q == std::wstring::npos) {
                                    j = n;
                                    break;
                                }
                                j = q;
                            }
                            ++j;
                        }
                        if (j >= n) break;
                        i = j + 1;
                        continue;
                    }
                    return error(L"doctype_tag_syntax", i);
                }
                ++i;
            }
            return unterminated(L"document_type");
        }
        return error(L"exclamation_tag_syntax", offset);
    }
    if (!BeginsStartTag(c)) return error(L"first_tag_syntax", offset);
    size_t i = offset + 1;
    t.nameStart = i;
    while (i < n && !IsSpace(d[i]) && d[i] != L'/' && d[i] != L'>') ++i;
    t.nameLength = i - t.nameStart;
    // A quote opens a value only after "=", with spaces allowed between. In "<a b='x>y'>" the
    // inner ">" is therefore skipped, while a quote elsewhere in the tag is an ordinary character.
    bool afterEquals = false;
    while (i < n) {
        const wchar_t x = d[i];
        if (x == L'>') {
            t.kind = kStartTag;
            t.empty = d[i - 1] == L'/';
            t.end = i + 1;
            return t;
        }
        if ((x == L'"' || x == L'\'') && afterEquals) {
            const size_t q = d.find(x, i + 1);
            if (q == std::wstring::npos) break;
            i = q + 1;
            afterEquals = false;
            continue;
        }
        if (x == L'=') {
            afterEquals = true;
        } else if (!IsSpace(x)) {
            afterEquals = false;
        }
        ++i;
    }
    return unterminated(L"start_tag");
}

// ---- parser

uint32_t CXmlDoc::NewRecord() {
    // May move the whole vector, so a reference to a record taken before this call must not be
    // used after it. Callers hold on to the returned number instead.
    m_index.emplace_back();
    return static_cast<uint32_t>(m_index.size() - 1);
}

// The name is read from the text each time and not stored, so it stays right as long as the
// record's start does. Record 0 and numbers past the index give an empty name.
std::wstring CXmlDoc::TagName(uint32_t index) const {
    if (index == 0 || index >= m_index.size()) return std::wstring();
    const ElemPos& e = m_index[index];
    size_t i = e.start + 1;
    const size_t end = e.start + e.startTagLength;
    while (i < end && !IsSpace(m_doc[i]) && m_doc[i] != L'/' && m_doc[i] != L'>') ++i;
    return m_doc.substr(e.start + 1, i - e.start - 1);
}

// Shrinks an element without an end tag to its start tag and hands its children to its parent. In
// "<a><b><c/></a>" the end tag of a finds b open: b keeps only "<b>", and c becomes the sibling
// after b, one level higher. Must be called for the innermost open element first, when index is
// still the last child of its parent; the relinking below relies on that.
void CXmlDoc::CloseUnended(uint32_t index, size_t closedAt) {
    ElemPos& e = m_index[index];
    e.endTagLength = 0;
    e.length = e.startTagLength;
    e.flags |= MNF_NONENDED;
    m_index[0].flags |= MNF_ILLFORMED;
    AddResult(L"unended_start_tag", {{L"tagname", TagName(index)},
                                     {L"offset", std::to_wstring(m_index[index].start)},
                                     {L"offset2", std::to_wstring(closedAt)}});
    const uint32_t parent = m_index[index].parent;
    if (m_index[index].flags & MNF_ILLDATA) {
        m_index[index].flags &= ~MNF_ILLDATA;
        m_index[parent].flags |= MNF_ILLDATA;
    }
    const uint32_t firstChild = m_index[index].child;
    if (firstChild == 0) return;
    // The children follow the element as its siblings, one level up (with all their descendants).
    const uint32_t lastChild = m_index[firstChild].prev;
    for (uint32_t c = firstChild; c != 0; c = m_index[c].next) {
        m_index[c].parent = parent;
        // Lower the level of the whole subtree, iteratively.
        uint32_t node = c;
        // Walks the subtree without a stack: down to a child, else to the next sibling, climbing
        // until there is one. Climbing back to c ends the walk before its own next is taken, since
        // the outer loop deals with that sibling.
        for (;;) {
            m_index[node].level -= 1;
            if (m_index[node].child != 0 && node != 0) {
                node = m_index[node].child;
                continue;
            }
            while (node != c && m_index[node].next == 0) node = m_index[node].parent;
            if (node == c) break;
            node = m_index[node].next;
        }
    }
    // Joins the two chains: index leads on to the old first child, which is no longer marked as
    // first. The parent's first child must then name lastChild as the new end of the chain, even
    // when that first child is index itself.
    m_index[firstChild].flags &= ~MNF_FIRST;
    m_index[firstChild].prev = index;
    m_index[index].next = firstChild;
    m_index[index].child = 0;
    const uint32_t parentFirst = m_index[parent].child;
    m_index[parentFirst].prev = lastChild;
}

bool CXmlDoc::Parse() {
    m_parent = m_pos = m_child = 0;
    m_index.clear();
    m_index.reserve(m_doc.size() / 64 + 8);
    m_index.resize(1);
    if (m_doc.empty()) return false;
    m_index[0].length = static_cast<uint32_t>(m_doc.size());
    // Stack of the elements whose end tag is still awaited, as record numbers, since the vector
    // may move while it grows.
    std::vector<uint32_t> open;
    open.reserve(7);
    size_t offset = 0;
    auto innermost = [&]() { return open.empty() ? 0u : open.back(); };
    while (offset < m_doc.size()) {
        const Token t = NextToken(offset);
        switch (t.kind) {
        case kStartTag: {
            const uint32_t parent = innermost();
            const uint32_t i = NewRecord();
            ElemPos& e = m_index[i];
            e.start = static_cast<uint32_t>(t.start);
            e.startTagLength = static_cast<uint32_t>(t.end - t.start);
            e.parent = parent;
            e.level = m_index[parent].level + 1;
            // The first child's prev holds the last child, while the last child's next stays 0.
            // Appending thus needs no walk along the siblings; code that relinks records has to
            // keep this rule.
            const uint32_t first = m_index[parent].child;
            if (first == 0) {
                m_index[parent].child = i;
                e.flags |= MNF_FIRST;
                e.prev = i;
            } else {
                const uint32_t last = m_index[first].prev;
                m_index[last].next = i;
                e.prev = last;
                m_index[first].prev = i;
            }
            if (t.empty) {
                e.length = e.startTagLength;
            } else {
                open.push_back(i);
            }
            break;
        }
        case kEndTag: {
            const std::wstring name = m_doc.substr(t.nameStart, t.nameLength);
            // Looks from the innermost open element outwards for the name. In "<a><b></a>" depth
            // stops at 1, so b is closed as unended and a takes the end tag. When nothing matches,
            // the end tag is noted and dropped, and the open elements stay open.
            size_t depth = open.size();
            while (depth > 0 && TagName(open[depth - 1]) != name) --depth;
            if (depth == 0) {
                AddResult(L"lone_end_tag", {{L"tagname", name}, {L"offset", std::to_wstring(t.start)}});
                m_index[0].flags |= MNF_ILLFORMED;
                if (!open.empty()) m_index[open.back()].flags |= MNF_ILLDATA;
                break;
            }
            while (open.size() > depth) {
                const uint32_t inner = open.back();
                open.pop_back();
                CloseUnended(inner, t.start);
            }
            const uint32_t i = open.back();
            open.pop_back();
            m_index[i].length = static_cast<uint32_t>(t.end - m_index[i].start);
            m_index[i].endTagLength = static_cast<uint32_t>(t.end - t.start);
            break;
        }
        case kError:
            m_index[0].flags |= MNF_ILLFORMED;
            if (!open.empty()) m_index[open.back()].flags |= MNF_ILLDATA;
            break;
        default: break;
        }
        // Forces at least one step forward, so that the loop ends whatever the token says.
        offset = t.end > offset ? t.end : offset + 1;
    }
    while (!open.empty()) {
        const uint32_t inner = open.back();
        open.pop_back();
        CloseUnended(inner, m_doc.size());
    }
    if (m_index[0].child == 0) {
        AddResult(L"no_root_element", {});
    } else if (m_index[m_index[0].child].next != 0) {
        AddResult(L"root_has_sibling", {});
    }
    m_parent = m_pos = m_child = 0;
    return IsWellFormed();
}

// Looks at the links and not just the flag, so the answer follows edits: a text with only an XML
// declaration is not well formed, and becomes so when AddElem adds the root. A second top-level
// element makes it false again.
bool CXmlDoc::IsWellFormed() const {
    const ElemPos& doc = m_index[0];
    return !(doc.flags & MNF_ILLFORMED) && doc.child != 0 && m_index[doc.child].next == 0;
}

bool CXmlDoc::SetDoc(const wchar_t* text) {
    if (text == nullptr) {
        m_doc.clear();
        m_result.clear();
        std::vector<ElemPos>(1).swap(m_index);
        m_parent = m_pos = m_child = 0;
        return false;
    }
    return SetDoc(std::wstring(text));
}

bool CXmlDoc::SetDoc(const std::wstring& text) {
    m_result.clear();
    if (text.size() > kMaxFileBytes) {
        m_doc.clear();
        // Parsing the empty text resets the index and the positions, which would otherwise still
        // point into the old text.
        Parse();
        Util::AppendXmlResult(m_result, L"file_error", {{L"msg", L"document too large"}, {L"n", L"27"}});
        return false;
    }
    m_doc = text;
    return Parse();
}

bool CXmlDoc::Load(const std::wstring& path) {
    // The flag is set for the length of the read, and both file flags are cleared afterwards
    // whatever comes back in flags. A failed read empties the document instead of keeping the
    // previous one.
    m_flags |= MDF_READFILE;
    std::wstring text;
    std::wstring results;
    int flags = m_flags;
    const bool read = ReadXmlTextFile(path, text, results, flags);
    m_flags = flags & ~(MDF_READFILE | MDF_WRITEFILE);
    m_result = results;
    if (!read) {
        m_doc.clear();
        Parse();
        return false;
    }
    m_doc = std::move(text);
    return Parse();
}

bool CXmlDoc::Save(const std::wstring& path) {
    m_flags |= MDF_WRITEFILE;
    std::wstring results;
    int flags = m_flags;
    const bool written = WriteXmlTextFile(path, m_doc, results, flags);
    m_flags = flags & ~(MDF_READFILE | MDF_WRITEFILE);
    m_result = results;
    return written;
}

// ---- navigation

bool CXmlDoc::NamesEqual(const std::wstring& a, const wchar_t* b) const {
    if (!(m_flags & MDF_IGNORECASE)) return a == b;
    const size_t n = std::wcslen(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; ++i) {
        wchar_t x = a[i], y = b[i];
        if (x >= L'A' && x <= L'Z') x += 32;
        if (y >= L'A' && y <= L'Z') y += 32;
        if (x != y) return false;
    }
    return true;
}

// A null or empty name matches the first record. found is written only on success, so the callers'
// positions stay put after a miss.
bool CXmlDoc::FindIn(uint32_t first, const wchar_t* name, uint32_t* found) const {
    if (name != nullptr && name[0] == L'/') return false;
    for (uint32_t i = first; i != 0; i = m_index[i].next) {
        if (name == nullptr || name[0] == 0 || NamesEqual(TagName(i), name)) {
            *found = i;
            return true;
        }
    }
    return false;
}

// Continues behind the current element, or starts with the parent's first child when there is
// none. Repeated calls thus walk the siblings, and a miss leaves the position on the last hit;
// ResetPos goes back to the top of the document.
bool CXmlDoc::FindElem(const wchar_t* name) {
    if (Busy(MDF_WRITEFILE)) return false;
    const uint32_t first = m_pos != 0 ? m_index[m_pos].next : m_index[m_parent].child;
    uint32_t found = 0;
    if (!FindIn(first, name, &found)) return false;
    m_pos = found;
    m_child = 0;
    return true;
}

bool CXmlDoc::FindChildElem(const wchar_t* name) {
    if (Busy(MDF_READFILE | MDF_WRITEFILE)) return false;
    // Without a current element the first one is taken, so right after a parse this finds the
    // children of the root.
    if (m_pos == 0 && !FindElem(nullptr)) return false;
    const uint32_t first = m_child != 0 ? m_index[m_child].next : m_index[m_pos].child;
    uint32_t found = 0;
    if (!FindIn(first, name, &found)) return false;
    m_child = found;
    return true;
}

bool CXmlDoc::IntoElem() {
    if (Busy(MDF_READFILE | MDF_WRITEFILE) || m_pos == 0) return false;
    m_parent = m_pos;
    m_pos = m_child;
    m_child = 0;
    return true;
}

bool CXmlDoc::OutOfElem() {
    if (Busy(MDF_READFILE | MDF_WRITEFILE) || m_parent == 0) return false;
    // The element just left stays the current child, so the next FindChildElem goes on behind it.
    m_child = m_pos;
    m_pos = m_parent;
    m_parent = m_index[m_pos].parent;
    return true;
}

void CXmlDoc::ResetPos() { m_parent = m_pos = m_child = 0; }

std::wstring CXmlDoc::GetTagName() const { return TagName(m_pos); }
std::wstring CXmlDoc::GetChildTagName() const { return TagName(m_child); }

namespace {

// The attribute value ranges of a start tag: calls visit(nameStart, nameLength, valueStart, valueLength, quoted)
// until it answers true; answers the offset where a new attribute goes (before "/>" or ">").
template <class Visit>
size_t ScanAttributes(const std::wstring& d, size_t tagStart, size_t tagLength, Visit visit) {
    // A quoted value's range includes its quotes: for "<a b='x'>" visit gets name 3, 1 and value
    // 5, 3. Without a hit the answer is 8, the offset of ">"; for "<a/>" it is 2, in front of the
    // slash. A hit answers npos, so the caller has to look at what visit recorded.
    const size_t end = tagStart + tagLength;
    size_t i = tagStart + 1;
    while (i < end && !IsSpace(d[i]) && d[i] != L'/' && d[i] != L'>') ++i;
    while (i < end) {
        while (i < end && IsSpace(d[i])) ++i;
        if (i >= end || d[i] == L'>' || (d[i] == L'/' && i + 1 < end && d[i + 1] == L'>')) break;
        const size_t nameStart = i;
        while (i < end && !IsSpace(d[i]) && d[i] != L'=' && d[i] != L'>' && !(d[i] == L'/' && i + 1 < end && d[i + 1] == L'>')) ++i;
        const size_t nameLength = i - nameStart;
        size_t j = i;
        while (j < end && IsSpace(d[j])) ++j;
        // An attribute without "=" reports length 0 at the end of its name, where SetAttrib can
        // put the missing value.
        size_t valueStart = i, valueLength = 0;
        bool quoted = false;
        if (j < end && d[j] == L'=') {
            ++j;
            while (j < end && IsSpace(d[j])) ++j;
            if (j < end && (d[j] == L'"' || d[j] == L'\'')) {
                const size_t q = d.find(d[j], j + 1);
                const size_t close = (q == std::wstring::npos || q >= end) ? end - 1 : q;
                valueStart = j;
                valueLength = close + 1 - j;
                quoted = true;
                i = close + 1;
            } else {
                valueStart = j;
                while (j < end && !IsSpace(d[j]) && d[j] != L'>') ++j;
                valueLength = j - valueStart;
                i = j;
            }
        }
        if (nameLength == 0) {
            ++i;
            continue;
        }
        if (visit(nameStart, nameLength, valueStart, valueLength, quoted)) return std::wstring::npos;
    }
    size_t close = end - 1;
    if (close > tagStart && d[close - 1] == L'/') --close;
    return close;
}

}  // namespace

std::wstring CXmlDoc::GetAttrib(const std::wstring& name) const {
    if (m_pos == 0 || name.empty()) return std::wstring();
    const ElemPos& e = m_index[m_pos];
    std::wstring value;
    ScanAttributes(m_doc, e.start, e.startTagLength, [&](size_t ns, size_t nl, size_t vs, size_t vl, bool quoted) {
        if (m_doc.compare(ns, nl, name) != 0) return false;
        value = quoted ? UnescapeText(m_doc.substr(vs + 1, vl >= 2 ? vl - 2 : 0)) : UnescapeText(m_doc.substr(vs, vl));
        return true;
    });
    return value;
}

std::wstring CXmlDoc::ContentData(size_t start, size_t end) const {
    const std::wstring content = m_doc.substr(start, end - start);
    // Without markup the content is one text, so decoding it is enough. Otherwise
    // "a&amp;<![CDATA[b&c]]>d" gives "a&b&cd": the references outside CDATA are decoded and the
    // inside is copied.
    if (content.find(L'<') == std::wstring::npos) return UnescapeText(content);
    // Markup inside: the text pieces (decoded) and CDATA contents (as they stand), in order.
    std::wstring out;
    size_t i = 0;
    while (i < content.size()) {
        if (content[i] != L'<') {
            size_t e = content.find(L'<', i);
            if (e == std::wstring::npos) e = content.size();
            out += UnescapeText(content.substr(i, e - i));
            i = e;
        } else if (content.compare(i, 9, L"<![CDATA[") == 0) {
            size_t e = content.find(L"]]>", i + 9);
            if (e == std::wstring::npos) e = content.size();
            out += content.substr(i + 9, e - i - 9);
            i = e + 3;
        } else {
            const size_t e = content.find(L'>', i);
            if (e == std::wstring::npos) break;
            i = e + 1;
        }
    }
    return out;
}

std::wstring CXmlDoc::GetData() const {
    if (m_pos == 0) return std::wstring();
    const ElemPos& e = m_index[m_pos];
    // Content is only given for an element that has an end tag and no child elements;
    // "<a>t<b/></a>" answers empty, although it holds text.
    if (e.child != 0 || e.endTagLength == 0) return std::wstring();
    return ContentData(e.start + e.startTagLength, e.start + e.length - e.endTagLength);
}

std::wstring CXmlDoc::GetChildData() const {
    if (m_child == 0) return std::wstring();
    const ElemPos& e = m_index[m_child];
    if (e.child != 0 || e.endTagLength == 0) return std::wstring();
    return ContentData(e.start + e.startTagLength, e.start + e.length - e.endTagLength);
}

// ---- escaping

std::wstring CXmlDoc::EscapeText(const std::wstring& text, bool attribute, bool keepReferences) {
    // Quotes are escaped only for attributes. With keepReferences a well-shaped reference passes
    // unchanged, so "&lt;x" stays as it is; without it the same text becomes "&amp;lt;x". An "&"
    // that starts no reference is escaped either way.
    std::wstring out;
    out.reserve(text.size() + text.size() / 10 + 7);
    for (size_t i = 0; i < text.size(); ++i) {
        const wchar_t c = text[i];
        switch (c) {
        case L'<': out += L"&lt;"; break;
        case L'>': out += L"&gt;"; break;
        case L'&': {
            if (keepReferences && i + 1 < text.size()) {
                const wchar_t first = text[i + 1];
                if ((first >= L'a' && first <= L'z') || (first >= L'A' && first <= L'Z') || first == L'#' ||
                    first == L'_' || first == L':' || first >= 0x80) {
                    size_t j = i + 2;
                    while (j < text.size() && (IsNameChar(text[j]))) ++j;
                    if (j < text.size() && text[j] == L';') {
                        out.append(text, i, j + 1 - i);
                        i = j;
                        break;
                    }
                }
            }
            out += L"&amp;";
            break;
        }
        case L'\'':
            out += attribute ? L"&apos;" : L"'";
            break;
        case L'"':
            out += attribute ? L"&quot;" : L"\"";
            break;
        default: out += c;
        }
    }
    return out;
}

std::wstring CXmlDoc::UnescapeText(const std::wstring& text) {
    std::wstring out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != L'&') {
            out += text[i];
            continue;
        }
        // A reference has at most 9 characters between "&" and ";". Anything longer, cut off or
        // not ASCII keeps its "&", and the scan goes on with the next character, so the text stays
        // as written.
        size_t j = i + 1;
        while (j < text.size() && j - i <= 9 && text[j] != L';' && text[j] < 128) ++j;
        if (j >= text.size() || text[j] != L';' || j - i > 10) {
            out += L'&';
            continue;
        }
        const std::wstring body = text.substr(i + 1, j - i - 1);
        char32_t code = 0;
        if (body.size() >= 2 && body[0] == L'#') {
            const bool hex = body[1] == L'x' || body[1] == L'X';
            const size_t from = hex ? 2 : 1;
            bool digits = from < body.size();
            for (size_t k = from; k < body.size() && digits; ++k) {
                const wchar_t d = body[k];
                unsigned v;
                if (d >= L'0' && d <= L'9') v = static_cast<unsigned>(d - L'0');
                else if (hex && d >= L'a' && d <= L'f') v = static_cast<unsigned>(d - L'a' + 10);
                else if (hex && d >= L'A' && d <= L'F') v = static_cast<unsigned>(d - L'A' + 10);
                else {
                    digits = false;
                    break;
                }
                code = code * (hex ? 16 : 10) + v;
                // Caps the value just beyond Unicode, so that more digits cannot wrap it round to
                // a valid code; the test below then refuses it.
                if (code > 0x10FFFF) code = 0x110000;
            }
            if (!digits) code = 0;
        } else {
            std::string ascii(body.begin(), body.end());
            // A binary search, so kEntities must stay sorted by name in strcmp order.
            const auto* begin = std::begin(Util::xmlentities::kEntities);
            const auto* end = std::end(Util::xmlentities::kEntities);
            const auto* found = std::lower_bound(begin, end, ascii, [](const Util::xmlentities::Entity& e,
                                                                      const std::string& key) {
                return std::strcmp(e.name, key.c_str()) < 0;
            });
            if (found != end && ascii == found->name) code = found->code;
        }
        // A reference to nothing, to a surrogate or beyond Unicode stays as written.
        if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            out += L'&';
            continue;
        }
        out += static_cast<wchar_t>(code);
        i = j;
    }
    return out;
}

// ---- editing

void CXmlDoc::ReplaceText(size_t offset, size_t removeLength, const std::wstring& insert) {
    // Records that start behind the removed part move by delta, and those that span the offset
    // grow by it. Inserting 3 characters at offset 3 of "<r><a/></r>" moves a from 3 to 6 and
    // makes r 14 long instead of 11. An element that ends exactly at offset keeps its length. The
    // tag lengths are not touched; a caller that edits inside a tag has to correct them.
    m_doc.replace(offset, removeLength, insert);
    const long long delta = static_cast<long long>(insert.size()) - static_cast<long long>(removeLength);
    for (size_t i = 1; i < m_index.size(); ++i) {
        ElemPos& e = m_index[i];
        if (e.start >= offset + removeLength || (removeLength == 0 && e.start >= offset)) {
            e.start = static_cast<uint32_t>(e.start + delta);
        } else if (e.start + e.length > offset) {
            e.length = static_cast<uint32_t>(e.length + delta);
        }
    }
    m_index[0].length = static_cast<uint32_t>(m_doc.size());
}

namespace {

// "]]>" cannot stand inside a section, so it is split over two: "a]]>b" becomes
// "<![CDATA[a]]]]><![CDATA[>b]]>", which ContentData joins to the old text again.
std::wstring CDataText(const std::wstring& value) {
    std::wstring out = L"<![CDATA[";
    size_t from = 0;
    for (size_t found; (found = value.find(L"]]>", from)) != std::wstring::npos; from = found + 3) {
        out.append(value, from, found - from);
        out += L"]]]]><![CDATA[>";
    }
    out.append(value, from, std::wstring::npos);
    out += L"]]>";
    return out;
}

}  // namespace

bool CXmlDoc::AddElem(const std::wstring& name, const wchar_t* valuePointer, int flags) {
    if (Busy(MDF_READFILE | MDF_WRITEFILE) || !IsNameText(name)) return false;
    const std::wstring value = valuePointer != nullptr ? valuePointer : L"";
    if ((flags & MNF_WITHNOEND) && !value.empty()) return false;
    const bool child = (flags & MNF_CHILD) != 0;
    if (child && m_pos == 0) return false;
    const uint32_t parent = child ? m_pos : m_parent;
    const uint32_t current = child ? m_child : m_pos;
    // An unended parent has no end tag either, but it also has no "/>" that could be opened up
    // further down.
    if (parent != 0 && (m_index[parent].flags & MNF_NONENDED)) return false;
    const bool insertBefore = (flags & MNF_INSERT) != 0;
    const bool lines = (flags & MNF_WITHNOLINES) == 0;

    std::wstring text = L"<" + name;
    if (!value.empty()) {
        text += L">";
        text += (flags & MNF_WITHCDATA) ? CDataText(value) : EscapeText(value, false, (flags & MNF_WITHREFS) != 0);
        text += L"</" + name + L">";
    } else if (flags & MNF_WITHNOEND) {
        text += L">";
    } else {
        text += (flags & MNF_WITHXHTMLSPACE) ? L" />" : L"/>";
    }
    // For name a and value x the text is "<a>x</a>": start tag 3, end tag 4, element 8. Without a
    // value the start tag is the whole element.
    const uint32_t startTagLength = static_cast<uint32_t>(
        !value.empty() ? name.size() + 2 : text.size());
    const uint32_t endTagLength = !value.empty() ? static_cast<uint32_t>(name.size() + 3) : 0;
    const uint32_t elementLength = static_cast<uint32_t>(text.size());

    // Where the element goes, and which sibling precedes it.
    size_t offset;
    uint32_t before = 0;  // previous sibling, 0 when the new element comes first
    const ElemPos& p = m_index[parent];
    const bool parentEmptyTag = parent != 0 && p.endTagLength == 0;
    if (current != 0) {
        const ElemPos& c = m_index[current];
        if (insertBefore) {
            offset = c.start;
            // The first sibling's prev names the last one, so the flag has to say that nothing
            // comes before.
            before = (c.flags & MNF_FIRST) ? 0 : c.prev;
        } else {
            offset = c.start + c.length;
            before = current;
        }
    } else if (parentEmptyTag) {
        offset = p.start + p.startTagLength;
        before = 0;
    } else if (insertBefore) {
        offset = parent == 0 ? 0 : p.start + p.startTagLength;
        before = 0;
    } else {
        offset = parent == 0 ? m_doc.size() : p.start + p.length - p.endTagLength;
        const uint32_t first = p.child;
        before = first == 0 ? 0 : m_index[first].prev;
    }
    // Moves over the line break behind the previous sibling, so the new element starts on its own
    // line. Spaces followed by real text are left alone, as they belong to that text.
    if (lines && !parentEmptyTag) {
        size_t j = offset;
        while (j < m_doc.size() && IsSpace(m_doc[j])) ++j;
        if (j > offset && (j == m_doc.size() || m_doc[j] == L'<')) offset = j;
    }
    size_t elementStart;
    if (parentEmptyTag) {
        // "<p/>" becomes "<p>" CR LF, the element, CR LF, "</p>".
        const std::wstring parentName = TagName(parent);
        // For "<p/>" at 0 slash is 2. With line breaks on, the new element "<c/>" starts at 5,
        // behind "<p>" and the break, and p's start tag shrinks from 4 to 3. ReplaceText has by
        // then lengthened p and the elements around it.
        const size_t slash = p.start + p.startTagLength - 2;
        std::wstring replacement = L">";
        if (lines) replacement += L"\r\n";
        replacement += text;
        if (lines) replacement += L"\r\n";
        replacement += L"</" + parentName + L">";
        const uint32_t parentIndex = parent;
        ReplaceText(slash, 2, replacement);
        ElemPos& pe = m_index[parentIndex];
        pe.startTagLength -= 1;
        pe.endTagLength = static_cast<uint32_t>(parentName.size() + 3);
        elementStart = slash + 1 + (lines ? 2 : 0);
    } else {
        std::wstring insertText = text;
        if (lines) {
            insertText += L"\r\n";
            if (parent != 0 && p.length == p.startTagLength + p.endTagLength) insertText = L"\r\n" + insertText;
        }
        const bool leadingBreak = lines && insertText.compare(0, 2, L"\r\n") == 0 && insertText.size() > text.size() + 2;
        ReplaceText(offset, 0, insertText);
        elementStart = offset + (leadingBreak ? 2 : 0);
    }
    // Added only after ReplaceText, which would otherwise treat the new record as one to shift. p
    // may be invalid from here on, as the vector can move.
    const uint32_t i = NewRecord();
    ElemPos& e = m_index[i];
    e.start = static_cast<uint32_t>(elementStart);
    e.length = elementLength;
    e.startTagLength = startTagLength;
    e.endTagLength = endTagLength;
    e.parent = parent;
    e.level = m_index[parent].level + 1;
    // Link after the previous sibling (or first).
    uint32_t& first = m_index[parent].child;
    if (before == 0) {
        const uint32_t oldFirst = first;
        if (oldFirst != 0) {
            // The new first child takes over the link to the last one, and the old first child
            // gets an ordinary prev.
            e.prev = m_index[oldFirst].prev;
            m_index[oldFirst].prev = i;
            m_index[oldFirst].flags &= ~MNF_FIRST;
            e.next = oldFirst;
        } else {
            e.prev = i;
        }
        e.flags |= MNF_FIRST;
        m_index[parent].child = i;
    } else {
        const uint32_t after = m_index[before].next;
        m_index[before].next = i;
        e.prev = before;
        e.next = after;
        if (after != 0) {
            m_index[after].prev = i;
        } else {
            m_index[m_index[parent].child].prev = i;
        }
    }
    (void)first;
    if (child) {
        m_child = i;
    } else {
        m_pos = i;
        m_child = 0;
    }
    return true;
}

bool CXmlDoc::AddElem(const std::wstring& name, int value, int flags) {
    return AddElem(name, std::to_wstring(value).c_str(), flags);
}

bool CXmlDoc::SetAttrib(const std::wstring& name, const std::wstring& value, int flags) {
    if (Busy(MDF_READFILE | MDF_WRITEFILE) || m_pos == 0 || !IsNameText(name)) return false;
    const uint32_t index = m_pos;
    const ElemPos e = m_index[index];
    const std::wstring quoted = L"\"" + EscapeText(value, true, (flags & MNF_WITHREFS) != 0) + L"\"";
    size_t replaceAt = std::wstring::npos, replaceLength = 0;
    const size_t insertAt = ScanAttributes(m_doc, e.start, e.startTagLength,
                                           [&](size_t ns, size_t nl, size_t vs, size_t vl, bool) {
                                               if (m_doc.compare(ns, nl, name) != 0) return false;
                                               replaceAt = vs;
                                               replaceLength = vl;
                                               return true;
                                           });
    const size_t before = m_doc.size();
    // The range includes the old quotes, and quoted brings its own. Setting b to 22 in "<a
    // b='1'/>" swaps 3 characters for 4, so the tag grows from 10 to 11.
    if (replaceAt != std::wstring::npos && replaceLength > 0) {
        ReplaceText(replaceAt, replaceLength, quoted);
    } else if (replaceAt != std::wstring::npos) {
        // An attribute written without a value: give it one.
        size_t at = replaceAt;
        ReplaceText(at, 0, L"=" + quoted);
    } else {
        ReplaceText(insertAt, 0, L" " + name + L"=" + quoted);
    }
    // A shorter value makes the size difference wrap, and the cast back to 32 bits turns the sum
    // into the right smaller length.
    m_index[index].startTagLength = static_cast<uint32_t>(m_index[index].startTagLength + (m_doc.size() - before));
    if (m_index[index].endTagLength == 0) m_index[index].length = m_index[index].startTagLength;
    return true;
}

bool CXmlDoc::SetAttrib(const std::wstring& name, int value, int flags) {
    return SetAttrib(name, std::to_wstring(value), flags);
}

bool CXmlDoc::SetData(const std::wstring& value, int flags) {
    if (Busy(MDF_READFILE | MDF_WRITEFILE) || m_pos == 0) return false;
    const uint32_t index = m_pos;
    const ElemPos e = m_index[index];
    // Text cannot replace child elements here, whose records would be left pointing at removed
    // text.
    if (e.child != 0 || (e.flags & MNF_NONENDED)) return false;
    const std::wstring content = (flags & MNF_WITHCDATA) ? (value.empty() ? std::wstring() : CDataText(value))
                                                         : EscapeText(value, false, (flags & MNF_WITHREFS) != 0);
    if (e.endTagLength == 0) {
        // Nothing to store: "<a/>" stays as it is. Other content opens it to "<a>x</a>", where the
        // start tag loses one character, the slash.
        if (content.empty()) return true;
        const std::wstring name = TagName(index);
        const size_t slash = e.start + e.startTagLength - 2;
        ReplaceText(slash, 2, L">" + content + L"</" + name + L">");
        m_index[index].startTagLength -= 1;
        m_index[index].endTagLength = static_cast<uint32_t>(name.size() + 3);
        return true;
    }
    const size_t start = e.start + e.startTagLength;
    ReplaceText(start, e.length - e.startTagLength - e.endTagLength, content);
    return true;
}

std::vector<CXmlDoc::ElemPos> CXmlDoc::IndexInDocumentOrder() const {
    std::vector<ElemPos> out;
    // Depth-first walk; links are replaced by positions in the output so two indexes compare equal.
    std::vector<uint32_t> order;
    // Records lie in the order they were made, so after an insert before a sibling their numbers
    // no longer follow the text. This walk goes down first, then to the next sibling, and climbs
    // to 0 at the end.
    uint32_t node = m_index[0].child;
    while (node != 0) {
        order.push_back(node);
        if (m_index[node].child != 0) {
            node = m_index[node].child;
            continue;
        }
        while (node != 0 && m_index[node].next == 0) node = m_index[node].parent;
        if (node != 0) node = m_index[node].next;
    }
    std::vector<uint32_t> position(m_index.size(), 0);
    // Positions count from 1, which keeps 0 for a missing link and for the document.
    for (size_t k = 0; k < order.size(); ++k) position[order[k]] = static_cast<uint32_t>(k + 1);
    for (uint32_t i : order) {
        ElemPos e = m_index[i];
        e.parent = position[e.parent];
        e.child = position[e.child];
        e.next = position[e.next];
        e.prev = position[e.prev];
        out.push_back(e);
    }
    return out;
}
