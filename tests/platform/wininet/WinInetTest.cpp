#include <wininet.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cwchar>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "qwininet.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TestTls.h"

using namespace quillo::test;

namespace {

std::wstring Wide(const std::string& s) {
    return std::wstring(s.begin(), s.end());
}

// One session, connection and request, closed at the end of the test.
struct Exchange {
    HINTERNET session = nullptr;
    HINTERNET connect = nullptr;
    HINTERNET request = nullptr;

    Exchange(uint16_t port, const wchar_t* verb, const wchar_t* path, DWORD flags = 0, const wchar_t* proxy = nullptr,
             DWORD receiveTimeoutMs = 0) {
        session = InternetOpenW(L"TestAgent/1.0", proxy ? INTERNET_OPEN_TYPE_PROXY : INTERNET_OPEN_TYPE_DIRECT,
                                proxy, nullptr, 0);
        if (receiveTimeoutMs != 0) {
            InternetSetOptionW(session, INTERNET_OPTION_RECEIVE_TIMEOUT, &receiveTimeoutMs, sizeof(DWORD));
        }
        connect = InternetConnectW(session, L"127.0.0.1", port, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0);
        const wchar_t* accept[] = {L"*/*", nullptr};
        request = HttpOpenRequestW(connect, verb, path, L"HTTP/1.1", nullptr, accept, flags, 0);
    }
    ~Exchange() {
        for (HINTERNET h : {request, connect, session}) {
            if (h != nullptr) {
                InternetCloseHandle(h);
            }
        }
    }

    void SetProxyCredentials(const std::wstring& user, const std::wstring& password) {
        InternetSetOptionW(connect, INTERNET_OPTION_PROXY_USERNAME, const_cast<wchar_t*>(user.c_str()),
                           static_cast<DWORD>(user.size()));
        InternetSetOptionW(connect, INTERNET_OPTION_PROXY_PASSWORD, const_cast<wchar_t*>(password.c_str()),
                           static_cast<DWORD>(password.size()));
    }

    bool Add(const wchar_t* header, DWORD modifiers) {
        return HttpAddRequestHeadersW(request, header, static_cast<DWORD>(-1), modifiers) != FALSE;
    }

    std::string ReadAll(int* reads = nullptr) {
        std::string body;
        char buffer[65536];
        DWORD n = 0;
        while (InternetReadFile(request, buffer, sizeof(buffer), &n) && n > 0) {
            body.append(buffer, n);
            if (reads != nullptr) {
                ++*reads;
            }
        }
        return body;
    }

    DWORD Status() {
        DWORD status = 0;
        DWORD size = sizeof(status);
        HttpQueryInfoW(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size, nullptr);
        return status;
    }

    std::wstring RawHeaders() {
        std::wstring text(8192, L'\0');
        DWORD size = static_cast<DWORD>(text.size() * sizeof(wchar_t));
        if (!HttpQueryInfoW(request, HTTP_QUERY_RAW_HEADERS_CRLF, text.data(), &size, nullptr)) {
            return L"<failed>";
        }
        text.resize(size / sizeof(wchar_t));
        return text;
    }
};

}  // namespace

TEST(WinInetHttp, GetSendsHeadersAsAddedAndReturnsTheAnswer) {
    HttpTestServer server([](const HttpRecordedRequest&) {
        HttpScriptedReply reply;
        reply.headers = {{"Set-Cookie", "ssic=abc; Path=/"}};
        reply.body = "hello";
        return reply;
    });
    Exchange x(server.Port(), L"GET", L"/a/b?x=1 y", INTERNET_FLAG_NO_COOKIES | INTERNET_FLAG_RELOAD);
    ASSERT_TRUE(x.Add(L"Accept: */*\r\n", HTTP_ADDREQ_FLAG_REPLACE));
    ASSERT_TRUE(x.Add(L"Host: 127.0.0.1\r\n", HTTP_ADDREQ_FLAG_ADD_IF_NEW));
    ASSERT_TRUE(HttpSendRequestW(x.request, nullptr, 0, nullptr, 0));

    EXPECT_EQ(200u, x.Status());
    std::wstring raw = x.RawHeaders();
    EXPECT_EQ(0u, raw.find(L"HTTP/1.1 200 OK\r\n"));
    EXPECT_NE(std::wstring::npos, raw.find(L"\r\nSet-Cookie: ssic=abc; Path=/\r\n"));
    EXPECT_EQ(raw.size() - 4, raw.rfind(L"\r\n\r\n"));
    EXPECT_EQ("hello", x.ReadAll());

    auto requests = server.Requests();
    ASSERT_EQ(1u, requests.size());
    const auto& r = requests[0];
    EXPECT_EQ("GET", r.method);
    EXPECT_EQ("/a/b?x=1%20y", r.target);
    EXPECT_EQ("HTTP/1.1", r.version);
    EXPECT_EQ("127.0.0.1", r.Header("Host"));  // the caller's Host line, without port
    EXPECT_EQ(1, r.HeaderCount("Host"));
    EXPECT_EQ("*/*", r.Header("Accept"));
    EXPECT_EQ("TestAgent/1.0", r.Header("User-Agent"));
    EXPECT_EQ(0, r.HeaderCount("Expect"));
    EXPECT_EQ(0, r.HeaderCount("Cookie"));
}

