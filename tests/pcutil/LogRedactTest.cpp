#include "pcutil/LogRedact.h"

#include <gtest/gtest.h>

#include <string>

namespace pcutil {
namespace {

struct RedactCase {
    const wchar_t* input;
    const wchar_t* expected;
};

TEST(LogRedactTest, MasksSecretValuesAndKeepsTheRest) {
    const RedactCase cases[] = {
        // Sign-on answer: credential elements mask all their attributes, other attributes stay.
        {L"<results><user uri=\"sip:1@x\" mobile-no=\"138\"><credentials kernel=\"K1\">"
         L"<credential domain=\"a.com\" c=\"C1\"/></credentials></user></results>",
         L"<results><user uri=\"sip:1@x\" mobile-no=\"138\"><credentials kernel=\"***\">"
         L"<credential domain=\"***\" c=\"***\"/></credentials></user></results>"},
        // Every attribute of an element inside a credential element; the credential attribute "c" outside.
        {L"<credentials><item domain=\"d\" c=\"C1\" value='V1'/></credentials><a c='C2' d='kept'/>",
         L"<credentials><item domain=\"***\" c=\"***\" value='***'/></credentials><a c='***' d='kept'/>"},
        // Element text, CDATA, single quotes and case.
        {L"<a><Password>p1</Password><ssic><![CDATA[s1]]></ssic><b Token='t1' n='2'>x</b></a>",
         L"<a><Password>***</Password><ssic><![CDATA[***]]></ssic><b Token='***' n='2'>x</b></a>"},
        // Query parameters, the "/c=" path segment and cookies; other parameters stay.
        {L"http://h/GetWeatherInfo.aspx?Region=a.b.&c=abc%2B1#f", L"http://h/GetWeatherInfo.aspx?Region=a.b.&c=***#f"},
        {L"http://h/x/c=AbC+/9=?ssic=zz&cat=1", L"http://h/x/c=***?ssic=***&cat=1"},
        {L"Cookie: ssic=S1; other=o", L"Cookie: ssic=***; other=o"},
        // Quoted values, with an escaped quote inside and unterminated.
        {L"Set-Cookie: ssic=\"S 1\"; Path=/", L"Set-Cookie: ssic=\"***\"; Path=/"},
        {L"Digest algorithm=\"a\",ssic=\"S\\\"2\",pid=\"p\"", L"Digest algorithm=\"a\",ssic=\"***\",pid=\"p\""},
        {L"token='T3", L"token='***"},
        {L"domains=a;b&sid=1&v4digest-type=1&v4digest=D1", L"domains=a;b&sid=1&v4digest-type=***&v4digest=***"},
        // URLs inside ordinary attribute values and element text.
        {L"<app url=\"http://h/p?c=C2&amp;ssic=S2\">http://h/q?token=T2</app>",
         L"<app url=\"http://h/p?c=***&amp;ssic=***\">http://h/q?token=***</app>"},
        // Names that merely end in or contain "c" are not the credential parameter.
        {L"abc=1&mac=2 cc=3", L"abc=1&mac=2 cc=3"},
        // Text nested in a secret element, after a comment in it, and in a comment in it; the tags stay.
        {L"<credentials><value>X1</value><v n=\"1\"><![CDATA[X2]]></v></credentials><a>t</a>",
         L"<credentials><value>***</value><v n=\"***\"><![CDATA[***]]></v></credentials><a>t</a>"},
        // A stray or misnested end tag inside a secret element does not end it; its own end tag does.
        {L"<password></x>S1</password><a>t</a>", L"<password></x>***</password><a>t</a>"},
        {L"<token><a><b>S2</a>S3</b>S4</token>t", L"<token><a><b>***</a>***</b>***</token>t"},
        {L"<credentials><password></credentials>t", L"<credentials><password></credentials>t"},
        // key, sign and percent-encoded names; names that merely contain "key" or "sign" stay.
        {L"<session key='K1' id='7'/>", L"<session key='***' id='7'/>"},
        {L"a?key=K2&sign=S5&keyword=w&design=d&pass%77ord=P1&user%5Bpassword%5D=P2",
         L"a?key=***&sign=***&keyword=w&design=d&pass%77ord=***&user%5Bpassword%5D=***"},
        {L"<password><!-- note -->X3</password> <token>\n <!---->X4<b/>X5</token>",
         L"<password><!--***-->***</password> <token>\n <!---->***<b/>***</token>"},
        // JSON members and blanks around "=".
        {L"{\"password\": \"x\\\"y\", \"user\":\"u\", \"Token\" : 12, 'ssic':'s'}",
         L"{\"password\": \"***\", \"user\":\"u\", \"Token\" : ***, 'ssic':'***'}"},
        {L"SSIC = S4; pwd\t=\tP4 count = 3 c = 1", L"SSIC = ***; pwd\t=\t*** count = 3 c = 1"},
        // JSON objects and arrays under a secret name, a value on the next line, unquoted keys.
        {L"{\"password\": {\"a\": \"x y\", \"b\": [1, 2]}, \"n\": 1}", L"{\"password\": ***, \"n\": 1}"},
        {L"{\"tokens\": [ \"t1\", \"t2]\" ], \"n\": 1}", L"{\"tokens\": ***, \"n\": 1}"},
        {L"{\"secret\":\r\n  \"S6\",\n \"n\": 1}", L"{\"secret\":\r\n  \"***\",\n \"n\": 1}"},
        {L"{password: \"P3\", user: u, token: T4}", L"{password: \"***\", user: u, token: ***}"},
        {L"{user: u,\n pwd:\n P4}", L"{user: u,\n pwd:\n ***}"},
        // "name: value" lines, the authorisation headers among them; a line of another name stays.
        {L"Authorization: Basic dXNlcjpwYXNz\r\nHost: h\r\n", L"Authorization: ***\r\nHost: h\r\n"},
        {L"Proxy-Authorization: Digest username=\"u\", nonce=\"n\", response=\"R1\"\r\nAccept: */*",
         L"Proxy-Authorization: ***\r\nAccept: */*"},
        {L"login failed, password: my pass 1\nnext: kept", L"login failed, password: ***\nnext: kept"},
        {L"url: http://h/p c: 1", L"url: http://h/p c: 1"},
        // Nothing secret; broken markup is copied as it stands.
        {L"<a x=\"1\">text</a>", L"<a x=\"1\">text</a>"},
        {L"<pwd x=\"unterminated", L"<pwd x=\"***"},
        {L"a < b <!-- c --> <? p ?>", L"a < b <!-- c --> <? p ?>"},
        {L"", L""},
    };
    for (const RedactCase& c : cases) {
        EXPECT_EQ(std::wstring(c.expected), RedactCredentials(c.input)) << c.input;
    }
}

TEST(LogRedactTest, LongTextsAreHandledInOnePass) {
    // A long secret element and a long ordinary body: no recursion, no quadratic blow-up.
    const std::wstring big(2000000, L'x');
    EXPECT_EQ(L"<password>***</password>", RedactCredentials(L"<password>" + big + L"</password>"));
    EXPECT_EQ(L"<a>" + big + L"</a>", RedactCredentials(L"<a>" + big + L"</a>"));
    // Stray end tags in a deep nest inside a secret element.
    std::wstring nest, stray;
    for (int i = 0; i < 200000; ++i) {
        nest += L"<a>";
        stray += L"</b>";
    }
    const std::wstring masked = RedactCredentials(L"<password>" + nest + L"x" + stray + L"</password>y");
    EXPECT_EQ(L"<password>" + nest + L"***" + stray + L"</password>y", masked);
}

}  // namespace
}  // namespace pcutil
