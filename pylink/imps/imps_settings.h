// Values the agent library shares with the service: the Triple DES initialisation vector and the three index
// tables that pick the seed characters of the HTTP body key. Process-wide, with fixed defaults; a host (or a
// test service) replaces them before creating agents when its server uses other values.
#pragma once

#include <cstdint>

extern "C" {

struct imps_settings {
    // Initialisation vector of every Triple DES call, both directions.
    uint8_t des3_iv[8];
    // Seed positions (0-31) hashed into the body key, chosen by the seed's first character '1', '2' or '3'.
    uint8_t key_table1[12];
    uint8_t key_table2[11];
    uint8_t key_table3[16];
};

// The values in force; the defaults are declared once in imps_settings.cpp.
const imps_settings* imps_settings_get(void);
// Replaces the values (null restores the defaults).
void imps_settings_set(const imps_settings* settings);

}  // extern "C"