TEST(WinInetHttp, HeaderModifiers) {
    HttpTestServer server([](const HttpRecordedRequest&) { return HttpScriptedReply::Echo(); });
    Exchange x(server.Port(), L"GET", L"/");
    EXPECT_TRUE(x.Add(L"X-One: 1", HTTP_ADDREQ_FLAG_ADD_IF_NEW));
    EXPECT_FALSE(x.Add(L"x-one: 2", HTTP_ADDREQ_FLAG_ADD_IF_NEW));
    EXPECT_EQ(static_cast<DWORD>(ERROR_HTTP_HEADER_ALREADY_EXISTS), GetLastError());
    EXPECT_TRUE(x.Add(L"Accept: text/xml", HTTP_ADDREQ_FLAG_REPLACE));
    EXPECT_TRUE(x.Add(L"X-Gone: 1\r\nX-Two: 2\r\n", HTTP_ADDREQ_FLAG_ADD_IF_NEW));
    EXPECT_TRUE(x.Add(L"X-Gone:", HTTP_ADDREQ_FLAG_REPLACE));
    for (const wchar_t* bad : {L"no colon", L": empty name", L"Bad Name: x"}) {
        EXPECT_FALSE(x.Add(bad, HTTP_ADDREQ_FLAG_ADD)) << bad;
        EXPECT_EQ(static_cast<DWORD>(ERROR_HTTP_INVALID_HEADER), GetLastError());
    }
    ASSERT_TRUE(HttpSendRequestW(x.request, nullptr, 0, nullptr, 0));
    x.ReadAll();
    auto r = server.Requests().at(0);
    EXPECT_EQ("1", r.Header("X-One"));
    EXPECT_EQ("2", r.Header("X-Two"));
    EXPECT_EQ("text/xml", r.Header("Accept"));
    EXPECT_EQ(0, r.HeaderCount("X-Gone"));
}

TEST(WinInetHttp, PostBodiesArriveWhole) {
    HttpTestServer server([](const HttpRecordedRequest&) { return HttpScriptedReply::Echo(); });
    std::string body("a\0b", 3);
    {
        Exchange x(server.Port(), L"POST", L"/post");
        ASSERT_TRUE(x.Add(L"Content-Length: 3\r\n", HTTP_ADDREQ_FLAG_ADD_IF_NEW));
        std::wstring type = L"Content-Type: application/oct-stream";
        ASSERT_TRUE(HttpSendRequestW(x.request, type.c_str(), static_cast<DWORD>(type.size()), body.data(), 3));
        x.ReadAll();
    }
    {
        // Body written piece by piece between HttpSendRequestExW and HttpEndRequestW.
        Exchange x(server.Port(), L"POST", L"/multi");
        ASSERT_TRUE(x.Add(L"Content-Type: multipart/form-data; boundary=xyz\r\n", HTTP_ADDREQ_FLAG_ADD_IF_NEW));
        ASSERT_TRUE(x.Add(L"Content-Length: 6\r\n", HTTP_ADDREQ_FLAG_ADD_IF_NEW));
        INTERNET_BUFFERSW in{};
        in.dwStructSize = sizeof(in);
        ASSERT_TRUE(HttpSendRequestExW(x.request, &in, nullptr, HSR_INITIATE, 0));
        DWORD written = 0;
        ASSERT_TRUE(InternetWriteFile(x.request, "abc", 3, &written));
        ASSERT_TRUE(InternetWriteFile(x.request, "def", 3, &written));
        EXPECT_EQ(3u, written);
        ASSERT_TRUE(HttpEndRequestW(x.request, nullptr, HSR_INITIATE, 0));
        EXPECT_EQ(200u, x.Status());
        x.ReadAll();
    }
    auto requests = server.Requests();
    ASSERT_EQ(2u, requests.size());
    EXPECT_EQ(body, requests[0].body);
    EXPECT_EQ("3", requests[0].Header("Content-Length"));
    EXPECT_EQ("application/oct-stream", requests[0].Header("Content-Type"));
    EXPECT_EQ("abcdef", requests[1].body);
    EXPECT_EQ("multipart/form-data; boundary=xyz", requests[1].Header("Content-Type"));
    EXPECT_EQ(1, requests[1].HeaderCount("Content-Length"));
}

