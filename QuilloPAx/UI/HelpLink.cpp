/*
 * Turns a compiled-help link into a file for the desktop to open. The link is split and its pieces
 * are checked before a path is built, so a refused link never reaches ShellExecuteW.
 */
#include "QuilloPAx/UI/HelpLink.h"

#include "QuilloPAx/Main/util/ZQLog.h"
#include "QuilloPAx/UI/UiUtil.h"

#include <shellapi.h>
#include <windows.h>

#include <algorithm>
#include <cwctype>
#include <filesystem>

namespace {

std::wstring Lower(std::wstring text) {
    std::transform(text.begin(), text.end(), text.begin(), [](wchar_t c) { return std::towlower(c); });
    return text;
}

// A name without folders: no separator of either kind, not "." or "..".
bool IsPlainFileName(const std::wstring& name) {
    return !name.empty() && name != L"." && name != L".." && name.find_first_of(L"/\\") == std::wstring::npos &&
           name.find(L'\0') == std::wstring::npos;
}

}  // namespace

bool OpenHelpPage(const std::wstring& file, const std::wstring& parameters, const std::wstring& installFolder) {
    const std::wstring program = Lower(TrimChars(file, L" \t"));
    const std::wstring form = TrimChars(parameters, L" \t");
    // "Guide.chm::/login.htm" splits at 9: the help name is "guide.chm" and the page, 3 characters
    // further on, "login.htm".
    const size_t split = form.find(L"::/");
    if (program != L"hh.exe" || split == std::wstring::npos) return false;
    const std::wstring help = Lower(form.substr(0, split));
    // The page keeps its case, since file names on Linux are case-sensitive. The help name is only
    // checked for its ending and takes no part in the path.
    const std::wstring page = form.substr(split + 3);
    if (help.size() <= 4 || help.compare(help.size() - 4, 4, L".chm") != 0 || !IsPlainFileName(page)) {
        ZQLOG_WARNING(L"help page not opened: not a plain page name");
        return false;
    }
    const std::wstring path = (std::filesystem::path(installFolder) / "help" / page).wstring();
    const auto answer = reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", path.c_str(), nullptr, nullptr, SW_SHOW));
    // ShellExecuteW reports success with a value above 32.
    if (answer <= 32) ZQLOG_WARNING(L"help page %ls not opened: %d", page, static_cast<int>(answer));
    return answer > 32;
}
