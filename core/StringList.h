// A packed list of ANSI strings in one buffer, back to back, each with its NUL and one more NUL
// after the last, so that the buffer of a non-empty list is the double-NUL-terminated filter or
// multi-path text that file dialogs take as it is.
#pragma once

#include <cstdint>

struct StringList {
    char* buffer = nullptr;     // the strings with their NULs, then one more NUL
    int32_t bufferCapacity = 0; // bytes allocated
    int32_t usedBytes = 0;      // bytes of the strings with their NULs (the extra NUL not counted)
    int32_t bufferGrowStep = 0; // extra bytes added at each growth
    int32_t* offsets = nullptr; // the offset of each string in the buffer
    int32_t count = 0;
    int32_t tableCapacity = 0; // entries allocated in offsets
    int32_t tableGrowStep = 0; // entries added at each growth

    StringList() = default;
    StringList(const StringList&) = delete;
    StringList& operator=(const StringList&) = delete;
    ~StringList() { Free(); }

    // An empty list without memory and with the two grow steps.
    void Init(int32_t bufferStep, int32_t tableStep);
    // Frees buffer and table. The list is left empty, so that freeing it again is harmless.
    void Free();
    // Frees buffer and table and empties the list; the grow steps stay.
    void Release();
    // No strings; the memory is kept.
    void Clear();
    // Frees the table, empties the list and hands the buffer (malloc memory, or null) over.
    char* Detach();
    // Inserts a copy of text before string index; -1 appends, an index below 0 becomes 0 and
    // one beyond the count the count. The index used, or -1 for a null text or without memory
    // (the list unchanged).
    int32_t Insert(int32_t index, const char* text);
    // Removes string index, clamped into 0..count - 1; the new count (0 for an empty list).
    int32_t Remove(int32_t index);
    // String index inside the buffer, or null out of range.
    const char* GetAt(int32_t index) const;
    // The length of string index without its NUL, or -1 out of range.
    int32_t GetLength(int32_t index) const;
    // The index of the first string after string from (-1: the whole list) equal to text with
    // ASCII case ignored; -1 when none or text is null.
    int32_t FindNoCase(const char* text, int32_t from) const;
};
