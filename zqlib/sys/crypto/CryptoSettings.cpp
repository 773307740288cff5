/*
 * Keeps the settings in a function-local static that is built on first use, so even calls made
 * during static initialisation find it ready.
 */
#include "zqlib/sys/crypto/CryptoSettings.h"

#include "zqlib/sys/util/ProcessSettings.h"

namespace zqsys {
namespace crypto {
namespace {

CProcessSettings<TCryptoSettings>& Current() {
    static CProcessSettings<TCryptoSettings> settings;
    return settings;
}

}  // namespace

TCryptoSettings GetCryptoSettings() {
    return Current().Get();
}

void SetCryptoSettings(const TCryptoSettings& settings) {
    Current().Set(settings);
}

}  // namespace crypto
}  // namespace zqsys
