// Parses arbitrary text as message markup and reads it every way callers do: the plain text of the filtered list
// must equal the document's, the tree must nest at most the parser's limit, and both renderings must finish.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "zqlib/biz/tagparser/TagParser.h"

namespace {

std::wstring Decode(const uint8_t* data, size_t size) {
    // Bytes below 0x80 as they are, others as one wide character each: every input is a valid text.
    std::wstring text;
    text.reserve(size);
    for (size_t i = 0; i < size; ++i) text.push_back(data[i] < 0x80 ? wchar_t(data[i]) : wchar_t(0x4E00 + data[i]));
    return text;
}

int Depth(const zqtagparser::CTagNodeCollection& nodes) {
    int depth = 0;
    for (const auto& node : nodes.GetNodes()) {
        if (!node->IsElement()) continue;
        const auto& element = static_cast<const zqtagparser::CTagElement&>(*node);
        depth = std::max(depth, 1 + Depth(element.GetChildren()));
    }
    return depth;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto parser = zqtagparser::ParseTagDocument(Decode(data, size));
    std::wstring documentText;
    for (const auto& node : parser->GetDocument()->GetNodes().GetNodes()) documentText += node->GetText();
    if (parser->GetText() != documentText) __builtin_trap();
    if (Depth(parser->GetDocument()->GetNodes()) > zqtagparser::kMaxTagDepth) __builtin_trap();
    for (const auto& node : parser->GetNodes().GetNodes()) {
        node->ToHtml();
        node->ToXhtml();
        node->GetStartTag();
    }
    return 0;
}
