/*
 * Turns layout XML into a tree of control descriptions, or refuses the whole text at the first
 * thing it does not accept. ParseLayoutText starts a Parser, which reads the window's attributes
 * and then descends through the elements, filling each description before adding it to its parent.
 * A frame with src starts a second Parser on the named file and takes that file's root as a child.
 * The parsers share one control counter and pass the nesting depth on, so the limits hold for the
 * combined tree. Errors travel as ParseError to ParseLayoutText, which logs them and returns null.
 */
#include "Layout.h"

#include <QXmlStreamReader>

#include <filesystem>
#include <map>
#include <set>

#include "Common.h"
#include "Kinds.h"
#include "quilloui.h"

namespace quilloui {
namespace {

// The four flags are, in order, items, columns, sections and container, and ReadControls decides
// by them what an element may hold. A tab or a drawer takes both sections and child controls.
// FindKind hands out pointers into this table; they stay valid because it is static and constant.
const KindInfo kKinds[] = {
    {"static", ns_quillo_ui::kind_static, false, false, false, false},
    {"picture", ns_quillo_ui::kind_picture, false, false, false, false},
    {"button", ns_quillo_ui::kind_button, false, false, false, false},
    {"check", ns_quillo_ui::kind_check, false, false, false, false},
    {"radio", ns_quillo_ui::kind_radio, false, false, false, false},
    {"link", ns_quillo_ui::kind_link, true, false, false, false},
    {"edit", ns_quillo_ui::kind_edit, false, false, false, false},
    {"combobox", ns_quillo_ui::kind_combobox, true, false, false, false},
    {"progress", ns_quillo_ui::kind_progress, false, false, false, false},
    {"control_set", ns_quillo_ui::kind_control_set, true, false, false, false},
    {"tab", ns_quillo_ui::kind_tab, false, false, true, true},
    {"splitter", ns_quillo_ui::kind_splitter, false, false, false, false},
    {"winctl", ns_quillo_ui::kind_winctl, false, false, false, false},
    {"frame", ns_quillo_ui::kind_frame, false, false, false, true},
    {"panel", ns_quillo_ui::kind_panel, false, false, false, true},
    {"tree", ns_quillo_ui::kind_tree, false, false, false, false},
    {"list", ns_quillo_ui::kind_list, false, true, false, false},
    {"drawer", ns_quillo_ui::kind_drawer, false, false, true, true},
    {"spin", ns_quillo_ui::kind_spin, false, false, false, false},
};

// Carries a refusal out of any depth of recursion. It names the file being read when the fault was
// found, so an error inside an embedded layout points at that layout and not at the frame.
struct ParseError {
    std::string file;
    long long line;
    std::string reason;
};

// Reads one file; an embedded file gets a Parser of its own, so file_ here still names the outer
// file afterwards. The counter belongs to the caller and must outlive the parser.
class Parser {
public:
    Parser(const std::wstring& themeFolder, int* controls) : themeFolder_(themeFolder), controls_(controls) {}

    // Parses one file's text; depth is the nesting the file starts at (frames embed deeper).
    std::unique_ptr<LayoutDesc> Parse(const std::string& text, const std::string& file, int depth) {
        file_ = file;
        depth_ = depth;
        // fromRawData does not copy, so text must stay alive and unchanged until the reader is
        // done.
        QXmlStreamReader xml(QByteArray::fromRawData(text.data(), static_cast<int>(text.size())));
        auto layout = std::make_unique<LayoutDesc>();
        bool sawWindow = false, sawRoot = false;
        while (!xml.atEnd()) {
            const auto token = xml.readNext();
            if (token == QXmlStreamReader::StartElement) {
                if (sawWindow || xml.name() != u"window") Fail(xml, "the root element must be <window>");
                sawWindow = true;
                ReadWindow(xml, layout.get());
                if (!ReadControls(xml, &layout->root, &sawRoot, depth, true)) return nullptr;
            } else if (token == QXmlStreamReader::DTD || token == QXmlStreamReader::EntityReference) {
                Fail(xml, "document type declarations and entities are not allowed");
            }
        }
        // On malformed XML the reader returns an invalid token and reports its end, so the loops
        // here and in ReadControls simply run out. The error has to be looked for afterwards, and
        // before the two checks below, which would otherwise blame a missing element.
        if (xml.hasError()) Fail(xml, xml.errorString().toStdString());
        if (!sawWindow) Fail(xml, "no <window> element");
        if (!sawRoot) Fail(xml, "<window> holds no root control");
        return layout;
    }

private:
    [[noreturn]] void Fail(const QXmlStreamReader& xml, const std::string& reason) {
        throw ParseError{file_, xml.lineNumber(), reason};
    }

