/*
 * Keeps the settings in one process-wide holder that is built on first use, so a caller running
 * during static initialisation finds it ready.
 */
#include "zqlib/sys/http/HttpSettings.h"

#include "zqlib/sys/util/ProcessSettings.h"

namespace zqsys {
namespace http {
namespace {

CProcessSettings<THttpSettings>& Current() {
    static CProcessSettings<THttpSettings> settings;
    return settings;
}

}  // namespace

THttpSettings GetHttpSettings() {
    return Current().Get();
}

void SetHttpSettings(const THttpSettings& settings) {
    Current().Set(settings);
}

}  // namespace http
}  // namespace zqsys
