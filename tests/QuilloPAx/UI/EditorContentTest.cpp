// Reading an editor's content as the chat dialog sends it: one element per run of equal format, each emoticon an
// element of its own in its position's format, runs forming again after it; plain text with shortcuts.
#include <qwin32ui.h>

#include <memory>
#include <string>
#include <vector>

#include "PaxUiTest.h"
#include "RichEdit/HtmlString.h"
#include "RichEdit/ZqRichEdit.h"
#include "tests/support/FakeOleObject.h"
#include "tests/support/ReflectingParent.h"

namespace quillo::test {
namespace {

// Each test gets an empty input editor in a parent window. The fake objects are kept by the
// fixture because the editor only holds references to them.
class PaxEditorContent : public PaxUi {
protected:
    void SetUp() override {
        PaxUi::SetUp();
        parent = std::make_unique<ReflectingParent>(RECT{40, 40, 440, 340});
        RECT rect{10, 10, 310, 210};
        ASSERT_TRUE(input.Create(parent->hwnd, rect, kEditInput));
    }
    void TearDown() override {
        // The editor goes first, while its parent and the objects still exist, since destroying it
        // releases its references to them. Only then can the check for surplus releases see the
        // final state, and only after that may the objects be freed.
        if (input.IsWindow()) input.DestroyWindow();
        parent.reset();
        for (auto& object : objects) EXPECT_FALSE(object->overReleased);
        objects.clear();
        PaxUi::TearDown();
    }
    void Type(const std::wstring& text, const wchar_t* face, COLORREF color, DWORD effects = 0) {
        input.SetSel(-1, -1);
        CHARFORMAT2W cf{};
        cf.cbSize = 116;
        cf.dwMask = CFM_FACE | CFM_COLOR | CFM_SIZE | CFM_BOLD | CFM_ITALIC | CFM_UNDERLINE | CFM_STRIKEOUT;
        wcscpy(cf.szFaceName, face);
        cf.crTextColor = color;
        // Element uses the same height; a different one there would make the expected markup
        // differ.
        cf.yHeight = 200;
        cf.dwEffects = effects;
        // The format is set on the empty selection at the end, so the text inserted next takes it
        // and earlier runs stay as they are.
        input.SetSelectionCharFormat(cf);
        input.ReplaceSel(text.c_str(), FALSE);
    }
    // An embedded object at the end; with a shortcut it stands for that emoticon.
    void Embed(const std::wstring& shortcut) {
        objects.push_back(std::make_unique<FakeOleObject>(std::vector<COLORREF>{RGB(255, 0, 0)},
                                                          FakeOleObject::Pixels(16, 16)));
        FakeOleObject* object = objects.back().get();
        IRichEditOle* ole = nullptr;
        input.SendMessage(EM_GETOLEINTERFACE, 0, reinterpret_cast<LPARAM>(&ole));
        ASSERT_TRUE(ole);
        IOleClientSite* site = nullptr;
        ASSERT_EQ(ole->GetClientSite(&site), S_OK);
        // The key links the two halves: it travels with the inserted object in dwUser and is given
        // to RememberObject with the shortcut, so the editor can find the shortcut for an object
        // it meets.
        const LONG key = input.NextObjectKey();
        REOBJECT r{};
        r.cbStruct = sizeof r;
        r.cp = REO_CP_SELECTION;
        r.poleobj = object;
        r.polesite = site;
        r.dvaspect = DVASPECT_CONTENT;
        r.dwUser = static_cast<DWORD_PTR>(key);
        input.SetSel(-1, -1);
        OleSetContainedObject(object->Unknown(), TRUE);
        ASSERT_EQ(ole->InsertObject(&r), S_OK);
        // Both interfaces were handed out with a reference for the caller, which ends here; the
        // editor keeps its own.
        site->Release();
        ole->Release();
        input.RememberObject(object, key, shortcut);
    }
    // The expected markup comes from the same converter that the editor's module provides, so
    // these tests check where the content is cut into elements, not how an element is written.
    static std::wstring Element(const std::wstring& text, const wchar_t* face, COLORREF color, DWORD effects = 0) {
        CHARFORMAT2W cf{};
        wcscpy(cf.szFaceName, face);
        cf.crTextColor = color;
        cf.yHeight = 200;
        cf.dwEffects = effects;
        return CHtmlString::RunToHtml(text, cf);
    }

