// The result text of CXmlDoc and its file functions: one empty element per result, with attributes, appended
// while the text is at most 999 characters long.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace Util {

void AppendXmlResult(std::wstring& results, const wchar_t* name,
                     const std::vector<std::pair<const wchar_t*, std::wstring>>& attributes);

}  // namespace Util
