/*
 * Tests the small helpers that other code builds on: URL and UTF-8 text, addresses, time parsing,
 * owned strings, debug output, a pointer array and a text area. Most cases sit at a limit, such as
 * a full buffer, an absent argument or malformed input, and fix the result callers may rely on
 * there. Several helpers write into the caller's memory, so the tests use plain char arrays and
 * check their content afterwards.
 */
#include "pylink/imps/imps_array.h"
#include "pylink/imps/imps_util.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(Util, UrlEncodeEscapesAllButUnreservedAndStopsBeforeAPartialEscape) {
    struct Case {
        const char* in;
        // The number of characters allowed, without the terminator, which is why the buffer holds
        // 65 for a size of 64. With 4, the input a b/ gives a%20, exactly 4; the slash would need
        // three more and is left out whole.
        int size;
        const char* out;
    } cases[] = {
        {"a b/c~", 64, "a%20b%2Fc%7E"}, {"A-z._9", 64, "A-z._9"}, {"a b/", 4, "a%20"},
        {"\xe4\xb8\xad", 64, "%E4%B8%AD"}, {"", 8, ""},
    };
    for (const Case& c : cases) {
        char out[65];
        // Fills the buffer with a visible character, so a terminator that was not written would
        // show up.
        std::memset(out, 'x', sizeof out);
        imps_url_encode(c.in, out, c.size);
        EXPECT_STREQ(out, c.out) << c.in;
    }
}

// Both kinds of slash end the directory part, and a slash is added after the base only when it has
// none and a name follows. The function gets no buffer size and stops at 255 characters, so out
// must have 256 bytes.
TEST(Util, UrlJoinTakesTheEncodedFileName) {
    char out[256];
    EXPECT_STREQ(imps_url_join(out, "http://up/base", "C:\\dir\\my file.amr"), "http://up/base/my%20file.amr");
    EXPECT_STREQ(imps_url_join(out, "http://up/base/", "data/a.b"), "http://up/base/a.b");
    EXPECT_STREQ(imps_url_join(out, "http://up/base", ""), "http://up/base");
    const std::string long_base(300, 'b');
    EXPECT_EQ(std::strlen(imps_url_join(out, long_base.c_str(), "x")), 255u);
}

// A Chinese character counts as 2 and an ASCII letter as 1, so a width of 12 holds twelve letters
// or six such characters, although the latter take 18 bytes.
TEST(Util, Utf8TruncateCountsWidthNotBytes) {
    char out[64];
    imps_utf8_truncate(out, "abcdefghijklmnop", 12);
    EXPECT_STREQ(out, "abcdefghijkl");
    imps_utf8_truncate(out, "中文中文中文中文", 12);
    EXPECT_STREQ(out, "中文中文中文");
    imps_utf8_truncate(out, "abcdefghijk中", 12);  // 11 used: no room for a wide character
    EXPECT_STREQ(out, "abcdefghijk");
    // Stray continuation bytes are skipped; a lead byte takes at most three of them.
    imps_utf8_truncate(out, "\x80\x80" "a\xe4\xb8\xad\x80\x80\x80\x80", 12);
    // The two leading bytes are dropped, a is kept, and the lead byte 0xE4 takes the next three,
    // 0xB8, 0xAD and the first 0x80. The three bytes left over are dropped.
    EXPECT_EQ(std::string(out), "a\xe4\xb8\xad\x80");
}

// The part before the @ goes to one of two buffers, 11 digits to mobile and 6 digits to id, and
// the other buffer is not touched. The nomp conversion works in place, which is possible because
// krvn and nomp have the same length.
TEST(Util, JidSplitAndNompRewriting) {
    char id[16] = "", mobile[16] = "";
    imps_jid_split(id, sizeof id, mobile, sizeof mobile, "13800138000@krvn");
    EXPECT_STREQ(mobile, "13800138000");
    EXPECT_STREQ(id, "");
    imps_jid_split(id, sizeof id, mobile, sizeof mobile, "123456@krvn");
    EXPECT_STREQ(id, "123456");
    char small[4] = "old";
    imps_jid_split(small, sizeof small, mobile, sizeof mobile, "1234567@krvn");
    EXPECT_STREQ(small, "old");  // does not fit: left alone

    char jid[] = "abc@krvn";
    imps_jid_to_nomp(jid);
    EXPECT_STREQ(jid, "abc@nomp");
    imps_jid_from_nomp(jid);
    EXPECT_STREQ(jid, "abc@krvn");
    char plain[] = "abc@other";
    imps_jid_to_nomp(plain);
    EXPECT_STREQ(plain, "abc@other");
}

TEST(Util, TimeParseLayoutsAgree) {
    const time_t compact = imps_time_parse("20240305T14:07:09");
    EXPECT_NE(compact, 0);
    EXPECT_EQ(imps_time_parse("2024-03-05 14:07:09"), compact);
    EXPECT_EQ(imps_time_parse("2024-03-0514:07:09"), compact);
    // Without a PM marker 12:30 is read as half past midnight, the same as 00:30; the marker adds
    // 12 hours, 43200 seconds.
    const time_t midnight = imps_time_parse("03/05/2024 00:30:00");
    EXPECT_EQ(imps_time_parse("03/05/2024 12:30:00"), midnight);
    EXPECT_EQ(imps_time_parse("03/05/2024 12:30:00 PM"), midnight + 43200);
    EXPECT_EQ(imps_time_parse(nullptr), 0);
    EXPECT_EQ(imps_time_parse("no markers"), 0);
}

