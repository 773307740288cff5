/*
 * Sets proxy environment variables and checks how they are split into flags, server, port and
 * user.
 */
#include "zqlib/sys/util/IEProxySettings.h"

#include <gtest/gtest.h>

#include "tests/support/ScopedEnv.h"

using quillo::test::ScopedEnv;

TEST(IEProxySettings, ReadsTheHttpProxyOfTheSystem) {
    struct Case {
        const char* http;
        const char* https;
        bool result;
        // 3 when either proxy variable is set, even if only the https one is; 1 when neither is.
        uint32_t flags;
        const wchar_t* server;
        uint16_t port;
        const wchar_t* user;
    } cases[] = {
        {"http://10.0.0.1:8080", nullptr, true, 3, L"10.0.0.1", 8080, L""},
        {"http://bob:pw@b:3128", "http://c:443", true, 3, L"b", 3128, L"bob"},
        {nullptr, "http://c:443", false, 3, L"", 0, L""},  // only an https proxy: no HTTP proxy to offer
        {nullptr, nullptr, false, 1, L"", 0, L""},
    };
    for (const auto& c : cases) {
        ScopedEnv http("http_proxy", c.http);
        ScopedEnv https("https_proxy", c.https);
        // Overridden too, so a proxy configured on the test machine cannot change the flags.
        ScopedEnv upper("HTTPS_PROXY", nullptr);
        uint32_t flags = 0;
        std::wstring server;
        uint16_t port = 0;
        // Starts non-empty to show that a false result still overwrites it with an empty string.
        std::wstring user = L"keep";
        std::wstring password;
        EXPECT_EQ(c.result, zqsys::GetIEProxySettings(flags, server, port, user, password)) << c.http;
        EXPECT_EQ(c.flags, flags);
        EXPECT_EQ(c.server, server);
        EXPECT_EQ(c.port, port);
        EXPECT_EQ(c.user, user);
    }
}
