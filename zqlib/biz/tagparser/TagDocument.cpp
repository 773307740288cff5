/*
 * Builds, searches and renders the markup tree. A document's Load hands the markup to the parser
 * and keeps the resulting nodes. FindOpenElement and CloseElement fold a flat node list into a
 * tree by moving the nodes that follow an open element into its children. Rendering and text
 * extraction then walk the children recursively, and ToXhtml may add an attribute to the tree on
 * its way.
 */
#include "zqlib/biz/tagparser/TagDocument.h"

#include <algorithm>
#include <string_view>

#include "zqlib/biz/tagparser/TagParser.h"
#include "zqlib/sys/util/CharClass.h"

namespace zqtagparser {
namespace {

const wchar_t kXhtmlNamespace[] = L"http://www.w3.org/1999/xhtml";
// The constructor gives this to each document, and Load does not change it. The ToXhtml methods do
// not write it; a caller that wants it in the output takes it from GetDocType.
const wchar_t kXhtmlStrictDocType[] =
    L"<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\" "
    L"\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd\">";

// One pass of "every from becomes to" over text, building a new string (linear time).
std::wstring ReplaceOnce(const std::wstring& text, std::wstring_view from, std::wstring_view to) {
    // The length is passed explicitly because a string view need not end in a null character. The
    // searched text must not be empty, since the loop moves forward by its length.
    size_t pos = text.find(from.data(), 0, from.size());
    if (pos == std::wstring::npos) return text;
    std::wstring out;
    out.reserve(text.size());
    size_t start = 0;
    while (pos != std::wstring::npos) {
        out.append(text, start, pos - start);
        out.append(to);
        // The search goes on behind the match in the source text, so inserted text is not scanned
        // again.
        start = pos + from.size();
        pos = text.find(from.data(), start, from.size());
    }
    out.append(text, start, std::wstring::npos);
    return out;
}

}  // namespace

wchar_t ToLowerCaseChar(wchar_t c) {
    if (c < 0x80) return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c + (L'a' - L'A')) : c;
    return zqsys::ToLowerChar(c);
}

// Each character maps to exactly one character, so the result has the length of the input and
// positions in both agree.
std::wstring ToLowerCase(const std::wstring& text) {
    std::wstring out(text);
    for (wchar_t& c : out) c = ToLowerCaseChar(c);
    return out;
}