TEST(Util, InetAddrTable) {
    int32_t expected;
    const uint8_t bytes[4] = {10, 1, 2, 3};
    // Copies the bytes in memory order, so the comparison holds whatever the machine's byte order.
    std::memcpy(&expected, bytes, 4);
    EXPECT_EQ(imps_inet_addr("10.1.2.3"), expected);
    // An octet above 255 is not rejected but reduced to 8 bits: 266 - 256 = 10.
    EXPECT_EQ(imps_inet_addr("266.1.2.3") & 0xFF, 10);
    for (const char* bad : {"10.1.2", "10.1.2.3a", "10.1.2.34x", "", "a.b.c.d"}) {
        EXPECT_EQ(imps_inet_addr(bad), -1) << bad;
    }
    // Null gives 0, unlike malformed text, which gives -1.
    EXPECT_EQ(imps_inet_addr(nullptr), 0);
}

TEST(Util, OwnedTextsReuseTheirBlockForTheSameLength) {
    char* holder = nullptr;
    imps_str_set(&holder, "abc");
    char* first = holder;
    imps_str_set(&holder, "xyz");
    EXPECT_EQ(holder, first);
    EXPECT_STREQ(holder, "xyz");
    // Null leaves the old text in place; to clear a holder, call imps_str_free.
    imps_str_set(&holder, nullptr);
    EXPECT_STREQ(holder, "xyz");
    imps_str_set(&holder, "longer text");
    EXPECT_STREQ(holder, "longer text");
    imps_str_free(&holder);
    EXPECT_EQ(holder, nullptr);
}

TEST(Util, DebugGoesToTheInstalledSinkCutTo255Bytes) {
    std::string seen;
    imps_set_debug_sink([](void* user, const char* text, int length) { static_cast<std::string*>(user)->assign(text, length); },
                        &seen);
    EXPECT_EQ(imps_debug("step %d", 7), 6);
    EXPECT_EQ(seen, "step 7");
    imps_debug("%s", std::string(400, 'x').c_str());
    EXPECT_EQ(seen.size(), 255u);
    // The sink is global and holds the address of seen, so it must be removed before that string
    // goes out of scope.
    imps_set_debug_sink(nullptr, nullptr);
}

TEST(PointerArray, CompactsBeforeGrowingAndKeepsOrder) {
    imps_array a;
    ASSERT_EQ(imps_array_init(&a, 4), 0);
    // Only the addresses matter; the values are never read.
    int items[8];
    for (int i = 0; i < 4; ++i) {
        imps_array_push(&a, &items[i]);
    }
    // The result is the count before the removal, 4 and then 3, and -1 for an index out of range.
    EXPECT_EQ(imps_array_remove(&a, 0), 4);
    EXPECT_EQ(imps_array_remove(&a, 0), 3);
    imps_array_push(&a, &items[4]);
    imps_array_push(&a, &items[5]);
    EXPECT_EQ(a.capacity, 4);  // room made by moving the items to the front
    EXPECT_EQ(a.head, 0);
    imps_array_push(&a, &items[6]);
    EXPECT_EQ(a.capacity, 8);  // full with head 0: doubled
    ASSERT_EQ(a.count, 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(imps_array_get(&a, i), &items[i + 2]);
    }
    EXPECT_EQ(imps_array_get(&a, a.count), nullptr);
    EXPECT_EQ(imps_array_get(&a, -1), nullptr);
    EXPECT_EQ(imps_array_find(&a, &items[4]), 2);
    EXPECT_EQ(imps_array_remove(&a, 2), 5);
    EXPECT_EQ(imps_array_find(&a, &items[4]), -1);
    EXPECT_EQ(imps_array_get(&a, 2), &items[5]);
    EXPECT_EQ(imps_array_remove(&a, 9), -1);
    imps_array_free(&a);
    EXPECT_FALSE(imps_array_is_created(&a));
}

// Each text takes its length plus terminator, rounded up to a multiple of 4: abc uses 4, defgh 8
// and ij 4, which fills the 16 bytes exactly, so even k fails.
TEST(TextArea, RoundsToFourAndStaysExhausted) {
    imps_text_area area;
    ASSERT_EQ(imps_text_area_init(&area, 16), 0);
    EXPECT_STREQ(imps_text_area_strdup(&area, "abc"), "abc");
    EXPECT_STREQ(imps_text_area_strdup(&area, "defgh"), "defgh");
    EXPECT_STREQ(imps_text_area_strdup(&area, "ij"), "ij");
    EXPECT_EQ(imps_text_area_strdup(&area, "k"), nullptr);
    EXPECT_EQ(imps_text_area_alloc(&area, 0), nullptr);
    EXPECT_EQ(imps_text_area_strdup(&area, nullptr), nullptr);
    // The texts live inside the area's one buffer, so that is the only block to free.
    imps_free(area.buffer);
}

}  // namespace
