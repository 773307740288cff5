/*
 * Checks how COvtUri splits a text into scheme, group tag, number, domain and parameters, and how
 * it derives a type from those parts. An object keeps its text as given, and the getters yield the
 * parts with or without an explicit Parse(). Assign() swaps in a new text and reports whether it
 * matches; a text that does not match leaves type 0 and empty parts. The later tests cover the
 * length limit, the Make helpers and comparison.
 */
#include "zqlib/biz/entity/OvtUri.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>

namespace zqbiz {
namespace {

TEST(OvtUri, ParsesAndClassifiesAddresses) {
    // Rows for texts that do not match stop after the type; aggregate initialization leaves their
    // remaining strings empty, which is just what the getters must return after a failed parse.
    struct Case {
        std::wstring text;
        bool match;
        int32_t type;
        std::wstring scheme, tag, number, domain, parameters;
    };
    // The number ends at the first non-digit: "sip:12abc@x" gives number 12 and, as no "@" follows
    // directly, the whole rest "abc@x" as domain.
    const Case cases[] = {
        {L"tel:13800138000", true, COvtUri::TypeTel, L"tel", L"", L"13800138000", L"", L""},
        {L"sip:123456789@qlp.example.cn;p=2", true, COvtUri::TypeSip, L"sip", L"", L"123456789", L"qlp.example.cn",
         L";p=2"},
        {L"sip:PG1234@groups.example.cn", true, COvtUri::TypeSipPG, L"sip", L"PG", L"1234", L"groups.example.cn", L""},
        {L"sip:TG55", true, COvtUri::TypeSipTG, L"sip", L"TG", L"55", L"", L""},
        {L"sip:SG7@x", true, COvtUri::TypeSipSG, L"sip", L"SG", L"7", L"x", L""},
        // The last "G" followed by a digit starts the number.
        {L"sip:AGBG12G34@x", true, COvtUri::TypeUnknown, L"sip", L"AGBG12G", L"34", L"x", L""},
        {L"sip:XG9@mail.vodafone.example", true, COvtUri::TypeSipForeignGroup, L"sip", L"XG", L"9",
         L"mail.vodafone.example", L""},
        {L"tel:8612@ims.vodafone.example", true, COvtUri::TypeTelForeign, L"tel", L"", L"8612",
         L"ims.vodafone.example", L""},
        {L"tel:8612@other.example", true, COvtUri::TypeUnknown, L"tel", L"", L"8612", L"other.example", L""},
        {L"sip:900@robots.example;t=robot", true, COvtUri::TypeRobot, L"sip", L"", L"900", L"robots.example",
         L";t=robot"},
        {L"mailto:42", true, COvtUri::TypeUnknown, L"mailto", L"", L"42", L"", L""},
        {L"sip:12abc@x", true, COvtUri::TypeSip, L"sip", L"", L"12", L"abc@x", L""},
        {L"no colon here", false, 0},
        {L"sip:", false, 0},
        {L"sip:G12", false, 0},
        {L":123", false, 0},
        {L"sip:abc@x", false, 0},
        {L"", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
        COvtUri uri(c.text);
        EXPECT_EQ(uri.GetText(), c.text);
        EXPECT_EQ(uri.Parse(), c.match);
        EXPECT_EQ(uri.GetType(), c.type);
        EXPECT_EQ(uri.GetScheme(), c.scheme);
        EXPECT_EQ(uri.GetGroupTag(), c.tag);
        EXPECT_EQ(uri.GetNumber(), c.number);
        EXPECT_EQ(uri.GetDomain(), c.domain);
        EXPECT_EQ(uri.GetParameters(), c.parameters);
    }
}

TEST(OvtUri, ParametersAndReParseStartClean) {
    // Of the two p entries the first wins, "flag" without "=" maps to an empty value, and the
    // empty segment between the semicolons is dropped.
    COvtUri uri(L"sip:1@d;p=2;flag;;p=3;t=robot");
    EXPECT_EQ(uri.GetParameterMap(),
              (std::map<std::wstring, std::wstring>{{L"p", L"2"}, {L"flag", L""}, {L"t", L"robot"}}));
    EXPECT_EQ(uri.GetType(), COvtUri::TypeRobot);

    // A re-parse keeps nothing of the previous one, also when it fails.
    EXPECT_TRUE(uri.Assign(L"tel:8612@other.example"));
    EXPECT_EQ(uri.GetType(), COvtUri::TypeUnknown);
    EXPECT_TRUE(uri.GetParameterMap().empty());
    // Gives the object a parameter, number and domain first, so that the failing Assign() has
    // something to clear.
    uri.Assign(L"sip:1@d;q=1");
    EXPECT_FALSE(uri.Assign(L"garbage"));
    EXPECT_EQ(uri.GetType(), 0);
    EXPECT_TRUE(uri.GetParameterMap().empty());
    EXPECT_TRUE(uri.GetNumber().empty() && uri.GetScheme().empty() && uri.GetDomain().empty());
}

TEST(OvtUri, LongTextsDoNotMatchAndFailFast) {
    std::wstring text = L"sip:1@";
    // Pads the domain until the text is exactly kMaxTextLength long, the longest that still
    // matches; one more character must make it fail.
    text.resize(COvtUri::kMaxTextLength, L'a');
    EXPECT_TRUE(COvtUri(text).GetType() == COvtUri::TypeSip);
    text += L'a';
    EXPECT_FALSE(COvtUri(text).Parse());

    std::wstring huge = L"sip:";
    // About a million digits would be a well-formed number, so only the length can cause the
    // refusal, and it must come without scanning them all.
    huge.append(1 << 20, L'1');
    COvtUri big(huge);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(big.Parse());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1));
}

TEST(OvtUri, MakersAndComparison) {
    const COvtUri tel = MakeTelUri(L"13800138000");
    EXPECT_EQ(tel.GetText(), L"tel:13800138000");
    EXPECT_EQ(tel.GetType(), COvtUri::TypeTel);
    EXPECT_EQ(MakeSipUri(L"916098834@qlp.example.cn").GetType(), COvtUri::TypeSip);
    EXPECT_EQ(tel, COvtUri(L"tel:13800138000"));
    // Comparison is case-sensitive even for the scheme.
    EXPECT_NE(tel, COvtUri(L"TEL:13800138000"));
    EXPECT_EQ(MakeOvtUriPtr(&tel)->GetNumber(), L"13800138000");
    // A null argument still yields an object, with an empty text, so callers can dereference the
    // result.
    EXPECT_TRUE(MakeOvtUriPtr(nullptr)->GetText().empty());
}

}  // namespace
}  // namespace zqbiz
