// The input-method calls the client makes (library platform_ui): a window associated with no input context gets
// no input method while it has the focus.
#pragma once

#include "windef.h"

typedef struct HIMC__* HIMC;

HIMC ImmAssociateContext(HWND window, HIMC context);
