// The clipboard over the toolkit's: opening and owning, formats our program sets and how other programs see them,
// what other programs offer (text in both encodings, pictures, file lists) and what they never reach (formats of
// our own), the OLE clipboard, storage media, and CF_HDROP blocks read within their size.
#include <gtest/gtest.h>

#include <QImage>
#include <QUrl>

#include <ole2.h>
#include <qwin32memory.h>
#include <shlobj.h>
#include <winnls.h>

#include "tests/support/ClipboardDoubles.h"
#include "tests/support/QtUiEnvironment.h"

namespace quillo::test {
namespace {

// Drives the Win32 clipboard, OLE and drop-file calls over Qt's clipboard in both directions:
// blocks given to SetClipboardData are read back through QGuiApplication::clipboard(), and
// QMimeData offered through ForeignClipboard is read back through the Win32 calls. The Clipboard
// fixture clears the clipboard after a test and compares the number of live global blocks with the
// count taken before it, so a block that stays behind fails the test. The DropFiles and
// StorageMedia tests work on blocks and media directly, outside that fixture, and release what
// they make themselves.
[[maybe_unused]] auto* const environment = ::testing::AddGlobalTestEnvironment(new QtUiEnvironment);

class Clipboard : public ::testing::Test {
protected:
    void SetUp() override { blocks_ = qwin32::LiveGlobalBlocks(); }
    // The count comes last: clearing the OLE clipboard lets a data object go, and the empty
    // foreign offer then replaces what the test left. Blocks the clipboard still owned would
    // otherwise count as leaks.
    void TearDown() override {
        OleSetClipboard(nullptr);
        ForeignClipboard(new QMimeData);
        EXPECT_EQ(qwin32::LiveGlobalBlocks(), blocks_) << "a global block leaked";
    }
    // CF_TEXT and CF_OEMTEXT are read as bytes, any other number, registered formats included, as
    // wide text. The text is copied out before CloseClipboard because the handle belongs to the
    // clipboard.
    static std::wstring TextOf(UINT format) {
        EXPECT_TRUE(OpenClipboard(nullptr));
        const UINT as = format == CF_TEXT || format == CF_OEMTEXT ? format : CF_UNICODETEXT;
        std::wstring text = qwin32::ReadClipboardText(GetClipboardData(format), as);
        CloseClipboard();
        return text;
    }
    // Replaces the whole content with one format. After a successful SetClipboardData the
    // clipboard owns the handle, so callers pass a fresh one and don't free it. A failed ASSERT
    // leaves this helper but doesn't stop the calling test.
    static void Put(UINT format, HANDLE h) {
        ASSERT_TRUE(OpenClipboard(nullptr));
        ASSERT_TRUE(EmptyClipboard());
        ASSERT_EQ(SetClipboardData(format, h), h);
        ASSERT_TRUE(CloseClipboard());
    }
    static std::vector<UINT> Formats() {
        std::vector<UINT> out;
        for (UINT f = EnumClipboardFormats(0); f; f = EnumClipboardFormats(f)) out.push_back(f);
        return out;
    }
    size_t blocks_ = 0;
};

TEST_F(Clipboard, OneOpenerOwnsWhatItSetsAndNamesGiveTheSameNumber) {
    const UINT a = RegisterClipboardFormatW(kPrivateTextFormat);
    EXPECT_GE(a, 0xC000u);
    EXPECT_EQ(RegisterClipboardFormatW(L"quillo_unicode_html_format_v4"), a);
    EXPECT_NE(RegisterClipboardFormatW(L"Another"), a);
    wchar_t name[64];
    EXPECT_EQ(GetClipboardFormatNameW(a, name, 64), 29);
    EXPECT_EQ(std::wstring(name), kPrivateTextFormat);

    // A refused SetClipboardData leaves the block with the caller, so this one and the orphan
    // below are freed by hand.
    HGLOBAL unset = TextBlock(L"x");
    EXPECT_EQ(SetClipboardData(CF_UNICODETEXT, unset), nullptr) << "not open";
    GlobalFree(unset);
    ASSERT_TRUE(OpenClipboard(nullptr));
    EXPECT_FALSE(OpenClipboard(nullptr)) << "one opener at a time";
    HGLOBAL orphan = TextBlock(L"x");
    EXPECT_EQ(SetClipboardData(CF_UNICODETEXT, orphan), nullptr) << "only after EmptyClipboard";
    GlobalFree(orphan);
    ASSERT_TRUE(EmptyClipboard());
    HGLOBAL first = TextBlock(L"first");
    SetClipboardData(CF_UNICODETEXT, first);
    HGLOBAL second = TextBlock(L"甲\r\n乙");
    SetClipboardData(CF_UNICODETEXT, second);  // replaces and frees the first
    // GlobalSize answers 0 for a freed handle, which is how these tests see that a block is gone.
    EXPECT_EQ(GlobalSize(first), 0u);
    SetClipboardData(a, TextBlock(L"甲\r乙"));
    ASSERT_TRUE(CloseClipboard());
    EXPECT_FALSE(CloseClipboard());

    // The toolkit sees plain text; we get our own handles back and text made in code page 936 with CRLF.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromStdWString(L"甲\n乙"));
    ASSERT_TRUE(OpenClipboard(nullptr));
    EXPECT_EQ(GetClipboardData(CF_UNICODETEXT), second);
    // Both characters take two bytes, so four wide characters become the six bytes BC D7 0D 0A D2
    // D2 and a zero.
    const auto* ansi = static_cast<const char*>(GlobalLock(GetClipboardData(CF_TEXT)));
    EXPECT_EQ(std::string(ansi), "\xbc\xd7\r\n\xd2\xd2");
    GlobalUnlock(GetClipboardData(CF_TEXT));
    CloseClipboard();
    EXPECT_TRUE(IsClipboardFormatAvailable(a));
    // The formats set by hand come first, in the order they were set; the two derived from the
    // wide text follow.
    EXPECT_EQ(Formats(), (std::vector<UINT>{CF_UNICODETEXT, a, CF_TEXT, CF_OEMTEXT}));

    // Emptying frees what we set.
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    CloseClipboard();
    EXPECT_EQ(GlobalSize(second), 0u);
    EXPECT_FALSE(IsClipboardFormatAvailable(CF_UNICODETEXT));
}

TEST_F(Clipboard, AnotherProgramsTextArrivesInBothEncodingsAndItsPrivateFormatsStayInvisible) {
    const UINT own = RegisterClipboardFormatW(kPrivateTextFormat);
    Put(own, TextBlock(L"ours"));
    // The MIME type under which our format travels, offered back by another program with a pointer in it.
    const QStringList ourTypes = QGuiApplication::clipboard()->mimeData()->formats();
    ASSERT_EQ(ourTypes.size(), 1);
    auto* mime = new QMimeData;
    mime->setText(QString::fromStdWString(L"中文\nline"));
    // Taken for a handle of ours, sixteen bytes of 0x41 would be a wild pointer. The type name
    // matches exactly, so the checks below hold only if a foreign offer isn't accepted by its
    // name.
    mime->setData(ourTypes[0], QByteArray(16, '\x41'));
    mime->setData(QStringLiteral("application/x-qt-windows-mime;value=\"612\""), QByteArray(16, '\x41'));
    ForeignClipboard(mime);

    EXPECT_FALSE(IsClipboardFormatAvailable(own));
    EXPECT_FALSE(IsClipboardFormatAvailable(612));
    ASSERT_TRUE(OpenClipboard(nullptr));
    EXPECT_EQ(GetClipboardData(own), nullptr);
    EXPECT_EQ(GetClipboardData(612), nullptr);
    CloseClipboard();
    EXPECT_EQ(TextOf(CF_UNICODETEXT), L"中文\r\nline");
    std::wstring expected = L"中文\r\nline";
    // The length passed leaves out the terminator, so the result is text alone: 4 bytes for two
    // characters, 2 for CRLF, 4 letters, 10 in all.
    std::string gbk(64, '\0');
    gbk.resize(static_cast<size_t>(WideCharToMultiByte(936, 0, expected.data(), static_cast<int>(expected.size()),
                                                       gbk.data(), 64, nullptr, nullptr)));
    ASSERT_TRUE(OpenClipboard(nullptr));
    EXPECT_EQ(std::string(static_cast<const char*>(GlobalLock(GetClipboardData(CF_TEXT)))), gbk);
    GlobalUnlock(GetClipboardData(CF_TEXT));
    EXPECT_EQ(GetClipboardOwner(), nullptr);
    CloseClipboard();
}

TEST_F(Clipboard, BitmapsRoundTripWithTheToolkitsImage) {
    const DWORD gdiBefore = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
    QImage picture(7, 5, QImage::Format_ARGB32);
    // Red follows x and green follows y, up to 180 and 200, so no two pixels match and a flip or a
    // wrong stride would show.
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x) picture.setPixel(x, y, qRgb(x * 30, y * 50, 200));
    Put(CF_BITMAP, qwin32::CreateBitmapFromImage(picture));
    const QImage seen = qvariant_cast<QImage>(QGuiApplication::clipboard()->mimeData()->imageData());
    EXPECT_EQ(seen.convertToFormat(QImage::Format_ARGB32), picture);

