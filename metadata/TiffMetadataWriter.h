// Updates the metadata of an existing TIFF structure in place: the chain of directories is read,
// the record's tags and blocks are merged into the directory of one page (or of every page), and
// only what changed is rewritten. New values and grown directories go to the end of the stream
// and are linked in; everything the record does not mention stays byte for byte at its offset.
//
// A directory image is a MetadataTagTable standing for one directory of the file: its entries
// are the directory's entries as read (tag, type, count, byte length, and the raw value-or-offset
// word as a host-order number in inlineValue, with extraLength holding the byte length the value
// had in the file), merged entries borrow the record's values (TAG_BORROWED: value and capacity),
// and entries to drop carry TAG_DELETE.
#pragma once

#include "metadata/MetadataRecord.h"

#include <cstdint>

class CByteStream;
struct RecordArray;

// Updates the TIFF structure at position 0 of stream (open for reading and writing) with the
// parts named in record->partsMask: a named part the record does not hold is removed, and a tag
// of count 0 removes that tag. pageIndex -1 updates every directory, 0 or more that one (other
// negative values count as 0). 0, ERR_UNSUPPORTED (not TIFF), ERR_TIFF_LAYOUT (a directory
// running past the data), 8, ERROR_HANDLE_EOF (past 4 GiB) or a stream error; an error stops at
// once and writes already done stay, which is why files are updated through a copy
// (MetadataFile.h).
[[nodiscard]] uint32_t BuildTiffMetadata(CByteStream* stream, MetadataRecord* record,
                                         int32_t pageIndex);

// Reads the directory at *position into a new directory image appended to list (a RecordArray
// of MetadataTagTable); *position becomes the next directory's (base + its offset) or 0.
[[nodiscard]] uint32_t ReadIfdEntries(RecordArray* list, uint64_t* position, uint64_t base,
                                      CByteStream* stream, int64_t streamLength, int32_t byteOrder);

// Serialises a directory image into its ifdBytes, appending new long values (and the directory
// itself when it must move) to out, whose position stands for the file position *endPosition.
[[nodiscard]] uint32_t SerializeIfdImage(MetadataTagTable* image, int32_t byteOrder,
                                         uint64_t* endPosition, uint64_t base, CByteStream* out,
                                         uint64_t nextIfd);

// Merges a record's tag table into a directory image. 0 or 8.
[[nodiscard]] uint32_t MergeTags(MetadataTagTable* image, MetadataTagTable* table);

// Frees the entries and serialised bytes of every image of the list, then the list.
void FreeDirectoryList(RecordArray* list);
