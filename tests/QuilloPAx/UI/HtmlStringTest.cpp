// The message markup: the writer's exact text, the reader's display items (formats, text, links, emoticons), the
// plain text, the string operations, and the shapes of hostile markup that the reader must take in one pass.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "RichEdit/HtmlString.h"

namespace {

// Builds a format with the size and mask that Describe also expects of the reader's items. Heights
// are in twips, twenty to a point, so 240 stands for 12 points.
CHARFORMAT2W Format(const wchar_t* face, COLORREF color, LONG twips, DWORD effects) {
    CHARFORMAT2W cf{};
    cf.cbSize = 116;
    cf.dwMask = 0xE800002F;
    // At most 31 characters are copied into the zeroed 32-character field, so the face name stays
    // terminated.
    wcsncpy(cf.szFaceName, face, LF_FACESIZE - 1);
    cf.crTextColor = color;
    cf.yHeight = twips;
    cf.dwEffects = effects;
    return cf;
}

std::string Narrow(const std::wstring& text) {
    std::string out;
    for (wchar_t c : text) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            // Sixteen characters suffice even where wchar_t has 32 bits: the backslash and the u,
            // at most eight hex digits and the terminator.
            char buffer[16];
            snprintf(buffer, sizeof buffer, "\\u%04X", static_cast<unsigned>(c));
            out += buffer;
        }
    }
    return out;
}

// Items as short texts: "F face size colour effects", "T text", "L link", "E shortcut".
std::vector<std::wstring> Describe(CHtmlString& html) {
    std::vector<std::wstring> out;
    THtmlItem item;
    // Popping empties the queue of the object passed in, so an object can be described once per
    // parse.
    while (html.GetItemCount() > 0) {
        EXPECT_EQ(html.PopItem(item), 1);
        switch (item.nType) {
            case HTML_ITEM_FONT: {
                EXPECT_EQ(item.cf.cbSize, 116u);
                EXPECT_EQ(item.cf.dwMask, 0xE800002Fu);
                // The colour is printed as the COLORREF number, with blue in the high byte and red
                // in the low one. Pure red thus reads 0000FF in the expected items and navy reads
                // 800000.
                wchar_t color[16];
                swprintf(color, 16, L"%06X", static_cast<unsigned>(item.cf.crTextColor));
                // The height in the reader's items is in points, not in the twips the writer
                // takes: Size='14' comes out as 14.
                out.push_back(L"F " + std::wstring(item.cf.szFaceName) + L" " + std::to_wstring(item.cf.yHeight) +
                              L" " + color + L" " + std::to_wstring(item.cf.dwEffects));
                break;
            }
            case HTML_ITEM_TEXT: out.push_back(L"T " + item.strText); break;
            case HTML_ITEM_LINK: out.push_back(L"L " + item.strText); break;
            case HTML_ITEM_EMOTION: out.push_back(L"E " + item.strText); break;
            default: out.push_back(L"?"); break;
        }
    }
    // On an empty queue PopItem returns 0, which is what ends the popping loops of other callers.
    EXPECT_EQ(html.PopItem(item), 0);
    return out;
}

std::vector<std::wstring> Parse(const std::wstring& markup) {
    CHtmlString html;
    EXPECT_TRUE(html.ParseHtml(markup));
    return Describe(html);
}

std::wstring PlainText(const std::wstring& markup) {
    // The output starts with a character of its own because GetPlainText has to append. If it
    // replaced the content, substr(1) would cut off the first character of the result and the
    // comparisons would fail.
    std::wstring out = L">";
    EXPECT_TRUE(CHtmlString().GetPlainText(markup, out));
    return out.substr(1);
}

