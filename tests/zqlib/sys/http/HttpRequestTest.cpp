/*
 * Drives CHttpRequest over real sockets against scripted servers and proxies inside the test
 * process, and checks both ends: what the client reports and what the server recorded. A request
 * is configured first, then Open runs the whole exchange and returns whether it succeeded, after
 * which status, body, cookies or error code can be read. Tests of slow answers move a manual clock
 * instead of waiting, and the cancel test needs a second thread because Open blocks. The extra CA
 * file is shared by the whole process, so the fixture resets it after each test.
 */
#include "zqlib/sys/http/HttpRequest.h"

#include <gtest/gtest.h>
#include <wininet.h>

#include <chrono>
#include <thread>
#include <vector>

#include "qwininet.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/ManualDeadlineClock.h"
#include "tests/support/PeakRss.h"
#include "tests/support/TestTls.h"

using namespace zqsys::http;
using namespace quillo::test;

namespace {

// Turns each byte into one wide character, which is right only for ASCII such as the URLs used
// here.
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
    // A CA file left in place would make later tests trust the test certificates, and the check
    // for an untrusted CA would depend on test order.
    void TearDown() override { WinInetSetExtraCaFile(""); }
};

}  // namespace

TEST_F(HttpRequestTest, GetSendsTheHeadersAndReadsStatusBodyAndCookies) {
    HttpTestServer server(CookieReply);
    CHttpRequest request;
    // Blanks and tabs around both name and value are trimmed, so the server sees "Cookie" with
    // "ssic=old".
    request.AddHeader(L" \tCookie\t", L"  ssic=old ");
    // The second argument selects the kind of request: the tests here use 0 for GET, 1 for POST
    // and 2 for a multipart POST.
    ASSERT_TRUE(request.Open(Wide(server.Url("/a/b?x=1")), 0, true));

    CHttpResponse* response = request.GetResponse();
    EXPECT_EQ(200, response->GetStatusCode());
    EXPECT_EQ("answer", request.GetBodyData());
    EXPECT_EQ(L"answer", request.GetBodyText());
    EXPECT_EQ(L"token123", response->GetCookie(L"ssic").value);
    // Position 0 means the raw headers begin with the status line.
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
        // Both calls add to one body in call order, while the content type of the later call
        // replaces the earlier one, so application/xml is never sent.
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
    // The wide text goes out as UTF-8: 6 bytes for "first|" and 6 for the two characters, so
    // Content-Length is 12.
    EXPECT_EQ("first|\xE7\xAC\xAC\xE4\xBA\x8C", requests[0].body);
    EXPECT_EQ(std::to_string(requests[0].body.size()), requests[0].Header("Content-Length"));
    EXPECT_EQ("text/plain", requests[0].Header("Content-Type"));
    // A POST without a body still states a length of 0 and gets a default content type.
    EXPECT_EQ("", requests[1].body);
    EXPECT_EQ("0", requests[1].Header("Content-Length"));
    EXPECT_EQ("application/oct-stream", requests[1].Header("Content-Type"));
}

TEST_F(HttpRequestTest, MultipartBodyHasTheFixedLayout) {
    HttpTestServer server;
    // The length is given because the data starts with a zero byte; without it the string would be
    // empty.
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
    // The body is compared byte for byte, so the unquoted name, the quoted UTF-8 file name and the
    // delimiter line at the end are all fixed by this test.
    const std::string expected = "--BOUNDARY\r\nContent-Disposition: form-data; name=file;filename=\""
                                 "\xE5\x9B\xBE\xE7\x89\x87.png\"\r\nContent-Type: image/png\r\n\r\n" +
                                 data + "\r\n--BOUNDARY\r\n";
    EXPECT_EQ(expected, requests[0].body);
    EXPECT_EQ("multipart/form-data; boundary=BOUNDARY", requests[0].Header("Content-Type"));
    EXPECT_EQ(std::to_string(expected.size()), requests[0].Header("Content-Length"));

    std::string boundary = requests[1].Header("Content-Type").substr(std::string("multipart/form-data; boundary=").size());
    // The default boundary is 5 dashes, the 7 characters of kClientMarker and 40 more that aren't
    // compared.
    EXPECT_EQ(52u, boundary.size());
    // The middle part is copied from the boundary itself, so this proves just the five leading
    // dashes; the next check covers the marker.
    EXPECT_EQ("-----" + std::string(boundary.begin() + 5, boundary.begin() + 12), boundary.substr(0, 12));
    EXPECT_EQ(Wide(boundary.substr(5, 7)), std::wstring(kClientMarker));
    // Without parts the body is a single delimiter line.
    EXPECT_EQ("--" + boundary + "\r\n", requests[1].body);
}

