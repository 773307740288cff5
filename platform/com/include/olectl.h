// Control constants: the messages a parent window reflects back to the control that notified it (WM_COMMAND and
// WM_NOTIFY come back as OCM_COMMAND and OCM_NOTIFY, with the same parameters).
#pragma once

#include "windef.h"

#define OCM__BASE (0x0400 + 0x1c00)
#define OCM_COMMAND (OCM__BASE + 0x0111)
#define OCM_CTLCOLORBTN (OCM__BASE + 0x0135)
#define OCM_CTLCOLOREDIT (OCM__BASE + 0x0133)
#define OCM_CTLCOLORSTATIC (OCM__BASE + 0x0138)
#define OCM_DRAWITEM (OCM__BASE + 0x002B)
#define OCM_MEASUREITEM (OCM__BASE + 0x002C)
#define OCM_HSCROLL (OCM__BASE + 0x0114)
#define OCM_VSCROLL (OCM__BASE + 0x0115)
#define OCM_PARENTNOTIFY (OCM__BASE + 0x0210)
#define OCM_NOTIFY (OCM__BASE + 0x004E)
