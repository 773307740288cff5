// Proxy addresses and the proxy test's arguments; the remembered accounts through their exports.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/AgentHarness.h"
#include "tests/support/ManualQlpClock.h"
#include "zqlib/biz/core/LoginManager.h"
#include "zqlib/biz/core/ProcessContext.h"
#include "zqlib/biz/store/DataFile.h"
#include "zqlib/zqlib.h"

namespace {

TEST(ZqProxy, AddressesAreHostOrIpv4AndAPort) {
    // A result of 0 means the address was accepted, 1 that it was refused.
    struct Case {
        const wchar_t* address;
        int32_t result;
    };
    // Ports run from 1 to 65535 and consist of digits alone, so 0, 65536, 8x and +80 fail. A host
    // name needs a dot, which localhost lacks, and may not hold an underscore. A second colon or
    // an IPv4 part above 255 is refused too.
    for (const Case& c : {Case{L"192.168.1.10:8080", 0}, Case{L"proxy.example.com:3128", 0}, Case{L"10.0.0.1", 1},
                          Case{L"10.0.0.1:0", 1}, Case{L"10.0.0.1:65536", 1}, Case{L"10.0.0.1:65535", 0},
                          Case{L"bad_host.example.com:80", 1}, Case{L"a:b:80", 1}, Case{L"localhost:80", 1},
                          Case{L"256.1.1.1:80", 1}, Case{L"10.0.0.1:8x", 1}, Case{L"10.0.0.1:+80", 1}}) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.address)));
        EXPECT_EQ(ZqUpdateHttpProxy(2, c.address, L"", L""), c.result);
    }
    ASSERT_EQ(ZqUpdateHttpProxy(2, L"192.168.1.10:8080", L"u", nullptr), 0);
    _ZqHttpProxy* proxy = ZqQueryHttpProxy();
    ASSERT_NE(proxy, nullptr);
    EXPECT_EQ(proxy->type, 2);
    EXPECT_EQ(std::wstring(proxy->address), L"192.168.1.10:8080");
    EXPECT_EQ(std::wstring(proxy->user), L"u");
    // The null password passed in comes back as an empty text, not as null.
    EXPECT_EQ(std::wstring(proxy->password), L"");
    ZqFreeHttpProxy(proxy);
    // Type 0 skips the address check, so a text without a port is accepted. It is not kept either:
    // the query still returns a structure, but with null texts.
    ASSERT_EQ(ZqUpdateHttpProxy(0, L"whatever", nullptr, nullptr), 0);
    proxy = ZqQueryHttpProxy();
    ASSERT_NE(proxy, nullptr);
    EXPECT_EQ(proxy->type, 0);
    EXPECT_EQ(proxy->address, nullptr);
    EXPECT_EQ(proxy->user, nullptr);
    EXPECT_EQ(proxy->password, nullptr);
    ZqFreeHttpProxy(proxy);
}

TEST(ZqProxy, TheTestNeedsATypeAndAnAddress) {
    // Types 0 and 3 fail although the address is well formed.
    EXPECT_EQ(ZqTestProxy(0, L"10.0.0.1:80", nullptr, nullptr), -5);
    EXPECT_EQ(ZqTestProxy(3, L"10.0.0.1:80", nullptr, nullptr), -5);
    EXPECT_EQ(ZqTestProxy(2, nullptr, nullptr, nullptr), -5);
    EXPECT_EQ(ZqTestProxy(2, L"", nullptr, nullptr), -5);
    // An address that is present but malformed gives 1, as in ZqUpdateHttpProxy, and not the -5 of
    // a missing argument.
    EXPECT_EQ(ZqTestProxy(2, L"10.0.0.1", nullptr, nullptr), 1);
    // The calls above were all refused, so this stops with no test under way.
    ZqStopTestProxy();
}

class ZqAccounts : public ::testing::Test {
  protected:
    // As a member it exists before the agent a test creates and is destroyed after it.
    quillo::test::ManualQlpClock clock;
};

TEST_F(ZqAccounts, SavedListedAndRemoved) {
    quillo::test::AgentHarness agent(zqbiz::GetGlobalContext(), {}, false);
    // No remembered accounts means null rather than a list with count 0.
    EXPECT_EQ(ZqQueryAccountsPersistence(), nullptr);
    // With the password remembered, the digest is kept.
    ASSERT_EQ(ZqSaveAccountsPersistence(agent.id, 0, 1), 0);
    _ZqAccountList* list = ZqQueryAccountsPersistence();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count, 1);
    EXPECT_EQ(std::wstring(list->items[0].password), L"digest");
    EXPECT_EQ(list->items[0].autoLogin, 0);
    ZqFreeAccountsPersistence(list);

    // Without it, neither the file nor the agent's account keeps one.
    ASSERT_EQ(ZqSaveAccountsPersistence(agent.id, 1, 0), 0);
    // An unknown agent is refused, and the count of 1 below shows that it added no entry.
    EXPECT_EQ(ZqSaveAccountsPersistence(agent.id + 10, 1, 0), -2);
    list = ZqQueryAccountsPersistence();
    ASSERT_NE(list, nullptr);
    // Saving the same account again replaced its entry instead of adding a second.
    ASSERT_EQ(list->count, 1);
    EXPECT_EQ(std::wstring(list->items[0].id), quillo::test::AgentHarness::kSid);
    EXPECT_EQ(list->items[0].autoLogin, 1);
    EXPECT_EQ(list->items[0].remeberPassword, 0);
    EXPECT_EQ(std::wstring(list->items[0].password), L"");
    EXPECT_EQ(std::wstring(list->lastId), quillo::test::AgentHarness::kSid);
    ZqFreeAccountsPersistence(list);
    EXPECT_EQ(agent.Manager().GetLoginManager().GetAccount().password, L"");

    // A removal reaches the file even when nothing read the list before (a fresh process context's view).
    zqbiz::GetGlobalContext().GetAccounts() = zqbiz::CRememberedAccounts();
    // The context's list was just emptied, so the removal has to read the stored accounts first
    // and write the rest back.
    EXPECT_EQ(ZqRemoveFromAccountsPersistence(quillo::test::AgentHarness::kSid), 0);
    EXPECT_EQ(ZqQueryAccountsPersistence(), nullptr);
    // Removing an account that is not there counts as success.
    EXPECT_EQ(ZqRemoveFromAccountsPersistence(L"unknown"), 0);
    EXPECT_EQ(ZqQueryAccountPortrait(L"unknown"), nullptr);
}

}  // namespace
