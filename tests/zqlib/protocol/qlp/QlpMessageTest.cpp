/*
 * Checks the exact text and bytes a QLP message becomes: start line, headers in the order they
 * were added, a length line where needed, a blank line and the body. Messages are built with the
 * Create functions or the constructors, then compared with literal bytes or with the converted
 * result of ToString, so the UTF-8 writer and the wide writer have to agree. CreateQlpResponse
 * starts from a request and takes over part of its headers. Further tests cover header lookup, the
 * range of response codes, and texts that are refused because they hold line breaks or values that
 * are no code point.
 */
#include "zqlib/protocol/qlp/QlpMessage.h"

#include <gtest/gtest.h>
#include <utf8.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "zqlib/protocol/qlp/QlpText.h"
#include "zqlib/sys/util/StringUtil.h"

namespace zqprotocol {
namespace qlp {
namespace {

// p stands before epid here, and the expected F lines keep that order because a message writes its
// headers as received, not with the reordered GetValue of the From header.
const wchar_t kFrom[] = L"sip:916098834@qlp.example.cn;p=5166;epid=8a7c0b1d";

TEST(QlpMessage, RequestWithBodyHasExactWireBytes) {
    // The method is raised to "M" in the start line but stays "m" in the Q line, and the blanks
    // around the URI are dropped.
    auto request = CreateQlpRequest(L"m", L" sip:916098835@qlp.example.cn;p=5166 ", kFrom, 7, 1);
    request->AddHeader(new CQlpHeader(L"C", L"text/plain"));
    request->AddHeader(new CQlpEventHeader(L"CatMsg"));
    // Six bytes for the first two characters, two for ", " and six for the last two make L: 14,
    // although the wide text has only 6 elements. The length line comes after the added headers.
    request->body = L"你好, 世界";
    const std::string expected =
        "M sip:916098835@qlp.example.cn;p=5166 QLP/4.0\r\n"
        "F: sip:916098834@qlp.example.cn;p=5166;epid=8a7c0b1d\r\n"
        "I: 7\r\n"
        "Q: 1 m\r\n"
        "C: text/plain\r\n"
        "N: CatMsg\r\n"
        "L: 14\r\n"
        "\r\n"
        "\xE4\xBD\xA0\xE5\xA5\xBD, \xE4\xB8\x96\xE7\x95\x8C";
    EXPECT_EQ(request->ToUtf8String(), expected);
    EXPECT_EQ(request->ToString(),
              L"M sip:916098835@qlp.example.cn;p=5166 QLP/4.0\r\nF: sip:916098834@qlp.example.cn;p=5166;"
              L"epid=8a7c0b1d\r\nI: 7\r\nQ: 1 m\r\nC: text/plain\r\nN: CatMsg\r\nL: 14\r\n\r\n你好, 世界");
    EXPECT_EQ(request->GetCSeqMethod(), L"m");
    EXPECT_EQ(request->GetTypeName(), L"CQlpRequest");
}

// With an empty body there is no L line, and the message ends at the blank line. The CL value has
// no ";" and so is written unchanged, blank before the comma included.
TEST(QlpMessage, RegisterWithAuthorizationAndEmptyBody) {
    auto request = CreateQlpRequest(L"R", L"qlp.example.cn", L"916098834", 2, 2);
    request->AddHeader(new CQlpHeader(L"CN", L"1CF1E0B8D7A1E49B"));
    request->AddHeader(new CQlpHeader(L"CL", L"type=\"pc\" ,version=\"4.0.0\""));
    request->AddHeader(new CQlpAuthorizationHeader(L"Digest", L"SHA1-sess-v4", L"5E3A"));
    EXPECT_EQ(request->ToUtf8String(),
              "R qlp.example.cn QLP/4.0\r\n"
              "F: 916098834\r\n"
              "I: 2\r\n"
              "Q: 2 R\r\n"
              "CN: 1CF1E0B8D7A1E49B\r\n"
              "CL: type=\"pc\" ,version=\"4.0.0\"\r\n"
              "A: Digest algorithm=\"SHA1-sess-v4\",response=\"5E3A\"\r\n"
              "\r\n");
}

// The T header and the body of the request must not turn up in the response, and an empty body
// means no L line either.
TEST(QlpMessage, ResponseCopiesFromCallIdAndCSeqOnly) {
    auto request = CreateQlpRequest(L"M", L"sip:1@a", kFrom, 12, 3);
    request->AddHeader(new CQlpToHeader(L"sip:2@a"));
    request->body = L"x";
    auto response = CreateQlpResponse(200, L" OK ", *request);
    EXPECT_EQ(response->ToUtf8String(),
              "QLP/4.0 200 OK\r\n"
              "F: sip:916098834@qlp.example.cn;p=5166;epid=8a7c0b1d\r\n"
              "I: 12\r\n"
              "Q: 3 M\r\n"
              "\r\n");
    EXPECT_EQ(response->GetCallIdHeader()->number, 12);
    EXPECT_EQ(response->GetCSeqHeader()->number, 3);
    EXPECT_NE(response->GetFromHeader(), request->GetFromHeader());  // copies, not shared objects

    CQlpRequest bare(L"O");
    bare.AddHeader(new CQlpFromHeader(L"u"));
    bare.AddHeader(new CQlpCSeqHeader(1, L"O"));
    EXPECT_EQ(CreateQlpResponse(180, L"Ringing", bare)->ToUtf8String(), "QLP/4.0 180 Ringing\r\nF: u\r\nQ: 1 O\r\n\r\n");
}

// Both bounds belong to the range: 100 and 700 are stored, 99 and 701 leave the code at 0.
TEST(QlpMessage, ResponseCodeIsStoredOnlyWithinRangeAndStartsAtZero) {
    const struct {
        int given;
        int stored;
    } cases[] = {{99, 0}, {100, 100}, {700, 700}, {701, 0}, {0, 0}, {-1, 0}};
    for (const auto& c : cases) EXPECT_EQ(CQlpResponse(c.given, L"x").code, c.stored) << c.given;
    CQlpResponse failure;
    EXPECT_EQ(failure.code, 0);
    // The blank after the code is written even when the reason is empty, so the start line ends in
    // a space.
    EXPECT_EQ(failure.ToUtf8String(), "QLP/4.0 0 \r\n\r\n");
    failure.SetReason(L"\tTimeout ");
    EXPECT_EQ(failure.GetStartLine(), L"QLP/4.0 0 Timeout");
}

// The third case holds the first and last code points of the two-, three- and four-byte ranges.
// One wchar_t has to hold a whole code point, up to 0x110000 in the refused cases, so these tests
// need a 32-bit wchar_t.
TEST(QlpMessage, Utf8WriterEncodesEveryRangeAndRefusesInvalidCodePoints) {
    const struct {
        std::wstring text;
        std::string bytes;
    } cases[] = {
        {L"", ""},
        {L"plain ascii text\x7F", "plain ascii text\x7F"},
        {L"ab\x80\x7FF\x800\xFFFF\U00010000\U0010FFFFz",
         "ab\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBFz"},
        {L"中文 and ascii 张三", "\xE4\xB8\xAD\xE6\x96\x87 and ascii \xE5\xBC\xA0\xE4\xB8\x89"},
    };
    for (const auto& c : cases) {
        std::string out = "kept:";
        AppendUtf8(out, c.text);
        EXPECT_EQ(out, "kept:" + c.bytes);
    }
    // A surrogate or a value beyond U+10FFFF, also after a run of ASCII, throws and leaves out as it was.
    for (const wchar_t bad : {static_cast<wchar_t>(0xD800), static_cast<wchar_t>(0x110000), static_cast<wchar_t>(-1)}) {
        // The ASCII run in front could be written, yet nothing of it may remain after the throw: a
        // caller's string is extended completely or not at all.
        std::string out = "kept:";
        EXPECT_THROW(AppendUtf8(out, std::wstring(L"ascii ") + bad + L"中"), utf8::invalid_code_point);
        EXPECT_EQ(out, "kept:");
    }
}

// The UTF-8 writer narrows ASCII in blocks and sizes its string once per message: every text slot of a message,
// with one character of each UTF-8 length at every place of short and block-crossing texts, gives the bytes of
// the wide text converted character by character, also when the message outgrows its first size.
TEST(QlpMessage, Utf8WriterGivesTheBytesOfTheConvertedWideText) {
    // Each of the 6 characters stands at every place of lengths 1 to 20, which makes 6 * 210 =
    // 1260 texts.
    std::vector<std::wstring> texts;
    for (const wchar_t odd : {L'\x7F', L'\x80', L'\x7FF', L'中', L'\xFFFF', L'\U0001F600'}) {
        for (size_t length = 1; length <= 20; ++length) {
            for (size_t at = 0; at < length; ++at) {
                std::wstring text(length, L'a');
                text[at] = odd;
                texts.push_back(text);
            }
        }
    }
    texts.push_back(L"");
    // 3000 three-byte characters plus 39 ASCII ones need 9039 bytes for 3039 elements, so a size
    // taken from the element count falls far short. The next text needs its extra bytes only at
    // the very end.
    texts.push_back(std::wstring(3000, L'张') + L"ascii after a long run" + std::wstring(17, L'x'));
    texts.push_back(std::wstring(5000, L'a') + L'\U0010FFFF');

    // A failed ASSERT_EQ leaves only this lambda, so the loop below goes on with the next message.
    auto expectSame = [](const CQlpMessage& message) {
        ASSERT_EQ(message.ToUtf8String(), zqsys::WideToUtf8(message.ToString()));
    };
    for (const std::wstring& text : texts) {
        SCOPED_TRACE(zqsys::WideToUtf8(text.substr(0, 40)));
        std::string out = "kept:";
        AppendUtf8(out, text);
        ASSERT_EQ(out, "kept:" + zqsys::WideToUtf8(text));

        const std::wstring line = text.empty() ? L"x" : text;  // texts that trimming leaves alone
        auto request = CreateQlpRequest(line, line, L"sip:1@a;p=" + line, 1, 2);
        // The same text serves as header name, value, nameless parameter and named parameter, so
        // both writers must treat all these places alike.
        request->AddHeader(new CQlpHeader(line, line + L";" + line + L"=" + line + L";" + line));
        request->body = text;
        expectSame(*request);
        // The length given here is wrong for nearly all bodies, which does not matter: both
        // writers copy it instead of counting.
        request->AddHeader(new CQlpContentLengthHeader(L"1"));
        expectSame(*request);
        CQlpResponse response(200, line);
        for (int i = 0; i < 40; ++i) response.AddHeader(new CQlpEventHeader(line));
        expectSame(response);
    }

    // A text that is no code point throws, wherever it stands after the length line.
    for (const size_t at : {size_t{0}, size_t{7}, size_t{8}, size_t{300}}) {
        CQlpRequest request(L"M", L"u");
        request.AddHeader(new CQlpContentLengthHeader(L"1"));
        request.body = std::wstring(at, L'a') + static_cast<wchar_t>(0xD800) + L"中";
        EXPECT_THROW(request.ToUtf8String(), utf8::invalid_code_point) << at;
    }
}

TEST(QlpMessage, LengthLineFollowsOwnLHeaderOrCountsUtf8Bytes) {
    CQlpRequest request(L" i ");
    // The two blanks are the separators on either side of the empty URI.
    EXPECT_EQ(request.GetStartLine(), L"I  QLP/4.0");  // one-argument form: empty URI
    request.body = L"中文";
    EXPECT_EQ(request.ToUtf8String(), "I  QLP/4.0\r\nL: 6\r\n\r\n\xE4\xB8\xAD\xE6\x96\x87");

    // An L header of the message's own is written where it was added, with its value unchanged
    // even though the body has 6 bytes, and no counted line follows. Whoever adds one is
    // responsible for the number.
    request.AddHeader(new CQlpContentLengthHeader(L"99"));
    request.AddHeader(new CQlpEventHeader(L"e"));
    EXPECT_EQ(request.ToUtf8String(), "I  QLP/4.0\r\nL: 99\r\nN: e\r\n\r\n\xE4\xB8\xAD\xE6\x96\x87");

    request.body = std::wstring(1, static_cast<wchar_t>(0xD800));  // not a code point: nothing to send
    EXPECT_ANY_THROW(request.ToUtf8String());
}

TEST(QlpMessage, LookupIsCaseInsensitiveAndTypedGettersCheckTheClass) {
    CQlpRequest request(L"S", L"u");
    request.AddHeader(new CQlpFromHeader(L"a"));
    request.AddHeader(new CQlpMessageIDHeader(L"m1"));
    auto second = std::make_shared<CQlpFromHeader>(L"b");
    request.AddHeader(second);
    request.AddHeader(new CQlpHeader(L"A", L"own value"));

    EXPECT_EQ(request.FindHeader(L"xi")->GetValue(), L"m1");
    EXPECT_EQ(request.GetMessageIDHeader()->GetValue(), L"m1");
    const auto froms = request.GetHeaders(L"f");
    ASSERT_EQ(froms.size(), 2u);
    EXPECT_EQ(froms[0]->GetValue(), L"a");
    // The list holds the very object that was added, in the order of adding; RemoveHeader below
    // relies on having that same pointer.
    EXPECT_EQ(froms[1], second);
    EXPECT_TRUE(request.GetHeaders(L"T").empty());

    // A plain header under a typed name is found, but never handed out as the typed class.
    EXPECT_NE(request.FindHeader(L"A"), nullptr);
    EXPECT_EQ(request.GetAuthorizationHeader(), nullptr);
    // A missing Q header gives an empty method, and a request without a body gives a null
    // document, so neither call throws.
    EXPECT_EQ(request.GetCSeqMethod(), L"");
    EXPECT_EQ(request.GetXmlDocument(), nullptr);

    // Removal goes by object, not by name: the other F header stays, and removing the same one
    // again does nothing.
    request.RemoveHeader(second);
    request.RemoveHeader(second);
    EXPECT_EQ(request.GetHeaders(L"F").size(), 1u);
}

TEST(QlpMessage, LineBreaksInStartLineTextsAreRefused) {
    // Written out, this URI would end the start line early and the rest would read as an F header
    // of its own.
    EXPECT_THROW(CQlpRequest(L"M", L"sip:1@a QLP/4.0\r\nF: forged"), std::invalid_argument);
    EXPECT_THROW(CQlpRequest(L"M\n"), std::invalid_argument);
    EXPECT_THROW(CQlpResponse(200, L"OK\r\nI: 5"), std::invalid_argument);
    CQlpResponse response(200, L"OK");
    EXPECT_THROW(response.SetReason(L"a\rb"), std::invalid_argument);
    // The check runs before the reason is replaced, so a refused text leaves the old one in place.
    EXPECT_EQ(response.GetReason(), L"OK");
    EXPECT_THROW(CreateQlpRequest(L"M", L"u", L"sip:1@a\r\nA: x", 1, 1), std::invalid_argument);
}

}  // namespace
}  // namespace qlp
}  // namespace zqprotocol
