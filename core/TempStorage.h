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
    // 30 MiB back to 30 MiB. The caller holds the lock. 1/0.
    [[nodiscard]] int ReleaseRegion(CPagedRowBuffer* owner);

    CRITICAL_SECTION lock;
    char path[MAX_PATH];
    HANDLE file;
    int64_t usedEnd;
    SwapRegion* regions;
    uint32_t lastError;
    int32_t deleteOnClose;
};
