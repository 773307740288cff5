/*
 * Parses XML text into trees, builds trees by hand, and checks lookups, attributes, error codes,
 * the depth limit and the written text. Describe turns a tree into one string that keeps order,
 * attributes and the CDATA flag, so two trees can be compared directly; ParseError turns the
 * exception from Parse into its code. Comparisons through Describe or ToString say nothing about
 * comments and declarations, which have to be checked by walking the nodes.
 */
#include "zqlib/sys/xml/XmlDocument.h"

#include <gtest/gtest.h>

#include "zqlib/sys/xml/XmlException.h"

namespace {

using namespace zqsys::xml;

// A canonical description of a tree; comments and declarations are left out, since serialised trees never
// carry them.
void Describe(const CXmlNode& node, std::wstring& out) {
    // The starting node itself is not printed, just what lies below it, so a document and an
    // element can both be passed. A document holding <a x='1'>t</a> becomes <a
    // [x]=[1]>{text:t}</>. The recursion goes as deep as the tree, which for parsed text is
    // bounded by kMaxDepth.
    for (const CXmlNode* child = node.FirstChild(); child != nullptr; child = child->NextSibling()) {
        if (const CXmlElement* element = child->ToElement()) {
            out += L"<" + element->GetValue();
            for (const auto& [name, value] : element->GetAttributes())
                out += L" [" + name + L"]=[" + value + L"]";
            out += L">";
            Describe(*element, out);
            out += L"</>";
        } else if (const CXmlText* text = child->ToText()) {
            out += (text->IsCData() ? L"{cdata:" : L"{text:") + text->GetValue() + L"}";
        }
    }
}

std::wstring Describe(const CXmlNode& node) {
    std::wstring out;
    Describe(node, out);
    return out;
}

int ParseError(const std::wstring& text) {
    CXmlDocument doc;
    try {
        doc.Parse(text);
    } catch (const CXmlException& e) {
        return e.GetErrorCode();
    }
    return 0;
}

TEST(XmlDocument, WriteAndParseAgainGivesTheSameTree) {
    const std::wstring corpus[] = {
        // namespaces
        L"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
        L"<s:Envelope xmlns:s='urn:env' xmlns=\"urn:default\">\r\n"
        L"  <s:Body><m:msg xmlns:m='urn:m' m:id='7' s:type=\"chat\">hi</m:msg></s:Body>\r\n"
        L"</s:Envelope>",
        // CDATA
        L"<msg><body><![CDATA[<b>bold</b> & \"quoted\" &amp;  ]]></body><empty><![CDATA[]]></empty></msg>",
        // entities and character references
        L"<a t='&lt;&gt;&amp;&apos;&quot;&#x9;&#x4E2D;' u=\"it's\">x &amp; y &#x1F600; &LT;tag&GT;</a>",
        // Chinese text, names and attributes
        L"<联系人 名字=\"张三\" 备注='李四 &amp; 王五'><状态>在线</状态><签名>今天天气很好。</签名></联系人>",
        // empty elements, several top-level nodes, mixed content, a comment that is not written
        L"<r><a/><b x='1' /><c></c>text<d>t2</d>tail<!-- note --></r><second k=''/>",
        // attribute order with a repeated name
        L"<a x='1' x='2' y='3' z=''><b/></a>",
    };
    for (const std::wstring& text : corpus) {
        CXmlDocument first;
        ASSERT_NO_THROW(first.Parse(text)) << text;
        std::wstring written = first.ToString();
        CXmlDocument second;
        ASSERT_NO_THROW(second.Parse(written)) << written;
        EXPECT_EQ(Describe(second), Describe(first)) << text;
        // Written text must be a fixed point: writing the second tree gives the same characters
        // again, even where the source used single quotes or other spacing that the writer
        // normalises.
        EXPECT_EQ(second.ToString(), written);
    }
}

TEST(XmlDocument, ParsedTreeHoldsNodesAttributesAndDeclaration) {
    CXmlDocument doc;
    doc.Parse(L"<?xml version='1.0' encoding='UTF-8'?><!--c--><a x='1' x='2' y='3'>t<b n='12' m='x'/></a>");
    EXPECT_EQ(Describe(doc), L"<a [x]=[2] [y]=[3]>{text:t}<b [n]=[12] [m]=[x]></></>");

    const CXmlDeclaration* declaration = doc.FirstChild()->ToDeclaration();
    ASSERT_NE(declaration, nullptr);
    EXPECT_EQ(declaration->GetVersion(), L"1.0");
    EXPECT_EQ(declaration->GetEncoding(), L"UTF-8");
    EXPECT_EQ(declaration->GetStandalone(), L"");
    EXPECT_EQ(doc.FirstChild()->NextSibling()->GetType(), XML_NODE_COMMENT);

    CXmlElement* a = doc.FirstChildElement();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->GetParent(), &doc);
    EXPECT_STREQ(a->GetText(), L"t");
    // A name lookup matches any kind of node, so the text "b" would be found as well.
    CXmlElement* b = a->FirstChild(L"b")->ToElement();
    ASSERT_NE(b, nullptr);
    int n = 0;
    EXPECT_TRUE(b->QueryIntAttribute(L"n", n));
    EXPECT_EQ(n, 12);
    // A value that is not an integer and a missing name both fail, and n keeps the 12 read before.
    EXPECT_FALSE(b->QueryIntAttribute(L"m", n));
    EXPECT_FALSE(b->QueryIntAttribute(L"absent", n));
    EXPECT_EQ(n, 12);
    std::wstring value = L"unchanged";
    // Names are compared with their case, so N does not find n, and a failed query leaves value as
    // it was.
    EXPECT_FALSE(b->QueryAttribute(L"N", value));
    EXPECT_EQ(value, L"unchanged");
    EXPECT_EQ(b->Attribute(L"nope"), nullptr);
    // The document's text is everything it holds: the comment and the declaration are not written.
    EXPECT_EQ(doc.ToString(), L"<a x=\"2\" y=\"3\">t<b n=\"12\" m=\"x\" /></a>");
}

