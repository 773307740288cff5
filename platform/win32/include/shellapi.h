// Command-line splitting with the Windows rules.
#pragma once

#include "windef.h"

// Splits a command line into arguments: blanks separate, double quotes group, 2n backslashes before a quote give n
// backslashes and a quote mark, 2n+1 give n and a literal quote. The first argument ends at the first blank outside
// quotes and takes backslashes literally. The result is one block to be freed with LocalFree.
LPWSTR* CommandLineToArgvW(LPCWSTR commandLine, int* count);
HLOCAL LocalFree(HLOCAL memory);
