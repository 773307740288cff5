// Umbrella header of our Windows stand-in (library platform_win32).
//
// Layout:
//   windef.h     base types, handles, records (POINT, RECT, SYSTEMTIME, ...), calling-convention macros and
//                HRESULT with its helpers; winerror.h holds the error and HRESULT codes
//   winbase.h    kernel objects: handles, sync objects (named ones across processes of one user), threads,
//                time, files and folders, processes, modules
//   winreg.h     the registry, a file-backed store with HKCR, HKCU and HKLM
//   winnls.h     code pages (ANSI and OEM are 936) and locale ids
//   winuser.h    window classes and procedures, windows, messages and queues, timers, MessageBox, metrics,
//                the non-client area, painting, input, focus and capture, scroll bars, the caret, monitors
//   shlobj.h     special folders and CommandLineToArgvW
//   iphlpapi.h   network adapters (not included here)
//   shellapi.h   CommandLineToArgvW (not included here)
//   wingdi.h     device contexts, pens, brushes, fonts, bitmaps, regions and text (platform/ui, included when on
//                the include path)
//   qwin32.h     what only this stand-in has: its folders, the hooks the UI backend attaches to, and test seams
//
// HRESULT and its codes live here (windef.h, winerror.h) because kernel and shell functions return them. GUID,
// IUnknown, BSTR, VARIANT and the rest of COM live in platform/com, which builds on this library.
#pragma once

#include "windef.h"
#include "winerror.h"
#include "winbase.h"
#include "winreg.h"
#include "winnls.h"
#include "winuser.h"
// GDI (platform/ui) when the program links the drawing stand-in.
#if __has_include(<wingdi.h>)
#include <wingdi.h>
#endif
