// Writing edited metadata back into a file without ever leaving it half-written: the update runs
// on a copy beside the file, which takes the file's place only when the update succeeded.
#pragma once

#include "core/FileType.h"
#include "metadata/MetadataRecord.h"
#include "platform/win32/WinError.h"

#include <cstdint>

// The file a rewrite expects to find: what was read must still be what is there, or the rewrite
// would put the old read's metadata over another program's newer contents.
struct MetadataFileIdentity {
    uint64_t device;
    uint64_t inode;
    uint64_t size;
    int64_t modifiedNs; // last write, nanoseconds since 1970
};

// The identity of the file the path leads to (links followed); false when it cannot be read.
[[nodiscard]] bool GetMetadataFileIdentity(const char* path, MetadataFileIdentity* identity);

// Answered when the file is no longer the one expected (the system's "file invalid": the file
// was altered from outside).
constexpr uint32_t ERR_METADATA_FILE_CHANGED = ERROR_FILE_INVALID;

// JPEG files get RewriteJpegMetadata, TIFF files BuildTiffMetadata for pageIndex; other kinds
// give ERR_UNSUPPORTED. With expected, the file must match it when the copy is taken, after it
// is taken and just before the copy replaces it, else ERR_METADATA_FILE_CHANGED. 0, or the
// update's or the file system's error with the file unchanged.
[[nodiscard]] uint32_t RewriteMetadataFile(const char* path, FileType fileType,
                                           MetadataRecord* record, int32_t pageIndex,
                                           const MetadataFileIdentity* expected = nullptr);

// The same with several records written in turn into one copy, which replaces the file once:
// a removal and the write that follows it either both reach the file or neither does.
[[nodiscard]] uint32_t RewriteMetadataFileSteps(const char* path, FileType fileType,
                                                MetadataRecord* const* records, int count,
                                                int32_t pageIndex,
                                                const MetadataFileIdentity* expected);
