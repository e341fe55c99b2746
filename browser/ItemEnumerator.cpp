/*
 * Walks a folder with the Win32 find calls and hands out one entry per Next. Next reads on from
 * the open find handle; when that folder is used up, the next path comes from the pending list and
 * OpenCurrentFolder opens it. One heap buffer is first the search pattern and then the path given
 * to the caller: the folder prefix stays and each name is written behind it. A recursive walk
 * queues sub-folders as it meets them, so the list grows while it is read.
 */
#include "browser/ItemEnumerator.h"

#include "browser/FileItems.h"
#include "core/Arrays.h"
#include "core/FolderWalk.h"
#include "platform/win32/WinFile.h"
#include "platform/win32/WinThread.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

constexpr int32_t kPendingGrowStep = 256;
// Room behind a folder's prefix for the longest entry name and its NUL.
constexpr size_t kNameRoom = 261;

} // namespace

HRESULT MakeFindPattern(char** buffer, int32_t* prefixLength, const char* folderPath) {
    if (buffer == nullptr || prefixLength == nullptr)
        return E_INVALIDARG;
    *buffer = nullptr;
    if (folderPath == nullptr || folderPath[0] == '\0')
        return E_INVALIDARG;
    size_t length = std::strlen(folderPath);
    // Keeps the allocation size from overflowing and the prefix, with a '/' added, within int32_t.
    if (length > 0x7FFFFFFFu - kNameRoom)
        return E_INVALIDARG;
    auto* text = static_cast<char*>(std::malloc(length + kNameRoom));
    if (text == nullptr)
        return E_OUTOFMEMORY;
    std::memcpy(text, folderPath, length);
    if (text[length - 1] != '/')
        text[length++] = '/';
    std::memcpy(text + length, "*.*", 4);
    *buffer = text;
    *prefixLength = static_cast<int32_t>(length);
    return S_OK;
}

CItemEnumerator::CItemEnumerator(int refcounted, int recursive)
    : m_refcounted(refcounted), m_recursive(recursive) {}

CItemEnumerator::~CItemEnumerator() {
    ClearPending();
    FreeArray(m_pending);
}

HRESULT CItemEnumerator::Reserved(void*) {
    return E_NOTIMPL;
}

int32_t CItemEnumerator::AddRef() {
    if (!m_refcounted)
        return 1;
    // The count starts at 0, so the creator's own reference needs an AddRef too.
    return m_refCount.fetch_add(1) + 1;
}

int32_t CItemEnumerator::Release() {
    if (!m_refcounted)
        return 1;
    // The decrement and the read are one atomic step, so only one caller sees 0. After the delete
    // just the local value may be used.
    int32_t left = m_refCount.fetch_sub(1) - 1;
    if (left == 0)
        delete this;
    return left;
}

int CItemEnumerator::QueuePending(const char* path) {
    if (m_pending == nullptr) {
        m_pending = CreatePointerArray(kPendingGrowStep);
        if (m_pending == nullptr)
            return 0;
    }
    // The path handed in is the walk's own buffer, which the next entry overwrites.
    char* copy = strdup(path);
    if (copy == nullptr)
        return 0;
    if (PointerArrayInsert(m_pending, POINTER_ARRAY_MAX_COUNT, reinterpret_cast<uintptr_t>(copy)) <
        0) {
        std::free(copy);
        return 0;
    }
    return 1;
}

void CItemEnumerator::ClearPending() {
    if (m_pending == nullptr)
        return;
    for (int32_t i = 0; i < m_pending->count; ++i)
        std::free(reinterpret_cast<char*>(PointerArrayAt(m_pending, i)));
    PointerArrayClear(m_pending);
    // The index must go back together with the list, or folders queued later at the front would be
    // passed over.
    m_pendingIndex = 0;
}

CFolderItemEnumerator::CFolderItemEnumerator(const char* rootPath, int refcounted, int recursive)
    : CItemEnumerator(refcounted, recursive) {
    if (rootPath != nullptr)
        m_root = strdup(rootPath);
    m_current = m_root;
}

CFolderItemEnumerator::~CFolderItemEnumerator() {
    if (m_find != INVALID_HANDLE_VALUE)
        FindClose(m_find);
    std::free(m_buffer);
    std::free(m_root);
}

bool CFolderItemEnumerator::NextPendingFolder() {
    if (!m_recursive || m_pending == nullptr || m_pendingIndex >= m_pending->count)
        return false;
    // The string stays in the list, which still owns it; only the index moves on. m_current is
    // therefore valid until ClearPending.
    m_current = reinterpret_cast<const char*>(PointerArrayAt(m_pending, m_pendingIndex++));
    return true;
}

// Counts the slashes behind the root, so the path must begin with the root: for root "/a",
// "/a/b/c" is at depth 2.
int32_t CFolderItemEnumerator::DepthBelowRoot(const char* path) const {
    size_t rootLength = m_root != nullptr ? std::strlen(m_root) : 0;
    int32_t depth = 0;
    for (const char* p = path + rootLength; *p != '\0'; ++p)
        depth += *p == '/';
    return depth;
}

