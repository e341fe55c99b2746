/*
 * Declares a shared constant and a small struct, both completed in Third.cpp.
 */
#pragma once

/* Without this extern the const defined in Third.cpp would have internal linkage. */
extern const int kShared;

struct Box {
    int Scale() const;
    int kLimit = 0;
};
