// What the editors' callback takes in and gives out: a copy puts the text with shortcuts in the private format and
// as CF_UNICODETEXT; another program's text is pasted plain, in the current format, with emoticons and cut to the
// limit; a bitmap alone is accepted and never taken in; dropped files reach the parent at full length; a contact
// dragged from a contact tree reaches it only from editors that take contact drops.
#include <QMimeData>
#include <QUrl>

#include <qwin32ui.h>
#include <quilloui.h>
#include <qquilloui.h>

#include <memory>
#include <string>
#include <vector>

#include "PaxUiTest.h"
#include "RichEdit/RichEditOleCallback.h"
#include "RichEdit/ZqRichEdit.h"
#include "tests/support/ClipboardDoubles.h"
#include "tests/support/FakeGifviewControl.h"
#include "tests/support/ReflectingParent.h"
#include "tests/support/UiEventRecorder.h"
#include "tests/support/fakezq/RecordingUiModules.h"

namespace quillo::test {
namespace {

// The 22330 and 22329 messages the editors send their parent: "file <path>" and "contact <id>".
std::vector<std::wstring>* g_dropped = nullptr;
// The window procedure that RecordDrops replaced; each message is passed on to it.
WNDPROC g_parentProc = nullptr;

// Notes the two drop messages and then lets the parent handle them like any other, so reflection
// keeps working. The path is copied into the list at once, so the record does not depend on the
// sender's buffer.
LRESULT CALLBACK RecordDrops(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (g_dropped && message == CRichEditOleCallbackImpl::kDroppedFile)
        g_dropped->push_back(L"file " + std::wstring(reinterpret_cast<const wchar_t*>(wParam)));
    if (g_dropped && message == CRichEditOleCallbackImpl::kDroppedContact)
        g_dropped->push_back(L"contact " + std::to_wstring(static_cast<int>(wParam)));
    return CallWindowProcW(g_parentProc, hwnd, message, wParam, lParam);
}

// The contacts module knows one contact node: the one the test dragged.
class OneContactModule : public RecordingUiModules {
public:
    HTREEITEM contactNode = nullptr;
    // Any other node, such as the group row, gives 0, which stands for no contact.
    int32_t DraggedContactId(ns_quillo_ui::itree* tree, HTREEITEM node) override {
        return tree != nullptr && node == contactNode ? 4242 : 0;
    }
};

// Holds the editors, their subclassed parent and the list of what was dropped on it. Tests reach
// the callback in two ways: through the control, by copy, paste or a real drag, and directly
// through Callback and Query, where the exact result codes can be compared.
class PaxEditorExchange : public PaxUi {
protected:
    void SetUp() override {
        PaxUi::SetUp();
        gifview = std::make_unique<FakeGifviewRegistration>();
        parent = std::make_unique<ReflectingParent>(RECT{40, 40, 440, 340});
        // Set before the procedure is swapped, so that no drop message can arrive without a list
        // to go to.
        g_dropped = &dropped;
        g_parentProc = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrW(parent->hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&RecordDrops)));
    }
    void TearDown() override {
        // The clipboard lets go of its data object while the editors and the parent still exist.
        OleSetClipboard(nullptr);
        editors.clear();
        parent.reset();
        // Cleared only after the parent is gone, since its window still runs RecordDrops while it
        // is destroyed.
        g_dropped = nullptr;
        EXPECT_EQ(gifview->Held(), 0u);
        gifview.reset();
        PaxUi::TearDown();
    }
    CZqRichEdit& MakeEditor(int kind, bool contactDrops = false) {
        editors.push_back(std::make_unique<CZqRichEdit>());
        // Set before Create, so the choice is already known when the control is built.
        editors.back()->SetAcceptContactDrop(contactDrops);
        RECT rect{10, 10, 310, 210};
        EXPECT_TRUE(editors.back()->Create(parent->hwnd, rect, kind));
        return *editors.back();
    }
    static std::wstring Text(HWND window) {
        std::wstring text(static_cast<size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
        text.resize(static_cast<size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
        return text;
    }
    // The clipboard's text in a format; "(none)" when it does not offer it.
    static std::wstring ClipboardText(CLIPFORMAT format) {
        IDataObject* data = nullptr;
        if (FAILED(OleGetClipboard(&data)) || data == nullptr) return L"(no clipboard)";
        // Asks for the whole content in global memory; an index of -1 means all of it.
        FORMATETC request{format, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
        STGMEDIUM medium{};
        std::wstring text = L"(none)";
        if (SUCCEEDED(data->GetData(&request, &medium))) {
            // Both formats carry UTF-16 text, so the private one is read as CF_UNICODETEXT too.
            // The text is copied out before the medium is released, which frees the memory behind
            // it.
            text = qwin32::ReadClipboardText(medium.hGlobal, CF_UNICODETEXT);
            ReleaseStgMedium(&medium);
        }
        data->Release();
        return text;
    }
    static CLIPFORMAT PrivateFormat() {
        // Registering a name again returns the same number, so the test gets the identifier that
        // the editor uses.
        return static_cast<CLIPFORMAT>(RegisterClipboardFormatW(kPrivateTextFormat));
    }
    // A callback of the editor's own kind, held for the test.
    struct Callback {
        explicit Callback(CZqRichEdit& editor) : object(new CRichEditOleCallbackImpl(&editor)) {
            // This reference is the one the destructor gives back, so the object lives exactly as
            // long as its holder.
            object->AddRef();
            object->SetAcceptContactDrop(editor.AcceptsContactDrop() ? 1 : 0);
        }
        ~Callback() { object->Release(); }
        CRichEditOleCallbackImpl* operator->() const { return object; }
        CRichEditOleCallbackImpl* object;
    };
    // Asks as a drop would. With really FALSE the callback only says whether it would accept the
    // data; with TRUE it also acts on it. A fresh callback for each question means that no answer
    // can depend on an earlier one.
    HRESULT Query(CZqRichEdit& editor, IDataObject* data, BOOL really) {
        Callback callback(editor);
        CLIPFORMAT format = 0;
        return callback->QueryAcceptData(data, &format, RECO_DROP, really, nullptr);
    }

    std::unique_ptr<FakeGifviewRegistration> gifview;
    std::unique_ptr<ReflectingParent> parent;
    std::vector<std::unique_ptr<CZqRichEdit>> editors;
    std::vector<std::wstring> dropped;
};

TEST_F(PaxEditorExchange, ACopyOfTextAndTwoEmoticonsGivesBothFormatsWithShortcuts) {
    CZqRichEdit& input = MakeEditor(kEditInput);
    input.ReplaceSel(L"你好:)a\rb:(", FALSE);
    input.ConvertEmoticonsToEnd(0, false);
    ASSERT_EQ(input.GetImageCount(), 2u);
    // Each emoticon is one character in the control and comes back as its two-character shortcut,
    // so the text reads as it was entered.
    ASSERT_EQ(input.GetTextWithShortcuts(0, -1), L"你好:)a\rb:(");
    input.SetSel(0, -1);
    input.SendMessage(WM_COPY, 0, 0);
    // The private format keeps the control's single "\r", while CF_UNICODETEXT carries the "\r\n"
    // that other programs expect.
    EXPECT_EQ(ClipboardText(PrivateFormat()), L"你好:)a\rb:(");
    EXPECT_EQ(ClipboardText(CF_UNICODETEXT), L"你好:)a\r\nb:(");

    // A copy from the read-only transcript too; a part of the text gives that part.
    CZqRichEdit& output = MakeEditor(kEditOutput);
    output.ReplaceSel(L"x:)y", FALSE);
    output.ConvertEmoticonsToEnd(0, false);
    // After the conversion the text is "x", an object and "y", so 1 to 3 covers the emoticon and
    // the letter after it.
    output.SetSel(1, 3);
    output.SendMessage(WM_COPY, 0, 0);
    EXPECT_EQ(ClipboardText(CF_UNICODETEXT), L":)y");

    // What the callback answers itself: a copy only, never of an empty selection; the object it hands out lists
    // both formats and is the caller's alone.
    Callback callback(input);
    CHARRANGE all{0, -1};
    // A value that must not be followed. The loop uses data only in the case that expects S_OK,
    // where the callback has to have replaced it.
    IDataObject* data = reinterpret_cast<IDataObject*>(1);
    struct Case {
        DWORD reco;
        bool empty;
        HRESULT answer;
    };
    for (const Case& c : {Case{RECO_CUT, false, E_NOTIMPL}, Case{RECO_DRAG, false, E_NOTIMPL},
                          Case{RECO_COPY, true, E_FAIL}, Case{RECO_COPY, false, S_OK}}) {
        SCOPED_TRACE(c.reco);
        // Equal ends make an empty selection, a caret at 2; 0 and -1 select everything.
        input.SetSel(c.empty ? 2 : 0, c.empty ? 2 : -1);
        EXPECT_EQ(callback->GetClipboardData(&all, c.reco, &data), c.answer);
        if (c.answer != S_OK) continue;
        ASSERT_TRUE(data);
        IEnumFORMATETC* formats = nullptr;
        ASSERT_EQ(data->EnumFormatEtc(DATADIR_GET, &formats), S_OK);
        FORMATETC listed[3] = {};
        ULONG fetched = 0;
        // Asks for one format more than there should be: S_FALSE with two fetched shows that the
        // list ends there.
        EXPECT_EQ(formats->Next(3, listed, &fetched), S_FALSE);
        ASSERT_EQ(fetched, 2u);
        EXPECT_EQ(listed[0].cfFormat, PrivateFormat());
        EXPECT_EQ(listed[1].cfFormat, CF_UNICODETEXT);
        formats->Release();
        // A count of 0 shows that neither the callback nor the editor kept a reference to the
        // object.
        EXPECT_EQ(data->Release(), 0u);
    }
}

TEST_F(PaxEditorExchange, AnotherProgramsRichTextIsPastedPlainInTheCurrentFormatWithEmoticonsAndCut) {
    CZqRichEdit& input = MakeEditor(kEditInput);
    input.SetTextLimit(12, false);
    input.ReplaceSel(L"[old]", FALSE);
    // Everything is made red, the brackets included, so that the current format at the place of
    // the paste is known.
    input.SetSel(0, -1);
    CHARFORMAT2W red{};
    red.cbSize = sizeof red;
    red.dwMask = CFM_COLOR;
    red.crTextColor = RGB(255, 0, 0);
    input.SetSelectionCharFormat(red);
    // Selects "old" between the brackets, which the paste has to replace while the brackets stay.
    input.SetSel(1, 4);

    auto* mime = new QMimeData;
    mime->setHtml(QStringLiteral("<b style=\"color:blue\">粗体</b>:)<i>斜体很长很长很长很长</i>"));
    mime->setText(QStringLiteral("粗体:)斜体很长很长很长很长"));
    ForeignClipboard(mime);
    // The limit is applied before the emoticon is made. The two brackets leave room for 10
    // characters: two, the two of ":)", and six more. Together that is 12, and the shortcut then
    // shrinks to one object, so 11 characters remain.
    input.SendMessage(WM_PASTE, 0, 0);
    // The selection went, ":)" became an emoticon and the text stopped at the limit of 12.
    EXPECT_EQ(Text(input), L"[粗体\xFFFC斜体很长很长]");
    // Position 1 was bold and blue in the source and position 5 was italic; both must have taken
    // the editor's red and neither style.
    for (LONG at : {1, 5}) {
        input.SetSel(at, at + 1);
        CHARFORMAT2W format{};
        input.GetSelectionCharFormat(format);
        EXPECT_EQ(format.crTextColor, RGB(255, 0, 0)) << at;
        EXPECT_FALSE(format.dwEffects & (CFE_BOLD | CFE_ITALIC)) << at;
    }
    EXPECT_TRUE(dropped.empty());
}

TEST_F(PaxEditorExchange, ABitmapAloneIsAcceptedButNeverTakenIn) {
    CZqRichEdit& input = MakeEditor(kEditInput);
    input.ReplaceSel(L"ab", FALSE);
    FakeDataObject bitmap;
    bitmap.bitmap = CreateBitmap(4, 4, 1, 32, nullptr);
    // The question alone is answered with S_FALSE, and the request to really take the data with
    // E_NOTIMPL, so the control gets no picture from it.
    EXPECT_EQ(Query(input, &bitmap, FALSE), S_FALSE);
    EXPECT_EQ(Query(input, &bitmap, TRUE), E_NOTIMPL);
    // The object lives on the stack, so the clipboard has to be emptied again before this test
    // returns.
    ASSERT_EQ(OleSetClipboard(&bitmap), S_OK);
    input.SendMessage(WM_PASTE, 0, 0);
    EXPECT_EQ(Text(input), L"ab");

    FakeDataObject nothing;
    nothing.Add(CF_TEXT, "ansi");
    // Text in CF_TEXT alone is not among the formats the callback takes.
    EXPECT_EQ(Query(input, &nothing, FALSE), DV_E_FORMATETC);
    EXPECT_EQ(Query(input, nullptr, TRUE), E_INVALIDARG);
    OleSetClipboard(nullptr);
    // Only the test's own reference is left after the queries, the paste and the emptied
    // clipboard.
    EXPECT_EQ(bitmap.count.refs, 1);
    EXPECT_FALSE(bitmap.count.overReleased);
}

TEST_F(PaxEditorExchange, DroppedFilesReachTheParentOneMessageEachWithTheirWholePaths) {
    CZqRichEdit& input = MakeEditor(kEditInput);
    std::vector<std::wstring> paths;
    QList<QUrl> urls;
    for (wchar_t letter : {L'a', L'b', L'c'}) {
        // Five characters, 290 letters and seven more give 302, well above the classic MAX_PATH of
        // 260, so a fixed buffer of that size would show as a cut path. A different letter for
        // each file also exposes a repeated or swapped one.
        std::wstring path = L"/tmp/" + std::wstring(290, letter) + L"/文件.txt";
        ASSERT_GE(path.size(), 300u);
        paths.push_back(path);
        urls.push_back(QUrl::fromLocalFile(QString::fromStdWString(path)));
    }
    QMimeData mime;
    mime.setUrls(urls);
    RECT screen{};
    input.GetWindowRect(&screen);
    const POINT at{screen.left + 20, screen.top + 20};
    EXPECT_NE(SendQtDrag(input.m_hWnd, mime, at, true), Qt::IgnoreAction);
    ASSERT_EQ(dropped.size(), 3u);
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(dropped[i], L"file " + paths[i]);
    // The paths go to the parent and must not also be pasted as text.
    EXPECT_EQ(Text(input), L"");
}

TEST_F(PaxEditorExchange, AContactDraggedFromAContactTreeReachesOnlyEditorsThatTakeContactDrops) {
    OneContactModule contacts;
    ns_quillo_ui::iwindow* w = Make(Window("<control kind=\"tree\" id=\"1\" rect=\"0,0,200,200\"/>", 260, 200));
    Show(w, 500, 100);
    ns_quillo_ui::itree* tree = Find(w, 1)->get_tree();
    ns_quillo_ui::tree_insert row;
    row.text = L"好友";
    row.style = ns_quillo_ui::kTreeGroupRow;
    const HTREEITEM group = tree->insert_item(row, TVI_ROOT, TVI_LAST);
    row.text = L"张三";
    row.style = 0;
    contacts.contactNode = tree->insert_item(row, group, TVI_LAST);
    tree->expand(group, true);
    auto& allow = Rec("tree");
    Find(w, 1)->get_event_source()->add_callback(&allow);
    // The tree asks its listener before a drag starts; writing 1 through lparam allows it.
    allow.action = [](unsigned message, WPARAM, LPARAM lparam, int&, ns_quillo_ui::icontrol*) {
        if (message == ns_quillo_ui::kEventTreeDrag) *reinterpret_cast<int*>(lparam) = 1;
    };
    std::vector<std::string> drags;
    // Keeps the bytes that a drag would carry in place of starting one, so they can be offered to
    // the editors later.
    qquilloui::SetDragStarter([&](const std::wstring&, const std::string& bytes) { drags.push_back(bytes); });
    // The starter refers to the local list of drags. This guard is declared after that list and so
    // runs before it is destroyed, also when an ASSERT leaves the test early.
    struct Reset {
        ~Reset() { qquilloui::SetDragStarter(nullptr); }
    } reset;
    // Presses in the middle of the row's height, 60 pixels from its left edge, and moves far
    // enough to count as a drag. The row's rectangle is in client coordinates and the input needs
    // screen coordinates.
    auto dragFrom = [&](HTREEITEM node) {
        RECT r{};
        ASSERT_TRUE(tree->get_item_rect(node, &r));
        POINT p{r.left + 60, (r.top + r.bottom) / 2};
        ClientToScreen(w->get_hwnd(), &p);
        input.Drag(p, POINT{p.x + 30, p.y + 40});
    };
    dragFrom(contacts.contactNode);
    dragFrom(group);
    ASSERT_EQ(drags.size(), 2u);
    const CLIPFORMAT treeFormat = static_cast<CLIPFORMAT>(RegisterClipboardFormatW(ns_quillo_ui::kTreeDragFormat));

    CZqRichEdit& takes = MakeEditor(kEditInput, true);
    CZqRichEdit& refuses = MakeEditor(kEditInput, false);
    FakeDataObject contact;
    contact.Add(treeFormat, drags[0]);
    EXPECT_EQ(Query(refuses, &contact, FALSE), DV_E_FORMATETC);
    EXPECT_EQ(Query(takes, &contact, FALSE), S_FALSE);
    // The answer is the same 2 for the contact, the group row and the made-up bytes, so the result
    // code does not tell them apart; only the list of messages to the parent does.
    EXPECT_EQ(Query(takes, &contact, TRUE), 2);
    FakeDataObject groupRow;
    groupRow.Add(treeFormat, drags[1]);
    EXPECT_EQ(Query(takes, &groupRow, TRUE), 2);
    FakeDataObject forged;
    // Eight bytes that no tree produced; they must not lead to any node.
    forged.Add(treeFormat, std::string(8, '\x01'));
    EXPECT_EQ(Query(takes, &forged, TRUE), 2);
    EXPECT_EQ(dropped, (std::vector<std::wstring>{L"contact 4242"})) << "only the contact node names a contact";
    EXPECT_EQ(Text(takes), L"");
    // The tree closed: its drag names nothing any more.
    factory->destroy_window(w, 1);
    // Lets the messages still waiting after the window's end run before the old bytes are offered
    // again.
    InputScript::Pump();
    // The very bytes that named contact 4242 above now find no tree, so the list keeps its single
    // entry.
    EXPECT_EQ(Query(takes, &contact, TRUE), 2);
    EXPECT_EQ(dropped.size(), 1u);
    for (FakeDataObject* data : {&contact, &groupRow, &forged}) EXPECT_EQ(data->count.refs, 1);
}

}  // namespace
}  // namespace quillo::test
