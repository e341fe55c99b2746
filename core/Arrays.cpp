/*
 * Implements two growable arrays over one set of block helpers that work on an untyped pointer and
 * an entry size. An insert first makes room, then shifts the tail up and writes the entry; a
 * removal shifts the tail down and may then shrink the block. Both can move the block, so an
 * address obtained from RecordArrayAt must not be kept across them. Nothing here locks, so threads
 * that share an array must take turns.
 */
#include "core/Arrays.h"

#include "core/CheckedMath.h"

#include <cstdlib>
#include <cstring>

namespace {

// Entries added when an insert finds the array full, before the cut to maxCount.
int64_t GrowthStep(int32_t count, int32_t growStep) {
    // A step of 0, or a negative one other than ARRAY_GROW_AUTO, falls through to 8.
    if (growStep >= 1)
        return growStep;
    if (growStep != ARRAY_GROW_AUTO)
        return 8;
    if (count <= 0)
        return 16;
    // This is the number of entries added, so the capacity triples: a full array of 16 grows by 32
    // to 48, then by 96 to 144. At 40000 entries it grows by 20000.
    if (count <= 0x8000)
        return int64_t{2} * count;
    return count / 2;
}

// Reallocates data to newCount entries of entrySize bytes, refusing (false, data unchanged)
// when the byte size overflows, exceeds limitBytes or the allocation fails.
bool ResizeBlock(void*& data, int64_t newCount, int64_t entrySize, int64_t limitBytes) {
    int64_t bytes;
    // CheckedMul must come before the limit tests because it fills in bytes. Refusing a count
    // below 1 also keeps realloc from being asked for zero bytes.
    if (newCount < 1 || !CheckedMul(newCount, entrySize, bytes) || bytes > limitBytes ||
        !FitsAllocation(bytes))
        return false;
    // The result goes into a separate variable because a failed realloc leaves the old block
    // allocated, and data must still point to it.
    void* block = std::realloc(data, static_cast<size_t>(bytes));
    if (block == nullptr)
        return false;
    data = block;
    return true;
}

// Makes room for one more entry: true when count < capacity afterwards.
bool EnsureRoom(void*& data, int32_t count, int32_t& capacity, int32_t growStep, int32_t maxCount,
                int64_t entrySize, int64_t limitBytes) {
    if (count < capacity)
        return true;
    int64_t step = GrowthStep(count, growStep);
    // Near the maximum the step is cut to what is left; at the maximum it becomes 0 and the insert
    // fails.
    int64_t room = int64_t{maxCount} - count;
    if (step > room)
        step = room;
    if (step < 1)
        return false;
    int64_t newCapacity = int64_t{count} + step;
    if (!ResizeBlock(data, newCapacity, entrySize, limitBytes))
        return false;
    capacity = static_cast<int32_t>(newCapacity);
    return true;
}

// After a removal: when 32 or more entries remain and at most half the block is used, the block
// shrinks to the count (a failed reallocation keeps the larger block).
void ShrinkAfterRemoval(void*& data, int32_t count, int32_t& capacity, int64_t entrySize,
                        int64_t limitBytes) {
    // With a capacity of 144 the block shrinks when a removal leaves 72 entries. Capacity changes
    // only if the reallocation succeeded, so it stays true to the block.
    if (count >= 32 && capacity >= int64_t{2} * count &&
        ResizeBlock(data, count, entrySize, limitBytes))
        capacity = count;
}

// Computed in 64 bits: with 8-byte entries the limit is 0xFFFFFFF8, which does not fit in an
// int32_t.
constexpr int64_t POINTER_LIMIT_BYTES = int64_t{POINTER_ARRAY_MAX_COUNT} * sizeof(uintptr_t);

bool RecordArrayValid(const RecordArray* array) {
    return array != nullptr && array->elementSize >= 1 && array->count >= 0;
}

} // namespace

RecordArray* CreateRecordArray(int32_t elementSize, int32_t growStep) {
    if (elementSize < 1)
        return nullptr;
    auto* array = static_cast<RecordArray*>(std::calloc(1, sizeof(RecordArray)));
    if (array == nullptr)
        return nullptr;
    // calloc has already set count, capacity and data to zero, so the first insert allocates the
    // block.
    array->elementSize = elementSize;
    array->growStep = growStep;
    // Rounded down: 12-byte records allow 178956970 entries.
    array->maxCount = RECORD_ARRAY_MAX_BYTES / elementSize;
    return array;
}

PointerArray* CreatePointerArray(int32_t growStep) {
    auto* array = static_cast<PointerArray*>(std::calloc(1, sizeof(PointerArray)));
    if (array == nullptr)
        return nullptr;
    array->growStep = growStep;
    array->maxCount = POINTER_ARRAY_MAX_COUNT;
    return array;
}

void FreeArray(RecordArray* array) {
    if (array == nullptr)
        return;
    std::free(array->data);
    std::free(array);
}

void FreeArray(PointerArray* array) {
    if (array == nullptr)
        return;
    std::free(array->data);
    std::free(array);
}

void* RecordArrayAt(const RecordArray* array, int32_t i) {
    if (!RecordArrayValid(array) || i < 0 || i >= array->count || array->data == nullptr)
        return nullptr;
    // The offset is widened to 64 bits before the multiplication, so a large index cannot overflow
    // an int32_t.
    return static_cast<uint8_t*>(array->data) + int64_t{i} * array->elementSize;
}

