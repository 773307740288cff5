#include "zqlib/sys/http/HttpRequest.h"

#include <gtest/gtest.h>
#include <wininet.h>

#include "qwininet.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/TestTls.h"

using namespace zqsys::http;
using namespace quillo::test;

namespace {

std::wstring Wide(const std::string& s) {
    return std::wstring(s.begin(), s.end());
}

HttpScriptedReply CookieReply(const HttpRecordedRequest&) {
    HttpScriptedReply reply;
    reply.headers = {{"Set-Cookie", "ssic=token123; Path=/; HttpOnly"}};
    reply.body = "answer";
    return reply;
}

class HttpRequestTest : public ::testing::Test {
protected:
    void TearDown() override { WinInetSetExtraCaFile(""); }
};

}  // namespace

TEST_F(HttpRequestTest, GetSendsTheHeadersAndReadsStatusBodyAndCookies) {
    HttpTestServer server(CookieReply);
    CHttpRequest request;
    request.AddHeader(L" \tCookie\t", L"  ssic=old ");
    ASSERT_TRUE(request.Open(Wide(server.Url("/a/b?x=1")), 0, true));

    CHttpResponse* response = request.GetResponse();
    EXPECT_EQ(200, response->GetStatusCode());
    EXPECT_EQ("answer", request.GetBodyData());
    EXPECT_EQ(L"answer", request.GetBodyText());
    EXPECT_EQ(L"token123", response->GetCookie(L"ssic").value);
    EXPECT_EQ(0u, response->GetRawHeaders().find("HTTP/1.1 200 OK\r\n"));

    const auto r = server.Requests().at(0);
    EXPECT_EQ("GET", r.method);
    EXPECT_EQ("/a/b?x=1", r.target);
    EXPECT_EQ("127.0.0.1", r.Header("Host"));  // the host alone, although the URL names a port
    EXPECT_EQ("*/*", r.Header("Accept"));
    EXPECT_EQ("OVT2.0/PC 4.0.0000", r.Header("User-Agent"));
    EXPECT_EQ("ssic=old", r.Header("Cookie"));
}

TEST_F(HttpRequestTest, PostSendsTheBodyPiecesInOrder) {
    HttpTestServer server([](const HttpRecordedRequest&) { return HttpScriptedReply::Body("done"); });
    {
        CHttpRequest request;
        request.SetBody("first|", L" application/xml\t");
        request.SetBodyText(L"第二", L"text/plain");
        ASSERT_TRUE(request.Open(Wide(server.Url("/post")), 1, true));
    }
    {
        CHttpRequest request;  // no body at all
        ASSERT_TRUE(request.Open(Wide(server.Url("/empty")), 1, true));
    }
    auto requests = server.Requests();
    ASSERT_EQ(2u, requests.size());
    EXPECT_EQ("POST", requests[0].method);
    EXPECT_EQ("first|\xE7\xAC\xAC\xE4\xBA\x8C", requests[0].body);
    EXPECT_EQ(std::to_string(requests[0].body.size()), requests[0].Header("Content-Length"));
    EXPECT_EQ("text/plain", requests[0].Header("Content-Type"));
    EXPECT_EQ("", requests[1].body);
    EXPECT_EQ("0", requests[1].Header("Content-Length"));
    EXPECT_EQ("application/oct-stream", requests[1].Header("Content-Type"));
}

TEST_F(HttpRequestTest, MultipartBodyHasTheFixedLayout) {
    HttpTestServer server;
    const std::string data("\x00\x01png", 5);
    {
        CHttpRequest request;
        request.SetBoundary(L"BOUNDARY");
        request.AddFormPart(L"file", L"图片.png", data, static_cast<int>(data.size()), L"image/png");
        ASSERT_TRUE(request.Open(Wide(server.Url("/up")), 2, true));
    }
    {
        CHttpRequest request;  // no file part, default boundary
        ASSERT_TRUE(request.Open(Wide(server.Url("/none")), 2, true));
    }
    auto requests = server.Requests();
    ASSERT_EQ(2u, requests.size());
    const std::string expected = "--BOUNDARY\r\nContent-Disposition: form-data; name=file;filename=\""
                                 "\xE5\x9B\xBE\xE7\x89\x87.png\"\r\nContent-Type: image/png\r\n\r\n" +
                                 data + "\r\n--BOUNDARY\r\n";
    EXPECT_EQ(expected, requests[0].body);
    EXPECT_EQ("multipart/form-data; boundary=BOUNDARY", requests[0].Header("Content-Type"));
    EXPECT_EQ(std::to_string(expected.size()), requests[0].Header("Content-Length"));

    std::string boundary = requests[1].Header("Content-Type").substr(std::string("multipart/form-data; boundary=").size());
    EXPECT_EQ(52u, boundary.size());
    EXPECT_EQ("-----" + std::string(boundary.begin() + 5, boundary.begin() + 12), boundary.substr(0, 12));
    EXPECT_EQ(Wide(boundary.substr(5, 7)), std::wstring(kClientMarker));
    EXPECT_EQ("--" + boundary + "\r\n", requests[1].body);
}

