// The character format holder of the chat dialogs and editors.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "RichEdit/FontData.h"

namespace {

// Checks how a font holder turns face, colour, point size and effects into a character format.
// Each step writes through a constructor, Assign or Reset and reads the result back with
// GetCharFormat. Assign keeps earlier effects, so Reset is the way shown here to clear them.
TEST(PaxFontData, ConstructorsAndSettersFillTheFormat) {
    CHARFORMAT2W cf{};
    CFontData(L"Arial", RGB(1, 2, 3), 10, CFE_BOLD).GetCharFormat(cf);
    EXPECT_EQ(cf.cbSize, 0u);
    EXPECT_EQ(cf.dwMask, 0xE000002Fu);
    // Heights are twentieths of a point: 10 points give 200, 14 give 280.
    EXPECT_EQ(cf.yHeight, 200);
    EXPECT_EQ(cf.crTextColor, RGB(1, 2, 3));
    EXPECT_EQ(cf.dwEffects, static_cast<DWORD>(CFE_BOLD));
    EXPECT_EQ(std::wstring(cf.szFaceName), L"Arial");

    CFontData(L"Arial", 0, 0, 0).GetCharFormat(cf);
    EXPECT_EQ(cf.yHeight, 0);

    CFontData bold(L"a", 0, 9, CFE_BOLD);
    EXPECT_EQ(bold.Assign(L"宋体", RGB(255, 0, 0), 14, 0), 1);
    bold.GetCharFormat(cf);
    EXPECT_EQ(cf.dwEffects, static_cast<DWORD>(CFE_BOLD));  // effects are only ever added
    EXPECT_EQ(cf.yHeight, 280);
    EXPECT_EQ(std::wstring(cf.szFaceName), L"宋体");
    bold.Assign(L"宋体", 0, 14, CFE_ITALIC);
    bold.GetCharFormat(cf);
    EXPECT_EQ(cf.dwEffects, static_cast<DWORD>(CFE_BOLD | CFE_ITALIC));

    EXPECT_EQ(bold.Reset(), 1);
    bold.GetCharFormat(cf);
    EXPECT_EQ(cf.dwEffects, 0u);
    EXPECT_EQ(cf.yHeight, 240);
    EXPECT_EQ(cf.crTextColor, 0x808080u);
    EXPECT_EQ(std::wstring(cf.szFaceName), L"新宋体");
    EXPECT_EQ(cf.dwMask, 0xE000002Fu);
}

TEST(PaxFontData, LongFacesAreCutToTheFieldAndTheDefaultFormatIsComplete) {
    const std::wstring longFace(40, L'字');
    CHARFORMAT2W cf{};
    CFontData(longFace, 0, 10, 0).GetCharFormat(cf);
    // The face field holds 32 characters with the closing zero, so 31 of the 40 remain.
    EXPECT_EQ(std::wstring(cf.szFaceName), longFace.substr(0, 31));
    CFontData assigned;
    assigned.Assign(longFace, 0, 10, 0);
    assigned.GetCharFormat(cf);
    EXPECT_EQ(std::wstring(cf.szFaceName), longFace.substr(0, 31));

    CHARFORMAT2W def;
    // Filling the struct with a non-zero pattern first proves that the fields checked below were
    // really written, zeros included.
    std::memset(&def, 0x5A, sizeof def);
    assigned.GetDefaultCharFormat(def);
    EXPECT_EQ(def.cbSize, 116u);
    EXPECT_EQ(def.dwMask, 0xE800002Fu);
    EXPECT_EQ(def.dwEffects, 0u);
    EXPECT_EQ(def.yHeight, 240);
    EXPECT_EQ(def.crTextColor, 0u);
    EXPECT_EQ(def.bCharSet, 0);
    EXPECT_EQ(def.crBackColor, 0u);
    EXPECT_EQ(std::wstring(def.szFaceName), L"宋体");
    // Asking for the default format must not change the holder's own one.
    assigned.GetCharFormat(cf);
    EXPECT_EQ(cf.cbSize, 0u);
}

}  // namespace
