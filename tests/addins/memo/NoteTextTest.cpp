// The stored form of the note's text: ASCII on one line, every character kept, and the values a missing or older
// key gives.
#include <gtest/gtest.h>

#include "NoteText.h"

namespace memo {
namespace {

TEST(NoteText, EncodedTextIsOneAsciiLineThatDecodesToTheSameText) {
    const std::string texts[] = {
        "",
        "plain-text_1.0~",
        "两行\n文字\r\n",
        "100% = \"all\" & <none>; a=b",
        "emoji \xF0\x9F\x98\x80 and tab\t",
        std::string("nul\0inside", 10),
    };
    for (const std::string& text : texts) {
        const std::string stored = EncodeNoteText(text);
        EXPECT_EQ(stored.rfind("u8:", 0), 0u);
        for (const char c : stored) {
            const auto byte = static_cast<unsigned char>(c);
            EXPECT_TRUE(byte > 0x20 && byte < 0x7F) << "byte " << int(byte) << " in " << stored;
        }
        EXPECT_EQ(DecodeNoteText(stored), text);
    }
    EXPECT_EQ(EncodeNoteText("a b"), "u8:a%20b");
}

TEST(NoteText, StoredValuesDecode) {
    const struct {
        std::string stored;
        std::string text;
    } cases[] = {
        {"0", ""},                          // what a missing key reads as
        {"", ""},
        {"u8:", ""},
        {"u8:%E4%BD%A0%e5%a5%bd", "你好"},  // either case of hex digits
        {"u8:100%", "100%"},                // a "%" without two hex digits stays
        {"u8:%4", "%4"},
        {"u8:%zz1", "%zz1"},
        {"older text", "older text"},       // not encoded: as it stands
        {"00", "00"},
    };
    for (const auto& c : cases) EXPECT_EQ(DecodeNoteText(c.stored), c.text) << c.stored;
}

}  // namespace
}  // namespace memo