TEST_F(HttpRequestTest, StreamedDownloadArrivesInChunksEndingWithAnEmptyOne) {
    const std::string big(1 << 20, 's');
    HttpTestServer server([&](const HttpRecordedRequest&) {
        HttpScriptedReply reply = HttpScriptedReply::Body(big);
        reply.chunked = true;
        reply.pieceSize = 100000;
        return reply;
    });
    CHttpRequest request;
    request.SetReceiveMode(2);
    std::vector<std::pair<size_t, bool>> calls;
    std::string received;
    request.SetDataCallback([&](const std::string& chunk, bool ok) {
        calls.emplace_back(chunk.size(), ok);
        received += chunk;
    });
    ASSERT_TRUE(request.Open(Wide(server.Url("/big")), 0, true));
    EXPECT_EQ(big, received);
    ASSERT_GE(calls.size(), 3u);
    for (size_t i = 0; i + 1 < calls.size(); ++i) {
        EXPECT_GT(calls[i].first, 0u);
        EXPECT_LE(calls[i].first, 131072u);
        EXPECT_TRUE(calls[i].second);
    }
    EXPECT_EQ(std::make_pair(size_t{0}, true), calls.back());
    EXPECT_EQ(200, request.GetResponse()->GetStatusCode());
}

TEST_F(HttpRequestTest, UnreadableHeaderBlockFailsTheRead) {
    HttpTestServer server([](const HttpRecordedRequest&) {
        HttpScriptedReply reply = HttpScriptedReply::Body("data");
        reply.headers = {{"X-Huge", std::string(40000, 'h')}};
        return reply;
    });
    for (int mode : {1, 2}) {
        CHttpRequest request;
        request.SetReceiveMode(mode);
        std::vector<std::pair<std::string, bool>> calls;
        request.SetDataCallback([&](const std::string& chunk, bool ok) { calls.emplace_back(chunk, ok); });
        EXPECT_FALSE(request.Open(Wide(server.Url("/")), 0, true)) << mode;
        EXPECT_EQ(static_cast<uint32_t>(ERROR_INSUFFICIENT_BUFFER), request.GetErrorCode()) << mode;
        if (mode == 2) {
            ASSERT_EQ(1u, calls.size());
            EXPECT_EQ(std::make_pair(std::string(), false), calls[0]);
        }
    }
}

TEST_F(HttpRequestTest, RefusedUrlsMakeNoRequest) {
    HttpTestServer server;
    for (const std::wstring& url : {L"http://127.0.0.1:" + std::to_wstring(server.Port() + 65536) + L"/",
                                    std::wstring(L"ftp://127.0.0.1/x")}) {
        CHttpRequest request;
        EXPECT_FALSE(request.Open(url, 0, true));
    }
    EXPECT_EQ(0u, server.Requests().size());
}

TEST_F(HttpRequestTest, HttpsVerifiesAndWorksThroughProxies) {
    auto& tls = TestTls::Get();
    HttpTestServer secure(CookieReply, tls.ServerContext());
    HttpTestServer wrongHost({}, tls.WrongHostServerContext());
    HttpTestServer plain(CookieReply);
    HttpProxyServer proxy("quillo", "secret");

    {
        CHttpRequest request;  // test CA not trusted yet
        EXPECT_FALSE(request.Open(Wide(secure.Url("/")), 0, true));
        EXPECT_EQ(static_cast<uint32_t>(ERROR_INTERNET_INVALID_CA), request.GetErrorCode());
    }
    WinInetSetExtraCaFile(tls.CaFile());
    {
        CHttpRequest request;
        EXPECT_FALSE(request.Open(Wide(wrongHost.Url("/")), 1, true));
        EXPECT_EQ(static_cast<uint32_t>(ERROR_INTERNET_SEC_CERT_CN_INVALID), request.GetErrorCode());
    }
    for (const HttpTestServer* target : {&secure, &plain}) {
        CHttpRequest direct;
        ASSERT_TRUE(direct.Open(Wide(target->Url("/d")), 0, true));
        EXPECT_EQ(L"token123", direct.GetResponse()->GetCookie(L"SSIC").value);

        CHttpRequest proxied;
        proxied.SetProxy(0, L"127.0.0.1", proxy.Port(), L"quillo", L"secret");
        ASSERT_TRUE(proxied.Open(Wide(target->Url("/p")), 0, true)) << proxied.GetErrorCode();
        EXPECT_EQ("answer", proxied.GetBodyData());

        CHttpRequest refused;
        refused.SetProxy(1, L"127.0.0.1", proxy.Port(), L"", L"");
        bool ok = refused.Open(Wide(target->Url("/r")), 0, true);
        if (target == &plain) {
            ASSERT_TRUE(ok);
            EXPECT_EQ(407, refused.GetResponse()->GetStatusCode());
        } else {
            EXPECT_FALSE(ok);
            EXPECT_EQ(static_cast<uint32_t>(ERROR_INTERNET_LOGIN_FAILURE), refused.GetErrorCode());
        }
    }
    auto seen = proxy.Requests();
    ASSERT_EQ(4u, seen.size());
    EXPECT_EQ("CONNECT", seen[0].method);
    EXPECT_EQ("GET", seen[2].method);
    EXPECT_EQ(plain.Url("/p"), seen[2].target);
}
