// The standard dialogs: GetOpenFileNameW, GetSaveFileNameW, ChooseFontW and SHBrowseForFolderW. Each request goes to
// the standard-dialog handler, else to Qt's widget dialog shown window-modal in a loop of ours on the UI thread, else
// it is cancelled. Answers are checked against the caller's flags and copied into its structures without ever
// writing past the sizes it gave.
#include <QApplication>
#include <QFileDialog>
#include <QFontDialog>
#include <QPointer>
#include <QWidget>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include "QtDialogs.h"
#include "commdlg.h"
#include "objbase.h"
#include "qwin32.h"
#include "qwin32ui.h"
#include "shlobj.h"

namespace {

using qwin32::StandardDialogAnswer;
using qwin32::StandardDialogRequest;
using Kind = StandardDialogRequest::Kind;

// Runs the common file, font and folder dialogs. Each entry point packs the caller's structure
// into a StandardDialogRequest and gives it to Ask, which uses the installed handler, the Qt
// dialogs in AskQt, or a cancelled answer. The answer is checked again before anything is copied
// back, since a handler may return whatever it likes. The file and font calls reset this
// per-thread error when they start and CommDlgExtendedError reads it, so FALSE with zero means
// cancelled. A chosen folder travels as a tagged ItemList, which SHGetPathFromIDListW reads back.
thread_local DWORD t_lastError = 0;

// Guards the handler below. A static inside a function is built on first use, so a handler can be
// installed even while other globals are still being constructed.
std::mutex& HandlerMutex() {
    static std::mutex mutex;
    return mutex;
}
// The one shared handler; read or replace it only while holding HandlerMutex.
qwin32::StandardDialogHandler& Handler() {
    static qwin32::StandardDialogHandler handler;
    return handler;
}

// The filter list of OPENFILENAME: description and patterns, each ending in a null, the list ending in two.
std::vector<std::pair<std::wstring, std::wstring>> ParseFilters(LPCWSTR filter) {
    std::vector<std::pair<std::wstring, std::wstring>> out;
    // Takes one pair a round: "Text\0*.txt\0\0" gives ("Text", "*.txt") and then stops at the
    // empty string. The limit of 256 pairs bounds the walk through a list that lacks its closing
    // null.
    for (int n = 0; filter && *filter && n < 256; ++n) {
        std::wstring description = filter;
        filter += description.size() + 1;
        // A description without patterns ends the list and is dropped.
        if (!*filter) break;
        std::wstring patterns = filter;
        filter += patterns.size() + 1;
        out.emplace_back(std::move(description), std::move(patterns));
    }
    return out;
}

QString Q(const std::wstring& s) { return QString::fromStdWString(s); }

using qwin32::ui::OwnerWidget;
using qwin32::ui::RunQtDialog;

// Must run on the UI thread under a QApplication, which Ask has checked. An answer returned early
// is still in its default state, which callers take as cancelled.
StandardDialogAnswer AskQt(const StandardDialogRequest& r) {
    StandardDialogAnswer answer;
    if (r.kind == Kind::Font) {
        QFont initial;
        if (r.font.lfFaceName[0]) initial.setFamily(Q(r.font.lfFaceName));
        // Sizes travel in tenths of a point: 105 is 10.5 points.
        if (r.pointSize > 0) initial.setPointSizeF(r.pointSize / 10.0);
        // A weight of 0 means no preference and becomes FW_NORMAL; the clamp keeps the cast within
        // the named QFont weights.
        initial.setWeight(static_cast<QFont::Weight>(std::clamp<int>(r.font.lfWeight ? r.font.lfWeight : FW_NORMAL, 100, 900)));
        initial.setItalic(r.font.lfItalic != 0);
        initial.setUnderline(r.font.lfUnderline != 0);
        initial.setStrikeOut(r.font.lfStrikeOut != 0);
        QFontDialog dialog(initial, OwnerWidget(r.owner));
        dialog.setOption(QFontDialog::DontUseNativeDialog);
        if (!r.title.empty()) dialog.setWindowTitle(Q(r.title));
        if (!RunQtDialog(dialog, r.owner)) return answer;
        const QFont font = dialog.selectedFont();
        answer.accepted = true;
        // Starts from the caller's font, so that fields the dialog does not offer, such as the
        // character set, come back unchanged.
        answer.font = r.font;
        const std::wstring face = font.family().toStdWString();
        // wcsncpy adds no null when the name fills the space, hence the line after it.
        std::wcsncpy(answer.font.lfFaceName, face.c_str(), LF_FACESIZE - 1);
        answer.font.lfFaceName[LF_FACESIZE - 1] = L'\0';
        answer.font.lfWeight = font.weight();
        answer.font.lfItalic = font.italic();
        answer.font.lfUnderline = font.underline();
        answer.font.lfStrikeOut = font.strikeOut();
        answer.pointSize = static_cast<int>(font.pointSizeF() * 10 + 0.5);
        // The Qt dialog offers no colour, so the caller gets its own back.
        answer.color = r.color;
        return answer;
    }
    QFileDialog dialog(OwnerWidget(r.owner), Q(r.title), Q(r.initialFolder));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::DontConfirmOverwrite);  // the caller's flags decide, below
    if (r.kind == Kind::Folder) {
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly);
    } else {
        dialog.setAcceptMode(r.kind == Kind::Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        // An existing file is demanded only when opening with OFN_FILEMUSTEXIST, and several files
        // can be picked only then. In the other cases the user may type a name that is not on
        // disk.
        dialog.setFileMode(r.kind == Kind::Open && (r.flags & OFN_FILEMUSTEXIST)
                               ? ((r.flags & OFN_ALLOWMULTISELECT) ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile)
                               : QFileDialog::AnyFile);
        QStringList filters;
        // Qt separates patterns with blanks: "Text" with "*.txt;*.log" becomes "Text (*.txt
        // *.log)".
        for (const auto& [description, patterns] : r.filters)
            filters << Q(description) + " (" + Q(patterns).replace(';', ' ') + ")";
        if (!filters.empty()) {
            dialog.setNameFilters(filters);
            // filterIndex counts from 1 and the list from 0. An index outside the list is pulled
            // in: with three filters, 7 selects the third.
            dialog.selectNameFilter(filters.value(std::clamp<int>(r.filterIndex, 1, static_cast<int>(filters.size())) - 1));
        }
        if (!r.initialName.empty()) dialog.selectFile(Q(r.initialName));
    }
    if (!RunQtDialog(dialog, r.owner)) return answer;
    answer.accepted = true;
    for (const QString& file : dialog.selectedFiles()) answer.paths.push_back(file.toStdWString());
    // Turns the position back into a count from 1. When the filter is not found the answer is 0,
    // which makes FileName leave the caller's index alone.
    const int index = static_cast<int>(dialog.nameFilters().indexOf(dialog.selectedNameFilter()));
    answer.filterIndex = index >= 0 ? index + 1 : 0;
    return answer;
}

