/* The digest and calendar exports, before the library starts. */
#include <string.h>
#include <wchar.h>

#include "host.h"

/* Compares the two-step digest with the one-call digest, tries the calendar functions on dates
   around their boundaries, and leaves A's step 1 digest in host_digest_a. */
wchar_t host_digest_a[64];

void check_password(void) {
    wchar_t step1[64], step2[64], direct[64], small[64];
    _ZqMutableString out1 = {50, step1}, out2 = {50, step2}, out3 = {50, direct}, out49 = {49, small};
    check(ZuEncryptPasswordV4Step1(HOST_PASSWORD_A, out1) == 0 && wcslen(step1) == 40, "digest step 1");
    check(ZuEncryptPasswordV4Step2(step1, L"100001", out2) == 0, "digest step 2");
    check(ZuEncryptPasswordV4(HOST_PASSWORD_A, L"100001", out3) == 0 && wcscmp(step2, direct) == 0,
          "step 2 of step 1 equals the one-call digest");
    check(ZuEncryptPasswordV4(HOST_PASSWORD_A, L"", out3) == 0 && wcscmp(step1, direct) == 0,
          "the one-call digest without id is step 1");
    check(ZuEncryptPasswordV4(HOST_PASSWORD_A, L"", out49) == (uint32_t)-1, "capacity 49 gives -1");
    check(ZuEncryptPasswordV4Step2(L"not a digest", L"100001", out2) == (uint32_t)-5, "a non-digest step 1 gives -5");
    wcscpy(host_digest_a, step1);

    _ZqDate before_new_year = {2024, 1, 15}, dragon = {2024, 3, 1}, late = {2100, 6, 1};
    /* The lunar year 2024 began on 10 February, so 15 January still counts as the year before (4)
       and 1 March gives 5; 2100 gives 0. */
    check(ZuComputeLunar(dragon) == 5 && ZuComputeLunar(before_new_year) == 4 && ZuComputeLunar(late) == 0,
          "lunar years");
    _ZqDate jan19 = {2000, 1, 19}, jan20 = {2000, 1, 20}, feb31 = {2000, 2, 31}, bad = {2000, 13, 1};
    /* The sign changes between 19 and 20 January. 31 February still gives 12, so the day is not
       held against the month's length, while month 13 gives 0. */
    check(ZuComputeHoroscope(jan19) == 10 && ZuComputeHoroscope(jan20) == 11 && ZuComputeHoroscope(feb31) == 12 &&
              ZuComputeHoroscope(bad) == 0,
          "star signs");
}
