/*
 * Checks wildcard matching, byte search, pointer sorting, the random sequence and bounded string
 * copying against hand-worked tables and, for generated input, against plain reference code. The
 * matcher is compared with a recursive search, the sort with std::sort, and the sequence with its
 * arithmetic written out. The larger sort tests go through SortAndCheck, which stores the bounds
 * of the current items in file-level variables for CheckedCompare to read, so the bounds must be
 * set before the sort starts. Generators have fixed seeds, so a failing run can be repeated.
 */
#include "core/Algorithms.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {
namespace algorithms_test {

TEST(AlgorithmsTest, MatchWildcard) {
    struct Case {
        const char* pattern;
        const char* name;
        int expected;
    };
    // The pattern must cover the whole name: a star takes any run, even an empty one, and a
    // question mark takes exactly one character. Thus "*.*" needs a real dot and refuses "noext",
    // while "a." passes with an empty second star. Brackets are plain characters.
    const Case cases[] = {
        {"", "", 1},
        {"", "a", 0},
        {"*", "", 1},
        {"*", "anything.txt", 1},
        {"**", "", 1},
        {"?", "", 0},
        {"?", "x", 1},
        {"?", "xy", 0},
        {"A?C", "abc", 1},
        {"a?c", "ABC", 1},
        {"*b*", "abc", 1},
        {"*b*", "ac", 0},
        {"a*c", "abcd", 0},
        {"a*c", "ac", 1},
        {"a*c", "abcbc", 1},
        {"a*", "A.TXT", 1},
        {"*.jp?", "x.JPG", 1},
        {"*.jp?", "x.jp", 0},
        {"*.jpg", "a.b.JPG", 1},
        {"*.*", "noext", 0},
        {"*.*", "a.", 1},
        {"abc", "abcd", 0},
        {"abcd", "abc", 0},
        {"*?", "", 0},
        {"*?", "a", 1},
        {"[a]", "[A]", 1},
        {"\xC4", "\xE4", 0}, // only ASCII letters fold
    };
    for (const Case& c : cases)
        EXPECT_EQ(MatchWildcard(c.pattern, c.name), c.expected)
            << "pattern \"" << c.pattern << "\" name \"" << c.name << "\"";
    // A null on either side gives 0, even when both are null, although two empty strings match.
    EXPECT_EQ(MatchWildcard(nullptr, "a"), 0);
    EXPECT_EQ(MatchWildcard("a", nullptr), 0);
    EXPECT_EQ(MatchWildcard(nullptr, nullptr), 0);
}

// Tries every tail for every star: slow, but plainly right.
bool MatchByTails(const char* pattern, const char* name) {
    // A used-up pattern matches only a used-up name, so "a" fails on "ab" here.
    if (*pattern == '\0')
        return *name == '\0';
    if (*pattern == '*') {
        // Starts with the empty tail and moves back to the whole name. The test against name comes
        // before the step back, so tail never points ahead of the name; an empty name gets exactly
        // one try.
        for (const char* tail = name + std::strlen(name);; --tail) {
            if (MatchByTails(pattern + 1, tail))
                return true;
            if (tail == name)
                return false;
        }
    }
    if (*name == '\0')
        return false;
    if (*pattern != '?' && std::tolower(*pattern) != std::tolower(*name))
        return false;
    return MatchByTails(pattern + 1, name + 1);
}

TEST(AlgorithmsTest, MatchWildcardAgreesWithTheTailSearchAndStaysFast) {
    std::mt19937 rng(3);
    // The array also holds the terminator as a sixth element; taking the remainder by 5 keeps it
    // out of the patterns.
    const char alphabet[] = "ab*?A";
    // Lengths run from 0 to 6, so empty patterns and empty names come up too, and the exponential
    // search stays cheap.
    for (int i = 0; i < 20000; ++i) {
        std::string pattern(rng() % 7, 'x');
        for (char& c : pattern)
            c = alphabet[rng() % 5];
        std::string name(rng() % 7, 'x');
        for (char& c : name)
            c = "abB"[rng() % 3];
        ASSERT_EQ(MatchWildcard(pattern.c_str(), name.c_str()) == 1,
                  MatchByTails(pattern.c_str(), name.c_str()))
            << "pattern \"" << pattern << "\" name \"" << name << "\"";
    }
    // A typed pattern that the tail search takes ages over.
    std::string many;
    // Forty stars over 200 equal letters can be split in a vast number of ways, and without a
    // final b none succeeds, so a matcher that backtracks into every star would seem to hang. No
    // time is measured. With the b added, the last star takes the 160 letters left over.
    for (int i = 0; i < 40; ++i)
        many += "*a";
    EXPECT_EQ(MatchWildcard((many + "*b").c_str(), std::string(200, 'a').c_str()), 0);
    EXPECT_EQ(MatchWildcard((many + "*b").c_str(), (std::string(200, 'a') + "b").c_str()), 1);
}

TEST(AlgorithmsTest, FindBytes) {
    struct Case {
        int offset;   // where "MMMM" is placed in a 36-byte buffer, -1 none
        int64_t size; // bytes searched
        int expected; // offset found, -1 none
    };
    const Case cases[] = {
        {32, 36, 32}, {33, 36, -1}, {0, 36, 0},   {10, 36, 10}, {-1, 36, -1},
        {0, 4, 0},    {0, 3, -1},   {32, 35, -1}, {0, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.offset << " in " << c.size);
        // The buffer is longer than the 36 bytes searched, so a pattern at offset 33 lies in
        // memory in full, at 33 to 36. Only the size argument keeps it from being found.
        std::vector<uint8_t> buffer(40, 'I');
        std::memcpy(buffer.data() + 20, "MMM", 3); // a near miss
        if (c.offset >= 0)
            std::memcpy(buffer.data() + c.offset, "MMMM", 4);
        const uint8_t* found = FindBytes(buffer.data(), c.size, "MMMM", 4);
        if (c.expected < 0)
            EXPECT_EQ(found, nullptr);
        else
            EXPECT_EQ(found, buffer.data() + c.expected);
    }
}

TEST(AlgorithmsTest, FindBytesBadInput) {
    const char data[] = "abcdef";
    EXPECT_EQ(FindBytes(nullptr, 6, "a", 1), nullptr);
    EXPECT_EQ(FindBytes(data, 6, nullptr, 1), nullptr);
    EXPECT_EQ(FindBytes(data, -1, "a", 1), nullptr);
    EXPECT_EQ(FindBytes(data, 6, "a", -1), nullptr);
    EXPECT_EQ(FindBytes(data, 2, "abc", 3), nullptr);
    // A pattern of length 0 is found at the start, whatever its pointer refers to.
    EXPECT_EQ(FindBytes(data, 6, "x", 0), reinterpret_cast<const uint8_t*>(data));
    // The last possible start is size minus pattern length, here 6 - 1 = 5, and it must still be
    // tried.
    EXPECT_EQ(FindBytes(data, 6, "f", 1), reinterpret_cast<const uint8_t*>(data) + 5);
}

// The sort looks at key only; id tells items with equal keys apart.
struct Item {
    int key;
    int id;
};

// The arguments are the stored pointers themselves, not the addresses of array slots as qsort
// would pass. Comparing instead of subtracting keeps far-apart keys from overflowing.
int CompareItems(const void* a, const void* b) {
    int x = static_cast<const Item*>(a)->key;
    int y = static_cast<const Item*>(b)->key;
    return x < y ? -1 : (x > y ? 1 : 0);
}

// The items being sorted: compare must only ever see pointers to them.
const Item* sortedFirst = nullptr;
// One past the last item, so an empty vector leaves no pointer that counts as inside.
const Item* sortedEnd = nullptr;
// Once set it stays set until SortAndCheck clears it, so one bad call among thousands is still
// reported after the sort.
bool outsideSeen = false;
int CheckedCompare(const void* a, const void* b) {
    for (const void* p : {a, b}) {
        auto* item = static_cast<const Item*>(p);
        // The std::less family orders unrelated pointers consistently, which the built-in
        // operators do not promise for a pointer outside the array.
        if (!(std::less_equal<>()(sortedFirst, item) && std::less<>()(item, sortedEnd)))
            outsideSeen = true;
    }
    return CompareItems(a, b);
}

// Sorts items by pointer and checks the order against the keys and that every item is still
// there once.
void SortAndCheck(std::vector<Item>& items) {
    // These point into the vector's storage, so items must not grow or be reassigned until the
    // checks are done.
    std::vector<void*> pointers;
    for (Item& item : items)
        pointers.push_back(&item);
    sortedFirst = items.data();
    sortedEnd = items.data() + items.size();
    outsideSeen = false;
    std::vector<void*> original = pointers;
    SortPointers(pointers.data(), static_cast<int32_t>(pointers.size()), CheckedCompare);
    EXPECT_FALSE(outsideSeen) << "compare was called with a pointer that is not an element";
    std::vector<int> keys;
    for (void* p : pointers)
        keys.push_back(static_cast<Item*>(p)->key);
    std::vector<int> expected;
    for (const Item& item : items)
        expected.push_back(item.key);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(keys, expected);
    // Equal key lists do not prove that every item survived: with keys 4 and 4, the same pointer
    // stored twice would pass. Ordering both pointer lists by address and comparing them catches
    // that.
    std::sort(original.begin(), original.end());
    std::sort(pointers.begin(), pointers.end());
    EXPECT_EQ(pointers, original) << "a pointer was lost or duplicated";
}

TEST(AlgorithmsTest, SortSmallArrays) {
    // 8 elements take the selection sort, 9 the quicksort; equal keys end up adjacent.
    const std::vector<std::vector<int>> cases = {
        {},
        {5},
        {2, 1},
        {3, 1, 2, 3, 1, 2, 3, 1},
        {8, 7, 6, 5, 4, 3, 2, 1},
        {1, 2, 3, 4, 5, 6, 7, 8},
        {3, 1, 2, 3, 1, 2, 3, 1, 2},
        {9, 8, 7, 6, 5, 4, 3, 2, 1},
        {1, 2, 3, 4, 5, 6, 7, 8, 9},
        {4, 4, 4, 4, 4, 4, 4, 4, 4},
        {5, 5, 1, 5, 5, 9, 5, 5, 5},
        {2, 1, 2, 1, 2, 1, 2, 1, 2, 1, 2, 1, 2},
    };
    for (const auto& keys : cases) {
        SCOPED_TRACE(::testing::PrintToString(keys));
        std::vector<Item> items;
        for (size_t i = 0; i < keys.size(); i++)
            items.push_back({keys[i], static_cast<int>(i)});
        SortAndCheck(items);
    }
}

TEST(AlgorithmsTest, SelectionSortMovesFirstOfEqualLargest) {
    // With 8 elements the largest (the first of equal ones) is swapped to the end each round:
    // keys 2a 1 2b -> the first round moves 2a to the end: 2b 1 2a; then 2b is the largest of
    // the rest and is swapped to slot 1: 1 2b 2a.
    std::vector<Item> items = {{2, 0}, {1, 1}, {2, 2}};
    std::vector<void*> pointers = {&items[0], &items[1], &items[2]};
    SortPointers(pointers.data(), 3, CompareItems);
    // Ids 1, 2, 0 show that the sort is not stable: the item with id 2 now precedes the one with
    // id 0, though their keys are equal.
    EXPECT_EQ(static_cast<Item*>(pointers[0])->id, 1);
    EXPECT_EQ(static_cast<Item*>(pointers[1])->id, 2);
    EXPECT_EQ(static_cast<Item*>(pointers[2])->id, 0);
}

TEST(AlgorithmsTest, SortLargeRandomArraysAgreesWithStdSort) {
    std::mt19937 random(12345);
    for (int size : {9, 10, 17, 100, 1000, 10007, 100000}) {
        // Two distinct keys give long runs of equal items, while a million leaves few repeats.
        for (int distinct : {2, 10, 1000000}) {
            SCOPED_TRACE(::testing::Message() << size << " with " << distinct << " keys");
            std::vector<Item> items;
            // Both bounds are inclusive, hence the minus one.
            std::uniform_int_distribution<int> key(0, distinct - 1);
            for (int i = 0; i < size; i++)
                items.push_back({key(random), i});
            SortAndCheck(items);
        }
    }
}

TEST(AlgorithmsTest, SortPresortedAndReversedLargeArrays) {
    for (bool reversed : {false, true}) {
        std::vector<Item> items;
        for (int i = 0; i < 50000; i++)
            items.push_back({reversed ? 50000 - i : i, i});
        SortAndCheck(items);
    }
    // Organ pipe: ascending then descending.
    std::vector<Item> items;
    // Keys climb from 0 to 10000 and fall back to 1, so 1 to 9999 each occur twice, on opposite
    // sides of the peak.
    for (int i = 0; i < 20000; i++)
        items.push_back({i < 10000 ? i : 20000 - i, i});
    SortAndCheck(items);
}

// A null array, a count below two or a null compare must return quietly and leave the array as it
// was.
TEST(AlgorithmsTest, SortBadInput) {
    SortPointers(nullptr, 10, CompareItems);
    Item item{1, 1};
    void* one[] = {&item};
    SortPointers(one, 1, CompareItems);
    SortPointers(one, 0, CompareItems);
    SortPointers(one, -5, CompareItems);
    SortPointers(one, 1, nullptr);
    EXPECT_EQ(one[0], &item);
}

TEST(AlgorithmsTest, RandomSequenceSeed) {
    struct Case {
        uint32_t seed;
        double state;
    };
    // The state is the low 15 bits of the seed, with 0 replaced by 1: 0x12345 becomes 0x2345,
    // while 0x18000 and 0x8000 have no low bits set and become 1. A zero state would never leave
    // zero.
    const Case cases[] = {
        {0, 1.0}, {0x18000, 1.0},    {0x8000, 1.0},     {1, 1.0},
        {5, 5.0}, {0x7FFF, 32767.0}, {0x12345, 0x2345}, {0xFFFFFFFF, 32767.0},
    };
    for (const Case& c : cases) {
        RandomSequence sequence{};
        sequence.Seed(c.seed);
        EXPECT_EQ(sequence.state, c.state) << std::hex << c.seed;
    }
}

TEST(AlgorithmsTest, RandomSequenceDependsOnlyOnTheSeed) {
    RandomSequence a{0.0, 10, 100};
    RandomSequence b{0.0, 10, 100};
    // Both seeds lead to state 1, so the two sequences must run alike.
    a.Seed(0x18000);
    b.Seed(0);
    for (int i = 0; i < 50; i++) {
        int32_t value = a.Next();
        EXPECT_EQ(value, b.Next());
        EXPECT_GE(value, 10);
        // The upper end is included: with range 100, a fraction such as 0.996 rounds to 100 and
        // gives 110.
        EXPECT_LE(value, 110);
        EXPECT_GE(a.state, 0.0);
        EXPECT_LT(a.state, 1.0);
    }
}

TEST(AlgorithmsTest, RandomSequenceFirstSteps) {
    // From state 1: 423.1966 -> fraction 0.1966 -> round(0.1966 x 1000) = 197.
    RandomSequence sequence{0.0, -5, 1000};
    sequence.Seed(0);
    EXPECT_EQ(sequence.Next(), -5 + 197);
    EXPECT_NEAR(sequence.state, 0.1966, 1e-9);
    // The same arithmetic written out for the following steps.
    double state = sequence.state;
    // The second step takes 0.1966 x 423.1966 = 83.20045, keeps 0.20045 and rounds 200.45 to 200,
    // so Next gives 195.
    for (int i = 0; i < 20; i++) {
        state *= 423.1966;
        state -= std::floor(state);
        EXPECT_EQ(sequence.Next(), -5 + static_cast<int32_t>(std::nearbyint(state * 1000)));
    }
}

// A state from which the next step lands exactly on the given fraction, or -1 when none is
// found near (k + fraction) / 423.1966.
double StateGivingFraction(double fraction) {
    // k is the whole part that the step throws away, so each k offers another state with the same
    // wanted fraction.
    for (int k = 0; k < 1000; k++) {
        double s = (k + fraction) / 423.1966;
        for (int nudge = 0; nudge < 8; nudge++) {
            double product = s * 423.1966;
            // The comparison has to be exact, because a fraction one bit off 0.5 would no longer
            // make a tie.
            if (product - std::floor(product) == fraction)
                return s;
            // Moves to the neighbouring double; for a state between 0 and 1, that is up when the
            // product fell short and down otherwise.
            s = std::nextafter(s, product < k + fraction ? 1.0 : 0.0);
        }
    }
    return -1.0;
}

TEST(AlgorithmsTest, RandomSequenceRoundsHalfToEven) {
    struct Case {
        double fraction;
        int32_t range;
        int32_t expected; // ties to even; half away from zero would give one more
    };
    // 0.5 x 5 = 2.5 goes down to 2, 0.5 x 7 = 3.5 goes up to 4, and 0.5 x -3 = -1.5 goes to -2.
    // The last two products are exactly 1 and need no rounding.
    const Case cases[] = {
        {0.5, 1, 0},  {0.5, 3, 2},  {0.5, 5, 2},   {0.5, 7, 4}, {0.5, -1, 0}, {0.5, -3, -2},
        {0.25, 2, 0}, {0.25, 6, 2}, {0.25, 10, 2}, {0.5, 2, 1}, {0.25, 4, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.fraction << " x " << c.range);
        double state = StateGivingFraction(c.fraction);
        ASSERT_GE(state, 0.0);
        // The state is set directly, since Seed gives whole numbers only.
        RandomSequence sequence{state, 100, c.range};
        EXPECT_EQ(sequence.Next(), 100 + c.expected);
        EXPECT_EQ(sequence.state, c.fraction);
    }
    // A state of 0 stays 0 and always yields lowBound.
    RandomSequence zero{0.0, 7, 1001};
    // Asked twice, because the first call must also leave the state at 0.
    EXPECT_EQ(zero.Next(), 7);
    EXPECT_EQ(zero.Next(), 7);
}

TEST(AlgorithmsTest, CopyStringBounded) {
    struct Case {
        int32_t size;
        const char* source;
        std::string expected;
    };
    // The size includes the terminator, so 6 holds all of "hello" and 5 cuts it to "hell". A null
    // source copies as an empty string.
    const Case cases[] = {
        {8, "hello", "hello"}, {6, "hello", "hello"},
        {5, "hello", "hell"},  {2, "hello", "h"},
        {1, "hello", ""},      {8, "", ""},
        {8, nullptr, ""},      {64, "a 64-byte camera field", "a 64-byte camera field"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.size << " " << (c.source ? c.source : "(null)"));
        char buffer[80];
        // The filler shows any write past the size, and leaves no terminator in the buffer except
        // one the copy writes.
        std::memset(buffer, '#', sizeof buffer);
        EXPECT_EQ(CopyStringBounded(buffer, c.size, c.source), buffer);
        EXPECT_EQ(std::string(buffer), c.expected);
        // Nothing is written past size bytes.
        for (size_t i = static_cast<size_t>(c.size); i < sizeof buffer; i++)
            ASSERT_EQ(buffer[i], '#') << i;
    }
}

TEST(AlgorithmsTest, CopyStringBoundedDoesNothingWithoutRoom) {
    char buffer[4] = {'x', 'y', 'z', '\0'};
    // Without room not even a terminator is written, so the old text stays.
    EXPECT_EQ(CopyStringBounded(buffer, 0, "abc"), buffer);
    EXPECT_EQ(CopyStringBounded(buffer, -3, "abc"), buffer);
    EXPECT_STREQ(buffer, "xyz");
    EXPECT_EQ(CopyStringBounded(nullptr, 4, "abc"), nullptr);
}

} // namespace algorithms_test
} // namespace