// Copies the handler under the lock but calls it without. A handler can therefore keep its dialog
// open for long, or install another handler, without blocking on the mutex, and its own copy stays
// alive until it returns.
StandardDialogAnswer Ask(const StandardDialogRequest& request) {
    qwin32::StandardDialogHandler handler;
    {
        std::lock_guard<std::mutex> lock(HandlerMutex());
        handler = Handler();
    }
    if (handler) return handler(request);
    // Widget dialogs need a QApplication, so a plain QGuiApplication does not pass, and they may
    // be shown only on the UI thread.
    auto* backend = qwin32::UiBackend();
    if (backend && backend->IsUiThread(GetCurrentThreadId()) && qobject_cast<QApplication*>(QCoreApplication::instance()))
        return AskQt(request);
    return StandardDialogAnswer{};  // nobody to ask: cancelled
}

// A wide path as the file system takes it: UTF-8 bytes (the library's own conversion throws outside ASCII).
std::filesystem::path FsPath(const std::wstring& path) { return std::filesystem::path(Q(path).toStdString()); }

bool Exists(const std::filesystem::path& p) {
    // With the error code, a path that cannot be examined counts as missing instead of throwing.
    std::error_code ec;
    return std::filesystem::exists(p, ec);
}

// The extension of the file name at the end of the path (after the last separator of either kind), empty if none.
size_t NameStart(const std::wstring& path) {
    // Gives the index just after the last separator, or 0 without one. For a path ending in a
    // separator that is the path's length, so the name cut from there is empty.
    const size_t slash = path.find_last_of(L"/\\");
    return slash == std::wstring::npos ? 0 : slash + 1;
}
// Answers 0 for no extension, which is unambiguous because a real one starts at 1 or later.
// "a/b.txt" gives 4; "dir.d/file" gives 0, as its dot lies before the name, and so does "file."
// with nothing after the dot.
size_t ExtensionStart(const std::wstring& path) {
    const size_t dot = path.rfind(L'.');
    return dot == std::wstring::npos || dot < NameStart(path) || dot + 1 == path.size() ? 0 : dot + 1;
}