TEST(PaxHtmlString, WritesOneElementPerRun) {
    struct Case {
        std::wstring text;
        CHARFORMAT2W cf;
        std::wstring markup;
    };
    // Color is the signed 32-bit ARGB value with full alpha: black is 0xFF000000 or -16777216,
    // white is -1, and red is 0xFFFF0000 or -65536. Size is the height divided by 20 and rounded
    // down, so 250 gives 12 and 199 gives 9. The effect tags open in the order B, I, U, S and
    // close in reverse. The link effect leaves no tag, and an empty text writes no element.
    const Case cases[] = {
        {L"a<b & \"c\" 'd'", Format(L"Arial", 0, 240, 0),
         L"<Font Face='Arial' Color='-16777216' Size='12'>a&lt;b &amp; &quot;c&quot; 'd'</Font>"},
        {L"x", Format(L"宋体", RGB(255, 255, 255), 250, 15),
         L"<Font Face='宋体' Color='-1' Size='12'><B><I><U><S>x</S></U></I></B></Font>"},
        {L"r\r\n>", Format(L"f", RGB(255, 0, 0), 199, CFE_ITALIC | CFE_STRIKEOUT | CFE_LINK),
         L"<Font Face='f' Color='-65536' Size='9'><I><S>r\r\n&gt;</S></I></Font>"},
        {L"&lt;", Format(L"f", RGB(0, 0, 255), 200, CFE_UNDERLINE),
         L"<Font Face='f' Color='-16776961' Size='10'><U>&amp;lt;</U></Font>"},
        {L"", Format(L"f", 0, 200, 1), L""},
    };
    for (const Case& c : cases) EXPECT_EQ(CHtmlString::RunToHtml(c.text, c.cf), c.markup) << Narrow(c.text);

    CHARFORMAT2W full = Format(L"", 0, 200, 0);
    for (wchar_t& ch : full.szFaceName) ch = L'x';  // a face field without terminator stops at its end
    EXPECT_EQ(CHtmlString::RunToHtml(L"t", full),
              L"<Font Face='" + std::wstring(LF_FACESIZE, L'x') + L"' Color='-16777216' Size='10'>t</Font>");
}

TEST(PaxHtmlString, ReadsMessagesIntoDisplayItems) {
    struct Case {
        std::wstring markup;
        std::vector<std::wstring> items;
    };
    // Text outside an element gets a format item too. Before the first element it is 宋体 10 in
    // black; after one it keeps that element's face and size but goes back to black without
    // effects, as "after" shows with x 9. Size 0 falls back to 10. In the effect numbers 1 is bold
    // and 4 is underline, so the unclosed b beside a closed u leaves 4.
    const Case cases[] = {
        // No element: the whole message as it came.
        {L"a &lt; <b>http://x.y :)", {L"T a &lt; <b>http://x.y :)"}},
        {L"<FONT FACE='Tahoma' COLOR='-65536' SIZE='14'>body</FONT>", {L"F Tahoma 14 0000FF 0", L"T body"}},
        {L"<Font Face='g' Color='#00ff00' Size='0'>v</Font>", {L"F g 10 00FF00 0", L"T v"}},
        {L"pre<x><Font Face='x' Color='-1' Size='9'>t</Font>after",
         {L"F 宋体 10 000000 0", L"T pre", L"F x 9 FFFFFF 0", L"T t", L"F x 9 000000 0", L"T after"}},
        {L"<Font Face='a' Color='0' Size='10'>see www.x.com/p?q=1 :)</Font>",
         {L"F a 10 000000 0", L"T see ", L"L www.x.com/p?q=1", L"T  ", L"E :)"}},
        {L"<Font Face='a' Color='0' Size='10'>HTTPS://ab:8080/c?d=1&amp;e=2!</Font>",
         {L"F a 10 000000 0", L"L HTTPS://ab:8080/c?d=1&e=2", L"T !"}},
        {L"<Font Face='a' Color='0' Size='10'>(https://a.b/c?d=1)</Font>",
         {L"F a 10 000000 0", L"T (", L"L https://a.b/c?d=1", L"T )"}},
        {L"<Font Face='a' Color='0' Size='10'>http x mailto:u@h.cn ftp://</Font>",
         {L"F a 10 000000 0", L"T http x ", L"L mailto:u@h.cn", L"T  ftp://"}},
        {L"<Font Face='a' Color='0' Size='10'>&amp;lt;&quot;</Font>", {L"F a 10 000000 0", L"T &lt;\""}},
        // Effects need their opening tag in the element and their closing tag anywhere in the message.
        {L"<font face='a' color='0' size='10'><b><u>z</u></font><Font Face='a'><i>y</Font>",
         {L"F a 10 000000 4", L"T z", L"F a 10 000000 0", L"T y"}},
        // An element without text adds nothing and keeps the running format.
        {L"<Font Face='a' Color='-1' Size='20'><B></B></Font><Font>t</Font>", {L"F  10 000000 0", L"T t"}},
        // A tail after the first run stays (tags removed, entities kept); an empty prefix is still shown.
        {L"<><Font Face='a' Color='0' Size='10'>x<b>y&lt;</b></Font>",
         {L"F 宋体 10 000000 0", L"T <>", L"F a 10 000000 1", L"T x", L"T y&lt;"}},
        {L"<q><Font Face='a' Color='0' Size='10'>x</Font>", {L"F 宋体 10 000000 0", L"T ", L"F a 10 000000 0", L"T x"}},
        // The element runs to the first "</Font>" after the opening tag's ">".
        {L"<Font a</Font>b</Font>", {L"F  10 000000 0", L"T b"}},
    };
    for (const Case& c : cases) EXPECT_EQ(Parse(c.markup), c.items) << Narrow(c.markup);
}

