// The themed message box (see ThemedMsgBox.h).
#include "PersonalSetting/ThemedMsgBox.h"

#include "MsgBox.h"

int ShowThemedMsgBox(HWND owner, const std::wstring& text, const std::wstring& caption, int style) {
    return Util::CZqMsgBoxController::Instance().ShowMsgBox(owner, text, caption, static_cast<UINT>(style));
}
