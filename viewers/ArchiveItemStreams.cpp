/*
 * Gives viewers the items of an archive as ordinary byte streams, extracted when a stream is
 * opened. One stream class extracts to a file in the archive's temporary folder and reads that
 * file, the other extracts into its own memory block. Both Open methods hold the context's lock
 * while ExtractItemToStream lends the shared callback a sink for the one item. The enumerator
 * walks the tree of item nodes and passes each node's address out as sourceEntry, which GetStream
 * turns back into a memory stream. Streams and enumerator each hold a counted reference to the
 * context.
 */
#include "viewers/ArchiveItemStreams.h"

#include "core/Arrays.h"
#include "core/FileType.h"
#include "formats/FileTypeDetection.h"
#include "platform/win32/WinError.h"
#include "viewers/ArchiveExtraction.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Makes a folder and its missing parents, each private to the user; 0 or the errno.
int MakePrivateFolders(const std::string& path) {
    // The search starts at 1 to step over a leading slash. "/a/b/c" gives "/a", "/a/b" and, once
    // find returns npos, the whole path, after which the loop ends.
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        std::string part = path.substr(0, slash);
        // EEXIST is accepted so that folders already there are passed over; they keep the mode
        // they have.
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return errno;
        if (slash == std::string::npos)
            break;
    }
    // EEXIST does not tell what kind of entry exists, so the last one is examined. Since lstat
    // does not follow links, a symbolic link in that place gives ENOTDIR even when it points to a
    // folder.
    struct stat status;
    if (lstat(path.c_str(), &status) != 0)
        return errno;
    return S_ISDIR(status.st_mode) ? 0 : ENOTDIR;
}

// Keeps the dot, unlike the lookup in GetStream: "a.tar.gz" gives ".gz". The result points into
// the node's own name, which must not be null.
const char* NodeExtension(const ArchiveItemNode* node) {
    const char* dot = std::strrchr(node->name, '.');
    return dot != nullptr ? dot : "";
}

} // namespace

// Collects names from the item up to the root and joins them in reverse. For item "x.png" in
// folder "img" of "a.zip" the result is "a.zip/img/x.png"; nodes without a name, as a root may be,
// add no slash.
std::string BuildArchiveDisplayPath(CByteStream* archiveStream, const ArchiveItemNode* node) {
    std::vector<const char*> names;
    for (const ArchiveItemNode* at = node; at != nullptr; at = at->parent) {
        if (at->name != nullptr && at->name[0] != 0)
            names.push_back(at->name);
    }
    std::string path;
    const char* archiveName = archiveStream != nullptr ? archiveStream->GetName() : nullptr;
    if (archiveName != nullptr)
        path = archiveName;
    for (auto name = names.rbegin(); name != names.rend(); ++name) {
        if (!path.empty())
            path += '/';
        path += *name;
    }
    return path;
}

// The caller must hold the context's lock, because the callback's sink and cancel flag are shared
// by every extraction on that context.
HRESULT ExtractItemToStream(CArchiveContext* context, int32_t itemIndex, CByteStream* target) {
    IInArchive* archive = context->Innermost();
    CArchiveOpenCallback* callback = context->callback;
    if (archive == nullptr || callback == nullptr || itemIndex < 0)
        return E_INVALIDARG;
    CArchiveStreamSink sink(archive, target);
    callback->itemSink = &sink;
    // A cancel left from an earlier extraction would otherwise still be set for this one.
    callback->cancel.store(0);
    uint32_t index = static_cast<uint32_t>(itemIndex);
    HRESULT result =
        archive->Extract(&index, 1, 0, static_cast<IArchiveExtractCallback*>(callback));
    // The sink lives on this stack frame, so the callback must not keep its address after the
    // return.
    callback->itemSink = nullptr;
    // The library can return S_OK although the item itself failed; that failure reaches only the
    // sink, through AbortItem.
    if (result == S_OK && sink.LastFailure() != 0)
        result = E_FAIL;
    return result;
}

// ---------------------------------------------------------------------------------------------
// CArchiveItemFileStream

CArchiveItemFileStream::CArchiveItemFileStream(CArchiveContext* context, ArchiveItemNode* node)
    : m_context(context), m_node(node) {
    if (m_context != nullptr)
        m_context->AddRef();
}

CArchiveItemFileStream::~CArchiveItemFileStream() {
    (void)Close(); // read only: its close has nothing to say
    if (m_context != nullptr)
        m_context->Release();
}

