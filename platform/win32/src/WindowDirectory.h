// The directory of top-level windows shared by the processes of one user: one small file per window in the
// runtime folder, naming its process, thread, class and title. FindWindow and GetWindowThreadProcessId read it for
// windows of other processes; entries of processes that are gone are ignored and removed.
#pragma once

#include <functional>
#include <string>

#include "windef.h"

namespace qwin32::detail {

void PublishWindow(HWND hwnd, DWORD threadId, const std::wstring& className, const std::wstring& title);
void UnpublishWindow(HWND hwnd);
bool LookupPublishedWindow(HWND hwnd, DWORD* processId, std::wstring* className, std::wstring* title,
                           DWORD* threadId = nullptr);
// The first published window of another live process whose class and title satisfy match.
HWND FindPublishedWindow(const std::function<bool(const std::wstring& className, const std::wstring& title)>& match);

}  // namespace qwin32::detail
