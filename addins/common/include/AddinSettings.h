// The add-ins' settings file (private-profile sections and keys in the ANSI code page) read whole, and dragging a
// window with its contents shown. UI thread only.
#pragma once

#include <windows.h>

#include <string>

namespace addins {

// The value of the key, whole (up to the settings file's own bound), or the default when absent.
std::string ReadProfileString(const std::string& file, const char* section, const std::string& key,
                              const std::string& defaultValue);
int ReadProfileInt(const std::string& file, const char* section, const std::string& key, int defaultValue);
bool WriteProfileString(const std::string& file, const char* section, const std::string& key,
                        const std::string& value);

// One window's drag with contents: Begin switches the system setting on when it is off and remembers that it did;
// Restore switches it off again (when this window switched it on). A window restores on WM_MOVE, on
// WM_CAPTURECHANGED (a drag that ends without a move) and when it is destroyed.
class DragWithContents {
public:
    ~DragWithContents() { Restore(); }
    void Begin();
    void Restore();
    bool Active() const { return restore_; }

private:
    bool restore_ = false;
};

}  // namespace addins