const char* CArchiveItemFileStream::GetName() {
    if (m_node == nullptr || m_context == nullptr)
        return CFileByteStream::GetName();
    // The path is built once and kept, so the returned pointer stays good for later calls. When
    // memory runs out, the name of the underlying file stream stands in.
    if (m_displayName.empty()) {
        CByteStream* archiveStream =
            m_context->callback != nullptr ? m_context->callback->Stream() : nullptr;
        try {
            m_displayName = BuildArchiveDisplayPath(archiveStream, m_node);
        } catch (const std::bad_alloc&) {
            return CFileByteStream::GetName();
        }
    }
    return m_displayName.c_str();
}

// The name passed in is ignored; the node decides what is opened. The first Open extracts the
// item, and later ones find the finished file and only open it.
int CArchiveItemFileStream::Open(const char*, uint32_t requestedAccess) {
    error = 0;
    if (m_context == nullptr) {
        error = ERROR_INVALID_PARAMETER;
        return 0;
    }
    CriticalSectionLock guard(&m_context->lock);
    CArchiveOpenCallback* callback = m_context->callback;
    if (callback == nullptr || m_context->Innermost() == nullptr || m_node == nullptr ||
        (m_node->flags & ARCHIVE_NODE_FOLDER) || m_node->itemIndex < 0) {
        error = ERROR_INVALID_PARAMETER;
        return 0;
    }
    std::string folder = callback->MakeArchiveTempPath();
    if (folder.empty()) {
        error = ERROR_NOT_ENOUGH_MEMORY;
        return 0;
    }
    std::string finalPath;
    try {
        // The index keeps items of equal name in different folders apart: item 12, "photo.jpg",
        // becomes "12.jpg" in the temporary folder.
        finalPath = folder + "/" + std::to_string(m_node->itemIndex) + NodeExtension(m_node);
    } catch (const std::bad_alloc&) {
        error = ERROR_NOT_ENOUGH_MEMORY;
        return 0;
    }
    struct stat status;
    // An item is extracted at most once per temporary folder: only a complete file ever gets
    // this name.
    if (lstat(finalPath.c_str(), &status) != 0) {
        // Only ENOENT means that the item is still to be extracted; after any other error it is
        // unknown whether the file exists.
        if (errno != ENOENT) {
            error = Win32ErrorFromErrno(errno);
            return 0;
        }
        int made = MakePrivateFolders(folder);
        if (made != 0) {
            error = Win32ErrorFromErrno(made);
            return 0;
        }
        // The temporary file lies in the same folder as the final one, so the rename stays within
        // one file system and puts the complete file in place in one step. mkstemp writes the
        // chosen name into the string itself.
        std::string temporary = folder + "/.item-XXXXXX";
        int descriptor = mkstemp(temporary.data());
        if (descriptor < 0) {
            error = Win32ErrorFromErrno(errno);
            return 0;
        }
        close(descriptor);
        CFileByteStream output;
        HRESULT result = E_FAIL;
        if (output.Open(temporary.c_str(), GENERIC_READ | GENERIC_WRITE)) {
            result = ExtractItemToStream(m_context, m_node->itemIndex, &output);
            // Closing can report a write error that no earlier call showed, so it counts as a
            // failed extraction, but it does not replace an earlier failure.
            if (!output.Close() && result == S_OK)
                result = HRESULT_FROM_WIN32(output.error);
        }
        if (result != S_OK || rename(temporary.c_str(), finalPath.c_str()) != 0) {
            unlink(temporary.c_str());
            error = static_cast<uint32_t>(
                result != S_OK ? result : HRESULT_FROM_WIN32(Win32ErrorFromErrno(errno)));
            return 0;
        }
    }
    m_tempPath = finalPath;
    if (!CFileByteStream::Open(finalPath.c_str(), requestedAccess))
        return 0;
    return 1;
}

// ---------------------------------------------------------------------------------------------
// CArchiveItemMemoryStream

CArchiveItemMemoryStream::CArchiveItemMemoryStream() = default;

CArchiveItemMemoryStream::~CArchiveItemMemoryStream() {
    if (m_context != nullptr)
        m_context->Release();
}

void CArchiveItemMemoryStream::SetItem(CArchiveContext* context, int32_t itemIndex, uint64_t size) {
    // The new reference is taken before the old one is dropped: when both are the same context,
    // releasing first could destroy it. The buffer is left alone, so that the next Open can use it
    // again.
    if (context != nullptr)
        context->AddRef();
    if (m_context != nullptr)
        m_context->Release();
    m_context = context;
    m_itemIndex = itemIndex;
    m_size = size;
}

