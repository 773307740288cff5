// UUIDs: random version 4 UUIDs and their text form, as the machine identity of the client uses them.
#include <rpc.h>

#include <gtest/gtest.h>

#include <cwctype>
#include <string>

namespace {

// Checks the form of a random UUID's text position by position, then converts a fixed UUID to pin
// down the order of its fields, which random values cannot show.
TEST(UuidTest, NewUuidsAreRandomVersionFourInTheirTextForm) {
    UUID a{}, b{};
    ASSERT_EQ(UuidCreate(&a), RPC_S_OK);
    ASSERT_EQ(UuidCreate(&b), RPC_S_OK);
    RPC_WSTR text = nullptr;
    ASSERT_EQ(UuidToStringW(&a, &text), RPC_S_OK);
    const std::wstring s(text);
    ASSERT_EQ(s.size(), 36u);
    for (size_t i = 0; i < s.size(); ++i) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            EXPECT_EQ(s[i], L'-') << i;
        } else {
            EXPECT_TRUE(std::iswxdigit(s[i]) && !std::iswupper(s[i])) << i;
        }
    }
    // Index 14 opens the third group and holds the version; index 19 opens the fourth, where the
    // variant bits 10xx leave 8, 9, a or b.
    EXPECT_EQ(s[14], L'4');
    EXPECT_NE(std::wstring(L"89ab").find(s[19]), std::wstring::npos);
    EXPECT_EQ(RpcStringFreeW(&text), RPC_S_OK);
    // The free call also nulls the pointer, so the same variable can take the next string.
    EXPECT_EQ(text, nullptr);
    EXPECT_FALSE(a.Data1 == b.Data1 && a.Data2 == b.Data2 && a.Data3 == b.Data3);
    const UUID known{0x01234567, 0x89ab, 0x4cde, {0x8f, 0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd}};
    ASSERT_EQ(UuidToStringW(&known, &text), RPC_S_OK);
    EXPECT_EQ(std::wstring(text), L"01234567-89ab-4cde-8f01-23456789abcd");
    RpcStringFreeW(&text);
    EXPECT_EQ(UuidCreate(nullptr), RPC_S_INVALID_ARG);
}

}  // namespace