TEST(XmlDocument, LookupsByName) {
    CXmlDocument doc;
    doc.Parse(L"<a>b<!--c-->t<b/><c/><b k='last'/></a><a2><!--first-->text</a2>");
    CXmlElement* a = doc.FirstChildElement();
    CXmlNode* byName = a->FirstChild(L"b");
    ASSERT_NE(byName, nullptr);
    // The text node b stands before the elements and matches first, because a text's value is
    // compared like an element's name. The next match is the b element without k, and the search
    // from the end finds the one with k='last'. A caller that wants an element must therefore
    // check the result of ToElement for null.
    EXPECT_EQ(byName->GetType(), XML_NODE_TEXT);
    EXPECT_EQ(byName->NextSibling(L"b")->ToElement()->Attribute(L"k"), nullptr);
    EXPECT_STREQ(a->LastChild(L"b")->ToElement()->Attribute(L"k"), L"last");
    EXPECT_EQ(a->FirstChild(L"zz"), nullptr);
    EXPECT_EQ(a->FirstChild(nullptr), nullptr);

    CXmlNode* a2 = doc.FirstChild(L"a2");
    ASSERT_NE(a2, nullptr);
    EXPECT_EQ(a2->GetText(), nullptr);  // the first child is a comment
    std::wstring text = L"unchanged";
    EXPECT_FALSE(a2->GetTextInto(text));
    EXPECT_EQ(text, L"unchanged");
}

TEST(XmlDocument, BuiltTreeAttributesAndChildren) {
    CXmlElement a(L"a");
    a.SetAttribute(L"x", L"1");
    a.SetAttribute(std::wstring(L"y"), std::wstring(L"2"));
    a.SetAttribute(L"x", L"3");  // keeps its position
    // LinkEndChild takes over the node made with new and returns it, so the test deletes nothing
    // that it has linked.
    a.LinkEndChild(new CXmlText(std::wstring(L"x & y"), 0));
    EXPECT_EQ(a.ToString(), L"<a x=\"3\" y=\"2\">x &amp; y</a>");
    a.RemoveAttribute(L"x");
    a.RemoveAttribute(L"absent");
    EXPECT_EQ(a.ToString(), L"<a y=\"2\">x &amp; y</a>");

    CXmlNode* cdata = a.LinkEndChild(new CXmlText(L"]]>", 1));
    CXmlNode* comment = a.LinkEndChild(new CXmlComment(L"c"));
    CXmlElement other(L"o");
    CXmlNode* foreign = other.LinkEndChild(new CXmlElement(L"f"));
    // A node linked under another element is refused and stays where it is.
    EXPECT_FALSE(a.RemoveChild(foreign));
    EXPECT_EQ(other.FirstChild(), foreign);
    EXPECT_TRUE(a.RemoveChild(cdata));
    // The children were text, CDATA and comment. Taking out the middle one has to join its
    // neighbours in both directions, which the next two checks read from each side.
    EXPECT_EQ(a.LastChild(), comment);
    EXPECT_EQ(comment->PreviousSibling(), a.FirstChild());

    // Clone hands ownership to the caller, so a unique_ptr holds the result. The copy is deep: its
    // children are other objects, and it still prints its text after a.Clear().
    std::unique_ptr<CXmlNode> copy(a.Clone());
    EXPECT_EQ(copy->GetParent(), nullptr);
    EXPECT_EQ(copy->ToString(), a.ToString());
    EXPECT_NE(copy->FirstChild(), a.FirstChild());

    a.Clear();
    EXPECT_EQ(a.FirstChild(), nullptr);
    EXPECT_EQ(a.LastChild(), nullptr);
    EXPECT_EQ(copy->ToString(), L"<a y=\"2\">x &amp; y</a>");
}

