// The settings tab list's text painter (see SettingsTabText.h).
#include "PersonalSetting/SettingsTabText.h"

bool DrawSettingsTabText(HDC dc, int left, int top, int right, int bottom, const std::wstring& text, int state) {
    RECT rect{left + 16, top, right, bottom};
    HFONT heavy = nullptr;
    HGDIOBJ previous = nullptr;
    if (state == 2) {
        LOGFONTW font{};
        GetObjectW(GetStockObject(SYSTEM_FONT), sizeof(font), &font);
        font.lfWeight = FW_HEAVY;
        heavy = CreateFontIndirectW(&font);
        if (heavy) previous = SelectObject(dc, heavy);
    }
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &rect, DT_SINGLELINE | DT_VCENTER);
    if (heavy) {
        SelectObject(dc, previous);
        DeleteObject(heavy);
    }
    return true;
}
