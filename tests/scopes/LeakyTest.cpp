// Every way a test file can leak a name into the next file of a batch, each one refused.
#include <string>

#define LEAKY_MACRO 1
using namespace std;

namespace {
int AnonymousHelper() {
    return 1;
}
} // namespace

static const char* kText = "}{;";
struct Shape {
    int side;
};

namespace leaky_test {
const char* kInside = R"(}{)";
} // namespace leaky_test

void GlobalHelper() {}

#pragma GCC diagnostic ignored "-Wunused"
