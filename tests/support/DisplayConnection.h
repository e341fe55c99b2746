// Connections to a test's X server. xcb_connect reads the X authority through libXau, which
// keeps the authority file's name in one buffer of its own: two threads of a test connecting at
// once (a journey and its pinger) write it together. Every connection of the tests is made here,
// one at a time.
#pragma once

#include <xcb/xcb.h>

#include <mutex>

// The display's connection (the environment's display when none is named), as xcb_connect
// gives it: one with its error set when none could be made.
inline xcb_connection_t* ConnectToDisplay(const char* display = nullptr) {
    static std::mutex lock;
    const std::lock_guard<std::mutex> guard(lock);
    return xcb_connect(display, nullptr);
}