// Why an answered path is not what the flags allow, as the dialog tells the user; empty when it is.
std::wstring Refusal(const std::wstring& path, DWORD flags, bool save, bool* ask) {
    *ask = false;
    const std::filesystem::path p = FsPath(path);
    // A bare file name has no parent path and skips this test.
    if ((flags & OFN_PATHMUSTEXIST) && p.has_parent_path() && !Exists(p.parent_path()))
        return L"The folder of " + path + L" does not exist.";
    if ((flags & OFN_FILEMUSTEXIST) && !Exists(p)) return L"File not found: " + path;
    // Unlike the refusals above, this one can be overruled: ask tells FileName to offer Yes and
    // No.
    if (save && (flags & OFN_OVERWRITEPROMPT) && Exists(p)) {
        *ask = true;
        return path + L" already exists.\nDo you want to replace it?";
    }
    return L"";
}

// Serves both open and save. It asks until an answer passes Refusal, the user accepts an
// overwrite, or the request is cancelled, and only then writes to the caller's structure.
BOOL FileName(LPOPENFILENAMEW ofn, bool save) {
    t_lastError = 0;
    // Accepts the shorter, older form of the structure, which ends before pvReserved; nothing from
    // that field on may be read here.
    if (!ofn || ofn->lStructSize < offsetof(OPENFILENAMEW, pvReserved)) {
        t_lastError = CDERR_STRUCTSIZE;
        return FALSE;
    }
    if (!ofn->lpstrFile || ofn->nMaxFile == 0) {
        t_lastError = CDERR_INITIALIZATION;
        return FALSE;
    }
    StandardDialogRequest request;
    request.kind = save ? Kind::Save : Kind::Open;
    request.owner = ofn->hwndOwner;
    request.title = ofn->lpstrTitle ? ofn->lpstrTitle : save ? L"Save As" : L"Open";
    request.filters = ParseFilters(ofn->lpstrFilter);
    request.filterIndex = static_cast<int>(std::max<DWORD>(ofn->nFilterIndex, 1));
    request.initialFolder = ofn->lpstrInitialDir ? ofn->lpstrInitialDir : L"";
    // The search stops at nMaxFile, so a buffer without a null is taken whole and not read beyond
    // its end.
    request.initialName.assign(ofn->lpstrFile, std::find(ofn->lpstrFile, ofn->lpstrFile + ofn->nMaxFile, L'\0'));
    request.defaultExtension = ofn->lpstrDefExt ? ofn->lpstrDefExt : L"";
    request.flags = ofn->Flags;
    // A refused answer keeps the dialog open, as it tells the user why; a bounded number of tries ends in cancel.
    std::wstring path;
    StandardDialogAnswer answer;
    for (int tries = 0;; ++tries) {
        // Without a limit, a handler that keeps giving the same refused path would loop here for
        // good.
        if (tries == 16) return FALSE;
        answer = Ask(request);
        // The owner may have been destroyed while the dialog was open, and then the answer has
        // nowhere to go.
        if (!answer.accepted || answer.paths.empty() || (request.owner && !IsWindow(request.owner))) return FALSE;
        path = answer.paths.front();
        // Added before the checks, so that they look at the name that will really be returned:
        // "report" with "txt" is tested as "report.txt".
        if (!request.defaultExtension.empty() && !ExtensionStart(path)) path += L"." + request.defaultExtension;
        bool ask = false;
        const std::wstring refusal = Refusal(path, ofn->Flags, save, &ask);
        if (refusal.empty()) break;
        // When asking about an overwrite, No is the default button, so that a stray Enter replaces
        // nothing.
        const int button = MessageBoxW(request.owner, refusal.c_str(), request.title.c_str(),
                                       ask ? MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2 : MB_OK | MB_ICONWARNING);
        if (ask && button == IDYES) break;
        // The next round opens with the refused name, ready to be corrected.
        request.initialName = path;
    }
    // The null counts too: a path of 300 characters needs room for 301, and 301 is what goes into
    // the first character.
    if (path.size() + 1 > ofn->nMaxFile) {
        // As Windows does: the first character tells the size needed.
        ofn->lpstrFile[0] = static_cast<wchar_t>(std::min<size_t>(path.size() + 1, 0xFFFF));
        t_lastError = FNERR_BUFFERTOOSMALL;
        return FALSE;
    }
    std::wmemcpy(ofn->lpstrFile, path.c_str(), path.size() + 1);
    // Both offsets are 16-bit fields, hence the caps. For "C:/a/b.txt" they are 5 and 7; an
    // extension offset of 0 means there is none.
    ofn->nFileOffset = static_cast<WORD>(std::min<size_t>(NameStart(path), 0xFFFF));
    ofn->nFileExtension = static_cast<WORD>(std::min<size_t>(ExtensionStart(path), 0xFFFF));
    if (answer.filterIndex > 0) ofn->nFilterIndex = static_cast<DWORD>(answer.filterIndex);
    if (ofn->Flags & OFN_HIDEREADONLY) ofn->Flags &= ~static_cast<DWORD>(OFN_READONLY);
    if (!request.defaultExtension.empty() && ExtensionStart(path) &&
        path.substr(ExtensionStart(path)) != request.defaultExtension)
        ofn->Flags |= OFN_EXTENSIONDIFFERENT;
    if (ofn->lpstrFileTitle && ofn->nMaxFileTitle > 0) {
        const std::wstring title = path.substr(NameStart(path));
        // A title that is too long is cut, whereas a path that is too long fails the call.
        const size_t n = std::min<size_t>(title.size(), ofn->nMaxFileTitle - 1);
        std::wmemcpy(ofn->lpstrFileTitle, title.c_str(), n);
        ofn->lpstrFileTitle[n] = L'\0';
    }
    return TRUE;
}

