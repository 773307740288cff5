// Qt keys as Windows keys: the virtual key, the scan code (the platform's own when it reports one, else the
// standard keyboard's) and the text a press types.
#pragma once

#include <Qt>

#include <string>

#include "windef.h"

namespace qwin32::ui {

struct KeyCode {
    UINT virtualKey = 0;  // 0: no Windows key
    UINT scanCode = 0;
    bool extended = false;
};

KeyCode KeyOf(int qtKey, quint32 nativeScanCode);
// The characters a press types as Windows makes them: control characters with Ctrl, letters cased by Shift,
// otherwise the text Qt gives.
std::wstring TypedText(int qtKey, Qt::KeyboardModifiers modifiers, const std::wstring& qtText);

}  // namespace qwin32::ui
