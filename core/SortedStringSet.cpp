/*
 * Keeps heap copies of strings in a pointer array in sorted order, so that lookups and insertions
 * can use binary search. The order is not stored with the set: the case flag is passed to each
 * call, and a set must be filled and searched with the same flag, or the search may turn the wrong
 * way and miss a string. The array is made by the first insertion, and until then a null array
 * stands for the empty set.
 */
#include "core/SortedStringSet.h"

#include "core/AnsiText.h"
#include "core/Arrays.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr int32_t kSetGrowStep = 512;

int Compare(const char* a, const char* b, int caseSensitive) {
    return caseSensitive ? std::strcmp(a, b) : CompareAnsiNoCase(a, b);
}

const char* ItemAt(const PointerArray* items, int32_t i) {
    return reinterpret_cast<const char*>(PointerArrayAt(items, i));
}

} // namespace

// The strings are freed before the array, which holds the only pointers to them.
CSortedStringSet::~CSortedStringSet() {
    if (items == nullptr)
        return;
    for (int32_t i = 0; i < items->count; ++i)
        std::free(reinterpret_cast<void*>(PointerArrayAt(items, i)));
    FreeArray(items);
    items = nullptr;
}

uintptr_t* CSortedStringSet::GetItems(int32_t* count) const {
    if (items == nullptr) {
        if (count != nullptr)
            *count = 0;
        return nullptr;
    }
    if (count != nullptr)
        *count = items->count;
    // This is the set's own storage, not a copy: the caller must neither free it nor reorder it.
    return items->data;
}

// Among equal strings the result is whichever one the halving meets first, not necessarily the
// oldest.
char* CSortedStringSet::Find(int32_t* index, const char* text, int caseSensitive) const {
    if (index != nullptr)
        *index = -1;
    if (text == nullptr || text[0] == '\0' || items == nullptr)
        return nullptr;
    int32_t low = 0;
    int32_t high = items->count - 1;
    while (low <= high) {
        int32_t middle = low + (high - low) / 2;
        int order = Compare(ItemAt(items, middle), text, caseSensitive);
        if (order == 0) {
            if (index != nullptr)
                *index = middle;
            return const_cast<char*>(ItemAt(items, middle));
        }
        if (order < 0)
            low = middle + 1;
        else
            high = middle - 1;
    }
    return nullptr;
}

char* CSortedStringSet::Insert(const char* text, int caseSensitive) {
    if (text == nullptr || text[0] == '\0')
        return nullptr;
    if (items == nullptr) {
        items = CreatePointerArray(kSetGrowStep);
        if (items == nullptr)
            return nullptr;
    }
    // The first place whose left neighbour is not greater than the text: equal strings end up
    // side by side, the newest last.
    int32_t low = 0;
    // The range is half open, so low can end at count, which appends. With b, d, d stored,
    // inserting d looks at places 1 and 2 and ends with low at 3.
    int32_t high = items->count;
    while (low < high) {
        int32_t middle = low + (high - low) / 2;
        if (Compare(ItemAt(items, middle), text, caseSensitive) <= 0)
            low = middle + 1;
        else
            high = middle;
    }
    char* copy = strdup(text);
    if (copy == nullptr)
        return nullptr;
    // The array owns the copy only once the insertion succeeds; until then it must be freed here.
    if (PointerArrayInsert(items, low, reinterpret_cast<uintptr_t>(copy)) < 0) {
        std::free(copy);
        return nullptr;
    }
    return copy;
}

// A pointer that Find or Insert gave for this string is dead afterwards, and later strings move
// down one index.
void CSortedStringSet::RemoveAt(int32_t index) {
    if (items == nullptr || index < 0 || index >= items->count)
        return;
    std::free(reinterpret_cast<void*>(PointerArrayRemove(items, index)));
}
