// The theme resources: the theme folder and the values of resource XML files by section, entry name and
// attribute, and the images of the theme, decoded once and kept by resolved path.
#pragma once

#include <map>
#include <memory>
#include <string>

#include <QImage>

#include "quilloui.h"

namespace quilloui {

class Resources : public ns_quillo_ui::iresources {
public:
    void set_folder(const wchar_t* folder) override;
    std::wstring get_folder() override;
    bool load(const wchar_t* path) override;
    unsigned get_value(bool& not_found, const wchar_t* section, const wchar_t* name, const wchar_t* attribute) override;

    // Parses resource text as if read from fileName and adds its entries; false (logged) when refused.
    bool LoadText(const std::string& text, const std::string& fileName, std::string* error = nullptr);
    // A colour given as "#RRGGBB" or as the name of an entry's color in any section (the first found).
    bool Colour(const std::wstring& value, COLORREF* colour);
    // An image by path (relative to the theme folder); null image when it cannot be read.
    const QImage& Image(const std::wstring& path);
    void Clear();

private:
    std::wstring folder_;
    // section -> name -> attribute -> value
    std::map<std::wstring, std::map<std::wstring, std::map<std::wstring, std::wstring>>> values_;
    std::map<std::string, QImage> images_;
};

}  // namespace quilloui
