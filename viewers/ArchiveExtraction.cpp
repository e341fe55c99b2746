/*
 * Writes the items the archive library unpacks either into one byte stream or as files below a
 * destination folder, and runs an extraction on a worker. The worker hangs a file sink on the
 * archive's callback for the length of one Extract call. An item goes through PrepareItem, which
 * checks its path and opens its file, then Write, then FinishItem or AbortItem. Descriptors of the
 * last item's folders, the room left on the disk and a standing overwrite answer carry over from
 * item to item. Failures are collected in the request's outcome.
 */
#include "viewers/ArchiveExtraction.h"

#include "core/ByteStream.h"
#include "platform/win32/WinError.h"
#include "platform/win32/WinFile.h"
#include "platform/win32/WinThread.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

// Exclusive bound: the last number tried for a free name is 65535.
constexpr int kMaxRenameNumber = 65536;

// The cases before the last line are chosen here, ahead of the general conversion: a full disk, an
// oversized file and a used-up quota share one reason, because the user meets them the same way,
// as no room for the item.
[[nodiscard]] DWORD ErrnoReason(int err) {
    if (err == ENOSPC || err == EFBIG || err == EDQUOT)
        return ERROR_DISK_FULL;
    if (err == ENAMETOOLONG)
        return ERROR_FILENAME_EXCED_RANGE;
    if (err == ELOOP)
        return ERROR_BAD_PATHNAME;
    return Win32ErrorFromErrno(err);
}

// Turns the library's result for an item into the reason shown for it. The destructor passes
// kOperationUnavailable for an item still open, so that one reads as cancelled; results without a
// case of their own count as a read fault.
[[nodiscard]] DWORD OperationReason(int32_t operation) {
    switch (operation) {
    case kOperationWrongPassword:
        return ERROR_INVALID_PASSWORD;
    case kOperationUnsupportedMethod:
        return ERROR_NOT_SUPPORTED;
    case kOperationDataError:
    case kOperationCRCError:
        return ERROR_CRC;
    case kOperationUnexpectedEnd:
        return ERROR_HANDLE_EOF;
    case kOperationUnavailable:
        return ERROR_CANCELLED;
    default:
        return ERROR_READ_FAULT;
    }
}

