// SHGetFileInfoW: the icon, display name and type name of a file by its name, from the desktop's icon theme when a
// display is attached, else from our built-in set of generic icons.
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QMimeDatabase>
#include <QPainter>

#include <cwchar>
#include <cwctype>

#include "GdiObjects.h"
#include "Icons.h"
#include "ImageCodec.h"
#include "shellapi.h"
#include "winbase.h"

namespace {

// Answers queries about a file's icon, display name and type name. SHGetFileInfoW cuts the last
// element out of the path, lowers its extension and has KindOf turn it into a Kind, which then
// selects the type name, the icon index and the fallback picture. For an icon it tries
// ThemePicture first and draws BuiltInPicture when that gives a null image. The disk decides
// whether the path exists and is a folder, unless the caller passes SHGFI_USEFILEATTRIBUTES. The
// order of the enumerators matters outside this code, because their values go out as iIcon.
enum class Kind { Document, Text, Image, Archive, Audio, Video, Program, Folder };

// Compares exactly, so the extension must come without its dot and already in lower case. The
// folder test goes first: a folder named "old.zip" is a Folder, not an Archive.
Kind KindOf(const std::wstring& extension, bool folder) {
    if (folder) return Kind::Folder;
    struct Entry {
        const wchar_t* extension;
        Kind kind;
    };
    static const Entry kEntries[] = {
        {L"txt", Kind::Text},     {L"log", Kind::Text},     {L"ini", Kind::Text},     {L"csv", Kind::Text},
        {L"xml", Kind::Text},     {L"json", Kind::Text},    {L"md", Kind::Text},      {L"bmp", Kind::Image},
        {L"png", Kind::Image},    {L"jpg", Kind::Image},    {L"jpeg", Kind::Image},   {L"gif", Kind::Image},
        {L"ico", Kind::Image},    {L"tif", Kind::Image},    {L"tiff", Kind::Image},   {L"webp", Kind::Image},
        {L"zip", Kind::Archive},  {L"rar", Kind::Archive},  {L"7z", Kind::Archive},   {L"gz", Kind::Archive},
        {L"tar", Kind::Archive},  {L"bz2", Kind::Archive},  {L"xz", Kind::Archive},   {L"cab", Kind::Archive},
        {L"mp3", Kind::Audio},    {L"wav", Kind::Audio},    {L"wma", Kind::Audio},    {L"amr", Kind::Audio},
        {L"ogg", Kind::Audio},    {L"flac", Kind::Audio},   {L"aac", Kind::Audio},    {L"m4a", Kind::Audio},
        {L"mid", Kind::Audio},    {L"mp4", Kind::Video},    {L"avi", Kind::Video},    {L"wmv", Kind::Video},
        {L"mkv", Kind::Video},    {L"mov", Kind::Video},    {L"flv", Kind::Video},    {L"rm", Kind::Video},
        {L"rmvb", Kind::Video},   {L"3gp", Kind::Video},    {L"mpg", Kind::Video},    {L"mpeg", Kind::Video},
        {L"exe", Kind::Program},  {L"com", Kind::Program},  {L"bat", Kind::Program},  {L"cmd", Kind::Program},
        {L"msi", Kind::Program},  {L"sh", Kind::Program},
    };
    for (const Entry& e : kEntries)
        if (extension == e.extension) return e.kind;
    // An empty or unlisted extension ends here.
    return Kind::Document;
}

// Document has no case of its own and takes the default, "File".
const wchar_t* TypeName(Kind kind) {
    switch (kind) {
        case Kind::Text: return L"Text Document";
        case Kind::Image: return L"Image";
        case Kind::Archive: return L"Compressed Archive";
        case Kind::Audio: return L"Audio";
        case Kind::Video: return L"Video";
        case Kind::Program: return L"Application";
        case Kind::Folder: return L"File Folder";
        default: return L"File";
    }
}

// Our generic icons, drawn at 32 x 32 (a page with a mark of its kind, or a folder) and scaled for other sizes.
QImage BuiltInPicture(Kind kind, int size) {
    QImage image(32, 32, QImage::Format_ARGB32);
    // A new QImage holds arbitrary pixels; zero makes them all transparent, so whatever is not
    // drawn stays see-through.
    image.fill(0);
    QPainter p(&image);
    if (kind == Kind::Folder) {
        p.fillRect(QRect(2, 6, 12, 4), QColor(200, 150, 30));
        p.fillRect(QRect(2, 9, 28, 19), QColor(240, 190, 50));
        p.fillRect(QRect(2, 27, 28, 1), QColor(180, 130, 20));
    } else {
        // The white page is one pixel smaller on every side than the grey one, which leaves a
        // one-pixel border.
        p.fillRect(QRect(5, 1, 22, 30), QColor(110, 110, 110));
        p.fillRect(QRect(6, 2, 20, 28), Qt::white);
        p.fillRect(QRect(20, 2, 6, 6), QColor(210, 210, 210));
        switch (kind) {
            case Kind::Text:
                // Six lines of text, at y = 10, 13, 16, 19, 22 and 25.
                for (int y = 10; y <= 25; y += 3) p.fillRect(QRect(9, y, 14, 1), QColor(60, 60, 60));
                break;
            case Kind::Image:
                p.fillRect(QRect(8, 11, 16, 14), QColor(120, 190, 240));
                p.fillRect(QRect(8, 20, 16, 5), QColor(50, 160, 60));
                p.fillRect(QRect(18, 13, 4, 4), QColor(250, 210, 40));
                break;
            case Kind::Archive:
                p.fillRect(QRect(9, 10, 14, 16), QColor(150, 100, 50));
                for (int y = 11; y < 25; y += 2) p.fillRect(QRect(15, y, 2, 1), QColor(230, 230, 230));
                break;
            case Kind::Audio:
                p.fillRect(QRect(17, 9, 2, 13), QColor(120, 40, 160));
                // Switched on only for the round note head; the stem before it is a plain pixel
                // rectangle.
                p.setRenderHint(QPainter::Antialiasing, true);
                p.setBrush(QColor(120, 40, 160));
                p.setPen(Qt::NoPen);
                p.drawEllipse(QRectF(11, 19, 8, 6));
                break;
            case Kind::Video:
                p.fillRect(QRect(8, 11, 16, 13), QColor(40, 40, 40));
                // Four pairs of film holes, at x = 9, 13, 17 and 21.
                for (int x = 9; x < 24; x += 4) {
                    p.fillRect(QRect(x, 12, 2, 2), Qt::white);
                    p.fillRect(QRect(x, 21, 2, 2), Qt::white);
                }
                break;
            case Kind::Program:
                p.fillRect(QRect(8, 10, 16, 14), QColor(40, 100, 210));
                p.fillRect(QRect(9, 14, 14, 9), QColor(230, 240, 255));
                break;
            default:
                p.fillRect(QRect(9, 10, 14, 3), QColor(40, 100, 210));
                break;
        }
    }
    // The painter has to let go of the image before it is copied or scaled.
    p.end();
    return size == 32 ? image : image.scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// The desktop theme's icon for the file, when a real display is attached and the theme has one.
QImage ThemePicture(const QString& fileName, bool folder, int size) {
    // The cast gives null without an application object and also for a plain QCoreApplication,
    // which cannot make the pixmaps used below.
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app || QGuiApplication::platformName() == QLatin1String("offscreen") || QIcon::themeName().isEmpty())
        return QImage();
    QString name = QStringLiteral("folder");
    if (!folder) {
        // MatchExtension goes by the name alone, so this also works for a file that does not
        // exist.
        const QMimeType type = QMimeDatabase().mimeTypeForFile(fileName, QMimeDatabase::MatchExtension);
        name = type.iconName();
        // The exact icon name is tried first, then the broader one for its family: for a PNG
        // image-png, then image-x-generic.
        if (!QIcon::hasThemeIcon(name)) name = type.genericIconName();
    }
    if (!QIcon::hasThemeIcon(name)) return QImage();
    return QIcon::fromTheme(name).pixmap(size, size).toImage().convertToFormat(QImage::Format_ARGB32);
}

// Cuts the text to fit and always ends it with a null: 300 characters into a capacity of 260 keep
// 259. The capacity must be at least 1, or the subtraction wraps around.
void CopyText(const std::wstring& text, WCHAR* out, size_t capacity) {
    const size_t n = std::min(text.size(), capacity - 1);
    std::wmemcpy(out, text.data(), n);
    out[n] = 0;
}

}  // namespace