TEST(WinInetHttp, ReadsFillTheBufferUntilTheBodyEnds) {
    const std::string big((1 << 20) + 1000, 'z');
    HttpTestServer server([&](const HttpRecordedRequest&) {
        HttpScriptedReply reply;
        reply.body = big;
        reply.chunked = true;
        reply.pieceSize = 256 * 1024;
        reply.pieceDelayMs = 20;
        return reply;
    });
    Exchange x(server.Port(), L"GET", L"/big");
    ASSERT_TRUE(HttpSendRequestW(x.request, nullptr, 0, nullptr, 0));
    int reads = 0;
    EXPECT_EQ(big, x.ReadAll(&reads));
    EXPECT_EQ(17, reads);  // sixteen full 64 KiB reads although the body arrives in pieces, then the rest
    DWORD n = 1;
    char c;
    EXPECT_TRUE(InternetReadFile(x.request, &c, 1, &n));
    EXPECT_EQ(0u, n);
}

TEST(WinInetHttp, RedirectsAreFollowed) {
    HttpTestServer server;
    server.SetHandler([&](const HttpRecordedRequest& r) {
        HttpScriptedReply reply;
        if (r.target == "/old") {
            reply.status = 302;
            reply.reason = "Found";
            reply.headers = {{"Location", server.Url("/new")}};
            reply.body = "moved";
        } else {
            reply.body = "new place";
        }
        return reply;
    });
    Exchange x(server.Port(), L"GET", L"/old");
    ASSERT_TRUE(HttpSendRequestW(x.request, nullptr, 0, nullptr, 0));
    EXPECT_EQ(200u, x.Status());
    EXPECT_EQ(0u, x.RawHeaders().find(L"HTTP/1.1 200 OK"));
    EXPECT_EQ("new place", x.ReadAll());
}

TEST(WinInetHttp, FailuresEndInErrorCodes) {
    HttpTestServer stall([](const HttpRecordedRequest&) { return HttpScriptedReply::Stall(); });
    HttpTestServer stallBody([](const HttpRecordedRequest&) {
        auto reply = HttpScriptedReply::Body("never");
        reply.stallAfterHeaders = true;
        return reply;
    });
    auto start = std::chrono::steady_clock::now();
    {
        Exchange x(stall.Port(), L"GET", L"/", 0, nullptr, 200);
        EXPECT_FALSE(HttpSendRequestW(x.request, nullptr, 0, nullptr, 0));
        EXPECT_EQ(static_cast<DWORD>(ERROR_INTERNET_TIMEOUT), GetLastError());
    }
    {
        Exchange x(stallBody.Port(), L"GET", L"/", 0, nullptr, 200);
        ASSERT_TRUE(HttpSendRequestW(x.request, nullptr, 0, nullptr, 0));
        char buffer[16];
        DWORD n = 0;
        EXPECT_FALSE(InternetReadFile(x.request, buffer, sizeof(buffer), &n));
        EXPECT_EQ(static_cast<DWORD>(ERROR_INTERNET_TIMEOUT), GetLastError());
    }
    // Far below the 60 s standard time-out, however busy the machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    {
        Exchange x(UnusedLoopbackPort(), L"GET", L"/");
        EXPECT_FALSE(HttpSendRequestW(x.request, nullptr, 0, nullptr, 0));
        EXPECT_EQ(static_cast<DWORD>(ERROR_INTERNET_CANNOT_CONNECT), GetLastError());
    }
}

