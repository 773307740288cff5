/* The password digest the sign-in sends instead of the password, and two calendar helpers. They need no agent and
 * keep no state. The digest exports return 0, -1 (capacity below 50) or -5 (missing or unusable input) as the
 * bit patterns of an unsigned value. */
#ifndef ZQLIB_ZQPASSWORD_H
#define ZQLIB_ZQPASSWORD_H

#include "ZqTypes.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A calendar date. */
typedef struct _ZqDate {
    int16_t year;
    int16_t month; /* 1-12 */
    int16_t day;   /* 1-31 */
} _ZqDate;

/* The sign-in digest of password (40 lower-case hexadecimal digits): step 1, followed by step 2 when userId is a
 * non-empty number. -5 for a null password or a userId that is not a number. */
ZQ_API uint32_t ZQ_CALL ZuEncryptPasswordV4(const wchar_t* password, const wchar_t* userId, _ZqMutableString out);
/* SHA-1 of the password domain, ":" and the password. -5 for a null password. */
ZQ_API uint32_t ZQ_CALL ZuEncryptPasswordV4Step1(const wchar_t* password, _ZqMutableString out);
/* SHA-1 of the user id's four little-endian bytes and the decoded step-1 digest. -5 when the user id is null,
 * empty or not a number, or the step-1 text is not 40 hexadecimal digits. */
ZQ_API uint32_t ZQ_CALL ZuEncryptPasswordV4Step2(const wchar_t* step1, const wchar_t* userId, _ZqMutableString out);
/* The zodiac animal of the date's lunar year, 1 (rat) to 12 (pig); 0 outside the lunar years 1901-2099. */
ZQ_API int32_t ZQ_CALL ZuComputeLunar(_ZqDate date);
/* The star sign, 1 (from 21 March) to 12; 0 for a month outside 1-12 or a day outside 1-31. */
ZQ_API int32_t ZQ_CALL ZuComputeHoroscope(_ZqDate date);

#ifdef __cplusplus
}
#endif

#endif /* ZQLIB_ZQPASSWORD_H */
