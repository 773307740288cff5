// ANSI calls of settings files and window-class slots, which the add-ins use. Declared here rather than in
// winbase.h and winuser.h, which nearly every unit includes.
#pragma once

#include "windef.h"

// Settings files of sections and key=value lines in the ANSI code page. Section and key names match without case.
// A file over 1 MiB is neither read nor rewritten. A write replaces the whole file: the new text goes to a private
// (0600) temporary file beside it, which is then renamed over it. A write whose section, key or value holds a line
// break is refused (ERROR_INVALID_PARAMETER), since it would forge other lines. A null value deletes the key, a
// null key the whole section. Listing sections or keys (a null section or key when reading) is not offered.
UINT GetPrivateProfileIntA(LPCSTR section, LPCSTR key, INT defaultValue, LPCSTR file);
DWORD GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR defaultValue, LPSTR buffer, DWORD size,
                               LPCSTR file);
BOOL WritePrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR file);

// The A forms read and set the same slots as GetClassLongW and SetClassLongW (GCL_STYLE and the others).
DWORD GetClassLongA(HWND window, int index);
DWORD SetClassLongA(HWND window, int index, LONG value);
