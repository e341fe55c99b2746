/*
 * Pins down two growable arrays, one copying fixed-size records and one holding pointer-sized
 * values: how inserts grow the block, how removals shrink it, and what bad indexes, nulls and size
 * limits return. An array starts as a bare header, gets its block on the first insert, and is
 * released with FreeArray. The tests read the header fields directly, and a few overwrite them to
 * reach limits too large to fill with real data. Those put usable values back before the array is
 * read again or freed.
 */
#include "core/Arrays.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {
namespace arrays_test {

struct Record {
    int32_t a;
    int32_t b;
    bool operator==(const Record&) const = default;
};

// Appends the values 0..n-1 to an array.
void FillPointers(PointerArray* array, int n) {
    // The array must start empty, since the value doubles as the expected index. A failed ASSERT
    // leaves only this helper, and the calling test goes on.
    for (int i = 0; i < n; i++)
        ASSERT_EQ(PointerArrayInsert(array, array->count, static_cast<uintptr_t>(i)), i);
}

// Reads through PointerArrayAt up to count, so a whole array can be compared with an expected list
// at once.
std::vector<uintptr_t> Entries(const PointerArray* array) {
    std::vector<uintptr_t> out;
    for (int32_t i = 0; i < array->count; i++)
        out.push_back(PointerArrayAt(array, i));
    return out;
}

TEST(ArraysTest, CreateSetsFields) {
    RecordArray* records = CreateRecordArray(12, 5);
    ASSERT_NE(records, nullptr);
    EXPECT_EQ(records->count, 0);
    EXPECT_EQ(records->data, nullptr);
    EXPECT_EQ(records->capacity, 0);
    EXPECT_EQ(records->elementSize, 12);
    EXPECT_EQ(records->growStep, 5);
    // The limit keeps the byte size within a signed 32-bit number: 0x7FFFFFFF / 12 = 178956970
    // records.
    EXPECT_EQ(records->maxCount, 0x7FFFFFFF / 12);
    FreeArray(records);

    PointerArray* pointers = CreatePointerArray(ARRAY_GROW_AUTO);
    ASSERT_NE(pointers, nullptr);
    EXPECT_EQ(pointers->count, 0);
    EXPECT_EQ(pointers->data, nullptr);
    EXPECT_EQ(pointers->capacity, 0);
    EXPECT_EQ(pointers->growStep, -1);
    EXPECT_EQ(pointers->maxCount, 0x1FFFFFFF);
    FreeArray(pointers);
}

TEST(ArraysTest, RecordArrayNeedsPositiveElementSize) {
    // The count limit is a division by the element size, so zero has to be refused before it is
    // worked out.
    EXPECT_EQ(CreateRecordArray(0, 8), nullptr);
    EXPECT_EQ(CreateRecordArray(-4, 8), nullptr);
}

TEST(ArraysTest, AutomaticGrowthSequence) {
    // 0 -> 16 -> 48 -> 144: the 17th insert grows 16 to 48, the 49th 48 to 144.
    PointerArray* array = CreatePointerArray(ARRAY_GROW_AUTO);
    ASSERT_NE(array, nullptr);
    struct Step {
        int inserts;
        int32_t capacity;
    };
    // A full array grows by twice its count, so 48 becomes 48 + 96 = 144. Steps must be in rising
    // order, because the same array is filled further each time.
    const Step steps[] = {{1, 16}, {16, 16}, {17, 48}, {48, 48}, {49, 144}, {145, 432}};
    for (const Step& step : steps) {
        while (array->count < step.inserts) {
            int32_t next = array->count;
            ASSERT_EQ(PointerArrayInsert(array, next, 7), next);
        }
        EXPECT_EQ(array->capacity, step.capacity) << "after " << step.inserts << " inserts";
    }
    FreeArray(array);
}

TEST(ArraysTest, AutomaticGrowthIsHalfTheCountAbove32768) {
    PointerArray* array = CreatePointerArray(ARRAY_GROW_AUTO);
    ASSERT_NE(array, nullptr);
    // Capacities: 16, 48, 144, 432, 1296, 3888, 11664, 34992 (count 11664 <= 32768 grows by
    // 2 x 11664); full at 34992 > 32768, the next grows by half: 52488.
    FillPointers(array, 34992);
    // Filling the block to the last entry must not grow it yet; only the next insert does.
    EXPECT_EQ(array->capacity, 34992);
    ASSERT_EQ(PointerArrayInsert(array, 0, 1), 0);
    EXPECT_EQ(array->capacity, 34992 + 34992 / 2);
    FreeArray(array);
}

TEST(ArraysTest, GrowStepRules) {
    struct Case {
        int32_t growStep;
        int32_t firstCapacity;
        int32_t secondCapacity;
    };
    // A positive step is added as it stands, so 5 gives 5 and then 10. Only -1 selects automatic
    // growth; zero and the other negative steps count as 8.
    const Case cases[] = {
        {1, 1, 2}, {5, 5, 10}, {0, 8, 16}, {-2, 8, 16}, {-100, 8, 16}, {-1, 16, 48},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.growStep);
        Record r{1, 2};
        RecordArray* records = CreateRecordArray(sizeof(Record), c.growStep);
        PointerArray* pointers = CreatePointerArray(c.growStep);
        ASSERT_NE(records, nullptr);
        ASSERT_NE(pointers, nullptr);
        ASSERT_EQ(RecordArrayInsert(records, 0, &r), 0);
        ASSERT_EQ(PointerArrayInsert(pointers, 0, 1), 0);
        EXPECT_EQ(records->capacity, c.firstCapacity);
        EXPECT_EQ(pointers->capacity, c.firstCapacity);
        // Stops at one more than the first capacity, the first insert that does not fit. Both
        // arrays are filled in step, so one count serves for both.
        while (records->count <= c.firstCapacity) {
            ASSERT_GE(RecordArrayInsert(records, records->count, &r), 0);
            ASSERT_GE(PointerArrayInsert(pointers, pointers->count, 1), 0);
        }
        EXPECT_EQ(records->capacity, c.secondCapacity);
        EXPECT_EQ(pointers->capacity, c.secondCapacity);
        FreeArray(records);
        FreeArray(pointers);
    }
}

