// A growable array of pointers with cheap removal at the front, and a bump allocator for a record's texts.
#pragma once

#include <cstdint>

extern "C" {

// Items are items[head] .. items[head + count - 1]; the array owns its storage, never the items.
struct imps_array {
    int32_t count;
    int32_t head;
    int32_t capacity;
    void** items;
};

int imps_array_init(imps_array* array, int capacity);
void imps_array_free(imps_array* array);
int imps_array_is_created(const imps_array* array);
int imps_array_push(imps_array* array, void* item);
void* imps_array_get(const imps_array* array, int index);
int imps_array_remove(imps_array* array, int index);
int imps_array_find(const imps_array* array, const void* item);

// Texts are handed out from one block in steps of four bytes; the block is freed at once by its owner.
struct imps_text_area {
    char* buffer;
    int32_t size;
    intptr_t reserved;
    int32_t used;
};

int imps_text_area_init(imps_text_area* area, int size);
int imps_text_area_attach(imps_text_area* area, char* buffer, int size);
void* imps_text_area_alloc(imps_text_area* area, int n);
char* imps_text_area_strdup(imps_text_area* area, const char* text);

}  // extern "C"
