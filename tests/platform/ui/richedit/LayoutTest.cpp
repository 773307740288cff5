// The editor's lazy text layout against Qt's own document layout: the same text and paragraph formats (margins that
// collapse, indents, alignments, line spacings, wrapping and none) give every block the same place and every line
// the same place, height, breaks and width once laid out.
#include <gtest/gtest.h>

#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

#include <functional>
#include <vector>

#include "platform/ui/src/richedit/Layout.h"

namespace quillo::test {
namespace {

using qwin32::richedit::EditorLayout;

struct Paragraph {
    QString text;
    std::function<void(QTextBlockFormat&)> format;
    bool big = false;
};

void Prepare(QTextDocument& doc) {
    doc.setDocumentMargin(0);
    QTextOption option = doc.defaultTextOption();
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTextDirection(Qt::LeftToRight);
    doc.setDefaultTextOption(option);
}

// The paragraph at the end of the text; the first one takes the document's empty paragraph.
void Append(QTextDocument& doc, const Paragraph& paragraph, bool first) {
    QTextCharFormat chars;
    QFont font("WenQuanYi Micro Hei");
    font.setPixelSize(paragraph.big ? 23 : 16);
    chars.setFont(font);
    QTextBlockFormat block;
    if (paragraph.format) paragraph.format(block);
    QTextCursor c(&doc);
    c.movePosition(QTextCursor::End);
    if (first) {
        c.setBlockFormat(block);
        c.setBlockCharFormat(chars);
    } else {
        c.insertBlock(block, chars);
    }
    c.insertText(paragraph.text, chars);
}

void Fill(QTextDocument& doc, const std::vector<Paragraph>& paragraphs, double width) {
    Prepare(doc);
    for (size_t i = 0; i < paragraphs.size(); ++i) Append(doc, paragraphs[i], i == 0);
    doc.setTextWidth(width);
}

// Every block and line of ours where Qt's document layout puts them, and the same size.
void ExpectSameLines(QTextDocument& qt, QTextDocument& ours, EditorLayout& layout) {
    EXPECT_EQ(layout.documentSize(), qt.documentLayout()->documentSize());
    for (QTextBlock a = qt.begin(), b = ours.begin(); a.isValid() && b.isValid(); a = a.next(), b = b.next()) {
        SCOPED_TRACE(a.blockNumber());
        const QTextLayout* expected = a.layout();
        const QTextLayout* got = layout.Ensure(b);
        EXPECT_EQ(got->position(), expected->position());
        ASSERT_EQ(got->lineCount(), expected->lineCount());
        for (int i = 0; i < expected->lineCount(); ++i) {
            const QTextLine e = expected->lineAt(i), g = got->lineAt(i);
            EXPECT_EQ(g.position(), e.position()) << "line " << i;
            EXPECT_EQ(g.height(), e.height()) << "line " << i;
            EXPECT_EQ(g.width(), e.width()) << "line " << i;
            EXPECT_EQ(g.textStart(), e.textStart()) << "line " << i;
            EXPECT_EQ(g.cursorToX(g.textStart()), e.cursorToX(e.textStart())) << "line " << i;
        }
    }
}

TEST(EditorLayout, LinesSitWhereQtsDocumentLayoutPutsThem) {
    const QString latin = "The quick brown fox jumps over the lazy dog again and again until it tires out completely.";
    const QString cjk = QString::fromUtf8("今天下午三点在会议室开会，请大家准时参加。今天下午三点在会议室开会，请大家准时参加。");
    using F = QTextBlockFormat;
    const std::vector<Paragraph> paragraphs = {
        {latin, [](F& f) { f.setTopMargin(7.5), f.setBottomMargin(3); }},
        {cjk, [](F& f) { f.setTopMargin(2), f.setBottomMargin(11.3); }},
        {"", nullptr},
        {latin, [](F& f) { f.setLeftMargin(30), f.setTextIndent(-12.4), f.setRightMargin(20.2); }},
        {cjk, [](F& f) { f.setAlignment(Qt::AlignHCenter); }},
        {latin, [](F& f) { f.setAlignment(Qt::AlignRight); }, true},
        {latin + cjk, [](F& f) { f.setAlignment(Qt::AlignJustify); }},
        {cjk, [](F& f) { f.setLineHeight(150, F::ProportionalHeight); }},
        {latin, [](F& f) { f.setLineHeight(31.4, F::FixedHeight); }},
        {cjk, [](F& f) { f.setLineHeight(9, F::FixedHeight); }, true},
        {latin, [](F& f) { f.setLineHeight(40, F::MinimumHeight); }, true},
        {cjk, [](F& f) { f.setLineHeight(10.7, F::MinimumHeight); }},
        {"", [](F& f) { f.setBottomMargin(6); }},
    };
    for (double width : {200.0, 333.3, -1.0}) {
        SCOPED_TRACE(width);
        QTextDocument qt, ours;
        auto* layout = new EditorLayout(&ours);
        ours.setDocumentLayout(layout);
        Fill(qt, paragraphs, width);
        Fill(ours, paragraphs, width);
        layout->EnsureThrough(-1);
        ExpectSameLines(qt, ours, *layout);
    }
}

// A chat output grows by paragraphs appended to laid-out text: each lands where the whole text at once puts it,
// whatever margins meet at the join, also after an empty paragraph and when text runs on in the last one.
TEST(EditorLayout, ParagraphsAppendedToLaidOutTextSitWhereTheWholeTextPutsThem) {
    const QString latin = "Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor.";
    const QString cjk = QString::fromUtf8("张三 说(09:05):  你好，第十条消息，看看这个链接再说吧。");
    using F = QTextBlockFormat;
    const std::vector<Paragraph> paragraphs = {
        {cjk, [](F& f) { f.setBottomMargin(4); }},
        {latin, [](F& f) { f.setLeftMargin(13.3), f.setTopMargin(9); }, true},
        {"", nullptr},
        {cjk, [](F& f) { f.setLineHeight(150, F::ProportionalHeight); }},
        {latin, [](F& f) { f.setTopMargin(2), f.setBottomMargin(7); }},
        {cjk, [](F& f) { f.setAlignment(Qt::AlignRight); }, true},
    };
    for (double width : {210.0, -1.0}) {
        SCOPED_TRACE(width);
        QTextDocument qt, ours;
        auto* layout = new EditorLayout(&ours);
        ours.setDocumentLayout(layout);
        Fill(qt, paragraphs, width);
        Prepare(ours);
        ours.setTextWidth(width);
        for (size_t i = 0; i < paragraphs.size(); ++i) {
            Append(ours, paragraphs[i], i == 0);
            layout->EnsureThrough(-1);
        }
        // The last paragraph's text in two pieces, the second typed onto the laid-out first.
        Paragraph tail = paragraphs.back();
        Append(qt, tail, false);
        tail.text = cjk.left(9);
        Append(ours, tail, false);
        layout->EnsureThrough(-1);
        QTextCursor end(&ours);
        end.movePosition(QTextCursor::End);
        end.insertText(cjk.mid(9), ours.lastBlock().charFormat());
        layout->EnsureThrough(-1);
        ExpectSameLines(qt, ours, *layout);
    }
}

}  // namespace
}  // namespace quillo::test
