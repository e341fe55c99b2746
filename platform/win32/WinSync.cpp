/*
 * Builds critical sections on one pthread mutex each, so all entering, leaving and waiting acts on
 * that mutex. Initialization has to come before any other call and deletion last, when no thread
 * holds the section. Every successful entry, tried and timed ones included, needs its own leave by
 * the same thread.
 */
#include "platform/win32/WinSync.h"

#include <ctime>
#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

namespace {

// The thread sanitizer knows pthread_mutex_timedlock but not pthread_mutex_clocklock: without
// these marks it takes a section entered with a time limit for one never entered, and loses the
// order its leaving gives to the thread that enters next.
#if defined(__SANITIZE_THREAD__)
void TimedLockStarts(pthread_mutex_t* mutex) {
    __tsan_mutex_pre_lock(mutex, __tsan_mutex_try_lock);
}
void TimedLockEnded(pthread_mutex_t* mutex, bool entered) {
    __tsan_mutex_post_lock(
        mutex,
        entered ? __tsan_mutex_try_lock : __tsan_mutex_try_lock | __tsan_mutex_try_lock_failed, 0);
}
#else
void TimedLockStarts(pthread_mutex_t*) {}
void TimedLockEnded(pthread_mutex_t*, bool) {}
#endif

} // namespace

void InitializeCriticalSection(LPCRITICAL_SECTION section) {
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    // A default mutex may deadlock when its owner enters again; the recursive type counts entries
    // instead.
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&section->mutex, &attributes);
    pthread_mutexattr_destroy(&attributes);
}

void DeleteCriticalSection(LPCRITICAL_SECTION section) {
    pthread_mutex_destroy(&section->mutex);
}

void EnterCriticalSection(LPCRITICAL_SECTION section) {
    pthread_mutex_lock(&section->mutex);
}

void LeaveCriticalSection(LPCRITICAL_SECTION section) {
    pthread_mutex_unlock(&section->mutex);
}

BOOL TryEnterCriticalSection(LPCRITICAL_SECTION section) {
    return pthread_mutex_trylock(&section->mutex) == 0 ? TRUE : FALSE;
}

BOOL TryEnterCriticalSectionFor(LPCRITICAL_SECTION section, DWORD milliseconds) {
    timespec until;
    clock_gettime(CLOCK_MONOTONIC, &until);
    until.tv_sec += milliseconds / 1000;
    until.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
    // Both parts are below one second, so one carry is enough: 2500 ms added at 0.7 s gives 2 s
    // and 1200000000 ns, which becomes 3 s and 200000000 ns.
    if (until.tv_nsec >= 1000000000L) {
        until.tv_sec += 1;
        until.tv_nsec -= 1000000000L;
    }
    TimedLockStarts(&section->mutex);
    // The deadline is absolute and must be on the clock named here.
    const bool entered = pthread_mutex_clocklock(&section->mutex, CLOCK_MONOTONIC, &until) == 0;
    TimedLockEnded(&section->mutex, entered);
    return entered ? TRUE : FALSE;
}