    // Both ends of the range are allowed. Without explicit limits negative numbers are refused and
    // the result fits an int.
    int Number(const QXmlStreamReader& xml, const QStringView value, const char* what, long long low = 0,
               long long high = 0x7FFFFFFF) {
        auto number = ParseNumber(value.toString().toStdWString());
        if (!number || *number < low || *number > high) Fail(xml, std::string("bad number in ") + what);
        return static_cast<int>(*number);
    }
    // For flag words: refuses negative numbers but, unlike Number, sets no upper limit, so a
    // caller with a smaller range checks it itself, as anchor does.
    unsigned Bits(const QXmlStreamReader& xml, const QStringView value, const char* what) {
        auto number = ParseNumber(value.toString().toStdWString());
        if (!number || *number < 0) Fail(xml, std::string("bad number in ") + what);
        return static_cast<unsigned>(*number);
    }
    bool Bool(const QXmlStreamReader& xml, const QStringView value, const char* what) {
        if (value == u"1" || value == u"true") return true;
        if (value == u"0" || value == u"false") return false;
        Fail(xml, std::string("bad boolean in ") + what);
    }
    void Colour(const QXmlStreamReader& xml, const QStringView value, std::wstring* out) {
        *out = value.toString().toStdWString();
        // Only values starting with # are checked here. Any other non-empty text is kept as
        // written, so a misspelt colour name does not refuse the layout.
        if (!out->empty() && (*out)[0] == L'#' && !ParseColor(*out)) Fail(xml, "bad colour " + value.toString().toStdString());
        if (out->empty()) Fail(xml, "empty colour");
    }

    void ReadWindow(QXmlStreamReader& xml, LayoutDesc* layout) {
        for (const auto& a : xml.attributes()) {
            const auto n = a.name();
            if (n == u"title") layout->title = a.value().toString().toStdWString();
            else if (n == u"width") layout->width = Number(xml, a.value(), "width", 0, 16384);
            else if (n == u"height") layout->height = Number(xml, a.value(), "height", 0, 16384);
            else if (n == u"min_width") layout->minWidth = Number(xml, a.value(), "min_width", 0, 16384);
            else if (n == u"min_height") layout->minHeight = Number(xml, a.value(), "min_height", 0, 16384);
            else if (n == u"resizable") layout->resizable = Bool(xml, a.value(), "resizable");
            else Fail(xml, "unknown attribute " + n.toString().toStdString() + " of <window>");
        }
    }

    // Reads the children of the current element up to its end: controls into parent (or, at the window level,
    // the one root control), kind-specific items into parent.
    bool ReadControls(QXmlStreamReader& xml, ControlDesc* parent, bool* sawRoot, int depth, bool windowLevel) {
        // At the window level parent is still an empty description without a kind, so kind stays
        // null and the tests below look at windowLevel before using it. Further down ReadControl
        // has already checked the kind, so the lookup succeeds.
        const KindInfo* kind = windowLevel ? nullptr : FindKind(parent->kind);
        while (!xml.atEnd()) {
            const auto token = xml.readNext();
            // Child elements are read to their own end further down, so an end tag seen here
            // closes the current element.
            if (token == QXmlStreamReader::EndElement) return true;
            if (token == QXmlStreamReader::Characters && !xml.isWhitespace()) Fail(xml, "text outside an attribute");
            if (token == QXmlStreamReader::DTD || token == QXmlStreamReader::EntityReference)
                Fail(xml, "document type declarations and entities are not allowed");
            if (token != QXmlStreamReader::StartElement) continue;
            const auto name = xml.name();
            if (name == u"control") {
                if (windowLevel && *sawRoot) Fail(xml, "<window> holds more than one root control");
                if (!windowLevel && !kind->container) Fail(xml, "a " + parent->kind + " holds no controls");
                // The root control is at depth 1. An embedded root counts one deeper than its
                // frame: a frame at depth 5 puts it at 6. This also ends a layout that embeds
                // itself, since each round goes deeper until the limit refuses it.
                if (depth + 1 > kMaxDepth) Fail(xml, "controls nested deeper than 32");
                // The counter runs across embedded files, and items, columns and sections add to
                // it as well.
                if (++*controls_ > kMaxControls) Fail(xml, "more than 4000 controls");
                ControlDesc child;
                ReadControl(xml, &child);
                // The child is a local until it is complete. It is moved into the parent's vector
                // only after its own children and its embedded layout are in, so no pointer to it
                // is left dangling when the vector grows.
                ReadControls(xml, &child, nullptr, depth + 1, false);
                if (!child.src.empty()) Embed(xml, &child, depth + 1);
                if (windowLevel) {
                    // The root may leave its name out and is then called container; any other name
                    // is refused.
                    if (child.name.empty()) child.name = "container";
                    if (child.name != "container") Fail(xml, "the root control must be named container");
                    if (child.kind.empty()) child.kind = "panel";
                    *sawRoot = true;
                    parent->kind = "panel";
                    *parent = std::move(child);
                    // Runs once per file, when the tree below the root is complete.
                    CheckIds(xml, *parent);
                } else {
                    parent->children.push_back(std::move(child));
                }
            } else if (!windowLevel && (name == u"item" || name == u"column" || name == u"section")) {
                // The element name picks the flag, so a <column> in a combobox is refused although
                // the combobox takes <item>.
                const bool allowed = name == u"item" ? kind->items : name == u"column" ? kind->columns : kind->sections;
                if (!allowed) Fail(xml, "a " + parent->kind + " takes no <" + name.toString().toStdString() + ">");
                ItemDesc item;
                for (const auto& a : xml.attributes()) {
                    const auto n = a.name();
                    if (n == u"text" || n == u"title") item.text = a.value().toString().toStdWString();
                    else if (n == u"image") item.image = a.value().toString().toStdWString();
                    else if (n == u"id") item.id = Number(xml, a.value(), "id");
                    else if (n == u"width") item.width = Number(xml, a.value(), "width", 0, 16384);
                    else Fail(xml, "unknown attribute " + n.toString().toStdString());
                }
                if (++*controls_ > kMaxControls) Fail(xml, "more than 4000 controls");
                (name == u"item" ? parent->items : name == u"column" ? parent->columns : parent->sections)
                    .push_back(item);
                // An item must be empty: after its start tag only white space may come before the
                // end tag. The end tag is consumed here, otherwise the loop above would take it
                // for the parent's end.
                if (xml.readNext() != QXmlStreamReader::EndElement) {
                    while (xml.tokenType() == QXmlStreamReader::Characters && xml.isWhitespace()) xml.readNext();
                    if (xml.tokenType() != QXmlStreamReader::EndElement) Fail(xml, "an item holds nothing");
                }
            } else {
                Fail(xml, "unknown element <" + name.toString().toStdString() + ">");
            }
        }
        return true;
    }