// Existing entity references are escaped again: "a<b" becomes "a&lt;b", and a second call makes
// that "a&amp;lt;b". Call it once per text.
std::wstring EscapeXmlText(const std::wstring& text) {
    // One pass gives the same result as the four replacements in turn: only the first one inserts "&".
    if (text.find_first_of(L"&\"<>") == std::wstring::npos) return text;
    std::wstring out;
    out.reserve(text.size() + 16);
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

// The ampersand has to come last. "&amp;lt;" passes the first three steps unchanged and ends as
// "&lt;"; decoding the ampersand first would turn it into "<".
std::wstring UnescapeXmlText(const std::wstring& text) {
    if (text.find(L'&') == std::wstring::npos) return text;
    std::wstring out = ReplaceOnce(text, L"&quot;", L"\"");
    out = ReplaceOnce(out, L"&lt;", L"<");
    out = ReplaceOnce(out, L"&gt;", L">");
    return ReplaceOnce(out, L"&amp;", L"&");
}

std::shared_ptr<CTagElement> CTagNode::GetParent() const {
    // The downcast holds because Add is the one place that sets the link, and it stores the owner,
    // which is a CTagElement. An expired link locks to null, and the cast keeps it null.
    return std::static_pointer_cast<CTagElement>(m_parent.lock());
}

// ---- attributes ----

std::wstring CTagAttribute::ToRawString() const {
    // The value is written as stored, without escaping, unlike in the two methods below.
    if (m_value.empty()) return m_name;
    return m_name + L"=\"" + m_value + L"\"";
}

std::wstring CTagAttribute::ToHtmlString() const {
    // An attribute given with an empty value and one given without a value look the same here, so
    // both are written as the bare name.
    if (m_value.empty()) return m_name;
    return m_name + L"=\"" + EscapeXmlText(m_value) + L"\"";
}

std::wstring CTagAttribute::ToXhtmlString() const {
    if (m_value.empty()) return ToLowerCase(m_name);
    return m_name + L"=\"" + EscapeXmlText(m_value) + L"\"";
}

int CHtmlAttributeCollection::IndexOf(const std::wstring& name) const {
    const std::wstring lowered = ToLowerCase(name);
    for (size_t i = 0; i < m_attributes.size(); ++i) {
        if (ToLowerCase(m_attributes[i]->GetName()) == lowered) return static_cast<int>(i);
    }
    return -1;
}

std::shared_ptr<CTagAttribute> CHtmlAttributeCollection::Find(const std::wstring& name) const {
    const int index = IndexOf(name);
    return index < 0 ? nullptr : m_attributes[static_cast<size_t>(index)];
}

// ---- node collections ----

void CTagNodeCollection::Add(const std::shared_ptr<CTagNode>& node) {
    // The owner must already be held by a shared pointer, otherwise weak_from_this is empty and
    // the node gets no parent. A list without an owner, such as a document's top level, leaves the
    // node's link alone.
    if (m_owner != nullptr) node->m_parent = m_owner->weak_from_this();
    m_nodes.push_back(node);
}

void CTagNodeCollection::AppendAll(const CTagNodeCollection& other) {
    m_nodes.insert(m_nodes.end(), other.m_nodes.begin(), other.m_nodes.end());
}

int CTagNodeCollection::FindOpenElement(const std::wstring& name) const {
    const std::wstring lowered = ToLowerCase(name);
    // Walking backwards finds the innermost candidate: in the list b, text, b, text the name "B"
    // gives 2. The test comes before the decrement, so index 0 is visited and an empty list ends
    // at once.
    for (size_t i = m_nodes.size(); i-- > 0;) {
        if (!m_nodes[i]->IsElement()) continue;
        const auto& element = static_cast<const CTagElement&>(*m_nodes[i]);
        // An element that already has children counts as finished even when its closed flag is not
        // set.
        if (element.IsSelfClosing() || element.IsClosed() || !element.GetChildren().IsEmpty()) continue;
        if (ToLowerCase(element.GetName()) == lowered) return static_cast<int>(i);
    }
    return -1;
}

// The index must lie behind the element's own place in this list, or the element would become its
// own child and keep itself alive. For the list b, text, i, closing b with index 1 leaves just b,
// holding the other two. An index past the end moves nothing and only marks the element closed.
void CTagNodeCollection::CloseElement(size_t index, const std::shared_ptr<CTagElement>& element) {
    index = std::min(index, m_nodes.size());
    CTagNodeCollection& children = element->GetChildren();
    // The nodes are shared with the new list before they are erased from this one, so none is
    // released in between.
    for (size_t i = index; i < m_nodes.size(); ++i) children.Add(m_nodes[i]);
    m_nodes.erase(m_nodes.begin() + static_cast<std::ptrdiff_t>(index), m_nodes.end());
    element->SetClosed(true);
}

// ---- elements ----

CTagElement::CTagElement(std::wstring name) : m_name(std::move(name)), m_children(this), m_attributes(this) {}

bool CTagElement::IsScriptOrStyle() const {
    const std::wstring lowered = ToLowerCase(m_name);
    return lowered == L"style" || lowered == L"script";
}

// The tag ends in ">" even for a self-closing element.
std::wstring CTagElement::GetStartTag() {
    std::wstring out = L"<" + m_name;
    for (size_t i = 0; i < m_attributes.GetCount(); ++i) out += L" " + m_attributes.GetAt(i)->ToRawString();
    return out + L">";
}

std::wstring CTagElement::ToHtml() {
    std::wstring out = L"<" + m_name;
    for (size_t i = 0; i < m_attributes.GetCount(); ++i) out += L" " + m_attributes.GetAt(i)->ToHtmlString();
    // Children outrank both flags, so an element with content gets an end tag even if it is marked
    // self-closing. Without children, a closed b gives "<b></b>", a self-closing br gives "<br/>",
    // and a br with neither flag gives "<br>".
    if (!m_children.IsEmpty()) {
        out += L">";
        for (const auto& child : m_children.GetNodes()) out += child->ToHtml();
        out += L"</" + m_name + L">";
    } else if (m_closed) {
        out += L"></" + m_name + L">";
    } else if (m_selfClosing) {
        out += L"/>";
    } else {
        out += L">";
    }
    return out;
}

std::wstring CTagElement::ToXhtml() {
    // The lookup ignores case and finds the attribute added by an earlier call, so it is added
    // once. Because the tree itself changes, later ToHtml and GetStartTag calls show it too.
    if (m_name == L"html" && !m_attributes.Find(L"xmlns")) {
        m_attributes.Add(std::make_shared<CTagAttribute>(L"xmlns", kXhtmlNamespace));
    }
    const std::wstring name = ToLowerCase(m_name);
    std::wstring out = L"<" + name;
    for (size_t i = 0; i < m_attributes.GetCount(); ++i) out += L" " + m_attributes.GetAt(i)->ToXhtmlString();
    if (m_children.IsEmpty()) return out + L"/>";
    out += L">";
    for (const auto& child : m_children.GetNodes()) out += child->ToXhtml();
    return out + L"</" + name + L">";
}

std::wstring CTagElement::GetText() {
    std::wstring out;
    AppendText(out);
    return out;
}

// One string is handed down through all levels, so text deep in the tree is not copied again at
// each level. The text of script and style elements is included.
void CTagElement::AppendText(std::wstring& out) {
    for (const auto& child : m_children.GetNodes()) child->AppendText(out);
}

// Only the choice of class ignores case: "FONT" gives a CTagFontElement that ToHtml writes as
// "FONT" and ToXhtml as "font".
std::shared_ptr<CTagElement> CreateTagElement(const std::wstring& name) {
    const std::wstring lowered = ToLowerCase(name);
    if (lowered == L"font") return std::make_shared<CTagFontElement>(name);
    if (lowered == L"a") return std::make_shared<CTagHyperlinkElement>(name);
    if (lowered == L"img") return std::make_shared<CTagImageElement>(name);
    if (lowered == L"b") return std::make_shared<CTagBoldElement>(name);
    if (lowered == L"i") return std::make_shared<CTagItalicElement>(name);
    if (lowered == L"u") return std::make_shared<CTagUnderlineElement>(name);
    if (lowered == L"s") return std::make_shared<CTagStrikeElement>(name);
    if (lowered == L"object") return std::make_shared<CTagObjectElement>(name);
    return std::make_shared<CTagElement>(name);
}

// ---- documents ----

CTagDocument::CTagDocument() : m_docType(kXhtmlStrictDocType) {}

// The assignment replaces the earlier nodes, so a document can be loaded again; old nodes live on
// only where someone else holds them.
void CTagDocument::Load(const std::wstring& markup) { m_nodes = CTagParserImpl().BuildNodes(markup); }

std::shared_ptr<CTagDocument> CreateTagDocument(const std::wstring& markup) {
    auto document = std::make_shared<CTagDocument>();
    document->Load(markup);
    return document;
}

}  // namespace zqtagparser
