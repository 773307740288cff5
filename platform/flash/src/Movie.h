// Reading a movie file: the checks on its path and file, and its format (MOVIE.md).
#pragma once

#include <string>
#include <string_view>

#include "qflash.h"

namespace qflash {

// The movie in the bytes; false with the reason when they are not one.
bool ParseMovie(std::string_view bytes, Movie* movie, std::string* reason);
// The movie at the path, after the checks on the path and the file; false with the reason.
bool ReadMovieFile(const std::wstring& path, Movie* movie, std::string* reason);

}  // namespace qflash
