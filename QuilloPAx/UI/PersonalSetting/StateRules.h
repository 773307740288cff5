// The rules of the settings window's state tab: the name a custom state may take, the idle-minutes field and the
// reply slot numbers. UI thread.
#pragma once

#include <string>
#include <vector>

// The balloon text that refuses a custom state's name as typed, or empty when it may be kept: a name of white
// space only is missing; a new name (or a changed one) may not repeat a row's name or a system state's name
// exactly (a blank in front makes it another name).
std::wstring CheckStateName(const std::wstring& typed, const std::wstring& initialName,
                            const std::vector<std::wstring>& rowNames);
// The idle-minutes field after the user typed: a leading 0 empties it, a number above 30 becomes "30".
std::wstring IdleMinutesText(const std::wstring& text);
// The minutes the field stands for: its number, 1 when it is empty or not a number.
int IdleMinutesValue(const std::wstring& text);
// A reply slot 0 to 4; anything else is slot 0.
int ClampReplyIndex(int index);
