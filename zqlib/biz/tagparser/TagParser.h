// The lenient parser of message markup: any string gives a tree (no errors), unbalanced tags are repaired by a
// fixed rule, script and style contents stay away from tag recognition, comments and declarations are dropped,
// and the filtered list keeps only the elements message markup uses (font, a, img, b, i, u, s, object), every
// other element replaced by its content. Callers turn markup into plain text with MarkupText(markup), which builds
// no tree.
//
// Outside input is bounded: an end tag that would nest elements deeper than kMaxTagDepth levels is ignored, a start
// tag that would leave more than kMaxOpenTags elements open at once is left out (the text stays the same in both
// cases), and hostile markup takes time linear in its length (up to a logarithmic factor). The parser keeps no
// shared state, so any thread may parse; one CTagParser is used by one thread at a time.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "zqlib/biz/tagparser/TagDocument.h"

namespace zqtagparser {

constexpr int kMaxTagDepth = 256;
constexpr int kMaxOpenTags = 4096;

class CTagParser {
public:
    explicit CTagParser(std::wstring markup) : m_markup(std::move(markup)) {}
    virtual ~CTagParser() = default;
    // The document becomes the parse of the markup; the nodes become its filtered top-level list. Both are built
    // when first asked for, so that a caller who wants the text alone never holds a tree.
    void Parse();
    // The plain text of the filtered list (read from the markup, without a tree).
    std::wstring GetText() const;
    const std::shared_ptr<CTagDocument>& GetDocument() const;
    const CTagNodeCollection& GetNodes() const;
    const std::wstring& GetMarkup() const { return m_markup; }

private:
    void Build() const;

    bool m_parsed = false;
    mutable std::shared_ptr<CTagDocument> m_document;
    mutable CTagNodeCollection m_nodes;
    std::wstring m_markup;
};

// Parses a copy of markup.
std::shared_ptr<CTagParser> ParseTagDocument(const std::wstring& markup);
// The plain text of markup, as ParseTagDocument(markup)->GetText() gives it: its texts in order, in time and memory
// like those of plain text whatever its elements.
std::wstring MarkupText(const std::wstring& markup);

// The parsing engine; it keeps no state between calls. The steps are public for tests.
class CTagParserImpl {
public:
    virtual ~CTagParserImpl() = default;
    // The top-level nodes of markup (no owner).
    CTagNodeCollection BuildNodes(const std::wstring& markup) const;

    // Replaces "<", ">", CR and LF inside script or style blocks named tag ("script" or "style") by markers.
    static std::wstring EscapeScriptBlocks(const std::wstring& input, const std::wstring& tag);
    static std::wstring EscapeScriptText(const std::wstring& text);
    static std::wstring UnescapeScriptText(const std::wstring& text);
    // Drops "<!--" ... "-->" comments; an unterminated comment or quoted attribute drops the rest.
    static std::wstring StripComments(const std::wstring& input);
    // Drops "<!" ... ">" declarations in the same way.
    static std::wstring StripDeclarations(const std::wstring& input);
    // The token list: texts and the markers "<", "</", ">", "/>" and "=" with the names and values between them.
    static std::vector<std::wstring> Tokenize(const std::wstring& input);
};

// The list with every element outside the known set replaced by its filtered content; kept elements get their
// children filtered in place.
CTagNodeCollection FilterNodes(const CTagNodeCollection& nodes);

}  // namespace zqtagparser
