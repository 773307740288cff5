// The standard dialogs: answered by the handler they fill the caller's structures as the flags say (must-exist
// checks, overwrite prompts, default extensions, filter index, small buffers, size limits and effects of fonts, the
// folder item list); off the UI thread with nobody to ask they answer cancel; on it without a handler Qt's own file,
// folder and font dialogs and message boxes are shown, filled and accepted through QTest, and their answers arrive.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFontDialog>
#include <QIntValidator>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <commdlg.h>
#include <objbase.h>
#include <qwin32.h>
#include <qwin32ui.h>
#include <shlobj.h>
#include <windows.h>

#include "tests/support/InputScript.h"
#include "tests/support/QtUiEnvironment.h"

namespace quillo::test {
namespace {

namespace fs = std::filesystem;
using qwin32::StandardDialogAnswer;
using qwin32::StandardDialogRequest;

StandardDialogAnswer Files(std::vector<std::wstring> paths, int filterIndex = 0) {
    StandardDialogAnswer a;
    a.accepted = true;
    a.paths = std::move(paths);
    a.filterIndex = filterIndex;
    return a;
}

class StandardDialogs : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "quillo-dialogs-XXXXXX").string();
        ASSERT_TRUE(::mkdtemp(pattern.data()));
        dir = pattern;
        dirW = dir.wstring();
        std::ofstream(dir / "there.png") << "x";
        qwin32::SetMessageBoxHandler([this](HWND, const std::wstring& text, const std::wstring&, UINT type) {
            boxes.push_back(text);
            return (type & MB_TYPEMASK) == MB_YESNO ? boxAnswer : IDOK;
        });
    }
    void TearDown() override {
        qwin32::SetStandardDialogHandler(nullptr);
        qwin32::SetMessageBoxHandler(nullptr);
        InputScript::Pump();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    // Each request is kept; the answers are given in turn, then cancel.
    void Answer(std::vector<StandardDialogAnswer> answers) {
        auto next = std::make_shared<size_t>(0);
        qwin32::SetStandardDialogHandler([this, answers, next](const StandardDialogRequest& r) {
            requests.push_back(r);
            return *next < answers.size() ? answers[(*next)++] : StandardDialogAnswer{};
        });
    }
    std::wstring P(const std::string& name) const { return (dir / name).wstring(); }

    fs::path dir;
    std::wstring dirW;
    std::vector<StandardDialogRequest> requests;
    std::vector<std::wstring> boxes;
    int boxAnswer = IDYES;
};

// Four filters, as the screen capture's save dialog has them.
const wchar_t kFilters[] = L"PNG (*.png)\0*.png\0JPEG (*.jpg)\0*.jpg;*.jpeg\0BMP (*.bmp)\0*.bmp\0GIF (*.gif)\0*.gif\0";

struct FileCall {
    wchar_t file[MAX_PATH] = L"initial";
    wchar_t title[MAX_PATH] = {};
    OPENFILENAMEW ofn = {};
    explicit FileCall(DWORD flags, const wchar_t* initialDir = nullptr) {
        ofn.lStructSize = sizeof ofn;
        ofn.lpstrFilter = kFilters;
        ofn.nFilterIndex = 2;
        ofn.lpstrFile = file;
        ofn.nMaxFile = MAX_PATH;
        ofn.lpstrFileTitle = title;
        ofn.nMaxFileTitle = MAX_PATH;
        ofn.lpstrInitialDir = initialDir;
        ofn.lpstrTitle = L"保存截图";
        ofn.Flags = flags;
    }
};

// The font picker as the chat page calls it: screen fonts from the caller's font, effects, sizes 6 to 128, blue.
struct FontCall {
    LOGFONTW font = {};
    CHOOSEFONTW cf = {};
    FontCall(LONG height, const wchar_t* face) {
        font.lfHeight = height;
        std::wcscpy(font.lfFaceName, face);
        cf.lStructSize = sizeof cf;
        cf.lpLogFont = &font;
        cf.Flags = CF_SCREENFONTS | CF_INITTOLOGFONTSTRUCT | CF_EFFECTS | CF_LIMITSIZE;
        cf.rgbColors = RGB(0, 0, 255);
        cf.nSizeMin = 6;
        cf.nSizeMax = 128;
    }
};