    // Another program's picture, as a bitmap and as a packed DIB.
    auto* mime = new QMimeData;
    // Mirrored left to right, this picture differs from the first, so leftover content can't pass
    // for it.
    QImage other = picture.mirrored(true, false);
    mime->setImageData(other);
    ForeignClipboard(mime);
    ASSERT_TRUE(OpenClipboard(nullptr));
    QImage back;
    ASSERT_TRUE(qwin32::BitmapImage(static_cast<HBITMAP>(GetClipboardData(CF_BITMAP)), &back));
    EXPECT_EQ(back, other);
    HGLOBAL dib = GetClipboardData(CF_DIB);
    ASSERT_NE(dib, nullptr);
    // A packed DIB is the header and then the pixels: 40 + 7 * 5 * 4 = 180 bytes at 32 bits a
    // pixel.
    EXPECT_EQ(GlobalSize(dib), sizeof(BITMAPINFOHEADER) + 7 * 5 * 4);
    CloseClipboard();
    ForeignClipboard(new QMimeData);
    EXPECT_FALSE(IsClipboardFormatAvailable(CF_BITMAP));
    EXPECT_EQ(GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS), gdiBefore) << "the clipboard's bitmaps were freed";
}

TEST_F(Clipboard, LocalFilesOfAnotherProgramBecomeOneFileListInOrder) {
    auto* mime = new QMimeData;
    // Of the four URLs the web address has no local path and is left out, which makes three files.
    mime->setUrls({QUrl::fromLocalFile("/tmp/a.txt"), QUrl("https://example.com/x"), QUrl::fromLocalFile("/tmp/文件 b.png"),
                   QUrl::fromLocalFile("/tmp/c")});
    ForeignClipboard(mime);
    EXPECT_EQ(Formats(), (std::vector<UINT>{CF_HDROP}));
    ASSERT_TRUE(OpenClipboard(nullptr));
    auto drop = static_cast<HDROP>(GetClipboardData(CF_HDROP));
    ASSERT_EQ(DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0), 3u);
    std::vector<std::wstring> files;
    for (UINT i = 0; i < 3; ++i) {
        wchar_t path[MAX_PATH];
        DragQueryFileW(drop, i, path, MAX_PATH);
        // Names are copied while the clipboard is open. The HDROP belongs to it, so there is no
        // DragFinish here.
        files.push_back(path);
    }
    CloseClipboard();
    EXPECT_EQ(files, (std::vector<std::wstring>{L"/tmp/a.txt", L"/tmp/文件 b.png", L"/tmp/c"}));

    // Our own file list reaches the toolkit as file URLs.
    Put(CF_HDROP, qwin32::MakeDropFiles({L"/tmp/x", L"/tmp/y"}, POINT{0, 0}, false));
    const auto urls = QGuiApplication::clipboard()->mimeData()->urls();
    ASSERT_EQ(urls.size(), 2);
    EXPECT_EQ(urls[1].toLocalFile(), QStringLiteral("/tmp/y"));
}