TEST(WinInetHttp, TimeOutsSetOnANullHandleApplyToHandlesThatSetNone) {
    HttpTestServer stall([](const HttpRecordedRequest&) { return HttpScriptedReply::Stall(); });
    DWORD shortMs = 200;
    ASSERT_TRUE(InternetSetOptionW(nullptr, INTERNET_OPTION_RECEIVE_TIMEOUT, &shortMs, sizeof(shortMs)));
    DWORD value = 0;
    DWORD size = sizeof(value);
    EXPECT_TRUE(InternetQueryOptionW(nullptr, INTERNET_OPTION_RECEIVE_TIMEOUT, &value, &size));
    EXPECT_EQ(200u, value);
    auto start = std::chrono::steady_clock::now();
    {
        Exchange x(stall.Port(), L"GET", L"/");
        EXPECT_FALSE(HttpSendRequestW(x.request, nullptr, 0, nullptr, 0));
        EXPECT_EQ(static_cast<DWORD>(ERROR_INTERNET_TIMEOUT), GetLastError());
    }
    DWORD standard = 60000;
    ASSERT_TRUE(InternetSetOptionW(nullptr, INTERNET_OPTION_RECEIVE_TIMEOUT, &standard, sizeof(standard)));
    // Far below the 60 s standard time-out, however busy the machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
}

TEST(WinInetHttp, CloseFromAnotherThreadEndsABlockedRead) {
    HttpTestServer server([](const HttpRecordedRequest&) { return HttpScriptedReply::Stall(); });
    Exchange x(server.Port(), L"GET", L"/");
    std::thread closer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        InternetCloseHandle(x.request);
    });
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(HttpSendRequestW(x.request, nullptr, 0, nullptr, 0));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INTERNET_OPERATION_CANCELLED), GetLastError());
    closer.join();
    x.request = nullptr;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));  // not the 60 s time-out
}

TEST(WinInetHttp, HeaderBlockLargerThanTheBufferIsRefused) {
    HttpTestServer server([](const HttpRecordedRequest&) {
        HttpScriptedReply reply;
        reply.headers = {{"X-Huge", std::string(60000, 'h')}};
        return reply;
    });
    Exchange x(server.Port(), L"GET", L"/");
    ASSERT_TRUE(HttpSendRequestW(x.request, nullptr, 0, nullptr, 0));
    std::wstring text(1000, L'\0');
    DWORD size = static_cast<DWORD>(text.size() * sizeof(wchar_t));
    EXPECT_FALSE(HttpQueryInfoW(x.request, HTTP_QUERY_RAW_HEADERS_CRLF, text.data(), &size, nullptr));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER), GetLastError());
    EXPECT_GT(size, 60000u * sizeof(wchar_t));
    EXPECT_EQ(200u, x.Status());
}

TEST(WinInetHandles, AreCheckedAndNeverReused) {
    HINTERNET s1 = InternetOpenW(L"a", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
    ASSERT_NE(nullptr, s1);
    ASSERT_TRUE(InternetCloseHandle(s1));
    HINTERNET s2 = InternetOpenW(L"a", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
    EXPECT_NE(s1, s2);
    EXPECT_FALSE(InternetCloseHandle(s1));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), GetLastError());
    EXPECT_EQ(nullptr, HttpOpenRequestW(s2, L"GET", L"/", nullptr, nullptr, nullptr, 0, 0));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INTERNET_INCORRECT_HANDLE_TYPE), GetLastError());

    DWORD state = 0;
    DWORD size = sizeof(state);
    ASSERT_TRUE(InternetQueryOptionW(s2, INTERNET_OPTION_CONNECTED_STATE, &state, &size));
    EXPECT_TRUE(state & INTERNET_STATE_CONNECTED);
    INTERNET_CONNECTED_INFO info{INTERNET_STATE_CONNECTED, 0};
    EXPECT_TRUE(InternetSetOptionW(s2, INTERNET_OPTION_CONNECTED_STATE, &info, sizeof(info)));
    EXPECT_EQ(0u, InternetAttemptConnect(0));
    InternetCloseHandle(s2);
}

// ---- TLS ----

class WinInetTls : public ::testing::Test {
protected:
    void TearDown() override { WinInetSetExtraCaFile(""); }
};