TEST(ArraysTest, InsertIndexRules) {
    struct Case {
        int32_t index;
        int32_t expected; // index used, -1 refused
        std::vector<uintptr_t> after;
    };
    // An index beyond the end appends, so 4 and 1000 both become 3 in an array of three. A
    // negative index is refused and changes nothing.
    const Case cases[] = {
        {0, 0, {9, 10, 11, 12}},       {1, 1, {10, 9, 11, 12}},    {3, 3, {10, 11, 12, 9}},
        {4, 3, {10, 11, 12, 9}},       {1000, 3, {10, 11, 12, 9}}, {-1, -1, {10, 11, 12}},
        {INT32_MIN, -1, {10, 11, 12}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        PointerArray* pointers = CreatePointerArray(ARRAY_GROW_AUTO);
        RecordArray* records = CreateRecordArray(sizeof(Record), ARRAY_GROW_AUTO);
        for (uintptr_t v : {10, 11, 12}) {
            PointerArrayInsert(pointers, pointers->count, v);
            // The second field is the negated value, so the one expected list serves both arrays
            // and a half-copied record would show.
            Record r{static_cast<int32_t>(v), -static_cast<int32_t>(v)};
            RecordArrayInsert(records, records->count, &r);
        }
        EXPECT_EQ(PointerArrayInsert(pointers, c.index, 9), c.expected);
        EXPECT_EQ(Entries(pointers), c.after);
        Record nine{9, -9};
        EXPECT_EQ(RecordArrayInsert(records, c.index, &nine), c.expected);
        // The loop below indexes the expected list by the array's count, so a wrong count has to
        // end the test here.
        ASSERT_EQ(records->count, static_cast<int32_t>(c.after.size()));
        for (int32_t i = 0; i < records->count; i++) {
            Record expected{static_cast<int32_t>(c.after[i]), -static_cast<int32_t>(c.after[i])};
            EXPECT_EQ(*static_cast<Record*>(RecordArrayAt(records, i)), expected) << i;
        }
        FreeArray(pointers);
        FreeArray(records);
    }
}

TEST(ArraysTest, LookupsOutOfRange) {
    PointerArray* pointers = CreatePointerArray(4);
    RecordArray* records = CreateRecordArray(sizeof(Record), 4);
    EXPECT_EQ(PointerArrayAt(pointers, 0), 0u);
    EXPECT_EQ(RecordArrayAt(records, 0), nullptr);
    FillPointers(pointers, 3);
    Record r{1, 2};
    RecordArrayInsert(records, 0, &r);
    // Unlike an insert, a lookup does not accept an index equal to the count: with three entries,
    // 3 is already outside.
    for (int32_t i : {-1, 3, 1000, INT32_MIN, INT32_MAX})
        EXPECT_EQ(PointerArrayAt(pointers, i), 0u) << i;
    for (int32_t i : {-1, 1, INT32_MIN, INT32_MAX}) {
        EXPECT_EQ(RecordArrayAt(records, i), nullptr) << i;
        EXPECT_EQ(RecordArraySetAt(records, i, &r), 0) << i;
        EXPECT_EQ(RecordArrayRemove(records, i), 0) << i;
    }
    for (int32_t i : {-1, 3, INT32_MAX})
        EXPECT_EQ(PointerArrayRemove(pointers, i), 0u) << i;
    EXPECT_EQ(pointers->count, 3);
    EXPECT_EQ(records->count, 1);
    FreeArray(pointers);
    FreeArray(records);
}

TEST(ArraysTest, RecordSetAtAndRemove) {
    RecordArray* records = CreateRecordArray(sizeof(Record), ARRAY_GROW_AUTO);
    for (int32_t i = 0; i < 5; i++) {
        Record r{i, i * 10};
        ASSERT_EQ(RecordArrayInsert(records, i, &r), i);
    }
    Record replaced{77, 88};
    EXPECT_EQ(RecordArraySetAt(records, 2, &replaced), 1);
    EXPECT_EQ(*static_cast<Record*>(RecordArrayAt(records, 2)), replaced);
    EXPECT_EQ(RecordArrayRemove(records, 0), 1);
    // The first removal moved the rest down, so index 3 is now the last record, the one that
    // started at 4.
    EXPECT_EQ(RecordArrayRemove(records, 3), 1);
    ASSERT_EQ(records->count, 3);
    const Record expected[] = {{1, 10}, {77, 88}, {3, 30}};
    for (int32_t i = 0; i < 3; i++)
        EXPECT_EQ(*static_cast<Record*>(RecordArrayAt(records, i)), expected[i]) << i;
    FreeArray(records);
}

TEST(ArraysTest, InsertCopyOfOwnRecordSurvivesGrowth) {
    // The record to insert lies inside the array's own block, which the insert reallocates.
    RecordArray* records = CreateRecordArray(sizeof(Record), 1);
    for (int32_t i = 0; i < 4; i++) {
        Record r{i, i};
        RecordArrayInsert(records, i, &r);
    }
    // Count and capacity are both 4, so the next insert cannot avoid growing the block.
    ASSERT_EQ(records->capacity, 4);
    // The source is passed by address, and opening a gap at 1 moves {1, 1} into slot 2, where {2,
    // 2} was. Reading the source only after that shift would insert the wrong record, even if the
    // block had not moved.
    EXPECT_EQ(RecordArrayInsert(records, 1, RecordArrayAt(records, 2)), 1);
    const Record expected[] = {{0, 0}, {2, 2}, {1, 1}, {2, 2}, {3, 3}};
    ASSERT_EQ(records->count, 5);
    for (int32_t i = 0; i < 5; i++)
        EXPECT_EQ(*static_cast<Record*>(RecordArrayAt(records, i)), expected[i]) << i;
    FreeArray(records);
}

TEST(ArraysTest, PointerFindAndRemove) {
    PointerArray* array = CreatePointerArray(ARRAY_GROW_AUTO);
    int a = 0, b = 0, c = 0;
    PointerArrayInsert(array, 0, reinterpret_cast<uintptr_t>(&a));
    PointerArrayInsert(array, 1, reinterpret_cast<uintptr_t>(&b));
    PointerArrayInsert(array, 2, reinterpret_cast<uintptr_t>(&a));
    // The same address is stored twice, and the search reports the first. After entry 0 is
    // removed, the second copy has moved from 2 to 1.
    EXPECT_EQ(PointerArrayFind(array, reinterpret_cast<uintptr_t>(&a)), 0);
    EXPECT_EQ(PointerArrayFind(array, reinterpret_cast<uintptr_t>(&b)), 1);
    EXPECT_EQ(PointerArrayFind(array, reinterpret_cast<uintptr_t>(&c)), -1);
    EXPECT_EQ(PointerArrayRemove(array, 0), reinterpret_cast<uintptr_t>(&a));
    EXPECT_EQ(PointerArrayFind(array, reinterpret_cast<uintptr_t>(&a)), 1);
    EXPECT_EQ(PointerArrayRemove(array, 1), reinterpret_cast<uintptr_t>(&a));
    EXPECT_EQ(PointerArrayFind(array, reinterpret_cast<uintptr_t>(&a)), -1);
    EXPECT_EQ(array->count, 1);
    FreeArray(array);
}

// Shrink after removal, for both kinds: (count before, capacity before, capacity after).
struct ShrinkCase {
    int32_t count;
    int32_t capacity;
    int32_t expected;
};
// A removal shrinks the block only when at least 32 entries remain and the capacity is at least
// twice that number. The new capacity is exactly the count, so the next insert has to grow it
// again.
const ShrinkCase kShrinkCases[] = {
    {40, 100, 39},  // 39 left, 100 >= 78: shrinks to exactly the count
    {20, 100, 100}, // 19 left: never shrinks below 32 entries
    {32, 100, 100}, // 31 left
    {33, 100, 32},  // 32 left, 100 >= 64
    {40, 77, 77},   // 39 left, 77 < 78
    {40, 78, 39},   // 39 left, 78 = 2 x 39
};

TEST(ArraysTest, PointerArrayShrinksAfterRemoval) {
    for (const ShrinkCase& c : kShrinkCases) {
        SCOPED_TRACE(::testing::Message() << c.count << "/" << c.capacity);
        // A grow step equal to the wanted capacity makes the first insert allocate exactly that
        // much, and no case needs a second growth.
        PointerArray* array = CreatePointerArray(c.capacity);
        FillPointers(array, c.count);
        ASSERT_EQ(array->capacity, c.capacity);
        // Each entry holds its own index, so removing entry 5 returns 5 and the entry that takes
        // its place reads 6.
        EXPECT_EQ(PointerArrayRemove(array, 5), 5u);
        EXPECT_EQ(array->capacity, c.expected);
        EXPECT_EQ(array->count, c.count - 1);
        EXPECT_EQ(PointerArrayAt(array, 5), 6u);
        EXPECT_EQ(PointerArrayAt(array, c.count - 2), static_cast<uintptr_t>(c.count - 1));
        FreeArray(array);
    }
}

TEST(ArraysTest, RecordArrayShrinksAfterRemoval) {
    for (const ShrinkCase& c : kShrinkCases) {
        SCOPED_TRACE(::testing::Message() << c.count << "/" << c.capacity);
        RecordArray* array = CreateRecordArray(sizeof(Record), c.capacity);
        for (int32_t i = 0; i < c.count; i++) {
            Record r{i, i};
            ASSERT_EQ(RecordArrayInsert(array, i, &r), i);
        }
        ASSERT_EQ(array->capacity, c.capacity);
        // Removes the last record, so nothing has to be shifted and only the shrinking could
        // disturb what remains.
        EXPECT_EQ(RecordArrayRemove(array, c.count - 1), 1);
        EXPECT_EQ(array->capacity, c.expected);
        EXPECT_EQ(array->count, c.count - 1);
        Record last{c.count - 2, c.count - 2};
        EXPECT_EQ(*static_cast<Record*>(RecordArrayAt(array, c.count - 2)), last);
        FreeArray(array);
    }
}

TEST(ArraysTest, HugeRecordsAreLimitedToSeven) {
    // 0x7FFFFFFF / 0x10000000 = 7. Filling seven real 256 MiB records would touch 1.75 GiB, so
    // the header is made to claim seven records without a block: the eighth is refused before
    // any allocation.
    RecordArray* array = CreateRecordArray(0x10000000, ARRAY_GROW_AUTO);
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(array->maxCount, 7);
    array->count = 7;
    array->capacity = 7;
    // Far smaller than the element size, which is harmless only because the insert is refused
    // before the record is read.
    uint8_t record[16] = {};
    EXPECT_EQ(RecordArrayInsert(array, 7, record), -1);
    EXPECT_EQ(array->count, 7);
    EXPECT_EQ(array->capacity, 7);
    EXPECT_EQ(array->data, nullptr);
    // Restores the header to match the missing block before it is freed.
    array->count = 0;
    array->capacity = 0;
    FreeArray(array);
}

TEST(ArraysTest, GrowthIsCutToMaxCount) {
    // A PointerArray limited by hand to 20 entries grows 16 -> 20 instead of 48, then refuses.
    PointerArray* array = CreatePointerArray(ARRAY_GROW_AUTO);
    array->maxCount = 20;
    // The seventeenth insert wants 16 + 32 = 48 entries and gets 20, which still leaves room for
    // three more.
    FillPointers(array, 17);
    EXPECT_EQ(array->capacity, 20);
    for (int i = 17; i < 20; i++)
        ASSERT_EQ(PointerArrayInsert(array, i, i), i);
    EXPECT_EQ(PointerArrayInsert(array, 20, 20), -1);
    EXPECT_EQ(array->count, 20);
    EXPECT_EQ(array->capacity, 20);
    FreeArray(array);
}

TEST(ArraysTest, RefusedReallocationLeavesArrayUnchanged) {
    // A header that claims more than the block limit allows: the checked size arithmetic
    // refuses the growth as a failed reallocation would, and nothing changes.
    PointerArray* pointers = CreatePointerArray(ARRAY_GROW_AUTO);
    FillPointers(pointers, 3);
    uintptr_t* data = pointers->data;
    pointers->count = pointers->capacity = POINTER_ARRAY_MAX_COUNT; // block not really that big
    // Lifts the count limit out of the way, so that the refusal has to come from the size
    // arithmetic.
    pointers->maxCount = INT32_MAX;
    EXPECT_EQ(PointerArrayInsert(pointers, 0, 99), -1);
    EXPECT_EQ(pointers->count, POINTER_ARRAY_MAX_COUNT);
    EXPECT_EQ(pointers->capacity, POINTER_ARRAY_MAX_COUNT);
    EXPECT_EQ(pointers->data, data);
    pointers->count = 3;
    // Automatic growth gave the first block 16 entries, so this matches the real allocation again.
    pointers->capacity = 16;
    pointers->maxCount = POINTER_ARRAY_MAX_COUNT;
    EXPECT_EQ(Entries(pointers), (std::vector<uintptr_t>{0, 1, 2}));
    FreeArray(pointers);

    RecordArray* records = CreateRecordArray(4, ARRAY_GROW_AUTO);
    int32_t value = 5;
    RecordArrayInsert(records, 0, &value);
    void* block = records->data;
    // At 4 bytes each, these records would already take 0x7FFFFFFC bytes, so growing by half again
    // goes past the 0x7FFFFFFF limit.
    records->count = records->capacity = 0x1FFFFFFF;
    records->maxCount = INT32_MAX;
    EXPECT_EQ(RecordArrayInsert(records, 0, &value), -1);
    EXPECT_EQ(records->count, 0x1FFFFFFF);
    EXPECT_EQ(records->capacity, 0x1FFFFFFF);
    EXPECT_EQ(records->data, block);
    records->count = 1;
    records->capacity = 16;
    EXPECT_EQ(*static_cast<int32_t*>(RecordArrayAt(records, 0)), 5);
    FreeArray(records);
}

TEST(ArraysTest, ClearKeepsHeader) {
    PointerArray* array = CreatePointerArray(ARRAY_GROW_AUTO);
    FillPointers(array, 20);
    EXPECT_EQ(PointerArrayClear(array), 1);
    EXPECT_EQ(array->count, 0);
    EXPECT_EQ(array->capacity, 0);
    EXPECT_EQ(array->data, nullptr);
    EXPECT_EQ(array->growStep, -1);
    EXPECT_EQ(PointerArrayAt(array, 0), 0u);
    // In an emptied array any index past the end means the first slot, so 5 becomes 0, and growth
    // starts over at 16.
    EXPECT_EQ(PointerArrayInsert(array, 5, 42), 0);
    EXPECT_EQ(array->capacity, 16);
    FreeArray(array);
}

TEST(ArraysTest, NullArraysAreHarmless) {
    RecordArray* records = nullptr;
    PointerArray* pointers = nullptr;
    Record r{1, 2};
    // Null is accepted through both typed pointers and as a bare nullptr.
    FreeArray(records);
    FreeArray(pointers);
    FreeArray(nullptr);
    EXPECT_EQ(RecordArrayAt(records, 0), nullptr);
    EXPECT_EQ(RecordArraySetAt(records, 0, &r), 0);
    EXPECT_EQ(RecordArrayInsert(records, 0, &r), -1);
    EXPECT_EQ(RecordArrayRemove(records, 0), 0);
    EXPECT_EQ(PointerArrayAt(pointers, 0), 0u);
    EXPECT_EQ(PointerArrayFind(pointers, 0), -1);
    EXPECT_EQ(PointerArrayInsert(pointers, 0, 1), -1);
    EXPECT_EQ(PointerArrayRemove(pointers, 0), 0u);
    EXPECT_EQ(PointerArrayClear(pointers), 0);

    // A null record is refused without touching the array.
    records = CreateRecordArray(sizeof(Record), 4);
    EXPECT_EQ(RecordArrayInsert(records, 0, nullptr), -1);
    EXPECT_EQ(records->count, 0);
    RecordArrayInsert(records, 0, &r);
    // A refused set reports 0 and leaves the stored record as it was.
    EXPECT_EQ(RecordArraySetAt(records, 0, nullptr), 0);
    EXPECT_EQ(*static_cast<Record*>(RecordArrayAt(records, 0)), r);
    FreeArray(records);
}

} // namespace arrays_test
} // namespace