TEST(DropFiles, PathsLongerThanMaxPathAreReportedWholeAndCutSafely) {
    const std::wstring longPath = L"/tmp/" + std::wstring(300, L'长');
    HGLOBAL block = qwin32::MakeDropFiles({L"/tmp/a", longPath}, POINT{12, 34}, false);
    auto drop = static_cast<HDROP>(block);
    EXPECT_EQ(DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0), 2u);
    EXPECT_EQ(DragQueryFileW(drop, 1, nullptr, 0), longPath.size());
    std::vector<wchar_t> buffer(MAX_PATH + 8, L'#');
    // The path has 5 + 300 = 305 characters. With room for 260, 259 are copied and the zero lands
    // at index 259, so index 260 must still hold the filler.
    EXPECT_EQ(DragQueryFileW(drop, 1, buffer.data(), MAX_PATH), MAX_PATH - 1u);
    EXPECT_EQ(std::wstring(buffer.data()), longPath.substr(0, MAX_PATH - 1));
    EXPECT_EQ(buffer[MAX_PATH], L'#') << "nothing past the buffer";
    // Index 2 is past the last file. A real buffer with capacity 0 also gives 0, whereas the null
    // buffer above gives the length.
    EXPECT_EQ(DragQueryFileW(drop, 2, buffer.data(), MAX_PATH), 0u);
    EXPECT_EQ(DragQueryFileW(drop, 0, buffer.data(), 0), 0u);
    POINT p{};
    EXPECT_TRUE(DragQueryPoint(drop, &p));
    EXPECT_EQ(p.x, 12);
    EXPECT_EQ(p.y, 34);
    // The HDROP is the global block itself, so DragFinish frees it and no GlobalFree may follow.
    DragFinish(drop);
    EXPECT_EQ(GlobalSize(block), 0u);
}

