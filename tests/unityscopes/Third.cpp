// The last file of the batch: lets through what cannot reach another file or take another
// file's names.
#include "Third.h"

#include <vector>

#define THIRD_SQUARE(x) ((x) * (x))
const int kShared = THIRD_SQUARE(4);
#undef THIRD_SQUARE

int Box::Scale() const {
    return kShared;
}

int Measure(const Box& box, const Box* again) {
    return box.Scale() + again->Scale() + Box{}.kLimit;
}

// The last file's `using` reaches no file after it.
using std::vector;

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
static int Unused() {
    return 0;
}
#pragma GCC diagnostic pop
