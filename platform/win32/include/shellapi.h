// Command-line splitting with the Windows rules; opening a file with the desktop's opener; the shell's icons for
// files (SHGetFileInfoW, in platform/ui).
#pragma once

#include <string>

#include "windef.h"

// Splits a command line into arguments: blanks separate, double quotes group, 2n backslashes before a quote give n
// backslashes and a quote mark, 2n+1 give n and a literal quote. The first argument ends at the first blank outside
// quotes and takes backslashes literally. The result is one block to be freed with LocalFree.
LPWSTR* CommandLineToArgvW(LPCWSTR commandLine, int* count);
HLOCAL LocalFree(HLOCAL memory);

#define SE_ERR_FNF 2
#define SE_ERR_ACCESSDENIED 5
#define SE_ERR_NOASSOC 31
// The "open" verb (a null verb is the same) on an existing file or folder: starts the opener with the path as its
// one argument (CreateProcessW, never through a shell) and answers a value above 32. SE_ERR_FNF for a path that
// does not exist, SE_ERR_NOASSOC for another verb or for parameters, SE_ERR_ACCESSDENIED when the opener cannot
// be started.
HINSTANCE ShellExecuteW(HWND window, LPCWSTR verb, LPCWSTR file, LPCWSTR parameters, LPCWSTR directory, INT show);

namespace qwin32 {

// The program ShellExecuteW opens files with (default "xdg-open"); the client sets it from its settings.
void SetShellOpener(const std::wstring& program);
std::wstring ShellOpener();

}  // namespace qwin32

typedef struct _SHFILEINFOW {
    HICON hIcon;
    int iIcon;
    DWORD dwAttributes;
    WCHAR szDisplayName[260];
    WCHAR szTypeName[80];
} SHFILEINFOW;
#define SHGFI_LARGEICON 0x000000000
#define SHGFI_SMALLICON 0x000000001
#define SHGFI_USEFILEATTRIBUTES 0x000000010
#define SHGFI_ICON 0x000000100
#define SHGFI_DISPLAYNAME 0x000000200
#define SHGFI_TYPENAME 0x000000400
// The icon of a file by its name and attributes (SHGFI_ICON: a new icon of 32 x 32, 16 x 16 with SHGFI_SMALLICON,
// for the caller to destroy), its display name and type name. Icons come from the desktop's icon theme when a
// display is attached, else from a built-in set: document, text, image, archive, audio, video, program, folder.
// Without SHGFI_USEFILEATTRIBUTES the file must exist. Answers non-zero on success.
DWORD_PTR SHGetFileInfoW(LPCWSTR path, DWORD fileAttributes, SHFILEINFOW* info, UINT infoSize, UINT flags);

// ---- dropped files (platform/ui). An HDROP is a global block holding a DROPFILES record (shlobj.h) and a list of
// paths, each ending in a terminator, the list ending in an empty one. Every read stays within GlobalSize: a
// malformed block reads as no files.
DECLARE_HANDLE(HDROP);
// 0xFFFFFFFF: the number of files. A null buffer: the length of file `file` in characters, without the terminator.
// Otherwise copies at most size - 1 characters and a terminator, answering the characters copied (0 for a file that
// is not there).
UINT DragQueryFileW(HDROP drop, UINT file, LPWSTR buffer, UINT size);
// The point of the drop (client coordinates of the window dropped on); TRUE when it was in the client area.
BOOL DragQueryPoint(HDROP drop, POINT* point);
// Frees the block (the receiver of WM_DROPFILES does this).
void DragFinish(HDROP drop);
// Sets or clears WS_EX_ACCEPTFILES: a window with it and no OLE drop target in its ancestry gets WM_DROPFILES
// (wParam the HDROP) for files dropped on it.
void DragAcceptFiles(HWND window, BOOL accept);
