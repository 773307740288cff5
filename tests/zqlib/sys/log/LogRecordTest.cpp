/*
 * Checks the XML text of a log record and the names of its numeric levels and categories. The
 * first test builds records at fixed times and compares the whole output string, so attribute
 * order, escaping, indentation and CRLF line ends are pinned together. The second calls the two
 * static name lookups, also with numbers that have no name.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "tests/zqlib/sys/log/LogTestSupport.h"
#include "zqlib/sys/log/LogRecord.h"

namespace zqsys {
namespace {

using logtest::Utc;

TEST(LogRecord, XmlTextHasFourCrlfLines) {
    // The pid attribute carries the id of the calling thread, not of the process, so the expected
    // value is read on this same thread.
    const std::wstring pid = std::to_wstring(gettid());
    const TimeValue at = Utc(logtest::k2010_09_05_080307, 250000);
    struct Case {
        CLogRecord record;
        std::wstring head;  // the attributes after pid
        std::wstring summary;
        std::wstring detail;
    };
    // Level comes first, then category: (2, 1) gives Info and Biz. A sub-category is joined with a
    // dot; an empty one leaves the bare name.
    const Case cases[] = {
        {CLogRecord(2, 1, L"Config.LoadUserConfig", L"a<b & \"c\"", L"x<y", at),
         L"timestamp=\"2010-09-05 08:03:07.250000\" level=\"Info\" category=\"Biz.Config.LoadUserConfig\"",
         L"<Summary>a&lt;b &amp; &quot;c&quot;</Summary>", L"<Detail><![CDATA[x<y]]></Detail>"},
        // Whole seconds carry no fraction; empty texts give empty elements.
        {CLogRecord(8, 2, L"", L"", L"", Utc(logtest::k2010_09_05_080307)),
         L"timestamp=\"2010-09-05 08:03:07\" level=\"Error\" category=\"Comm\"", L"<Summary/>", L"<Detail/>"},
        {CLogRecord(3, 7, L"", L"line\nbreak", L"", at),
         L"timestamp=\"2010-09-05 08:03:07.250000\" level=\"Error level\" category=\"Error log category!\"",
         L"<Summary>line&#x0A;break</Summary>", L"<Detail/>"},
        // A CDATA terminator inside the detail cannot end the section early.
        {CLogRecord(16, 3, L"", L"中文", L"a]]></Detail>b", at),
         L"timestamp=\"2010-09-05 08:03:07.250000\" level=\"Fatal\" category=\"Fatal\"",
         L"<Summary>中文</Summary>", L"<Detail><![CDATA[a]]]]><![CDATA[></Detail>b]]></Detail>"},
    };
    for (const Case& c : cases) {
        const std::wstring expected = L"<Record pid=\"" + pid + L"\" " + c.head + L">\r\n    " + c.summary +
                                      L"\r\n    " + c.detail + L"\r\n</Record>\r\n";
        EXPECT_EQ(c.record.ToXml(), expected);
    }
}

TEST(LogRecord, NamesOfCategoriesAndLevels) {
    const wchar_t* categories[] = {
        L"UI", L"Biz", L"Comm", L"Fatal", L"Uxpr", L"Login", L"Error log category!"};
    // 6 is the first number past the named categories and must give the fallback text.
    for (int c = 0; c <= 6; ++c) {
        EXPECT_STREQ(CLogRecord::GetCategoryName(c), categories[c]);
    }
    EXPECT_STREQ(CLogRecord::GetCategoryName(-1), L"Error log category!");
    // The named levels are single bits, so 3 (1 and 2 together) gets the fallback text, as 0 does.
    const std::pair<int, const wchar_t*> levels[] = {{1, L"Debug"},      {2, L"Info"},   {4, L"Warning"},
                                                     {8, L"Error"},      {16, L"Fatal"}, {0, L"Error level"},
                                                     {3, L"Error level"}};
    for (const auto& [level, name] : levels) {
        EXPECT_STREQ(CLogRecord::GetLevelName(level), name);
    }
}

}  // namespace
}  // namespace zqsys
