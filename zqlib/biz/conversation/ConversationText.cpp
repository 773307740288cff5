// The plain text of message markup, for plain-text peers and the history.
#include "zqlib/biz/conversation/ConversationManager.h"
#include "zqlib/biz/tagparser/TagParser.h"

namespace zqbiz {

std::wstring MarkupPlainText(const std::wstring& markup) {
    return zqtagparser::ParseTagDocument(markup)->GetText();
}

}  // namespace zqbiz