TEST_F(WinInetTls, CertificateChainAndHostNameAreVerified) {
    auto& tls = TestTls::Get();
    HttpTestServer good({}, tls.ServerContext());
    HttpTestServer wrongHost({}, tls.WrongHostServerContext());
    struct Case {
        const char* name;
        uint16_t port;
        bool trustTestCa;
        DWORD error;
    } cases[] = {
        {"trusted", good.Port(), true, 0},
        {"unknown CA", good.Port(), false, ERROR_INTERNET_INVALID_CA},
        {"wrong host", wrongHost.Port(), true, ERROR_INTERNET_SEC_CERT_CN_INVALID},
    };
    for (const auto& c : cases) {
        WinInetSetExtraCaFile(c.trustTestCa ? tls.CaFile() : "");
        const DWORD ignore = INTERNET_FLAG_IGNORE_CERT_CN_INVALID | INTERNET_FLAG_IGNORE_CERT_DATE_INVALID;
        Exchange x(c.port, L"GET", L"/", INTERNET_FLAG_SECURE | ignore);
        // Ignore flags are accepted but change nothing.
        DWORD flags = SECURITY_FLAG_IGNORE_UNKNOWN_CA | SECURITY_FLAG_IGNORE_CERT_CN_INVALID;
        EXPECT_TRUE(InternetSetOptionW(x.request, INTERNET_OPTION_SECURITY_FLAGS, &flags, sizeof(flags)));
        BOOL ok = HttpSendRequestW(x.request, nullptr, 0, nullptr, 0);
        if (c.error == 0) {
            ASSERT_TRUE(ok) << c.name << " " << GetLastError();
            EXPECT_EQ("ok", x.ReadAll()) << c.name;
        } else {
            EXPECT_FALSE(ok) << c.name;
            EXPECT_EQ(c.error, GetLastError()) << c.name;
        }
    }
}

