// The layout files: parsed into a tree of control descriptions, checked against the limits (1 MiB, depth 32,
// 4,000 controls) and the grammar in LAYOUT.md. A refused file gives no tree and one logged line: file, line and
// reason. Frames with src are parsed with their embedded layout.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

namespace quilloui {

struct ItemDesc {
    std::wstring text;
    std::wstring image;
    int id = 0;
    int width = 0;
};

struct ControlDesc {
    std::string kind;
    int id = 0;
    std::string name;
    RECT rect = {};  // left, top, right, bottom in the parent's coordinates
    unsigned anchor = 1 | 2;
    std::wstring text, tooltip, font, textColor, bkColor, image;
    unsigned imageFlags = 0;
    std::wstring images[4];
    unsigned state = 0;
    unsigned style = 0;
    bool visible = true;
    bool enabled = true;
    std::wstring src;
    std::vector<ItemDesc> items, columns, sections;
    std::vector<ControlDesc> children;
    int line = 0;
};

struct LayoutDesc {
    std::wstring title;
    int width = 0, height = 0, minWidth = 0, minHeight = 0;
    bool resizable = false;
    ControlDesc root;
};

// Parses the file (frames' src relative to its folder, else to themeFolder); null when refused (logged).
std::unique_ptr<LayoutDesc> ParseLayoutFile(const std::string& path, const std::wstring& themeFolder);
// Parses text as if read from a file of that name (fuzzing and tests); embedded layouts come from files.
std::unique_ptr<LayoutDesc> ParseLayoutText(const std::string& text, const std::string& fileName,
                                            const std::wstring& themeFolder, std::string* error = nullptr);

// The kinds a layout may name, and which kind-specific children each takes.
bool IsKnownKind(const std::string& kind);

}  // namespace quilloui
