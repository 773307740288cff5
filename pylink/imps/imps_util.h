// Base services of the agent library: the one allocator, owned texts, the file wrappers that hand every file
// operation to the host, the debug log and small text converters.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>

extern "C" {

// Zero-filled block from the heap, or null.
void* imps_malloc(size_t size);
void imps_free(void* block);
// Called by imps_free with each block (and its usable size) just before it is released, so that a host can
// forget what it knew of records inside it. One process-wide hook; null (the default) calls nothing.
typedef void (*imps_release_hook)(void* block, size_t size);
void imps_set_release_hook(imps_release_hook hook);
char* imps_strdup(const char* text);
// Replaces the text of a holder; a null text leaves it unchanged. A holder of the same length is overwritten
// in place.
void imps_str_set(char** holder, const char* text);
void imps_str_free(char** holder);
// The holder's text, or "" when it holds none.
const char* imps_str(const char* text);

FILE* imps_fopen(const char* path, const char* mode);
int imps_fwrite(FILE* file, const void* bytes, int count);
int imps_fread(FILE* file, void* buffer, int count);
void imps_fclose(FILE* file);
int imps_remove_file(const char* path);
// 0 when the file was renamed (both names as imps_fopen takes them), else -1.
int imps_rename_file(const char* from, const char* to);

// Where the library's step log goes besides each agent's cb_debug: one process-wide sink, null to drop.
typedef void (*imps_debug_sink)(void* user, const char* text, int length);
void imps_set_debug_sink(imps_debug_sink sink, void* user);
// Formats at most 255 bytes and hands them to the sink; returns the formatted length.
int imps_debug(const char* format, ...) __attribute__((format(printf, 1, 2)));
int imps_vdebug(const char* format, va_list args);

// Seconds of the monotonic clock that the library's timers read; tests install a fake clock (null restores it).
typedef uint32_t (*imps_clock_fn)(void);
void imps_set_clock(imps_clock_fn clock);
uint32_t imps_now_seconds(void);
// Seconds since 1970 of the wall clock that message times read; tests install a fake one (null restores it).
typedef int64_t (*imps_wall_clock_fn)(void);
void imps_set_wall_clock(imps_wall_clock_fn clock);
int64_t imps_wall_now(void);
// The service's time zone as seconds east of UTC (UTC+8 unless the host sets another).
void imps_set_service_zone(int32_t seconds_east);
int32_t imps_service_zone(void);

// Percent-encoding into at most size characters plus a NUL; an escape is written only when it fits whole.
void imps_url_encode(const char* text, char* out, int size);
// Copies while the display width used stays below the budget (ASCII 1, any other character 2). The output
// holds at most 2 * budget + 1 bytes.
void imps_utf8_truncate(char* out, const char* text, int budget);
// The part before "@": 11 characters go to the mobile output, anything else to the id output. Outputs that
// cannot hold the part are left alone.
void imps_jid_split(char* id_out, size_t id_size, char* mobile_out, size_t mobile_size, const char* jid);
void imps_jid_to_nomp(char* text);
void imps_jid_from_nomp(char* text);
// Joins an upload base address and the percent-encoded file name of a local path into out (256 bytes, cut to
// fit); the base alone when the path is empty.
const char* imps_url_join(char out[256], const char* base, const char* path);
// Seconds since 1970 of a date-time in one of three layouts ("T", "-" or "/" first), read as local time.
time_t imps_time_parse(const char* text);
// The same layouts read as wall time of a zone seconds_east of UTC; 0 without a layout.
int64_t imps_time_parse_zone(const char* text, int32_t seconds_east);
// Dotted IPv4 address with the first group in the lowest-addressed byte; -1 when malformed.
int32_t imps_inet_addr(const char* text);

}  // extern "C"
