// Writing edited metadata back into a file without ever leaving it half-written: the update runs
// on a copy beside the file, which takes the file's place only when the update succeeded.
#pragma once

#include "core/FileType.h"
#include "metadata/MetadataRecord.h"

#include <cstdint>

// JPEG files get RewriteJpegMetadata, TIFF files BuildTiffMetadata for pageIndex; other kinds
// give ERR_UNSUPPORTED. 0, or the update's or the file system's error with the file unchanged.
[[nodiscard]] uint32_t RewriteMetadataFile(const char* path, FileType fileType,
                                           MetadataRecord* record, int32_t pageIndex);
