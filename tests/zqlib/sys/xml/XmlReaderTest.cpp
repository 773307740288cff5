/*
 * Runs the tokenizer over whole texts and compares the tokens with expected lists. The reader
 * moves on by one token per Read and does not check that tags match, which is left to
 * CXmlDocument, so a text here may leave elements open.
 */
#include "zqlib/sys/xml/XmlReader.h"

#include <gtest/gtest.h>

#include "zqlib/sys/xml/XmlException.h"

namespace {

using namespace zqsys::xml;

struct Token {
    EXmlTokenType type;
    std::wstring value;
    XmlAttributeList attributes;
    // Compares type, value and attributes, including the attributes' order.
    bool operator==(const Token&) const = default;
};

std::vector<Token> ReadAll(const std::wstring& text) {
    CXmlTextReader reader(text);
    std::vector<Token> tokens;
    while (reader.Read()) tokens.push_back({reader.GetType(), reader.GetValue(), reader.GetAttributes()});
    return tokens;
}

TEST(XmlTextReader, CutsTextIntoTokens) {
    // Text is trimmed at both ends after decoding, so the line break from &#x0A; goes too, while
    // CDATA and comments keep their blanks. An end tag keeps the blank before '>' in its name.
    // Quoted attributes need no blank between them. A zero character ends the input: the text
    // built with length 8 has another tag behind the zero, and that tag is not read.
    struct Case {
        std::wstring text;
        std::vector<Token> tokens;
    } cases[] = {
        {L"  <a x = 'A&amp;B'>  hi &#x41;  </a>",
         {{XML_TOKEN_START_TAG, L"a", {{L"x", L"A&B"}}},
          {XML_TOKEN_TEXT, L"hi A", {}},
          {XML_TOKEN_END_TAG, L"a", {}}}},
        {L"<a x='1'y=\"2\"/><b/><c />",
         {{XML_TOKEN_EMPTY_TAG, L"a", {{L"x", L"1"}, {L"y", L"2"}}},
          {XML_TOKEN_EMPTY_TAG, L"b", {}},
          {XML_TOKEN_EMPTY_TAG, L"c", {}}}},
        {L"<!-- c -- d --><![CDATA[ <raw> &amp; ]]>",
         {{XML_TOKEN_COMMENT, L" c -- d ", {}}, {XML_TOKEN_CDATA, L" <raw> &amp; ", {}}}},
        {L"<?XML version='1.0' encoding='UTF-8'?>",
         {{XML_TOKEN_DECLARATION, L"", {{L"version", L"1.0"}, {L"encoding", L"UTF-8"}}}}},
        {L"<a>x&#x0A;\r\n</a >",
         {{XML_TOKEN_START_TAG, L"a", {}}, {XML_TOKEN_TEXT, L"x", {}}, {XML_TOKEN_END_TAG, L"a ", {}}}},
        {L"<名 属性='值'>中文\U0001F600</名>",
         {{XML_TOKEN_START_TAG, L"名", {{L"属性", L"值"}}},
          {XML_TOKEN_TEXT, L"中文\U0001F600", {}},
          {XML_TOKEN_END_TAG, L"名", {}}}},
        {std::wstring(L"<a/>\0<b>", 8), {{XML_TOKEN_EMPTY_TAG, L"a", {}}}},
        // Markup keywords in any ASCII case; look-alikes are element names.
        {L"<![cDaTa[x]]><?xMl version='1' encoding='u'?><!-x/><?xm/>",
         {{XML_TOKEN_CDATA, L"x", {}},
          {XML_TOKEN_DECLARATION, L"", {{L"version", L"1"}, {L"encoding", L"u"}}},
          {XML_TOKEN_EMPTY_TAG, L"!-x", {}},
          {XML_TOKEN_EMPTY_TAG, L"?xm", {}}}},
        // Unicode blanks separate like ASCII ones; a no-break space is part of a name.
        {L"<a\u3000x='1'\u2028/>\u3000<b\u00A0c/>",
         {{XML_TOKEN_EMPTY_TAG, L"a", {{L"x", L"1"}}}, {XML_TOKEN_EMPTY_TAG, L"b\u00A0c", {}}}},
        {L" \t\r\n", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(ReadAll(c.text), c.tokens) << c.text;
}

TEST(XmlTextReader, AttributeAccessors) {
    CXmlTextReader reader(L"<a x='1' y='2'>");
    ASSERT_TRUE(reader.Read());
    std::wstring name;
    std::wstring value;
    EXPECT_TRUE(reader.GetAttribute(1, name, value));
    EXPECT_EQ(name, L"y");
    EXPECT_EQ(value, L"2");
    // Indexes count from 0, so 2 is one past the last of two attributes.
    EXPECT_FALSE(reader.GetAttribute(2, name, value));
    EXPECT_FALSE(reader.GetAttribute(-1, name, value));
    EXPECT_TRUE(reader.GetAttribute(L"x", value));
    EXPECT_EQ(value, L"1");
    EXPECT_FALSE(reader.GetAttribute(L"X", value));
    // The element a is still open, yet the reader reports a plain end of input.
    EXPECT_FALSE(reader.Read());
}

}  // namespace
