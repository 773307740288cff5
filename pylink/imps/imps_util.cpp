/*
 * Provides the low-level helpers for memory, owned strings, files, clocks, debug output and the
 * conversion of addresses, URLs and dates. Owned strings are built on imps_malloc and released
 * through imps_free, so an installed release hook sees each of those blocks. The hook, both
 * clocks, the debug sink and the service zone are process-wide variables: a setter affects all
 * later calls, whichever agent they serve.
 */
#include "pylink/imps/imps_util.h"

#include "pylink/binding/imps_ex.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <string>

namespace {

// Null selects the default behaviour: the steady clock, no hook call on release and no debug
// output.
imps_clock_fn g_clock = nullptr;
imps_release_hook g_release_hook = nullptr;
imps_debug_sink g_sink = nullptr;
void* g_sink_user = nullptr;

bool IsUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_';
}

}  // namespace

extern "C" {

// The block is zero-filled, which imps_strdup relies on for its terminator. Size 0 is raised to 1,
// so null can only mean failure.
void* imps_malloc(size_t size) { return std::calloc(1, size == 0 ? 1 : size); }

void imps_free(void* block) {
    if (block != nullptr && g_release_hook != nullptr) {
        // The hook runs before the release, while the block is still readable. It gets the usable
        // size, which can exceed the size requested.
        g_release_hook(block, malloc_usable_size(block));
    }
    std::free(block);
}

void imps_set_release_hook(imps_release_hook hook) { g_release_hook = hook; }

char* imps_strdup(const char* text) {
    if (text == nullptr) {
        return nullptr;
    }
    const size_t n = std::strlen(text);
    char* copy = static_cast<char*>(imps_malloc(n + 1));
    if (copy != nullptr) {
        std::memcpy(copy, text, n);
    }
    return copy;
}

// Null text leaves the holder as it is; clearing needs imps_str_free. Text of equal length is
// written into the existing block ("abc" to "xyz"), while another length frees it and allocates
// anew, which invalidates pointers taken earlier. If that allocation fails, the holder stays null.
void imps_str_set(char** holder, const char* text) {
    if (holder == nullptr || text == nullptr) {
        return;
    }
    const size_t n = std::strlen(text);
    if (*holder != nullptr && std::strlen(*holder) != n) {
        imps_str_free(holder);
    }
    if (*holder == nullptr) {
        *holder = static_cast<char*>(imps_malloc(n + 1));
        if (*holder == nullptr) {
            return;
        }
    }
    // The text may be *holder itself: the lengths are then equal, nothing was freed, and memmove
    // permits the overlap.
    std::memmove(*holder, text, n);
    (*holder)[n] = '\0';
}

void imps_str_free(char** holder) {
    if (holder != nullptr) {
        imps_free(*holder);
        *holder = nullptr;
    }
}

const char* imps_str(const char* text) { return text == nullptr ? "" : text; }

FILE* imps_fopen(const char* path, const char* mode) { return imps_ex_fopen(path, mode); }

int imps_fwrite(FILE* file, const void* bytes, int count) { return imps_ex_fwrite(file, bytes, count); }

int imps_fread(FILE* file, void* buffer, int count) { return imps_ex_fread(file, buffer, count); }

void imps_fclose(FILE* file) {
    if (file != nullptr) {
        std::fclose(file);
    }
}

int imps_remove_file(const char* path) { return imps_ex_remove(path); }
int imps_rename_file(const char* from, const char* to) { return imps_ex_rename(from, to); }

void imps_set_clock(imps_clock_fn clock) { g_clock = clock; }

namespace {
imps_wall_clock_fn g_wall_clock = nullptr;
// Seconds east of UTC, 28800 until imps_set_service_zone changes it.
int32_t g_service_zone = 8 * 3600;
}  // namespace

void imps_set_wall_clock(imps_wall_clock_fn clock) { g_wall_clock = clock; }

int64_t imps_wall_now(void) {
    if (g_wall_clock != nullptr) {
        return g_wall_clock();
    }
    return static_cast<int64_t>(std::time(nullptr));
}

void imps_set_service_zone(int32_t seconds_east) { g_service_zone = seconds_east; }

int32_t imps_service_zone(void) { return g_service_zone; }

// The default counts from the steady clock's own start, so it suits intervals and not dates;
// imps_wall_now gives calendar time.
uint32_t imps_now_seconds(void) {
    if (g_clock != nullptr) {
        return g_clock();
    }
    using namespace std::chrono;
    return static_cast<uint32_t>(duration_cast<seconds>(steady_clock::now().time_since_epoch()).count());
}

void imps_set_debug_sink(imps_debug_sink sink, void* user) {
    g_sink = sink;
    g_sink_user = user;
}

int imps_vdebug(const char* format, va_list args) {
    char text[256];
    int n = std::vsnprintf(text, sizeof text, format, args);
    if (n < 0) {
        return 0;
    }
    if (g_sink != nullptr) {
        // The length passed on is capped at the 255 characters that fit, while the return value is
        // the full length: a message of 300 gives 255 here and returns 300. The text is on the
        // stack, so a sink that keeps it must copy it.
        g_sink(g_sink_user, text, n < 256 ? n : 255);
    }
    return n;
}

int imps_debug(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int n = imps_vdebug(format, args);
    va_end(args);
    return n;
}

// The size leaves out the terminator, so out needs size + 1 bytes. An escape is written whole or
// not at all: with size 4, "ab/" gives "ab", because "%2F" would need 5.
void imps_url_encode(const char* text, char* out, int size) {
    if (out == nullptr) {
        return;
    }
    int used = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); p != nullptr && *p != 0; ++p) {
        if (IsUnreserved(*p)) {
            if (used + 1 > size) {
                break;
            }
            out[used++] = static_cast<char>(*p);
        } else {
            if (used + 3 > size) {
                break;
            }
            static const char kHex[] = "0123456789ABCDEF";
            out[used++] = '%';
            out[used++] = kHex[*p >> 4];
            out[used++] = kHex[*p & 15];
        }
    }
    out[used] = '\0';
}

