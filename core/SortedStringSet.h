// A sorted set of heap strings with binary search, ordered with or without regard to case.
// Equal strings are kept (next to each other); the set owns its strings.
#pragma once

#include <cstdint>

struct PointerArray;

class CSortedStringSet {
public:
    CSortedStringSet() = default;
    CSortedStringSet(const CSortedStringSet&) = delete;
    CSortedStringSet& operator=(const CSortedStringSet&) = delete;
    virtual ~CSortedStringSet();

    // The string pointers in order and their count; null and 0 when nothing was ever inserted.
    uintptr_t* GetItems(int32_t* count) const;
    // The stored string equal to text and its index, or null and -1 (also for a null or empty
    // text). index may be null.
    char* Find(int32_t* index, const char* text, int caseSensitive) const;
    // Inserts a heap copy of text at its sorted place; the copy, or null for a null or empty
    // text or without memory.
    char* Insert(const char* text, int caseSensitive);
    // Removes string index and frees it; an index out of range does nothing.
    void RemoveAt(int32_t index);

    PointerArray* items = nullptr;
};
