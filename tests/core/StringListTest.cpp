/*
 * Checks a list of strings packed one after another into a single buffer, with a table of offsets
 * beside it. The tests edit a list and hand it to ExpectHolds with the strings it should contain,
 * which recomputes the whole layout and compares every field. Further tests cover refused input,
 * giving up the buffer, inserting text that lies in the list's own buffer, and a long run of
 * random edits against a plain vector.
 */
#include "core/StringList.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {
namespace string_list_test {

// The buffer from its start through the NUL after the last string.
std::string Bytes(const StringList& list) {
    // The explicit length keeps the NULs between strings. The buffer must exist, so this can't be
    // called on a list that has never stored anything.
    return std::string(list.buffer, static_cast<size_t>(list.usedBytes) + 1);
}

// Checks every field against the strings the list should hold, and that the buffer is a
// double-NUL-terminated list.
void ExpectHolds(const StringList& list, const std::vector<std::string>& expected) {
    // The count is settled first because the loop indexes the offset table with it.
    ASSERT_EQ(list.count, static_cast<int32_t>(expected.size()));
    std::string packed;
    for (size_t i = 0; i < expected.size(); ++i) {
        // Each string starts where the previous one's NUL ended: "a", "c", "b" give offsets 0, 2
        // and 4.
        EXPECT_EQ(list.offsets[i], static_cast<int32_t>(packed.size())) << i;
        EXPECT_STREQ(list.GetAt(static_cast<int32_t>(i)), expected[i].c_str());
        EXPECT_EQ(list.GetLength(static_cast<int32_t>(i)),
                  static_cast<int32_t>(expected[i].size()));
        packed += expected[i];
        packed += '\0';
    }
    ASSERT_EQ(list.usedBytes, static_cast<int32_t>(packed.size()));
    // Strictly less, because the closing NUL lies at usedBytes and isn't counted in it.
    ASSERT_LT(list.usedBytes, list.bufferCapacity);
    EXPECT_EQ(Bytes(list), packed + '\0');
}

TEST(StringList, InsertsAndRemovesInPlace) {
    StringList list;
    list.Init(4, 1); // small steps, so that both blocks grow often
    EXPECT_EQ(list.Insert(-1, "a"), 0);
    EXPECT_EQ(list.Insert(-1, "b"), 1);
    EXPECT_EQ(list.Insert(1, "c"), 1);
    ExpectHolds(list, {"a", "c", "b"});
    EXPECT_EQ(Bytes(list), std::string("a\0c\0b\0\0", 7));

    EXPECT_EQ(list.Insert(-7, "first"), 0); // below 0: the front
    EXPECT_EQ(list.Insert(99, "last"), 4);  // beyond the count: the end
    EXPECT_EQ(list.Insert(2, ""), 2);
    ExpectHolds(list, {"first", "a", "", "c", "b", "last"});
    // An empty string is a real entry taking one byte for its NUL. Its length 0 differs from the
    // -1 given for an index outside the list.
    EXPECT_EQ(list.GetLength(2), 0);

    // Remove returns how many strings remain, not the index it used.
    EXPECT_EQ(list.Remove(7), 5);  // clamped to the last string
    EXPECT_EQ(list.Remove(-3), 4); // clamped to the first
    ExpectHolds(list, {"a", "", "c", "b"});
    EXPECT_EQ(list.Remove(1), 3);
    ExpectHolds(list, {"a", "c", "b"});

    // Lookups don't clamp as Insert and Remove do; an index outside the list yields null or -1.
    EXPECT_EQ(list.GetAt(3), nullptr);
    EXPECT_EQ(list.GetAt(-1), nullptr);
    EXPECT_EQ(list.GetLength(3), -1);
}

TEST(StringList, RefusesWithoutChangingAndEmptiesCleanly) {
    StringList list;
    list.Init(1024, 10);
    EXPECT_EQ(list.Remove(0), 0);
    EXPECT_EQ(list.Insert(0, nullptr), -1);
    EXPECT_EQ(list.count, 0);
    // Init sets the growth steps without allocating, and a refused insert doesn't allocate either.
    EXPECT_EQ(list.buffer, nullptr);

    list.Insert(-1, "x");
    list.Insert(-1, "y");
    char* block = list.buffer;
    list.Clear();
    EXPECT_EQ(list.count, 0);
    EXPECT_EQ(list.usedBytes, 0);
    // Clear keeps the block for reuse, so it has to put a NUL at the start for the buffer to read
    // as an empty list.
    EXPECT_EQ(list.buffer, block);
    EXPECT_EQ(list.buffer[0], '\0');
    list.Insert(-1, "z");
    ExpectHolds(list, {"z"});

    // Detach passes ownership of the buffer to the caller, who must release it with free. The list
    // forgets its contents but keeps its growth steps, so it can be filled again without another
    // Init.
    char* detached = list.Detach();
    EXPECT_EQ(std::string(detached, 3), std::string("z\0\0", 3));
    std::free(detached);
    EXPECT_EQ(list.buffer, nullptr);
    EXPECT_EQ(list.offsets, nullptr);
    EXPECT_EQ(list.count, 0);
    EXPECT_EQ(list.bufferGrowStep, 1024);

    list.Insert(-1, "again");
    list.Release();
    EXPECT_EQ(list.count, 0);
    EXPECT_EQ(list.tableGrowStep, 10);
    list.Free(); // harmless after Release, and the destructor frees once more
}

TEST(StringList, InsertsATextTakenFromItself) {
    StringList list;
    list.Init(0, 1); // every insert reallocates the buffer
    list.Insert(-1, "alpha");
    list.Insert(-1, "beta");
    // The source text lies in the very buffer that this insert reallocates and shifts, so it has
    // to survive the move. The next insert does the same from the middle of a string: "alpha" + 2
    // is "pha".
    EXPECT_EQ(list.Insert(0, list.GetAt(1)), 0);
    EXPECT_EQ(list.Insert(-1, list.GetAt(1) + 2), 3);
    ExpectHolds(list, {"beta", "alpha", "beta", "pha"});
}

TEST(StringList, FindsIgnoringAsciiCase) {
    StringList list;
    list.Init(16, 4);
    for (const char* text : {"*.jpg", "*.PNG", "*.\xC3\xA9", "*.png"})
        list.Insert(-1, text);
    // Both "*.PNG" at 1 and "*.png" at 3 match; the first one wins, even though the later one has
    // the same case.
    EXPECT_EQ(list.FindNoCase("*.png", -1), 1);
    EXPECT_EQ(list.FindNoCase("*.JPG", -1), 0);
    EXPECT_EQ(list.FindNoCase("*.\xC3\xA9", -1), 2);
    EXPECT_EQ(list.FindNoCase("*.\xC3\x89", -1), -1); // only ASCII letters fold
    EXPECT_EQ(list.FindNoCase("*.gif", -1), -1);
    EXPECT_EQ(list.FindNoCase(nullptr, -1), -1);
}

TEST(StringList, RandomEditsKeepTheLayout) {
    // The fixed seed repeats the same edits on each run, so a failing step number can be
    // reproduced.
    std::mt19937 rng(7);
    StringList list;
    list.Init(3, 2);
    std::vector<std::string> model;
    for (int step = 0; step < 2000; ++step) {
        // About two steps in three insert, so the list tends to grow; an empty model forces an
        // insert because there is nothing to remove.
        if (model.empty() || rng() % 3 != 0) {
            std::string text(rng() % 12, 'a');
            for (char& c : text)
                c = static_cast<char>('a' + rng() % 26);
            // Ranges from -1 to size + 1, which covers appending by -1, each valid position and
            // one index beyond the end.
            int32_t index = static_cast<int32_t>(rng() % (model.size() + 3)) - 1;
            int32_t used = list.Insert(index, text.c_str());
            int32_t expected = index == -1 || index > static_cast<int32_t>(model.size())
                                   ? static_cast<int32_t>(model.size())
                                   : index;
            ASSERT_EQ(used, expected);
            model.insert(model.begin() + used, text);
        } else {
            int32_t index = static_cast<int32_t>(rng() % model.size());
            ASSERT_EQ(list.Remove(index), static_cast<int32_t>(model.size()) - 1);
            model.erase(model.begin() + index);
        }
        // An ASSERT inside the helper leaves just the helper. This wrapper ends the test as well,
        // so later steps don't run on a broken list.
        ASSERT_NO_FATAL_FAILURE(ExpectHolds(list, model)) << "step " << step;
    }
}

} // namespace string_list_test
} // namespace
