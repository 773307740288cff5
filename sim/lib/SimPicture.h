// Picture verification codes drawn as a 24-bit BMP from a built-in 5x7 digit font (no font files, no image
// library), dark digits on a light background.
#pragma once

#include <string>

namespace quillo::sim {

// The BMP file bytes of the digits (characters other than 0-9 are left blank).
std::string DrawCodeBitmap(const std::string& digits);

}  // namespace quillo::sim
