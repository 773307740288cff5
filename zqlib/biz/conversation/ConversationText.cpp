// The plain text of message markup, for plain-text peers and the history.
#include "zqlib/biz/conversation/ConversationManager.h"
#include <cwchar>
#include <utility>


namespace zqbiz {

// Until the tag parser serves here: the text outside tags, with the five XML entities read back.
std::wstring MarkupPlainText(const std::wstring& markup) {
    std::wstring text;
    text.reserve(markup.size());
    bool inTag = false;
    for (size_t i = 0; i < markup.size(); ++i) {
        const wchar_t c = markup[i];
        if (inTag) {
            if (c == L'>') inTag = false;
            continue;
        }
        if (c == L'<') {
            inTag = true;
            continue;
        }
        if (c == L'&') {
            static const std::pair<const wchar_t*, wchar_t> kEntities[] = {
                {L"&lt;", L'<'}, {L"&gt;", L'>'}, {L"&amp;", L'&'}, {L"&quot;", L'"'}, {L"&apos;", L'\''}};
            bool matched = false;
            for (const auto& [name, value] : kEntities) {
                if (markup.compare(i, std::wcslen(name), name) == 0) {
                    text += value;
                    i += std::wcslen(name) - 1;
                    matched = true;
                    break;
                }
            }
            if (matched) continue;
        }
        text += c;
    }
    return text;
}

}  // namespace zqbiz