HRESULT CFolderItemEnumerator::OpenCurrentFolder(WIN32_FIND_DATA* data) {
    for (;;) {
        if (m_current == nullptr || m_current[0] == '\0')
            return E_INVALIDARG;
        // A folder entered before (a bind mount of a folder above it, or the same folder by
        // two names) is not walked again.
        FILE_ID_INFO id;
        bool seen = false;
        // When the identity cannot be read, the folder counts as not seen and is tried anyway. A
        // flat walk opens just the root and records nothing.
        if (m_recursive && GetFileIdInfo(m_current, &id))
            seen = !m_visited.insert({id.VolumeSerialNumber, id.FileId}).second;
        char* buffer = nullptr;
        int32_t prefix = 0;
        HRESULT made = MakeFindPattern(&buffer, &prefix, m_current);
        if (FAILED(made))
            return made;
        HANDLE find = INVALID_HANDLE_VALUE;
        if (!seen) {
            // A listing for a view: the wait for a cancelled task may stop it under way.
            const CSynchronousIo stoppable;
            find = FindFirstFile(buffer, data);
        }
        if (find != INVALID_HANDLE_VALUE) {
            // The old buffer is given up only once a folder is open; this ends the path returned
            // by the previous Next.
            std::free(m_buffer);
            m_buffer = buffer;
            m_prefixLength = prefix;
            m_find = find;
            return S_OK;
        }
        std::free(buffer);
        // A root that cannot be opened ends here too: the caller gets S_FALSE, as for a finished
        // walk.
        if (!NextPendingFolder())
            return S_FALSE;
    }
}

HRESULT CFolderItemEnumerator::Next(const char** path, int32_t* nameOffset, ItemFindData* findData,
                                    int32_t* folderStarted) {
    if (m_ended)
        return S_FALSE;
    ItemFindData local;
    ItemFindData* out = findData != nullptr ? findData : &local;
    WIN32_FIND_DATA& data = out->findData;
    int32_t started = 0;
    if (m_find != INVALID_HANDLE_VALUE && FindNextFile(m_find, &data)) {
        started = 0;
    } else {
        // Without an open handle, as on the first call or after Reset, m_current already names the
        // folder to open. With one, that folder is finished and must be left first.
        if (m_find != INVALID_HANDLE_VALUE) {
            FindClose(m_find);
            m_find = INVALID_HANDLE_VALUE;
            if (!NextPendingFolder()) {
                m_ended = true;
                return S_FALSE;
            }
        }
        HRESULT opened = OpenCurrentFolder(&data);
        if (opened == S_FALSE)
            m_ended = true;
        if (opened != S_OK)
            return opened;
        started = 1;
    }

    size_t nameLength = strnlen(data.cFileName, sizeof data.cFileName);
    if (nameLength >= kNameRoom)
        nameLength = kNameRoom - 1;
    // Replaces the pattern or the previous name: prefix "/a/b/" and name "c.png" give "/a/b/c.png"
    // with name offset 5.
    std::memcpy(m_buffer + m_prefixLength, data.cFileName, nameLength);
    m_buffer[m_prefixLength + nameLength] = '\0';
    bool folder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    // A link to a folder is listed, never entered: it may lead above the root or round in a
    // circle.
    bool link = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    // A folder below the depth limit is still listed but not queued. Dot entries are left out
    // because they lead back to the same folder or its parent.
    if (m_recursive && folder && !link && !IsDotEntry(data.cFileName) &&
        DepthBelowRoot(m_buffer) <= FOLDER_TREE_DEPTH_LIMIT && !QueuePending(m_buffer))
        return E_OUTOFMEMORY;

    out->sourceEntry = 0;
    if (path != nullptr)
        *path = m_buffer;
    if (nameOffset != nullptr)
        *nameOffset = m_prefixLength;
    if (folderStarted != nullptr)
        *folderStarted = started;
    return S_OK;
}

HRESULT CFolderItemEnumerator::Reset() {
    if (m_root == nullptr || m_root[0] == '\0')
        return E_INVALIDARG;
    std::free(m_buffer);
    m_buffer = nullptr;
    ClearPending();
    if (m_find != INVALID_HANDLE_VALUE) {
        FindClose(m_find);
        m_find = INVALID_HANDLE_VALUE;
    }
    m_prefixLength = 0;
    // With the old identities kept, a recursive walk would take the root for a folder already
    // entered and skip it.
    m_visited.clear();
    m_ended = false;
    // m_current may have pointed at one of the pending strings freed above.
    m_current = m_root;
    return S_OK;
}

HRESULT CFolderItemEnumerator::GetStream(CByteStream** stream, int reuse, uintptr_t) {
    if (stream == nullptr)
        return E_INVALIDARG;
    if (reuse) {
        if (m_stream.IsOpen())
            (void)m_stream.Close(); // opened for reading: its close has nothing to say
        *stream = &m_stream;
        return S_OK;
    }
    *stream = new (std::nothrow) CFileByteStream;
    return *stream != nullptr ? S_OK : E_OUTOFMEMORY;
}