// The opaque item list SHBrowseForFolderW answers: a tag and the path, in memory from CoTaskMemAlloc.
constexpr uint32_t kItemListTag = 0x51494C31;
// One allocation holds the header and the text. The single element of path is where the text
// begins and its size makes room for the null, which length does not count.
struct ItemList {
    uint32_t tag;
    uint32_t length;
    wchar_t path[1];
};

// The window the folder picker hands to the caller's callback: it keeps the folder a BFFM_SETSELECTIONW names.
constexpr wchar_t kBrowseClass[] = L"QuilloBrowseForFolder";
// The window property through which BrowseProc finds the string that InitialSelection is filling.
constexpr wchar_t kBrowseSelectionProp[] = L"QuilloBrowseSelection";

// Declared early because BrowseProc needs it before its definition further down.
std::wstring ItemListPath(LPCITEMIDLIST list);

LRESULT CALLBACK BrowseProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // A nonzero wParam says that lParam is a path string; zero says that it is an item list, which
    // must carry our tag to give a path.
    if (message == BFFM_SETSELECTIONW && lParam) {
        auto* selection = static_cast<std::wstring*>(GetPropW(window, kBrowseSelectionProp));
        if (selection) {
            *selection = wParam ? std::wstring(reinterpret_cast<LPCWSTR>(lParam))
                                : ItemListPath(reinterpret_cast<LPCITEMIDLIST>(lParam));
        }
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// Calls the caller's callback with BFFM_INITIALIZED and answers the folder it selected then (empty when none).
std::wstring InitialSelection(LPBROWSEINFOW info) {
    // Registers the class once for the whole process. A failure is remembered as well, and the
    // callback is then not called.
    static const bool registered = [] {
        WNDCLASSEXW wc = {};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = BrowseProc;
        wc.lpszClassName = kBrowseClass;
        return RegisterClassExW(&wc) != 0;
    }();
    std::wstring selection;
    if (!registered) return selection;
    // Without size or WS_VISIBLE the window is never seen; it exists so that the callback has
    // something to send messages to.
    HWND window = CreateWindowExW(0, kBrowseClass, info->lpszTitle ? info->lpszTitle : L"", WS_POPUP, 0, 0, 0, 0,
                                  info->hwndOwner, nullptr, nullptr, nullptr);
    if (window == nullptr) return selection;
    // The property points at a local variable, so the window must not keep it beyond this
    // function.
    SetPropW(window, kBrowseSelectionProp, &selection);
    info->lpfn(window, BFFM_INITIALIZED, 0, info->lParam);
    // The callback may have destroyed the window itself.
    if (IsWindow(window)) {
        RemovePropW(window, kBrowseSelectionProp);
        DestroyWindow(window);
    }
    return selection;
}

}  // namespace

