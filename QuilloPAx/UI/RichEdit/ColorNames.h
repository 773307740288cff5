// The colour parser of the message markup's Color attribute: the writer's signed decimal ARGB, #RGB and #RRGGBB,
// colour names, system colour names, prefixed hexadecimal and quoted names, all as a 32-bit ARGB value
// (0xAARRGGBB). Anything not recognised reads as opaque black. UI thread (the name table is filled once).
#pragma once

#include <windows.h>

#include <string>

class ColorNameMap {
public:
    // Opaque black: what a lookup that finds nothing gives, and the parser's "not recognised yet".
    static constexpr DWORD kUnset = 0xFF000000u;

    // The value of a lower-case name (named colours, "transparent" and the system colour names, the latter read
    // when the table is first filled); kUnset when the name is absent.
    static DWORD Lookup(const std::wstring& name);
    // The number of names the table holds.
    static size_t Size();
};

DWORD ColorFromHtml(const std::wstring& text);
