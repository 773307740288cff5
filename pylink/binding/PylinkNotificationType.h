// The kind number of the library's notification channel, as the module hands it to Python (NotificationType).
// Only the numbers have meaning here; the module registers their names.
#pragma once

namespace pylink {

enum VexaNotificationType : int {};

}  // namespace pylink