    void ReadControl(QXmlStreamReader& xml, ControlDesc* c) {
        // Kept because CheckIds reports a duplicate after the reader has moved on.
        c->line = static_cast<int>(xml.lineNumber());
        bool hasKind = false;
        for (const auto& a : xml.attributes()) {
            const auto n = a.name();
            const auto v = a.value();
            if (n == u"kind") {
                c->kind = v.toString().toStdString();
                if (!FindKind(c->kind)) Fail(xml, "unknown kind " + c->kind);
                hasKind = true;
            } else if (n == u"id") {
                c->id = Number(xml, v, "id", 0, 0x7FFFFFFF);
            } else if (n == u"name") {
                c->name = v.toString().toStdString();
            } else if (n == u"rect") {
                const auto parts = v.toString().split(u',');
                if (parts.size() != 4) Fail(xml, "rect takes x,y,w,h");
                int r[4];
                for (int i = 0; i < 4; ++i)
                    r[i] = Number(xml, QStringView(parts[i]).trimmed(), "rect", i < 2 ? -16384 : 0, 16384);
                // The file gives position and size, the description stores edges: "10,20,100,30"
                // becomes left 10, top 20, right 110, bottom 50. The position may be negative, the
                // size may not.
                c->rect = RECT{r[0], r[1], r[0] + r[2], r[1] + r[3]};
            } else if (n == u"anchor") {
                c->anchor = Bits(xml, v, "anchor");
                if (c->anchor > 15) Fail(xml, "bad number in anchor");
            } else if (n == u"text") {
                c->text = v.toString().toStdWString();
            } else if (n == u"tooltip") {
                c->tooltip = v.toString().toStdWString();
            } else if (n == u"font") {
                // The text is stored as written and the parts are only checked: "Arial,9,bold"
                // passes, while "Arial" has no size and "Arial,0" is below the smallest one.
                c->font = v.toString().toStdWString();
                const auto parts = v.toString().split(u',');
                if (parts.size() < 2 || parts.size() > 3 || parts[0].isEmpty()) Fail(xml, "font takes face,size[,bold]");
                Number(xml, QStringView(parts[1]).trimmed(), "font", 1, 200);
                if (parts.size() == 3 && parts[2].trimmed() != u"bold") Fail(xml, "font takes face,size[,bold]");
            } else if (n == u"text_color") {
                Colour(xml, v, &c->textColor);
            } else if (n == u"bk_color") {
                Colour(xml, v, &c->bkColor);
            } else if (n == u"image") {
                c->image = v.toString().toStdWString();
            } else if (n == u"image_flags") {
                c->imageFlags = Bits(xml, v, "image_flags");
            } else if (n == u"images") {
                const auto parts = v.toString().split(u';');
                // Empty parts count, so "a.png;;;" is valid and sets only the normal image.
                if (parts.size() != 4) Fail(xml, "images takes normal;hover;pressed;disabled");
                for (int i = 0; i < 4; ++i) c->images[i] = parts[i].toStdWString();
            } else if (n == u"state") {
                c->state = Bits(xml, v, "state");
            } else if (n == u"style") {
                c->style = Bits(xml, v, "style");
            } else if (n == u"visible") {
                c->visible = Bool(xml, v, "visible");
            } else if (n == u"enabled") {
                c->enabled = Bool(xml, v, "enabled");
            } else if (n == u"src") {
                c->src = v.toString().toStdWString();
            } else {
                Fail(xml, "unknown attribute " + n.toString().toStdString() + " of <control>");
            }
        }
        // Checked after the loop because attributes may come in any order; src can stand before
        // kind.
        if (!hasKind) Fail(xml, "a control without kind");
        if (!c->src.empty() && c->kind != "frame") Fail(xml, "only a frame takes src");
    }

