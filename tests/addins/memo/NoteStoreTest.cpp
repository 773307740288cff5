// The real note keeps its text: saved one second after the last change, when the editor loses the focus and when
// the note stops, in a form that keeps every character and line, and read back by the next start.
#include <QPlainTextEdit>
#include <QTextCursor>

#include <algorithm>

#include "NoteScenes.h"
#include "NoteText.h"
#include "tests/addins/memo/MemoHost.h"
#include "tests/support/QtUiEnvironment.h"

namespace quillo::test {
namespace {

[[maybe_unused]] auto* const g_environment = ::testing::AddGlobalTestEnvironment(new QtUiEnvironment);

class MemoStore : public MemoHost {
protected:
    std::string Stored() const { return Setting("setting", "content"); }
    static std::wstring Text(QPlainTextEdit* editor) { return editor->toPlainText().toStdWString(); }
    // 3,000 Chinese characters in lines of 50, an emoji inside and one at the end.
    static std::wstring LongText() {
        std::wstring text;
        for (int i = 0; i < 3000; ++i) {
            text += static_cast<wchar_t>(0x4E00 + (i * 37) % 20000);
            if (i % 50 == 49) text += L'\n';
            if (i == 1500) text += L'\U0001F600';
        }
        return text + L"\U0001F44D";
    }

    FakeTicks& ticks_ = QtUiEnvironment::Ticks();
};

TEST_F(MemoStore, SavedASecondAfterTheLastChange) {
    QPlainTextEdit* editor = LoadNote();
    ASSERT_TRUE(editor);
    EXPECT_EQ(Text(editor), L"");
    editor->insertPlainText("a");
    ticks_.Advance(600);
    PumpOnce();
    editor->insertPlainText("b");
    ticks_.Advance(memo::kSaveDelayMs - 1);
    PumpOnce();
    EXPECT_EQ(Stored(), "<none>");
    ticks_.Advance(1);
    ASSERT_TRUE(WaitFor([&] { return Stored() == "u8:ab"; })) << Stored();
    // Nothing changed, nothing written again.
    WritePrivateProfileStringA("setting", "content", "u8:elsewhere", ConfigPath().c_str());
    ticks_.Advance(10 * memo::kSaveDelayMs);
    PumpOnce();
    EXPECT_EQ(Stored(), "u8:elsewhere");
}

TEST_F(MemoStore, SavedWhenTheEditorLosesTheFocus) {
    QPlainTextEdit* editor = LoadNote();
    ASSERT_TRUE(editor);
    HWND editorWindow = GetWindow(NoteInput(), GW_CHILD);
    ASSERT_TRUE(editorWindow);
    SetFocus(editorWindow);
    editor->insertPlainText("focus");
    SetFocus(nullptr);
    ASSERT_TRUE(WaitFor([&] { return Stored() == "u8:focus"; })) << Stored();
}

TEST_F(MemoStore, TextWithLinesAndEmojiUnchangedAfterUnloadAndLoad) {
    const std::wstring text = LongText();
    QPlainTextEdit* editor = LoadNote();
    ASSERT_TRUE(editor);
    editor->setPlainText(QString::fromStdWString(text));
    ticks_.Advance(memo::kSaveDelayMs);
    ASSERT_TRUE(WaitFor([&] { return Stored() != "<none>"; }));
    const std::string file = ConfigText();
    EXPECT_TRUE(std::all_of(file.begin(), file.end(), [](char c) { return c > 0; })) << "ASCII only";
    EXPECT_EQ(Wide(memo::DecodeNoteText(Stored())), text);
    Unload();

    editor = LoadNote();
    ASSERT_TRUE(editor);
    EXPECT_TRUE(Text(editor) == text) << "reads back whole";

    // The last change followed at once by Unload: the note saves as it stops.
    editor->moveCursor(QTextCursor::End);
    editor->insertPlainText(QString::fromStdWString(L"\n最后一行\U0001F389"));
    Unload();
    editor = LoadNote();
    ASSERT_TRUE(editor);
    EXPECT_TRUE(Text(editor) == text + L"\n最后一行\U0001F389");
}

TEST_F(MemoStore, TheNoteHoldsAtMostItsLimit) {
    QPlainTextEdit* editor = LoadNote();
    ASSERT_TRUE(editor);
    editor->setPlainText(QString(static_cast<qsizetype>(memo::kNoteLimit + 50), QChar(0x4E2D)));
    EXPECT_EQ(editor->toPlainText().size(), static_cast<qsizetype>(memo::kNoteLimit));
    Unload();
    EXPECT_EQ(Wide(memo::DecodeNoteText(Stored())), std::wstring(memo::kNoteLimit, L'中'));
}

}  // namespace
}  // namespace quillo::test
