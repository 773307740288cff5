// The state tab's rules (see StateRules.h).
#include "PersonalSetting/StateRules.h"

#include <locale.h>
#include <wctype.h>

#include <algorithm>

#include "PersonalSetting/FieldNumber.h"

namespace {
// White space as a C.UTF-8 locale sees it (the ideographic space too); the process locale stays as it is.
bool IsBlank(wchar_t c) {
    // Created at the first call and kept. If newlocale fails, only the space and the characters
    // from tab to carriage return count as blank, so a name of ideographic spaces would then pass.
    static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return utf8 ? iswspace_l(static_cast<wint_t>(c), utf8) != 0 : c == L' ' || (c >= L'\t' && c <= L'\r');
}

const wchar_t* const kReservedNames[] = {L"在线",     L"忙碌",     L"离开",     L"隐身",
                                         L"马上回来", L"接听电话", L"外出就餐", L"会议中"};
}  // namespace

std::wstring CheckStateName(const std::wstring& typed, const std::wstring& initialName,
                            const std::vector<std::wstring>& rowNames) {
    // all_of is true for an empty range, so an empty name is refused here as well.
    if (std::all_of(typed.begin(), typed.end(), IsBlank))
        return L"必须输入状态名称！";
    // Must come before the duplicate search: an unchanged name would be refused whenever rowNames
    // also holds the edited state's own row.
    if (typed == initialName && !initialName.empty()) return L"";
    const bool taken = std::find(rowNames.begin(), rowNames.end(), typed) != rowNames.end() ||
                       std::find(std::begin(kReservedNames), std::end(kReservedNames), typed) !=
                           std::end(kReservedNames);
    return taken ? L"不能定义同名的状态！" : L"";
}

std::wstring IdleMinutesText(const std::wstring& text) {
    // Only the first character is examined: "05" becomes empty, not "5".
    if (!text.empty() && text[0] == L'0') return L"";
    int minutes = 0;
    // Text that does not parse is returned as it stands, as is any number up to 30.
    if (ParseFieldNumber(text, minutes) && minutes > 30) return L"30";
    return text;
}

int IdleMinutesValue(const std::wstring& text) {
    int minutes = 0;
    return ParseFieldNumber(text, minutes) ? minutes : 1;
}

int ClampReplyIndex(int index) { return index >= 0 && index <= 4 ? index : 0; }