// An empty handler brings back the Qt dialogs. A request already running goes on with the copy Ask
// made.
void qwin32::SetStandardDialogHandler(StandardDialogHandler handler) {
    std::lock_guard<std::mutex> lock(HandlerMutex());
    Handler() = std::move(handler);
}

BOOL GetOpenFileNameW(LPOPENFILENAMEW ofn) { return FileName(ofn, false); }
BOOL GetSaveFileNameW(LPOPENFILENAMEW ofn) { return FileName(ofn, true); }

DWORD CommDlgExtendedError() { return t_lastError; }

// Works in tenths of a point between request and answer, and leaves the caller's structure
// untouched when the dialog is cancelled.
BOOL ChooseFontW(LPCHOOSEFONTW cf) {
    t_lastError = 0;
    if (!cf || cf->lStructSize < sizeof(CHOOSEFONTW)) {
        t_lastError = CDERR_STRUCTSIZE;
        return FALSE;
    }
    if (!cf->lpLogFont) {
        t_lastError = CDERR_INITIALIZATION;
        return FALSE;
    }
    const bool limit = (cf->Flags & CF_LIMITSIZE) != 0;
    // Checked up front because the clamp below requires a minimum no greater than the maximum.
    if (limit && cf->nSizeMax < cf->nSizeMin) {
        t_lastError = CFERR_MAXLESSTHANMIN;
        return FALSE;
    }
    StandardDialogRequest request;
    request.kind = Kind::Font;
    request.owner = cf->hwndOwner;
    request.flags = cf->Flags;
    if (cf->Flags & CF_INITTOLOGFONTSTRUCT) {
        request.font = *cf->lpLogFont;
        // The size box shows whole points: a height of -13 opens at 10 points, as on Windows.
        request.pointSize = MulDiv(std::abs(static_cast<int>(request.font.lfHeight)), 72, 96) * 10;
    }
    request.color = cf->rgbColors;
    if (limit) {
        request.minSize = cf->nSizeMin;
        request.maxSize = cf->nSizeMax;
    }
    const StandardDialogAnswer answer = Ask(request);
    if (!answer.accepted || (request.owner && !IsWindow(request.owner))) return FALSE;
    LOGFONTW font = answer.font;
    // Without a usable point size the height decides: 16 pixels give 16 * 720 / 96 = 120, which is
    // 12 points.
    int points = answer.pointSize > 0 ? answer.pointSize : MulDiv(std::abs(static_cast<int>(font.lfHeight)), 720, 96);
    // AskQt does not apply the limits, so they are enforced here. They are whole points: with a
    // maximum of 12, an answer of 140 becomes 120.
    if (limit) points = std::clamp(points, cf->nSizeMin * 10, cf->nSizeMax * 10);
    // The height and the point size agree at 96 pixels per inch.
    font.lfHeight = -MulDiv(points, 96, 720);
    // The height was just replaced, so an old width would distort the letters; 0 lets the font
    // choose its own.
    font.lfWidth = 0;
    // A handler fills this array itself and may leave out the null.
    font.lfFaceName[LF_FACESIZE - 1] = L'\0';
    // Without CF_EFFECTS the caller did not ask for these choices: the line styles are cleared and
    // its colour is not written.
    if (cf->Flags & CF_EFFECTS) {
        cf->rgbColors = answer.color;
    } else {
        font.lfUnderline = FALSE;
        font.lfStrikeOut = FALSE;
    }
    *cf->lpLogFont = font;
    cf->iPointSize = points;
    cf->nFontType = SCREEN_FONTTYPE;
    return TRUE;
}

