// The client UI library's start-up: registers the resources its pages load by number (the fallback portrait
// bitmaps 213 and 214 from the install folder, the emoticon picker's dialog 129). Called once the install folder
// is known; later calls do nothing.
#pragma once

namespace PaxUi {

void Init();

}  // namespace PaxUi