    std::unique_ptr<ReflectingParent> parent;
    CZqRichEdit input;
    std::vector<std::unique_ptr<FakeOleObject>> objects;
};

TEST_F(PaxEditorContent, EachRunOfEqualFormatIsOneElementAndTheInputIsCleared) {
    std::wstring markup = L"untouched";
    // An empty input gives false and leaves the caller's string as it was.
    EXPECT_FALSE(input.GetHtmlText(markup));
    EXPECT_EQ(markup, L"untouched");

    Type(L"ab", L"宋体", RGB(255, 0, 0), CFE_BOLD);
    Type(L"c\rd", L"Tahoma", 0);
    ASSERT_TRUE(input.GetHtmlText(markup));
    EXPECT_EQ(markup, Element(L"ab", L"宋体", RGB(255, 0, 0), CFE_BOLD) + Element(L"c\rd", L"Tahoma", 0));
    // A successful read empties the editor and gives it the focus, ready for the next message. The
    // paragraph break inside the second run does not split it.
    EXPECT_EQ(GetWindowTextLengthW(input), 0);
    EXPECT_EQ(GetFocus(), input.m_hWnd);
}

TEST_F(PaxEditorContent, AnEmoticonIsAnElementOfItsOwnAndRunsFormAgainAfterIt) {
    Type(L"你好", L"宋体", 0);
    Embed(L":)");
    Type(L"ab", L"宋体", 0);
    Embed(L"");  // an object that stands for no emoticon adds nothing
    Type(L"c", L"宋体", 0);
    std::wstring plain;
    ASSERT_TRUE(input.GetInputText(plain));
    EXPECT_EQ(plain, L"你好:)abc");
    EXPECT_EQ(input.GetTextWithShortcuts(0, -1), L"你好:)abc");
    // An object takes one position but gives its whole shortcut: positions 1 to 3 are the second
    // character, the emoticon and "a", which read as four characters. The -1 above means up to the
    // end.
    EXPECT_EQ(input.GetTextWithShortcuts(1, 3), L"好:)a");

    std::wstring markup;
    // This has to come after the plain reads, which leave the content in place, because it clears
    // the input. The object without a shortcut does not split the run either, so "ab" and "c" form
    // one element.
    ASSERT_TRUE(input.GetHtmlText(markup));
    EXPECT_EQ(markup, Element(L"你好", L"宋体", 0) + Element(L":)", L"宋体", 0) + Element(L"abc", L"宋体", 0));
    CHtmlString reader;
    reader.ParseHtml(markup);
    std::wstring text;
    THtmlItem item;
    int emoticons = 0;
    while (reader.PopItem(item) == 1) {
        if (item.nType == HTML_ITEM_EMOTION) ++emoticons;
        // Font items carry only the format; all others add their text, which must give the plain
        // text again.
        if (item.nType != HTML_ITEM_FONT) text += item.strText;
    }
    EXPECT_EQ(emoticons, 1);
    EXPECT_EQ(text, L"你好:)abc");
}

TEST_F(PaxEditorContent, AnInputStartingWithAnObjectWithoutShortcutKeepsTheRest) {
    // The object stands at the very first position, where giving no text must not be taken for an
    // empty input or for the end of the content.
    Embed(L"");
    Type(L"xy", L"宋体", 0);
    std::wstring markup;
    ASSERT_TRUE(input.GetHtmlText(markup));
    EXPECT_EQ(markup, Element(L"xy", L"宋体", 0));
    EXPECT_EQ(GetWindowTextLengthW(input), 0);
}

}  // namespace
}  // namespace quillo::test
