#pragma once
// The full-screen rule of sens_is_fullscreen, apart from the window facts it is applied to.

#include <windef.h>

namespace syswatch {

// Whether `window`'s monitor is filled by another (foreground) window; the facts are gathered by
// sens_is_fullscreen and the rule is kept apart so it can be checked on its own.
struct FullscreenFacts {
  bool foregroundExists = false;
  bool foregroundIsWindow = false;  // the foreground window is the given window itself
  bool foregroundIsDesktop = false;
  bool windowMonitorKnown = false;
  bool sameMonitor = false;
  bool monitorInfoRead = false;
  RECT workArea{};
  LONG foregroundStyle = 0;
  bool foregroundRectRead = false;
  RECT foregroundRect{};
};
int fullscreen_rule(const FullscreenFacts& facts);

}  // namespace syswatch
