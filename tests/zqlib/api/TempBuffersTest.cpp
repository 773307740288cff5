// Records handed to the host: texts stay valid until the free, frees of null, twice or of foreign pointers change
// nothing but a Warning, and two records are released independently.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/LogCapture.h"
#include "zqlib/api/TempBuffers.h"
#include "zqlib/zqlib.h"

namespace {

TEST(ZqHeap, RecordsOwnTheirTextsUntilFreed) {
    const size_t before = zqheap::LiveRecordCount();
    ASSERT_EQ(ZqUpdateHttpProxy(2, L"proxy.example.com:3128", L"user", L"pass"), 0);
    _ZqHttpProxy* first = ZqQueryHttpProxy();
    _ZqHttpProxy* second = ZqQueryHttpProxy();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(zqheap::LiveRecordCount(), before + 2);
    // Changing the settings leaves the handed-out copies as they were.
    ASSERT_EQ(ZqUpdateHttpProxy(0, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(std::wstring(first->address), L"proxy.example.com:3128");
    EXPECT_EQ(std::wstring(first->user), L"user");
    EXPECT_EQ(std::wstring(first->password), L"pass");
    ZqFreeHttpProxy(second);
    EXPECT_EQ(std::wstring(first->address), L"proxy.example.com:3128");
    ZqFreeHttpProxy(first);
    EXPECT_EQ(zqheap::LiveRecordCount(), before);
}

TEST(ZqHeap, FreesOfNullTwiceOrForeignChangeNothing) {
    quillo::test::LogCapture log;
    ZqFreeHttpProxy(nullptr);
    ZqFreePersonalInfo(nullptr);
    ZqFreeUserPortrait(nullptr);
    ZqFreeAccountsPersistence(nullptr);
    _ZqHttpProxy* proxy = ZqQueryHttpProxy();
    ASSERT_NE(proxy, nullptr);
    // A record of another kind is not freed by this free export.
    ZqFreePersonalInfo(reinterpret_cast<_ZqPersonalInfo*>(proxy));
    EXPECT_TRUE(zqheap::IsLiveRecord(reinterpret_cast<uintptr_t>(proxy), {zqheap::RecordHttpProxy}));
    ZqFreeHttpProxy(proxy);
    ZqFreeHttpProxy(proxy);  // twice
    _ZqHttpProxy foreign{};
    ZqFreeHttpProxy(&foreign);
    EXPECT_TRUE(log.WaitFor(L"ZqFreeHttpProxy", 2));
    EXPECT_TRUE(log.WaitFor(L"ZqFreePersonalInfo", 1));
}

TEST(ZqHeap, AHalfBuiltRecordIsReleased) {
    const size_t before = zqheap::LiveRecordCount();
    try {
        zqheap::CRecordBuilder<_ZqHttpProxy> record(zqheap::RecordHttpProxy);
        record->address = record.Text(L"x");
        throw std::bad_alloc();
    } catch (const std::bad_alloc&) {
    }
    EXPECT_EQ(zqheap::LiveRecordCount(), before);
}

}  // namespace
