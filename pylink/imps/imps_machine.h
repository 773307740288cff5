// Machine identity: 32 upper-case hexadecimal digits derived from the fixed disks' serial and model, else from
// the first physical network adapter's address. Sent as "id2" at login and in the business card.
#pragma once

#include <cstdint>

extern "C" {

// Where the identity text comes from. Each function fills buf (capacity bytes) and returns 1 with *length set,
// or 0 when it found nothing. Tests install their own; null members use the system's.
struct imps_machine_sources {
    int (*disk_text)(char* buf, int* length, int capacity);
    int (*mac_text)(char* buf, int* length, int capacity);
};
void imps_machine_set_sources(const imps_machine_sources* sources);
// The system folder read by the default sources ("/sys"); tests point it at a fixture tree.
void imps_machine_set_sysfs_root(const char* root);

// 1 and 32 digits plus a NUL in out (at least 33 bytes), else 0 with out empty.
int imps_machine_id(char* out, int size);
// The identity of a source text: blanks trimmed, the outer thirds mirrored, MD5 in hexadecimal.
void imps_machine_id_from_text(const char* text, int length, char out[33]);
// Serial and model of up to four disks, trailing blanks dropped (default disk source).
int imps_disk_id(char* buf, int* length, int capacity);
// The first physical adapter's address as 12 upper-case digits (default address source).
int imps_mac_address(char* buf, int* length, int capacity);
// Reads the adapter address out of "ipconfig /all" output in the GBK code page (labels in English or Chinese).
int imps_mac_address_parse(const char* output, int output_length, char* buf, int capacity);

}  // extern "C"
