/*
 * Turns resource XML into a lookup of section, entry and attribute, and loads theme images on
 * demand. load resolves the path against the folder and passes the text to LoadText, which parses
 * into a local map and merges it into the shared one after the whole text was accepted, so a
 * refused file changes nothing. get_value reads one attribute from the merged map, while Colour
 * searches its sections for a named colour. Image fills a cache keyed by resolved path, which
 * set_folder and Clear empty.
 */
#include "Resources.h"

#include <QXmlStreamReader>

#include "Common.h"

namespace quilloui {
namespace {

// Thrown and caught inside LoadText, so that each refusal, from whatever depth of the parse, ends
// in one place that builds the "file:line: reason" text.
struct ResourceError {
    long long line;
    std::string reason;
};

}  // namespace

void Resources::set_folder(const wchar_t* folder) {
    if (!OnUiThread("iresources::set_folder")) return;
    folder_ = folder ? folder : L"";
    // References handed out by Image point into this map and end here. The loaded values stay,
    // even though they may have come from the former folder.
    images_.clear();
}

std::wstring Resources::get_folder() { return folder_; }

bool Resources::load(const wchar_t* path) {
    if (!OnUiThread("iresources::load") || !path) return false;
    const std::string file = ResolvePath(folder_, path);
    std::string text, reason;
    if (!ReadSmallFile(file, &text, &reason)) {
        Log("resources refused: " + file + ":0: " + reason);
        return false;
    }
    return LoadText(text, file);
}

bool Resources::LoadText(const std::string& text, const std::string& fileName, std::string* error) {
    // Parsing fills this local map instead of values_, so an error halfway through leaves the
    // earlier resources untouched.
    decltype(values_) loaded;
    // fromRawData does not copy: the reader works on the bytes of text, which must stay alive and
    // unchanged until parsing ends.
    QXmlStreamReader xml(QByteArray::fromRawData(text.data(), static_cast<int>(text.size())));
    try {
        if (text.size() > kMaxFileBytes) throw ResourceError{0, "file larger than 1 MiB"};
        // Levels: 0 outside, 1 in <resources>, 2 in <section>, 3 in <entry>.
        int level = 0, entries = 0;
        bool sawRoot = false;
        std::wstring section;
        while (!xml.atEnd()) {
            const auto token = xml.readNext();
            const auto line = xml.lineNumber();
            if (token == QXmlStreamReader::DTD || token == QXmlStreamReader::EntityReference)
                throw ResourceError{line, "document type declarations and entities are not allowed"};
            if (token == QXmlStreamReader::Characters && !xml.isWhitespace())
                throw ResourceError{line, "text outside an attribute"};
            if (token == QXmlStreamReader::EndElement) {
                // An end element only lowers the level; the matching start raised it at the bottom
                // of the loop. After </entry> the level is 2 again and the next <entry> is
                // accepted.
                --level;
                continue;
            }
            if (token != QXmlStreamReader::StartElement) continue;
            const auto name = xml.name();
            const auto attributes = xml.attributes();
            // sawRoot refuses a second root, and its value after the loop tells a text without any
            // root from a valid one with no sections.
            if (level == 0 && name == u"resources" && !sawRoot) {
                if (!attributes.isEmpty()) throw ResourceError{line, "<resources> takes no attributes"};
                sawRoot = true;
            } else if (level == 1 && name == u"section") {
                section.clear();
                for (const auto& a : attributes) {
                    if (a.name() != u"name") throw ResourceError{line, "unknown attribute " + a.name().toString().toStdString()};
                    section = a.value().toString().toStdWString();
                }
                if (section.empty()) throw ResourceError{line, "a section without name"};
                loaded[section];
            } else if (level == 2 && name == u"entry") {
                std::wstring entry;
                std::map<std::wstring, std::wstring> values;
                for (const auto& a : attributes) {
                    const auto n = a.name();
                    const std::wstring v = a.value().toString().toStdWString();
                    if (n == u"name") {
                        entry = v;
                    } else if (n == u"color") {
                        if (!ParseColor(v)) throw ResourceError{line, "bad colour " + Narrow(v)};
                        values[L"color"] = v;
                    } else if (n == u"value") {
                        if (!ParseNumber(v) && !ParseColor(v)) throw ResourceError{line, "bad number " + Narrow(v)};
                        values[L"value"] = v;
                    } else {
                        throw ResourceError{line, "unknown attribute " + n.toString().toStdString()};
                    }
                }
                if (entry.empty()) throw ResourceError{line, "an entry without name"};
                // The count runs over the whole text, not per section, and is raised before the
                // test, so exactly kMaxControls entries still pass. An entry that repeats a name
                // counts again.
                if (++entries > kMaxControls) throw ResourceError{line, "more than 4000 entries"};
                loaded[section][entry] = values;
            } else {
                throw ResourceError{line, "unexpected element <" + name.toString().toStdString() + ">"};
            }
            ++level;
        }
        // The reader also stops at malformed XML, where atEnd turns true, so leaving the loop does
        // not yet mean success.
        if (xml.hasError()) throw ResourceError{xml.lineNumber(), xml.errorString().toStdString()};
        if (!sawRoot) throw ResourceError{xml.lineNumber(), "no <resources> element"};
    } catch (const ResourceError& e) {
        const std::string line = fileName + ":" + std::to_string(e.line) + ": " + e.reason;
        if (error) *error = line;
        Log("resources refused: " + line);
        return false;
    }
    // An entry is replaced as a whole, not merged by attribute: if a first file gives an entry
    // color and value and a second gives the same entry just a color, the value is gone
    // afterwards. Entries the new text does not name stay.
    for (auto& [section, entries] : loaded)
        for (auto& [name, values] : entries) values_[section][name] = values;
    return true;
}

// not_found is written on success alone, so the caller must set it to true beforehand. The flag is
// needed because the result 0 can also be a stored value, such as black.
unsigned Resources::get_value(bool& not_found, const wchar_t* section, const wchar_t* name, const wchar_t* attribute) {
    if (!OnUiThread("iresources::get_value") || !section || !name || !attribute) return 0;
    auto s = values_.find(section);
    if (s == values_.end()) return 0;
    auto e = s->second.find(name);
    if (e == s->second.end()) return 0;
    auto a = e->second.find(attribute);
    if (a == e->second.end()) return 0;
    not_found = false;
    // Colour comes before number, so text that both parsers accept is returned as a colour.
    if (auto colour = ParseColor(a->second)) return *colour;
    if (auto number = ParseNumber(a->second)) return static_cast<unsigned>(*number);
    return 0;
}

bool Resources::Colour(const std::wstring& value, COLORREF* colour) {
    if (auto c = ParseColor(value)) {
        *colour = *c;
        return true;
    }
    // Sections are visited in the map's sorted order. An entry of the right name but without a
    // color does not end the search; a later section may still supply one.
    for (const auto& [section, entries] : values_) {
        auto e = entries.find(value);
        if (e == entries.end()) continue;
        auto a = e->second.find(L"color");
        if (a == e->second.end()) continue;
        if (auto c = ParseColor(a->second)) {
            *colour = *c;
            return true;
        }
    }
    return false;
}

// The reference stays valid while other images are added, since a map does not move its elements,
// but not past set_folder or Clear.
const QImage& Resources::Image(const std::wstring& path) {
    static const QImage kNone;
    if (path.empty()) return kNone;
    const std::string file = ResolvePath(folder_, path);
    auto it = images_.find(file);
    if (it == images_.end()) {
        QImage image;
        std::string bytes, reason;
        if (ReadSmallFile(file, &bytes, &reason) && image.loadFromData(reinterpret_cast<const uchar*>(bytes.data()),
                                                                      static_cast<int>(bytes.size())))
            image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        else
            Log("image not found: " + file);
        // A failed load is stored as a null image too, so a missing file is read and logged once
        // and not at each paint. A file that appears later is picked up after the cache is
        // emptied.
        it = images_.emplace(file, image).first;
    }
    return it->second;
}

void Resources::Clear() {
    values_.clear();
    images_.clear();
}

}  // namespace quilloui
