// Small algorithms: wildcard match, byte-pattern search, the sort of pointer arrays,
// a bounded string copy and a tiny pseudo-random sequence for visual effects.
#pragma once

#include <cstdint>

// 1 when name matches pattern, else 0. "*" matches any run (also empty), "?" any one character;
// other characters compare ASCII case-insensitively; anchored at both ends. Null: 0.
[[nodiscard]] int MatchWildcard(const char* pattern, const char* name);

// Address of the first occurrence of pattern[0..patternLength) inside data[0..size), or null
// (also for null pointers and negative lengths). An empty pattern is found at data.
const uint8_t* FindBytes(const void* data, int64_t size, const void* pattern,
                         int64_t patternLength);

// compare(a, b) receives two pointer values stored in the array; a positive result means a sorts
// after b.
using SortCompare = int (*)(const void* a, const void* b);

// Sorts count pointers in place into ascending order of compare: a non-recursive quicksort with
// selection sort for ranges of at most 8 elements. Not stable. Fewer than 2 elements, a null
// array or a null compare: nothing.
void SortPointers(void** array, int32_t count, SortCompare compare);

// Copies at most size - 1 characters of source and always ends destination with a NUL; a null
// source gives an empty string; a null destination or a size below 1 does nothing. Returns
// destination.
char* CopyStringBounded(char* destination, int32_t size, const char* source);

// The pseudo-random sequence of the visual effects; depends only on the seed.
struct RandomSequence {
    double state;     // the seed before the first step, then in 0..1
    int32_t lowBound; // set by the user
    int32_t range;    // set by the user

    // state = value AND 0x7FFF, or 1 when that is 0.
    void Seed(uint32_t value);
    // state = fractional part of state x 423.1966; lowBound + round(state x range), ties to even.
    int32_t Next();
};
