/*
 * Hands out byte ranges of one swap file to row buffers and takes them back. Create must succeed
 * first; AllocRegion then looks for a free hole, zeroes and splits it, or else grows the file, and
 * ReleaseRegion frees the range, merges it and trims the file's end. The region list, usedEnd and
 * the file's size have to agree, so they change under the lock, which the caller of these two
 * holds and CutFreeTail takes itself. The file's size is changed before usedEnd, so a failed file
 * call leaves the records as they were.
 */
#include "core/TempStorage.h"

#include "core/CheckedMath.h"
#include "core/PagedRowBuffer.h"
#include "platform/win32/WinError.h"
#include "platform/win32/WinFile.h"

#include <algorithm>
#include <cstring>
#include <new>

CTempStorage::CTempStorage()
    : path{}, file(nullptr), usedEnd(0), regions(nullptr), lastError(0), deleteOnClose(1) {
    InitializeCriticalSection(&lock);
}

CTempStorage::~CTempStorage() {
    SwapRegion* region = regions;
    while (region != nullptr) {
        SwapRegion* next = region->next;
        delete region;
        region = next;
    }
    regions = nullptr;
    if (file != nullptr) {
        BOOL closed = CloseHandle(file);
        file = nullptr;
        // The swap file lives in the program's private temporary folder, which goes as a
        // whole at the end: one left behind here is removed with it.
        if (closed && !deleteOnClose && path[0] != '\0')
            (void)DeleteFile(path);
    }
    DeleteCriticalSection(&lock);
}

int CTempStorage::Create(const char* filePath, int createNew) {
    // An open storage stays as it is: a second call reports success without looking at filePath.
    if (file != nullptr)
        return 1;
    lastError = 0;
    if (filePath == nullptr || std::strlen(filePath) >= static_cast<size_t>(MAX_PATH)) {
        lastError = ERROR_INVALID_PARAMETER;
        return 0;
    }
    DWORD attributes = FILE_ATTRIBUTE_TEMPORARY | (deleteOnClose ? FILE_FLAG_DELETE_ON_CLOSE : 0);
    HANDLE handle = CreateFile(filePath, GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                               createNew ? CREATE_NEW : OPEN_EXISTING, attributes, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        lastError = GetLastError();
        return 0;
    }
    LARGE_INTEGER start;
    start.QuadPart = 0;
    // An existing file is cut to nothing, to agree with usedEnd 0 and the empty region list.
    if (!SetFilePointerEx(handle, start, nullptr, FILE_BEGIN) || !SetEndOfFile(handle)) {
        lastError = GetLastError();
        CloseHandle(handle);
        return 0;
    }
    file = handle;
    // The length check above leaves room for the NUL in path.
    std::strcpy(path, filePath);
    return 1;
}