TEST(PaxHtmlString, AttributesAreReadWithinTheTagsFirstCharacters) {
    const std::wstring longFace(40, L'f');
    struct Case {
        std::wstring markup;
        std::wstring font;
    };
    // A face is cut to 31 characters. A value runs to the next quote, so the unclosed 'ab takes in
    // " Size=" as part of the name and Size is still read as 12. Unlike face and size, an unclosed
    // colour is still used. Sizes above 128 become 128, and -5 falls back to 10.
    const Case cases[] = {
        {L"<Font Face='" + longFace + L"' Size='11'>t</Font>", L"F " + longFace.substr(0, 31) + L" 11 000000 0"},
        {L"<Font Face='ab Size='12' Color='red>t</Font>", L"F ab Size= 12 0000FF 0"},
        {L"<Font Face='ab>t</Font>", L"F  10 000000 0"},          // unclosed face: absent
        {L"<Font Size='12>t</Font>", L"F  10 000000 0"},          // unclosed size: unchanged
        {L"<Font Size='99999999999'>t</Font>", L"F  128 000000 0"},
        {L"<Font Size=' +129x'>t</Font>", L"F  128 000000 0"},
        {L"<Font Size='-5'>t</Font>", L"F  10 000000 0"},
        {L"<Font Color=transparent Size='7'>t</Font>", L"F  7 FFFFFF 0"},
        {L"<Font Color='navy'>t</Font>", L"F  10 800000 0"},
        {L"<Font" + std::wstring(250, L' ') + L"Size='12' Color='-1'>t</Font>", L"F  10 000000 0"},
        {L"<Font" + std::wstring(230, L' ') + L"Color='-1' Size='12'>t</Font>", L"F  12 FFFFFF 0"},
    };
    // The last two cases mark the reading window. With 230 blanks the Size attribute ends at
    // character 255 of the element and is read; with 250 blanks it starts at character 256 and is
    // ignored, as is the colour after it.
    for (const Case& c : cases) {
        const std::vector<std::wstring> items = Parse(c.markup);
        // One font item and one text item are expected. The ASSERT stops the test before items[0]
        // is read from an empty list.
        ASSERT_EQ(items.size(), 2u) << Narrow(c.markup);
        EXPECT_EQ(items[0], c.font) << Narrow(c.markup);
    }
}

