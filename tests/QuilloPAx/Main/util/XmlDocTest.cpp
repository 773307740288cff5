/*
 * Checks the XML document class on text in memory and on files. The parser cases pin the problem
 * reports and their offsets, the navigation and editing cases move a current position through the
 * tree and compare the resulting text, and a random test compares the index kept up during edits
 * with one from a fresh parse. The file tests load bytes in several encodings and save them again,
 * which needs the document to remember the encoding it was read in. They also cover file modes,
 * failed saves and size limits.
 */
#include "QuilloPAx/Main/util/XmlDoc.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "tests/QuilloPAx/Main/util/UtilTestFolder.h"

namespace {

// Reads without newline translation. A file that cannot be opened gives an empty string.
std::string ReadBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The temporary stream closes at the end of the statement, so the bytes are on disk before the
// next call. The string's own length is used, so zero bytes inside UTF-16 text survive.
void WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

TEST(XmlDocTest, ParsingReportsWhatItFound) {
    struct Case {
        const wchar_t* text;
        bool wellFormed;
        const wchar_t* results;
    };
    // Offsets count characters from the start of the text. In <a><b></a> the unended b starts at
    // 3, and offset2 is 6, where the end tag that cut it off begins. In <a></a the text runs out
    // instead, and offset2 is its length, 6. A > inside quotes does not end a tag, so <a x='>' is
    // unterminated. Several problems are reported one after the other, and empty text is not well
    // formed yet reports nothing.
    const Case cases[] = {
        {L"<a><b/>x<!--c--><![CDATA[<d>]]><?p i?></a>", true, L""},
        {L"<?xml version=\"1.0\"?>\r\n<!DOCTYPE a [<!ELEMENT a ANY><!-- c -->]>\r\n<a/>\r\n", true, L""},
        {L"", false, L""},
        {L"<a><b></a>", false, L"<unended_start_tag tagname=\"b\" offset=\"3\" offset2=\"6\"/>"},
        {L"<a></b></a>", false, L"<lone_end_tag tagname=\"b\" offset=\"3\"/>"},
        {L"<a/><b/>", false, L"<root_has_sibling/>"},
        {L"just text", false, L"<no_root_element/>"},
        {L"<a><!x></a>", false, L"<exclamation_tag_syntax offset=\"3\"/>"},
        {L"<a><!-x--></a>", false, L"<comment_tag_syntax offset=\"3\"/>"},
        {L"<a><![x[y]]></a>", false, L"<cdata_section_syntax offset=\"3\"/>"},
        {L"<a>< b</a>", false, L"<first_tag_syntax offset=\"3\"/>"},
        {L"<!DOCTYPE a [<!X y>]><a/>", false, L"<doctype_tag_syntax offset=\"13\"/>"},
        {L"<a x='>'", false,
         L"<unterminated_tag_syntax type=\"start_tag\" offset=\"0\"/><no_root_element/>"},
        {L"<a></a", false, L"<unterminated_tag_syntax type=\"end_tag\" offset=\"3\"/>"
                           L"<unended_start_tag tagname=\"a\" offset=\"0\" offset2=\"6\"/>"},
        {L"<a/><!--", false, L"<unterminated_tag_syntax type=\"comment\" offset=\"4\"/>"},
        {L"<a/><![CDATA[x", false, L"<unterminated_tag_syntax type=\"cdata_section\" offset=\"4\"/>"},
        {L"<a/><?pi", false, L"<unterminated_tag_syntax type=\"processing_instruction\" offset=\"4\"/>"},
        {L"<!DOCTYPE a", false, L"<unterminated_tag_syntax type=\"document_type\" offset=\"0\"/><no_root_element/>"},
        {L"<a/><", false, L"<unterminated_tag_syntax type=\"tag\" offset=\"4\"/>"},
    };
    for (const Case& c : cases) {
        CXmlDoc doc;
        EXPECT_EQ(c.wellFormed, doc.SetDoc(c.text)) << c.text;
        EXPECT_EQ(std::wstring(c.results), doc.GetResult()) << c.text;
    }
}

// An element without an end tag is cut down to its start tag, and what followed it becomes its
// siblings. That is why c and d are found beside b after b itself, without another IntoElem.
TEST(XmlDocTest, UnendedElementKeepsItsStartTagAndItsChildrenMoveUp) {
    CXmlDoc doc;
    EXPECT_FALSE(doc.SetDoc(L"<a><b><c/><d/></a>"));
    ASSERT_TRUE(doc.FindElem(L"a"));
    ASSERT_TRUE(doc.IntoElem());
    ASSERT_TRUE(doc.FindElem(L"b"));
    // Nothing is left inside b, so it has no data.
    EXPECT_EQ(L"", doc.GetData());
    EXPECT_TRUE(doc.FindElem(L"c"));
    EXPECT_TRUE(doc.FindElem(L"d"));
    const auto index = doc.IndexInDocumentOrder();
    // Entries are in document order: a, b, c, d. Parent numbers count from 1, so the parent 1 of c
    // is a, at index 0, and level 2 is the level just below the root.
    ASSERT_EQ(4u, index.size());
    EXPECT_EQ(3u, index[1].length);  // "<b>"
    EXPECT_TRUE(index[1].flags & CXmlDoc::MNF_NONENDED);
    EXPECT_EQ(2u, index[2].level);
    EXPECT_EQ(1u, index[2].parent);
    // The whole text: 3 for <a>, 3 for <b>, 4 each for <c/> and <d/>, and 4 for </a>.
    EXPECT_EQ(18u, index[0].length);  // a keeps its end tag
}

TEST(XmlDocTest, NavigationAndReadingDecodeReferences) {
    CXmlDoc doc;
    ASSERT_TRUE(doc.SetDoc(L"<root v='a&amp;b' w=\"&#x41;&#65;\"><item>x &lt; &#x1F600; &#xD800; &#x110000; &bogus; &"
                           L"</item><mixed>a<b/>c</mixed><mix>t&amp;<!--no--><![CDATA[&raw;]]>u</mix></root>"));
    ASSERT_TRUE(doc.FindChildElem(L"item"));  // lands on the root first, whatever its name
    EXPECT_EQ(L"root", doc.GetTagName());
    EXPECT_EQ(L"a&b", doc.GetAttrib(L"v"));
    EXPECT_EQ(L"AA", doc.GetAttrib(L"w"));
    EXPECT_EQ(L"", doc.GetAttrib(L"missing"));
    // Reads the child the position stands on, here item. References to a surrogate (D800), to a
    // value above 10FFFF or to an unknown name stay as written, and so does a lone ampersand.
    EXPECT_EQ(L"x < \U0001F600 &#xD800; &#x110000; &bogus; &", doc.GetChildData());
    ASSERT_TRUE(doc.IntoElem());
    EXPECT_TRUE(doc.FindElem(L"mixed"));
    EXPECT_EQ(L"", doc.GetData());  // has a child element
    EXPECT_TRUE(doc.FindElem(L"mix"));
    // The pieces are joined: t&amp; gives t&, the comment is skipped, the CDATA section is taken
    // without decoding, and u follows.
    EXPECT_EQ(L"t&&raw;u", doc.GetData());
    // A path is not understood as one; the search simply fails.
    EXPECT_FALSE(doc.FindElem(L"/mix"));
    // Leaving makes the parent the current element again, so the tag name read next is that of the
    // root.
    EXPECT_TRUE(doc.OutOfElem());
    EXPECT_EQ(L"root", doc.GetTagName());
}

TEST(XmlDocTest, AddingWritesTheDocumentAsExpected) {
    CXmlDoc doc;
    // Starts from a document with a declaration and no root; the first AddElem then supplies the
    // root.
    doc.SetDoc(L"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n");
    ASSERT_TRUE(doc.AddElem(L"QuilloPAx"));
    ASSERT_TRUE(doc.SetAttrib(L"V", L"1.1"));
    ASSERT_TRUE(doc.AddChildElem(L"S"));
    // Enters the child just added, so k and e go into S. The matching OutOfElem returns to the
    // root, and T is added after S.
    ASSERT_TRUE(doc.IntoElem());
    ASSERT_TRUE(doc.AddChildElem(L"k", L"a<b&\"c\""));
    // An empty value gives the short form <e/>, not a pair of tags.
    ASSERT_TRUE(doc.AddChildElem(L"e", L""));
    ASSERT_TRUE(doc.OutOfElem());
    ASSERT_TRUE(doc.AddChildElem(L"T"));
    // Text escapes < and & but leaves double quotes alone.
    EXPECT_EQ(L"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<QuilloPAx V=\"1.1\">\r\n<S>\r\n"
              L"<k>a&lt;b&amp;\"c\"</k>\r\n<e/>\r\n</S>\r\n<T/>\r\n</QuilloPAx>\r\n",
              doc.GetDoc());
    // Setting an existing attribute replaces its value in place. Quotes in attribute values are
    // escaped, unlike in element text.
    ASSERT_TRUE(doc.SetAttrib(L"V", L"'2'"));
    EXPECT_NE(std::wstring::npos, doc.GetDoc().find(L"<QuilloPAx V=\"&apos;2&apos;\">"));
    // Names are checked before anything is written, since a name such as x"/><y would otherwise
    // break the markup apart.
    EXPECT_FALSE(doc.AddElem(L"bad name"));
    EXPECT_FALSE(doc.AddElem(L"x\"/><y"));
    EXPECT_FALSE(doc.AddElem(L"n", L"v", CXmlDoc::MNF_WITHNOEND));
}

TEST(XmlDocTest, InsertsGoInReverseOrderAndCDataIsSplit) {
    CXmlDoc doc;
    doc.SetDoc(L"<r><z/></r>");
    doc.FindElem();
    doc.IntoElem();
    doc.FindElem(L"z");
    // An insert goes before the current element and makes the new one current. With z current, a
    // lands before z and then b before a. The element c comes without the insert flag and goes
    // after the current b, which gives b, c, a, z.
    ASSERT_TRUE(doc.AddElem(L"a", nullptr, CXmlDoc::MNF_INSERT | CXmlDoc::MNF_WITHNOLINES));
    ASSERT_TRUE(doc.AddElem(L"b", nullptr, CXmlDoc::MNF_INSERT | CXmlDoc::MNF_WITHNOLINES));
    ASSERT_TRUE(doc.AddElem(L"c", L"x]]>y", CXmlDoc::MNF_WITHCDATA | CXmlDoc::MNF_WITHNOLINES));
    // A CDATA section cannot contain its own end mark, so x]]>y is split between ]] and > into two
    // sections. GetData joins them again.
    EXPECT_EQ(L"<r><b/><c><![CDATA[x]]]]><![CDATA[>y]]></c><a/><z/></r>", doc.GetDoc());
    EXPECT_EQ(L"x]]>y", doc.GetData());
    // Without the CDATA flag the old sections are replaced by escaped text.
    ASSERT_TRUE(doc.SetData(L"1 & 2"));
    EXPECT_EQ(L"1 & 2", doc.GetData());
    EXPECT_TRUE(doc.FindElem(L"a"));
    // Data for an empty element turns <a/> into a pair of tags, which moves everything behind it.
    ASSERT_TRUE(doc.SetData(L"aye"));
    EXPECT_EQ(L"<r><b/><c>1 &amp; 2</c><a>aye</a><z/></r>", doc.GetDoc());
}

// Random edits on random documents: after every step the index must equal the one a fresh parse builds.
TEST(XmlDocTest, EditedIndexEqualsAFreshParseAfterEveryStep) {
    // A fixed seed repeats the same edits on the next run, so the script and step numbers printed
    // with a failure can be followed up.
    std::mt19937 random(12345);
    const wchar_t* names[] = {L"a", L"b", L"item", L"x:y"};
    const wchar_t* values[] = {nullptr, L"", L"text", L"<&>", L"]]>", L"multi\r\nline"};
    for (int script = 0; script < 40; ++script) {
        CXmlDoc doc;
        // Starts in turn from an empty root and from one with line breaks, text and children, as
        // the two take different paths when content is added.
        ASSERT_TRUE(doc.SetDoc(script % 2 ? L"<root/>" : L"<root>\r\n<a>t</a>\r\n<b/>\r\n</root>"));
        doc.FindElem();
        for (int step = 0; step < 60; ++step) {
            const int action = static_cast<int>(random() % 9);
            const int flags = static_cast<int>(random() % 2 ? CXmlDoc::MNF_WITHNOLINES : 0) |
                              static_cast<int>(random() % 3 == 0 ? CXmlDoc::MNF_INSERT : 0) |
                              static_cast<int>(random() % 4 == 0 ? CXmlDoc::MNF_WITHCDATA : 0);
            const wchar_t* name = names[random() % 4];
            const wchar_t* value = values[random() % 6];
            // Results are ignored on purpose: a move or an edit may be impossible at the current
            // position, and a refused call must leave the index correct too.
            switch (action) {
            case 0: doc.AddElem(name, value, flags); break;
            case 1: doc.AddChildElem(name, value, flags); break;
            case 2: doc.IntoElem(); break;
            case 3: doc.OutOfElem(); break;
            case 4: doc.FindElem(); break;
            case 5: doc.FindChildElem(); break;
            case 6: doc.SetAttrib(name, value ? value : L"v", flags & CXmlDoc::MNF_WITHREFS); break;
            case 7: doc.SetData(value ? value : L"", flags & CXmlDoc::MNF_WITHCDATA); break;
            // Returns to the root now and then, so that edits are not confined to wherever earlier
            // moves led.
            default: doc.ResetPos(); doc.FindElem(); break;
            }
            CXmlDoc fresh;
            fresh.SetDoc(doc.GetDoc());
            // Adding beside the root makes a second root; nothing else may be reported.
            ASSERT_TRUE(fresh.GetResult().empty() || fresh.GetResult() == L"<root_has_sibling/>")
                << script << "/" << step << " " << fresh.GetResult();
            // Both lists are in document order, so entries can be compared one by one, even when
            // elements were inserted ahead of older ones.
            const auto a = doc.IndexInDocumentOrder();
            const auto b = fresh.IndexInDocumentOrder();
            // Must come first and must stop the test, because the loop indexes b with the size of
            // a.
            ASSERT_EQ(b.size(), a.size()) << script << "/" << step;
            for (size_t k = 0; k < a.size(); ++k) {
                ASSERT_EQ(b[k].start, a[k].start) << script << "/" << step << " #" << k;
                ASSERT_EQ(b[k].length, a[k].length) << script << "/" << step << " #" << k;
                ASSERT_EQ(b[k].startTagLength, a[k].startTagLength) << script << "/" << step << " #" << k;
                ASSERT_EQ(b[k].endTagLength, a[k].endTagLength) << script << "/" << step << " #" << k;
                ASSERT_EQ(b[k].level, a[k].level) << script << "/" << step << " #" << k;
                ASSERT_EQ(b[k].flags, a[k].flags) << script << "/" << step << " #" << k;
                ASSERT_EQ(b[k].parent, a[k].parent) << script << "/" << step << " #" << k;
                ASSERT_EQ(b[k].child, a[k].child) << script << "/" << step << " #" << k;
                ASSERT_EQ(b[k].next, a[k].next) << script << "/" << step << " #" << k;
                ASSERT_EQ(b[k].prev, a[k].prev) << script << "/" << step << " #" << k;
            }
        }
    }
}

TEST(XmlDocTest, CodePageNames) {
    struct Case {
        const wchar_t* name;
        int codePage;
    };
    // Upper and lower case are alike for utf-8, yet UTF-32 and utf-32 give different pages. An
    // empty name gives 0, an unknown one -1, and a trailing space is tolerated.
    const Case cases[] = {
        {L"UTF-8", 65001}, {L"uTf-8", 65001}, {L"UTF-32", 65005}, {L"UTF-32BE", 65005}, {L"utf-32", 12000},
        {L"gb2312", 936},  {L"GBK", 936},     {L"", 0},           {L"nonsense", -1},    {L"cp1256 ", 1256},
        {L"x-iscii-pa", 57011}, {L"koi8-r", 20866},
    };
    for (const Case& c : cases) EXPECT_EQ(c.codePage, GetCodePageFromName(c.name)) << c.name;
    EXPECT_EQ(L"ISO-8859-1", DetectDeclaredEncoding(L"<?xml version='1.0' encoding='ISO-8859-1'?><a/>"));
    EXPECT_EQ(L"gb2312", DetectDeclaredEncoding(L"<html><head><meta http-equiv=\"Content-Type\" "
                                                L"content=\"text/html; charset=gb2312\"></head></html>"));
    // The same meta tag outside the head does not count.
    EXPECT_EQ(L"", DetectDeclaredEncoding(L"<html><head></head><meta http-equiv=\"Content-Type\" "
                                          L"content=\"text/html; charset=gb2312\"></html>"));
    // A declaration counts only at the very start of the text.
    EXPECT_EQ(L"", DetectDeclaredEncoding(L"<a/><?xml version='1.0' encoding='latin1'?>"));
}

class XmlFileTest : public quillo::test::UtilTestFolder {};

TEST_F(XmlFileTest, EncodingsAreReadAndWrittenBack) {
    struct Case {
        const char* name;
        std::string bytes;
        std::wstring data;
        std::string savedBack;  // empty: the same bytes
    };
    const std::string gbDecl = "<?xml version=\"1.0\" encoding=\"gb2312\"?><a>\xD6\xD0\xCE\xC4</a>";
    // The UTF-16 strings are given with their byte counts because a plain literal would end at the
    // first zero byte. In the little-endian one, 2 bytes of mark and ten 2-byte units make 22; the
    // character above FFFF takes two of those units.
    const Case cases[] = {
        {"utf8-bom", "\xEF\xBB\xBF<a>\xE4\xB8\xAD</a>", L"\u4E2D", ""},
        {"utf8-plain", "<a>\xE4\xB8\xAD\xF0\x9F\x98\x80</a>", L"\u4E2D\U0001F600", ""},
        {"gb2312", gbDecl, L"\u4E2D\u6587", ""},
        {"utf16le", std::string("\xFF\xFE<\0a\0>\0-N=\xD8\x00\xDE<\0/\0a\0>\0", 22), L"\u4E2D\U0001F600", ""},
        {"utf16be", std::string("\xFE\xFF\0<\0a\0>N-\0<\0/\0a\0>", 18), L"\u4E2D", ""},
        {"koi8", "<?xml version=\"1.0\" encoding=\"koi8-r\"?><a>\xE1</a>", L"\u0410", ""},
        {"no-decl-gbk", "x\xBA\xC3<a/>", L"", ""},
    };
    for (const Case& c : cases) {
        const auto path = dir / c.name;
        WriteBytes(path, c.bytes);
        CXmlDoc doc;
        const bool wellFormed = doc.Load(Wide(c.name));
        // Checked apart from the others: this text has characters before its root, so neither a
        // well-formed result nor element a's data is asked for.
        if (std::string(c.name) == "no-decl-gbk") {
            EXPECT_EQ(L"x\u597D<a/>", doc.GetDoc());  // not UTF-8: read in the system's page
            continue;
        }
        ASSERT_TRUE(wellFormed) << c.name << " " << doc.GetResult();
        ASSERT_TRUE(doc.FindElem(L"a")) << c.name;
        EXPECT_EQ(c.data, doc.GetData()) << c.name;
        // Saves under a new name, so the byte order mark, the byte order and the code page must
        // come from what Load stored in the document.
        ASSERT_TRUE(doc.Save(Wide(std::string(c.name) + ".out"))) << c.name << doc.GetResult();
        EXPECT_EQ(c.savedBack.empty() ? c.bytes : c.savedBack, ReadBytes(dir / (std::string(c.name) + ".out")))
            << c.name;
    }
    CXmlDoc bom;
    bom.Load(Wide("utf16be"));
    EXPECT_NE(std::wstring::npos, bom.GetResult().find(L"<bom/>"));
    EXPECT_NE(std::wstring::npos, bom.GetResult().find(L"<endian_swap/>"));
}

TEST_F(XmlFileTest, EmptyMissingAndOversizedFiles) {
    WriteBytes(dir / "empty", "");
    CXmlDoc doc;
    EXPECT_FALSE(doc.Load(Wide("empty")));
    EXPECT_EQ(L"", doc.GetDoc());
    // An empty file is not well formed, but reading it is no file error. Callers can thus tell it
    // from a missing file, although Load returns false for both.
    EXPECT_EQ(std::wstring::npos, doc.GetResult().find(L"file_error"));
    EXPECT_FALSE(doc.Load(Wide("missing")));
    EXPECT_NE(std::wstring::npos, doc.GetResult().find(L"<file_error msg=\"No such file or directory\" n=\"2\"/>"));
    WriteBytes(dir / "big", "<a/>");
    // Extends the 4-byte file to one byte over the limit without writing the contents out.
    ASSERT_EQ(0, ::truncate((dir / "big").c_str(), CXmlDoc::kMaxFileBytes + 1));
    EXPECT_FALSE(doc.Load(Wide("big")));
    EXPECT_NE(std::wstring::npos, doc.GetResult().find(L"file_error"));
    EXPECT_EQ(L"", doc.GetDoc());
}

TEST_F(XmlFileTest, SavingKeepsModesAndAFailedSaveKeepsTheOldFile) {
    CXmlDoc doc;
    doc.SetDoc(L"<a>\u4E2D</a>");
    ASSERT_TRUE(doc.Save(Wide("new.xml")));
    struct stat st;
    ASSERT_EQ(0, ::stat((dir / "new.xml").c_str(), &st));
    // A newly created file is readable and writable by its owner alone. Saving over an existing
    // file keeps that file's mode, as the change to 0640 checks next.
    EXPECT_EQ(0600u, st.st_mode & 0777);
    EXPECT_EQ("<a>\xE4\xB8\xAD</a>", ReadBytes(dir / "new.xml"));
    ::chmod((dir / "new.xml").c_str(), 0640);
    ASSERT_TRUE(doc.Save(Wide("new.xml")));
    ASSERT_EQ(0, ::stat((dir / "new.xml").c_str(), &st));
    EXPECT_EQ(0640u, st.st_mode & 0777);
    // A page without converter reads as the system's page and cannot be written.
    WriteBytes(dir / "nopage.xml", "<?xml version=\"1.0\" encoding=\"x-cp20261\"?><a>\xD6\xD0</a>");
    CXmlDoc nopage;
    ASSERT_TRUE(nopage.Load(Wide("nopage.xml")));
    nopage.FindElem();
    EXPECT_EQ(L"\u4E2D", nopage.GetData());
    // The target already exists here, so a failed conversion must be noticed before the old
    // content is touched.
    EXPECT_FALSE(nopage.Save(Wide("new.xml")));
    EXPECT_NE(std::wstring::npos, nopage.GetResult().find(L"file_error"));
    EXPECT_EQ("<a>\xE4\xB8\xAD</a>", ReadBytes(dir / "new.xml"));
    // The two are new.xml and nopage.xml. The count has to be taken before latin.xml is written
    // below.
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) files += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(2u, files);  // no temporary file left behind
    // Save does not create folders at this level; CXMLProfile::Save does.
    EXPECT_FALSE(doc.Save(Wide("no-such-folder/x.xml")));
    // Characters the page cannot hold are replaced and reported.
    CXmlDoc latin;
    latin.SetDoc(L"<?xml version=\"1.0\" encoding=\"latin1\"?><a>\u00E9\u4E2D</a>");
    // Lost characters do not make Save fail. A caller who cares must look for the loss in
    // GetResult.
    ASSERT_TRUE(latin.Save(Wide("latin.xml")));
    EXPECT_NE(std::wstring::npos, latin.GetResult().find(L"<conversion_loss/>"));
    EXPECT_EQ("<?xml version=\"1.0\" encoding=\"latin1\"?><a>\xE9?</a>", ReadBytes(dir / "latin.xml"));
}

}  // namespace
