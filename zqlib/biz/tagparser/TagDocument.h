// The node tree of message markup (chat messages, SMS texts, file-transfer notes): text nodes and elements with
// attributes, held through shared pointers. A node's parent and a collection's owner are back references that own
// nothing. Nodes render themselves as their start tag, as markup and as XHTML, and give their plain text.
// A tree is used by one thread at a time; nothing here is shared between trees, so any thread may build one.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace zqtagparser {

class CTagElement;

// "&" first, then the quotation mark, "<" and ">" become entity references; apostrophes stay.
std::wstring EscapeXmlText(const std::wstring& text);
// "&quot;", "&lt;", "&gt;" and last "&amp;" are decoded, one pass each (one level only); nothing else is.
std::wstring UnescapeXmlText(const std::wstring& text);
// Lower-cases character by character through zqsys's case mapping (ASCII without a locale look-up).
wchar_t ToLowerCaseChar(wchar_t c);
std::wstring ToLowerCase(const std::wstring& text);

class CTagNode : public std::enable_shared_from_this<CTagNode> {
public:
    virtual ~CTagNode() = default;
    virtual std::wstring GetStartTag() = 0;
    virtual std::wstring ToHtml() = 0;
    virtual std::wstring ToXhtml() = 0;
    virtual std::wstring GetText() = 0;
    virtual bool IsText() const { return false; }
    virtual bool IsElement() const { return false; }

    // The element whose children list took the node; empty when none did or that element is gone.
    std::shared_ptr<CTagElement> GetParent() const;
    // Appends the node's text to out (GetText without the intermediate strings).
    virtual void AppendText(std::wstring& out) = 0;

private:
    friend class CTagNodeCollection;
    std::weak_ptr<CTagNode> m_parent;
};

class CTagTextNode : public CTagNode {
public:
    explicit CTagTextNode(std::wstring text) : m_text(std::move(text)) {}
    std::wstring GetStartTag() override { return m_text; }
    std::wstring ToHtml() override { return GetText(); }
    std::wstring ToXhtml() override { return EscapeXmlText(GetText()); }
    std::wstring GetText() override { return m_text; }
    bool IsText() const override { return true; }
    void AppendText(std::wstring& out) override { out += m_text; }

private:
    std::wstring m_text;
};

class CTagAttribute {
public:
    CTagAttribute(std::wstring name, std::wstring value) : m_name(std::move(name)), m_value(std::move(value)) {}
    virtual ~CTagAttribute() = default;
    std::wstring GetName() const { return m_name; }
    const std::wstring& GetValue() const { return m_value; }
    // name="value", or the name alone for an empty value.
    std::wstring ToRawString() const;
    // name="escaped value", or the name alone.
    std::wstring ToHtmlString() const;
    // name="escaped value", or the lower-cased name alone.
    std::wstring ToXhtmlString() const;

private:
    std::wstring m_name;
    std::wstring m_value;
};

class CHtmlAttributeCollection {
public:
    explicit CHtmlAttributeCollection(CTagElement* owner) : m_owner(owner) {}
    virtual ~CHtmlAttributeCollection() = default;
    void Add(std::shared_ptr<CTagAttribute> attribute) { m_attributes.push_back(std::move(attribute)); }
    void Add(CTagAttribute* attribute) { Add(std::shared_ptr<CTagAttribute>(attribute)); }
    size_t GetCount() const { return m_attributes.size(); }
    std::shared_ptr<CTagAttribute> GetAt(size_t index) const { return m_attributes.at(index); }
    // Index of the first attribute whose name equals name case-insensitively, else -1.
    int IndexOf(const std::wstring& name) const;
    std::shared_ptr<CTagAttribute> Find(const std::wstring& name) const;
    CTagElement* GetOwner() const { return m_owner; }

private:
    CTagElement* m_owner;
    std::vector<std::shared_ptr<CTagAttribute>> m_attributes;
};

class CTagNodeCollection {
public:
    explicit CTagNodeCollection(CTagElement* owner = nullptr) : m_owner(owner) {}
    virtual ~CTagNodeCollection() = default;
    CTagNodeCollection(const CTagNodeCollection&) = default;
    CTagNodeCollection(CTagNodeCollection&&) noexcept = default;
    // Takes the other list's nodes; the owner stays this collection's own.
    CTagNodeCollection& operator=(const CTagNodeCollection& other) {
        m_nodes = other.m_nodes;
        return *this;
    }
    CTagNodeCollection& operator=(CTagNodeCollection&& other) noexcept {
        m_nodes = std::move(other.m_nodes);
        return *this;
    }

