// Canon raw files of the CRW kind keep their metadata in CIFF heaps: directories of 10-byte
// records whose data lie elsewhere in the heap or in the record itself. The records this reader
// knows become Exif/TIFF tags of a MetadataRecord, so that the rest of the program treats them
// like tags read from any other file.
#pragma once

#include "metadata/MetadataRecord.h"

#include <cstdint>

class CByteStream;

// Walks the heap of heapLength bytes at heapStart (numbers in record->fileByteOrder, which the
// caller sets) and its sub-heaps. 0, METADATA_NOTHING_NEW (a heap already read, or an empty one),
// ERROR_NOT_ENOUGH_MEMORY, ERR_UNSUPPORTED or a stream error; tags converted before a failure stay.
[[nodiscard]] uint32_t ReadCiffHeap(MetadataRecord* record, CByteStream* stream, uint64_t heapStart,
                                    uint64_t heapLength);

// The entry for tag in the Exif sub-directory of table, making tag 34665 a nested table when it
// is not one yet; null without memory.
MetadataTag* GetExifSubTag(MetadataTagTable* table, uint16_t pointerTag, uint16_t tag);

// The simplest fraction within the precision of a float of value; numerator and denominator
// stay within 32 bits (the numerator signed for a negative value). Not-a-number gives 0/1 and
// values beyond the range are clamped.
void RationalFromFloat(int64_t* numerator, uint32_t* denominator, double value);

// value in decimal into buffer (at most size - 1 digits, NUL-terminated): the number of digits,
// or -1 when size is below 1.
int FormatUnsignedDecimal(char* buffer, int size, uint32_t value);

// One record's data, read from stream (the file or the record's own window), converted into
// tags of table; swap when the file's byte order is not the host's. 0 or 8. The camera settings
// also give the units per millimetre of the focal-length record into *focalUnits when they hold
// them and focalUnits is not null.
[[nodiscard]] uint32_t ReadCiffShotInfo(MetadataTagTable* table, CByteStream* stream, uint32_t size,
                                        bool swap);
[[nodiscard]] uint32_t ReadCiffCameraSettings(MetadataTagTable* table, CByteStream* stream,
                                              uint32_t size, bool swap,
                                              uint16_t* focalUnits = nullptr);
[[nodiscard]] uint32_t ReadCiffExposureInfo(MetadataTagTable* table, CByteStream* stream,
                                            uint32_t size, bool swap);
[[nodiscard]] uint32_t ReadCiffImageInfo(MetadataTagTable* table, CByteStream* stream,
                                         uint32_t size, bool swap);
[[nodiscard]] uint32_t ReadCiffCaptureTime(MetadataTagTable* table, CByteStream* stream,
                                           uint32_t size, bool swap);
