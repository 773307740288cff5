// Saving the library's local files over imps_stream: a save writes "<path>.part" and renames it over the old
// file only when every byte was written, so a failed save never leaves a cut file behind.
#pragma once

#include "pylink/imps/imps_stream.h"

#include <cstdint>

// Opens path.part through the host's file hooks, calls write, closes and renames; 0 when the file was
// replaced, -1 (the old file kept) otherwise.
int imps_file_save(const char* path, void* buffer, int size, void (*write)(imps_stream* out, void* context),
                   void* context);
