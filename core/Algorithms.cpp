#include "core/Algorithms.h"

#include <cmath>
#include <cstring>
#include <utility>

namespace {

unsigned char LowerAscii(char c) {
    auto u = static_cast<unsigned char>(c);
    return (u >= 'A' && u <= 'Z') ? static_cast<unsigned char>(u + ('a' - 'A')) : u;
}

// Repeatedly moves the largest element of lo..hi (the first of equal largest ones) to hi.
void SelectionSort(void** a, int32_t lo, int32_t hi, SortCompare compare) {
    while (hi > lo) {
        int32_t largest = lo;
        for (int32_t k = lo + 1; k <= hi; k++)
            if (compare(a[k], a[largest]) > 0)
                largest = k;
        std::swap(a[largest], a[hi]);
        hi--;
    }
}

constexpr int32_t SORT_SELECTION_LIMIT = 8;
constexpr int SORT_STACK_SIZE = 30;

} // namespace

int MatchWildcard(const char* pattern, const char* name) {
    if (pattern == nullptr || name == nullptr)
        return 0;
    // Trying every tail for every star takes exponential time on patterns such as
    // "*a*a*a*a*b" that a user may type. Only the last star matters: when the pattern after
    // it fails, that star takes one more character and the match goes on from there. The
    // matches are the same; the work grows with the product of the two lengths at most.
    const char* starPattern = nullptr;
    const char* starName = nullptr;
    while (*name != '\0') {
        if (*pattern == '*') {
            while (*pattern == '*')
                pattern++;
            starPattern = pattern;
            starName = name;
        } else if (*pattern != '\0' &&
                   (*pattern == '?' || LowerAscii(*pattern) == LowerAscii(*name))) {
            pattern++;
            name++;
        } else if (starPattern != nullptr) {
            pattern = starPattern;
            name = ++starName;
        } else {
            return 0;
        }
    }
    while (*pattern == '*')
        pattern++;
    return *pattern == '\0' ? 1 : 0;
}

const uint8_t* FindBytes(const void* data, int64_t size, const void* pattern,
                         int64_t patternLength) {
    if (data == nullptr || pattern == nullptr || size < 0 || patternLength < 0 ||
        patternLength > size)
        return nullptr;
    const auto* bytes = static_cast<const uint8_t*>(data);
    for (int64_t start = 0; start <= size - patternLength; start++)
        if (std::memcmp(bytes + start, pattern, static_cast<size_t>(patternLength)) == 0)
            return bytes + start;
    return nullptr;
}

void SortPointers(void** a, int32_t count, SortCompare compare) {
    if (a == nullptr || compare == nullptr || count < 2)
        return;
    struct Range {
        int32_t lo;
        int32_t hi;
    };
    Range pending[SORT_STACK_SIZE];
    int depth = 0;
    int32_t lo = 0;
    int32_t hi = count - 1;
    for (;;) {
        int32_t elements = hi - lo + 1;
        if (elements <= SORT_SELECTION_LIMIT) {
            SelectionSort(a, lo, hi, compare);
        } else {
            int32_t mid = lo + elements / 2;
            if (compare(a[lo], a[mid]) > 0)
                std::swap(a[lo], a[mid]);
            if (compare(a[lo], a[hi]) > 0)
                std::swap(a[lo], a[hi]);
            if (compare(a[mid], a[hi]) > 0)
                std::swap(a[mid], a[hi]);

            // Partition around the element at mid, following the pivot when it is swapped.
            int32_t lower = lo;
            int32_t upper = hi;
            for (;;) {
                if (mid > lower) {
                    do
                        lower++;
                    while (lower < mid && compare(a[lower], a[mid]) <= 0);
                }
                if (mid <= lower) {
                    do
                        lower++;
                    while (lower <= hi && compare(a[lower], a[mid]) <= 0);
                }
                do
                    upper--;
                while (upper > mid && compare(a[upper], a[mid]) > 0);
                if (upper < lower)
                    break;
                std::swap(a[lower], a[upper]);
                if (mid == upper)
                    mid = lower;
            }
            // The lower part ends at the upper cursor, moved down past elements equal to the
            // pivot; the upper part starts at the lower cursor.
            upper++;
            if (mid < upper) {
                do
                    upper--;
                while (upper > mid && compare(a[upper], a[mid]) == 0);
            }
            if (mid >= upper) {
                do
                    upper--;
                while (upper > lo && compare(a[upper], a[mid]) == 0);
            }

            // Handle the smaller part next and push the larger one; the stack then never holds
            // more than log2(count) ranges. Should it ever be full, the larger part is sorted
            // at once by selection instead.
            Range larger;
            Range smaller;
            if (upper - lo >= hi - lower) {
                larger = {lo, upper};
                smaller = {lower, hi};
            } else {
                larger = {lower, hi};
                smaller = {lo, upper};
            }
            if (larger.lo < larger.hi) {
                if (depth < SORT_STACK_SIZE)
                    pending[depth++] = larger;
                else
                    SelectionSort(a, larger.lo, larger.hi, compare);
            }
            if (smaller.lo < smaller.hi) {
                lo = smaller.lo;
                hi = smaller.hi;
                continue;
            }
        }
        if (depth == 0)
            return;
        depth--;
        lo = pending[depth].lo;
        hi = pending[depth].hi;
    }
}

char* CopyStringBounded(char* destination, int32_t size, const char* source) {
    if (destination == nullptr || size < 1)
        return destination;
    int32_t i = 0;
    if (source != nullptr)
        for (; i < size - 1 && source[i] != '\0'; i++)
            destination[i] = source[i];
    destination[i] = '\0';
    return destination;
}

void RandomSequence::Seed(uint32_t value) {
    state = static_cast<double>(value & 0x7FFF);
    if (state == 0.0)
        state = 1.0;
}

int32_t RandomSequence::Next() {
    state = state * 423.1966;
    state = state - std::floor(state);
    // nearbyint under the default rounding mode rounds half to even.
    double offset = std::nearbyint(state * range);
    return static_cast<int32_t>(int64_t{lowBound} + static_cast<int64_t>(offset));
}