// Extracts the item anew on each call, with this stream as the target of its own extraction. Empty
// items and those above ARCHIVE_MEMORY_ITEM_LIMIT are refused, which also bounds the size before
// it is cast for the allocation.
int CArchiveItemMemoryStream::Open(const char* newName, uint32_t requestedAccess) {
    error = 0;
    if (m_context == nullptr) {
        error = ERROR_INVALID_PARAMETER;
        return 0;
    }
    CriticalSectionLock guard(&m_context->lock);
    if (m_context->callback == nullptr || m_context->Innermost() == nullptr || m_itemIndex < 0 ||
        m_size == 0 || m_size > ARCHIVE_MEMORY_ITEM_LIMIT) {
        error = ERROR_INVALID_PARAMETER;
        return 0;
    }
    if (newName != nullptr && (name == nullptr || std::strcmp(newName, name) != 0) &&
        !ReplaceName(newName)) {
        error = ERROR_NOT_ENOUGH_MEMORY;
        return 0;
    }
    // A block from an earlier item is kept when it is large enough: one of 5 MB serves a 3 MB
    // item, while an 8 MB item gets a new one.
    if (bufferStart == nullptr || bufferEnd - bufferStart < static_cast<int64_t>(m_size)) {
        void* block = std::malloc(static_cast<size_t>(m_size));
        if (block == nullptr) {
            error = ERROR_NOT_ENOUGH_MEMORY;
            return 0;
        }
        Attach(block, static_cast<int64_t>(m_size), GENERIC_READ | GENERIC_WRITE, 1);
    }
    // The extraction has to write here whatever the caller asked for, and a reused block still
    // carries the access of the previous Open. The caller's access is set once the bytes are in.
    access = GENERIC_READ | GENERIC_WRITE;
    length = 0;
    cursor = bufferStart;
    HRESULT result = ExtractItemToStream(m_context, m_itemIndex, this);
    if (result != S_OK) {
        // Here the error is the HRESULT itself, while the checks above store plain Win32 codes.
        // Length and cursor are reset so that no partly extracted data can be read.
        error = static_cast<uint32_t>(result);
        length = 0;
        cursor = bufferStart;
        return 0;
    }
    // The length is what was written, whatever the header declared.
    length = cursor - bufferStart;
    // With 1000 bytes declared and 900 written, the cursor stood at 900, which is now the length;
    // reading starts again from the first byte.
    cursor = bufferStart;
    access = requestedAccess;
    return 1;
}

// ---------------------------------------------------------------------------------------------
// CArchiveItemEnumerator

CArchiveItemEnumerator::CArchiveItemEnumerator(CArchiveContext* context, ArchiveItemNode* root,
                                               int refcounted, int recursive)
    : CItemEnumerator(refcounted, recursive), m_context(context), m_root(root), m_current(root) {
    if (m_context != nullptr)
        m_context->AddRef();
}

CArchiveItemEnumerator::~CArchiveItemEnumerator() {
    FreeArray(m_pendingNodes);
    // Drops the context reference the embedded stream took in SetItem, before the enumerator gives
    // up its own.
    m_stream.SetItem(nullptr, -1, 0);
    if (m_context != nullptr)
        m_context->Release();
}

HRESULT CArchiveItemEnumerator::Reset() {
    if (m_root == nullptr)
        return E_INVALIDARG;
    m_current = m_root;
    m_position = 0;
    m_lastFolder = nullptr;
    if (m_pendingNodes != nullptr)
        PointerArrayClear(m_pendingNodes);
    m_nextPending = 0;
    return S_OK;
}

