/*
 * Checks four helpers for wide text: escaping, prefix comparison, and two readers that copy up to
 * a given terminator. The readers append to the output and return a pointer standing on the
 * terminator, or null on failure, so a caller can carry on from there. Several bad inputs break
 * off inside a construct, where a reader has to notice the final zero and stop.
 */
#include "zqlib/sys/xml/XmlEscape.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace zqsys::xml;

// The input in a buffer of exactly its length plus the terminating zero, so that AddressSanitizer reports any
// read past the end.
std::vector<wchar_t> Exact(const std::wstring& text) {
    // Callers keep the vector in a variable, because the readers return pointers into it.
    std::vector<wchar_t> buffer(text.begin(), text.end());
    buffer.push_back(0);
    return buffer;
}

TEST(XmlEscape, EscapesMarkupControlCharactersAndKeepsTheRest) {
    struct Case {
        std::wstring source;
        std::wstring escaped;
    } cases[] = {
        {L"", L""},
        {L"a<b", L"a&lt;b"},
        {L"&<>\"'", L"&amp;&lt;&gt;&quot;&apos;"},
        {L"1\n2\t3\r\x1f", L"1&#x0A;2&#x09;3&#x0D;&#x1F;"},
        {std::wstring(1, L'\0'), L"&#x00;"},
        {L"中文 ok é", L"中文 ok é"},
        {L"\U0001F600", L"\U0001F600"},
    };
    for (const Case& c : cases) {
        // The preset text shows that XmlEscape appends. Characters below 0x20 become references
        // with two upper-case digits, such as &#x1F; for 0x1F. The zero character is built by
        // length because a plain literal would count as empty.
        std::wstring out = L"keep:";
        XmlEscape(c.source, out);
        EXPECT_EQ(out, L"keep:" + c.escaped) << c.escaped;
    }
}

TEST(XmlStringEqual, PrefixTest) {
    struct Case {
        const wchar_t* text;
        const wchar_t* tag;
        bool ignoreCase;
        bool equal;
    } cases[] = {
        {L"<?xml version", L"<?xml", false, true},
        {L"<?XML version", L"<?xml", false, false},
        {L"<?XML version", L"<?xml", true, true},
        {L"<?xm", L"<?xml", false, false},
        {L"<?xml", L"<?xml", false, true},
        {L"abc", L"", false, true},
        {L"", L"", false, false},
        {nullptr, L"a", false, false},
    };
    // An empty tag matches abc but not an empty text, and a text shorter than the tag has to fail
    // at its own final zero.
    for (const Case& c : cases) {
        EXPECT_EQ(XmlStringEqual(c.text, c.tag, c.ignoreCase), c.equal)
            << (c.text ? c.text : L"(null)") << " / " << c.tag;
    }
}

TEST(XmlReadToken, ReadsUpToTheTerminatorAllowingTrailingBlanksOnly) {
    struct Case {
        std::wstring text;
        bool ok;
        std::wstring token;
        size_t terminatorAt;
    } cases[] = {
        {L"name  ='v'", true, L"name", 6},
        {L"name\r\n='v'", true, L"name", 6},
        {L"='v'", true, L"", 0},
        {L"na me='v'", false, L"", 0},
        {L" name='v'", false, L"", 0},
        {L"name", false, L"", 0},
        {L"", false, L"", 0},
    };
    for (const Case& c : cases) {
        std::vector<wchar_t> text = Exact(c.text);
        std::wstring out = L"x";
        const wchar_t* end = XmlReadToken(text.data(), out, L'=');
        ASSERT_EQ(end != nullptr, c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(out, L"x" + c.token) << c.text;
            // Blanks after the name are passed over but not copied: four letters and two blanks
            // put the '=' at 6. A blank before or inside the name fails, while an empty name is
            // accepted.
            EXPECT_EQ(static_cast<size_t>(end - text.data()), c.terminatorAt) << c.text;
        }
    }
    std::wstring out;
    EXPECT_EQ(XmlReadToken(nullptr, out, L'='), nullptr);
}

TEST(XmlReadText, DecodesEntitiesAndValidCharacterReferences) {
    struct Case {
        std::wstring text;  // terminated by '<' when ok
        std::wstring decoded;
    } cases[] = {
        {L"<", L""},
        {L"plain text<", L"plain text"},
        {L"&amp;&AMP;&Lt;&gt;&apos;&quot;<", L"&&<>'\""},
        {L"&#x41;&#x4e2d;&#x0000041;<", L"A中A"},
        {L"&#x1F600;<", L"\U0001F600"},
        {L"&#x10FFFF;&#x0;<", std::wstring(L"\U0010FFFF") + L'\0'},
        {L"中文&amp;<", L"中文&"},
    };
    for (const Case& c : cases) {
        std::vector<wchar_t> text = Exact(c.text);
        std::wstring out;
        // Entity names ignore case, and leading zeros in a reference do not matter: 0000041 is
        // still A. A reference to 0 gives a real zero character in the output.
        const wchar_t* end = XmlReadText(text.data(), out, L'<', true);
        ASSERT_NE(end, nullptr) << c.text;
        EXPECT_EQ(*end, L'<');
        EXPECT_EQ(out, c.decoded) << c.text;
    }
}

TEST(XmlReadText, RefusesBadReferencesAndNeverReadsPastTheEnd) {
    const std::wstring bad[] = {
        L"no terminator", L"&",           L"&am",
        L"&amp",          L"&nbsp;<",
        L"&#65;<",   // decimal references are not understood
        L"&#X41;<",  // only a lower-case x introduces a hexadecimal reference
        L"&#x;<",    // no digit
        L"&#x41<",   // no closing ';'
        L"&#x41 <",
        L"&#x41",  // ends right after the digits
        L"&#x",           L"&#",          L"&#x-41;<",
        L"&#xD800;<",  // surrogate code points are not characters
        L"&#xDFFF;<",     L"&#x110000;<", L"&#xFFFFFFFF00000041;<",
    };
    // The last entry is too large for 32 bits: keeping just the low half would leave 0x41 and
    // wrongly yield A. The sign in -41 must be refused too, although common number parsers accept
    // one.
    for (const std::wstring& b : bad) {
        std::vector<wchar_t> text = Exact(b);
        std::wstring out;
        EXPECT_EQ(XmlReadText(text.data(), out, L'<', true), nullptr) << b;
    }
}

TEST(XmlReadText, WithoutDecodingCopiesUnchanged) {
    std::vector<wchar_t> text = Exact(L"&amp; &#x41;\"rest");
    std::wstring out;
    const wchar_t* end = XmlReadText(text.data(), out, L'"', false);
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(out, L"&amp; &#x41;");

    // Turning decoding off does not lift the need for a terminator: reaching the final zero still
    // fails.
    std::vector<wchar_t> open = Exact(L"&amp; no quote");
    EXPECT_EQ(XmlReadText(open.data(), out, L'"', false), nullptr);
}

}  // namespace
