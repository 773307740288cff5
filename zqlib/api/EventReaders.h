// Readers of the texts the event records and contact records turn into numbers: weather dates and temperature
// lists, system-message types and sizes, and multi-client lists. Every reader is bounded and never fails: what it
// cannot read gives its default.
#pragma once

#include <cstdint>
#include <string>

namespace zqapi {

// "YYYY-MM-DD" (also with "/" or "."): the three fields; 0 each when the text is no such date.
void ReadWeatherDate(const std::wstring& text, int16_t& year, int16_t& month, int16_t& day);
// The temperature list ("-3~5", "5", "-3,5"): the first two numbers; 0 for one that is missing or unreadable.
void ReadTemperatures(const std::wstring& text, int32_t& first, int32_t& second);
// A decimal 16-bit number; 0 when unreadable or out of range.
int16_t ReadShortNumber(const std::wstring& text);
// A game id of the PC-game presence: a decimal int; 0 when unreadable or out of range.
int32_t ReadGameNumber(const std::wstring& text);
// A window size of the system-message style: the value when it lies in 1-10,000, else 400.
int32_t StyleSize(int32_t value);
// The multi-client flags of a ";"-separated list: 1 "PC", 2 "PCGame", 4 "PCMusic" (exact names).
uint8_t MultiClientFlags(const std::wstring& text);

}  // namespace zqapi
