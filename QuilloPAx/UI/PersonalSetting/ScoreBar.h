// The numbers of the settings window's experience bar: how full it is, its text and its tip. UI thread.
#pragma once

#include <string>

// value / maximum within 0 to 1; 0 for a maximum of 0 or less (an empty score configuration).
double ScoreFillRatio(int value, int maximum);
// "30/120".
std::wstring ScoreBarText(int value, int maximum);
// "您当前经验值为30分，离升级还有90分".
std::wstring ScoreTipText(int value, int maximum);
