// Serialises a tag table as a new TIFF directory at the end of a stream.
#pragma once

#include "metadata/MetadataRecord.h"

#include <cstdint>

class CByteStream;
class CMemoryByteStream;

// Appends table as a TIFF IFD at the stream's current position, which must be *position: first
// the values longer than 4 bytes (each at an even position) and the nested tables (each written
// the same way first; their entries become one LONG holding the sub-directory's offset), then
// the directory itself at an even position with a next-directory offset of 0. Entries with a
// count of 0, a type of 16 or more, or no value where the storage rule keeps it are left out.
// Offsets in entries count from base; numbers are written in byteOrder (BYTE_ORDER_LITTLE or
// BYTE_ORDER_BIG). Sets table->ifdOffset to the directory's position and advances *position
// past everything written. 0, the stream's error, ERROR_NOT_ENOUGH_MEMORY without memory,
// ERROR_HANDLE_EOF when an offset no longer fits 32 bits, ERROR_INVALID_PARAMETER for bad
// arguments.
[[nodiscard]] uint32_t WriteIfd(CByteStream* out, uint64_t* position, uint64_t base,
                                MetadataTagTable* table, int32_t byteOrder);

// Copies length bytes of a value held in host order into dest in byteOrder, element by element
// as the field type groups them (RATIONAL as two 32-bit numbers, one-byte types as bytes).
void EncodeTagValue(uint8_t* dest, const void* source, uint32_t length, uint16_t type,
                    int32_t byteOrder);

// Writes the entry's value (entry->length bytes at entry->value, host order) in byteOrder. 0 or
// the stream's error.
[[nodiscard]] uint32_t WriteTagValue(CByteStream* out, const MetadataTag* entry, int32_t byteOrder);

// Writes length bytes of host-order elements of width bytes, swapped when asked. 0 or the
// stream's error.
[[nodiscard]] uint32_t WriteValueBytes(CByteStream* out, const uint8_t* data, uint32_t length,
                                       uint32_t width, bool swap);

// Adds one 12-byte entry (tag, type, count, the value field as given) to a directory being
// collected in scratch, which starts with room for the entry count. False on a write failure.
[[nodiscard]] bool AppendIfdEntry(CByteStream* scratch, const MetadataTag* entry,
                                  const uint8_t field[4], int32_t byteOrder);

// Ends a directory collected in scratch: the next-directory offset, then the entry count patched
// at its start. 0, ERROR_INVALID_PARAMETER for more entries than the count can say,
// ERROR_NOT_ENOUGH_MEMORY when scratch failed.
[[nodiscard]] uint32_t FinishIfdBytes(CMemoryByteStream* scratch, uint32_t written, uint32_t next,
                                      int32_t byteOrder);
