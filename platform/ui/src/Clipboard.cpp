// The clipboard over the toolkit's clipboard. What this process sets is kept as the handles it gave (served back as
// they are) and published as MIME data: text, a picture, a local file list, and each of its own formats under a
// private type naming this process. Another program's content is converted on demand into handles the clipboard
// keeps until the content changes; formats of its own are never taken from it. Without a toolkit application the
// clipboard lives in the process.
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QPointer>
#include <QThread>
#include <QUrl>

#include <algorithm>
#include <cstring>
#include <cwctype>
#include <map>
#include <mutex>

#include <shellapi.h>
#include <shlobj.h>

#include "ClipboardData.h"
#include "Dibs.h"
#include "ImageCodec.h"
#include "qwin32ui.h"
#include "winnls.h"

namespace qwin32::ui::clip {
namespace {

struct Entry {
    UINT format;
    HANDLE handle;
};

// MIME data this process published: the serial tells one publication from the next.
class OwnMime final : public QMimeData {
public:
    explicit OwnMime(uint64_t serial) : serial(serial) {}
    const uint64_t serial;
};

struct State {
    std::recursive_mutex mutex;
    bool open = false;
    HWND opener = nullptr;
    bool emptied = false;  // the opener emptied the clipboard and owns it
    bool dirty = false;    // formats were set during this opening
    HWND owner = nullptr;
    bool ownCurrent = false;            // our content is what the clipboard holds
    uint64_t published = 0;             // the serial of our content
    uint64_t nextSerial = 1;
    std::vector<Entry> own;             // the handles set, in the order set
    std::vector<Entry> derived;         // standard formats made from our content on demand
    std::unique_ptr<QMimeData> local;   // our content's MIME data when there is no toolkit clipboard
    std::vector<Entry> foreign;         // standard formats made from another program's content
    uint64_t changes = 0, foreignChanges = 0;
    bool watching = false;
    std::map<std::wstring, UINT> names;  // lower-case name to number
    std::map<UINT, std::wstring> formatNames;
    UINT nextFormat = 0xC000;
};

State& S() {
    static auto* state = new State;
    return *state;
}

std::wstring Lower(const std::wstring& s) {
    std::wstring out = s;
    for (wchar_t& c : out) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    return out;
}

QClipboard* Toolkit() {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return nullptr;
    return QGuiApplication::clipboard();
}

bool OnToolkitThread() {
    auto* app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

void FreeAll(std::vector<Entry>* entries) {
    for (const Entry& e : *entries) FreeHandle(e.format, e.handle);
    entries->clear();
}

// Our content went (replaced by another program's, or emptied): its handles are freed.
void DropOwnLocked(State& s) {
    FreeAll(&s.own);
    FreeAll(&s.derived);
    s.local.reset();
    s.ownCurrent = false;
    s.owner = nullptr;
}

const QMimeData* CurrentMime(State& s) {
    if (QClipboard* c = Toolkit()) return c->mimeData();
    return s.local.get();
}

// Notices a change of the clipboard made elsewhere.
void SyncLocked(State& s) {
    if (QClipboard* c = Toolkit()) {
        if (!s.watching) {
            s.watching = true;
            QObject::connect(c, &QClipboard::dataChanged, c, [] {
                State& st = S();
                std::lock_guard<std::recursive_mutex> lock(st.mutex);
                ++st.changes;
                SyncLocked(st);
            });
        }
        if (s.ownCurrent && !(s.open && s.emptied)) {
            const auto* mine = dynamic_cast<const OwnMime*>(c->mimeData());
            if (!mine || mine->serial != s.published) DropOwnLocked(s);
        }
    }
    if (s.foreignChanges != s.changes || s.ownCurrent) {
        FreeAll(&s.foreign);
        s.foreignChanges = s.changes;
    }
}

std::string PrivateType(UINT format) {
    return "application/x-quillo-" + std::to_string(GetCurrentProcessId()) + "-format-" + std::to_string(format);
}

void PublishLocked(State& s) {
    auto mime = std::make_unique<OwnMime>(s.nextSerial++);
    for (const Entry& e : s.own) {
        if (IsStandardFormat(e.format)) {
            // Text goes once: CF_UNICODETEXT wins over the ANSI forms, whichever came first.
            if ((e.format == CF_TEXT || e.format == CF_OEMTEXT) &&
                std::any_of(s.own.begin(), s.own.end(), [](const Entry& o) { return o.format == CF_UNICODETEXT; }))
                continue;
            if (e.format == CF_DIB && mime->hasImage()) continue;
            AddStandard(mime.get(), e.format, e.handle);
        } else if (e.format != CF_BITMAP) {
            const SIZE_T size = GlobalSize(e.handle);
            const void* data = size ? GlobalLock(e.handle) : nullptr;
            if (data) {
                mime->setData(QString::fromStdString(PrivateType(e.format)),
                              QByteArray(static_cast<const char*>(data), static_cast<qsizetype>(size)));
                GlobalUnlock(e.handle);
            }
        }
    }
    s.published = mime->serial;
    s.ownCurrent = true;
    FreeAll(&s.derived);
    if (QClipboard* c = Toolkit()) {
        c->setMimeData(mime.release());  // the toolkit owns it now
        SyncLocked(s);  // the change signal may come later; our content stays current
        s.ownCurrent = true;
    } else {
        s.local = std::move(mime);
    }
}

HANDLE FindIn(const std::vector<Entry>& entries, UINT format) {
    for (const Entry& e : entries)
        if (e.format == format) return e.handle;
    return nullptr;
}

std::vector<UINT> AvailableLocked(State& s) {
    SyncLocked(s);
    std::vector<UINT> formats;
    auto add = [&](UINT f) {
        if (std::find(formats.begin(), formats.end(), f) == formats.end()) formats.push_back(f);
    };
    if (s.ownCurrent)
        for (const Entry& e : s.own) add(e.format);
    if (s.open && s.emptied) return formats;
    if (const QMimeData* mime = CurrentMime(s))
        for (UINT f : StandardFormatsOf(*mime)) add(f);
    return formats;
}

}  // namespace

uint64_t OwnContentSerial() {
    State& s = S();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    SyncLocked(s);
    return s.ownCurrent && !(s.open && s.emptied) ? s.published : 0;
}

}  // namespace qwin32::ui::clip

using namespace qwin32::ui::clip;

BOOL OpenClipboard(HWND owner) {
    State& s = S();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    if (s.open || !OnToolkitThread() || (owner && !IsWindow(owner))) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    SyncLocked(s);
    s.open = true;
    s.opener = owner;
    s.emptied = false;
    s.dirty = false;
    return TRUE;
}

BOOL CloseClipboard() {
    State& s = S();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    if (!s.open) {
        SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
        return FALSE;
    }
    s.open = false;
    if (s.emptied || s.dirty) PublishLocked(s);
    s.opener = nullptr;
    s.emptied = s.dirty = false;
    return TRUE;
}

BOOL EmptyClipboard() {
    State& s = S();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    if (!s.open) {
        SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
        return FALSE;
    }
    SyncLocked(s);
    DropOwnLocked(s);
    FreeAll(&s.foreign);
    s.emptied = true;
    s.owner = s.opener;
    s.ownCurrent = true;  // empty, until CloseClipboard publishes what was set
    return TRUE;
}

HANDLE SetClipboardData(UINT format, HANDLE data) {
    State& s = S();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    SyncLocked(s);
    // Only the owner sets formats, while it has the clipboard open; delayed rendering (a null handle) is not offered.
    if (!s.open || !s.ownCurrent || s.owner != s.opener || !data || format == 0) {
        SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
        return nullptr;
    }
    for (Entry& e : s.own) {
        if (e.format != format) continue;
        if (e.handle != data) FreeHandle(format, e.handle);
        e.handle = data;
        s.dirty = true;
        return data;
    }
    s.own.push_back(Entry{format, data});
    FreeAll(&s.derived);
    s.dirty = true;
    return data;
}

HANDLE GetClipboardData(UINT format) {
    State& s = S();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    if (!s.open) {
        SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
        return nullptr;
    }
    SyncLocked(s);
    if (s.emptied) return FindIn(s.own, format);  // emptied during this opening: only what was set since
    if (s.ownCurrent) {
        if (HANDLE h = FindIn(s.own, format)) return h;
        if (HANDLE h = FindIn(s.derived, format)) return h;
    } else if (HANDLE h = FindIn(s.foreign, format)) {
        return h;
    }
    if (!IsStandardFormat(format)) return nullptr;  // never another program's own formats
    const QMimeData* mime = s.ownCurrent ? (s.local ? s.local.get() : CurrentMime(s)) : CurrentMime(s);
    if (s.ownCurrent && !dynamic_cast<const OwnMime*>(mime)) return nullptr;  // emptied and not yet published
    HANDLE h = mime ? RenderStandard(*mime, format) : nullptr;
    if (h) (s.ownCurrent ? s.derived : s.foreign).push_back(Entry{format, h});
    return h;
}

BOOL IsClipboardFormatAvailable(UINT format) {
    State& s = S();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    const auto formats = AvailableLocked(s);
    return std::find(formats.begin(), formats.end(), format) != formats.end();
}

UINT EnumClipboardFormats(UINT format) {
    State& s = S();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    const auto formats = AvailableLocked(s);
    if (format == 0) return formats.empty() ? 0 : formats.front();
    auto it = std::find(formats.begin(), formats.end(), format);
    if (it == formats.end() || ++it == formats.end()) return 0;
    return *it;
}

int CountClipboardFormats() {
    State& s = S();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    return static_cast<int>(AvailableLocked(s).size());
}

HWND GetClipboardOwner() {
    State& s = S();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    SyncLocked(s);
    return s.ownCurrent ? s.owner : nullptr;
}

HWND GetOpenClipboardWindow() {
    State& s = S();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    return s.open ? s.opener : nullptr;
}

UINT RegisterClipboardFormatW(LPCWSTR name) {
    if (!name || !*name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    State& s = S();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    const std::wstring key = Lower(name);
    auto it = s.names.find(key);
    if (it != s.names.end()) return it->second;
    if (s.nextFormat == 0xFFFF) return 0;
    const UINT format = s.nextFormat++;
    s.names[key] = format;
    s.formatNames[format] = name;
    return format;
}

int GetClipboardFormatNameW(UINT format, LPWSTR name, int size) {
    State& s = S();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    auto it = s.formatNames.find(format);
    if (it == s.formatNames.end() || !name || size <= 0) return 0;
    const size_t n = std::min(it->second.size(), static_cast<size_t>(size - 1));
    std::copy_n(it->second.data(), n, name);
    name[n] = L'\0';
    return static_cast<int>(n);
}
