// What the common controls' tests share: a parent window class on the 3D face that hears their notifications, and
// the box font for every face, so that text metrics and pixels are exact.
#pragma once

#include <set>
#include <string>

#include <qwin32ui.h>
#include <windows.h>

#include "tests/support/BuildFiles.h"

namespace quillo::test {

// Registers the class once per program; true when it is registered.
inline bool RegisterHostClass(const wchar_t* name, WNDPROC proc) {
    static std::set<std::wstring> registered;
    if (registered.count(name)) return true;
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = proc;
    wc.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
    wc.lpszClassName = name;
    if (!RegisterClassExW(&wc)) return false;
    registered.insert(name);
    return true;
}

inline void UseBoxFontEverywhere() {
    qwin32::FontTable table;
    table.fallbackFile = quillo::test::kBoxFontFile;
    table.installedFamilies = false;
    qwin32::SetFontTable(table);
}

}  // namespace quillo::test
