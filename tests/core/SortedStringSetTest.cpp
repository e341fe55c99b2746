/*
 * Checks a string set that sorts on insertion, by exact or case-folded comparison depending on the
 * flag given to each call. The tests fill a set through Insert, then compare the copy made by
 * Items or probe with Find. Each test builds its own sets, so none depends on another.
 */
#include "core/SortedStringSet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {
namespace sorted_string_set_test {

// The set hands out addresses stored as integers, so each one is cast back before its text is
// copied. An empty set gives a null array with count 0, which the loop never touches.
std::vector<std::string> Items(const CSortedStringSet& set) {
    int32_t count = -1;
    uintptr_t* items = set.GetItems(&count);
    std::vector<std::string> out;
    for (int32_t i = 0; i < count; ++i)
        out.emplace_back(reinterpret_cast<const char*>(items[i]));
    return out;
}

TEST(SortedStringSet, KeepsOrderAndDuplicates) {
    CSortedStringSet set;
    int32_t count = -1;
    EXPECT_EQ(set.GetItems(&count), nullptr);
    EXPECT_EQ(count, 0);

    for (const char* text : {"b", "a", "c", "b"})
        ASSERT_NE(set.Insert(text, 1), nullptr);
    EXPECT_EQ(Items(set), (std::vector<std::string>{"a", "b", "b", "c"}));

    int32_t index = -7;
    // Flag 0 ignores case, so "B" matches "b"; either of the two equal entries, at 1 or 2, is an
    // acceptable answer.
    char* found = set.Find(&index, "B", 0);
    ASSERT_NE(found, nullptr);
    EXPECT_STREQ(found, "b");
    EXPECT_TRUE(index == 1 || index == 2) << index;
    // With flag 1 the case must match, and a miss overwrites the earlier index with -1.
    EXPECT_EQ(set.Find(&index, "B", 1), nullptr);
    EXPECT_EQ(index, -1);
    EXPECT_STREQ(set.Find(nullptr, "c", 1), "c");

    set.RemoveAt(0);
    set.RemoveAt(9); // out of range: nothing
    EXPECT_EQ(Items(set), (std::vector<std::string>{"b", "b", "c"}));
}

TEST(SortedStringSet, CaseDecidesTheOrder) {
    CSortedStringSet sensitive;
    CSortedStringSet folded;
    for (const char* text : {"b", "_x", "B", "a", "C"}) {
        sensitive.Insert(text, 1);
        folded.Insert(text, 0);
    }
    // Byte values decide: "C" is 0x43, "_" is 0x5F and "a" is 0x61. In the folded set "b" and "B"
    // tie, and the one inserted later comes second.
    EXPECT_EQ(Items(sensitive), (std::vector<std::string>{"B", "C", "_x", "a", "b"}));
    // Folding to lower case puts "_" before the letters, as the C library's comparison does.
    EXPECT_EQ(Items(folded), (std::vector<std::string>{"_x", "a", "b", "B", "C"}));
    for (const char* text : {"_X", "A", "b", "c"})
        EXPECT_NE(folded.Find(nullptr, text, 0), nullptr) << text;
}

TEST(SortedStringSet, RefusesNullAndEmptyTexts) {
    CSortedStringSet set;
    EXPECT_EQ(set.Insert(nullptr, 1), nullptr);
    EXPECT_EQ(set.Insert("", 0), nullptr);
    set.Insert("x", 1);
    int32_t index = 5;
    EXPECT_EQ(set.Find(&index, "", 1), nullptr);
    EXPECT_EQ(index, -1);
    EXPECT_EQ(set.Find(&index, nullptr, 0), nullptr);
    EXPECT_EQ(Items(set), (std::vector<std::string>{"x"}));
}

TEST(SortedStringSet, ManyStringsStaySorted) {
    CSortedStringSet set;
    std::vector<std::string> expected;
    for (int i = 0; i < 1500; ++i) {
        // 1009 is prime, so the first 1009 steps give each remainder once, in scattered order, and
        // the other 491 are duplicates.
        std::string text = std::to_string((i * 7919) % 1009);
        set.Insert(text.c_str(), 1);
        expected.push_back(text);
    }
    // This is text order, not numeric order: "10" comes before "2".
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Items(set), expected);
    for (int i = 0; i < 1009; i += 97)
        EXPECT_NE(set.Find(nullptr, std::to_string(i).c_str(), 1), nullptr) << i;
    // Remainders stop at 1008, so this text was never inserted.
    EXPECT_EQ(set.Find(nullptr, "1009", 1), nullptr);
}

} // namespace sorted_string_set_test
} // namespace
