// GUID creation and text forms. New GUIDs are random (version 4) from OpenSSL's generator.
#pragma once

#include <string>

#include "platform/com/Guid.h"

namespace zqsys {

// A new random version-4 GUID.
GUID NewGuid();
// NewGuid() written by GuidToString.
std::wstring NewGuidString();
// "%08X-%04X-%04x-%02X%02X-%02X%02X%02X%02X%02X%02X": upper case except the third group, no braces.
std::wstring GuidToString(const GUID& guid);
// Strips "{", "(", ")" and "}" from both ends and parses the 8-4-4-4-12 form; all zero when it does not parse.
GUID GuidFromString(const std::wstring& text);

}  // namespace zqsys