// The folder picker as the settings pages call it.
struct FolderCall {
    wchar_t name[MAX_PATH] = {};
    BROWSEINFOW bi = {};
    FolderCall() {
        bi.pszDisplayName = name;
        bi.lpszTitle = L"选择文件夹";
        bi.ulFlags = BIF_NEWDIALOGSTYLE | BIF_RETURNONLYFSDIRS;
    }
};

TEST_F(StandardDialogs, TheHandlerSeesTheRequestAndTheAnswerFillsTheStructure) {
    Answer({Files({P("there.png")}, 3)});
    FileCall call(OFN_FILEMUSTEXIST | OFN_HIDEREADONLY | OFN_READONLY, dirW.c_str());
    ASSERT_TRUE(GetOpenFileNameW(&call.ofn));
    ASSERT_EQ(requests.size(), 1u);
    const StandardDialogRequest& r = requests[0];
    EXPECT_EQ(r.kind, StandardDialogRequest::Kind::Open);
    EXPECT_EQ(r.title, L"保存截图");
    ASSERT_EQ(r.filters.size(), 4u);
    EXPECT_EQ(r.filters[1].first, L"JPEG (*.jpg)");
    EXPECT_EQ(r.filters[1].second, L"*.jpg;*.jpeg");
    EXPECT_EQ(r.filterIndex, 2);
    EXPECT_EQ(r.initialFolder, dir.wstring());
    EXPECT_EQ(r.initialName, L"initial");
    EXPECT_EQ(std::wstring(call.file), P("there.png"));
    EXPECT_EQ(std::wstring(call.title), L"there.png");
    EXPECT_EQ(call.ofn.nFileOffset, P("there.png").size() - 9);
    EXPECT_EQ(call.ofn.nFileExtension, P("there.png").size() - 3);
    EXPECT_EQ(call.ofn.nFilterIndex, 3u);
    EXPECT_EQ(call.ofn.Flags & OFN_READONLY, 0u);  // no read-only box to tick
}

