// The experience bar's numbers (see ScoreBar.h).
#include "PersonalSetting/ScoreBar.h"

#include <algorithm>

double ScoreFillRatio(int value, int maximum) {
    if (maximum <= 0) return 0.0;
    // The cast avoids integer division: 30 of 120 gives 0.25. Values beyond the maximum give 1,
    // negative ones 0.
    return std::clamp(static_cast<double>(value) / maximum, 0.0, 1.0);
}

std::wstring ScoreBarText(int value, int maximum) { return std::to_wstring(value) + L"/" + std::to_wstring(maximum); }

std::wstring ScoreTipText(int value, int maximum) {
    // Widened before subtracting, so a negative value cannot overflow int.
    return L"您当前经验值为" + std::to_wstring(value) + L"分，离升级还有" +
           std::to_wstring(static_cast<long long>(maximum) - value) + L"分";
}
