// The help links of the pages name a page of the compiled help as the file "HH.exe" with "<name>.chm::/<page>".
// Linux has no such viewer: the page is opened from the install folder's help folder with the desktop's opener.
// UI thread.
#pragma once

#include <string>

// Opens <install folder>/help/<page> as the opener's one argument; blanks around the texts do not count. False for
// another file, a form without "::/", a page that is not a plain file name, or when the opener cannot start.
bool OpenHelpPage(const std::wstring& file, const std::wstring& parameters, const std::wstring& installFolder);