TEST(PaxHtmlString, PlainTextIsEachElementsFirstRunUnescaped) {
    const std::wstring one = L"<Font Face='a' Color='0' Size='10'>one</Font>";
    EXPECT_EQ(PlainText(one + L"<Font Face='a' Color='0' Size='10'>two</Font>"), L"onetwo");
    EXPECT_EQ(PlainText(one + one), L"oneone");  // an element repeated is repeated text
    // Entities are resolved once: &amp;amp; becomes &amp; and not a bare ampersand.
    EXPECT_EQ(PlainText(L"<Font Face='a'>x &lt; y &amp;amp;</Font>"), L"x < y &amp;");
    // As soon as the message has an element, text outside elements is dropped, here "out" and
    // "tail". The element without text adds nothing, and u is lost because it belongs to the
    // second run of its element.
    EXPECT_EQ(PlainText(L"out<Font Face='a'><B></B></Font>tail<Font>t<i>u</i></Font>"), L"t");
    // Without an element the message is returned as it came, with its entities unresolved.
    EXPECT_EQ(PlainText(L"no &lt;element"), L"no &lt;element");
}

TEST(PaxHtmlString, StringOperations) {
    // The single quote, the line breaks and characters beyond ASCII pass through unescaped.
    EXPECT_EQ(CHtmlString::Escape(L"&<>\"'\r\n中"), L"&amp;&lt;&gt;&quot;'\r\n中");
    // Unescaping is a single pass, so the &lt; that comes out of &amp;lt; is not resolved again.
    // An unknown entity such as &apos; and the cut-off &am stay as they are.
    EXPECT_EQ(CHtmlString::Unescape(L"&amp;lt; &lt;&gt;&quot;&amp;&apos;&am"), L"&lt; <>\"&&apos;&am");
    struct Case {
        const wchar_t* text;
        const wchar_t* filtered;
    };
    // Removing a tag can form a new one: "<a<b>>" loses <b>, becomes "<a>" and ends empty. An
    // empty pair "<>" is no tag and stays, and it also keeps the brackets around it from pairing,
    // which is why "<x<>y>" is unchanged.
    const Case cases[] = {
        {L"", L""},          {L"a < b > c", L"a  c"}, {L"<a<b>>", L""},      {L"<>", L"<>"},
        {L"<<b>b>", L""},    {L"<x<>y>", L"<x<>y>"},  {L"a>b<c", L"a>b<c"}, {L"<b>x</b>", L"x"},
        {L"<a<>b>c>", L"<a<>b>c>"},
    };
    for (const Case& c : cases) EXPECT_EQ(CHtmlString::FilterAngleBracket(c.text), c.filtered) << Narrow(c.text);
}

// The removal as first described: find the leftmost tag, remove every occurrence of its text, again until none.
std::wstring NaiveFilter(std::wstring s) {
    // The loop ends because each round removes at least one tag of three or more characters; a
    // text without a tag is returned.
    for (;;) {
        size_t start = std::wstring::npos, end = 0;
        for (size_t i = 0; i < s.size() && start == std::wstring::npos; ++i) {
            if (s[i] != L'<') continue;
            size_t j = i + 1;
            while (j < s.size() && s[j] != L'<' && s[j] != L'>') ++j;
            // A tag is an opening bracket, at least one character other than a bracket, and a
            // closing bracket. If another opening bracket comes first, the search goes on and
            // finds the inner tag.
            if (j < s.size() && s[j] == L'>' && j > i + 1) start = i, end = j + 1;
        }
        if (start == std::wstring::npos) return s;
        // The tag is copied first, since the erasing below changes the string it was found in.
        const std::wstring tag = s.substr(start, end - start);
        // Each search starts again from the front, so an occurrence formed by the erasing is
        // removed too: "<<b>b>" loses the inner <b>, becomes "<b>" and is then empty.
        for (size_t at; (at = s.find(tag)) != std::wstring::npos;) s.erase(at, tag.size());
    }
}

TEST(PaxHtmlString, FilterAngleBracketEqualsTheRepeatedRemoval) {
    // With a fixed seed the generator gives the same sequence on each run, so a failing string can
    // be reproduced.
    std::mt19937 random(20261216);
    const wchar_t alphabet[] = L"<>ab";
    for (int n = 0; n < 100000; ++n) {
        // Lengths run from 0 to 23. With four letters, two of them brackets, nested and broken
        // tags are frequent even in such short strings.
        std::wstring s(random() % 24, L' ');
        for (wchar_t& c : s) c = alphabet[random() % 4];
        ASSERT_EQ(CHtmlString::FilterAngleBracket(s), NaiveFilter(s)) << Narrow(s);
    }
}