// The trusted store is loaded once and shared by requests; it follows the configured file when the file at the
// same path changes, and many threads verifying at once share it safely.
TEST_F(WinInetTls, SharedTrustStoreFollowsTheConfiguredFile) {
    auto& tls = TestTls::Get();
    HttpTestServer good({}, tls.ServerContext());
    std::string path = ::testing::TempDir() + "wininet-extra-ca.pem";
    auto write = [&](const std::string& content) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << content;
    };
    std::ifstream in(tls.CaFile(), std::ios::binary);
    std::string ca((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto send = [&] {
        Exchange x(good.Port(), L"GET", L"/", INTERNET_FLAG_SECURE);
        BOOL ok = HttpSendRequestW(x.request, nullptr, 0, nullptr, 0);
        return ok ? DWORD{0} : GetLastError();
    };
    WinInetSetExtraCaFile(path);
    write("");
    EXPECT_EQ(static_cast<DWORD>(ERROR_INTERNET_INVALID_CA), send());
    write(ca);
    EXPECT_EQ(0u, send());
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&] {
            for (int k = 0; k < 3; ++k) {
                failures += send() == 0 ? 0 : 1;
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    EXPECT_EQ(0, failures.load());
    WinInetSetExtraCaFile("");
    EXPECT_EQ(static_cast<DWORD>(ERROR_INTERNET_INVALID_CA), send());
    std::remove(path.c_str());
}

// ---- proxies ----

TEST_F(WinInetTls, ProxiesCarryHttpAndHttpsWithAndWithoutAuthentication) {
    auto& tls = TestTls::Get();
    WinInetSetExtraCaFile(tls.CaFile());
    HttpTestServer plain;
    HttpTestServer secure({}, tls.ServerContext());
    HttpProxyServer open;
    HttpProxyServer guarded("user", "p@ss:word");
    struct Case {
        const char* name;
        HttpProxyServer* proxy;
        bool https;
        bool credentials;
        DWORD status;  // 0: the send fails
        DWORD error;
    } cases[] = {
        {"http open", &open, false, false, 200, 0},
        {"https open", &open, true, false, 200, 0},
        {"http authenticated", &guarded, false, true, 200, 0},
        {"https authenticated", &guarded, true, true, 200, 0},
        {"http without credentials", &guarded, false, false, 407, 0},
        {"https without credentials", &guarded, true, false, 0, ERROR_INTERNET_LOGIN_FAILURE},
    };
    for (const auto& c : cases) {
        std::wstring proxy = L"127.0.0.1:" + std::to_wstring(c.proxy->Port());
        uint16_t port = c.https ? secure.Port() : plain.Port();
        Exchange x(port, L"GET", L"/via", c.https ? INTERNET_FLAG_SECURE : 0, proxy.c_str());
        if (c.credentials) {
            x.SetProxyCredentials(L"user", L"p@ss:word");
        }
        BOOL ok = HttpSendRequestW(x.request, nullptr, 0, nullptr, 0);
        if (c.status == 0) {
            EXPECT_FALSE(ok) << c.name;
            EXPECT_EQ(c.error, GetLastError()) << c.name;
            continue;
        }
        ASSERT_TRUE(ok) << c.name << " " << GetLastError();
        EXPECT_EQ(c.status, x.Status()) << c.name;
        if (c.status == 200) {
            EXPECT_EQ("ok", x.ReadAll()) << c.name;
        }
        auto seen = c.proxy->Requests();
        ASSERT_FALSE(seen.empty()) << c.name;
        EXPECT_EQ(c.https ? "CONNECT" : "GET", seen.back().method) << c.name;
    }
}

TEST(WinInetProxyEnvironment, PerConnectionSettingsComeFromTheEnvironment) {
    struct Case {
        const char* http;
        const char* https;
        const char* noProxy;
        DWORD flags;
        const wchar_t* server;
        const wchar_t* user;
        const wchar_t* password;
    } cases[] = {
        {nullptr, nullptr, nullptr, PROXY_TYPE_DIRECT, nullptr, L"", L""},
        {"http://10.0.0.1:8080/", nullptr, "localhost", PROXY_TYPE_DIRECT | PROXY_TYPE_PROXY, L"10.0.0.1:8080", L"",
         L""},
        {"http://bob:s%40cret@proxy:3128", "http://bob:s%40cret@proxy:3128", nullptr,
         PROXY_TYPE_DIRECT | PROXY_TYPE_PROXY, L"proxy:3128", L"bob", L"s@cret"},
        {"proxy", "https://secure", nullptr, PROXY_TYPE_DIRECT | PROXY_TYPE_PROXY,
         L"http=proxy:80;https=secure:443", L"", L""},
        {"socks5://s:1080", nullptr, nullptr, PROXY_TYPE_DIRECT, nullptr, L"", L""},
    };
    for (const auto& c : cases) {
        ScopedEnv http("http_proxy", c.http);
        ScopedEnv https("https_proxy", c.https);
        ScopedEnv upper("HTTPS_PROXY", nullptr);
        ScopedEnv noProxy("no_proxy", c.noProxy);
        INTERNET_PER_CONN_OPTIONW options[3] = {};
        options[0].dwOption = INTERNET_PER_CONN_FLAGS;
        options[1].dwOption = INTERNET_PER_CONN_PROXY_SERVER;
        options[2].dwOption = INTERNET_PER_CONN_PROXY_BYPASS;
        INTERNET_PER_CONN_OPTION_LISTW list{};
        list.dwSize = sizeof(list);
        list.dwOptionCount = 3;
        list.pOptions = options;
        DWORD size = sizeof(list);
        ASSERT_TRUE(InternetQueryOptionW(nullptr, INTERNET_OPTION_PER_CONNECTION_OPTION, &list, &size));
        EXPECT_EQ(c.flags, options[0].Value.dwValue) << c.http;
        if (c.server == nullptr) {
            EXPECT_EQ(nullptr, options[1].Value.pszValue);
        } else {
            ASSERT_NE(nullptr, options[1].Value.pszValue);
            EXPECT_STREQ(c.server, options[1].Value.pszValue);
        }
        if (c.noProxy != nullptr) {
            ASSERT_NE(nullptr, options[2].Value.pszValue);
            EXPECT_EQ(Wide(c.noProxy), options[2].Value.pszValue);
        }
        GlobalFree(options[1].Value.pszValue);
        GlobalFree(options[2].Value.pszValue);

        wchar_t text[64];
        size = sizeof(text);
        ASSERT_TRUE(InternetQueryOptionW(nullptr, INTERNET_OPTION_PROXY_USERNAME, text, &size));
        EXPECT_STREQ(c.user, text);
        size = sizeof(text);
        ASSERT_TRUE(InternetQueryOptionW(nullptr, INTERNET_OPTION_PROXY_PASSWORD, text, &size));
        EXPECT_STREQ(c.password, text);
    }
}

// Whatever the machine's network, the flags agree with the answer: a connection is a LAN one, none is offline.
TEST(WinInetConnectedState, FlagsAgreeWithTheAnswer) {
    DWORD flags = 0xFFFF;
    const BOOL connected = InternetGetConnectedState(&flags, 0);
    EXPECT_EQ(flags, connected ? static_cast<DWORD>(INTERNET_CONNECTION_LAN)
                               : static_cast<DWORD>(INTERNET_CONNECTION_OFFLINE));
    EXPECT_EQ(InternetGetConnectedState(nullptr, 0), connected);
    SetLastError(0);
    EXPECT_FALSE(InternetGetConnectedState(&flags, 1));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}
