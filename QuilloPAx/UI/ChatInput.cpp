/*
 * Carries a chat input's font from the current user's profile to its editor and back, and runs the
 * emoticon picker and the counter beside that input. LoadChatFont fills a chat_font_info,
 * ApplyChatFont hands it to the editor, and SaveChatFont later reads the editor's own state, so
 * the record is not needed after applying. The functions keep no state of their own: the profile
 * is fetched at each call, and the picker belongs to the caller's unique_ptr, which is non-null
 * only while opening succeeded.
 */
#include "QuilloPAx/UI/ChatInput.h"

#include "QuilloPAx/Main/util/XMLProfile.h"
#include "QuilloPAx/Main/util/ZQLog.h"
#include "QuilloPAx/UI/ChatSettings.h"
#include "QuilloPAx/UI/RichEdit/ZqRichEdit.h"
#include "QuilloPAx/UI/UiUtil.h"
#include "QuilloPAx/UI/smile_canvas/SmileCanvas.h"

#include <cwchar>
#include <string>
#include <utility>

namespace {

// Stores a value even when it returns false, and LoadChatFont relies on that by ignoring the
// result: "12x" gives 12, and empty or non-numeric text gives 0.
bool ParseUnsigned(const std::wstring& text, uint32_t& value) {
    wchar_t* end = nullptr;
    const unsigned long long parsed = std::wcstoull(text.c_str(), &end, 10);
    value = static_cast<uint32_t>(parsed);
    return end && *end == 0 && !text.empty();
}

}  // namespace

bool LoadChatFont(const wchar_t* section, chat_font_info& font) {
    CConfigManager& profile = CConfigManager::GetCurUserConfig();
    using namespace ChatSettings;
    const std::wstring face = profile.GetString(section, kFontFace, kFontFaceDefault);
    const int sizeDefault = kFontSizeDefault;
    const int size = profile.GetInt(section, kFontSize, &sizeDefault);
    const std::wstring effects = profile.GetString(section, kFontEffects, kFontNumberDefault);
    const std::wstring colour = profile.GetString(section, kFontColour, kFontNumberDefault);
    const std::wstring underline = profile.GetString(section, kFontUnderline, kFontNumberDefault);
    // A face must fit the record with its terminator.
    if (static_cast<int>(face.size()) >= kFaceChars) return false;
    chat_font_info read;
    // The terminator is not copied; it comes from the zeroed record, which the length check leaves
    // room for.
    std::wmemcpy(read.face, face.c_str(), face.size());
    read.size = size;
    ParseUnsigned(effects, read.effects);
    ParseUnsigned(colour, read.colour);
    read.underline = underline == L"1";
    // The caller's record is assigned only here, after the last way to fail.
    font = read;
    return true;
}

void ApplyChatFont(CZqRichEdit& input, const chat_font_info& font) {
    if (!font.face[0]) return;
    TSavedFont saved{};
    // LF_FACESIZE is 32, so at most 31 characters are copied and the zeroed last one ends the
    // name.
    std::wcsncpy(saved.face, font.face, LF_FACESIZE - 1);
    saved.height = font.size;
    saved.effects = font.effects;
    saved.color = font.colour;
    saved.underline = font.underline;
    input.ApplyFont(0, &saved);
}

void SaveChatFont(const wchar_t* section, CZqRichEdit& input) {
    if (!input.IsWindow()) return;
    TSavedFont font{};
    // Mode 1 fills the record from the editor, where mode 0 in ApplyChatFont sets it.
    input.ApplyFont(1, &font);
    using namespace ChatSettings;
    CConfigManager& profile = CConfigManager::GetCurUserConfig();
    profile.SetString(section, kFontFace, font.face, false);
    profile.SetInt(section, kFontSize, font.height, false);
    profile.SetString(section, kFontEffects, std::to_wstring(font.effects), false);
    profile.SetString(section, kFontColour, std::to_wstring(font.color), false);
    // Only this last call passes true, which saves the profile; a key added after it would miss
    // that save.
    profile.SetString(section, kFontUnderline, font.underline ? L"1" : L"0", true);
}

bool LoadSameFont(const wchar_t* section) {
    const int off = ChatSettings::kIsSameFontDefault;
    return CConfigManager::GetCurUserConfig().GetInt(section, ChatSettings::kIsSameFont, &off) == 1;
}

void SaveSameFont(const wchar_t* section, bool on) {
    CConfigManager::GetCurUserConfig().SetInt(section, ChatSettings::kIsSameFont, on ? 1 : 0, true);
}

bool OpenEmoticonPicker(std::unique_ptr<CSmileCanvas>& picker, HWND window, int column, CZqRichEdit& input) {
    ZQLOG_TRACE(L"Click Motion Button.");
    // Runs before the window check, so a failed call also ends the earlier picker.
    CloseEmoticonPicker(picker);
    if (!window) return false;
    RECT frame{};
    GetWindowRect(window, &frame);
    // The column is an offset from the window's left edge. With the frame's left at 100, its
    // bottom at 700 and column 400, the picker spans 530 to 896 and 460 to 662.
    picker = std::make_unique<CSmileCanvas>(frame.left + column + 30, frame.bottom - 240, frame.left + column + 396,
                                            frame.bottom - 38);
    if (!picker->Create(window)) {
        picker.reset();
        ZQLOG_WARNING(L"Create Window Failed.");
        return false;
    }
    picker->SetOwner(input.GetWeakHandle());
    ZQLOG_TRACE(L"Create Motion Dialog Sucessful.");
    return true;
}

void CloseEmoticonPicker(std::unique_ptr<CSmileCanvas>& picker) {
    // The window is destroyed while its object still exists; an empty picker passes through
    // unchanged.
    if (picker && picker->IsWindow()) picker->DestroyWindow();
    picker.reset();
}

void PaintCharsLeft(HDC dc, const RECT& rect, const std::wstring& number) {
    const int oldMode = SetBkMode(dc, TRANSPARENT);
    const COLORREF oldColour = GetTextColor(dc);
    RECT area = rect;
    const std::pair<const wchar_t*, const char*> pieces[] = {{L"您还可以再输入[", "text_left_char_color"},
                                                             {nullptr, "text_left_num_color"},
                                                             {L"]个字符", "text_left_char_color"}};
    for (const auto& [piece, colour] : pieces) {
        const std::wstring text = piece ? piece : number;
        SetTextColor(dc, GetThemeColor(colour));
        // DT_CALCRECT rewrites the rectangle it is given, so a copy is measured and area keeps the
        // full height that vertical centring needs.
        RECT measure = area;
        DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &measure,
                  DT_SINGLELINE | DT_VCENTER | DT_CALCRECT | DT_NOPREFIX);
        DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &area, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
        // The next piece starts where this one ended: widths 90, 20 and 48 from left 10 place the
        // pieces at 10, 100 and 120.
        area.left += measure.right - measure.left;
    }
    SetTextColor(dc, oldColour);
    SetBkMode(dc, oldMode);
}
