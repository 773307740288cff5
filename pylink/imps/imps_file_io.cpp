/*
 * Saves a file by writing it under a temporary name and renaming it over the target only when all
 * writes succeeded, so a failed save keeps the old file.
 */
#include "pylink/imps/imps_file_io.h"

#include "pylink/imps/imps_util.h"

#include <cstdio>
#include <string>

namespace {

// Lets the stream hooks report a failure back to imps_file_save; one flag per thread keeps
// parallel saves apart.
thread_local bool g_write_failed = false;

int CheckedWrite(FILE* file, void* bytes, int count) {
    const int n = imps_fwrite(file, bytes, count);
    if (n != count) {
        g_write_failed = true;
    }
    return n;
}

void CheckedClose(FILE* file) {
    // Buffered bytes may fail only when flushed, so this is checked before closing.
    if (std::fflush(file) != 0 || std::ferror(file) != 0) {
        g_write_failed = true;
    }
    imps_fclose(file);
}

}  // namespace

int imps_file_save(const char* path, void* buffer, int size, void (*write)(imps_stream* out, void* context),
                   void* context) {
    if (path == nullptr || buffer == nullptr || size <= 0) {
        return -1;
    }
    const std::string part = std::string(path) + ".part";
    imps_stream out;
    imps_stream_init(&out, buffer, size);
    imps_stream_open(&out, IMPS_STREAM_WRITE, part.c_str());
    if (!imps_stream_is_open(&out)) {
        return -1;
    }
    g_write_failed = false;
    out.write_hook = CheckedWrite;
    out.close_hook = CheckedClose;
    write(&out, context);
    // Must precede the check below, since closing can still set the flag.
    imps_stream_close(&out);
    if (g_write_failed || imps_rename_file(part.c_str(), path) != 0) {
        imps_remove_file(part.c_str());
        imps_debug("imps_file_save: %s not written, the old file is kept\n", path);
        return -1;
    }
    return 0;
}