TEST(PaxHtmlString, RandomRunsComeBackUnchanged) {
    std::mt19937 random(661);
    const wchar_t* faces[] = {L"宋体", L"Arial", L"微软雅黑", L"Times New Roman", L"新宋体"};
    // Several pieces look like markup, for instance </Font>, <B> and &lt;. They come back as text
    // only if the writer escapes them and the reader resolves them exactly once.
    const std::vector<std::wstring> pieces = {L"&", L"<", L">", L"\"", L"'", L"你好", L"中文", L"\r", L"\r\n", L"ab",
                                             L" ", L"&lt;", L"&amp;", L"x", L"Font", L"</Font>", L"<B>", L"1"};
    for (int n = 0; n < 10000; ++n) {
        std::vector<CHARFORMAT2W> formats;
        std::vector<std::wstring> texts;
        std::wstring markup;
        const int runs = 1 + static_cast<int>(random() % 3);
        for (int r = 0; r < runs; ++r) {
            std::wstring text;
            // Each run gets at least one piece and no piece is empty. An empty text would write no
            // element, and the count of font items would no longer match the runs.
            for (int k = 1 + static_cast<int>(random() % 8); k > 0; --k) text += pieces[random() % pieces.size()];
            // Heights are whole points from 1 to 128, which the reader neither rounds nor limits,
            // and the effects use just the four bits that have tags. That makes an exact
            // comparison possible.
            formats.push_back(Format(faces[random() % 5], static_cast<COLORREF>(random() & 0xFFFFFF),
                                     static_cast<LONG>(20 * (1 + random() % 128)), static_cast<DWORD>(random() % 16)));
            texts.push_back(text);
            markup += CHtmlString::RunToHtml(text, formats.back());
        }
        CHtmlString html;
        ASSERT_TRUE(html.ParseHtml(markup));
        THtmlItem item;
        // The inner loop empties the queue and moves r on at each font item, so one pass normally
        // covers the runs. If font items are missing, r is still too small, a further pass begins
        // and its PopItem assertion fails.
        for (int r = 0; r < runs; ++r) {
            ASSERT_EQ(html.PopItem(item), 1);
            ASSERT_EQ(item.nType, HTML_ITEM_FONT) << Narrow(markup);
            EXPECT_EQ(std::wstring(item.cf.szFaceName), formats[r].szFaceName);
            EXPECT_EQ(item.cf.yHeight * 20, formats[r].yHeight);
            EXPECT_EQ(item.cf.crTextColor, formats[r].crTextColor);
            EXPECT_EQ(item.cf.dwEffects, formats[r].dwEffects);
            std::wstring text;
            while (html.GetItemCount() > 0) {
                THtmlItem next;
                html.PopItem(next);
                // A font item marks the end of the run before it, so the text collected so far
                // must now equal that run's text.
                if (next.nType == HTML_ITEM_FONT) {
                    ASSERT_EQ(text, texts[r]) << Narrow(markup);
                    text.clear();
                    item = next;
                    // This stops the test before formats[r + 1] is read past the end, should the
                    // reader give more font items than there were runs.
                    ASSERT_LT(r + 1, runs);
                    EXPECT_EQ(std::wstring(item.cf.szFaceName), formats[r + 1].szFaceName);
                    EXPECT_EQ(item.cf.crTextColor, formats[r + 1].crTextColor);
                    EXPECT_EQ(item.cf.dwEffects, formats[r + 1].dwEffects);
                    EXPECT_EQ(item.cf.yHeight * 20, formats[r + 1].yHeight);
                    ++r;
                    continue;
                }
                // Text is joined whatever the item's type, so the comparison does not depend on
                // how the reader divides a run into items.
                text += next.strText;
            }
            ASSERT_EQ(text, texts[r]) << Narrow(markup);
        }
        std::wstring plain, all;
        // Each element written here holds a single run, so the plain text must be the texts of the
        // runs joined without loss.
        for (const std::wstring& t : texts) all += t;
        html.GetPlainText(markup, plain);
        EXPECT_EQ(plain, all);
    }
}