    // With an owner, the node's parent becomes the owner; then the node is appended.
    void Add(const std::shared_ptr<CTagNode>& node);
    // Appends every node of other in order; their parent links stay as they are.
    void AppendAll(const CTagNodeCollection& other);
    size_t GetCount() const { return m_nodes.size(); }
    bool IsEmpty() const { return m_nodes.empty(); }
    const std::shared_ptr<CTagNode>& GetAt(size_t index) const { return m_nodes.at(index); }
    const std::vector<std::shared_ptr<CTagNode>>& GetNodes() const { return m_nodes; }
    void Clear() { m_nodes.clear(); }
    CTagElement* GetOwner() const { return m_owner; }

    // Index of the last element named name (case-insensitively) that has no children and is neither
    // self-closing nor closed; -1 when none is.
    int FindOpenElement(const std::wstring& name) const;
    // Moves the nodes from index on into element's children (their parent becomes element), in order, and
    // marks element closed.
    void CloseElement(size_t index, const std::shared_ptr<CTagElement>& element);

private:
    CTagElement* m_owner;
    std::vector<std::shared_ptr<CTagNode>> m_nodes;
};

class CTagElement : public CTagNode {
public:
    explicit CTagElement(std::wstring name);
    std::wstring GetStartTag() override;
    std::wstring ToHtml() override;
    // Adds the XHTML namespace to an element named exactly "html" that has no xmlns attribute (kept for later
    // calls), then renders with lower-cased names; an element without children is always written "<x/>".
    std::wstring ToXhtml() override;
    std::wstring GetText() override;
    bool IsElement() const override { return true; }
    void AppendText(std::wstring& out) override;

    std::wstring GetName() const { return m_name; }
    bool IsScriptOrStyle() const;
    CTagNodeCollection& GetChildren() { return m_children; }
    const CTagNodeCollection& GetChildren() const { return m_children; }
    CHtmlAttributeCollection& GetAttributes() { return m_attributes; }
    const CHtmlAttributeCollection& GetAttributes() const { return m_attributes; }
    bool IsSelfClosing() const { return m_selfClosing; }
    void SetSelfClosing(bool value) { m_selfClosing = value; }
    bool IsClosed() const { return m_closed; }
    void SetClosed(bool value) { m_closed = value; }

    // Levels of elements from this one down to its deepest descendant element (1 without child elements), as
    // the parser computed it when it closed the element.
    int GetDepth() const { return m_depth; }
    void SetDepth(int depth) { m_depth = depth; }

private:
    std::wstring m_name;
    CTagNodeCollection m_children;
    CHtmlAttributeCollection m_attributes;
    bool m_selfClosing = false;
    bool m_closed = false;
    int m_depth = 1;
};

// The element classes of the tags message markup uses; each records the tag it was made from.
class CTagFontElement : public CTagElement {
public:
    using CTagElement::CTagElement;
};
class CTagHyperlinkElement : public CTagElement {
public:
    using CTagElement::CTagElement;
};
class CTagImageElement : public CTagElement {
public:
    using CTagElement::CTagElement;
};
class CTagBoldElement : public CTagElement {
public:
    using CTagElement::CTagElement;
};
class CTagItalicElement : public CTagElement {
public:
    using CTagElement::CTagElement;
};
class CTagUnderlineElement : public CTagElement {
public:
    using CTagElement::CTagElement;
};
class CTagStrikeElement : public CTagElement {
public:
    using CTagElement::CTagElement;
};
class CTagObjectElement : public CTagElement {
public:
    using CTagElement::CTagElement;
};

// A new element of the class its lower-cased name picks (CTagElement for other names); the name is kept as given.
std::shared_ptr<CTagElement> CreateTagElement(const std::wstring& name);

class CTagDocument {
public:
    CTagDocument();
    virtual ~CTagDocument() = default;
    // The top-level nodes become the parse of markup.
    void Load(const std::wstring& markup);
    CTagNodeCollection& GetNodes() { return m_nodes; }
    const CTagNodeCollection& GetNodes() const { return m_nodes; }
    const std::wstring& GetDocType() const { return m_docType; }

private:
    CTagNodeCollection m_nodes;
    std::wstring m_docType;
};

std::shared_ptr<CTagDocument> CreateTagDocument(const std::wstring& markup);

}  // namespace zqtagparser
