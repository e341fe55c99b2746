// The first file of a batch: what it declares at file scope reaches the two after it.
#include <string>

#define FIRST_FLAG 1
using namespace std;

static int Scale(int value) {
    return value * 2;
}

namespace {
struct Span {
    int first = 0;
    int count = 0;
};
enum Mode { kPlain, kFancy };
} // namespace

constexpr int kLimit = 16;

#pragma GCC diagnostic ignored "-Wunused-function"