int CTempStorage::AllocRegion(CPagedRowBuffer* owner, int64_t size) {
    lastError = 0;
    if (file == nullptr) {
        lastError = ERROR_NOT_READY;
        return 0;
    }
    if (owner == nullptr || size < 1) {
        lastError = ERROR_INVALID_PARAMETER;
        return 0;
    }

    SwapRegion* best = nullptr;
    SwapRegion* last = nullptr;
    for (SwapRegion* region = regions; region != nullptr; region = region->next) {
        last = region;
        if (region->owner == owner)
            return 1;
        if (region->owner != nullptr || region->size < size)
            continue;
        // For 70 bytes and holes of 100, 60 and 80, the 80 wins with 10 left over; an exact fit
        // ends the search.
        if (best == nullptr || region->size - size < best->size - size) {
            best = region;
            if (best->size == size)
                break;
        }
    }

    if (best != nullptr) {
        // A reused hole still holds an earlier owner's rows.
        if (!ZeroFileRange(file, best->offset, size)) {
            lastError = GetLastError();
            return 0;
        }
        int64_t leftover = best->size - size;
        if (leftover > 0) {
            // The rest becomes a free region of its own: a hole of 80 at offset 100, asked for 70,
            // turns into 100..170 owned and 170..180 free. The region after it is not free, as the
            // hole had no free neighbour.
            auto* rest = new (std::nothrow)
                SwapRegion{best->offset + size, leftover, nullptr, best, best->next};
            if (rest != nullptr) {
                if (best->next != nullptr)
                    best->next->previous = rest;
                best->next = rest;
                best->size = size;
            } else if (!ZeroFileRange(file, best->offset + size, leftover)) {
                // The whole hole goes to the owner, so all of it must read as zeros.
                lastError = GetLastError();
                return 0;
            }
        }
        best->owner = owner;
        owner->regionOffset = best->offset;
        return 1;
    }

    // Nothing fits: the file grows, reusing a free tail when there is one.
    SwapRegion* target = nullptr;
    SwapRegion* appended = nullptr;
    int64_t newEnd;
    // The search has run through the whole list here, so last is its true end and, if free, too
    // small. With a free tail of 100 at offset 900 and a request for 250, the file grows from 1000
    // to 1150.
    if (last != nullptr && last->owner == nullptr) {
        target = last;
        if (!CheckedAdd(last->offset, size, newEnd)) {
            lastError = ERROR_INVALID_PARAMETER;
            return 0;
        }
        if (!ZeroFileRange(file, last->offset, last->size)) {
            lastError = GetLastError();
            return 0;
        }
    } else {
        if (!CheckedAdd(usedEnd, size, newEnd)) {
            lastError = ERROR_INVALID_PARAMETER;
            return 0;
        }
        // Kept out of the list until the file has grown, so that a failure below needs only a
        // delete.
        appended = new (std::nothrow) SwapRegion{usedEnd, 0, nullptr, last, nullptr};
        if (appended == nullptr) {
            lastError = ERROR_NOT_ENOUGH_MEMORY;
            return 0;
        }
        target = appended;
    }
    // The swap file never outlives the process, so its size changes are not forced to disk.
    LARGE_INTEGER end;
    end.QuadPart = newEnd;
    if (!SetFilePointerEx(file, end, nullptr, FILE_BEGIN) || !SetEndOfFile(file)) {
        lastError = GetLastError();
        delete appended;
        return 0;
    }
    target->size = size;
    if (appended != nullptr) {
        if (last != nullptr)
            last->next = appended;
        else
            regions = appended;
    }
    usedEnd = newEnd;
    target->owner = owner;
    owner->regionOffset = target->offset;
    return 1;
}

int CTempStorage::ReleaseRegion(CPagedRowBuffer* owner) {
    lastError = 0;
    SwapRegion* region = nullptr;
    if (owner != nullptr) {
        for (region = regions; region != nullptr && region->owner != owner; region = region->next) {
        }
    }
    if (region == nullptr) {
        lastError = ERROR_INVALID_PARAMETER;
        return 0;
    }
    region->owner = nullptr;
    SwapRegion* previous = region->previous;
    // Each side has at most one free neighbour, so two merges are enough. The earlier one goes
    // first and region moves on to the survivor, which then takes in the next: free 0..100,
    // released 100..150 and free 150..400 end as one region 0..400.
    if (previous != nullptr && previous->owner == nullptr) {
        previous->size += region->size;
        previous->next = region->next;
        if (region->next != nullptr)
            region->next->previous = previous;
        delete region;
        region = previous;
    }
    SwapRegion* next = region->next;
    if (next != nullptr && next->owner == nullptr) {
        region->size += next->size;
        region->next = next->next;
        if (next->next != nullptr)
            next->next->previous = region;
        delete next;
    }
    (void)CutTail(SWAP_CUT_SLICE); // the rest, if any, in later slices
    return 1;
}

int64_t CTempStorage::CutFreeTail(int64_t mostBytes) {
    if (!TryEnterCriticalSection(&lock))
        return -1;
    const int64_t left = CutTail(mostBytes);
    LeaveCriticalSection(&lock);
    return left;
}

int64_t CTempStorage::CutTail(int64_t mostBytes) {
    SwapRegion* tail = regions;
    while (tail != nullptr && tail->next != nullptr)
        tail = tail->next;
    // Regions exist only after Create has succeeded, so the file is open once this test is passed.
    if (tail == nullptr || tail->owner != nullptr || tail->size <= SWAP_FREE_TAIL_KEPT)
        return 0;
    // A tail of 100 MiB with a slice of 32 MiB shrinks to 68 and leaves 38 to cut; the next calls
    // leave 6, then 0. A negative mostBytes cuts nothing.
    const int64_t cut = std::min(tail->size - SWAP_FREE_TAIL_KEPT, std::max<int64_t>(mostBytes, 0));
    LARGE_INTEGER end;
    end.QuadPart = usedEnd - cut;
    if (!SetFilePointerEx(file, end, nullptr, FILE_BEGIN) || !SetEndOfFile(file))
        return 0;
    tail->size -= cut;
    usedEnd = end.QuadPart;
    return tail->size - SWAP_FREE_TAIL_KEPT;
}