TEST_F(StandardDialogs, EachFileFlagHasItsEffect) {
    struct Case {
        const char* name;
        bool save;
        DWORD flags;
        std::vector<StandardDialogAnswer> answers;
        int boxAnswer;
        BOOL result;
        std::wstring path;
        size_t asks;
        size_t boxes;
    };
    const std::wstring there = P("there.png"), fresh = P("fresh.png"), lost = P("no/such/folder/x.png");
    const std::vector<Case> cases = {
        {"must exist refuses a missing file and asks again", false, OFN_FILEMUSTEXIST, {Files({fresh}), Files({there})}, IDOK, TRUE, there, 2, 1},
        {"must exist on a save dialog refuses every new name", true, OFN_FILEMUSTEXIST, {Files({fresh})}, IDOK, FALSE, L"", 2, 1},
        {"the sound save form takes a new name", true, OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST, {Files({fresh})}, IDOK, TRUE, fresh, 1, 0},
        {"path must exist refuses a missing folder", true, OFN_PATHMUSTEXIST, {Files({lost})}, IDOK, FALSE, L"", 2, 1},
        {"overwrite prompt answered yes", true, OFN_OVERWRITEPROMPT, {Files({there})}, IDYES, TRUE, there, 1, 1},
        {"overwrite prompt answered no asks again", true, OFN_OVERWRITEPROMPT, {Files({there}), Files({fresh})}, IDNO, TRUE, fresh, 2, 1},
        {"without a prompt an existing file is taken", true, 0, {Files({there})}, IDOK, TRUE, there, 1, 0},
        {"without must-exist a missing file is taken", false, 0, {Files({fresh})}, IDOK, TRUE, fresh, 1, 0},
        {"cancel", false, 0, {}, IDOK, FALSE, L"", 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        requests.clear();
        boxes.clear();
        boxAnswer = c.boxAnswer;
        Answer(c.answers);
        FileCall call(c.flags);
        EXPECT_EQ(c.save ? GetSaveFileNameW(&call.ofn) : GetOpenFileNameW(&call.ofn), c.result);
        EXPECT_EQ(CommDlgExtendedError(), 0u);
        if (c.result) {
            EXPECT_EQ(std::wstring(call.file), c.path);
        }
        EXPECT_EQ(requests.size(), c.asks);
        EXPECT_EQ(boxes.size(), c.boxes);
        if (requests.size() > 1) {  // asked again with the refused name
            EXPECT_EQ(requests[1].initialName, c.answers[0].paths[0]);
        }
    }
}

TEST_F(StandardDialogs, DefaultExtensionAndSmallBuffers) {
    Answer({Files({P("shot")}), Files({P("shot.jpg")})});
    FileCall call(OFN_OVERWRITEPROMPT);
    call.ofn.lpstrDefExt = L"png";
    ASSERT_TRUE(GetSaveFileNameW(&call.ofn));
    EXPECT_EQ(std::wstring(call.file), P("shot.png"));
    EXPECT_EQ(call.ofn.Flags & OFN_EXTENSIONDIFFERENT, 0u);
    FileCall other(0);
    other.ofn.lpstrDefExt = L"png";
    ASSERT_TRUE(GetSaveFileNameW(&other.ofn));
    EXPECT_EQ(std::wstring(other.file), P("shot.jpg"));
    EXPECT_NE(other.ofn.Flags & OFN_EXTENSIONDIFFERENT, 0u);

    // A buffer too small: FALSE, FNERR_BUFFERTOOSMALL, the size needed in the first character, nothing written past.
    requests.clear();
    Answer({Files({P("there.png")})});
    wchar_t buffer[10];
    std::wmemset(buffer, L'#', 10);
    FileCall small(0);
    small.ofn.lpstrFile = buffer;
    small.ofn.nMaxFile = 8;
    buffer[0] = L'\0';
    EXPECT_FALSE(GetOpenFileNameW(&small.ofn));
    EXPECT_EQ(CommDlgExtendedError(), static_cast<DWORD>(FNERR_BUFFERTOOSMALL));
    EXPECT_EQ(static_cast<size_t>(buffer[0]), P("there.png").size() + 1);
    EXPECT_EQ(buffer[8], L'#');
    EXPECT_EQ(buffer[9], L'#');
    // A cancel after it clears the error.
    Answer({});
    EXPECT_FALSE(GetOpenFileNameW(&small.ofn));
    EXPECT_EQ(CommDlgExtendedError(), 0u);
}

TEST_F(StandardDialogs, ChooseFontClampsTheSizeAndKeepsHeightAndPointsInStep) {
    struct Case {
        int answered;  // tenths of a point
        int expected;
    };
    for (const Case& c : {Case{200, 200}, Case{2000, 1280}, Case{30, 60}}) {
        SCOPED_TRACE(c.answered);
        StandardDialogAnswer a;
        a.accepted = true;
        std::wcscpy(a.font.lfFaceName, L"宋体");
        a.font.lfWeight = FW_BOLD;
        a.font.lfUnderline = TRUE;
        a.pointSize = c.answered;
        a.color = RGB(200, 10, 10);
        requests.clear();
        Answer({a});
        FontCall call(-12, L"Tahoma");
        LOGFONTW& font = call.font;
        CHOOSEFONTW& cf = call.cf;
        ASSERT_TRUE(ChooseFontW(&cf));
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(std::wstring(requests[0].font.lfFaceName), L"Tahoma");
        EXPECT_EQ(requests[0].pointSize, 90);
        EXPECT_EQ(requests[0].color, RGB(0, 0, 255));
        EXPECT_EQ(requests[0].minSize, 6);
        EXPECT_EQ(requests[0].maxSize, 128);
        EXPECT_EQ(cf.iPointSize, c.expected);
        EXPECT_EQ(font.lfHeight, -MulDiv(c.expected, 96, 720));
        EXPECT_EQ(std::wstring(font.lfFaceName), L"宋体");
        EXPECT_EQ(font.lfWeight, FW_BOLD);
        EXPECT_TRUE(font.lfUnderline);
        EXPECT_EQ(cf.rgbColors, RGB(200, 10, 10));
    }
    // Without CF_EFFECTS there are no effects to take; max below min is the caller's error.
    StandardDialogAnswer a;
    a.accepted = true;
    a.font.lfUnderline = TRUE;
    a.pointSize = 100;
    Answer({a});
    LOGFONTW font = {};
    CHOOSEFONTW cf = {};
    cf.lStructSize = sizeof cf;
    cf.lpLogFont = &font;
    cf.rgbColors = RGB(1, 2, 3);
    ASSERT_TRUE(ChooseFontW(&cf));
    EXPECT_FALSE(font.lfUnderline);
    EXPECT_EQ(cf.rgbColors, RGB(1, 2, 3));
    cf.Flags = CF_LIMITSIZE;
    cf.nSizeMin = 20;
    cf.nSizeMax = 10;
    EXPECT_FALSE(ChooseFontW(&cf));
    EXPECT_EQ(CommDlgExtendedError(), static_cast<DWORD>(CFERR_MAXLESSTHANMIN));
    Answer({});
    cf.Flags = 0;
    EXPECT_FALSE(ChooseFontW(&cf));
    EXPECT_EQ(CommDlgExtendedError(), 0u);
}

TEST_F(StandardDialogs, TheFolderPickerAnswersAnItemListFreedWithCoTaskMemFree) {
    fs::create_directories(dir / "pictures");
    Answer({Files({P("pictures")}), Files({P("there.png")})});
    FolderCall call;
    PIDLIST_ABSOLUTE list = SHBrowseForFolderW(&call.bi);
    ASSERT_NE(list, nullptr);
    wchar_t path[MAX_PATH] = {};
    ASSERT_TRUE(SHGetPathFromIDListW(list, path));
    EXPECT_EQ(std::wstring(path), P("pictures"));
    EXPECT_EQ(std::wstring(call.name), L"pictures");
    EXPECT_EQ(requests[0].kind, StandardDialogRequest::Kind::Folder);
    EXPECT_EQ(requests[0].title, L"选择文件夹");
    CoTaskMemFree(list);
    EXPECT_EQ(SHBrowseForFolderW(&call.bi), nullptr);  // a file is no folder
    EXPECT_EQ(SHBrowseForFolderW(&call.bi), nullptr);  // cancelled
}

// Paths are UTF-8 bytes on the file system: a folder and a file named in Chinese are found, not refused or thrown.
TEST_F(StandardDialogs, PathsOutsideAsciiAreFoundOnTheFileSystem) {
    const std::wstring folder = dirW + L"/聊天记录";
    const std::wstring file = folder + L"/导出.txt";
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    HANDLE h = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
    Answer({Files({folder}), Files({file})});
    FolderCall call;
    PIDLIST_ABSOLUTE list = SHBrowseForFolderW(&call.bi);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(std::wstring(call.name), L"聊天记录");
    CoTaskMemFree(list);
    FileCall open(OFN_FILEMUSTEXIST, dirW.c_str());
    ASSERT_TRUE(GetOpenFileNameW(&open.ofn));
    EXPECT_EQ(std::wstring(open.file), file);
}

TEST_F(StandardDialogs, TheFolderPickerOpensOnTheFolderItsCallerSelectsWhenInitialized) {
    fs::create_directories(dir / "start");
    struct Seen {
        std::vector<UINT> messages;
        LPARAM data = 0;
        std::wstring select;
    } seen;
    auto callback = [](HWND window, UINT message, LPARAM, LPARAM data) -> int {
        auto* s = reinterpret_cast<Seen*>(data);
        s->messages.push_back(message);
        s->data = data;
        if (message == BFFM_INITIALIZED)
            SendMessageW(window, BFFM_SETSELECTIONW, TRUE, reinterpret_cast<LPARAM>(s->select.c_str()));
        return 0;
    };
    // The selection by path becomes the folder the request opens on; without a callback nothing is preselected.
    Answer({Files({P("start")}), Files({P("start")})});
    FolderCall call;
    call.bi.lpfn = callback;
    call.bi.lParam = reinterpret_cast<LPARAM>(&seen);
    seen.select = P("start");
    PIDLIST_ABSOLUTE list = SHBrowseForFolderW(&call.bi);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(seen.messages, std::vector<UINT>{BFFM_INITIALIZED});
    EXPECT_EQ(seen.data, reinterpret_cast<LPARAM>(&seen));
    EXPECT_EQ(requests.back().initialFolder, P("start"));
    // An item list the picker answered earlier selects its folder as well.
    call.bi.lpfn = [](HWND window, UINT message, LPARAM, LPARAM data) -> int {
        if (message == BFFM_INITIALIZED) SendMessageW(window, BFFM_SETSELECTIONW, FALSE, data);
        return 0;
    };
    call.bi.lParam = reinterpret_cast<LPARAM>(list);
    PIDLIST_ABSOLUTE again = SHBrowseForFolderW(&call.bi);
    EXPECT_EQ(requests.back().initialFolder, P("start"));
    CoTaskMemFree(again);
    CoTaskMemFree(list);
    call.bi.lpfn = nullptr;
    EXPECT_EQ(SHBrowseForFolderW(&call.bi), nullptr);
    EXPECT_EQ(requests.back().initialFolder, L"");
}

TEST_F(StandardDialogs, OffTheUiThreadWithoutAHandlerTheyAnswerCancel) {
    BOOL result = TRUE;
    DWORD error = 1;
    std::thread([&] {
        FileCall call(0);
        result = GetOpenFileNameW(&call.ofn);
        error = CommDlgExtendedError();
    }).join();
    EXPECT_FALSE(result);
    EXPECT_EQ(error, 0u);
}

// Without a handler, the UI thread shows Qt's own dialogs. Each test finds the dialog once it is shown, fills it
// through QTest as a user would, saves what it shows, and clicks its accept button.
class QtStandardDialogs : public StandardDialogs {
protected:
    void SetUp() override {
        StandardDialogs::SetUp();
        qwin32::SetStandardDialogHandler(nullptr);
    }
    // Runs the step on the first visible dialog of type T, from a timer that the dialog's modal loop serves. A dialog
    // still open after a generous bound is rejected, so that the call returns and the test fails instead of hanging.
    template <typename T>
    void WhenShown(std::function<void(T*)> step) {
        auto* poll = new QTimer(&timers);
        QObject::connect(poll, &QTimer::timeout, [this, poll, step] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (auto* dialog = qobject_cast<T*>(w); dialog && dialog->isVisible()) {
                    poll->stop();
                    shown = true;
                    SavePicture(dialog);
                    step(dialog);
                    return;
                }
            }
        });
        poll->start(5);
        auto* deadline = new QTimer(&timers);
        deadline->setSingleShot(true);
        QObject::connect(deadline, &QTimer::timeout, [] {
            ADD_FAILURE() << "the dialog did not finish";
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible()) d->reject();
        });
        deadline->start(30000);
    }
    // Runs the action once the condition holds, polled from a timer.
    void Then(std::function<bool()> ready, std::function<void()> action) {
        auto* poll = new QTimer(&timers);
        QObject::connect(poll, &QTimer::timeout, [poll, ready, action] {
            if (!ready()) return;
            poll->stop();
            action();
        });
        poll->start(5);
    }
    void SavePicture(QWidget* dialog) {
        const char* out = std::getenv("QUILLO_TEST_OUTPUT");
        if (!out) return;
        fs::create_directories(out);
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dialog->grab().save(QString::fromStdString((fs::path(out) / (std::string(info->test_suite_name()) + "." + info->name() + ".png")).string()));
    }
    // Types into the line edit as a user would: in the active dialog, with the focus, over what it holds. Offscreen no
    // window manager activates the dialog, so the test does; unfocused, the file dialog would rewrite its name field
    // from the entries matching what is typed.
    static void Type(QLineEdit* edit, const QString& text) {
        ASSERT_NE(edit, nullptr);
        QApplication::setActiveWindow(edit->window());
        edit->setFocus();
        ASSERT_TRUE(edit->hasFocus());
        edit->selectAll();
        QTest::keyClicks(edit, text);
    }
    static void Click(QDialogButtonBox* box, QDialogButtonBox::StandardButton which) {
        ASSERT_NE(box, nullptr);
        QPushButton* button = box->button(which);
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(button->isEnabled());
        QTest::mouseClick(button, Qt::LeftButton);
    }
    bool shown = false;
    QObject timers;  // the polls and deadlines of this test, stopped with it
};

