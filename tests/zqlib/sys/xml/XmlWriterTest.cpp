/*
 * Drives the writer through sequences of calls and compares the exact text. A start tag stays open
 * after WriteStartElement so that attributes can follow; the first content closes it with '>', and
 * WriteEndElement without any content turns it into an empty element. The writer remembers the
 * open elements, so WriteEndElement takes no name. The CDATA test also reads its output back
 * through CXmlDocument.
 */
#include "zqlib/sys/xml/XmlWriter.h"

#include <gtest/gtest.h>

#include <functional>

#include "zqlib/sys/xml/XmlDocument.h"

namespace {

using namespace zqsys::xml;

std::wstring Write(const std::function<void(CXmlTextWriter&)>& steps, int flags = 0) {
    std::wstring out;
    // The writer puts its output straight into out, so out has to be declared first and outlive
    // it.
    CXmlTextWriter writer(out, flags);
    steps(writer);
    return out;
}

TEST(XmlTextWriter, WritesElementsAttributesAndEscapedText) {
    struct Case {
        const char* what;
        std::function<void(CXmlTextWriter&)> steps;
        std::wstring expected;
    } cases[] = {
        {"empty element with an escaped attribute",
         [](CXmlTextWriter& w) {
             w.WriteStartElement(L"a");
             w.WriteAttributeString(L"x", L"1 & 2");
             w.WriteEndElement();
         },
         L"<a x=\"1 &amp; 2\" />"},
        {"escaped text",
         [](CXmlTextWriter& w) {
             w.WriteStartElement(L"a");
             w.WriteString(L"x<y\tz");
             w.WriteEndElement();
         },
         L"<a>x&lt;y&#x09;z</a>"},
        {"element string with an empty value",
         [](CXmlTextWriter& w) {
             w.WriteStartElement(L"a");
             // An empty value still counts as content, so b gets a start tag and an end tag
             // instead of the short empty form.
             w.WriteElementString(L"b", L"");
             w.WriteElementString(std::wstring(L"c"), std::wstring(L"\"中\""));
             w.WriteEndElement();
         },
         L"<a><b></b><c>&quot;中&quot;</c></a>"},
        {"declaration, names and values as given",
         [](CXmlTextWriter& w) {
             w.WriteStartDocument(L"1.0", L"UTF-8");
             w.WriteStartElement(L"s:m");
             w.WriteAttributeString(std::wstring(L"xmlns:s"), std::wstring(L"urn:x"));
             w.WriteEndElement();
         },
         L"<?xml version=\"1.0\" encoding=\"UTF-8\"?><s:m xmlns:s=\"urn:x\" />"},
        {"raw text closes the start tag and is not escaped",
         [](CXmlTextWriter& w) {
             w.WriteStartElement(L"a");
             w.WriteRaw(L"<b>&amp;</b>");
             w.WriteEndElement();
         },
         L"<a><b>&amp;</b></a>"},
        {"typed integer attribute",
         [](CXmlTextWriter& w) {
             w.WriteStartElement(L"a");
             WriteXmlAttribute<int>(w, L"n", -42);
             WriteXmlAttribute(w, L"m", 7);
             w.WriteEndElement();
         },
         L"<a n=\"-42\" m=\"7\" />"},
        {"an end without an open element writes nothing",
         [](CXmlTextWriter& w) {
             // Nothing is open yet, so this call has no effect, and neither has the extra one at
             // the end; the element between them is written normally.
             w.WriteEndElement();
             w.WriteStartElement(L"a");
             w.WriteEndElement();
             w.WriteEndElement();
         },
         L"<a />"},
    };
    for (const Case& c : cases) EXPECT_EQ(Write(c.steps), c.expected) << c.what;
}

TEST(XmlTextWriter, MixedContentStaysWellFormed) {
    std::wstring out = Write([](CXmlTextWriter& w) {
        w.WriteStartElement(L"a");
        w.WriteString(L"x");
        w.WriteStartElement(L"b");
        w.WriteAttributeString(L"k", L"v");
        // b has had no content, so it closes in the short form. The writer is then back inside a,
        // whose start tag was already closed by x.
        w.WriteEndElement();
        w.WriteString(L"y");
        w.WriteCData(L"z");
        w.WriteElementString(L"c", L"1");
        w.WriteEndElement();
    });
    EXPECT_EQ(out, L"<a>x<b k=\"v\" />y<![CDATA[z]]><c>1</c></a>");
}

TEST(XmlTextWriter, CDataHoldingTheEndMarkerIsSplit) {
    // The marker would end a section early, so it is cut between ]] and >: a]]>b becomes one
    // section holding a]] and one holding >b. Two markers in a row need three sections, holding
    // ]], >]] and >.
    struct Case {
        std::wstring text;
        std::wstring written;
    } cases[] = {
        {L"", L"<![CDATA[]]>"},
        {L"<b>&</b>", L"<![CDATA[<b>&</b>]]>"},
        {L"a]]>b", L"<![CDATA[a]]]]><![CDATA[>b]]>"},
        {L"]]>]]>", L"<![CDATA[]]]]><![CDATA[>]]]]><![CDATA[>]]>"},
    };
    for (const Case& c : cases) {
        std::wstring out = Write([&](CXmlTextWriter& w) {
            w.WriteStartElement(L"a");
            w.WriteCData(c.text);
            w.WriteEndElement();
        });
        EXPECT_EQ(out, L"<a>" + c.written + L"</a>");

        // The output parses, and its sections give back the whole text.
        CXmlDocument doc;
        ASSERT_NO_THROW(doc.Parse(out)) << out;
        std::wstring joined;
        // The parser keeps adjoining sections as separate nodes, so their values have to be joined
        // before they are compared.
        for (CXmlNode* n = doc.FirstChildElement()->FirstChild(); n != nullptr; n = n->NextSibling()) {
            ASSERT_TRUE(n->ToText() && n->ToText()->IsCData());
            joined += n->GetValue();
        }
        EXPECT_EQ(joined, c.text);
    }
}

TEST(XmlTextWriter, FormatFlagsPrefixStartTagsOnly) {
    auto steps = [](CXmlTextWriter& w) {
        w.WriteStartElement(L"a");
        w.WriteStartElement(L"b");
        w.WriteString(L"t");
        w.WriteEndElement();
        w.WriteElementString(L"c", L"u");
        w.WriteEndElement();
    };
    // The line break and two blanks per level go before a start tag, even the first one, and not
    // before an end tag. So the end of a follows the end of c directly, and the text t gets no
    // added blanks.
    EXPECT_EQ(Write(steps, XML_FORMAT_LF | XML_FORMAT_INDENT), L"\n<a>\n  <b>t</b>\n  <c>u</c></a>");
    // CR and LF are separate flags that combine into \r\n, and the tab flag puts one tab per
    // level.
    EXPECT_EQ(Write(steps, XML_FORMAT_CR | XML_FORMAT_LF | XML_FORMAT_INDENT_TAB),
              L"\r\n<a>\r\n\t<b>t</b>\r\n\t<c>u</c></a>");
    EXPECT_EQ(Write(steps), L"<a><b>t</b><c>u</c></a>");
}

TEST(XmlTextWriter, AppendsToTheCallersText) {
    std::wstring out = L"<!-- head -->";
    CXmlTextWriter writer(out);
    writer.WriteElementString(L"a", L"b");
    // The text is complete while the writer is still alive and without a closing call, and what
    // out held before is kept.
    EXPECT_EQ(out, L"<!-- head --><a>b</a>");
}

}  // namespace
