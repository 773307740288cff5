#include "zqlib/sys/crypto/CryptoSettings.h"

#include <mutex>

namespace zqsys {
namespace crypto {
namespace {

std::mutex& Lock() {
    static std::mutex lock;
    return lock;
}

TCryptoSettings& Current() {
    static TCryptoSettings settings;
    return settings;
}

}  // namespace

TCryptoSettings GetCryptoSettings() {
    std::lock_guard<std::mutex> guard(Lock());
    return Current();
}

void SetCryptoSettings(const TCryptoSettings& settings) {
    std::lock_guard<std::mutex> guard(Lock());
    Current() = settings;
}

}  // namespace crypto
}  // namespace zqsys