// Answers an ItemList that the caller releases with CoTaskMemFree, or null when cancelled, refused
// or out of memory. It does not touch t_lastError.
PIDLIST_ABSOLUTE SHBrowseForFolderW(LPBROWSEINFOW info) {
    if (!info) return nullptr;
    StandardDialogRequest request;
    request.kind = Kind::Folder;
    request.owner = info->hwndOwner;
    request.title = info->lpszTitle ? info->lpszTitle : L"";
    request.flags = info->ulFlags;
    // The callback runs before the dialog is shown, so the folder it selects can be the one the
    // dialog opens in.
    if (info->lpfn) request.initialFolder = InitialSelection(info);
    const StandardDialogAnswer answer = Ask(request);
    if (!answer.accepted || answer.paths.empty() || (request.owner && !IsWindow(request.owner))) return nullptr;
    const std::wstring& path = answer.paths.front();
    std::error_code ec;
    if ((info->ulFlags & BIF_RETURNONLYFSDIRS) && !std::filesystem::is_directory(FsPath(path), ec)) return nullptr;
    if (path.size() > 0x7FFF) return nullptr;
    if (info->pszDisplayName) {
        std::wstring name = path.substr(NameStart(path));
        // A root such as "/" has nothing after its separator, so the whole path serves as the
        // name.
        if (name.empty()) name = path;
        const size_t n = std::min<size_t>(name.size(), MAX_PATH - 1);
        std::wmemcpy(info->pszDisplayName, name.c_str(), n);
        info->pszDisplayName[n] = L'\0';
    }
    // sizeof(ItemList) already contains one character, so adding path.size() more leaves room for
    // the null.
    auto* list = static_cast<ItemList*>(CoTaskMemAlloc(sizeof(ItemList) + path.size() * sizeof(wchar_t)));
    if (!list) return nullptr;
    list->tag = kItemListTag;
    list->length = static_cast<uint32_t>(path.size());
    std::wmemcpy(list->path, path.c_str(), path.size() + 1);
    return reinterpret_cast<PIDLIST_ABSOLUTE>(list);
}

namespace {

std::wstring ItemListPath(LPCITEMIDLIST list) {
    const auto* item = reinterpret_cast<const ItemList*>(list);
    // A null list or one with another tag gives an empty path, which InitialSelection reports as
    // no selection.
    if (!item || item->tag != kItemListTag) return std::wstring();
    return std::wstring(item->path, item->length);
}

}  // namespace

BOOL SHGetPathFromIDListW(PCIDLIST_ABSOLUTE list, LPWSTR path) {
    const auto* item = reinterpret_cast<const ItemList*>(list);
    if (!item || !path || item->tag != kItemListTag) return FALSE;
    // The caller's buffer is taken to hold MAX_PATH characters, null included: a path of 259 fits,
    // one of 260 leaves an empty string and fails.
    if (item->length + 1 > MAX_PATH) {
        path[0] = L'\0';
        return FALSE;
    }
    std::wmemcpy(path, item->path, item->length + 1);
    return TRUE;
}