    // Ids are unique within one layout file (0 and absent ids do not count); embedded layouts have their own.
    void CheckIds(const QXmlStreamReader& xml, const ControlDesc& root) {
        std::set<int> ids;
        std::vector<const ControlDesc*> stack = {&root};
        while (!stack.empty()) {
            const ControlDesc* c = stack.back();
            stack.pop_back();
            if (c->id != 0 && !ids.insert(c->id).second)
                throw ParseError{file_, c->line, "duplicate id " + std::to_string(c->id)};
            // Ids inside the frame may repeat ids outside it; the frame's own id was still
            // compared above.
            if (!c->src.empty()) continue;  // the embedded layout checked its own
            for (auto it = c->children.rbegin(); it != c->children.rend(); ++it) stack.push_back(&*it);
        }
        (void)xml;
    }

    void Embed(const QXmlStreamReader& xml, ControlDesc* frame, int depth) {
        namespace fs = std::filesystem;
        // The src is tried relative to the folder of the file that contains the frame, so nested
        // layouts can refer to their neighbours. Only if no regular file is there does the theme
        // folder get its turn.
        const std::wstring folder = fs::path(file_).parent_path().wstring();
        std::string path = ResolvePath(folder, frame->src);
        // With an error code the file test reports false for an unreadable path instead of
        // throwing an exception that ParseLayoutText would not catch.
        std::error_code error;
        if (!fs::is_regular_file(path, error) && !themeFolder_.empty()) path = ResolvePath(themeFolder_, frame->src);
        std::string text, reason;
        // An unreadable file is reported at the frame's place in the outer file, since there is no
        // inner line to name.
        if (!ReadSmallFile(path, &text, &reason)) Fail(xml, "frame src " + Narrow(frame->src) + ": " + reason);
        Parser inner(themeFolder_, controls_);
        auto embedded = inner.Parse(text, path, depth);
        // Only the root control is taken over; the title, sizes and resizable flag of the embedded
        // window are dropped. It goes after the children written inside the frame itself.
        frame->children.push_back(std::move(embedded->root));
    }

    std::wstring themeFolder_;
    int* controls_;
    std::string file_;
    int depth_ = 0;
};

}  // namespace

// The comparison is exact, so names are case-sensitive: "Button" is unknown.
const KindInfo* FindKind(const std::string& name) {
    for (const auto& kind : kKinds)
        if (name == kind.name) return &kind;
    return nullptr;
}

bool IsKnownKind(const std::string& kind) { return FindKind(kind) != nullptr; }

std::unique_ptr<LayoutDesc> ParseLayoutText(const std::string& text, const std::string& fileName,
                                            const std::wstring& themeFolder, std::string* error) {
    // One counter for the whole parse; each nested parser gets its address, and it starts again at
    // zero with the next call.
    int controls = 0;
    try {
        if (text.size() > kMaxFileBytes) throw ParseError{fileName, 0, "file larger than 1 MiB"};
        return Parser(themeFolder, &controls).Parse(text, fileName, 0);
    } catch (const ParseError& e) {
        const std::string line = e.file + ":" + std::to_string(e.line) + ": " + e.reason;
        if (error) *error = line;
        Log("layout refused: " + line);
        return nullptr;
    }
}

std::unique_ptr<LayoutDesc> ParseLayoutFile(const std::string& path, const std::wstring& themeFolder) {
    std::string text, reason;
    if (!ReadSmallFile(path, &text, &reason)) {
        // Without text there is nothing to parse, so the refusal is logged here, in the same form
        // of file, line and reason.
        Log("layout refused: " + path + ":0: " + reason);
        return nullptr;
    }
    return ParseLayoutText(text, path, themeFolder);
}

}  // namespace quilloui