// The budget counts display width, not bytes: an ASCII character takes 1 and a multi-byte one 2.
// With budget 4, "a" and two three-byte characters keep "a" and the first, as only 1 is left for
// the second. A character can take four bytes for its width of 2, so 2 * budget + 1 bytes are
// enough for a non-negative budget.
void imps_utf8_truncate(char* out, const char* text, int budget) {
    if (out == nullptr) {
        return;
    }
    size_t o = 0;
    int width = 0;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text == nullptr ? "" : text);
    while (*p != 0 && width < budget) {
        if (*p < 128) {
            out[o++] = static_cast<char>(*p++);
            width += 1;
        } else if (*p >= 192) {
            if (budget - width < 2) {
                break;
            }
            out[o++] = static_cast<char>(*p++);
            // At most three continuation bytes belong to one character; more are strays and skipped below.
            for (int k = 0; k < 3 && *p >= 128 && *p < 192; ++k) {
                out[o++] = static_cast<char>(*p++);
            }
            width += 2;
        } else {
            ++p;  // continuation byte without a lead byte
        }
    }
    out[o] = '\0';
}

// Exactly 11 characters before the '@' go to mobile_out, any other number to id_out. The buffer
// not chosen is left untouched, as are both when there is no '@' or the part doesn't fit, so the
// caller must initialise them.
void imps_jid_split(char* id_out, size_t id_size, char* mobile_out, size_t mobile_size, const char* jid) {
    if (jid == nullptr) {
        return;
    }
    const char* at = std::strchr(jid, '@');
    if (at == nullptr) {
        return;
    }
    const size_t n = static_cast<size_t>(at - jid);
    char* out = n == 11 ? mobile_out : id_out;
    const size_t size = n == 11 ? mobile_size : id_size;
    if (out == nullptr || n + 1 > size) {
        return;
    }
    std::memcpy(out, jid, n);
    out[n] = '\0';
}

void imps_jid_to_nomp(char* text) {
    char* p = text == nullptr ? nullptr : std::strstr(text, "@krvn");
    // Both names have four letters, so the text is rewritten in place and whatever follows keeps
    // its position.
    if (p != nullptr) {
        std::memcpy(p + 1, "nomp", 4);
    }
}

void imps_jid_from_nomp(char* text) {
    char* p = text == nullptr ? nullptr : std::strstr(text, "@nomp");
    if (p != nullptr) {
        std::memcpy(p + 1, "krvn", 4);
    }
}