TEST(DropFiles, MalformedBlocksReadAsNoFilesAndUnterminatedTextAsEmpty) {
    // Lays out a head with the list offset and encoding flag of the case, then raw list bytes,
    // then extra zeros. No terminator is added unless the case asks for one.
    auto block = [](DWORD offset, BOOL wide, const std::string& tail, size_t extra = 0) {
        DROPFILES head{offset, {0, 0}, FALSE, wide};
        std::string bytes(reinterpret_cast<const char*>(&head), sizeof head);
        bytes += tail;
        bytes.append(extra, '\0');
        return BlockOf(bytes.data(), bytes.size());
    };
    const std::wstring w = L"/a";
    // wchar_t takes four bytes here, so this path is 8 bytes without its zero. In the rows below,
    // 4 zero bytes end the path but not the list, 6 leave half a character over, and 8 end both,
    // which makes one file.
    const std::string wideA(reinterpret_cast<const char*>(w.c_str()), w.size() * sizeof(wchar_t));
    // Each row's block is freed by the loop after its query. The row with offset 4 has a properly
    // ended list, so the offset into the head is what must be rejected.
    struct Case {
        const char* what;
        HGLOBAL h;
        UINT files;
    } cases[] = {
        {"shorter than its head", BlockOf("\x14\0\0", 3), 0},
        {"list beyond the block", block(4096, TRUE, ""), 0},
        {"list inside the head", block(4, TRUE, wideA, 8), 0},
        {"wide path without terminator", block(sizeof(DROPFILES), TRUE, wideA), 0},
        {"wide path, no list terminator", block(sizeof(DROPFILES), TRUE, wideA + std::string(4, '\0')), 0},
        {"half a wide character", block(sizeof(DROPFILES), TRUE, wideA + std::string(6, '\0')), 0},
        {"well formed wide", block(sizeof(DROPFILES), TRUE, wideA + std::string(8, '\0')), 1},
        {"ansi without terminator", block(sizeof(DROPFILES), FALSE, "/x"), 0},
        {"ansi in code page 936", block(sizeof(DROPFILES), FALSE, std::string("/\xd6\xd0\0\0", 5)), 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DragQueryFileW(static_cast<HDROP>(c.h), 0xFFFFFFFF, nullptr, 0), c.files) << c.what;
        GlobalFree(c.h);
    }
    // Built anew because the loop freed its twin. D6 D0 decode to one character, so three bytes
    // give a path of two.
    HGLOBAL ansi = block(sizeof(DROPFILES), FALSE, std::string("/\xd6\xd0\0\0", 5));
    wchar_t path[8];
    DragQueryFileW(static_cast<HDROP>(ansi), 0, path, 8);
    EXPECT_EQ(std::wstring(path), L"/中");
    GlobalFree(ansi);

    // The three characters fill the block exactly, so looking for a zero any further would read
    // past its end.
    HGLOBAL unterminated = BlockOf(L"abc", 3 * sizeof(wchar_t));
    EXPECT_EQ(qwin32::ReadClipboardText(unterminated, CF_UNICODETEXT), L"");
    GlobalFree(unterminated);
    HGLOBAL bytes = BlockOf("abc", 3);
    EXPECT_EQ(qwin32::ReadClipboardText(bytes, CF_TEXT), L"") << "no zero byte within the block";
    GlobalFree(bytes);
    // A lone surrogate and a value above 0x10FFFF each turn into one U+FFFD, and the letter before
    // them stays.
    const wchar_t bad[] = {L'a', static_cast<wchar_t>(0xD800), static_cast<wchar_t>(0x7FFFFFFF), 0};
    HGLOBAL odd = BlockOf(bad, sizeof bad);
    EXPECT_EQ(qwin32::ReadClipboardText(odd, CF_UNICODETEXT), L"a\xFFFD\xFFFD");
    GlobalFree(odd);
}

