// The XML document model: a tree of nodes in which every node owns its children. Documents are built by
// CXmlDocument::Parse or by hand, walked with FirstChild / NextSibling / QueryAttribute / GetText, and
// written back with ToString. Nothing is locked: a tree is used by one thread at a time.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace zqsys {
namespace xml {

class CXmlWriter;
class CXmlElement;
class CXmlComment;
class CXmlText;
class CXmlDeclaration;

enum EXmlNodeType {
    XML_NODE_DOCUMENT = 0,
    XML_NODE_ELEMENT = 1,
    XML_NODE_COMMENT = 2,
    XML_NODE_TEXT = 4,
    XML_NODE_DECLARATION = 5,
};

class CXmlNode {
  public:
    CXmlNode(const CXmlNode&) = delete;
    CXmlNode& operator=(const CXmlNode&) = delete;
    // Destroys the whole subtree.
    virtual ~CXmlNode();

    virtual CXmlElement* ToElement() { return nullptr; }
    virtual CXmlComment* ToComment() { return nullptr; }
    virtual CXmlText* ToText() { return nullptr; }
    virtual CXmlDeclaration* ToDeclaration() { return nullptr; }
    const CXmlElement* ToElement() const { return const_cast<CXmlNode*>(this)->ToElement(); }
    const CXmlComment* ToComment() const { return const_cast<CXmlNode*>(this)->ToComment(); }
    const CXmlText* ToText() const { return const_cast<CXmlNode*>(this)->ToText(); }
    const CXmlDeclaration* ToDeclaration() const { return const_cast<CXmlNode*>(this)->ToDeclaration(); }

    // Writes the node through the writer (comments and declarations write nothing).
    virtual void Accept(CXmlWriter& writer) const = 0;
    void AcceptChildren(CXmlWriter& writer) const;
    // A deep copy without a parent.
    virtual CXmlNode* Clone() const = 0;

    int GetType() const { return m_type; }
    // The element name, or the text of a text node or a comment; empty for documents and declarations.
    const std::wstring& GetValue() const { return m_value; }
    void SetValue(const std::wstring& value) { m_value = value; }

    CXmlNode* GetParent() const { return m_parent; }
    CXmlNode* FirstChild() const { return m_firstChild; }
    CXmlNode* LastChild() const { return m_lastChild; }
    CXmlNode* PreviousSibling() const { return m_prev; }
    CXmlNode* NextSibling() const { return m_next; }
    // The first / last child, or the next sibling, whose value equals name exactly, whatever its kind (a text
    // node with that text matches too). Null when there is none.
    CXmlNode* FirstChild(const wchar_t* name) const;
    CXmlNode* LastChild(const wchar_t* name) const;
    CXmlNode* NextSibling(const wchar_t* name) const;
    // The first child that is an element (for a document: its root element).
    CXmlElement* FirstChildElement() const;

    // The text of the first child when that child is a text node; null otherwise.
    const wchar_t* GetText() const;
    bool GetTextInto(std::wstring& text) const;

    // Appends node as the last child and takes ownership of it.
    CXmlNode* LinkEndChild(CXmlNode* node);
    // Unlinks and destroys a child of this node; false (and nothing changes) for a node of another parent.
    bool RemoveChild(CXmlNode* node);
    void Clear();

    // The node and its subtree as XML text, without formatting.
    std::wstring ToString() const;

  protected:
    CXmlNode(EXmlNodeType type, std::wstring value);
    void CloneChildrenInto(CXmlNode& target) const;

  private:
    CXmlNode* m_parent = nullptr;
    EXmlNodeType m_type;
    CXmlNode* m_firstChild = nullptr;
    CXmlNode* m_lastChild = nullptr;
    std::wstring m_value;
    CXmlNode* m_prev = nullptr;
    CXmlNode* m_next = nullptr;
};

using XmlAttributes = std::vector<std::pair<std::wstring, std::wstring>>;

// An element: its name is the node value; attributes keep the order in which their names were first set.
class CXmlElement : public CXmlNode {
  public:
    explicit CXmlElement(const wchar_t* name);
    explicit CXmlElement(std::wstring name);

    CXmlElement* ToElement() override { return this; }
    void Accept(CXmlWriter& writer) const override;
    CXmlNode* Clone() const override;

    // The value of the attribute, or null when absent.
    const wchar_t* Attribute(const wchar_t* name) const;
    bool QueryAttribute(const wchar_t* name, std::wstring& value) const;
    // False when absent or not a decimal integer (the output is then unchanged).
    bool QueryIntAttribute(const wchar_t* name, int& value) const;
    // Replaces the value of an existing name in place, else appends the pair.
    void SetAttribute(const wchar_t* name, const wchar_t* value);
    void SetAttribute(const std::wstring& name, const std::wstring& value);
    void RemoveAttribute(const wchar_t* name);
    const XmlAttributes& GetAttributes() const { return m_attributes; }

  private:
    friend class CXmlDocument;
    XmlAttributes m_attributes;
};

// Character data; with the CDATA flag it was read from, and is written as, a CDATA section.
class CXmlText : public CXmlNode {
  public:
    CXmlText(std::wstring text, int cdata);
    CXmlText(const wchar_t* text, int cdata);
    ~CXmlText() override;

    CXmlText* ToText() override { return this; }
    void Accept(CXmlWriter& writer) const override;
    CXmlNode* Clone() const override;

    bool IsCData() const { return m_cdata; }
    void SetCData(bool cdata) { m_cdata = cdata; }

  private:
    bool m_cdata;
};

class CXmlComment : public CXmlNode {
  public:
    explicit CXmlComment(std::wstring text);

    CXmlComment* ToComment() override { return this; }
    void Accept(CXmlWriter& writer) const override;
    CXmlNode* Clone() const override;
};

// The XML declaration of a parsed document. Serialised trees carry none: writers that need one call
// WriteStartDocument themselves.
class CXmlDeclaration : public CXmlNode {
  public:
    CXmlDeclaration();
    CXmlDeclaration(const std::wstring& version, const std::wstring& encoding,
                    const std::wstring& standalone);

    CXmlDeclaration* ToDeclaration() override { return this; }
    void Accept(CXmlWriter& writer) const override;
    CXmlNode* Clone() const override;

    const std::wstring& GetVersion() const { return m_version; }
    const std::wstring& GetEncoding() const { return m_encoding; }
    const std::wstring& GetStandalone() const { return m_standalone; }

  private:
    std::wstring m_version;
    std::wstring m_encoding;
    std::wstring m_standalone;
};

}  // namespace xml
}  // namespace zqsys
