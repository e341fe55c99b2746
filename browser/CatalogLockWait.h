// Taking CATALOG_LOCK on a worker thread that must still hear a stop: the user-interface thread
// may hold the lock while it waits for that very worker to end, so a plain enter could wait
// forever. The wait sleeps on the lock itself, which wakes it the moment the lock is free, and
// asks the stop between slices.
#pragma once

#include "browser/Catalog.h"
#include "core/CancelToken.h"
#include "platform/win32/WinSync.h"

// How long one slice of the wait lasts: the longest a stop goes unheard.
constexpr DWORD kCatalogLockSlice = 10;

// True with CATALOG_LOCK entered; false, without it, once stopped() answers true.
template <typename Stopped> bool EnterCatalogLockUnlessStopped(Stopped stopped) {
    while (!TryEnterCriticalSectionFor(&CATALOG_LOCK, kCatalogLockSlice)) {
        if (stopped())
            return false;
    }
    return true;
}

// The same for a listing or a search: a cancelled token ends the wait. False when cancelled.
inline bool EnterCatalogLock(const CancelToken& cancel) {
    return EnterCatalogLockUnlessStopped([&] { return cancel.IsCancelled(); });
}