TEST_F(HttpRequestTest, StreamedDownloadArrivesInChunksEndingWithAnEmptyOne) {
    // At 1,048,576 bytes and no more than 131,072 per call, the body needs at least eight calls,
    // whatever piece size the server sends.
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
    // The last call is left out: it is the empty chunk with a true flag that marks a complete
    // body.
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
    // Both receive modes fail with the same code. In mode 2 the callback also has to hear of it,
    // through exactly one empty chunk with a false flag.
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
    // The port is chosen so that cutting it to 16 bits gives the live server: with port 50000 the
    // URL says 115536, and 115536 - 65536 = 50000. An unchecked port would therefore show up as a
    // recorded request.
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
        // This has to run before the CA file is set, as the setting holds for all requests that
        // follow.
        CHttpRequest request;  // test CA not trusted yet
        EXPECT_FALSE(request.Open(Wide(secure.Url("/")), 0, true));
        EXPECT_EQ(static_cast<uint32_t>(ERROR_INTERNET_INVALID_CA), request.GetErrorCode());
    }
    WinInetSetExtraCaFile(tls.CaFile());
    {
        CHttpRequest request;
        // The CA is trusted by now, so the host name is the only thing left to object to.
        EXPECT_FALSE(request.Open(Wide(wrongHost.Url("/")), 1, true));
        EXPECT_EQ(static_cast<uint32_t>(ERROR_INTERNET_SEC_CERT_CN_INVALID), request.GetErrorCode());
    }
    // Each target is asked directly, through the proxy with credentials, and through the proxy
    // without them.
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
        // For plain HTTP the proxy's 407 is an ordinary answer, so Open succeeds. For HTTPS the
        // refusal hits the CONNECT before a tunnel exists, so there is no server answer to return
        // and Open fails.
        if (target == &plain) {
            ASSERT_TRUE(ok);
            EXPECT_EQ(407, refused.GetResponse()->GetStatusCode());
        } else {
            EXPECT_FALSE(ok);
            EXPECT_EQ(static_cast<uint32_t>(ERROR_INTERNET_LOGIN_FAILURE), refused.GetErrorCode());
        }
    }
    auto seen = proxy.Requests();
    // Two targets with two proxied requests each; the direct ones never reach the proxy. Entries 0
    // and 1 belong to the secure target, 2 and 3 to the plain one.
    ASSERT_EQ(4u, seen.size());
    EXPECT_EQ("CONNECT", seen[0].method);
    EXPECT_EQ("GET", seen[2].method);
    // A plain request to a proxy carries the whole URL as its target, not just the path.
    EXPECT_EQ(plain.Url("/p"), seen[2].target);
}

// Hostile servers: each answer ends with its own error within the exchange's deadline, and a whole read never
// holds more than its body limit.
TEST_F(HttpRequestTest, HostileAnswersEndWithTheirOwnErrorWithinBounds) {
    constexpr uint64_t kLimit = 1 << 20;
    // Slow answers meet the deadline once their server has begun and the test moved the deadlines' clock past it,
    // whatever the server keeps trickling; the others end by their own error.
    constexpr auto kDeadline = std::chrono::minutes(5);
    quillo::test::ManualDeadlineClock clock;
    struct Case {
        const char* name;
        HttpScriptedReply reply;
        uint32_t error;
    };
    std::vector<Case> cases;
    {
        HttpScriptedReply r;  // announces 10 GB and keeps sending
        r.announcedLength = 10'000'000'000ull;
        r.fillerBytes = 16ull << 20;
        cases.push_back({"huge announced body", r, ERROR_FILE_TOO_LARGE});
        // Starting again from a default reply keeps settings of the previous case out of this one;
        // the list holds copies.
        r = HttpScriptedReply();  // declares one byte over the limit and sends nothing: refused without reading
        r.announcedLength = kLimit + 1;
        r.stallAfterHeaders = true;
        cases.push_back({"announced length over the limit", r, ERROR_FILE_TOO_LARGE});
        r = HttpScriptedReply();  // no length at all, just more than the limit before the close
        r.chunked = true;
        r.body = std::string(kLimit + 1, 'y');
        cases.push_back({"body one byte over the limit", r, ERROR_FILE_TOO_LARGE});
        // 1000 bytes at 20 ms each take 20 s of real time, far below the five-minute deadline, so
        // only the moved clock can end this case.
        r = HttpScriptedReply::Body(std::string(1000, 'z'));
        r.pieceSize = 1;
        r.pieceDelayMs = 20;
        cases.push_back({"one body byte at a time", r, ERROR_INTERNET_TIMEOUT});
        r = HttpScriptedReply();
        r.headerLines = 1000;
        r.headerLineDelayMs = 20;
        cases.push_back({"one header line at a time", r, ERROR_INTERNET_TIMEOUT});
        r = HttpScriptedReply();
        r.headers = {{"X-Long", std::string(200 * 1024, 'a')}};
        cases.push_back({"over-long header line", r, ERROR_HTTP_INVALID_SERVER_RESPONSE});
        r = HttpScriptedReply();
        // 400 headers of over 1000 bytes make more than 400,000 bytes, beyond 300 KB (307,200),
        // though each line is far shorter than the 204,800-byte one above. This tests the total
        // rather than the line length.
        for (int i = 0; i < 400; ++i) {
            r.headers.emplace_back("X-Many-" + std::to_string(i), std::string(1000, 'b'));
        }
        cases.push_back({"header block beyond 300 KB", r, ERROR_HTTP_INVALID_SERVER_RESPONSE});
    }
    for (const Case& c : cases) {
        const bool slow = c.error == ERROR_INTERNET_TIMEOUT;
        HttpTestServer server([&](const HttpRecordedRequest&) {
            // Moving the clock inside the handler means the request has already arrived, so the
            // exchange is under way. Six minutes pass at once against a deadline of five.
            if (slow) clock.Advance(kDeadline + std::chrono::minutes(1));  // the peer would go on for 20 s
            return c.reply;
        });
        CHttpRequest request;
        request.SetBodyLimit(kLimit);
        request.SetDeadline(kDeadline);
        EXPECT_FALSE(request.Open(Wide(server.Url("/hostile")), 0, true)) << c.name;
        EXPECT_EQ(c.error, request.GetErrorCode()) << c.name;
        // An answer over the limit leaves no partial body behind.
        if (c.error == ERROR_FILE_TOO_LARGE) {
            EXPECT_TRUE(request.GetBodyData().empty()) << c.name;
        }
    }

    // At the limit exactly an answer still reads whole.
    HttpTestServer server([&](const HttpRecordedRequest&) { return HttpScriptedReply::Body(std::string(kLimit, 'k')); });
    CHttpRequest request;
    request.SetBodyLimit(kLimit);
    ASSERT_TRUE(request.Open(Wide(server.Url("/fits")), 1, true));
    EXPECT_EQ(kLimit, request.GetBodyData().size());
}

