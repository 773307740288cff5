/*
 * Holds the one settings object, built with its defaults at first use.
 */
#include "QuilloPAx/Main/util/HostSettings.h"

namespace Util {

HostSettings& GetHostSettings() {
    static HostSettings settings;
    return settings;
}

}  // namespace Util
