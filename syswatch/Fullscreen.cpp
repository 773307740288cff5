// Whether another window fills the monitor of a given window.
#include "syswatch/SensPump.h"

#include <windows.h>

namespace syswatch {

int fullscreen_rule(const FullscreenFacts& f) {
  if (!f.foregroundExists || f.foregroundIsWindow || f.foregroundIsDesktop) return 0;
  if (!f.windowMonitorKnown || !f.sameMonitor || !f.monitorInfoRead) return 0;
  // A window with a full caption or a sizing border is an ordinary (perhaps maximised) window.
  if (f.foregroundStyle == 0 || (f.foregroundStyle & WS_CAPTION) == WS_CAPTION ||
      (f.foregroundStyle & WS_THICKFRAME)) {
    return 0;
  }
  if (!f.foregroundRectRead) return 0;
  // Measured against the work area, so a border-less window covering it counts even with a task bar shown.
  const RECT& r = f.foregroundRect;
  const RECT& w = f.workArea;
  return r.left <= w.left && r.top <= w.top && r.right >= w.right && r.bottom >= w.bottom ? 1 : 0;
}

}  // namespace syswatch

extern "C" int sens_is_fullscreen(HWND window) {
  using namespace syswatch;
  FullscreenFacts facts;
  HWND foreground = GetForegroundWindow();
  facts.foregroundExists = foreground != nullptr;
  facts.foregroundIsWindow = foreground == window;
  facts.foregroundIsDesktop = foreground == GetDesktopWindow();
  // The stand-in's windows share one screen: both windows are on it, and its work area is the whole screen.
  facts.windowMonitorKnown = window != nullptr;
  facts.sameMonitor = true;
  const int width = GetSystemMetrics(SM_CXSCREEN);
  const int height = GetSystemMetrics(SM_CYSCREEN);
  facts.monitorInfoRead = width > 0 && height > 0;
  facts.workArea = RECT{0, 0, width, height};
  if (foreground) {
    facts.foregroundStyle = GetWindowLongW(foreground, GWL_STYLE);
    facts.foregroundRectRead = GetWindowRect(foreground, &facts.foregroundRect) != FALSE;
  }
  return fullscreen_rule(facts);
}