// Returns one node per call, a folder's subfolders before its files, and S_FALSE at the end, also
// when called again. Names and nodes are handed out as pointers into the tree, not as copies.
HRESULT CArchiveItemEnumerator::Next(const char** path, int32_t* nameOffset, ItemFindData* findData,
                                     int32_t* folderStarted) {
    if (m_root == nullptr)
        return E_INVALIDARG;
    ArchiveItemNode* node = nullptr;
    for (;;) {
        int32_t folders = ArchiveFolderCount(m_current);
        int32_t files = ArchiveFileCount(m_current);
        if (m_position < folders) {
            node = ArchiveChildFolder(m_current, m_position++);
            break;
        }
        // Positions run through folders and then files: with 2 folders and 3 files, position 3 is
        // file 1.
        if (m_position < folders + files) {
            node = ArchiveChildFile(m_current, m_position++ - folders);
            break;
        }
        // The current folder is used up, so the next queued one takes its place. The loop goes
        // round again because that folder may be empty.
        if (!m_recursive || m_pendingNodes == nullptr || m_nextPending >= m_pendingNodes->count)
            return S_FALSE;
        m_current =
            reinterpret_cast<ArchiveItemNode*>(PointerArrayAt(m_pendingNodes, m_nextPending++));
        m_position = 0;
    }
    // The walk is breadth-first: every folder returned is queued behind the others.
    if (m_recursive && (node->flags & ARCHIVE_NODE_FOLDER)) {
        if (m_pendingNodes == nullptr)
            m_pendingNodes = CreatePointerArray(256);
        if (m_pendingNodes == nullptr ||
            PointerArrayInsert(m_pendingNodes, INT32_MAX, reinterpret_cast<uintptr_t>(node)) < 0) {
            // The step is taken back so that the next call offers the same folder again instead of
            // losing it and its contents.
            --m_position;
            return E_OUTOFMEMORY;
        }
    }
    if (path != nullptr)
        *path = node->name;
    if (nameOffset != nullptr)
        *nameOffset = 0;
    // Is 1 for the first node returned from each folder, including the first after Reset, which
    // clears m_lastFolder. An empty folder is not announced this way.
    if (folderStarted != nullptr)
        *folderStarted = m_lastFolder != m_current ? 1 : 0;
    m_lastFolder = m_current;
    if (findData != nullptr) {
        std::memset(findData, 0, sizeof *findData);
        WIN32_FIND_DATA& data = findData->findData;
        if (node->flags & ARCHIVE_NODE_FOLDER)
            data.dwFileAttributes |= 0x10;
        if (node->flags & ARCHIVE_NODE_READONLY)
            data.dwFileAttributes |= 0x1;
        if (node->flags & ARCHIVE_NODE_HIDDEN)
            data.dwFileAttributes |= 0x2;
        if (node->flags & ARCHIVE_NODE_ENCRYPTED)
            data.dwFileAttributes |= 0x40;
        data.ftLastWriteTime = node->lastWriteTime;
        // The 64-bit size is split into halves: 5 GiB, 0x140000000, gives high 1 and low
        // 0x40000000.
        data.nFileSizeHigh = static_cast<DWORD>(node->size >> 32);
        data.nFileSizeLow = static_cast<DWORD>(node->size);
        std::snprintf(data.cFileName, sizeof data.cFileName, "%s", node->name);
        IInArchive* archive = m_context != nullptr ? m_context->Innermost() : nullptr;
        if (archive != nullptr && node->itemIndex >= 0) {
            // A time the archive does not give leaves the value empty and the field 0.
            PROPVARIANT value = {};
            (void)archive->GetProperty(static_cast<uint32_t>(node->itemIndex), kpidCTime, &value);
            if (value.vt == VT_FILETIME)
                data.ftCreationTime = value.filetime;
            // The same value receives the next property, so it is emptied first; otherwise a
            // creation time could pass for the access time.
            PropVariantClear(&value);
            (void)archive->GetProperty(static_cast<uint32_t>(node->itemIndex), kpidATime, &value);
            if (value.vt == VT_FILETIME)
                data.ftLastAccessTime = value.filetime;
            PropVariantClear(&value);
        }
        findData->sourceEntry = reinterpret_cast<uintptr_t>(node);
    }
    return S_OK;
}

// Takes the sourceEntry that Next filled in. Nothing is extracted yet; that happens when the
// returned stream is opened.
HRESULT CArchiveItemEnumerator::GetStream(CByteStream** stream, int reuse, uintptr_t sourceEntry) {
    if (stream == nullptr)
        return E_POINTER;
    *stream = nullptr;
    auto* node = reinterpret_cast<ArchiveItemNode*>(sourceEntry);
    if (node == nullptr || (node->flags & ARCHIVE_NODE_FOLDER))
        return E_UNEXPECTED;
    // Only images are handed out: another kind of item is never extracted for a viewer.
    const char* dot = std::strrchr(node->name, '.');
    FileType type = GetFileTypeFromExtension(dot != nullptr ? dot + 1 : nullptr, nullptr);
    if (!IsImageFileType(type))
        return E_FAIL;
    // With reuse, the enumerator's own stream is returned: the next such call turns it to another
    // item, and it lives no longer than the enumerator. Its buffer carries over between items.
    // Without reuse, each call makes a separate stream with its own context reference.
    if (reuse) {
        (void)m_stream.Close(); // read only: its close has nothing to say
        m_stream.SetItem(m_context, node->itemIndex, node->size);
        *stream = &m_stream;
        return S_OK;
    }
    auto* fresh = new (std::nothrow) CArchiveItemMemoryStream;
    if (fresh == nullptr)
        return E_OUTOFMEMORY;
    fresh->SetItem(m_context, node->itemIndex, node->size);
    *stream = fresh;
    return S_OK;
}
