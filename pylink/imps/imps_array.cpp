/*
 * Keeps two small containers on the imps_malloc heap: a growable array of untyped pointers and a
 * text area that hands out pieces of one buffer. The array's live items sit at items[head] to
 * items[head + count - 1], and indexes given by callers count from head. It stores pointers only
 * and does not free what they point to. Pieces of a text area cannot be returned singly.
 */
#include "pylink/imps/imps_array.h"

#include "pylink/imps/imps_util.h"

#include <cstring>

extern "C" {

// Returns 0 on success and 1 when allocation fails; the array then stays uncreated and push
// refuses items.
int imps_array_init(imps_array* array, int capacity) {
    array->count = 0;
    array->head = 0;
    array->capacity = 0;
    array->items = nullptr;
    if (capacity < 1) {
        capacity = 1;
    }
    array->items = static_cast<void**>(imps_malloc(sizeof(void*) * static_cast<size_t>(capacity)));
    if (array->items == nullptr) {
        return 1;
    }
    array->capacity = capacity;
    return 0;
}

void imps_array_free(imps_array* array) {
    imps_free(array->items);
    array->items = nullptr;
    array->count = 0;
    array->head = 0;
    array->capacity = 0;
}

int imps_array_is_created(const imps_array* array) { return array->items != nullptr ? 1 : 0; }

// Returns the new count, so 0 can only mean that the item was not stored.
int imps_array_push(imps_array* array, void* item) {
    if (array->items == nullptr) {
        return 0;
    }
    if (array->head + array->count >= array->capacity) {
        // Doubles only when no slots are free in front. With capacity 4, head 1 and count 3, the
        // items slide down and the new one lands at index 3 without allocation.
        if (array->head == 0) {
            const int grown = array->capacity * 2;
            void** storage = static_cast<void**>(imps_malloc(sizeof(void*) * static_cast<size_t>(grown)));
            if (storage == nullptr) {
                return 0;
            }
            std::memcpy(storage, array->items, sizeof(void*) * static_cast<size_t>(array->count));
            imps_free(array->items);
            array->items = storage;
            array->capacity = grown;
        } else {
            std::memmove(array->items, array->items + array->head, sizeof(void*) * static_cast<size_t>(array->count));
            array->head = 0;
        }
    }
    array->items[array->head + array->count] = item;
    return ++array->count;
}

void* imps_array_get(const imps_array* array, int index) {
    if (array->items == nullptr || index < 0 || index >= array->count) {
        return nullptr;
    }
    return array->items[array->head + index];
}

// Returns the count before removal, so removing the last remaining item gives 1; -1 means a bad
// index.
int imps_array_remove(imps_array* array, int index) {
    if (array->count == 0 || index < 0 || index >= array->count) {
        return -1;
    }
    const int before = array->count;
    if (index == 0) {
        // Taking the first item moves nothing, which keeps queue use cheap; push reclaims the slot
        // later.
        ++array->head;
    } else {
        void** base = array->items + array->head;
        std::memmove(base + index, base + index + 1, sizeof(void*) * static_cast<size_t>(array->count - index - 1));
    }
    --array->count;
    return before;
}

int imps_array_find(const imps_array* array, const void* item) {
    for (int i = 0; array->items != nullptr && i < array->count; ++i) {
        if (array->items[array->head + i] == item) {
            return i;
        }
    }
    return -1;
}

int imps_text_area_init(imps_text_area* area, int size) {
    area->buffer = static_cast<char*>(imps_malloc(static_cast<size_t>(size > 0 ? size : 0)));
    area->size = area->buffer == nullptr ? 0 : size;
    area->used = 0;
    return area->buffer == nullptr ? -1 : 0;
}

int imps_text_area_attach(imps_text_area* area, char* buffer, int size) {
    area->buffer = buffer;
    area->size = size;
    area->used = 0;
    if (buffer != nullptr && size > 0) {
        std::memset(buffer, 0, static_cast<size_t>(size));
    }
    return 0;
}

void* imps_text_area_alloc(imps_text_area* area, int n) {
    if (n <= 0 || area->buffer == nullptr) {
        return nullptr;
    }
    const int64_t start = area->used;
    // Rounds the size up to a multiple of 4, so 5 bytes take 8. The 64-bit sum cannot overflow
    // when used is near INT32_MAX.
    const int64_t end = start + ((static_cast<int64_t>(n) + 3) & ~int64_t{3});
    // Once exceeded the offset stays past the end, so every later request fails too.
    area->used = end > INT32_MAX ? INT32_MAX : static_cast<int32_t>(end);
    if (end > area->size) {
        return nullptr;
    }
    return area->buffer + start;
}

char* imps_text_area_strdup(imps_text_area* area, const char* text) {
    if (text == nullptr) {
        return nullptr;
    }
    const size_t n = std::strlen(text);
    if (n >= INT32_MAX) {
        return nullptr;
    }
    char* copy = static_cast<char*>(imps_text_area_alloc(area, static_cast<int>(n + 1)));
    if (copy != nullptr) {
        std::memcpy(copy, text, n + 1);
    }
    return copy;
}

}  // extern "C"