// The process's peak memory, measured around one exchange with a server that announces 10 GB and offers 256 MB:
// the client stops at its limit instead of growing with what is offered.
TEST_F(HttpRequestTest, AHugeAnnouncedBodyLeavesPeakMemoryNearTheLimit) {
    constexpr uint64_t kLimit = 4 << 20;
    HttpTestServer server([](const HttpRecordedRequest& r) {
        HttpScriptedReply reply = HttpScriptedReply::Body("warm");
        if (r.target == "/huge") {
            reply.body.clear();
            reply.announcedLength = 10'000'000'000ull;
            reply.fillerBytes = 256ull << 20;
        }
        return reply;
    });
    CHttpRequest warmUp;  // libcurl, TLS and the server's threads make their one-time allocations here
    ASSERT_TRUE(warmUp.Open(Wide(server.Url("/warm")), 0, true));
    // The peak never falls, so the later reading can't be smaller and the unsigned difference
    // can't wrap.
    const uint64_t before = PeakRssBytes();
    CHttpRequest request;
    request.SetBodyLimit(kLimit);
    EXPECT_FALSE(request.Open(Wide(server.Url("/huge")), 1, true));
    EXPECT_EQ(static_cast<uint32_t>(ERROR_FILE_TOO_LARGE), request.GetErrorCode());
    const uint64_t grown = PeakRssBytes() - before;
    // The bound leaves 28 MB above the 4 MB limit for incidental allocations, yet lies far below
    // the 256 MB on offer.
    EXPECT_LT(grown, 32ull << 20) << "peak memory grew by " << grown << " bytes";
}

TEST_F(HttpRequestTest, CancelFromAnotherThreadEndsTheExchangeAtOnce) {
    HttpTestServer server([](const HttpRecordedRequest&) {
        // The server promises 100 bytes and then sends none, so Open stays blocked until it is
        // cancelled or times out.
        HttpScriptedReply r;
        r.stallAfterHeaders = true;
        r.announcedLength = 100;
        return r;
    });
    CHttpRequest request;
    std::thread canceller([&] {
        // Waiting for the recorded request makes sure that Cancel meets a running exchange, not
        // one that hasn't started.
        while (server.Requests().empty()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        request.Cancel();
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(request.Open(Wide(server.Url("/held")), 0, true));
    canceller.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));  // not the 60 s time-out
    EXPECT_EQ(static_cast<uint32_t>(ERROR_INTERNET_OPERATION_CANCELLED), request.GetErrorCode());

    CHttpRequest cancelledFirst;
    // A cancel before Open isn't lost: Open fails without contacting the server, whose count stays
    // at the one request for /held.
    cancelledFirst.Cancel();
    EXPECT_FALSE(cancelledFirst.Open(Wide(server.Url("/never")), 0, true));
    EXPECT_EQ(static_cast<uint32_t>(ERROR_INTERNET_OPERATION_CANCELLED), cancelledFirst.GetErrorCode());
    EXPECT_EQ(1u, server.Requests().size());
}
