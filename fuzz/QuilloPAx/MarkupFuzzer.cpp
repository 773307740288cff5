// Reads arbitrary bytes (as UTF-8) as a chat message's markup: the whole display path of the reader with its items
// drained, the plain text, the link splitter and the angle-bracket filter.
#include <cstddef>
#include <cstdint>
#include <string>

#include "QuilloPAx/Main/util/HostText.h"
#include "RichEdit/HtmlString.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::wstring markup = Util::Utf8ToWide(std::string(reinterpret_cast<const char*>(data), size));
    CHtmlString html;
    html.ParseHtml(markup);
    THtmlItem item;
    while (html.GetItemCount() > 0) html.PopItem(item);
    std::wstring plain;
    html.GetPlainText(markup, plain);
    HtmlItemQueue links;
    CHtmlString::SplitLinks(markup, links);
    (void)CHtmlString::FilterAngleBracket(markup);
    return 0;
}
