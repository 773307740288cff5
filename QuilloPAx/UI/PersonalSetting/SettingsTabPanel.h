// What the settings window's tabs share: each is a panel built from its layout inside the window's container at
// the tab rectangle, and sets its own fields without starting their handlers. UI thread.
#pragma once

#include <windows.h>

#include <string>

#include <quilloui.h>

// The tab's panel, or null when the layout or the window's container is missing.
ns_quillo_ui::icontrol* BuildTabPanel(ns_quillo_ui::iwindow* parent, const std::wstring& layout, const RECT& rect);

// Sets a field's text when it differs, with depth raised meanwhile: a tab's handlers skip the text changes that
// arrive while it is above 0.
void SetFieldQuietly(ns_quillo_ui::icontrol* field, const std::wstring& text, int& depth);