TEST_F(QtStandardDialogs, ASaveDialogTakesATypedNameAndItsDefaultExtension) {
    WhenShown<QFileDialog>([this](QFileDialog* d) {
        EXPECT_EQ(d->windowTitle(), QString::fromStdWString(L"保存截图"));
        EXPECT_EQ(d->nameFilters().size(), 4);
        EXPECT_EQ(d->selectedNameFilter(), QStringLiteral("JPEG (*.jpg) (*.jpg *.jpeg)"));
        EXPECT_EQ(QDir(d->directory()).absolutePath(), QString::fromStdWString(dirW));
        Type(d->findChild<QLineEdit*>("fileNameEdit"), QStringLiteral("typed"));
        Click(d->findChild<QDialogButtonBox*>("buttonBox"), QDialogButtonBox::Save);
    });
    FileCall call(OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST, dirW.c_str());
    call.ofn.lpstrDefExt = L"png";
    ASSERT_TRUE(GetSaveFileNameW(&call.ofn));
    EXPECT_TRUE(shown);
    EXPECT_EQ(std::wstring(call.file), P("typed.png"));
    EXPECT_EQ(std::wstring(call.title), L"typed.png");
    EXPECT_EQ(call.ofn.nFilterIndex, 2u);
    EXPECT_EQ(CommDlgExtendedError(), 0u);
}

