#include "Fonts.h"

#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>

#include <cmath>
#include <cstring>
#include <map>
#include <thread>

#include <unistd.h>

#include "qwin32ui.h"
#include "winbase.h"

namespace qwin32::gdi {
namespace {

constexpr const char* kCjkFontFile = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";
constexpr int kDefaultPixelSize = 12;

std::wstring Lower(const std::wstring& s) {
    std::wstring out = s;
    for (auto& c : out)
        if (c >= L'A' && c <= L'Z') c = c - L'A' + L'a';
    return out;
}

struct FontState {
    qwin32::FontTable table = qwin32::DefaultFontTable();
    std::map<std::string, QByteArray> files;  // font file contents by path
    uint64_t generation = 1;                  // grows when the table changes
    std::map<std::string, QString> addedFiles;     // font files added to Qt's database, by path: their family
    std::map<std::wstring, QString> faceFamilies;  // FamilyOfFace's answers under the current table
};

FontState& State() {
    static auto* state = new FontState;
    return *state;
}

// Qt's FreeType faces belong to the thread that loaded them, so every thread keeps its own engines; a thread's are
// dropped when it ends (the main thread's live as long as the process).
struct ThreadFonts {
    uint64_t generation = 0;
    std::map<std::string, std::weak_ptr<FontEngine>> engines;
    std::map<std::string, std::shared_ptr<FontEngine>> recent;  // keeps engines of recently used sizes alive
    std::map<std::string, QRawFont> designs;                      // by source, at the units-per-em size
    void Clear() {
        engines.clear();
        recent.clear();
        designs.clear();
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
        if (static_cast<pid_t>(::gettid()) == ::getpid()) {
            mine = mainThread;
        } else {
            thread_local ThreadFonts own;
            mine = &own;
        }
    }
    if (mine->generation != State().generation) {
        mine->Clear();
        mine->generation = State().generation;
    }
    return *mine;
}

const QByteArray& FileData(const std::string& path) {
    auto& files = State().files;
    auto it = files.find(path);
    if (it == files.end()) {
        QFile file(QString::fromStdString(path));
        QByteArray data;
        if (file.open(QIODevice::ReadOnly)) data = file.readAll();
        it = files.emplace(path, data).first;
    }
    return it->second;
}

// Where a face comes from: "file:<path>" or "family:<name>".
std::string SourceOf(const std::wstring& face) {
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
    if (source.rfind("file:", 0) == 0) return QRawFont(FileData(source.substr(5)), pixelSize, QFont::PreferNoHinting);
    QFont font(QString::fromStdString(source.substr(7)));
    font.setPixelSize(static_cast<int>(pixelSize));
    font.setBold(bold);
    font.setHintingPreference(QFont::PreferNoHinting);
    return QRawFont::fromFont(font);
}

}  // namespace

FontEngine::FontEngine(QRawFont design, QRawFont raw, int pixelSize, bool syntheticBold)
    : design_(std::move(design)), raw_(std::move(raw)), pixelSize_(pixelSize), syntheticBold_(syntheticBold) {
    if (design_.isValid()) {
        const double scale = static_cast<double>(pixelSize) / design_.unitsPerEm();
        ascent_ = static_cast<int>(std::lround(design_.ascent() * scale));
        descent_ = static_cast<int>(std::lround(design_.descent() * scale));
        maxWidth_ = static_cast<int>(std::lround(design_.maxCharWidth() * scale)) + (syntheticBold ? 1 : 0);
    } else {
        // No font could be loaded (no application object, or a missing file): boxes of half the em.
        ascent_ = pixelSize * 4 / 5;
        descent_ = pixelSize - ascent_;
        maxWidth_ = pixelSize;
    }
}

FontEngine::CharEntry& FontEngine::Entry(wchar_t c) {
    CharEntry* entry;
    if (static_cast<uint32_t>(c) < 0x10000) {
        const size_t page = static_cast<uint32_t>(c) >> 8;
        if (pages_.size() <= page) pages_.resize(page + 1);
        if (!pages_[page]) pages_[page] = std::make_unique<CharEntry[]>(256);
        entry = &pages_[page][static_cast<uint32_t>(c) & 0xFF];
    } else {
        entry = &others_[c];
    }
    if (entry->advance >= 0) return *entry;
    if (!design_.isValid()) {
        entry->advance = pixelSize_ / 2;
        return *entry;
    }
    QChar chars[2];
    int length = 1;
    const char32_t code = static_cast<char32_t>(c);
    if (code >= 0x10000) {
        chars[0] = QChar::highSurrogate(code);
        chars[1] = QChar::lowSurrogate(code);
        length = 2;
    } else {
        chars[0] = QChar(static_cast<char16_t>(code));
    }
    quint32 glyphs[2] = {0, 0};
    int count = 2;
    design_.glyphIndexesForChars(chars, length, glyphs, &count);
    QPointF advance;
    design_.advancesForGlyphIndexes(glyphs, &advance, 1, QRawFont::UseDesignMetrics);
    entry->glyph = glyphs[0];
    entry->advance = static_cast<int>(std::lround(advance.x() * pixelSize_ / design_.unitsPerEm()));
    if (syntheticBold_ && entry->advance > 0) entry->advance += 1;
    return *entry;
}

std::shared_ptr<FontEngine> EngineFor(const LOGFONTW& font) {
    ThreadFonts& s = Fonts();
    const std::wstring face(font.lfFaceName, wcsnlen(font.lfFaceName, LF_FACESIZE));
    const std::string source = SourceOf(face);
    const bool bold = font.lfWeight >= FW_SEMIBOLD;
    auto designIt = s.designs.find(source);
    if (designIt == s.designs.end()) {
        QRawFont loaded;
        if (QGuiApplication::instance()) loaded = LoadRaw(source, 12, false);
        if (loaded.isValid()) loaded.setPixelSize(loaded.unitsPerEm());
        designIt = s.designs.emplace(source, loaded).first;
    }
    const QRawFont& design = designIt->second;
    const int upm = design.isValid() ? static_cast<int>(design.unitsPerEm()) : 1000;
    // Negative heights are em heights; positive ones cell heights (ascent plus descent).
    int pixelSize = kDefaultPixelSize;
    if (font.lfHeight < 0) {
        pixelSize = -font.lfHeight;
    } else if (font.lfHeight > 0) {
        const double cell = design.isValid() ? design.ascent() + design.descent() : upm;
        pixelSize = std::max(1, static_cast<int>(std::lround(font.lfHeight * upm / cell)));
    }
    pixelSize = std::min(pixelSize, 2048);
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
    auto engine = std::make_shared<FontEngine>(design, raw, pixelSize, synthetic);
    s.engines[key] = engine;
    s.recent[key] = engine;
    if (s.recent.size() > 64) s.recent.erase(s.recent.begin());
    return engine;
}

std::shared_ptr<FontEngine> EngineOf(const Dc& dc) {
    Font* font = dc.state.font.get();
    if (!font) return EngineFor(StockFont(SYSTEM_FONT)->log);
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
            const int id = QFontDatabase::addApplicationFontFromData(FileData(path));
            const QStringList families = id >= 0 ? QFontDatabase::applicationFontFamilies(id) : QStringList();
            added = s.addedFiles.emplace(path, families.isEmpty() ? QString() : families.front()).first;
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
    if (face) wcsncpy(f.lfFaceName, face, LF_FACESIZE - 1);
    return CreateFontIndirectW(&f);
}