DWORD_PTR SHGetFileInfoW(LPCWSTR path, DWORD attributes, SHFILEINFOW* info, UINT infoSize, UINT flags) {
    // A null info is allowed and its size is then not looked at; such a call only learns whether
    // the path is accepted.
    if (!path || (info && infoSize < sizeof(SHFILEINFOW))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const QString qpath = qwin32::gdi::PathOf(path);
    // The caller's attribute counts only with SHGFI_USEFILEATTRIBUTES; otherwise the state on disk
    // replaces it below.
    bool folder = attributes & FILE_ATTRIBUTE_DIRECTORY;
    if (!(flags & SHGFI_USEFILEATTRIBUTES)) {
        const QFileInfo file(qpath);
        if (!file.exists()) {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return 0;
        }
        folder = file.isDir();
    }
    const std::wstring whole(path);
    // Either separator ends the folder part: "C:\dir\A.TXT" gives the base "A.TXT" and the
    // extension "txt". A path that ends in a separator has an empty base and so an empty display
    // name.
    const size_t slash = whole.find_last_of(L"\\/");
    const std::wstring base = slash == std::wstring::npos ? whole : whole.substr(slash + 1);
    const size_t dot = base.find_last_of(L'.');
    // Only the last dot counts: "a.tar.gz" gives "gz", and ".profile" gives "profile".
    std::wstring extension = dot == std::wstring::npos ? L"" : base.substr(dot + 1);
    // Lowers ASCII letters only, which is enough for the table in KindOf and does not depend on
    // the locale.
    for (wchar_t& c : extension)
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
    const Kind kind = KindOf(extension, folder);
    if (!info) return 1;
    *info = SHFILEINFOW{};
    // The structure has just been cleared, so fields that were not asked for read as zero or
    // empty.
    if (flags & SHGFI_DISPLAYNAME) CopyText(base, info->szDisplayName, 260);
    if (flags & SHGFI_TYPENAME) CopyText(TypeName(kind), info->szTypeName, 80);
    if (flags & SHGFI_ICON) {
        const int size = (flags & SHGFI_SMALLICON) ? 16 : 32;
        QImage picture = ThemePicture(qpath, folder, size);
        if (picture.isNull()) picture = BuiltInPicture(kind, size);
        // The index is the enumerator's value, from 0 for Document to 7 for Folder, and it is the
        // same whether the theme or the built-in set supplied the picture.
        info->iIcon = static_cast<int>(kind);
        info->hIcon = qwin32::gdi::IconFromPicture(picture);
        // A failed icon fails the whole call, although the names asked for have been written by
        // now.
        if (!info->hIcon) return 0;
    }
    return 1;
}
