/*
 * Replaces a file's metadata by copying the whole file to a temporary one in the same folder,
 * running the JPEG or TIFF writer on the copy once per record, and putting the copy in the file's
 * place. One result code runs through these steps: the first failure skips the later ones and ends
 * in the copy's deletion.
 */
#include "metadata/MetadataFile.h"

#include "core/CheckedAlloc.h"
#include "core/ErrorCodes.h"
#include "core/ErrorReturn.h"
#include "core/FileByteStream.h"
#include "core/SaveJournal.h"
#include "metadata/JpegSegmentWriter.h"
#include "metadata/MetadataReader.h"
#include "metadata/TiffMetadataWriter.h"
#include "platform/win32/WinError.h"
#include "platform/win32/WinFile.h"

#include <sys/stat.h>

#include <algorithm>
#include <string>

namespace {

// Copies from both streams' current positions in chunks of 1 MiB. A read shorter than the chunk
// ends the loop, so a file of exactly 1 MiB takes a second read that gives 0 bytes.
[[nodiscard]] uint32_t CopyStream(CByteStream* from, CByteStream* to) {
    CheckedBuffer<uint8_t> chunk;
    if (!chunk.Allocate(1 << 20))
        return ERROR_NOT_ENOUGH_MEMORY;
    for (;;) {
        uint32_t got = from->Read(chunk.data(), static_cast<uint32_t>(chunk.size()));
        if (got != 0 && !to->Write(chunk.data(), got))
            return StreamError(to, ERROR_WRITE_FAULT);
        if (got < chunk.size())
            break;
    }
    // A short read may be the end of the data or a failure; only the stream's error tells them
    // apart.
    if (from->error != 0 && from->error != ERROR_HANDLE_EOF)
        return from->error;
    return 0;
}

// "/a/b.jpg" gives "/a", "/b.jpg" gives "/", and a bare name gives ".".
std::string FolderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Device and inode show that another file has taken the name; size and time show that the same
// file was written to.
bool SameIdentity(const MetadataFileIdentity& a, const MetadataFileIdentity& b) {
    return a.device == b.device && a.inode == b.inode && a.size == b.size &&
           a.modifiedNs == b.modifiedNs;
}

// 0 when there is nothing to check or the file is still the expected one.
uint32_t CheckIdentity(const char* path, const MetadataFileIdentity* expected) {
    if (expected == nullptr)
        return 0;
    // A file that can no longer be looked up, such as a deleted one, counts as changed.
    MetadataFileIdentity now;
    if (!GetMetadataFileIdentity(path, &now))
        return ERR_METADATA_FILE_CHANGED;
    return SameIdentity(now, *expected) ? 0 : ERR_METADATA_FILE_CHANGED;
}

} // namespace

bool GetMetadataFileIdentity(const char* path, MetadataFileIdentity* identity) {
    struct stat info;
    if (path == nullptr || identity == nullptr || ::stat(path, &info) != 0)
        return false;
    identity->device = static_cast<uint64_t>(info.st_dev);
    identity->inode = static_cast<uint64_t>(info.st_ino);
    identity->size = static_cast<uint64_t>(info.st_size);
    identity->modifiedNs =
        static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    return true;
}

uint32_t RewriteMetadataFile(const char* path, FileType fileType, MetadataRecord* record,
                             int32_t pageIndex, const MetadataFileIdentity* expected) {
    return RewriteMetadataFileSteps(path, fileType, &record, 1, pageIndex, expected);
}

uint32_t RewriteMetadataFileSteps(const char* path, FileType fileType,
                                  MetadataRecord* const* records, int count, int32_t pageIndex,
                                  const MetadataFileIdentity* expected) {
    if (path == nullptr || records == nullptr || count < 1)
        return ERROR_INVALID_PARAMETER;
    // The records are all checked before the file system is touched.
    for (int i = 0; i < count; ++i)
        if (records[i] == nullptr)
            return ERROR_INVALID_PARAMETER;
    if (MetadataPartsOf(fileType).written == 0)
        return ERR_UNSUPPORTED;

    // With links resolved, the replacement hits the file itself and leaves the link to it
    // standing. The copy goes into that file's folder, not the link's, so that it can be renamed
    // over it.
    std::string target;
    std::string folder;
    const uint32_t named = CatchNoMemory(ERROR_NOT_ENOUGH_MEMORY, [&] {
        if (!ResolveSymbolicLinks(path, target))
            target = path;
        folder = FolderOf(target);
        return 0u;
    });
    if (named != 0)
        return named;
    if (const uint32_t changed = CheckIdentity(target.c_str(), expected))
        return changed;
    // A read-only file is its owner's word that it stays as it is; the copy's rename would
    // replace it without asking, as writing into it would not.
    const DWORD attributes = GetFileAttributes(target.c_str());
    // INVALID_FILE_ATTRIBUTES has every bit set, the read-only one too, so it must be ruled out
    // first.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
        return ERROR_ACCESS_DENIED;
    char temp[4096];
    if (GetTempFileName(folder.c_str(), "orvmeta", 0, temp) == 0)
        return GetLastError();
    // Gone by the time this returns: renamed over the target, or deleted.
    CSaveJournalNote note;
    note.Note(temp);

    uint32_t result;
    {
        // Both streams live only in this block, so they are gone before the file is replaced.
        CFileByteStream source;
        CFileByteStream copy;
        if (!source.Open(target.c_str(), GENERIC_READ)) {
            result = source.error;
        } else if (!copy.Open(temp, GENERIC_READ | GENERIC_WRITE)) {
            result = copy.error;
        } else {
            result = CopyStream(&source, &copy);
            (void)source.Close(); // read only: its close has nothing to say
            // A writer that got in while the copy was taken may have left it half old, half new.
            if (result == 0)
                result = CheckIdentity(target.c_str(), expected);
            for (int i = 0; i < count && result == 0; ++i) {
                // The copying, and each writer after it, leaves the position somewhere behind the
                // start.
                if (!copy.Seek(0, 0)) {
                    result = copy.error;
                    break;
                }
                // Only JPEG and TIFF have parts that can be written, so what is not JPEG here is
                // TIFF.
                result = fileType == FILETYPE_JPEG
                             ? RewriteJpegMetadata(&copy, records[i])
                             : BuildTiffMetadata(&copy, records[i], pageIndex);
            }
            // A write may fail as late as the close, so its failure must stop the replacement; an
            // earlier error is kept.
            if (!copy.Close() && result == 0)
                result = StreamError(&copy, ERROR_WRITE_FAULT);
        }
    }
    if (result == 0)
        result = CheckIdentity(target.c_str(), expected);
    if (result == 0 && !ReplaceFile(target.c_str(), temp, nullptr, 0, nullptr, nullptr))
        result = GetLastError();
    if (result != 0)
        (void)DeleteFile(temp); // the rewrite's failure is the one to report
    return result;
}
