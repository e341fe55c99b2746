// A test file as the batches need it: braces in strings, characters and comments do not
// confuse the reading, a macro is undefined at the end, a pragma stands between push and pop.
#include <string>

#define TIDY_TWICE(x) ((x)*2)

namespace {
namespace tidy_test {

using namespace std::string_literals;
/* } */ const std::string kBraces = "}{"s + R"x(})x";
constexpr char kOpen = '{';

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused"
int Twice(int x) {
    return TIDY_TWICE(x);
}
#pragma GCC diagnostic pop

} // namespace tidy_test
} // namespace

#undef TIDY_TWICE
static_assert(sizeof(int) >= 2);
