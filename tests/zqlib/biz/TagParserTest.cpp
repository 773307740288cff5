/*
 * Parses short markup strings and compares the resulting trees, written as compact text, with the
 * expected ones. A parse gives two lists: the document's full tree, and a filtered list in which
 * an element outside the kept set is replaced by its children. Both share their nodes, so
 * filtering inside a kept element shows in both. The tests go from nodes built by hand to whole
 * parses, then to the parser's single steps, and end with size and depth limits and parsing on
 * several threads. The helpers at the top walk the lists recursively and serve the parser tests.
 */
#include "zqlib/biz/tagparser/TagParser.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace zqtagparser {
namespace {

// A compact picture of a list: texts quoted, elements as name[attributes] with "/" for self-closing, "!" for
// closed and their children in parentheses.
std::wstring Describe(const CTagNodeCollection& nodes);

// For example, <font face='Arial'>Hi</font> gives font[face=Arial]!('Hi'). An attribute without a
// value still shows its "=", as in a[nowrap=], and brackets and parentheses appear only when there
// is something in them. Texts are not escaped, so a quote inside a text shows as it is.
std::wstring Describe(const std::shared_ptr<CTagNode>& node) {
    if (node->IsText()) return L"'" + node->GetText() + L"'";
    // The cast is unchecked and relies on a node being either a text or an element.
    const auto& element = static_cast<const CTagElement&>(*node);
    std::wstring out = element.GetName();
    const auto& attributes = element.GetAttributes();
    if (attributes.GetCount() > 0) {
        out += L"[";
        for (size_t i = 0; i < attributes.GetCount(); ++i) {
            if (i > 0) out += L";";
            out += attributes.GetAt(i)->GetName() + L"=" + attributes.GetAt(i)->GetValue();
        }
        out += L"]";
    }
    if (element.IsSelfClosing()) out += L"/";
    if (element.IsClosed()) out += L"!";
    if (!element.GetChildren().IsEmpty()) out += L"(" + Describe(element.GetChildren()) + L")";
    return out;
}

// An empty list gives an empty string, which is what the cases expect when everything was dropped.
std::wstring Describe(const CTagNodeCollection& nodes) {
    std::wstring out;
    for (size_t i = 0; i < nodes.GetCount(); ++i) {
        if (i > 0) out += L" ";
        out += Describe(nodes.GetAt(i));
    }
    return out;
}

// Counts the elements on the longest path down; texts add nothing. An empty list or one of texts
// alone gives 0, and <b>x</b> gives 1.
int Depth(const CTagNodeCollection& nodes) {
    int depth = 0;
    for (const auto& node : nodes.GetNodes()) {
        if (!node->IsElement()) continue;
        depth = std::max(depth, 1 + Depth(static_cast<const CTagElement&>(*node).GetChildren()));
    }
    return depth;
}

// The two forms differ in more than their tags: ToHtml keeps the element's name and writes texts
// as they are, while ToXhtml lower-cases the name and escapes texts.
std::wstring Render(const CTagNodeCollection& nodes, bool xhtml) {
    std::wstring out;
    for (const auto& node : nodes.GetNodes()) out += xhtml ? node->ToXhtml() : node->ToHtml();
    return out;
}

std::wstring Repeat(const std::wstring& piece, size_t count) {
    std::wstring out;
    // Some tests build strings of hundreds of thousands of characters, so the space is taken once.
    out.reserve(piece.size() * count);
    for (size_t i = 0; i < count; ++i) out += piece;
    return out;
}

// Both directions make a single pass and do not look at their own output again, so "&amp;quot;"
// becomes "&quot;" and not a quote. Only quot, lt, gt and amp are known: apos, nbsp and numeric
// references stay as written, and an apostrophe is not escaped either.
TEST(TagDocument, EscapesAndUnescapesOneLevel) {
    EXPECT_EQ(EscapeXmlText(L"a<b&c"), L"a&lt;b&amp;c");
    EXPECT_EQ(EscapeXmlText(L"it's \"x\" > y"), L"it's &quot;x&quot; &gt; y");
    EXPECT_EQ(EscapeXmlText(L"&amp;"), L"&amp;amp;");
    EXPECT_EQ(UnescapeXmlText(L"&amp;quot;"), L"&quot;");
    EXPECT_EQ(UnescapeXmlText(L"&apos;&#60;&nbsp;"), L"&apos;&#60;&nbsp;");
    EXPECT_EQ(UnescapeXmlText(L"&quot;&lt;&gt;&amp;&amp;lt;"), L"\"<>&&lt;");
    EXPECT_EQ(UnescapeXmlText(EscapeXmlText(L"<a href=\"x&y\">it's</a>")), L"<a href=\"x&y\">it's</a>");
}

// In HTML the closed flag wins over the self-closing one, so an element with both gets a separate
// end tag. XHTML ignores both flags for an element without children and writes <b/>. The start tag
// alone shows neither.
TEST(TagDocument, ElementsRenderByTheirFlags) {
    struct Case {
        bool selfClosing, closed;
        std::wstring html;
    };
    const Case cases[] = {{false, false, L"<b>"}, {true, false, L"<b/>"}, {false, true, L"<b></b>"},
                          {true, true, L"<b></b>"}};
    for (const Case& c : cases) {
        auto b = CreateTagElement(L"b");
        b->SetSelfClosing(c.selfClosing);
        b->SetClosed(c.closed);
        EXPECT_EQ(b->ToHtml(), c.html);
        EXPECT_EQ(b->ToXhtml(), L"<b/>");
        EXPECT_EQ(b->GetStartTag(), L"<b>");
    }

    auto a = CreateTagElement(L"A");
    a->GetAttributes().Add(new CTagAttribute(L"NOWRAP", L""));
    a->GetAttributes().Add(new CTagAttribute(L"Href", L"x\"&<y>'"));
    a->GetChildren().Add(std::make_shared<CTagTextNode>(L"1 < 2"));
    // The start tag writes attribute values raw, while the two render methods escape them. The
    // apostrophe can stay because values are written in double quotes.
    EXPECT_EQ(a->GetStartTag(), L"<A NOWRAP Href=\"x\"&<y>'\">");
    EXPECT_EQ(a->ToHtml(), L"<A NOWRAP Href=\"x&quot;&amp;&lt;y&gt;'\">1 < 2</A>");
    // XHTML lower-cases the element name and the name of an attribute without a value, but an
    // attribute with a value keeps its case: NOWRAP becomes nowrap and Href stays Href.
    EXPECT_EQ(a->ToXhtml(), L"<a nowrap Href=\"x&quot;&amp;&lt;y&gt;'\">1 &lt; 2</a>");
    EXPECT_EQ(a->GetAttributes().IndexOf(L"href"), 1);
    // Lookup ignores case but returns the attribute as stored, with its own spelling.
    EXPECT_EQ(a->GetAttributes().Find(L"nowrap")->GetName(), L"NOWRAP");
    EXPECT_FALSE(a->GetAttributes().Find(L"title"));
    // The parent link is set by adding the child to the list; nothing else in the test sets it.
    EXPECT_EQ(a->GetChildren().GetAt(0)->GetParent(), a);
}

TEST(TagDocument, HtmlElementGetsTheNamespaceOnce) {
    auto html = CreateTagElement(L"html");
    EXPECT_EQ(html->ToXhtml(), L"<html xmlns=\"http://www.w3.org/1999/xhtml\"/>");
    EXPECT_EQ(html->ToXhtml(), L"<html xmlns=\"http://www.w3.org/1999/xhtml\"/>");
    // ToXhtml adds the namespace to the element's own attributes, so rendering changes the
    // element. The count shows that the second call found the attribute and did not add another.
    EXPECT_EQ(html->GetAttributes().GetCount(), 1u);
    auto upper = CreateTagElement(L"HTML");
    // The test for the name is exact: HTML is written in lower case but gets no namespace.
    EXPECT_EQ(upper->ToXhtml(), L"<html/>");
    EXPECT_EQ(upper->GetAttributes().GetCount(), 0u);
    EXPECT_EQ(CTagDocument().GetDocType(),
              L"<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\" "
              L"\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd\">");
}

TEST(TagDocument, TextSkipsElementsWithoutText) {
    auto span = CreateTagElement(L"span");
    span->GetChildren().Add(std::make_shared<CTagTextNode>(L"a"));
    span->GetChildren().Add(CreateTagElement(L"img"));
    span->GetChildren().Add(std::make_shared<CTagTextNode>(L"b"));
    EXPECT_EQ(span->GetText(), L"ab");
}

// The whole name has to match, so "Fonts" and "styles" get no special treatment. The name itself
// keeps the spelling it was created with.
TEST(TagDocument, ElementClassFollowsTheLowerCasedName) {
    EXPECT_TRUE(std::dynamic_pointer_cast<CTagFontElement>(CreateTagElement(L"FONT")));
    EXPECT_TRUE(std::dynamic_pointer_cast<CTagHyperlinkElement>(CreateTagElement(L"a")));
    EXPECT_TRUE(std::dynamic_pointer_cast<CTagImageElement>(CreateTagElement(L"Img")));
    EXPECT_TRUE(std::dynamic_pointer_cast<CTagBoldElement>(CreateTagElement(L"B")));
    EXPECT_TRUE(std::dynamic_pointer_cast<CTagItalicElement>(CreateTagElement(L"i")));
    EXPECT_TRUE(std::dynamic_pointer_cast<CTagUnderlineElement>(CreateTagElement(L"u")));
    EXPECT_TRUE(std::dynamic_pointer_cast<CTagStrikeElement>(CreateTagElement(L"S")));
    EXPECT_TRUE(std::dynamic_pointer_cast<CTagObjectElement>(CreateTagElement(L"OBJECT")));
    const auto plain = CreateTagElement(L"Fonts");
    EXPECT_FALSE(std::dynamic_pointer_cast<CTagFontElement>(plain));
    EXPECT_EQ(plain->GetName(), L"Fonts");
    EXPECT_TRUE(CreateTagElement(L"SCRIPT")->IsScriptOrStyle());
    EXPECT_TRUE(CreateTagElement(L"style")->IsScriptOrStyle());
    EXPECT_FALSE(CreateTagElement(L"styles")->IsScriptOrStyle());
}

TEST(TagParser, MarkupCases) {
    // The document and filtered columns differ where an element outside the kept set stands at the
    // top. When it stands inside a kept element, as in <b><div>in</div></b>, both columns show it
    // gone, because the two lists share that element.
    struct Case {
        std::wstring markup;
        std::wstring document;  // Describe of the document's top-level list after parsing
        std::wstring filtered;  // Describe of the filtered list (kept elements show filtered children in both)
        std::wstring text;
        std::wstring html;   // the filtered list's ToHtml
        std::wstring xhtml;  // the filtered list's ToXhtml
    };
    // An element gets children only when its end tag arrives and takes in what follows its start
    // tag. In <b><i>x</b></i> the end tag of b closes over i and 'x'; i was never closed by then,
    // so it stays an empty sibling before the text, and the late </i> finds nothing to close.
    // Script and style contents become one text whose entities are not decoded, and that text
    // survives when the element itself is dropped. A placeholder such as [DROVO-SCRIPT-LT] is
    // turned into its character in ordinary text too.
    const Case cases[] = {
        {L"", L"", L"", L"", L"", L""},
        {L"Hi &amp; bye", L"'Hi & bye'", L"'Hi & bye'", L"Hi & bye", L"Hi & bye", L"Hi &amp; bye"},
        {L"<font face='Arial' size='10'>Hi</font>", L"font[face=Arial;size=10]!('Hi')",
         L"font[face=Arial;size=10]!('Hi')", L"Hi", L"<font face=\"Arial\" size=\"10\">Hi</font>",
         L"<font face=\"Arial\" size=\"10\">Hi</font>"},
        {L"<p><b>x</b>y</p>", L"p!(b!('x') 'y')", L"b!('x') 'y'", L"xy", L"<b>x</b>y", L"<b>x</b>y"},
        {L"<b>1<b>2</b>3</b>", L"b!('1' b!('2') '3')", L"b!('1' b!('2') '3')", L"123", L"<b>1<b>2</b>3</b>",
         L"<b>1<b>2</b>3</b>"},
        {L"<b><i>x</b></i>", L"b!(i 'x')", L"b!(i 'x')", L"x", L"<b><i>x</b>", L"<b><i/>x</b>"},
        {L"a < b", L"'a ' b", L"'a ' b", L"a ", L"a <b>", L"a <b/>"},
        {L"<br/>", L"br/", L"", L"", L"", L""},
        {L"<B>x<br/>y</b>", L"B!('x' 'y')", L"B!('x' 'y')", L"xy", L"<B>xy</B>", L"<b>xy</b>"},
        {L"<a href=x title=y>", L"a[href=x;title=y]", L"a[href=x;title=y]", L"", L"<a href=\"x\" title=\"y\">",
         L"<a href=\"x\" title=\"y\"/>"},
        {L"<a nowrap>", L"a[nowrap=]", L"a[nowrap=]", L"", L"<a nowrap>", L"<a nowrap/>"},
        {L"<a href='x&amp;y'>", L"a[href=x&y]", L"a[href=x&y]", L"", L"<a href=\"x&amp;y\">",
         L"<a href=\"x&amp;y\"/>"},
        // A lone "/" and the blank before ">" each leave an empty attribute name behind.
        {L"<a href = \"u\" / >t</a>", L"a[href=u;=;=]!('t')", L"a[href=u;=;=]!('t')", L"t",
         L"<a href=\"u\"  >t</a>", L"<a href=\"u\"  >t</a>"},
        {L"<img src=\"1.gif\"/>", L"img[src=1.gif]/", L"img[src=1.gif]/", L"", L"<img src=\"1.gif\"/>",
         L"<img src=\"1.gif\"/>"},
        {L"<!-- note -->x", L"'x'", L"'x'", L"x", L"x", L"x"},
        {L"<!-- never closed", L"", L"", L"", L"", L""},
        {L"<!DOCTYPE html><b>x</b>", L"b!('x')", L"b!('x')", L"x", L"<b>x</b>", L"<b>x</b>"},
        {L"<script>if (a<b) x=1;</script>", L"script!('if (a<b) x=1;')", L"'if (a<b) x=1;'", L"if (a<b) x=1;",
         L"if (a<b) x=1;", L"if (a&lt;b) x=1;"},
        {L"<style>&amp;</style>tail", L"style!('&amp;') 'tail'", L"'&amp;' 'tail'", L"&amp;tail", L"&amp;tail",
         L"&amp;amp;tail"},
        {L"<SCRIPT type='a>b'>x\r\n<i></Script>y", L"SCRIPT[type=a>b]!('x\r\n<i>') 'y'", L"'x\r\n<i>' 'y'",
         L"x\r\n<i>y", L"x\r\n<i>y", L"x\r\n&lt;i&gt;y"},
        {L"<font face='Arial>hi", L"font[face=]", L"font[face=]", L"", L"<font face>", L"<font face/>"},
        {L"x[DROVO-SCRIPT-LT]y[DROVO-SCRIPT-]", L"'x<y[DROVO-SCRIPT-]'", L"'x<y[DROVO-SCRIPT-]'",
         L"x<y[DROVO-SCRIPT-]", L"x<y[DROVO-SCRIPT-]", L"x&lt;y[DROVO-SCRIPT-]"},
        {L"</b>", L"", L"", L"", L"", L""},
        {L"<", L"", L"", L"", L"", L""},
        {L"a<", L"'a'", L"'a'", L"a", L"a", L"a"},
        {L"x</b junk more>y", L"'x' 'y'", L"'x' 'y'", L"xy", L"xy", L"xy"},
        {L"<u>a</U>b>c", L"u!('a') 'b>c'", L"u!('a') 'b>c'", L"ab>c", L"<u>a</u>b>c", L"<u>a</u>b&gt;c"},
        {L"<i/>x</i>", L"i/ 'x'", L"i/ 'x'", L"x", L"<i/>x", L"<i/>x"},
        {L"<i></i><i>", L"i! i", L"i! i", L"", L"<i></i><i>", L"<i/><i/>"},
        {L"<div><span><b>t</b></span></div>", L"div!(span!(b!('t')))", L"b!('t')", L"t", L"<b>t</b>",
         L"<b>t</b>"},
        {L"<b><div>in</div></b>", L"b!('in')", L"b!('in')", L"in", L"<b>in</b>", L"<b>in</b>"},
        {L"<html><body>\u4F60\u597D</body></html>", L"html!(body!('\u4F60\u597D'))", L"'\u4F60\u597D'",
         L"\u4F60\u597D", L"\u4F60\u597D", L"\u4F60\u597D"},
        {L"<font color=red size=3>it's <b>\"ok\"</b></font>",
         L"font[color=red;size=3]!('it's ' b!('\"ok\"'))", L"font[color=red;size=3]!('it's ' b!('\"ok\"'))",
         L"it's \"ok\"", L"<font color=\"red\" size=\"3\">it's <b>\"ok\"</b></font>",
         L"<font color=\"red\" size=\"3\">it's <b>&quot;ok&quot;</b></font>"},
    };
    for (const Case& c : cases) {
        // The narrowing copy is only for the failure message; characters outside the narrow range
        // do not come through it intact.
        SCOPED_TRACE(testing::Message() << "markup: " << std::string(c.markup.begin(), c.markup.end()));
        const auto parser = ParseTagDocument(c.markup);
        // The parser rewrites the text in several steps, but the markup it hands back has to be
        // the input unchanged.
        EXPECT_EQ(parser->GetMarkup(), c.markup);
        EXPECT_EQ(Describe(parser->GetDocument()->GetNodes()), c.document);
        EXPECT_EQ(Describe(parser->GetNodes()), c.filtered);
        EXPECT_EQ(parser->GetText(), c.text);
        EXPECT_EQ(Render(parser->GetNodes(), false), c.html);
        EXPECT_EQ(Render(parser->GetNodes(), true), c.xhtml);
    }
}

TEST(TagParser, KeptElementsAreSharedWithTheDocument) {
    const auto parser = ParseTagDocument(L"<p><b>x<span>y</span></b></p>");
    // Here p and span are dropped and b is kept, so the filtered list holds b alone, and 'y' moves
    // up into b in the place of its span.
    const auto& filtered = parser->GetNodes();
    ASSERT_EQ(filtered.GetCount(), 1u);
    const auto bold = std::dynamic_pointer_cast<CTagBoldElement>(filtered.GetAt(0));
    ASSERT_TRUE(bold);
    // The document's p holds the same bold element, which now holds the filtered children.
    const auto p = std::static_pointer_cast<CTagElement>(parser->GetDocument()->GetNodes().GetAt(0));
    EXPECT_EQ(p->GetChildren().GetAt(0), bold);
    EXPECT_EQ(Describe(bold->GetChildren()), L"'x' 'y'");
    // The parent is p although p is not in the filtered list. The link still works because the
    // document holds p.
    EXPECT_EQ(bold->GetParent(), p);
    // A node lifted out of a dropped element keeps its parent link, which reads empty once nothing holds that
    // element any more.
    EXPECT_EQ(bold->GetChildren().GetAt(0)->GetParent(), bold);
    EXPECT_FALSE(bold->GetChildren().GetAt(1)->GetParent());
}

// These are the single steps tried on their own, so a wrong tree in the cases above can be traced
// to one of them.
TEST(TagParser, ParserSteps) {
    EXPECT_EQ(CTagParserImpl::EscapeScriptBlocks(L"", L"script"), L"");
    // The opening tag is matched by its beginning only, so <scripted> starts a block, but
    // </scripted> does not end it. The block then counts as unterminated: the last 9 characters,
    // the length of </script>, are kept apart. Of the 15 characters after the start tag, the first
    // 6, "a<b</s", are escaped, an end tag is put in, and "cripted>z" follows unchanged.
    EXPECT_EQ(CTagParserImpl::EscapeScriptBlocks(L"<scripted>a<b</scripted>z", L"script"),
              L"<scripted>a[DROVO-SCRIPT-LT]b[DROVO-SCRIPT-LT]/s</script>cripted>z");
    // An end tag at the very end is copied again after the escaped content.
    EXPECT_EQ(CTagParserImpl::EscapeScriptBlocks(L"<style>a>b</style>", L"style"),
              L"<style>a[DROVO-SCRIPT-GT]b</style></style>");
    // The "/>" inside the quotes does not end the tag; the one after them does. A self-closing
    // script has no content, so the "<" that follows is not escaped.
    EXPECT_EQ(CTagParserImpl::EscapeScriptBlocks(L"<script src='x/>'/>a<b", L"script"), L"<script src='x/>'/>a<b");
    // A start tag that never ends opens no block, and the text comes back unchanged, with an open
    // quote as well as without one.
    EXPECT_EQ(CTagParserImpl::EscapeScriptBlocks(L"<script a='open", L"script"), L"<script a='open");
    EXPECT_EQ(CTagParserImpl::EscapeScriptBlocks(L"x<script a=1", L"script"), L"x<script a=1");
    EXPECT_EQ(CTagParserImpl::UnescapeScriptText(CTagParserImpl::EscapeScriptText(L"<a>\r\n[x]")), L"<a>\r\n[x]");
    // A comment mark inside a quoted attribute value is no comment, and an apostrophe outside a
    // tag opens no quote.
    EXPECT_EQ(CTagParserImpl::StripComments(L"a<!--x-->b<i t='<!--'>c'd"), L"ab<i t='<!--'>c'd");
    // With an unterminated quote inside a tag, everything from the quote on is dropped.
    EXPECT_EQ(CTagParserImpl::StripComments(L"a<i t=\"x>"), L"a<i t=");
    // A declaration runs from "<!" to the next ">", so a CDATA section goes together with its
    // content, and one that never ends takes the rest of the text.
    EXPECT_EQ(CTagParserImpl::StripDeclarations(L"<!DOCTYPE x>a<![CDATA[b]]>c<!x"), L"ac");
    // Quotes are removed and their content stays one token, so the "w/>" in quotes is a value
    // while the later "/>" ends the tag. "=" is a token of its own, with or without blanks around
    // it.
    const std::vector<std::wstring> tokens = CTagParserImpl::Tokenize(L"x<a b c = 'v' d=\"w/>\" e=f/>y</ a z>");
    const std::vector<std::wstring> expected = {L"x", L"<", L"a", L"b", L"c", L"=", L"v", L"d", L"=", L"w/>",
                                                L"e", L"=", L"f", L"/>", L"y", L"</", L"a", L"z", L">"};
    EXPECT_EQ(tokens, expected);
    const std::vector<std::wstring> open = CTagParserImpl::Tokenize(L"<a b='unterminated");
    EXPECT_EQ(open.back(), L"unterminate");
}

TEST(TagParser, DeepNestingStopsAtTheLimitWithTheSameText) {
    // Closing from the inside out nests one level per end tag; past the limit end tags are ignored.
    const size_t levels = 100 * 1024 / 7;
    const std::wstring markup = Repeat(L"<b>", levels) + L"x" + Repeat(L"</b>", levels);
    const auto parser = ParseTagDocument(markup);
    EXPECT_EQ(parser->GetText(), L"x");
    EXPECT_EQ(Depth(parser->GetDocument()->GetNodes()), kMaxTagDepth);
    EXPECT_EQ(Depth(parser->GetNodes()), kMaxTagDepth);
    // Of the kMaxOpenTags elements that are kept, the innermost kMaxTagDepth are nested and make
    // one top-level node. The others were never closed and stand beside it, which gives the
    // difference plus one.
    EXPECT_EQ(parser->GetNodes().GetCount(), kMaxOpenTags - kMaxTagDepth + 1);

    // Text between the levels stays in order.
    std::wstring mixed, text;
    for (int i = 0; i < 400; ++i) {
        mixed += L"<i>" + std::to_wstring(i);
        text += std::to_wstring(i);
    }
    // The end tags are in upper case and still match the lower-case start tags. The dot after each
    // one lands one level further out, so a misplaced text would change the order that is compared
    // below.
    for (int i = 0; i < 400; ++i) mixed += L"</I>.";
    text += Repeat(L".", 400);
    const auto second = ParseTagDocument(mixed);
    EXPECT_EQ(second->GetText(), text);
    EXPECT_LE(Depth(second->GetDocument()->GetNodes()), kMaxTagDepth);
    // Rendering and destruction of the deepest tree stay within the stack.
    EXPECT_NE(Render(second->GetDocument()->GetNodes(), true).find(L"<i>399</i>"), std::wstring::npos);
}

TEST(TagParser, HostileMarkupGivesBoundedTrees) {
    // The shapes leave something open or repeat it many times: tags, quotes, script blocks,
    // comments and declarations. The 1001 quotes are an odd number, so one stays unpaired. The NUL
    // characters are made by count because a literal would end at the first one.
    const std::wstring hostile[] = {
        Repeat(L"<b>", 20000),
        Repeat(L"</b>", 20000),
        Repeat(L"<i>", 5000) + Repeat(L"</b>", 5000),
        Repeat(L"<b>x", 3000) + Repeat(L"<i></b>", 3000),
        L"<a title='" + Repeat(L"v", 200000),
        L"<a " + Repeat(L"n", 100000) + L"=" + Repeat(L"\"", 1001),
        L"<script>" + Repeat(L"<x>\r\n", 20000),
        Repeat(L"<script>", 5000),
        Repeat(L"<style a='>", 3000),
        Repeat(L"<!--", 10000),
        Repeat(L"<!", 10000) + L">",
        Repeat(L"<a href=", 10000),
        Repeat(L"</", 10000),
        Repeat(L"<<<>>>", 10000),
        Repeat(L"&amp;lt;", 10000),
        Repeat(L"[DROVO-SCRIPT-LT", 10000),
        std::wstring(1000, L'\0') + L"<b>\U0001F600\u4F60</b>",
    };
    for (const std::wstring& markup : hostile) {
        const auto parser = ParseTagDocument(markup);
        std::wstring documentText;
        for (const auto& node : parser->GetDocument()->GetNodes().GetNodes()) documentText += node->GetText();
        // Filtering may drop elements but no text, so both lists must read the same for any input.
        EXPECT_EQ(parser->GetText(), documentText);
        EXPECT_LE(Depth(parser->GetDocument()->GetNodes()), kMaxTagDepth);
        // The results are not looked at; rendering only has to finish on these trees.
        Render(parser->GetNodes(), false);
        Render(parser->GetNodes(), true);
    }
}

// Long script and style blocks, unclosed tags and elements outside the kept set around many nodes, at sizes where
// copying a grown text or a list per level would show, give the same trees as small ones.
TEST(TagParser, LargeHostileShapesKeepTheirTexts) {
    const size_t count = 50000;
    // A block's content comes back whole; one without an end tag leaves its last characters (the length of its end
    // tag, 8 for style) to be parsed again.
    const std::wstring content = Repeat(L"x<y>\r\n[DROVO-SCRIPT-GT]", count);
    const auto closed = ParseTagDocument(L"<script>" + content + L"</SCRIPT>tail");
    // The content contains the parser's own placeholder for ">", and that comes back as ">" as
    // well. That is why each piece ends in a character that was not written so in the markup.
    EXPECT_EQ(closed->GetText(), Repeat(L"x<y>\r\n>", count) + L"tail");
    ASSERT_EQ(closed->GetDocument()->GetNodes().GetCount(), 2u);

    const std::wstring open = Repeat(L"x<y>\r\n", count);
    // The ">" inside the quotes must not end the start tag, or the content would begin two
    // characters too early.
    const auto unterminated = ParseTagDocument(L"<style a='>'>" + open);
    const std::wstring kept = open.substr(0, open.size() - 8);
    // A piece is 6 characters long, so the last 8 are the line break of one piece and the whole of
    // the next. Parsed as markup, they give the text '\r\nx', an element y that the filter drops,
    // and the text '\r\n'.
    EXPECT_EQ(Describe(unterminated->GetNodes()), L"'" + kept + L"' '\r\nx' '\r\n'");
    EXPECT_EQ(unterminated->GetText(), kept + L"\r\nx\r\n");

    // Past kMaxOpenTags open elements a start tag is left out, and the texts around it are one.
    const auto unclosed = ParseTagDocument(Repeat(L"<i>x", count));
    // Unclosed elements do not nest, so each kept start tag adds itself and its text to the top
    // level.
    EXPECT_EQ(unclosed->GetNodes().GetCount(), 2u * kMaxOpenTags);
    EXPECT_EQ(Describe(unclosed->GetNodes()).substr(0, 16), L"i 'x' i 'x' i 'x");
    // The last text holds the x of the last kept tag and one for each of the count - kMaxOpenTags
    // tags left out after it.
    EXPECT_EQ(unclosed->GetNodes().GetNodes().back()->GetText(), Repeat(L"x", count - kMaxOpenTags + 1));
    EXPECT_EQ(unclosed->GetText(), Repeat(L"x", count));
    // Closed elements free their places; end tags still find the open elements that were kept.
    const auto closing = ParseTagDocument(Repeat(L"<i>x</i>", count) + Repeat(L"<b>y", count) + L"</b>z</i>");
    // The closed i elements give count nodes, and the open b elements with their texts give twice
    // kMaxOpenTags. The </b> then draws the last text into its element, which takes one node away,
    // and 'z' adds one again. The final </i> finds no open i and changes nothing.
    EXPECT_EQ(closing->GetNodes().GetCount(), count + 2u * kMaxOpenTags);
    EXPECT_EQ(Describe(closing->GetNodes()).substr(0, 20), L"i!('x') i!('x') i!('");
    EXPECT_EQ(closing->GetText(), Repeat(L"x", count) + Repeat(L"y", count) + L"z");

    std::wstring around, close;
    for (int i = 0; i < 255; ++i) {
        around += L"<x" + std::to_wstring(i) + L">";
        // Each end tag is put in front of the earlier ones, so the innermost element is closed
        // first.
        close = L"</x" + std::to_wstring(i) + L">" + close;
    }
    const auto nested = ParseTagDocument(around + Repeat(L"<b>x</b>y", count) + close);
    // The 255 outer elements and the b inside them make 256 levels.
    EXPECT_EQ(Depth(nested->GetDocument()->GetNodes()), 256);
    // All the outer elements are dropped, and their contents move up to the top level: one b and
    // one text for each repetition.
    EXPECT_EQ(nested->GetNodes().GetCount(), 2 * count);
    EXPECT_EQ(Describe(nested->GetNodes()).substr(0, 22), L"b!('x') 'y' b!('x') 'y");
    EXPECT_EQ(nested->GetText(), Repeat(L"xy", count));
}

TEST(TagParser, ParsesOnSeveralThreadsAtOnce) {
    std::vector<std::thread> threads;
    // The vector has its full size before any thread starts and each thread writes only its own
    // slot, so no lock is needed.
    std::vector<std::wstring> results(4);
    for (size_t t = 0; t < results.size(); ++t) {
        // The index is captured by value because the loop goes on changing it while the thread
        // runs.
        threads.emplace_back([t, &results] {
            for (int i = 0; i < 200; ++i) {
                const std::wstring markup = L"<FONT face='A'>\u4F60<b>" + std::to_wstring(t) + L"</b></font>";
                results[t] = ParseTagDocument(markup)->GetText();
            }
        });
    }
    // The results may be read only after all threads have ended, so the checks have a loop of
    // their own.
    for (auto& thread : threads) thread.join();
    for (size_t t = 0; t < results.size(); ++t) EXPECT_EQ(results[t], L"\u4F60" + std::to_wstring(t));
}

}  // namespace
}  // namespace zqtagparser