TEST(XmlDocument, TextNodeConstructors) {
    // The second argument marks CDATA when 1 and plain text when 0; a null pointer gives an empty
    // value.
    CXmlText wide(std::wstring(L"中文"), 1);
    CXmlText zero(L"plain", 0);
    CXmlText null(static_cast<const wchar_t*>(nullptr), 0);
    EXPECT_EQ(wide.GetType(), XML_NODE_TEXT);
    EXPECT_EQ(wide.GetValue(), L"中文");
    EXPECT_TRUE(wide.IsCData());
    EXPECT_EQ(zero.GetValue(), L"plain");
    EXPECT_FALSE(zero.IsCData());
    EXPECT_EQ(null.GetValue(), L"");
    CXmlNode& node = zero;
    EXPECT_EQ(node.ToText(), &zero);
    EXPECT_EQ(node.ToElement(), nullptr);
}

TEST(XmlDocument, MalformedTextGivesItsErrorCode) {
    // The code follows the construct in which reading stopped, while faults of structure give
    // XML_ERROR_DOCUMENT_ILLEGAL. An end tag cut off before its '>' is an element error, but "</a
    // >" is read whole, keeps the blank in its name and then does not match a. DOCTYPE and
    // processing instructions are taken as elements whose attribute has no value. Text must run up
    // to a '<', so "<a>tail" fails as text before the missing end tag matters. A declaration needs
    // an encoding and may not stand inside an element.
    struct Case {
        std::wstring text;
        int code;
    } cases[] = {
        {L"", XML_ERROR_DOCUMENT_EMPTY},
        {L" \t\r\n ", XML_ERROR_DOCUMENT_EMPTY},
        {L"<a", XML_ERROR_PARSE_ELEMENT},
        {L"<>", XML_ERROR_PARSE_ELEMENT},
        {L"< a>", XML_ERROR_PARSE_ELEMENT},
        {L"<a x>", XML_ERROR_PARSE_ELEMENT},
        {L"<a x='1>", XML_ERROR_PARSE_ELEMENT},
        {L"<a x=1>", XML_ERROR_PARSE_ELEMENT},
        {L"<a x='&nbsp;'>", XML_ERROR_PARSE_ELEMENT},
        {L"<a x='&#x110000;'/>", XML_ERROR_PARSE_ELEMENT},
        {L"<a></a", XML_ERROR_PARSE_ELEMENT},
        {L"text without a tag", XML_ERROR_PARSE_TEXT},
        {L"a &nbsp; b<x/>", XML_ERROR_PARSE_TEXT},
        {L"<a>&#65;</a>", XML_ERROR_PARSE_TEXT},
        {L"<a>&#x41</a>", XML_ERROR_PARSE_TEXT},
        {L"<a>&#xD83D;&#xDE00;</a>", XML_ERROR_PARSE_TEXT},
        {L"<a>tail", XML_ERROR_PARSE_TEXT},
        {L"<!-- c", XML_ERROR_PARSE_COMMENT},
        {L"<?xml version='1.0' encoding='UTF-8'", XML_ERROR_PARSE_DECLARATION},
        {L"<?xml version=1.0?>", XML_ERROR_PARSE_DECLARATION},
        {L"<![CDATA[x", XML_ERROR_PARSE_CDATA},
        {L"<a><b></a>", XML_ERROR_DOCUMENT_ILLEGAL},
        {L"<a>", XML_ERROR_DOCUMENT_ILLEGAL},
        {L"</a>", XML_ERROR_DOCUMENT_ILLEGAL},
        {L"<a></a >", XML_ERROR_DOCUMENT_ILLEGAL},
        {L"<a></A>", XML_ERROR_DOCUMENT_ILLEGAL},
        {L"<?xml version='1.0'?><a></a>", XML_ERROR_DOCUMENT_ILLEGAL},
        {L"<a><?xml version='1.0' encoding='UTF-8'?></a>", XML_ERROR_DOCUMENT_ILLEGAL},
        {L"<!DOCTYPE a><a/>", XML_ERROR_PARSE_ELEMENT},
        {L"<?pi x?><a/>", XML_ERROR_PARSE_ELEMENT},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseError(c.text), c.code) << c.text;
}

