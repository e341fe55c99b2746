/*
 * Functions that return fixed numbers, some declared by the header and some not, placed in a
 * top-level, a nested, an unnamed and the global namespace.
 */
#include "tests/scopes/SharedHelper.h"

namespace shared_helper {
int Local() {
    return 2;
}
} // namespace shared_helper

namespace sharedhelper {
namespace {
int Hidden() {
    return 1;
}
} // namespace
namespace shared_helper {
int NestedLocal() {
    return 3;
}
} // namespace shared_helper
int Shared() {
    return shared_helper::Local();
}
int Holder::Get() const {
    return shared_helper::NestedLocal();
}
int NotDeclared() {
    return 0;
}
} // namespace sharedhelper

int GlobalShared() {
    return 0;
}
int GlobalNotDeclared() {
    return 0;
}
