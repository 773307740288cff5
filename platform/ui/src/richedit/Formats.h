// The rich edit control's character and paragraph formats: the Windows values as set, kept inside Qt's text
// formats (so Qt merges and splits runs), and the Qt look they give.
#pragma once

#include <QTextBlockFormat>
#include <QTextCharFormat>

#include <string>

#include "richedit.h"

namespace qwin32::richedit {

// Every field of a CHARFORMAT2W; a run always holds a complete record.
struct CharRecord {
    std::wstring face;
    LONG height = 0;  // twips
    DWORD effects = 0;
    LONG offset = 0;
    COLORREF color = 0;
    BYTE charset = 0;
    BYTE pitch = 0;
    WORD weight = FW_NORMAL;
    SHORT spacing = 0;
    COLORREF back = 0;
    LCID lcid = 0;
    SHORT style = 0;
    WORD kerning = 0;
    BYTE underlineType = 0;
    BYTE animation = 0;
    BYTE revAuthor = 0;

    bool operator==(const CharRecord&) const = default;
};

// The mask bits a CHARFORMATW (short) or CHARFORMAT2W record can carry.
DWORD FullMask(bool two);
// The record size a caller gave: 1 for CHARFORMATW, 2 for CHARFORMAT2W, 0 for neither.
int CharFormatKind(UINT cbSize);
// The record with the masked fields of a CHARFORMATW / CHARFORMAT2W applied.
CharRecord Apply(const CharRecord& base, const CHARFORMAT2W& format, bool two);
// Writes the record into a CHARFORMATW / CHARFORMAT2W (cbSize kept) with the mask given.
void Write(const CharRecord& record, DWORD mask, CHARFORMAT2W* format, bool two);
// The mask bits on which two records agree.
DWORD Agreement(const CharRecord& a, const CharRecord& b);

CharRecord ReadRecord(const QTextCharFormat& format);
// The Qt character format that shows the record (its values kept inside it). The last few made on each thread are
// kept, since appended text mostly takes a format used just before.
QTextCharFormat ToQt(const CharRecord& record);

struct ParaRecord {
    LONG startIndent = 0;
    LONG rightIndent = 0;
    LONG offset = 0;
    WORD alignment = PFA_LEFT;
    LONG spaceBefore = 0;
    LONG spaceAfter = 0;
    LONG lineSpacing = 0;
    BYTE lineSpacingRule = 0;
};
ParaRecord ReadPara(const QTextBlockFormat& format);
ParaRecord ApplyPara(const ParaRecord& base, const PARAFORMAT2& format, bool two);
void WritePara(const ParaRecord& record, PARAFORMAT2* format, bool two);
// Sets the record's values and look on the Qt block format.
void StorePara(const ParaRecord& record, QTextBlockFormat* format);

}  // namespace qwin32::richedit
