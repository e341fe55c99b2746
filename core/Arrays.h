// Growable arrays: RecordArray holds fixed-size records, PointerArray holds
// pointer-sized values (pointers or plain integers, not owned). Both grow when an insert finds
// them full and shrink after a removal leaves at most half of a large block in use. A bad index
// never faults: inserts report -1, removals and lookups 0 (or null).
#pragma once

#include <cstddef>
#include <cstdint>

// growStep value that asks for automatic growth: twice the count (16 when empty) while the count
// is at most 32768, half the count above.
constexpr int32_t ARRAY_GROW_AUTO = -1;

// The most entries a PointerArray may hold.
constexpr int32_t POINTER_ARRAY_MAX_COUNT = 0x1FFFFFFF;
// The most bytes the records of a RecordArray may take (maxCount = this / elementSize).
constexpr int32_t RECORD_ARRAY_MAX_BYTES = 0x7FFFFFFF;

struct RecordArray {
    int32_t count;       // records in use
    void* data;          // capacity x elementSize bytes; null when empty
    int32_t capacity;    // records the block can hold
    int32_t elementSize; // bytes per record, 1 or more
    int32_t growStep;    // records added when full; ARRAY_GROW_AUTO; below 1 otherwise means 8
    int32_t maxCount;    // RECORD_ARRAY_MAX_BYTES / elementSize
};

struct PointerArray {
    int32_t count;    // entries in use
    uintptr_t* data;  // capacity entries; null when empty
    int32_t capacity; // entries the block can hold
    int32_t growStep; // as RecordArray.growStep
    int32_t maxCount; // POINTER_ARRAY_MAX_COUNT
};

// A new empty array, or null without memory (or with an elementSize below 1).
RecordArray* CreateRecordArray(int32_t elementSize, int32_t growStep);
PointerArray* CreatePointerArray(int32_t growStep);

// Frees the data and the header; null is ignored.
void FreeArray(RecordArray* array);
void FreeArray(PointerArray* array);
inline void FreeArray(std::nullptr_t) {}

// Address of record i, or null when i is outside 0..count - 1 (or the array is null).
void* RecordArrayAt(const RecordArray* array, int32_t i);
// Copies elementSize bytes from record into slot i: 1, or 0 when i is out of range.
[[nodiscard]] int RecordArraySetAt(RecordArray* array, int32_t i, const void* record);
// Inserts a copy of record before slot i (i above count appends): the index used, or -1 when i
// is negative, the array cannot grow, or the array or record is null.
int32_t RecordArrayInsert(RecordArray* array, int32_t i, const void* record);
// Removes record i: 1, or 0 when i is out of range.
[[nodiscard]] int RecordArrayRemove(RecordArray* array, int32_t i);

// Entry i, or 0 when i is out of range.
uintptr_t PointerArrayAt(const PointerArray* array, int32_t i);
// Index of the first entry equal to value, or -1.
int32_t PointerArrayFind(const PointerArray* array, uintptr_t value);
// Inserts value before slot i (i above count appends): the index used, or -1.
int32_t PointerArrayInsert(PointerArray* array, int32_t i, uintptr_t value);
// Removes entry i and returns it, or 0 when i is out of range.
uintptr_t PointerArrayRemove(PointerArray* array, int32_t i);
// Frees the data and empties the array, keeping the header: 1, or 0 for null.
int PointerArrayClear(PointerArray* array);
