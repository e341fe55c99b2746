// The thumbnail worker: a thread that makes the thumbnails of a thumbnail window's entries (the
// first visible entry without one first), reusing the catalogue's thumbnail of an unchanged file
// and storing new ones there, and keeps them in slots at the screen's depth: a memory buffer of
// slots written in whole blocks to an unnamed cache file. The decodes themselves fan out to a
// few decode threads, one per processor; everything that follows from a decode (the slot, the
// window's message, the catalogue row) still happens on the worker's thread, in the order in
// which the entries were chosen.
#pragma once

#include "browser/ItemEnumerator.h"
#include "platform/framework/WinUser.h"
#include "platform/win32/TaskThread.h"
#include "platform/win32/WinGlobalMemory.h"

#include "core/CancelToken.h"
#include "core/FileType.h"
#include "platform/framework/TaskService.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

// To the thumbnail window: the thumbnail of entry wParam is ready.
constexpr UINT UM_THUMBNAILS_READY = WM_USER + 20;

// An entry's state bit: the worker has handled it (with or without a picture).
constexpr uint32_t THUMBNAIL_HANDLED = 0x100;
// An entry's state bit: the worker has chosen it and its picture is on the way; it is not chosen
// again.
constexpr uint32_t THUMBNAIL_QUEUED = 0x200;
// The most slots the memory buffer holds.
constexpr int kThumbnailBufferSlots = 128;

struct ThumbnailItem {
    CItemEnumerator* source;
    uintptr_t sourceEntry;
    int64_t creationTime;
    int64_t lastAccessTime;
    int64_t lastWriteTime;
    int64_t size;
    uint32_t attributes;
    uint32_t state;
    uint16_t width;
    uint16_t height;
    int32_t icon;
    int64_t slot;
    int32_t folderGroup;
    int32_t nameOffset;
    std::string path;
};

// A new entry from an enumerator's entry: no state, no icon, no slot.
// Null without memory.
std::unique_ptr<ThumbnailItem> NewThumbnailItem(CItemEnumerator* source, const char* path,
                                                int32_t nameOffset, const ItemFindData& found,
                                                int32_t folderGroup);

// The record the window and its worker share. The lock guards the items, the slot counters, the
// buffer and the priority entry while the worker runs; the window's thread takes it to add, sort
// and paint entries, the worker's thread to choose an entry and to give it its slot. The decode
// threads never take it, nor CATALOG_LOCK: they see only the job handed to them. The worker
// takes CATALOG_LOCK only while it holds no lock of this record.
struct ThumbnailWorker {
    HWND window = nullptr;
    COLORREF background = 0;
    int boxWidth = 0;
    int boxHeight = 0;
    // The slot header: a BITMAPINFOHEADER with masks or colour table, then room for one slot.
    std::vector<uint8_t> slotHeader;
    int slotDepth = 0;
    int64_t slotBytes = 0;
    int file = -1;
    std::vector<uint8_t> buffer;
    int capacity = 0;
    int64_t slotsInMemory = 0;
    int64_t slotsInFile = 0;
    std::vector<std::unique_ptr<ThumbnailItem>> items;
    std::atomic<bool> running{false};
    int pending = 0;
    bool listingDone = false;
    bool restart = false;
    int laidOut = 0;
    int priority = -1;
    // The entry chosen last: the search for the next one starts after it.
    int lastChosen = -1;
    std::mutex lock;
    // Files decoded (not taken from the catalogue), for the window's owner and tests.
    std::atomic<int> decoded{0};
    // The threads the last run decoded on: 1 when the worker decoded alone.
    std::atomic<int> decodeThreads{0};
    // The worker's run; its token stops the worker, and the decodes under way poll it and end
    // early. Last: the run ends before anything of the record it uses goes.
    CTask task;
};

// The threads a worker decodes on: one per processor this process may run on (a test hook fixes
// the processor count; 0 restores the system's), at most kMostThumbnailDecodeThreads, since each
// holds a whole picture while it decodes.
constexpr int kMostThumbnailDecodeThreads = 16;
int GetThumbnailDecodeThreads();
void SetThumbnailProcessorsForTesting(int processors);
// A test hook run on the decode thread after each decode of a file, before its picture is handed
// on (null: none).
void SetThumbnailAfterDecodeForTesting(void (*hook)());

// Starts ThumbnailWorkerProc for the record as its task, as the window does: named
// "orvx-thumbwork", below normal priority from its first line (the decode threads it starts take
// the same), the running flag set. False, with the running flag clear, when no thread can be
// made.
[[nodiscard]] bool StartThumbnailWorkerThread(ThumbnailWorker* worker);
// Cancels the task and waits for it without limit; the running flag is then clear.
void StopThumbnailWorkerThread(ThumbnailWorker* worker);

// Makes the slot header for the box at the screen's depth class, the memory buffer (128 slots,
// halved while that cannot be had) and, when none is open, the cache file: made exclusively with
// mode 0600 in the program's private temporary folder and never given a name. Both slot counters
// start again at 0. FALSE when no file or not one slot of memory can be had.
[[nodiscard]] BOOL CreateIconCacheFile(ThumbnailWorker* worker, int boxWidth, int boxHeight);
// Closes the cache file and frees the buffers.
void CloseIconCacheFile(ThumbnailWorker* worker);
// Copies a slot's pixels into out (slotBytes), from the file or from the memory buffer; FALSE
// for a slot not made yet. The caller holds the lock while the worker runs.
[[nodiscard]] BOOL ReadThumbnailSlot(ThumbnailWorker* worker, int64_t slot, uint8_t* out);

// A packed 24-bit DIB converted to the slot depth (the same block when it has that depth); the
// block given is freed when a new one is made. None without memory.
HGLOBAL ConvertDibToSlotDepth(HGLOBAL dib, int depth);

// The worker thread; ends when every entry is handled and the listing is done, or at the stop
// flag. The catalogue (the application's) is used only for files on fixed local disks, taken
// entry by entry and never held while decoding or sleeping. Entries whose decode a stop cut
// short are left as they were, neither handled nor chosen.
DWORD ThumbnailWorkerProc(LPVOID worker);
