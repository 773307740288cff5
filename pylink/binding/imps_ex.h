// Services the Python binding lends the agent library: files under a base folder, ordered dictionaries keyed by
// integer or text, and a time stamp for debug lines. Plain functions with unmangled names; all calls come from
// the one thread that drives the agents.
#pragma once

#include <cstdint>
#include <cstdio>

extern "C" {

// Keeps the base folder for relative names (one trailing separator dropped); returns the length passed in.
// A null folder counts as the empty folder.
int imps_ex_set_file_basedir(const char* folder);
// Opens a relative name below the base folder and any other name as given; null when it cannot be opened or the
// composed name does not fit in 1,023 bytes. Writing a relative name creates its missing folders (0700) and a new
// file 0600.
FILE* imps_ex_fopen(const char* name, const char* mode);
// Renames a file; names are taken as imps_ex_fopen takes them. 0, or -1 when the rename failed.
int imps_ex_rename(const char* from, const char* to);
int imps_ex_fread(FILE* file, void* buffer, int count);
int imps_ex_fwrite(FILE* file, const void* bytes, int count);
// Removes nothing: files of destroyed attachments stay on disk.
int imps_ex_remove(const char* path);

// The current UTC time of day as "%d:%02d:%02d.%03d".
struct imps_ex_stamp {
    char text[128];
};
imps_ex_stamp imps_ex_time_stamp(void);

// Ordered maps; values are pointer-sized. Setting a present key keeps the first value.
struct imps_ex_intmap;
struct imps_ex_strmap;

imps_ex_intmap* imps_ex_intmap_new(void);
void imps_ex_intmap_delete(imps_ex_intmap* map);
void imps_ex_intmap_set(imps_ex_intmap* map, int32_t key, intptr_t value);
intptr_t imps_ex_intmap_get(const imps_ex_intmap* map, int32_t key);
void imps_ex_intmap_remove(imps_ex_intmap* map, int32_t key);
void imps_ex_intmap_clear(imps_ex_intmap* map);

imps_ex_strmap* imps_ex_strmap_new(void);
void imps_ex_strmap_delete(imps_ex_strmap* map);
// 1 when the key is held afterwards (stored now or before), 0 when it could not be stored.
int imps_ex_strmap_set(imps_ex_strmap* map, const char* key, intptr_t value);
intptr_t imps_ex_strmap_get(const imps_ex_strmap* map, const char* key);
void imps_ex_strmap_remove(imps_ex_strmap* map, const char* key);
void imps_ex_strmap_clear(imps_ex_strmap* map);
int imps_ex_strmap_size(const imps_ex_strmap* map);

}  // extern "C"
