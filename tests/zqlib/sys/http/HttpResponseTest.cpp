/*
 * Checks the parsing behind an HTTP answer without any network: Set-Cookie text into cookie
 * fields, a raw header block into cookies found by name, and URLs into scheme, host, port and
 * path. Most tests walk a table of inputs with the expected result beside each.
 */
#include "zqlib/sys/http/HttpResponse.h"

#include <gtest/gtest.h>

#include "zqlib/sys/http/HttpRequest.h"

using namespace zqsys::http;

TEST(HttpCookie, ParsesSetCookieValues) {
    // A first pair without "=" becomes a value with an empty name. A semicolon inside quotes
    // doesn't end the value, and the quotes and the blanks after them are kept, whereas an
    // unquoted " n = v  " is trimmed to "n" and "v". Attribute names match without case, and
    // reading stops at the line break.
    struct Case {
        const char* text;
        const wchar_t* name;
        const wchar_t* value;
        const wchar_t* path;
        const wchar_t* expires;
        const wchar_t* httpOnly;
    } cases[] = {
        {"ssic=abc; Path=/; Domain=.example.com; Expires=Wed, 09 Jun 2021 10:18:14 GMT; HttpOnly", L"ssic", L"abc",
         L"/", L"Wed, 09 Jun 2021 10:18:14 GMT", L""},
        {"lonely; path=/x", L"", L"lonely", L"/x", L"", L""},
        {"q=\"a;b\"  ; PATH=/p", L"q", L"\"a;b\"  ", L"/p", L"", L""},
        {"  n = v  ;httponly=yes\r\nignored=1", L"n", L"v", L"", L"", L"yes"},
    };
    for (const auto& c : cases) {
        CHttpCookie cookie;
        ASSERT_TRUE(ParseSetCookie(c.text, cookie)) << c.text;
        EXPECT_EQ(c.name, cookie.name) << c.text;
        EXPECT_EQ(c.value, cookie.value) << c.text;
        EXPECT_EQ(c.path, cookie.path) << c.text;
        EXPECT_EQ(c.expires, cookie.expires) << c.text;
        EXPECT_EQ(c.httpOnly, cookie.httpOnly) << c.text;
    }
    CHttpCookie cookie;
    EXPECT_FALSE(ParseSetCookie("   ", cookie));

    // a=1 and x0 to x19 make 21 pairs, so the path comes 22nd.
    std::string many = "a=1";
    for (int i = 0; i < 20; ++i) {
        many += "; x" + std::to_string(i) + "=y";
    }
    ASSERT_TRUE(ParseSetCookie(many + "; path=/late", cookie));
    EXPECT_EQ(L"", cookie.path);  // pairs after the sixteenth are not read
}

TEST(HttpResponse, KeepsTheBodyAndReadsCookiesOnlyFromSetCookieHeaders) {
    // The X-Note line has "Set-Cookie" in its value, which must not make it a cookie header.
    const std::string headers =
        "HTTP/1.1 200 OK\r\n"
        "X-Note: Set-Cookie fake=1\r\n"
        "Set-Cookie: SSIC=upper; Path=/\r\n"
        "set-cookie: other=2\r\n"
        "Set-Cookie: SSIC=second\r\n"
        "\r\n";
    // A body that happens to contain the header text is stored exactly as received.
    const std::string body = "prefix " + headers + " suffix";
    CHttpResponse response;
    response.SetResult(200, headers, body);
    EXPECT_EQ(200, response.GetStatusCode());
    EXPECT_EQ(body, response.GetBody());
    EXPECT_EQ(body.size(), response.GetBodyLength());
    EXPECT_EQ(headers, response.GetRawHeaders());

    EXPECT_EQ(L"upper", response.GetCookie(L"ssic").value);  // names match without case, first one wins
    EXPECT_EQ(L"/", response.GetCookie(L"SSIC").path);
    EXPECT_EQ(L"2", response.GetCookie(L"Other").value);
    // An unknown name yields an empty cookie, not an error, so callers tell by its empty name.
    const CHttpCookie& none = response.GetCookie(L"fake");
    EXPECT_EQ(L"", none.name);
    EXPECT_EQ(L"", none.value);
}

TEST(HttpUrl, SplitsSchemeHostPortAndPath) {
    // A missing scheme counts as http, a missing port follows the scheme (80 or 443, and 0 for
    // ftp), and the query stays in the path. Port 65616 would wrap to 80 in 16 bits (65616 -
    // 65536), so it has to be refused before narrowing.
    struct Case {
        const wchar_t* url;
        bool ok;
        const wchar_t* scheme;
        const wchar_t* host;
        uint16_t port;
        const wchar_t* path;
    } cases[] = {
        {L"http://h/a/b?x=1", true, L"http", L"h", 80, L"/a/b?x=1"},
        {L"https://h:8443", true, L"https", L"h", 8443, L""},
        {L"HTTPS://h/x", true, L"HTTPS", L"h", 443, L"/x"},
        {L"h/x", true, L"http", L"h", 80, L"/x"},
        {L"ftp://h/x", true, L"ftp", L"h", 0, L"/x"},
        {L"http://h:65535/", true, L"http", L"h", 65535, L"/"},
        {L"http://h:65616/", false, L"", L"", 0, L""},
        {L"http://h:-1/", false, L"", L"", 0, L""},
    };
    for (const auto& c : cases) {
        TUrlParts parts;
        ASSERT_EQ(c.ok, ParseUrl(c.url, parts)) << c.url;
        // After a refusal the parts aren't compared; the empty values in those rows are only
        // fillers.
        if (!c.ok) {
            continue;
        }
        EXPECT_EQ(c.scheme, parts.scheme) << c.url;
        EXPECT_EQ(c.host, parts.host) << c.url;
        EXPECT_EQ(c.port, parts.port) << c.url;
        EXPECT_EQ(c.path, parts.path) << c.url;
    }
}

TEST(HttpUrl, OnlyHttpsWithAHostIsSecure) {
    // A URL without a scheme is taken as http and so isn't secure; neither is one that lacks a
    // host or can't be parsed.
    const std::pair<const wchar_t*, bool> cases[] = {
        {L"https://h/x", true},      {L"HTTPS://h:8443/", true}, {L"http://h/x", false},
        {L"h/x", false},             {L"ftp://h/x", false},      {L"https:///x", false},
        {L"https://h:65616/", false}, {L"", false},
    };
    for (const auto& [url, secure] : cases) EXPECT_EQ(secure, IsHttpsUrl(url)) << url;
}
