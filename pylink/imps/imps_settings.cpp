#include "pylink/imps/imps_settings.h"

namespace {

// Defaults of the values shared with the service (the test service uses the same ones).
constexpr imps_settings kDefaults = {
    {0x12, 0x34, 0x56, 0x78, 0x90, 0xAB, 0xCD, 0xEF},                      // des3_iv
    {1, 3, 5, 7, 9, 11, 13, 17, 19, 23, 29, 31},                          // key_table1
    {0, 2, 4, 8, 10, 14, 16, 20, 22, 26, 28},                             // key_table2
    {1, 2, 3, 5, 6, 8, 11, 12, 15, 18, 21, 24, 25, 27, 30, 31},           // key_table3
};

imps_settings g_settings = kDefaults;

}  // namespace

extern "C" {

const imps_settings* imps_settings_get(void) { return &g_settings; }

void imps_settings_set(const imps_settings* settings) { g_settings = settings != nullptr ? *settings : kDefaults; }

}  // extern "C"
