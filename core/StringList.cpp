/*
 * Packs the strings into one malloc buffer and keeps a table of their offsets, ascending and
 * without gaps, so that a string ends where the next begins, or at usedBytes for the last. Insert
 * and Remove keep this up by shifting the bytes behind the index, moving the later offsets by the
 * same size and writing the closing NUL anew. A pointer into the buffer holds only until the next
 * change of the list.
 */
#include "core/StringList.h"

#include "core/AnsiText.h"
#include "core/CheckedMath.h"

#include <cstdlib>
#include <cstring>

// The pointers are overwritten without being freed, so a list that holds memory must go through
// Release instead.
void StringList::Init(int32_t bufferStep, int32_t tableStep) {
    buffer = nullptr;
    bufferCapacity = 0;
    usedBytes = 0;
    bufferGrowStep = bufferStep;
    offsets = nullptr;
    count = 0;
    tableCapacity = 0;
    tableGrowStep = tableStep;
}

void StringList::Free() {
    Release();
}

void StringList::Release() {
    std::free(buffer);
    std::free(offsets);
    Init(bufferGrowStep, tableGrowStep);
}

void StringList::Clear() {
    count = 0;
    usedBytes = 0;
    if (buffer != nullptr)
        buffer[0] = '\0';
}

char* StringList::Detach() {
    char* block = buffer;
    // With the pointer nulled first, Release frees just the table and the block survives for the
    // caller.
    buffer = nullptr;
    Release();
    return block;
}

int32_t StringList::Insert(int32_t index, const char* text) {
    if (text == nullptr)
        return -1;
    // A text taken from this very list would move or vanish while the buffer grows and shifts.
    auto address = reinterpret_cast<uintptr_t>(text);
    auto start = reinterpret_cast<uintptr_t>(buffer);
    if (buffer != nullptr && address >= start && address < start + bufferCapacity) {
        char* copy = strdup(text);
        if (copy == nullptr)
            return -1;
        // The copy lies outside the buffer, so the call goes one level deep at most.
        int32_t result = Insert(index, copy);
        std::free(copy);
        return result;
    }
    if (index == -1 || index > count)
        index = count;
    else if (index < 0)
        index = 0;

    size_t textLength = std::strlen(text);
    int64_t needed;
    // The 2 covers the text's own NUL and the list's closing one: "ab" in an empty list needs 4
    // bytes, of which usedBytes then counts 3.
    if (textLength > INT32_MAX ||
        !CheckedAdd(usedBytes, static_cast<int64_t>(textLength) + 2, needed))
        return -1;

    if (count >= tableCapacity) {
        int64_t entries =
            static_cast<int64_t>(tableCapacity) + (tableGrowStep > 0 ? tableGrowStep : 1);
        int64_t bytes;
        if (entries > INT32_MAX || !CheckedMul(entries, sizeof(int32_t), bytes) ||
            !FitsAllocation(bytes))
            return -1;
        auto* table = static_cast<int32_t*>(std::realloc(offsets, static_cast<size_t>(bytes)));
        if (table == nullptr)
            return -1;
        // Stored at once, as realloc has ended the old block; if the buffer cannot grow below, the
        // list merely keeps a larger table.
        offsets = table;
        tableCapacity = static_cast<int32_t>(entries);
    }
    if (bufferCapacity < needed) {
        int64_t bytes;
        if (!CheckedAdd(needed, bufferGrowStep > 0 ? bufferGrowStep : 0, bytes) ||
            bytes > INT32_MAX)
            return -1;
        auto* block = static_cast<char*>(std::realloc(buffer, static_cast<size_t>(bytes)));
        if (block == nullptr)
            return -1;
        buffer = block;
        bufferCapacity = static_cast<int32_t>(bytes);
    }

    int32_t size = static_cast<int32_t>(textLength) + 1;
    int32_t offset = index < count ? offsets[index] : usedBytes;
    if (index < count) {
        std::memmove(buffer + offset + size, buffer + offset, usedBytes - offset);
        // Runs from the end down, so that each offset is read before it is overwritten.
        for (int32_t i = count; i > index; --i)
            offsets[i] = offsets[i - 1] + size;
    }
    std::memcpy(buffer + offset, text, size);
    offsets[index] = offset;
    usedBytes += size;
    buffer[usedBytes] = '\0';
    ++count;
    return index;
}

int32_t StringList::Remove(int32_t index) {
    if (count <= 0)
        return 0;
    if (index < 0)
        index = 0;
    else if (index >= count)
        index = count - 1;
    // With "ab", "c" and "def" at 0, 3 and 5 and 9 bytes used, removing index 1 moves 4 bytes down
    // to 3, and the last offset becomes 5 - 2 = 3.
    int32_t offset = offsets[index];
    int32_t end = index + 1 < count ? offsets[index + 1] : usedBytes;
    int32_t size = end - offset;
    std::memmove(buffer + offset, buffer + end, usedBytes - end);
    for (int32_t i = index; i + 1 < count; ++i)
        offsets[i] = offsets[i + 1] - size;
    usedBytes -= size;
    buffer[usedBytes] = '\0';
    return --count;
}

const char* StringList::GetAt(int32_t index) const {
    if (index < 0 || index >= count)
        return nullptr;
    return buffer + offsets[index];
}

int32_t StringList::GetLength(int32_t index) const {
    if (index < 0 || index >= count)
        return -1;
    int32_t end = index + 1 < count ? offsets[index + 1] : usedBytes;
    return end - offsets[index] - 1;
}

int32_t StringList::FindNoCase(const char* text, int32_t from) const {
    if (text == nullptr)
        return -1;
    // The search starts after from, so passing the last hit back finds the next one.
    for (int32_t i = from < -1 ? 0 : from + 1; i < count; ++i) {
        if (CompareAnsiNoCase(buffer + offsets[i], text) == 0)
            return i;
    }
    return -1;
}