TEST_F(QtStandardDialogs, AnOpenDialogTakesAnExistingFileWithEnter) {
    WhenShown<QFileDialog>([](QFileDialog* d) {
        QLineEdit* edit = d->findChild<QLineEdit*>("fileNameEdit");
        Type(edit, QStringLiteral("there.png"));
        QTest::keyClick(edit, Qt::Key_Return);
    });
    FileCall call(OFN_FILEMUSTEXIST | OFN_HIDEREADONLY, dirW.c_str());
    ASSERT_TRUE(GetOpenFileNameW(&call.ofn));
    EXPECT_TRUE(shown);
    EXPECT_EQ(std::wstring(call.file), P("there.png"));
}

TEST_F(QtStandardDialogs, ACancelledFileDialogAnswersFalseWithoutAnError) {
    WhenShown<QFileDialog>([](QFileDialog* d) { Click(d->findChild<QDialogButtonBox*>("buttonBox"), QDialogButtonBox::Cancel); });
    FileCall call(0, dirW.c_str());
    EXPECT_FALSE(GetOpenFileNameW(&call.ofn));
    EXPECT_TRUE(shown);
    EXPECT_EQ(CommDlgExtendedError(), 0u);
    EXPECT_EQ(std::wstring(call.file), L"initial");
}

