/*
 * Implements the tree that the XML document is made of. Each node owns its children through a
 * doubly linked list, which LinkEndChild extends and RemoveChild and Clear destroy; the parent and
 * sibling pointers own nothing. Writing walks the tree through Accept, with elements emitting tags
 * and attributes around their children, and Clone copies a subtree the same way. Nodes must be
 * allocated with new, because their parent deletes them.
 */
#include "zqlib/sys/xml/XmlNode.h"

#include "zqlib/sys/util/StringUtil.h"
#include "zqlib/sys/xml/XmlWriter.h"

namespace zqsys {
namespace xml {

namespace {
// The null test must come first, since a string cannot be compared with a null pointer. A null
// name thus matches nothing in the lookups below.
bool SameName(const std::wstring& value, const wchar_t* name) {
    return name != nullptr && value == name;
}
}  // namespace

CXmlNode::CXmlNode(EXmlNodeType type, std::wstring value) : m_type(type), m_value(std::move(value)) {}

CXmlNode::~CXmlNode() {
    // Deleting a child runs its own destructor, so the whole subtree goes, with recursion as deep
    // as the nesting.
    Clear();
}

void CXmlNode::AcceptChildren(CXmlWriter& writer) const {
    for (const CXmlNode* child = m_firstChild; child != nullptr; child = child->m_next) child->Accept(writer);
}

void CXmlNode::CloneChildrenInto(CXmlNode& target) const {
    for (const CXmlNode* child = m_firstChild; child != nullptr; child = child->m_next) {
        target.LinkEndChild(child->Clone());
    }
}

CXmlNode* CXmlNode::FirstChild(const wchar_t* name) const {
    for (CXmlNode* child = m_firstChild; child != nullptr; child = child->m_next) {
        // Compares the stored value whatever the node type, so a text node whose content equals
        // the name matches too.
        if (SameName(child->m_value, name)) return child;
    }
    return nullptr;
}

CXmlNode* CXmlNode::LastChild(const wchar_t* name) const {
    for (CXmlNode* child = m_lastChild; child != nullptr; child = child->m_prev) {
        if (SameName(child->m_value, name)) return child;
    }
    return nullptr;
}

CXmlNode* CXmlNode::NextSibling(const wchar_t* name) const {
    for (CXmlNode* sibling = m_next; sibling != nullptr; sibling = sibling->m_next) {
        if (SameName(sibling->m_value, name)) return sibling;
    }
    return nullptr;
}

CXmlElement* CXmlNode::FirstChildElement() const {
    for (CXmlNode* child = m_firstChild; child != nullptr; child = child->m_next) {
        if (CXmlElement* element = child->ToElement()) return element;
    }
    return nullptr;
}

const wchar_t* CXmlNode::GetText() const {
    // Only the first child counts: text that follows a child element is not found. The returned
    // pointer refers to the child's own string and must not be used after that child is deleted or
    // its value changed.
    if (m_firstChild == nullptr || m_firstChild->ToText() == nullptr) return nullptr;
    return m_firstChild->m_value.c_str();
}

bool CXmlNode::GetTextInto(std::wstring& text) const {
    if (m_firstChild == nullptr || m_firstChild->ToText() == nullptr) return false;
    text = m_firstChild->m_value;
    return true;
}

// Takes ownership of node, which must not be linked elsewhere: its old links are overwritten
// without telling a former parent or siblings.
CXmlNode* CXmlNode::LinkEndChild(CXmlNode* node) {
    if (node == nullptr) return nullptr;
    node->m_parent = this;
    node->m_prev = m_lastChild;
    node->m_next = nullptr;
    if (m_lastChild != nullptr) {
        m_lastChild->m_next = node;
    } else {
        m_firstChild = node;
    }
    m_lastChild = node;
    return node;
}

bool CXmlNode::RemoveChild(CXmlNode* node) {
    // The parent check ensures that only a direct child is unlinked. Its neighbours, or the list
    // ends where it has none, are joined before the delete, which also destroys its subtree.
    if (node == nullptr || node->m_parent != this) return false;
    (node->m_prev != nullptr ? node->m_prev->m_next : m_firstChild) = node->m_next;
    (node->m_next != nullptr ? node->m_next->m_prev : m_lastChild) = node->m_prev;
    delete node;
    return true;
}

void CXmlNode::Clear() {
    CXmlNode* child = m_firstChild;
    // The list is emptied before the first delete, so this node never points to children that are
    // already gone.
    m_firstChild = m_lastChild = nullptr;
    while (child != nullptr) {
        // Read before the delete, because the link lives inside the child.
        CXmlNode* next = child->m_next;
        delete child;
        child = next;
    }
}

std::wstring CXmlNode::ToString() const {
    std::wstring text;
    CXmlTextWriter writer(text, 0);
    Accept(writer);
    return text;
}

CXmlElement::CXmlElement(const wchar_t* name) : CXmlNode(XML_NODE_ELEMENT, name != nullptr ? name : L"") {}

CXmlElement::CXmlElement(std::wstring name) : CXmlNode(XML_NODE_ELEMENT, std::move(name)) {}

void CXmlElement::Accept(CXmlWriter& writer) const {
    // Attributes must follow the start tag directly, before any child produces output, and the end
    // call closes the element opened here.
    writer.WriteStartElement(GetValue());
    for (const auto& attribute : m_attributes) writer.WriteAttributeString(attribute.first, attribute.second);
    AcceptChildren(writer);
    writer.WriteEndElement();
}

CXmlNode* CXmlElement::Clone() const {
    auto* copy = new CXmlElement(GetValue());
    copy->m_attributes = m_attributes;
    CloneChildrenInto(*copy);
    return copy;
}

const wchar_t* CXmlElement::Attribute(const wchar_t* name) const {
    for (const auto& attribute : m_attributes) {
        // The pointer refers to the stored value, so it stays usable only until that attribute is
        // changed or removed or the list reallocates.
        if (SameName(attribute.first, name)) return attribute.second.c_str();
    }
    return nullptr;
}

bool CXmlElement::QueryAttribute(const wchar_t* name, std::wstring& value) const {
    const wchar_t* found = Attribute(name);
    if (found == nullptr) return false;
    value = found;
    return true;
}

bool CXmlElement::QueryIntAttribute(const wchar_t* name, int& value) const {
    const wchar_t* found = Attribute(name);
    return found != nullptr && StringToInt(found, value);
}

void CXmlElement::SetAttribute(const wchar_t* name, const wchar_t* value) {
    // Null becomes an empty string, so a null value stores an empty attribute instead of removing
    // it.
    SetAttribute(std::wstring(name != nullptr ? name : L""), std::wstring(value != nullptr ? value : L""));
}

void CXmlElement::SetAttribute(const std::wstring& name, const std::wstring& value) {
    for (auto& attribute : m_attributes) {
        if (attribute.first == name) {
            // Replacing in place keeps names unique and the attribute order unchanged.
            attribute.second = value;
            return;
        }
    }
    m_attributes.emplace_back(name, value);
}

void CXmlElement::RemoveAttribute(const wchar_t* name) {
    for (auto it = m_attributes.begin(); it != m_attributes.end(); ++it) {
        if (SameName(it->first, name)) {
            m_attributes.erase(it);
            // Leaves at once because the erase invalidates the iterator; names are unique, so
            // there is no second match to look for.
            return;
        }
    }
}

CXmlComment::CXmlComment(std::wstring text) : CXmlNode(XML_NODE_COMMENT, std::move(text)) {}

// Writes nothing, so comments survive parsing and cloning but do not appear in ToString.
void CXmlComment::Accept(CXmlWriter&) const {}

CXmlNode* CXmlComment::Clone() const {
    return new CXmlComment(GetValue());
}

CXmlDeclaration::CXmlDeclaration() : CXmlNode(XML_NODE_DECLARATION, std::wstring()) {}

CXmlDeclaration::CXmlDeclaration(const std::wstring& version, const std::wstring& encoding,
                                 const std::wstring& standalone)
    : CXmlNode(XML_NODE_DECLARATION, std::wstring()),
      m_version(version),
      m_encoding(encoding),
      m_standalone(standalone) {}

// Also silent: a declaration in the tree is not written by Accept, and whoever needs it in the
// output must produce it separately.
void CXmlDeclaration::Accept(CXmlWriter&) const {}

CXmlNode* CXmlDeclaration::Clone() const {
    // The three strings live outside the node value, which stays empty, so they are passed on
    // explicitly.
    return new CXmlDeclaration(m_version, m_encoding, m_standalone);
}

}  // namespace xml
}  // namespace zqsys
