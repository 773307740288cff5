// The player's XML reader and the ExternalInterface requests and answers: what is read, what is built, and the
// bounds on size, depth, counts and declarations.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qflashcall.h"
#include "qflashxml.h"

using qflash::Value;

namespace {

// Nested(2) gives <a><a></a></a>, so the argument is the depth of the innermost element.
std::string Nested(int depth) {
    std::string xml;
    for (int i = 0; i < depth; ++i) xml += "<a>";
    for (int i = 0; i < depth; ++i) xml += "</a>";
    return xml;
}

}  // namespace

TEST(FlashXml, ReadsElementsTextAndReferencesAndRefusesWhatItMustNot) {
    qflash::XmlElement root;
    std::string error;
    // One document mixes a byte order mark, a declaration, a comment, both quote styles, named,
    // hexadecimal and decimal references, and CDATA.
    ASSERT_TRUE(qflash::ParseXml("\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?><!-- c -->"
                                 "<r k='1' q=\"a&amp;b\"> x &lt;&#x4E2D;&#25991;<![CDATA[<raw>]]><c/><c>t</c> </r>",
                                 {}, &root, &error))
        << error;
    EXPECT_EQ(root.name, "r");
    EXPECT_EQ(*root.Attribute("q"), "a&b");
    // The text joins the root's own pieces from before, between and after its children. The "t"
    // belongs to the second child and is not part of it.
    EXPECT_EQ(root.text, " x <中文<raw> ");  // whitespace kept
    ASSERT_EQ(root.children.size(), 2u);
    EXPECT_EQ(root.children[1].text, "t");

    struct Case {
        std::string xml;
        const char* reason;
    };
    // The reasons are compared as whole strings, so rewording an error in the reader means
    // changing this table too.
    const std::vector<Case> refused = {
        {"<!DOCTYPE r [<!ENTITY e \"x\">]><r>&e;</r>", "DOCTYPE"},
        {"<r>&e;</r>", "unknown entity"},
        {"<r>&#0;</r>", "bad reference"},
        {"<r><a></r>", "mismatched end tag"},
        {"<r a=1/>", "unquoted attribute"},
        {"<r a='1' a='2'/>", "repeated attribute"},
        {"<r/><s/>", "content after the root element"},
        {"<?xml version=\"1.0\" encoding=\"GBK\"?><r/>", "not UTF-8"},
        {"", "no root element"},
        {"<r>", "unterminated element"},
        {Nested(17), "too deep"},
        {"<r>" + std::string(300 * 1024, ' ') + "</r>", "too large"},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.xml.substr(0, 60));
        // Emptied for each case, so that a reason left by the one before cannot pass for this
        // one's.
        error.clear();
        EXPECT_FALSE(qflash::ParseXml(c.xml, {}, &root, &error));
        EXPECT_EQ(error, c.reason);
    }
    // Depth 16 is the last one accepted; the table above refuses 17.
    EXPECT_TRUE(qflash::ParseXml(Nested(16), {}, &root, &error));
    std::string many = "<r>";
    // The root counts as well: 4095 children make 4096 elements, which pass, and one more makes
    // 4097, which do not.
    for (int i = 0; i < 4095; ++i) many += "<e/>";
    EXPECT_TRUE(qflash::ParseXml(many + "</r>", {}, &root, &error));
    EXPECT_FALSE(qflash::ParseXml(many + "<e/></r>", {}, &root, &error));
    EXPECT_EQ(error, "too many elements");
}

TEST(FlashCall, RequestsAndAnswersRoundTripAndBuildAsHostsExpect) {
    // The text must match exactly, including the two spaces before returntype.
    EXPECT_EQ(qflash::InvokeXml("hiddenRightMenu", {}),
              "<invoke name=\"hiddenRightMenu\"  returntype=\"xml\"><arguments></arguments></invoke>");
    // One value of each kind, with a negative and a fractional number. A default Value is
    // undefined, which is written and read back as distinct from null.
    const std::vector<Value> all = {Value::String("a<b & \"c\""), Value::Number(-20), Value::Number(2.5),
                                    Value::Boolean(true), Value::Boolean(false), Value::Null(), Value()};
    const std::string request = qflash::InvokeXml("f", all);
    EXPECT_NE(request.find("<string>a&lt;b &amp; &quot;c&quot;</string><number>-20</number><number>2.5</number>"
                           "<true/><false/><null/><undefined/>"),
              std::string::npos);
    std::string name;
    std::vector<Value> arguments;
    ASSERT_TRUE(qflash::ParseInvoke(request, &name, &arguments));
    EXPECT_EQ(name, "f");
    EXPECT_EQ(arguments, all);

    struct Answer {
        std::string xml;
        bool ok;
        Value value;
    };
    // An empty string element is a valid empty string, while an empty document is an error. A
    // number must be used up to its last character, so 1x fails. Arrays are refused as a whole.
    const std::vector<Answer> answers = {
        {"<string> x </string>", true, Value::String(" x ")},
        {"<string/>", true, Value::String("")},
        {"<number>100</number>", true, Value::Number(100)},
        {"<true/>", true, Value::Boolean(true)},
        {"<null/>", true, Value::Null()},
        {"<undefined/>", true, Value()},
        {"<number>1x</number>", false, {}},
        {"<array><property id='0'><string>x</string></property></array>", false, {}},
        {"not xml", false, {}},
        {"", false, {}},
    };
    for (const Answer& a : answers) {
        SCOPED_TRACE(a.xml);
        // No row expects this value, so a ParseValue that returned true without storing anything
        // would fail the comparison.
        Value value = Value::String("unchanged");
        EXPECT_EQ(qflash::ParseValue(a.xml, &value), a.ok);
        if (a.ok) {
            EXPECT_EQ(value, a.value);
            // What ValueXml writes must be readable by ParseValue again.
            EXPECT_TRUE(qflash::ParseValue(qflash::ValueXml(value), &value));
        }
    }

    // Bounds: 64 arguments pass, 65 do not; only value elements are arguments.
    std::vector<Value> sixtyFour(64, Value::Number(1));
    // Null output pointers are accepted when only the verdict matters.
    EXPECT_TRUE(qflash::ParseInvoke(qflash::InvokeXml("f", sixtyFour), nullptr, nullptr));
    sixtyFour.push_back(Value::Number(1));
    EXPECT_FALSE(qflash::ParseInvoke(qflash::InvokeXml("f", sixtyFour), nullptr, nullptr));
    // The name attribute is required, and in the next case so is the root element's name, invoke.
    EXPECT_FALSE(qflash::ParseInvoke("<invoke><arguments/></invoke>", nullptr, nullptr));
    EXPECT_FALSE(qflash::ParseInvoke("<call name='f'/>", nullptr, nullptr));
    EXPECT_FALSE(qflash::ParseInvoke("<invoke name='f'><arguments><object/></arguments></invoke>", nullptr, nullptr));
}
