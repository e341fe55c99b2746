// The program's single swap file and its list of regions. Every paged row buffer (and so every
// image's pixel rows) lives in one region of it.
#pragma once

#include "platform/win32/WinSync.h"
#include "platform/win32/WinTypes.h"

#include <cstdint>

class CPagedRowBuffer;

// One region of the swap file; the list tiles the file from 0 to usedEnd in ascending order,
// and no two neighbours are both free.
struct SwapRegion {
    int64_t offset;
    int64_t size;
    CPagedRowBuffer* owner; // null when free
    SwapRegion* previous;
    SwapRegion* next;
};

// The largest free tail a release leaves allocated for reuse.
constexpr int64_t SWAP_FREE_TAIL_KEPT = 0x1E00000; // 30 MiB
// The most a release cuts off the file at once: a cut costs time with its size (the system
// drops the cut pages), and the free tail of a huge image is cut in such slices, a few
// milliseconds each, by CutFreeTail.
constexpr int64_t SWAP_CUT_SLICE = 0x2000000; // 32 MiB
// How long the cutting of a free tail waits before it tries again, when another thread held the
// region list (giving out or taking back a region).
constexpr int SWAP_CUT_BUSY_MS = 50;

class CTempStorage {
public:
    CTempStorage();
    ~CTempStorage();
    CTempStorage(const CTempStorage&) = delete;
    CTempStorage& operator=(const CTempStorage&) = delete;

    // Opens the swap file (createNew: it must not exist yet) and empties it. 1/0.
    [[nodiscard]] int Create(const char* path, int createNew);

    // Gives the owner a region of size bytes (best fit, else the file grows); stores its offset
    // in the owner's regionOffset. Free bytes of the file always read as zeros, so a new region
    // never shows an earlier owner's rows. The caller holds the lock. 1/0.
    [[nodiscard]] int AllocRegion(CPagedRowBuffer* owner, int64_t size);
    // Frees the owner's region, merges it with free neighbours and cuts a free tail above
    // 30 MiB back towards 30 MiB, by one slice at most. The caller holds the lock. 1/0.
    [[nodiscard]] int ReleaseRegion(CPagedRowBuffer* owner);
    // Cuts up to mostBytes more off a free tail above 30 MiB, the lock held for that cut alone.
    // What then remains to cut (0 when nothing does, or when the file cannot be cut: the tail
    // stays free for the next region); -1, nothing cut, when another thread holds the lock,
    // for the caller never waits for it.
    int64_t CutFreeTail(int64_t mostBytes);

    // Guards the region list and the file's size. Rows move at their region's offsets without
    // it (each buffer owns its region, and the file's pointer is not used for them).
    CRITICAL_SECTION lock;
    char path[MAX_PATH];
    HANDLE file;
    int64_t usedEnd;
    SwapRegion* regions;
    uint32_t lastError;
    int32_t deleteOnClose;

private:
    // CutFreeTail with the lock held.
    int64_t CutTail(int64_t mostBytes);
};