int RecordArraySetAt(RecordArray* array, int32_t i, const void* record) {
    void* slot = RecordArrayAt(array, i);
    if (slot == nullptr || record == nullptr)
        return 0;
    // memmove, because the record may itself lie in this array and overlap the slot.
    std::memmove(slot, record, static_cast<size_t>(array->elementSize));
    return 1;
}

int32_t RecordArrayInsert(RecordArray* array, int32_t i, const void* record) {
    if (!RecordArrayValid(array) || record == nullptr || i < 0)
        return -1;
    if (i > array->count)
        i = array->count;
    // The record may lie inside the block that the growth moves: keep its offset.
    int64_t size = array->elementSize;
    auto blockStart = reinterpret_cast<uintptr_t>(array->data);
    auto recordAddress = reinterpret_cast<uintptr_t>(record);
    bool inside = array->data != nullptr && recordAddress >= blockStart &&
                  recordAddress - blockStart < static_cast<uint64_t>(array->capacity * size);
    uintptr_t sourceOffset = inside ? recordAddress - blockStart : 0;
    const auto* source = static_cast<const uint8_t*>(record);
    // Room is made before any entry moves, so a failed insert leaves the contents and the count as
    // they were.
    if (!EnsureRoom(array->data, array->count, array->capacity, array->growStep, array->maxCount,
                    size, RECORD_ARRAY_MAX_BYTES))
        return -1;
    auto* base = static_cast<uint8_t*>(array->data);
    // The growth may have freed the old block, so the source is found again from its offset.
    if (inside)
        source = base + sourceOffset;
    uint8_t* slot = base + i * size;
    int64_t moved = (array->count - i) * size;
    if (moved > 0) {
        // With 4-byte records and a count of 3, inserting a copy of record 2 at slot 1 moves bytes
        // 4 to 11 up by 4. The source at offset 8 was among them and is now at 12.
        std::memmove(slot + size, slot, static_cast<size_t>(moved));
        // A record that was moved along with the tail is now one slot higher.
        if (inside && sourceOffset >= static_cast<uint64_t>(i * size) &&
            sourceOffset < static_cast<uint64_t>(i * size + moved))
            source += size;
    }
    std::memmove(slot, source, static_cast<size_t>(size));
    array->count++;
    return i;
}

int RecordArrayRemove(RecordArray* array, int32_t i) {
    if (!RecordArrayValid(array) || i < 0 || i >= array->count || array->data == nullptr)
        return 0;
    int64_t size = array->elementSize;
    auto* slot = static_cast<uint8_t*>(array->data) + i * size;
    int64_t moved = (array->count - 1 - i) * size;
    if (moved > 0)
        std::memmove(slot, slot + size, static_cast<size_t>(moved));
    // The count drops before the shrink test, which works with the number of records that remain.
    array->count--;
    ShrinkAfterRemoval(array->data, array->count, array->capacity, size, RECORD_ARRAY_MAX_BYTES);
    return 1;
}

uintptr_t PointerArrayAt(const PointerArray* array, int32_t i) {
    if (array == nullptr || i < 0 || i >= array->count || array->data == nullptr)
        return 0;
    // A stored 0 looks the same as a bad index; callers that store 0 must compare the index with
    // count.
    return array->data[i];
}

int32_t PointerArrayFind(const PointerArray* array, uintptr_t value) {
    if (array == nullptr || array->data == nullptr)
        return -1;
    for (int32_t i = 0; i < array->count; i++)
        if (array->data[i] == value)
            return i;
    return -1;
}

int32_t PointerArrayInsert(PointerArray* array, int32_t i, uintptr_t value) {
    if (array == nullptr || i < 0 || array->count < 0)
        return -1;
    if (i > array->count)
        i = array->count;
    // The helper takes a reference to void*, which a uintptr_t* cannot bind to. The local copy
    // must be written back afterwards, or the field would keep pointing to a block that realloc
    // has moved.
    void* data = array->data;
    if (!EnsureRoom(data, array->count, array->capacity, array->growStep, array->maxCount,
                    sizeof(uintptr_t), POINTER_LIMIT_BYTES))
        return -1;
    array->data = static_cast<uintptr_t*>(data);
    int32_t moved = array->count - i;
    if (moved > 0)
        std::memmove(array->data + i + 1, array->data + i, moved * sizeof(uintptr_t));
    array->data[i] = value;
    array->count++;
    return i;
}

uintptr_t PointerArrayRemove(PointerArray* array, int32_t i) {
    if (array == nullptr || i < 0 || i >= array->count || array->data == nullptr)
        return 0;
    // Read before the shift overwrites the slot.
    uintptr_t value = array->data[i];
    int32_t moved = array->count - 1 - i;
    if (moved > 0)
        std::memmove(array->data + i, array->data + i + 1, moved * sizeof(uintptr_t));
    array->count--;
    void* data = array->data;
    ShrinkAfterRemoval(data, array->count, array->capacity, sizeof(uintptr_t), POINTER_LIMIT_BYTES);
    array->data = static_cast<uintptr_t*>(data);
    return value;
}

int PointerArrayClear(PointerArray* array) {
    if (array == nullptr)
        return 0;
    // Capacity goes to 0 along with the block, so the next insert allocates afresh; growStep and
    // maxCount stay, and the array can be used again.
    std::free(array->data);
    array->data = nullptr;
    array->count = 0;
    array->capacity = 0;
    return 1;
}
