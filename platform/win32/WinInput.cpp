/*
 * Forwards key-state polls to the installed source, loading its pointer once so that the null test
 * and the call agree.
 */
#include "platform/win32/WinInput.h"

#include <atomic>

namespace {
std::atomic<AsyncKeyStateSource> g_keyStateSource{nullptr};
}

void SetAsyncKeyStateSource(AsyncKeyStateSource source) {
    g_keyStateSource.store(source);
}

SHORT GetAsyncKeyState(int virtualKey) {
    AsyncKeyStateSource source = g_keyStateSource.load();
    return source != nullptr ? source(virtualKey) : 0;
}
