// Item enumerators: reference-counted sources of entries that viewers, page sources and the
// thumbnail window walk without a list window, and the folder implementation that walks a
// folder flat or breadth-first through its sub-folders.
#pragma once

#include "core/FileByteStream.h"
#include "platform/win32/WinFolder.h"
#include "platform/win32/WinResult.h"

#include <atomic>
#include <cstdint>
#include <set>
#include <utility>

struct PointerArray;
class CByteStream;

// What an enumerator fills per entry: the entry's find data and the source entry (0 from the
// folder enumerator; the archive enumerator puts its entry record there).
struct ItemFindData {
    WIN32_FIND_DATA findData;
    uintptr_t sourceEntry;
};

class CItemEnumerator {
public:
    CItemEnumerator(int refcounted, int recursive);
    // Frees the pending folder strings and their list.
    virtual ~CItemEnumerator();
    CItemEnumerator(const CItemEnumerator&) = delete;
    CItemEnumerator& operator=(const CItemEnumerator&) = delete;

    // S_OK with the next entry, S_FALSE when there are no more, or an error. *path points at the
    // entry's full path (valid until the next call), *nameOffset at its name; findData (may be
    // null) receives the entry's find data and source entry; folderStarted (may be null) is 1
    // for the first entry of a newly opened folder.
    [[nodiscard]] virtual HRESULT Next(const char** path, int32_t* nameOffset,
                                       ItemFindData* findData, int32_t* folderStarted) = 0;
    // Reserved: every enumerator of the program answers E_NOTIMPL.
    [[nodiscard]] virtual HRESULT Reserved(void* argument);
    // Starts again at the root.
    [[nodiscard]] virtual HRESULT Reset() = 0;
    // A stream on which the caller opens the current entry: with reuse the enumerator's own
    // (closed first; valid until the next GetStream or the enumerator's end), else a new one the
    // caller deletes. Returned unopened; E_OUTOFMEMORY with a null stream.
    [[nodiscard]] virtual HRESULT GetStream(CByteStream** stream, int reuse,
                                            uintptr_t sourceEntry) = 0;

    // With the refcounted flag the count changes and the last Release destroys the object; an
    // enumerator made without it belongs to its creator, and both answer 1.
    int32_t AddRef();
    int32_t Release();

protected:
    // Appends a heap copy of a folder path to the pending list (made on first use); 0 without
    // memory.
    [[nodiscard]] int QueuePending(const char* path);
    // Frees and forgets the pending strings; the list itself stays.
    void ClearPending();

    int32_t m_refcounted;
    int32_t m_recursive;
    std::atomic<int32_t> m_refCount{0};
    PointerArray* m_pending = nullptr;
    int32_t m_pendingIndex = 0;
};

// Walks a folder: flat, or breadth-first (the root's entries first, then each queued folder in
// turn). "." and ".." come back like other entries; consumers skip them. A recursive walk never
// queues a link to a folder, never enters a folder it has already entered (by device and inode,
// so bind mounts cannot make it loop) and goes at most FOLDER_TREE_DEPTH_LIMIT levels down; a
// folder that cannot be opened is skipped.
class CFolderItemEnumerator : public CItemEnumerator {
public:
    // Copies the root path (null: an enumerator whose Next answers E_INVALIDARG).
    CFolderItemEnumerator(const char* rootPath, int refcounted, int recursive);
    ~CFolderItemEnumerator() override;

    [[nodiscard]] HRESULT Next(const char** path, int32_t* nameOffset, ItemFindData* findData,
                               int32_t* folderStarted) override;
    [[nodiscard]] HRESULT Reset() override;
    [[nodiscard]] HRESULT GetStream(CByteStream** stream, int reuse,
                                    uintptr_t sourceEntry) override;

private:
    // Opens the current folder, or the next pending one when it cannot be opened: S_OK with the
    // first entry in data, S_FALSE when no folder is left.
    [[nodiscard]] HRESULT OpenCurrentFolder(WIN32_FIND_DATA* data);
    [[nodiscard]] bool NextPendingFolder();
    int32_t DepthBelowRoot(const char* path) const;

    CFileByteStream m_stream;
    char* m_root = nullptr;
    const char* m_current = nullptr; // the root or a pending entry; not owned
    HANDLE m_find = INVALID_HANDLE_VALUE;
    int32_t m_prefixLength = 0;
    char* m_buffer = nullptr; // prefix and the current entry's name
    // Set when the walk has ended: further calls answer S_FALSE until Reset, rather than
    // listing the last folder again.
    bool m_ended = false;
    std::set<std::pair<uint64_t, uint64_t>> m_visited;
};

// A new heap buffer (path length plus 261 bytes) holding the folder path, a '/' when it does not
// end in one, and "*.*", with the length of the part before the pattern. E_INVALIDARG for an
// empty path, E_OUTOFMEMORY.
[[nodiscard]] HRESULT MakeFindPattern(char** buffer, int32_t* prefixLength, const char* folderPath);