TEST(PaxHtmlString, HostileMarkupIsReadInOnePass) {
    // Each of these took time growing with the square of its size; here they come out as the rules say.
    std::wstring unclosed;
    // 209715 copies make just under 2^20 characters. No opening tag has a closing bracket, so
    // there is no element and the whole message comes back as one text.
    for (int i = 0; i < (1 << 20) / 5; ++i) unclosed += L"<Font";
    EXPECT_EQ(Parse(unclosed), std::vector<std::wstring>{L"T " + unclosed});

    std::wstring tags;
    // The number makes each tag different, so removing by a tag's text would need a separate
    // search for each of the 100000.
    for (int i = 0; i < 100000; ++i) tags += L"<t" + std::to_wstring(i) + L">";
    EXPECT_EQ(CHtmlString::FilterAngleBracket(tags), L"");
    // Inside the element the tags after x leave no text and add no item. Outside it they are
    // removed in front of z, which gets its own format item.
    EXPECT_EQ(Parse(L"<Font>x" + tags + L"</Font>" + tags + L"z"),
              (std::vector<std::wstring>{L"F  10 000000 0", L"T x", L"F  10 000000 0", L"T z"}));

    std::wstring nested;
    // Only <b> is a tag at first. Its removal joins the innermost <a with a closing bracket, and
    // so on 50000 times until nothing is left between x and c.
    for (int i = 0; i < 50000; ++i) nested += L"<a";
    nested += L"<b>" + std::wstring(50000, L'>');
    EXPECT_EQ(CHtmlString::FilterAngleBracket(L"x" + nested + L"c"), L"xc");

    // The tag may be far longer than the part read for attributes: its end is still found, and the
    // face and size near its start still count.
    const std::wstring longTag = L"<Font Face='x' Size='12'" + std::wstring(10000, L'a') + L">t</Font>";
    EXPECT_EQ(Parse(longTag), (std::vector<std::wstring>{L"F x 12 000000 0", L"T t"}));

    std::wstring shortcuts;
    // The message holds 100000 shortcuts, but at most 400 become emoticons. Those use up 800
    // characters, and everything after them must remain as text.
    for (int i = 0; i < 100000; ++i) shortcuts += L":)";
    CHtmlString html;
    html.ParseHtml(L"<Font Face='a' Size='10'>" + shortcuts + L"</Font>");
    int emoticons = 0;
    std::wstring rest;
    THtmlItem item;
    while (html.PopItem(item) == 1) {
        if (item.nType == HTML_ITEM_EMOTION) ++emoticons;
        if (item.nType == HTML_ITEM_TEXT) rest += item.strText;
    }
    EXPECT_EQ(emoticons, 400);
    EXPECT_EQ(rest, shortcuts.substr(800));
}

TEST(PaxHtmlString, ShortcutsBecomeEmoticonItemsUnlessInsideLinks) {
    HtmlItemQueue links;
    // The link ends before the second shortcut, which therefore becomes an emoticon of its own,
    // while the link item itself passes through unchanged.
    EXPECT_EQ(CHtmlString::SplitLinks(L"a:)www.b.c/:)d", links), 1);
    CHtmlString html;
    // The expanded items go into the object's own queue. Nothing was parsed, so no font item comes
    // before them.
    html.ExpandEmoticons(links);
    EXPECT_EQ(Describe(html), (std::vector<std::wstring>{L"T a", L"E :)", L"L www.b.c/", L"E :)", L"T d"}));
    HtmlItemQueue queue;
    EXPECT_EQ(CHtmlString::ReplaceEmoticons(L"(st)x(s)", queue), 1);
    ASSERT_EQ(queue.size(), 3u);
    EXPECT_EQ(queue[0].nType, HTML_ITEM_EMOTION);
    EXPECT_EQ(queue[1].strText, L"x");
    EXPECT_EQ(queue[2].strText, L"(s)");
}

}  // namespace