TEST_F(Clipboard, OleClipboardRendersTheObjectAndKeepsItWhileItsContentStays) {
    const CLIPFORMAT own = static_cast<CLIPFORMAT>(RegisterClipboardFormatW(kPrivateTextFormat));
    {
        // Lives on the stack with one reference of its own, so the clipboard's hold shows as 2 and
        // has to be given back before this scope ends.
        FakeDataObject data;
        data.AddText(own, L"a\rb");
        data.AddText(CF_UNICODETEXT, L"a\r\nb");
        ASSERT_EQ(OleSetClipboard(&data), S_OK);
        EXPECT_EQ(data.count.refs, 2);
        EXPECT_EQ(OleIsCurrentClipboard(&data), S_OK);
        IDataObject* got = nullptr;
        ASSERT_EQ(OleGetClipboard(&got), S_OK);
        // While our object is current the same pointer comes back, with a reference the caller
        // must release.
        EXPECT_EQ(got, &data);
        got->Release();
        EXPECT_EQ(TextOf(own), L"a\rb");
        EXPECT_EQ(TextOf(CF_UNICODETEXT), L"a\r\nb");

        // Another program takes the clipboard: the object is let go, the clipboard's content is wrapped instead.
        auto* mime = new QMimeData;
        mime->setText(QStringLiteral("theirs"));
        ForeignClipboard(mime);
        EXPECT_EQ(OleIsCurrentClipboard(&data), S_FALSE);
        EXPECT_EQ(data.count.refs, 1);
        ASSERT_EQ(OleGetClipboard(&got), S_OK);
        FORMATETC f{CF_UNICODETEXT, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
        EXPECT_EQ(got->QueryGetData(&f), S_OK);
        // The foreign offer has plain text and nothing under our private number, so the wrapper
        // has to refuse this query.
        FORMATETC p{own, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
        EXPECT_NE(got->QueryGetData(&p), S_OK);
        STGMEDIUM m{};
        ASSERT_EQ(got->GetData(&f, &m), S_OK);
        EXPECT_EQ(qwin32::ReadClipboardText(m.hGlobal, CF_UNICODETEXT), L"theirs");
        ReleaseStgMedium(&m);
        got->Release();

        // Flushing keeps the content and lets the object go.
        ASSERT_EQ(OleSetClipboard(&data), S_OK);
        // Afterwards the text must come from the clipboard's own storage: the reference is gone,
        // and the object itself disappears at the end of this scope.
        ASSERT_EQ(OleFlushClipboard(), S_OK);
        EXPECT_EQ(data.count.refs, 1);
        EXPECT_EQ(OleIsCurrentClipboard(&data), S_FALSE);
        EXPECT_EQ(TextOf(CF_UNICODETEXT), L"a\r\nb");
        EXPECT_FALSE(data.count.overReleased);
    }
}

TEST(StorageMedia, ReleaseHonoursTheReleaseInterfaceAndDuplicatesAreIndependent) {
    FakeDataObject owner;  // any counted object serves as the release interface
    HGLOBAL block = TextBlock(L"kept");
    STGMEDIUM m{};
    m.tymed = TYMED_HGLOBAL;
    m.hGlobal = block;
    m.pUnkForRelease = &owner;
    // This is the reference ReleaseStgMedium drops, taking the count from 1 to 2 and back to 1.
    owner.AddRef();
    ReleaseStgMedium(&m);
    EXPECT_EQ(owner.count.refs, 1);
    EXPECT_EQ(GlobalSize(block), (5u) * sizeof(wchar_t)) << "the owner's block is not freed";
    EXPECT_EQ(m.tymed, static_cast<DWORD>(TYMED_NULL));

    HGLOBAL copy = static_cast<HGLOBAL>(OleDuplicateData(block, CF_UNICODETEXT, 0));
    ASSERT_NE(copy, block);
    EXPECT_EQ(BlockBytes(copy), BlockBytes(block));
    // The same block again, now without a release interface: this time ReleaseStgMedium frees it,
    // and the duplicate must still read in full.
    m = STGMEDIUM{};
    m.tymed = TYMED_HGLOBAL;
    m.hGlobal = block;
    ReleaseStgMedium(&m);
    EXPECT_EQ(GlobalSize(block), 0u);
    EXPECT_EQ(qwin32::ReadClipboardText(copy, CF_UNICODETEXT), L"kept");
    GlobalFree(copy);

    const DWORD gdiBefore = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
    QImage picture(3, 2, QImage::Format_ARGB32);
    picture.fill(qRgb(1, 2, 3));
    HBITMAP bitmap = qwin32::CreateBitmapFromImage(picture);
    auto twin = static_cast<HBITMAP>(OleDuplicateData(bitmap, CF_BITMAP, 0));
    // The original goes first, so the twin passes only with pixels of its own.
    DeleteObject(bitmap);
    QImage back;
    ASSERT_TRUE(qwin32::BitmapImage(twin, &back));
    EXPECT_EQ(back, picture);
    m = STGMEDIUM{};
    m.tymed = TYMED_GDI;
    m.hBitmap = twin;
    ReleaseStgMedium(&m);
    EXPECT_EQ(GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS), gdiBefore);

    // The platform's data object: copies out, enumerates in order, answers queries by format and medium.
    IDataObject* data = qwin32::NewDataObject();
    FORMATETC f{CF_UNICODETEXT, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    m = STGMEDIUM{};
    m.tymed = TYMED_HGLOBAL;
    m.hGlobal = TextBlock(L"x");
    // With FALSE the medium stays the caller's and is released at once, so the text read near the
    // end can't come from this block.
    ASSERT_EQ(data->SetData(&f, &m, FALSE), S_OK);  // a copy is kept
    ReleaseStgMedium(&m);
    FORMATETC asGdi{CF_UNICODETEXT, nullptr, DVASPECT_CONTENT, -1, TYMED_GDI};
    EXPECT_EQ(data->QueryGetData(&asGdi), DV_E_TYMED);
    FORMATETC other{CF_TEXT, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    EXPECT_EQ(data->QueryGetData(&other), DV_E_FORMATETC);
    IEnumFORMATETC* formats = nullptr;
    ASSERT_EQ(data->EnumFormatEtc(DATADIR_GET, &formats), S_OK);
    FORMATETC out[2];
    // Asking for two without a counter must not move the position: the next call still finds the
    // single entry.
    EXPECT_EQ(formats->Next(2, out, nullptr), S_FALSE) << "two without a count to fill";
    ULONG got = 0;
    EXPECT_EQ(formats->Next(2, out, &got), S_FALSE);
    EXPECT_EQ(got, 1u);
    EXPECT_EQ(out[0].cfFormat, CF_UNICODETEXT);
    formats->Reset();
    EXPECT_EQ(formats->Skip(1), S_OK);
    EXPECT_EQ(formats->Skip(1), S_FALSE);
    formats->Release();
    ASSERT_EQ(data->GetData(&f, &m), S_OK);
    EXPECT_EQ(qwin32::ReadClipboardText(m.hGlobal, CF_UNICODETEXT), L"x");
    ReleaseStgMedium(&m);
    EXPECT_EQ(data->Release(), 0u);
}

}  // namespace
}  // namespace quillo::test