const char* imps_url_join(char out[256], const char* base, const char* path) {
    out[0] = '\0';
    const char* b = base == nullptr ? "" : base;
    if (path == nullptr || *path == '\0') {
        std::snprintf(out, 256, "%s", b);
    } else {
        const char* name = path;
        // Only the part after the last slash or backslash is used: base "b" with path "x\y z.png"
        // gives "b/y%20z.png".
        for (const char* p = path; *p != '\0'; ++p) {
            if (*p == '/' || *p == '\\') {
                name = p + 1;
            }
        }
        char encoded[256];
        imps_url_encode(name, encoded, 255);
        const size_t n = std::strlen(b);
        std::string joined = b;
        if (n == 0 || b[n - 1] != '/') {
            joined += '/';
        }
        joined += encoded;
        std::snprintf(out, 256, "%s", joined.c_str());
    }
    imps_debug("url: %s\n", out);
    return out;
}

namespace {

// Reads one of the three date-time layouts into tm; the PM offset goes to *extra. False without a layout.
bool ReadDateTime(const char* text, std::tm* tm, long* extra) {
    if (text == nullptr || *text == '\0') {
        return false;
    }
    // Whichever marker comes first in the text selects the layout.
    const char* marker = std::strpbrk(text, "T-/");
    if (marker == nullptr) {
        return false;
    }
    // These defaults remain for fields that sscanf doesn't reach, so "2024-01-02" means midnight.
    int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0;
    *extra = 0;
    if (*marker == 'T') {
        std::sscanf(text, "%04d%02d%02dT%02d:%02d:%02d", &year, &month, &day, &hour, &minute, &second);
    } else if (*marker == '-') {
        std::sscanf(text, "%04d-%02d-%02d%02d:%02d:%02d", &year, &month, &day, &hour, &minute, &second);
    } else {
        std::sscanf(text, "%02d/%02d/%04d %02d:%02d:%02d", &month, &day, &year, &hour, &minute, &second);
        // On the 12-hour clock 12 counts as 0 and PM adds 43200 seconds: 12:30 PM becomes 0:30
        // plus 12 hours, and 3 PM becomes 15:00.
        if (hour == 12) {
            hour = 0;
        }
        if (std::strstr(text, "PM") != nullptr) {
            *extra = 43200;
        }
    }
    *tm = std::tm{};
    tm->tm_year = year - 1900;
    tm->tm_mon = month - 1;
    tm->tm_mday = day;
    tm->tm_hour = hour;
    tm->tm_min = minute;
    tm->tm_sec = second;
    tm->tm_isdst = 0;
    return true;
}

}  // namespace

time_t imps_time_parse(const char* text) {
    std::tm tm{};
    long extra = 0;
    if (!ReadDateTime(text, &tm, &extra)) {
        return 0;
    }
    const time_t t = std::mktime(&tm);
    // The failure value of mktime is passed on without the PM offset, so it stays recognisable.
    // The text is read as local standard time.
    return t == static_cast<time_t>(-1) ? t : t + extra;
}

int64_t imps_time_parse_zone(const char* text, int32_t seconds_east) {
    std::tm tm{};
    long extra = 0;
    if (!ReadDateTime(text, &tm, &extra)) {
        return 0;
    }
    // The fields are first read as UTC, then moved by the zone: 08:00 with 28800 gives 00:00 UTC.
    return static_cast<int64_t>(timegm(&tm)) + extra - seconds_east;
}

int32_t imps_inet_addr(const char* text) {
    if (text == nullptr) {
        return 0;
    }
    uint8_t bytes[4] = {0, 0, 0, 0};
    const char* p = text;
    int groups = 0;
    while (groups < 4) {
        if (*p < '0' || *p > '9') {
            break;
        }
        unsigned value = 0;
        while (*p >= '0' && *p <= '9') {
            // The mask prevents overflow on long digit runs and keeps the low byte exact, since
            // 65536 is a multiple of 256. A group of 300 ends up as 44.
            value = (value * 10 + static_cast<unsigned>(*p - '0')) & 0xFFFF;
            ++p;
        }
        bytes[groups++] = static_cast<uint8_t>(value % 256);
        if (groups < 4) {
            if (*p != '.') {
                break;
            }
            ++p;
        }
    }
    if (groups < 4) {
        return -1;
    }
    const unsigned char next = static_cast<unsigned char>(*p);
    if ((next >= '0' && next <= '9') || (next >= 'A' && next <= 'Z') || (next >= 'a' && next <= 'z')) {
        return -1;
    }
    int32_t result;
    // Copying the bytes in text order gives network byte order on any host.
    std::memcpy(&result, bytes, 4);
    return result;
}

}  // extern "C"
