// Clashes with the first file, and configures a header that the first file included already.
#define SECOND_WANTS_EXTRAS 1
#include <string>

#undef SECOND_WANTS_EXTRAS

static int Scale(long value) {
    return static_cast<int>(value) * 3;
}

int Widen(int value) {
    // Meant a header's kLimit; takes the first file's.
    return value < kLimit ? kFancy : value;
}

namespace {
// A type of the same name as the first file's, in the batch's one anonymous namespace.
struct Span {
    long first = 0;
};
} // namespace