TEST(XmlDocument, DeepNestingIsRefusedNotACrash) {
    for (const wchar_t* open : {L"<a>", L"<a x='1'>"}) {
        std::wstring deep;
        // A depth limit keeps recursive work on a tree, such as Describe above, within the stack.
        for (int i = 0; i < 100000; ++i) deep += open;
        EXPECT_EQ(ParseError(deep), XML_ERROR_DOCUMENT_ILLEGAL);
    }

    std::wstring limit;
    for (int i = 0; i < CXmlDocument::kMaxDepth; ++i) limit += L"<a>";
    limit += L"<b/>";
    EXPECT_EQ(ParseError(limit), XML_ERROR_DOCUMENT_ILLEGAL);

    // kMaxDepth - 1 open elements and the b inside them make exactly kMaxDepth levels, which must
    // still parse; the text in limit goes one level further. With a maximum of 3, two nested a
    // elements around b would pass.
    std::wstring allowed;
    for (int i = 0; i < CXmlDocument::kMaxDepth - 1; ++i) allowed += L"<a>";
    allowed += L"<b/>";
    for (int i = 0; i < CXmlDocument::kMaxDepth - 1; ++i) allowed += L"</a>";
    CXmlDocument doc;
    ASSERT_NO_THROW(doc.Parse(allowed));
    CXmlDocument again;
    EXPECT_NO_THROW(again.Parse(doc.ToString()));
}

TEST(XmlDocument, ParseAppendsAndKeepsWhatPrecededAnError) {
    CXmlDocument doc;
    doc.Parse(L"<a/>");
    doc.Parse(L"<b/>");
    EXPECT_EQ(doc.ToString(), L"<a /><b />");
    // c and e are still open at the end, so Parse throws, yet the nodes read so far stay linked
    // and are written as closed elements. Parse does not clear the document first either, so a
    // caller that wants all or nothing needs a fresh document.
    EXPECT_THROW(doc.Parse(L"<c><d x='1'/><e>"), CXmlException);
    EXPECT_EQ(doc.ToString(), L"<a /><b /><c><d x=\"1\" /><e /></c>");
}

TEST(XmlDocument, RepeatedAttributeKeepsItsFirstPlaceAndTakesTheLastValue) {
    std::wstring longList = L"<a";
    for (int i = 0; i < 20; ++i) longList += L" n" + std::to_wstring(i) + L"='" + std::to_wstring(i) + L"'";
    // n3 is set three times and n0 twice, so they end as z and y while keeping their places at the
    // front of the list.
    longList += L" n3='x' n0='y' n3='z'/>";
    const struct {
        std::wstring text;
        std::wstring tree;
    } cases[] = {
        {L"<a x='1' y='2' x='3' z='4' y='5'/>", L"<a [x]=[3] [y]=[5] [z]=[4]></>"},
        {longList, L"<a [n0]=[y] [n1]=[1] [n2]=[2] [n3]=[z] [n4]=[4] [n5]=[5] [n6]=[6] [n7]=[7] [n8]=[8] "
                   L"[n9]=[9] [n10]=[10] [n11]=[11] [n12]=[12] [n13]=[13] [n14]=[14] [n15]=[15] [n16]=[16] "
                   L"[n17]=[17] [n18]=[18] [n19]=[19]></>"},
    };
    for (const auto& c : cases) {
        CXmlDocument doc;
        doc.Parse(c.text);
        EXPECT_EQ(Describe(doc), c.tree) << c.text;
    }
}

TEST(XmlDocument, ManyAttributesParseInLinearTime) {
    std::wstring text = L"<a";
    // The names n0 to n99999 run through twice, so the second half overwrites the first: n5 gets 5
    // and then 100005. A linear search for each attribute would need about 10^10 name comparisons;
    // the test has no timer, so that would show as a very long run.
    for (int i = 0; i < 200000; ++i)
        text += L" n" + std::to_wstring(i % 100000) + L"='" + std::to_wstring(i) + L"'";
    text += L"/>";
    CXmlDocument doc;
    doc.Parse(text);
    const CXmlElement* a = doc.FirstChildElement();
    ASSERT_EQ(a->GetAttributes().size(), 100000u);
    EXPECT_EQ(a->GetAttributes()[5].second, L"100005");
}

TEST(XmlException, CategoryCodeAndMessage) {
    CXmlException e(XML_ERROR_DOCUMENT_ILLEGAL);
    EXPECT_EQ(e.GetCategory(), 0x0101);
    EXPECT_EQ(e.GetCode(), 9);
    EXPECT_EQ(e.GetMessage(), L"Document Illegal");
    EXPECT_EQ(CXmlException(XML_ERROR_PARSE_ELEMENT).GetMessage(), L"Parse Element Error");
    EXPECT_EQ(CXmlException(XML_ERROR_NO_CONTENT).GetMessage(), L"");
}

}  // namespace
