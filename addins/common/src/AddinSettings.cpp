#include "AddinSettings.h"

#include <qwin32ansi.h>

#include <vector>

namespace addins {

namespace {
// The settings file's own bound: no value is longer than the file.
constexpr DWORD kMaxValue = 1024 * 1024;
}  // namespace

std::string ReadProfileString(const std::string& file, const char* section, const std::string& key,
                              const std::string& defaultValue) {
    // A value that fills the buffer may have been cut: read again with a larger one.
    for (DWORD size = 1024;; size *= 4) {
        std::vector<char> buffer(size + 1);
        const DWORD got =
            GetPrivateProfileStringA(section, key.c_str(), defaultValue.c_str(), buffer.data(), size, file.c_str());
        if (got + 1 < size || size >= kMaxValue + 2) return std::string(buffer.data(), got);
    }
}

int ReadProfileInt(const std::string& file, const char* section, const std::string& key, int defaultValue) {
    return static_cast<int>(GetPrivateProfileIntA(section, key.c_str(), defaultValue, file.c_str()));
}

bool WriteProfileString(const std::string& file, const char* section, const std::string& key,
                        const std::string& value) {
    return WritePrivateProfileStringA(section, key.c_str(), value.c_str(), file.c_str()) != FALSE;
}

void DragWithContents::Begin() {
    BOOL on = FALSE;
    SystemParametersInfoA(SPI_GETDRAGFULLWINDOWS, 0, &on, 0);
    if (!on) {
        SystemParametersInfoA(SPI_SETDRAGFULLWINDOWS, TRUE, nullptr, 0);
        restore_ = true;
    }
}

void DragWithContents::Restore() {
    if (!restore_) return;
    restore_ = false;
    SystemParametersInfoA(SPI_SETDRAGFULLWINDOWS, FALSE, nullptr, SPIF_SENDCHANGE);
}

}  // namespace addins
