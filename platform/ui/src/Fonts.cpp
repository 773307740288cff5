/*
 * Turns a LOGFONTW into a FontEngine that measures characters and places their glyphs with Qt raw
 * fonts. EngineFor resolves the face name to a source string, loads that source at its design size
 * and looks up or builds an engine for the source, pixel size and boldness; the engine then fills
 * in glyph, advance and fallback font per character on first use. The font table and file contents
 * are shared by the process, while loaded fonts and engines are cached per thread. SetFontTable
 * raises a generation number, and a thread drops its caches when its next call of Fonts() sees the
 * change. Creating an HFONT merely stores the LOGFONTW; its engine is made when EngineOf first
 * needs it.
 */
#include "Fonts.h"

#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <thread>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "qwin32ui.h"
#include "winbase.h"

namespace qwin32::gdi {
namespace {

constexpr const char* kCjkFontFile = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";
constexpr int kDefaultPixelSize = 12;

// Folds ASCII letters only, so "SimSun" and "SIMSUN" match whatever the locale, and Chinese face
// names pass through unchanged.
std::wstring Lower(const std::wstring& s) {
    std::wstring out = s;
    for (auto& c : out)
        if (c >= L'A' && c <= L'Z') c = c - L'A' + L'a';
    return out;
}

struct FontState {
    qwin32::FontTable table = qwin32::DefaultFontTable();
    std::map<std::string, QByteArray> files;  // font file contents by path, mapped for the life of the process
    uint64_t generation = 1;                  // grows when the table changes
    std::map<std::string, QString> addedFiles;     // font files added to Qt's database, by path: their family
    std::map<std::wstring, QString> faceFamilies;  // FamilyOfFace's answers under the current table
};

FontState& State() {
    // Never freed, so the file bytes that loaded fonts point into stay valid even while threads
    // and static objects are being torn down.
    static auto* state = new FontState;
    return *state;
}

// Qt's FreeType faces belong to the thread that loaded them, so every thread keeps its own engines; a thread's are
// dropped when it ends (the main thread's live as long as the process).
struct ThreadFonts {
    // Starts below FontState's 1, so the first call of Fonts() on a thread takes over the current
    // generation.
    uint64_t generation = 0;
    // Weak, so the lifetime of an engine is decided by the recent map and by the callers that hold
    // it.
    std::map<std::string, std::weak_ptr<FontEngine>> engines;
    std::map<std::string, std::shared_ptr<FontEngine>> recent;  // keeps engines of recently used sizes alive
    std::map<std::string, QRawFont> designs;                      // by source, at the units-per-em size
    std::map<std::pair<std::string, quint32>, bool> outlined;     // whether a source's glyph has an outline
    std::unordered_map<char32_t, std::string> fallbacks;          // the source that draws a character, "" none
    void Clear() {
        engines.clear();
        recent.clear();
        designs.clear();
        outlined.clear();
        fallbacks.clear();
    }
    ~ThreadFonts() {
        Guard lock(Lock());
        Clear();
    }
};

ThreadFonts& Fonts() {
    static auto* mainThread = new ThreadFonts;
    thread_local ThreadFonts* mine = nullptr;
    if (!mine) {
        // On Linux the thread id equals the process id in the main thread alone. The answer is
        // kept in mine, so the system calls are made once per thread.
        if (static_cast<pid_t>(::gettid()) == ::getpid()) {
            mine = mainThread;
        } else {
            thread_local ThreadFonts own;
            mine = &own;
        }
    }
    // Clearing here leaves each thread to drop its own fonts. References into these caches must
    // not be kept across a call of Fonts(), as the table may have changed in between.
    if (mine->generation != State().generation) {
        mine->Clear();
        mine->generation = State().generation;
    }
    return *mine;
}

// A font file's bytes, mapped read-only for the life of the process rather than read: FreeType touches only the
// tables and glyphs it draws, so the rest of a large CJK file costs no memory. A path that cannot be mapped (a Qt
// resource) is read.
const QByteArray& FileData(const std::string& path) {
    auto& files = State().files;
    auto it = files.find(path);
    if (it == files.end()) {
        QByteArray data;
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat info {};
        if (fd >= 0 && ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
            void* mapped = ::mmap(nullptr, static_cast<size_t>(info.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
            // fromRawData does not copy: the array points straight into the mapping, which is
            // therefore never unmapped. Closing the descriptor below does not end the mapping.
            if (mapped != MAP_FAILED)
                data = QByteArray::fromRawData(static_cast<const char*>(mapped), static_cast<qsizetype>(info.st_size));
        }
        if (fd >= 0) ::close(fd);
        if (data.isNull()) {
            QFile file(QString::fromStdString(path));
            if (file.open(QIODevice::ReadOnly)) data = file.readAll();
        }
        // A file that could not be read is stored as an empty array and not tried again. Entries
        // are not removed, so the returned reference stays good.
        it = files.emplace(path, data).first;
    }
    return it->second;
}

// Where a face comes from: "file:<path>" or "family:<name>".
std::string SourceOf(const std::wstring& face) {
    // The table's own faces come first, then installed families if the table allows them, then the
    // fallback file, so an unknown or empty face still gets a source.
    const FontState& s = State();
    const std::wstring key = Lower(face);
    for (const auto& [name, file] : s.table.faces)
        if (Lower(name) == key) return "file:" + file;
    if (s.table.installedFamilies && !face.empty() && QGuiApplication::instance()) {
        const QString family = QString::fromStdWString(face);
        for (const QString& f : QFontDatabase::families())
            if (f.compare(family, Qt::CaseInsensitive) == 0) return "family:" + f.toStdString();
    }
    return "file:" + s.table.fallbackFile;
}

QRawFont LoadRaw(const std::string& source, qreal pixelSize, bool bold) {
    // A file is loaded as it is and bold is ignored, which is why EngineFor compares the weight
    // afterwards. The offsets 5 and 7 skip the "file:" and "family:" prefixes.
    if (source.rfind("file:", 0) == 0) return QRawFont(FileData(source.substr(5)), pixelSize, QFont::PreferNoHinting);
    QFont font(QString::fromStdString(source.substr(7)));
    font.setPixelSize(static_cast<int>(pixelSize));
    font.setBold(bold);
    font.setHintingPreference(QFont::PreferNoHinting);
    return QRawFont::fromFont(font);
}

// A source's font at its units-per-em size, loaded once per thread; invalid without an application object.
const QRawFont& DesignOf(ThreadFonts& s, const std::string& source) {
    auto it = s.designs.find(source);
    if (it == s.designs.end()) {
        QRawFont loaded;
        // The size 12 is provisional, as the units per em are known only once the font is loaded.
        // At that size one pixel is one font unit, so metrics can be scaled to other sizes by a
        // plain ratio.
        if (QGuiApplication::instance()) loaded = LoadRaw(source, 12, false);
        if (loaded.isValid()) loaded.setPixelSize(loaded.unitsPerEm());
        it = s.designs.emplace(source, loaded).first;
    }
    return it->second;
}

quint32 GlyphIn(const QRawFont& font, char32_t code) {
    QChar chars[2];
    int length = 1;
    // Characters above U+FFFF go to Qt as a surrogate pair, U+20000 as D840 DC00, and come back as
    // one glyph. Glyph 0 means that the font lacks the character.
    if (code >= 0x10000) {
        chars[0] = QChar::highSurrogate(code);
        chars[1] = QChar::lowSurrogate(code);
        length = 2;
    } else {
        chars[0] = QChar(static_cast<char16_t>(code));
    }
    quint32 glyphs[2] = {0, 0};
    int count = 2;
    font.glyphIndexesForChars(chars, length, glyphs, &count);
    return glyphs[0];
}

// Whether a character shows ink: spaces, controls and format characters have no outline in any font.
bool Inked(char32_t code) {
    // Without this test a space would look like a character missing from the font, and Entry would
    // search the other fonts for it.
    switch (QChar::category(code)) {
        case QChar::Separator_Space:
        case QChar::Separator_Line:
        case QChar::Separator_Paragraph:
        case QChar::Other_Control:
        case QChar::Other_Format:
        case QChar::Other_Surrogate:
            return false;
        default:
            return true;
    }
}

bool HasOutline(ThreadFonts& s, const std::string& source, const QRawFont& design, quint32 glyph) {
    if (glyph == 0) return false;
    // emplace looks up and inserts in one step; the box is measured only when the pair is new.
    auto [it, added] = s.outlined.emplace(std::make_pair(source, glyph), false);
    if (added) it->second = !design.boundingRect(glyph).isEmpty();  // metrics only: no outline is built
    return it->second;
}

// The first source other than `own` whose font draws the character: the face table's files, then the installed
// families when the table allows them, the desktop's font first; "" when none does.
const std::string& FallbackSourceFor(ThreadFonts& s, char32_t code, const std::string& own) {
    auto known = s.fallbacks.find(code);
    if (known != s.fallbacks.end()) return known->second;
    std::vector<std::string> sources;
    // Keeps the order of preference while leaving out the font that already failed and sources
    // named twice, as many faces can share one file.
    auto add = [&](std::string source) {
        if (source != own && std::find(sources.begin(), sources.end(), source) == sources.end())
            sources.push_back(std::move(source));
    };
    {
        Guard lock(Lock());
        const FontState& state = State();
        add("file:" + state.table.fallbackFile);
        for (const auto& [name, file] : state.table.faces) add("file:" + file);
        if (state.table.installedFamilies && QGuiApplication::instance()) {
            // The desktop's own font first, so that a sign matches the plain text around it.
            add("family:" + QFontDatabase::systemFont(QFontDatabase::GeneralFont).family().toStdString());
            for (const QString& family : QFontDatabase::families()) add("family:" + family.toStdString());
        }
    }
    std::string found;
    for (const std::string& source : sources) {
        const QRawFont& design = DesignOf(s, source);
        if (design.isValid() && HasOutline(s, source, design, GlyphIn(design, code))) {
            found = source;
            break;
        }
    }
    // A failed search is stored as "", so a character that no font draws does not load every
    // source again until the caches are cleared.
    return s.fallbacks.emplace(code, std::move(found)).first->second;
}

}  // namespace

FontEngine::FontEngine(std::string source, QRawFont design, QRawFont raw, int pixelSize, bool syntheticBold)
    : source_(std::move(source)),
      design_(std::move(design)),
      raw_(std::move(raw)),
      pixelSize_(pixelSize),
      syntheticBold_(syntheticBold) {
    if (design_.isValid()) {
        // Line metrics are scaled from the design font and rounded once: 1900 units of ascent at
        // 2048 per em and 12 pixels give 11.13, so 11. Synthetic bold needs one more column for
        // its second pass.
        const double scale = static_cast<double>(pixelSize) / design_.unitsPerEm();
        ascent_ = static_cast<int>(std::lround(design_.ascent() * scale));
        descent_ = static_cast<int>(std::lround(design_.descent() * scale));
        maxWidth_ = static_cast<int>(std::lround(design_.maxCharWidth() * scale)) + (syntheticBold ? 1 : 0);
    } else {
        // No font could be loaded (no application object, or a missing file): boxes of half the em.
        ascent_ = pixelSize * 4 / 5;
        // Taken as the remainder so that both parts add up to the pixel size: 12 gives 9 and 3.
        descent_ = pixelSize - ascent_;
        maxWidth_ = pixelSize;
    }
}

FontEngine::CharEntry& FontEngine::Entry(wchar_t c) {
    CharEntry* entry;
    // Characters below 0x10000 sit in pages of 256 that are allocated on first use: 0x4E2D is slot
    // 0x2D of page 0x4E. Higher ones go into a map.
    if (static_cast<uint32_t>(c) < 0x10000) {
        const size_t page = static_cast<uint32_t>(c) >> 8;
        if (pages_.size() <= page) pages_.resize(page + 1);
        if (!pages_[page]) pages_[page] = std::make_unique<CharEntry[]>(256);
        entry = &pages_[page][static_cast<uint32_t>(c) & 0xFF];
    } else {
        entry = &others_[c];
    }
    // A negative advance marks an entry not yet filled in; zero is a finished answer for
    // characters without width.
    if (entry->advance >= 0) return *entry;
    if (!design_.isValid()) {
        entry->advance = pixelSize_ / 2;
        return *entry;
    }
    const char32_t code = static_cast<char32_t>(c);
    ThreadFonts& fonts = Fonts();
    const QRawFont* design = &design_;
    entry->glyph = GlyphIn(design_, code);
    if (Inked(code) && !HasOutline(fonts, source_, design_, entry->glyph)) {
        const std::string& source = FallbackSourceFor(fonts, code, source_);
        // The font number is one byte and 0 stands for the engine's own font, which leaves room
        // for 255 fallbacks. Beyond that a character keeps the glyph of its own font.
        if (!source.empty() && fallbacks_.size() < 255) {
            entry->font = FallbackIndex(source);
            design = &DesignOf(fonts, source);
            entry->glyph = GlyphIn(*design, code);
        }
    }
    QPointF advance;
    design->advancesForGlyphIndexes(&entry->glyph, &advance, 1, QRawFont::UseDesignMetrics);
    // The advance is in font units here: 1024 of 2048 units at 12 pixels make 6. The extra pixel
    // for synthetic bold is left off zero-width characters, which must not move the text on.
    entry->advance = static_cast<int>(std::lround(advance.x() * pixelSize_ / design->unitsPerEm()));
    if (syntheticBold_ && entry->advance > 0) entry->advance += 1;
    return *entry;
}

uint8_t FontEngine::FallbackIndex(const std::string& source) {
    for (size_t i = 0; i < fallbacks_.size(); ++i)
        if (fallbacks_[i].source == source) return static_cast<uint8_t>(i + 1);
    // Numbers are one higher than the position in fallbacks_, so the first fallback is 1 and Place
    // subtracts one to find it.
    fallbacks_.push_back(Fallback{source, LoadRaw(source, pixelSize_, false)});
    return static_cast<uint8_t>(fallbacks_.size());
}

void FontEngine::Place(wchar_t c, QPointF position, std::vector<GlyphGroup>& groups) {
    const CharEntry& entry = Entry(c);
    // Groups are indexed by this engine's font numbers, so one vector must not collect glyphs from
    // different engines. Groups in between can stay empty, and a group gets its font with its
    // first glyph.
    if (groups.size() <= entry.font) groups.resize(entry.font + 1u);
    GlyphGroup& group = groups[entry.font];
    if (group.glyphs.isEmpty()) group.font = entry.font == 0 ? raw_ : fallbacks_[entry.font - 1].raw;
    group.glyphs.push_back(entry.glyph);
    group.positions.push_back(position);
}

std::shared_ptr<FontEngine> EngineFor(const LOGFONTW& font) {
    ThreadFonts& s = Fonts();
    // wcsnlen stops at the array's end, since a face name that fills the whole field has no
    // terminator.
    const std::wstring face(font.lfFaceName, wcsnlen(font.lfFaceName, LF_FACESIZE));
    const std::string source = SourceOf(face);
    const bool bold = font.lfWeight >= FW_SEMIBOLD;
    const QRawFont& design = DesignOf(s, source);
    const int upm = design.isValid() ? static_cast<int>(design.unitsPerEm()) : 1000;
    // Negative heights are em heights; positive ones cell heights (ascent plus descent).
    int pixelSize = kDefaultPixelSize;
    if (font.lfHeight < 0) {
        pixelSize = -font.lfHeight;
    } else if (font.lfHeight > 0) {
        const double cell = design.isValid() ? design.ascent() + design.descent() : upm;
        // A cell height is converted to an em height: 16 with 2048 units per em and a cell of 2400
        // units is 13.65, so 14 pixels.
        pixelSize = std::max(1, static_cast<int>(std::lround(font.lfHeight * upm / cell)));
    }
    pixelSize = std::min(pixelSize, 2048);
    // Other LOGFONTW fields such as italic or underline are not part of the key because the engine
    // does not depend on them.
    const std::string key = source + "|" + std::to_string(pixelSize) + (bold ? "|b" : "");
    if (auto it = s.engines.find(key); it != s.engines.end())
        if (auto engine = it->second.lock()) return engine;
    QRawFont raw;
    bool synthetic = false;
    if (design.isValid()) {
        raw = LoadRaw(source, pixelSize, bold);
        // A file without a bold face is made bold by drawing twice, one pixel apart.
        synthetic = bold && raw.weight() < QFont::DemiBold;
    }
    auto engine = std::make_shared<FontEngine>(source, design, raw, pixelSize, synthetic);
    s.engines[key] = engine;
    s.recent[key] = engine;
    // A dropped engine lives on while a caller holds it, and the weak entry in engines still finds
    // it until then.
    if (s.recent.size() > 64) s.recent.erase(s.recent.begin());
    return engine;
}

std::shared_ptr<FontEngine> EngineOf(const Dc& dc) {
    Font* font = dc.state.font.get();
    if (!font) return EngineFor(StockFont(SYSTEM_FONT)->log);
    // The engine remembered in the font is valid only for the thread and table it was made under;
    // otherwise, or once it has been released, it is looked up again.
    if (font->thread == std::this_thread::get_id() && font->generation == State().generation)
        if (auto engine = font->engine.lock()) return engine;
    auto engine = EngineFor(font->log);
    font->engine = engine;
    font->thread = std::this_thread::get_id();
    font->generation = State().generation;
    return engine;
}

std::shared_ptr<Font> StockFont(int index) {
    auto font = std::make_shared<Font>();
    LOGFONTW& f = font->log;
    const wchar_t* face = L"宋体";
    f.lfHeight = -12;
    f.lfWeight = FW_NORMAL;
    f.lfCharSet = GB2312_CHARSET;
    if (index == SYSTEM_FONT || index == DEVICE_DEFAULT_FONT) {
        face = L"System";
        // A positive height is a cell height, unlike the -12 above, which is an em height.
        f.lfHeight = 16;
    } else if (index == OEM_FIXED_FONT || index == ANSI_FIXED_FONT || index == SYSTEM_FIXED_FONT) {
        face = L"新宋体";
        f.lfPitchAndFamily = FIXED_PITCH;
    }
    wcsncpy(f.lfFaceName, face, LF_FACESIZE - 1);
    return font;
}

}  // namespace qwin32::gdi

qwin32::FontTable qwin32::DefaultFontTable() {
    FontTable table;
    // All these faces and the fallback name the same file, so they resolve to one source and share
    // its engines.
    for (const wchar_t* face : {L"宋体", L"新宋体", L"黑体", L"微软雅黑", L"楷体", L"仿宋", L"楷体_GB2312", L"仿宋_GB2312",
                                L"SimSun", L"NSimSun", L"SimHei", L"Microsoft YaHei", L"Tahoma", L"Arial", L"Verdana",
                                L"MS Shell Dlg", L"MS Shell Dlg 2", L"MS Sans Serif", L"Microsoft Sans Serif",
                                L"Segoe UI", L"System", L"Fixedsys", L"Courier New", L"Times New Roman"})
        table.faces[face] = gdi::kCjkFontFile;
    table.fallbackFile = gdi::kCjkFontFile;
    return table;
}

void qwin32::SetFontTable(const FontTable& table) {
    gdi::Guard lock(gdi::Lock());
    gdi::FontState& s = gdi::State();
    s.table = table;
    // Only answers that depend on the table are dropped. The file contents and the families in
    // addedFiles go by path and are kept.
    s.faceFamilies.clear();
    ++s.generation;
}

QString qwin32::gdi::FamilyOfFace(const std::wstring& face) {
    Guard lock(Lock());
    FontState& s = State();
    auto known = s.faceFamilies.find(face);
    if (known != s.faceFamilies.end()) return known->second;
    const std::string source = SourceOf(face);
    QString family;
    if (source.rfind("file:", 0) == 0) {
        const std::string path = source.substr(5);
        auto added = s.addedFiles.find(path);
        if (added == s.addedFiles.end()) {
            // A file of an installed family is in Qt's database already, read from the system's font cache:
            // adding it again would read every character of the whole file once more.
            QString fileFamily;
            if (s.table.installedFamilies && QGuiApplication::instance()) {
                const QString name = DesignOf(Fonts(), source).familyName();
                if (!name.isEmpty() && QFontDatabase::families().contains(name)) fileFamily = name;
            }
            if (fileFamily.isEmpty()) {
                // A file is added to Qt's database at most once, as the result is kept by path. If
                // that fails the id is negative, and the empty family is remembered.
                const int id = QFontDatabase::addApplicationFontFromData(FileData(path));
                const QStringList families = id >= 0 ? QFontDatabase::applicationFontFamilies(id) : QStringList();
                if (!families.isEmpty()) fileFamily = families.front();
            }
            added = s.addedFiles.emplace(path, fileFamily).first;
        }
        family = added->second;
    } else {
        family = QString::fromStdString(source.substr(7));
    }
    s.faceFamilies.emplace(face, family);
    return family;
}

using namespace qwin32::gdi;

HFONT CreateFontIndirectW(const LOGFONTW* font) {
    if (!font) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    Guard lock(Lock());
    auto object = std::make_shared<Font>();
    object->log = *font;
    // The name comes from the caller and may fill the whole array, so its last character is
    // overwritten with a terminator.
    object->log.lfFaceName[LF_FACESIZE - 1] = 0;
    return static_cast<HFONT>(AddObject(std::move(object)));
}

HFONT CreateFontW(int height, int width, int escapement, int orientation, int weight, DWORD italic, DWORD underline,
                  DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision, DWORD quality,
                  DWORD pitchAndFamily, LPCWSTR face) {
    LOGFONTW f{};
    f.lfHeight = height;
    f.lfWidth = width;
    f.lfEscapement = escapement;
    f.lfOrientation = orientation;
    f.lfWeight = weight;
    f.lfItalic = static_cast<BYTE>(italic);
    f.lfUnderline = static_cast<BYTE>(underline);
    f.lfStrikeOut = static_cast<BYTE>(strikeOut);
    f.lfCharSet = static_cast<BYTE>(charSet);
    f.lfOutPrecision = static_cast<BYTE>(outPrecision);
    f.lfClipPrecision = static_cast<BYTE>(clipPrecision);
    f.lfQuality = static_cast<BYTE>(quality);
    f.lfPitchAndFamily = static_cast<BYTE>(pitchAndFamily);
    // Copies at most 31 characters; the last one stays zero from the initialisation, so a longer
    // name is cut but still terminated.
    if (face) wcsncpy(f.lfFaceName, face, LF_FACESIZE - 1);
    return CreateFontIndirectW(&f);
}
