/*
 * Checks how one QLP header line is read from wide text and written back. The base header splits
 * its text at ";" into a value and parameters; the typed headers read numbers, lists or quoted
 * fields from the same text, and some can also be built from separate fields. Table cases go
 * through the reading constructors and compare the parsed members, while the built headers are
 * compared through ToString, which puts the header name in front. The last test covers line
 * breaks, refused by reading constructors, building constructors, AddParam and BuildValue alike.
 */
#include "zqlib/protocol/qlp/QlpHeader.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "zqlib/protocol/qlp/QlpHeaders.h"

namespace zqprotocol {
namespace qlp {
namespace {

// Parameter names come back in lower case and blanks around names and values are dropped, so " ;
// P=1 ;epid= ab " is written ";p=1;epid=ab". Parameters with an empty name are written without
// "=", which is why "=only" returns as "only".
TEST(QlpHeader, BaseReadingSplitsValueAndParameters) {
    const struct {
        const wchar_t* text;
        const wchar_t* value;
        int params;
        const wchar_t* written;  // ToString after "X: "
    } cases[] = {
        {L"sip:1@a.cn ; P=1 ;epid= ab ", L"sip:1@a.cn", 2, L"sip:1@a.cn;p=1;epid=ab"},
        {L"v;bare;;=only", L"v", 2, L"v;bare;only"},   // no "=": empty name; leading "=": empty name too
        {L"", L"", 0, L""},
        {L";;;", L";;;", 0, L";;;"},                    // only ";" characters: kept as the value
        {L" ; ", L"", 0, L""},                          // a blank piece gives an empty value
        {L";a=b;c", L"a=b", 1, L"a=b;c"},               // the first non-empty piece is the value
        {L"v; ;k = x=y", L"v", 1, L"v;k=x=y"},          // a blank piece is skipped; the first "=" splits
    };
    for (const auto& c : cases) {
        // The padded lower-case name is trimmed and raised to "X" in every case, whatever the text
        // holds.
        CQlpHeader h(L" x\t", c.text);
        EXPECT_EQ(h.GetName(), L"X");
        EXPECT_EQ(h.GetValue(), c.value) << c.text;
        EXPECT_EQ(h.GetParamCount(), c.params) << c.text;
        EXPECT_EQ(h.ToString(), std::wstring(L"X: ") + c.written) << c.text;
    }
}

TEST(QlpHeader, ParameterLookupIgnoresCaseAndIndexIsBounded) {
    CQlpHeader h(L"F", L"u;EPID=e1;p=2");
    ASSERT_NE(h.FindParam(L"Epid"), nullptr);
    EXPECT_EQ(h.FindParam(L"epid")->GetName(), L"epid");
    EXPECT_EQ(h.FindParam(L"EPID")->GetValue(), L"e1");
    EXPECT_EQ(h.FindParam(L"q"), nullptr);
    EXPECT_EQ(h.GetParamAt(1)->GetValue(), L"2");
    // Two parameters exist, so 2 is the first index past the end; both it and -1 give null instead
    // of throwing.
    EXPECT_EQ(h.GetParamAt(2), nullptr);
    EXPECT_EQ(h.GetParamAt(-1), nullptr);
    EXPECT_EQ(h.ToUtf8String(), "F: u;epid=e1;p=2");
}

TEST(QlpHeader, FromValueOrdersEpidBeforePAndToStringKeepsReceivedOrder) {
    CQlpFromHeader received(L"sip:2@a.cn;p=5;x=1;epid=abc");
    // GetValue is put together from the address, epid and p, and leaves out x; ToString keeps all
    // parameters as they came. Code that compares the two texts must not expect them to match.
    EXPECT_EQ(received.GetValue(), L"sip:2@a.cn;epid=abc;p=5");
    EXPECT_EQ(received.ToString(), L"F: sip:2@a.cn;p=5;x=1;epid=abc");

    CQlpFromHeader made(L" sip:3@a.cn ", L"e-9");
    EXPECT_EQ(made.ToString(), L"F: sip:3@a.cn;epid=e-9");
    EXPECT_EQ(CQlpFromHeader(L"u").GetValue(), L"u");
}

// Digits are read up to the first character that does not fit, so "12abc" gives 12. 99999999999
// exceeds an int and counts as no number, leaving the initial value: 0 for Call-Id and seconds, -1
// for length, which keeps "not read" apart from a real length of 0.
TEST(QlpHeader, NumberHeadersReadDecimalAndKeepInitialValueOtherwise) {
    const struct {
        const wchar_t* text;
        int callId;   // Call-Id reads the whole text
        int length;   // L reads the whole text; -1 until read
        int seconds;  // X reads the value
    } cases[] = {
        {L"42", 42, 42, 42},
        {L" 7;x=1", 7, 7, 7},
        {L"12abc", 12, 12, 12},
        {L"-3", -3, -3, -3},
        {L"abc", 0, -1, 0},
        {L"99999999999", 0, -1, 0},
        {L";5", 0, -1, 5},  // the value is "5", the whole text has no number where it begins
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CQlpCallIdHeader(std::wstring(c.text)).number, c.callId) << c.text;
        EXPECT_EQ(CQlpContentLengthHeader(c.text).length, c.length) << c.text;
        EXPECT_EQ(CQlpExpiresHeader(std::wstring(c.text)).seconds, c.seconds) << c.text;
    }
    CQlpCallIdHeader made(17);
    EXPECT_EQ(made.ToString(), L"I: 17");
    EXPECT_EQ(CQlpExpiresHeader(600).ToString(), L"X: 600");
}

// Anything but two blank-separated pieces leaves both members at their initial values: "1 R extra"
// does not even keep the 1.
TEST(QlpHeader, CSeqReadsNumberAndMethodOnlyFromTwoPieces) {
    const struct {
        const wchar_t* text;
        int number;
        const wchar_t* method;
    } cases[] = {
        {L"2 r", 2, L"R"},      {L"  3   sub ", 3, L"SUB"}, {L"x m", 0, L"M"},  // method set without number
        {L"5", 0, L""},         {L"1 R extra", 0, L""},     {L"", 0, L""},
    };
    for (const auto& c : cases) {
        CQlpCSeqHeader h(c.text);
        EXPECT_EQ(h.number, c.number) << c.text;
        EXPECT_EQ(h.GetMethod(), c.method) << c.text;
    }
    // This constructor trims the method but keeps its case, whereas reading "2 r" from text raises
    // it to "R".
    CQlpCSeqHeader made(1, L" r ");
    EXPECT_EQ(made.GetMethod(), L"r");
    EXPECT_EQ(made.ToString(), L"Q: 1 r");
}

TEST(QlpHeader, EndPointsSplitAtCommasAndTrimEachEntry) {
    CQlpEndPointsHeader h(L"pc;web, mobile ,, ,x");
    // An entry with nothing between its commas is dropped, but one holding just a blank is trimmed
    // and kept as an empty string; hence one L"" from ",, ,".
    EXPECT_EQ(h.endPoints, (std::vector<std::wstring>{L"pc;web", L"mobile", L"", L"x"}));
    EXPECT_EQ(h.GetValue(), L"pc");
}

TEST(QlpHeader, WwwAuthenticateFillsFieldsAndKeepsOthersAsParameters) {
    CQlpWWWAuthenticateHeader w(
        L"  Digest algorithm=\"SHA1-sess-v4\",nonce=\"N0NCE\",key=\"ab,cd\",signature=\"S\",type=\"x\",Extra=\"e\" ");
    EXPECT_EQ(w.GetValue(),
              L"Digest algorithm=\"SHA1-sess-v4\",nonce=\"N0NCE\",key=\"ab,cd\",signature=\"S\",type=\"x\","
              L"Extra=\"e\"");
    EXPECT_EQ(w.scheme, L"Digest");
    EXPECT_EQ(w.algorithm, L"SHA1-sess-v4");
    EXPECT_EQ(w.nonce, L"N0NCE");
    // The piece is key="ab with no closing quote, and the opening quote is still removed.
    EXPECT_EQ(w.key, L"ab");  // the split at "," does not look at quotes
    EXPECT_EQ(w.signature, L"S");
    EXPECT_EQ(w.type, L"x");
    ASSERT_NE(w.FindParam(L"extra"), nullptr);
    EXPECT_EQ(w.FindParam(L"extra")->GetValue(), L"e");

    // The scheme ends at the first blank. Without one, no scheme or field is read, though the
    // value keeps the whole text.
    CQlpWWWAuthenticateHeader noBlank(L"Digest,nonce=\"n\"");
    EXPECT_EQ(noBlank.GetValue(), L"Digest,nonce=\"n\"");
    EXPECT_EQ(noBlank.scheme, L"");
    EXPECT_EQ(noBlank.nonce, L"");
}

TEST(QlpHeader, AuthorizationReadsFieldsAndBuildsValue) {
    CQlpAuthorizationHeader a(L"\"Digest\" response=\" r1 \",algorithm=\"SHA1\",cnonce=\"c\",ssic=\"s\",chid=\"7\"");
    EXPECT_EQ(a.scheme, L"Digest");
    EXPECT_EQ(a.response, L"r1");
    EXPECT_EQ(a.algorithm, L"SHA1");
    EXPECT_EQ(a.cnonce, L"c");
    EXPECT_EQ(a.ssic, L"s");
    EXPECT_EQ(a.chid, L"7");

    CQlpAuthorizationHeader built(L"Digest", L"SHA1-sess-v4", L"0123ABCD");
    EXPECT_EQ(built.ToString(), L"A: Digest algorithm=\"SHA1-sess-v4\",response=\"0123ABCD\"");
    // The setters strip quotes and outer blanks, so the quotes BuildValue adds are not doubled.
    // The value takes up the new fields with the BuildValue call.
    built.SetSsic(L"\"sss\"");
    built.SetChid(L" 9 ");
    built.BuildValue();
    EXPECT_EQ(built.ToString(),
              L"A: Digest algorithm=\"SHA1-sess-v4\",response=\"0123ABCD\",ssic=\"sss\",chid=\"9\"");

    CQlpAuthorizationHeader full(L"Verify", L"picc", L"GeneralPic", L"", L"");
    EXPECT_EQ(full.ToString(), L"A: Verify algorithm=\"picc\",response=\"\",type=\"GeneralPic\"");
    // algorithm and response are written even when empty; type, ssic and chid appear only when
    // they hold something.
    CQlpAuthorizationHeader empty(L"Digest", L"", L"");
    EXPECT_EQ(empty.GetValue(), L"Digest algorithm=\"\",response=\"\"");
}

TEST(QlpHeader, LineBreaksInAnyTextAreRefused) {
    const std::wstring bad[] = {L"a\r\nQ: 2 R", L"a\nb", L"a\rb"};
    for (const std::wstring& text : bad) {
        // The braces matter: CQlpHeader(text); as a statement would declare a variable named text
        // instead of building a header from it.
        EXPECT_THROW(CQlpHeader{text}, std::invalid_argument);
        EXPECT_THROW(CQlpHeader(L"N", text), std::invalid_argument);
        EXPECT_THROW(CQlpEventHeader{text}, std::invalid_argument);
        EXPECT_THROW(CQlpFromHeader(L"sip:1@a", text), std::invalid_argument);
        EXPECT_THROW(CQlpCSeqHeader(1, text), std::invalid_argument);
        EXPECT_THROW(CQlpWWWAuthenticateHeader{text}, std::invalid_argument);
        CQlpHeader h(L"N");
        EXPECT_THROW(h.AddParam(text, L"v"), std::invalid_argument);
        EXPECT_THROW(h.AddParam(L"n", text), std::invalid_argument);
        CQlpAuthorizationHeader a(L"Digest", L"x", L"y");
        // SetResponse accepts the text; the check comes in BuildValue, which throws before it
        // replaces the value, so the earlier value survives.
        a.SetResponse(text);
        EXPECT_THROW(a.BuildValue(), std::invalid_argument);
        EXPECT_EQ(a.GetValue(), L"Digest algorithm=\"x\",response=\"y\"");
    }
}

}  // namespace
}  // namespace qlp
}  // namespace zqprotocol