// FILETIME counts 100 ns ticks from 1601, and 11644473600 is the number of seconds from there to
// 1970. The start of 1970 gives 116444736000000000 ticks; a remainder below 100 ns is dropped, so
// 150 ns becomes one tick.
FILETIME TimespecToFileTime(const struct timespec& time) {
    uint64_t ticks = static_cast<uint64_t>(time.tv_sec + 11644473600LL) * 10000000u +
                     static_cast<uint64_t>(time.tv_nsec / 100);
    return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

// The reverse of TimespecToFileTime: 116444736015000000 ticks become second 1 and 500000000 ns.
// All ones is ARCHIVE_NO_TIME, for which out stays unset, so the caller must test the result
// before using it.
bool FileTimeToTimespec(const FILETIME& time, struct timespec* out) {
    uint64_t ticks = (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    if (ticks == UINT64_MAX)
        return false;
    out->tv_sec = static_cast<time_t>(ticks / 10000000u) - 11644473600LL;
    out->tv_nsec = static_cast<long>((ticks % 10000000u) * 100);
    return true;
}

// Describes an entry on disk in the form the overwrite question shows. A folder gets 0x10 and
// anything else 0x80, with 0x1 added when the owner may not write, so a read-only file has 0x81.
// The size is split in two halves: 5 GiB gives high 1 and low 0x40000000. A name longer than
// cFileName is cut.
void FillFindData(WIN32_FIND_DATA* data, const struct stat& status, const std::string& name) {
    std::memset(data, 0, sizeof *data);
    data->dwFileAttributes = S_ISDIR(status.st_mode) ? 0x10 : 0x80;
    if ((status.st_mode & S_IWUSR) == 0)
        data->dwFileAttributes |= 0x1;
    data->ftCreationTime = TimespecToFileTime(status.st_ctim);
    data->ftLastAccessTime = TimespecToFileTime(status.st_atim);
    data->ftLastWriteTime = TimespecToFileTime(status.st_mtim);
    data->nFileSizeHigh = static_cast<DWORD>(static_cast<uint64_t>(status.st_size) >> 32);
    data->nFileSizeLow = static_cast<DWORD>(status.st_size);
    std::snprintf(data->cFileName, sizeof data->cFileName, "%s", name.c_str());
}

// Looks at the entry itself, not at what a link points to, so a dangling link still counts as
// taking the name. Any error reads as absent, which is acceptable because the file is created with
// O_EXCL afterwards.
bool Exists(int folder, const std::string& name, struct stat* status) {
    return fstatat(folder, name.c_str(), status, AT_SYMLINK_NOFOLLOW) == 0;
}

} // namespace

// Keeps the reason of the first failure, so later ones don't hide what went wrong first. The count
// goes up before the name is stored, so failedNames can be shorter than failed when memory runs
// out.
void ExtractOutcome::Fail(const std::string& name, DWORD reason) {
    if (failed == 0)
        firstReason = reason;
    ++failed;
    try {
        failedNames.push_back(name);
    } catch (const std::bad_alloc&) {
        // The count and the first reason still tell.
    }
}

// Makes a name for an item that has none from its index: index 3 with extension "txt" gives
// "Content[3].txt", and without an extension "Content[3]". The index keeps nameless items of one
// archive apart.
std::string MakeContentName(uint32_t index, const char* extension) {
    char text[260];
    if (extension != nullptr && *extension != 0)
        std::snprintf(text, sizeof text, "Content[%u].%s", index, extension);
    else
        std::snprintf(text, sizeof text, "Content[%u]", index);
    return text;
}

// ---------------------------------------------------------------------------------------------
// Sinks

CArchiveStreamSink::CArchiveStreamSink(IInArchive* archive, CByteStream* target)
    : m_archive(archive), m_target(target) {
    m_archive->AddRef();
}

CArchiveStreamSink::~CArchiveStreamSink() {
    m_archive->Release();
}

// Sets the limits for one item. The declared size becomes m_limit, or UINT64_MAX when the archive
// gives none, which leaves the viewing budget as the bound in Write.
HRESULT CArchiveStreamSink::PrepareItem(int* skip, int* result, CArchiveOpenCallback* callback,
                                        const char*, const char*, uint32_t index) {
    *skip = 0;
    *result = 0;
    // The starting point is taken at the first item and kept, so the budget compares what was read
    // and written over the whole run and does not start afresh with each item.
    if (m_callback == nullptr)
        m_readAtStart = callback->BytesRead();
    m_callback = callback;
    PROPVARIANT value = {};
    (void)m_archive->GetProperty(index, kpidSize, &value); // none leaves the value empty
    uint64_t size = 0;
    m_limit = PropVariantToUInt64(&value, &size) ? size : UINT64_MAX;
    PropVariantClear(&value);
    m_itemWritten = 0;
    return S_OK;
}

// Takes a block whole or not at all: on S_FALSE neither counter moves and processed stays 0.
HRESULT CArchiveStreamSink::Write(const void* data, uint32_t size, uint32_t* processed) {
    if (processed != nullptr)
        *processed = 0;
    if (m_target == nullptr)
        return E_INVALIDARG;
    // Past its declared size, or past the viewing budget, the item is refused: a bomb stops.
    uint64_t consumed = m_callback != nullptr ? m_callback->BytesRead() - m_readAtStart : 0;
    // m_itemWritten never exceeds m_limit, because a larger block is refused before it is added,
    // so the subtraction cannot wrap. With a limit of 100 and 90 written, a block of 16 is
    // refused, as 10 are left. Adding first and comparing after could overflow.
    if (size > m_limit - m_itemWritten || ArchiveViewBudgetExceeded(m_written + size, consumed))
        return S_FALSE;
    if (size != 0 && !m_target->Write(data, size))
        return S_FALSE;
    m_itemWritten += size;
    m_written += size;
    if (processed != nullptr)
        *processed = size;
    return S_OK;
}

CArchiveFileSink::CArchiveFileSink(IInArchive* archive, IExtractionQuestions* questions,
                                   const char* destination, int32_t overwriteMode,
                                   ExtractOutcome* outcome)
    : m_archive(archive), m_questions(questions),
      m_destination(destination != nullptr ? destination : ""), m_mode(overwriteMode),
      m_outcome(outcome) {
    m_archive->AddRef();
    // Trailing slashes go, but a destination of "/" keeps its one character; PrepareItem relies on
    // that when it joins the path.
    while (m_destination.size() > 1 && m_destination.back() == '/')
        m_destination.pop_back();
    // The destination itself may be a link, as the user chose it; only the folders below it are
    // opened with O_NOFOLLOW. When the open fails, the descriptor stays negative and OpenItemFile
    // reports it for the item.
    if (!m_destination.empty())
        m_destinationFd = open(m_destination.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    m_umask = GetProcessUmask();
}

// An item still open here was not finished, so its partial file is removed and reported. That must
// come before CloseFolders, because AbortItem removes the file through the folder's descriptor.
CArchiveFileSink::~CArchiveFileSink() {
    if (m_fileFd >= 0)
        AbortItem(kOperationUnavailable);
    CloseItem();
    CloseFolders(0);
    if (m_destinationFd >= 0)
        close(m_destinationFd);
    m_archive->Release();
}

// Drops the descriptors without removing the file, so an item has to be finished or aborted before
// the next PrepareItem. m_folderFd is borrowed from the chain or from the destination and is
// therefore forgotten here, not closed.
void CArchiveFileSink::CloseItem() {
    if (m_fileFd >= 0)
        close(m_fileFd);
    m_fileFd = -1;
    // The folder stays open in the chain for the next item.
    m_folderFd = -1;
}

// Closes the deepest folders until keep are left. Names and descriptors must stay the same length,
// as the index of a name is the index of its descriptor; the resize also drops a name whose
// descriptor could not be stored.
void CArchiveFileSink::CloseFolders(size_t keep) {
    while (m_folderFds.size() > keep) {
        close(m_folderFds.back());
        m_folderFds.pop_back();
    }
    m_folderNames.resize(m_folderFds.size());
}

void CArchiveFileSink::Fail(DWORD reason) {
    if (m_outcome != nullptr)
        m_outcome->Fail(m_itemName, reason);
}

// Returns the descriptor of the item's folder, making missing folders on the way, or -1 with a
// reason. After "a/b/c" an item in "a/b/d" shares two levels: c is closed and d opened below b.
// The result belongs to the chain, or is the destination's own when folders is empty, so the
// caller must not close it.
int CArchiveFileSink::OpenFolderChain(const std::vector<std::string>& folders, DWORD* reason) {
    // The folders the last item's path shares with this one are open already: each was opened
    // from its parent's descriptor without following a link, so it still lies below the
    // destination whatever has been renamed since.
    size_t shared = 0;
    while (shared < folders.size() && shared < m_folderNames.size() &&
           folders[shared] == m_folderNames[shared])
        ++shared;
    // Another folder may lie on another file system and have another default ACL, so what is known
    // about the last one no longer holds.
    if (shared != folders.size() || shared != m_folderNames.size()) {
        m_roomKnown = false;
        m_folderRulesKnown = false;
    }
    CloseFolders(shared);
    int current = m_folderFds.empty() ? m_destinationFd : m_folderFds.back();
    for (size_t level = shared; level < folders.size(); ++level) {
        const char* folder = folders[level].c_str();
        // A link in the folder's place is never followed, so nothing lands outside.
        constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
        int next = openat(current, folder, kFolderFlags);
        if (next < 0 && errno == ENOENT) {
            // EEXIST means another process made the entry since the open failed. It is opened like
            // any other with the same flags, so a link put there is refused too.
            if (mkdirat(current, folder, 0755) != 0 && errno != EEXIST) {
                *reason = ErrnoReason(errno);
                return -1;
            }
            next = openat(current, folder, kFolderFlags);
        }
        // Depending on the system, a link or a plain file in the folder's place shows up as ELOOP
        // or ENOTDIR. Both are told as a name already taken, not as a bad path.
        if (next < 0) {
            int err = errno;
            *reason = err == ELOOP || err == ENOTDIR ? ERROR_ALREADY_EXISTS : ErrnoReason(err);
            return -1;
        }
        try {
            m_folderNames.push_back(folders[level]);
            m_folderFds.push_back(next);
        } catch (const std::bad_alloc&) {
            // The new descriptor may not be in the chain yet, so it is closed by hand before the
            // chain is dropped.
            close(next);
            CloseFolders(0);
            *reason = ERROR_NOT_ENOUGH_MEMORY;
            return -1;
        }
        current = next;
    }
    return current;
}

// Estimates whether the item has room and, if so, takes its share off the estimate. The file
// system is asked at the first item in a folder and again when the estimate falls below the item's
// size. An unknown size or a failed query counts as fitting; a full disk then shows up in Write.
bool CArchiveFileSink::ItemFits() {
    if (!m_sizeKnown)
        return true;
    if (!m_roomKnown || m_roomLeft < m_size) {
        struct statvfs space;
        if (fstatvfs(m_folderFd, &space) != 0) {
            m_roomKnown = false;
            return true;
        }
        // Blocks times block size can pass 64 bits on huge or odd file systems, so the product is
        // made in 128 bits and capped.
        unsigned __int128 room = static_cast<unsigned __int128>(space.f_bavail) * space.f_frsize;
        m_roomLeft = room > UINT64_MAX ? UINT64_MAX : static_cast<uint64_t>(room);
        m_roomKnown = true;
        if (m_roomLeft < m_size)
            return false;
    }
    // Each file takes at least a block of its own: counting 4 KiB more keeps the estimate low
    // rather than high, so a file that may not fit always asks the file system again.
    uint64_t taken = m_size > UINT64_MAX - 4096 ? UINT64_MAX : m_size + 4096;
    // A file of 10000 bytes takes 14096 off the estimate. The min stops at zero where the extra
    // 4096 goes beyond what is left.
    m_roomLeft -= std::min(m_roomLeft, taken);
    return true;
}

// Any execute bit gives 0755, none gives 0644: 04777 becomes 0755 and 0600 becomes 0644. With the
// read-only attribute they become 0555 and 0444. Without a POSIX mode m_posixMode is 0, which
// gives 0644.
mode_t CArchiveFileSink::ItemMode() const {
    // Permissions at most rwxr-xr-x: no set-id or sticky bit and no write for others comes
    // from an archive; a read-only item loses every write bit.
    mode_t mode = (m_posixMode & 0111) != 0 ? 0755 : 0644;
    if ((m_itemFlags & 0x1) && (m_attributes & 0x1))
        mode &= ~0222;
    return mode;
}

// Tells whether the open call alone gave the file its exact bits, which saves FinishItem an
// fchmod. With umask 022 the mode 0644 passes unchanged; with 077 it would become 0600, so the
// answer is false. An unknown umask also answers false.
bool CArchiveFileSink::CreatedWithItemMode() {
    if (m_umask < 0)
        return false;
    if (!m_folderRulesKnown) {
        // A default ACL, not the umask, decides the bits of a file made in its folder.
        errno = 0;
        // Only a clear "no such attribute" or "not supported" counts as having no default ACL. Any
        // other error is taken as having one, which costs no more than an extra fchmod.
        m_folderHasDefaultAcl =
            !(fgetxattr(m_folderFd, "system.posix_acl_default", nullptr, 0) < 0 &&
              (errno == ENODATA || errno == EOPNOTSUPP));
        m_folderRulesKnown = true;
    }
    mode_t mode = ItemMode();
    return !m_folderHasDefaultAcl && (mode & ~static_cast<mode_t>(m_umask)) == mode;
}

// Opens the file by the placement chosen: directly under its final name for New, under a temporary
// one for Replace. m_direct records which, so that FinishItem and AbortItem know the name to
// remove or rename.
bool CArchiveFileSink::CreateItemFile(DWORD* reason) {
    // A new file is made under its own name, never over an entry that appeared since the look
    // for one (O_EXCL, no link followed), with its final permission bits; a failed item removes
    // it again.
    m_direct = false;
    if (m_placement == Placement::New) {
        m_fileFd = openat(m_folderFd, m_finalName.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, ItemMode());
        if (m_fileFd < 0) {
            *reason = errno == EEXIST ? ERROR_ALREADY_EXISTS : ErrnoReason(errno);
            return false;
        }
        m_direct = true;
        return true;
    }
    // A replacing item goes to a new temporary name beside the target, which only a complete
    // file takes over, so no old file is lost to a failed one.
    for (int attempt = 0; attempt < 100 && m_fileFd < 0; ++attempt) {
        uint64_t random = 0;
        // Without random bytes the name is built from the process id and the attempt number, so
        // that the next attempt after a taken name tries a different one.
        if (getrandom(&random, sizeof random, 0) != sizeof random)
            random ^= static_cast<uint64_t>(getpid()) << 32 | static_cast<uint32_t>(attempt);
        char name[40];
        std::snprintf(name, sizeof name, ".orvx-%016llx.part",
                      static_cast<unsigned long long>(random));
        m_tempName = name;
        // Mode 0600 keeps the unfinished file to its owner; FinishItem sets the final bits before
        // the rename.
        m_fileFd =
            openat(m_folderFd, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (m_fileFd < 0 && errno != EEXIST) {
            *reason = ErrnoReason(errno);
            return false;
        }
    }
    if (m_fileFd < 0) {
        *reason = ERROR_FILE_EXISTS;
        return false;
    }
    return true;
}

// Opens the file for one item. Two outputs say why there may be none although S_OK is returned:
// skip for an item that is not to be made, and result for the user's answer, 2 to skip and 4 to
// cancel. State of the last item is cleared first, so that a property missing here does not
// inherit its value.
HRESULT CArchiveFileSink::PrepareItem(int* skip, int* result, CArchiveOpenCallback* callback,
                                      const char* levelName, const char* extension,
                                      uint32_t index) {
    *skip = 0;
    *result = 0;
    m_callback = callback;
    CloseItem();
    m_itemFlags = 0;
    m_attributes = 0;
    m_posixMode = 0;
    m_sizeKnown = false;
    m_itemWritten = 0;
    m_writeError = 0;
    // A property the archive does not give leaves the value empty: what it would set keeps its
    // default.
    PROPVARIANT value = {};
    (void)m_archive->GetProperty(index, kpidIsDir, &value);
    bool isDir = PropVariantIsTrue(&value);
    PropVariantClear(&value);
    // Folders are made only as the files in them need them.
    if (isDir) {
        *skip = 1;
        return S_OK;
    }
    if (m_destination.empty())
        return E_INVALIDARG;
    std::string path;
    bool isLink = false;
    const HRESULT read = ReadItemProperties(index, &path, &isLink);
    if (read != S_OK)
        return read;
    try {
        std::vector<std::string> folders;
        const HRESULT checked =
            CheckItemPath(path, isLink, levelName, extension, index, &folders, skip);
        if (checked != S_OK || *skip != 0)
            return checked;
        std::string folderText;
        for (const std::string& part : folders) {
            folderText += part;
            folderText += '/';
        }
        // Only the root "/" still ends in a slash here. This path is for display; the file itself
        // is opened through the folder's descriptor.
        m_targetPath =
            m_destination + (m_destination.back() == '/' ? "" : "/") + folderText + m_finalName;
        const HRESULT opened = OpenItemFile(folders, folderText, result);
        if (opened != S_OK || *result != 0)
            return opened;
        ShowItemStatus(callback, folderText);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

// Reads what the later steps decide by. Bits in m_itemFlags mark what was given: 0x1 the
// attributes, 0x4 the time. The one value is cleared after each read, so a property that is not
// given can't show the one before.
HRESULT CArchiveFileSink::ReadItemProperties(uint32_t index, std::string* path, bool* isLink) {
    PROPVARIANT value = {};
    (void)m_archive->GetProperty(index, kpidPath, &value);
    HRESULT converted = PropVariantToAnsi(path, &value);
    PropVariantClear(&value);
    // A path property of an unsuitable type does not stop the item; only lack of memory does.
    if (converted == E_OUTOFMEMORY)
        return converted;
    (void)m_archive->GetProperty(index, kpidAttrib, &value);
    if (value.vt == VT_UI4) {
        m_attributes = value.ulVal;
        m_itemFlags |= 0x1;
    }
    PropVariantClear(&value);
    (void)m_archive->GetProperty(index, kpidPosixAttrib, &value);
    if (value.vt == VT_UI4)
        m_posixMode = value.ulVal;
    PropVariantClear(&value);
    (void)m_archive->GetProperty(index, kpidMTime, &value);
    if (value.vt == VT_FILETIME) {
        m_lastWriteTime = value.filetime;
        m_itemFlags |= 0x4;
    }
    PropVariantClear(&value);
    (void)m_archive->GetProperty(index, kpidSize, &value);
    m_sizeKnown = PropVariantToUInt64(&value, &m_size);
    PropVariantClear(&value);
    (void)m_archive->GetProperty(index, kpidLinkTarget, &value);
    *isLink = value.vt == VT_BSTR;
    PropVariantClear(&value);
    return S_OK;
}

// Splits the item's path into folders and a final name, or refuses it. A refused item is reported
// through Fail and skipped with S_OK, so the refusal itself is not an error of the call.
HRESULT CArchiveFileSink::CheckItemPath(std::string path, bool isLink, const char* levelName,
                                        const char* extension, uint32_t index,
                                        std::vector<std::string>* folders, int* skip) {
    if (path.empty() && levelName != nullptr) {
        HRESULT named = MakeArchiveItemName(nullptr, levelName, extension, 0, &path);
        if (named != S_OK)
            return named;
    }
    m_itemName = path.empty() ? MakeContentName(index, extension) : path;
    ArchivePathParts parts;
    SplitArchivePath(path, &parts);
    // An item that names a parent folder, or hides a NUL, could land elsewhere than its name
    // shows: it is refused and reported, never shortened.
    if (parts.hasParent || parts.hasNul || parts.tooDeep) {
        Fail(ERROR_BAD_PATHNAME);
        *skip = 1;
        return S_OK;
    }
    // Links, devices, FIFOs and sockets are listed, never made.
    uint32_t type = m_posixMode & S_IFMT;
    if (isLink || (type != 0 && type != S_IFREG)) {
        Fail(ERROR_NOT_SUPPORTED);
        *skip = 1;
        return S_OK;
    }
    // A colon inside a name becomes a dash: "10:30.txt" is written as "10-30.txt".
    for (std::string& part : parts.parts)
        std::replace(part.begin(), part.end(), ':', '-');
    // A path such as "/" or "./" has no parts left after the split, so the item gets a name made
    // from its index.
    if (parts.parts.empty())
        parts.parts.push_back(MakeContentName(index, extension));
    m_finalName = parts.parts.back();
    parts.parts.pop_back();
    *folders = std::move(parts.parts);
    return S_OK;
}

// Tries the plain new name first; if that is taken, or room is short, looks at the existing entry,
// asks what to do, checks the room again and creates the file by the answer. When the entry has
// vanished before the look, the placement is still New and the create is simply repeated.
HRESULT CArchiveFileSink::OpenItemFile(const std::vector<std::string>& folders,
                                       const std::string& folderText, int* result) {
    if (m_destinationFd < 0) {
        Fail(ErrnoReason(ENOENT));
        return E_FAIL;
    }
    DWORD reason = 0;
    m_folderFd = OpenFolderChain(folders, &reason);
    if (m_folderFd < 0) {
        Fail(reason);
        return E_FAIL;
    }
    // Made under the folder's descriptor; where a folder kept open from the last item was
    // removed meanwhile, the chain is made again and the file tried once more.
    auto createFile = [&] {
        if (!CreateItemFile(&reason) && reason == ErrnoReason(ENOENT) && !folders.empty()) {
            CloseFolders(0);
            m_folderFd = OpenFolderChain(folders, &reason);
            if (m_folderFd >= 0) // the file descriptor below tells whether it came
                (void)CreateItemFile(&reason);
        }
        return m_fileFd >= 0;
    };
    m_placement = Placement::New;
    // Most items land on a free name: the file is made at once (never over an entry), and only a
    // name that is taken costs the look at what holds it. An item that may not fit takes the
    // long way, where a skipped one is no failure.
    bool made = false;
    if (ItemFits()) {
        made = createFile();
        if (!made && reason != ERROR_ALREADY_EXISTS) {
            Fail(reason);
            return E_FAIL;
        }
    }
    struct stat existing;
    if (!made && Exists(m_folderFd, m_finalName, &existing)) {
        const HRESULT chosen = ChooseItemName(existing, folderText, result);
        if (chosen != S_OK || *result != 0)
            return chosen;
    }
    // An item that cannot fit is refused before a byte is written.
    if (!made && !ItemFits()) {
        Fail(ERROR_DISK_FULL);
        return E_FAIL;
    }
    if (!made && !createFile()) {
        Fail(reason);
        return E_FAIL;
    }
    return S_OK;
}

// Decides what happens to an item whose name is taken, by the standing mode or by asking. It sets
// the placement for a replacement, a new final name for a rename, or result for skip and cancel.
HRESULT CArchiveFileSink::ChooseItemName(const struct stat& existing, const std::string& folderText,
                                         int* result) {
    int32_t answer = m_mode;
    if (m_mode == OVERWRITE_ASK) {
        OverwriteRequest request = {};
        request.answer = OVERWRITE_RENAME;
        FillFindData(&request.existing, existing, m_finalName);
        request.newItemFlags = m_itemFlags & 0x5;
        request.newItem.dwFileAttributes = m_attributes & 0xFFFF;
        request.newItem.ftLastWriteTime = m_lastWriteTime;
        if (m_sizeKnown) {
            request.newItemFlags |= 0x2;
            request.newItem.nFileSizeHigh = static_cast<DWORD>(m_size >> 32);
            request.newItem.nFileSizeLow = static_cast<DWORD>(m_size);
        }
        request.targetPath = m_targetPath.c_str();
        // Without anyone to ask, the item is renamed, which loses neither file.
        answer = m_questions != nullptr ? m_questions->AskOverwrite(&request) : OVERWRITE_RENAME;
        // An answer for all items becomes the mode of this sink, so later items don't ask. 0x8001,
        // for instance, leaves 1, OVERWRITE_ALL.
        if (answer & OVERWRITE_FOR_ALL) {
            answer &= ~OVERWRITE_FOR_ALL;
            m_mode = answer;
        }
    }
    switch (answer) {
    case OVERWRITE_ALL:
        // A file can't take over a folder's name by a rename, so this is refused early. A link is
        // described as itself, so a replacement takes the link's place and leaves its target
        // alone.
        if (S_ISDIR(existing.st_mode)) {
            Fail(ERROR_ALREADY_EXISTS);
            return E_FAIL;
        }
        m_placement = Placement::Replace;
        return S_OK;
    case OVERWRITE_SKIP:
        *result = 2;
        return S_OK;
    case OVERWRITE_RENAME: {
        // The number goes before the last dot: "a.tar.gz" becomes "a.tar1.gz", then "a.tar2.gz".
        // The placement stays New, so if the free name is taken before the create, the create
        // fails and nothing is overwritten.
        size_t dot = m_finalName.rfind('.');
        std::string stem = dot == std::string::npos ? m_finalName : m_finalName.substr(0, dot);
        std::string tail = dot == std::string::npos ? "" : m_finalName.substr(dot);
        struct stat taken;
        for (int number = 1; number < kMaxRenameNumber; ++number) {
            // Thousands of names may be looked up here, so a cancel is checked for each.
            if (m_callback != nullptr && m_callback->cancel.load() != 0)
                return E_ABORT;
            std::string candidate = stem + std::to_string(number) + tail;
            if (!Exists(m_folderFd, candidate, &taken)) {
                m_finalName = candidate;
                m_targetPath = m_destination + "/" + folderText + m_finalName;
                return S_OK;
            }
        }
        Fail(ERROR_FILE_EXISTS);
        return E_FAIL;
    }
    case OVERWRITE_CANCEL:
        *result = 4;
        return S_OK;
    default:
        return E_UNEXPECTED;
    }
}

void CArchiveFileSink::ShowItemStatus(CArchiveOpenCallback* callback,
                                      const std::string& folderText) {
    if (m_questions == nullptr)
        return;
    if (m_archiveName.empty() && callback != nullptr && callback->Stream() != nullptr &&
        callback->Stream()->GetName() != nullptr)
        m_archiveName = callback->Stream()->GetName();
    std::string fileName = m_finalName;
    std::string folderInArchive =
        folderText.empty() ? "" : folderText.substr(0, folderText.size() - 1);
    // The record points into local strings and members, so it holds only during the ShowStatus
    // call.
    ExtractStatusInfo info = {m_archiveName.empty() ? nullptr : m_archiveName.c_str(),
                              folderInArchive.c_str(), fileName.c_str(), m_targetPath.c_str()};
    m_questions->ShowStatus(&info);
}

// Writes the block to the open file. A failure returns S_FALSE and leaves its reason in
// m_writeError, which AbortItem reports later.
HRESULT CArchiveFileSink::Write(const void* data, uint32_t size, uint32_t* processed) {
    if (processed != nullptr)
        *processed = 0;
    if (m_fileFd < 0)
        return E_INVALIDARG;
    // No item writes past the size its header declares.
    if (m_sizeKnown && size > m_size - m_itemWritten) {
        m_writeError = ERROR_FILE_TOO_LARGE;
        return S_FALSE;
    }
    const auto* bytes = static_cast<const uint8_t*>(data);
    uint32_t left = size;
    // One write call may take less than asked, so the rest is sent again. A call that takes
    // nothing counts as a full disk; otherwise the loop would not end.
    while (left > 0) {
        ssize_t wrote = write(m_fileFd, bytes, left);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0) {
            m_writeError = ErrnoReason(wrote < 0 ? errno : ENOSPC);
            return S_FALSE;
        }
        bytes += wrote;
        left -= static_cast<uint32_t>(wrote);
    }
    m_itemWritten += size;
    if (processed != nullptr)
        *processed = size;
    return S_OK;
}

// Completes a written file: permissions, times, close, then the rename for a replacement. It
// counts as written only when these succeed, though a failure to set the times is ignored.
// Otherwise the file is removed and the item reported.
void CArchiveFileSink::FinishItem() {
    if (m_fileFd < 0)
        return;
    // A file made with its bits keeps them; the umask or a default ACL may have taken some.
    DWORD reason = 0;
    if (!(m_direct && CreatedWithItemMode()) && fchmod(m_fileFd, ItemMode()) != 0)
        reason = ErrnoReason(errno);
    struct timespec times[2];
    // The times are set after the last write, which would otherwise move them on. The archive's
    // time serves for both access and modification.
    if ((m_itemFlags & 0x4) && FileTimeToTimespec(m_lastWriteTime, &times[1])) {
        times[0] = times[1];
        futimens(m_fileFd, times);
    }
    if (m_direct) {
        // A write error reported only at close fails the item like any other.
        if (close(m_fileFd) != 0 && reason == 0)
            reason = ErrnoReason(errno);
        // Cleared before CloseItem, which would otherwise close the same number again. CloseItem
        // comes last, as the removal still needs m_folderFd.
        m_fileFd = -1;
        if (reason != 0) {
            unlinkat(m_folderFd, m_finalName.c_str(), 0);
            Fail(reason);
        } else if (m_outcome != nullptr) {
            ++m_outcome->written;
        }
        CloseItem();
        return;
    }
    if (close(m_fileFd) != 0 && reason == 0)
        reason = ErrnoReason(errno);
    m_fileFd = -1;
    if (reason == 0) {
        // The rename replaces the old file in one step, and only after a clean close, so up to
        // here the old file is still in place.
        if (renameat(m_folderFd, m_tempName.c_str(), m_folderFd, m_finalName.c_str()) != 0)
            reason = ErrnoReason(errno);
    }
    if (reason != 0) {
        unlinkat(m_folderFd, m_tempName.c_str(), 0);
        Fail(reason);
    } else if (m_outcome != nullptr) {
        ++m_outcome->written;
    }
    CloseItem();
}

// Drops an item that could not be completed. For a replacement just the temporary file is removed
// and the old file stays.
void CArchiveFileSink::AbortItem(int32_t operationResult) {
    if (m_fileFd < 0)
        return;
    close(m_fileFd);
    m_fileFd = -1;
    // The item's partial file goes, under whichever name it was written.
    unlinkat(m_folderFd, (m_direct ? m_finalName : m_tempName).c_str(), 0);
    // The sink's own write error wins over the library's result, as it names the cause, such as a
    // full disk, where the library knows only that writing stopped.
    Fail(m_writeError != 0 ? m_writeError : OperationReason(operationResult));
    CloseItem();
}

// ---------------------------------------------------------------------------------------------
// Worker

DWORD ExtractionWorkerProc(LPVOID parameter) {
    auto* request = static_cast<ExtractRequest*>(parameter);
    // Held until the end of the run, so neither a second extraction nor a close can change the
    // archive's levels meanwhile.
    if (request->lock != nullptr)
        EnterCriticalSection(request->lock);
    CArchiveOpenCallback* callback = request->callback;
    IInArchive* archive = request->archive;
    archive->AddRef();
    callback->AddRef();
    {
        // The sink lives in this block so that its destructor runs before done is set: an item it
        // has to abort still reaches the request's outcome.
        CArchiveFileSink sink(archive, request->questions, request->destination,
                              request->overwriteMode, &request->outcome);
        callback->itemSink = &sink;
        callback->extractionTotal = 0;
        callback->questions = request->questions;
        callback->cancel.store(0);
        uint32_t before = request->outcome.failed;
        request->result = archive->Extract(request->indices, request->count, 0,
                                           static_cast<IArchiveExtractCallback*>(callback));
        // A cancelled extraction says so when nothing else failed first.
        if (request->result == E_ABORT && request->outcome.failed == before)
            request->outcome.Fail(std::string(), ERROR_CANCELLED);
        callback->itemSink = nullptr;
        callback->extractionTotal = 0;
        callback->questions = nullptr;
        callback->cancel.store(0);
    }
    archive->Release();
    callback->Release();
    // Taken out of the request before done is set, because the request is not touched after that
    // and its owner may then let it go.
    IExtractionQuestions* questions = request->questions;
    CRITICAL_SECTION* lock = request->lock;
    request->done.store(1);
    if (questions != nullptr)
        questions->ShowProgress(100);
    if (lock != nullptr)
        LeaveCriticalSection(lock);
    return 0;
}

// Fills in the archive parts of the request and starts the worker. The thread gets the bare
// pointer, so the request must live until done is set.
void StartExtraction(CArchiveContext* context, ExtractRequest* request) {
    if (context == nullptr || request == nullptr)
        return;
    {
        // Taking the lock waits for an extraction that is running. It is given up before Start,
        // because the new worker needs the same lock.
        CriticalSectionLock guard(&context->lock);
        request->lock = &context->lock;
        request->callback = context->callback;
        request->archive = context->Innermost();
    }
    if (request->callback == nullptr || request->archive == nullptr)
        return;
    // Start waits for the previous extraction first.
    if (!context->extractionThread.Start("orvx-extract", THREAD_PRIORITY_BELOW_NORMAL,
                                         [request] { (void)ExtractionWorkerProc(request); }))
        (void)ExtractionWorkerProc(request);
}
