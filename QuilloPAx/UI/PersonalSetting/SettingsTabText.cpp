// The settings tab list's text painter (see SettingsTabText.h).
#include "PersonalSetting/SettingsTabText.h"

bool DrawSettingsTabText(HDC dc, int left, int top, int right, int bottom, const std::wstring& text, int state) {
    RECT rect{left + 16, top, right, bottom};
    HGDIOBJ previous = nullptr;
    if (state == 2) {
        // Made at the first pushed item's paint and kept for the program's life.
        static const HFONT heavy = [] {
            LOGFONTW font{};
            GetObjectW(GetStockObject(SYSTEM_FONT), sizeof(font), &font);
            font.lfWeight = FW_HEAVY;
            return CreateFontIndirectW(&font);
        }();
        if (heavy) previous = SelectObject(dc, heavy);
    }
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &rect, DT_SINGLELINE | DT_VCENTER);
    if (previous) SelectObject(dc, previous);
    return true;
}