TEST_F(QtStandardDialogs, TheFolderPickerTakesATypedFolder) {
    fs::create_directories(dir / "pictures");
    WhenShown<QFileDialog>([this](QFileDialog* d) {
        EXPECT_EQ(d->fileMode(), QFileDialog::Directory);
        QLineEdit* edit = d->findChild<QLineEdit*>("fileNameEdit");
        Type(edit, QString::fromStdWString(P("pictures")));  // the picker starts in no particular folder
        // "Choose" is enabled once the dialog has listed the folder and found the name in it.
        Then([d] { return d->findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Open)->isEnabled(); },
             [d] { Click(d->findChild<QDialogButtonBox*>("buttonBox"), QDialogButtonBox::Open); });
    });
    FolderCall call;
    PIDLIST_ABSOLUTE list = SHBrowseForFolderW(&call.bi);
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(shown);
    wchar_t path[MAX_PATH] = {};
    ASSERT_TRUE(SHGetPathFromIDListW(list, path));
    EXPECT_EQ(std::wstring(path), P("pictures"));
    EXPECT_EQ(std::wstring(call.name), L"pictures");
    CoTaskMemFree(list);
}

TEST_F(QtStandardDialogs, TheFontDialogTakesATypedSizeAndAnEffect) {
    WhenShown<QFontDialog>([](QFontDialog* d) {
        QLineEdit* size = nullptr;
        for (QLineEdit* e : d->findChildren<QLineEdit*>())
            if (qobject_cast<const QIntValidator*>(e->validator())) size = e;
        Type(size, QStringLiteral("200"));
        for (QCheckBox* box : d->findChildren<QCheckBox*>())
            if (box->text().remove('&') == QStringLiteral("Underline"))  // a click on its box
                QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(box->height() / 2, box->height() / 2));
        Click(d->findChild<QDialogButtonBox*>(), QDialogButtonBox::Ok);
    });
    FontCall call(-16, L"WenQuanYi Micro Hei");
    LOGFONTW& font = call.font;
    CHOOSEFONTW& cf = call.cf;
    ASSERT_TRUE(ChooseFontW(&cf));
    EXPECT_TRUE(shown);
    EXPECT_EQ(cf.iPointSize, 1280);  // 200 points typed, clamped to the limit
    EXPECT_EQ(font.lfHeight, -MulDiv(1280, 96, 720));
    EXPECT_TRUE(font.lfUnderline);
    EXPECT_EQ(std::wstring(font.lfFaceName), L"WenQuanYi Micro Hei");
    EXPECT_EQ(cf.rgbColors, RGB(0, 0, 255));
}

// Without a handler the message box is a QMessageBox over its owner: the type's buttons in order, its default
// button on Enter, Esc answering Cancel or a lone OK and doing nothing otherwise, the text shown as it stands.
TEST_F(QtStandardDialogs, AMessageBoxShowsTheTypesButtonsAndAnswersTheChosenOne) {
    qwin32::SetMessageBoxHandler(nullptr);
    HWND owner = CreateWindowExW(0, L"STATIC", L"owner", WS_POPUP | WS_VISIBLE, 10, 10, 200, 100, nullptr, nullptr,
                                 nullptr, nullptr);
    struct Case {
        UINT type;
        std::vector<QString> buttons;
        int key;  // pressed in the box; 0: a click on the button named by click
        QString click;
        int answer;
    };
    const std::vector<Case> cases = {
        {MB_OK | MB_ICONINFORMATION, {"OK"}, Qt::Key_Escape, "", IDOK},
        {MB_OKCANCEL, {"OK", "Cancel"}, Qt::Key_Escape, "", IDCANCEL},
        {MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2, {"Yes", "No"}, Qt::Key_Return, "", IDNO},
        {MB_YESNO, {"Yes", "No"}, Qt::Key_Return, "", IDYES},
        {MB_YESNOCANCEL | MB_ICONEXCLAMATION, {"Yes", "No", "Cancel"}, 0, "No", IDNO},
        {MB_ABORTRETRYIGNORE | MB_ICONHAND, {"Abort", "Retry", "Ignore"}, 0, "Ignore", IDIGNORE},
        {MB_RETRYCANCEL | MB_DEFBUTTON2, {"Retry", "Cancel"}, Qt::Key_Return, "", IDCANCEL},
        {MB_CANCELTRYCONTINUE, {"Cancel", "Try Again", "Continue"}, 0, "Continue", IDCONTINUE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        shown = false;
        WhenShown<QMessageBox>([&c](QMessageBox* box) {
            EXPECT_EQ(box->windowTitle(), QString::fromStdWString(L"提示"));
            EXPECT_EQ(box->text(), QStringLiteral("<b>号码</b> 不正确"));
            EXPECT_EQ(box->textFormat(), Qt::PlainText);
            EXPECT_EQ(box->windowModality(), Qt::WindowModal);
            std::vector<QString> names;
            for (QAbstractButton* b : box->buttons()) names.push_back(b->text().remove('&'));
            std::sort(names.begin(), names.end());
            std::vector<QString> expected = c.buttons;
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(names, expected);
            QApplication::setActiveWindow(box);
            if (c.key) {
                QTest::keyClick(box, static_cast<Qt::Key>(c.key));
                return;
            }
            for (QAbstractButton* b : box->buttons())
                if (b->text().remove('&') == c.click) QTest::mouseClick(b, Qt::LeftButton);
        });
        EXPECT_EQ(MessageBoxW(owner, L"<b>号码</b> 不正确", L"提示", c.type), c.answer);
        EXPECT_TRUE(shown);
        EXPECT_TRUE(IsWindowEnabled(owner));
        qDeleteAll(QObjectList(timers.children()));  // this box's poll and deadline
    }

    // Esc does nothing without a way out; the box waits for a button.
    WhenShown<QMessageBox>([this](QMessageBox* box) {
        QApplication::setActiveWindow(box);
        QTest::keyClick(box, Qt::Key_Escape);
        Then([box] { return box->isVisible(); }, [box] { QTest::mouseClick(box->buttons().front(), Qt::LeftButton); });
    });
    EXPECT_EQ(MessageBoxW(owner, L"确定删除？", L"提示", MB_YESNO | MB_DEFBUTTON2), IDYES);

    // An owner that goes away while the box runs ends it with IDCANCEL, also when a toolkit timer destroys it while
    // the box's loop sleeps with no message to come.
    qDeleteAll(QObjectList(timers.children()));
    WhenShown<QMessageBox>([this, owner](QMessageBox*) {
        auto* later = new QTimer(&timers);
        later->setSingleShot(true);
        QObject::connect(later, &QTimer::timeout, [owner] { DestroyWindow(owner); });
        later->start(20);
    });
    EXPECT_EQ(MessageBoxW(owner, L"再见", L"提示", MB_YESNO), IDCANCEL);
}

int g_ticks = 0;
void CALLBACK CountTick(HWND, UINT, UINT_PTR, DWORD) { ++g_ticks; }

// The box's loop waits in the toolkit's event loop, which knows nothing of window timers: it must still wake for
// them, so an owner's animation keeps running behind the box. On the real clock, with nothing else to wake the
// toolkit but a check every third of a second, which answers the box once one such stretch saw five ticks (a loop
// that wakes only for toolkit events gets at most one a stretch). Each stretch counts afresh: on a loaded machine
// a single paint of the owner can take longer than one.
TEST_F(QtStandardDialogs, WindowTimersKeepRunningWhileAMessageBoxWaits) {
    qwin32::SetTickSource(nullptr);
    struct FakeAgain {
        ~FakeAgain() { qwin32::SetTickSource([] { return QtUiEnvironment::Ticks().Now(); }); }
    } restore;
    qwin32::SetMessageBoxHandler(nullptr);
    HWND owner = CreateWindowExW(0, L"STATIC", L"owner", WS_POPUP | WS_VISIBLE, 10, 10, 200, 100, nullptr, nullptr,
                                 nullptr, nullptr);
    g_ticks = 0;
    ASSERT_TRUE(SetTimer(owner, 5, 10, CountTick));
    WhenShown<QMessageBox>([this](QMessageBox* box) {
        auto* check = new QTimer(&timers);
        auto counted = std::make_shared<int>(g_ticks);
        QObject::connect(check, &QTimer::timeout, [box, check, counted] {
            if (g_ticks - *counted < 5) {
                *counted = g_ticks;
                return;
            }
            check->stop();
            QTest::mouseClick(box->buttons().front(), Qt::LeftButton);
        });
        check->start(330);
    });
    EXPECT_EQ(MessageBoxW(owner, L"等一下", L"提示", MB_OK), IDOK) << "the owner's timer stalled behind the box";
    EXPECT_GE(g_ticks, 5) << "a 10 ms timer for a third of a second";
    KillTimer(owner, 5);
    DestroyWindow(owner);
}

}  // namespace
}  // namespace quillo::test
