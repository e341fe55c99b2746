#include "metadata/IfdWriter.h"

#include "core/ByteStream.h"
#include "core/ErrorReturn.h"
#include "core/MemoryByteStream.h"
#include "platform/win32/WinError.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint32_t kEntryBytes = 12;
// The entry count and the next-directory offset around the entries.
constexpr uint32_t kDirectoryFrameBytes = 6;

// Width of the units a value is swapped by: RATIONAL is a pair of 32-bit numbers, and the
// one-byte and unknown types are raw bytes.
[[nodiscard]] uint32_t ElementWidth(uint16_t type) {
    switch (type) {
    case FIELD_RATIONAL:
    case FIELD_SRATIONAL:
        return 4;
    default:
        return GetTagTypeSize(type);
    }
}

// Copies length bytes of host-order elements into dest in byteOrder.
void EncodeElements(uint8_t* dest, const uint8_t* source, uint32_t length, uint32_t width,
                    bool swap) {
    std::memcpy(dest, source, length);
    if (!swap || width == 1)
        return;
    for (uint32_t at = 0; at + width <= length; at += width)
        std::reverse(dest + at, dest + at + width);
}

// The 32-bit offset of position counted from base; false when it does not fit.
bool OffsetFromBase(uint64_t position, uint64_t base, uint32_t* offset) {
    if (position < base || position - base > UINT32_MAX)
        return false;
    *offset = static_cast<uint32_t>(position - base);
    return true;
}

// TIFF wants every value and directory that an offset points at to start on an even position.
[[nodiscard]] uint32_t AlignToEven(CByteStream* out, uint64_t* position) {
    if ((*position & 1) == 0)
        return 0;
    uint8_t zero = 0;
    if (!out->Write(&zero, 1))
        return StreamError(out, ERROR_WRITE_FAULT);
    ++*position;
    return 0;
}

} // namespace

void EncodeTagValue(uint8_t* dest, const void* source, uint32_t length, uint16_t type,
                    int32_t byteOrder) {
    EncodeElements(dest, static_cast<const uint8_t*>(source), length, ElementWidth(type),
                   byteOrder != GetHostByteOrder());
}

uint32_t WriteTagValue(CByteStream* out, const MetadataTag* entry, int32_t byteOrder) {
    return WriteValueBytes(out, static_cast<const uint8_t*>(entry->value), entry->length,
                           ElementWidth(entry->type), byteOrder != GetHostByteOrder());
}

uint32_t WriteValueBytes(CByteStream* out, const uint8_t* data, uint32_t length, uint32_t width,
                         bool swap) {
    uint8_t chunk[4096];
    for (uint32_t done = 0; done < length;) {
        uint32_t piece = std::min<uint32_t>(length - done, sizeof(chunk));
        EncodeElements(chunk, data + done, piece, width, swap);
        if (!out->Write(chunk, piece))
            return StreamError(out, ERROR_WRITE_FAULT);
        done += piece;
    }
    return 0;
}

bool AppendIfdEntry(CByteStream* scratch, const MetadataTag* entry, const uint8_t field[4],
                    int32_t byteOrder) {
    return scratch->WriteUInt16(entry->tag, byteOrder) &&
           scratch->WriteUInt16(entry->type, byteOrder) &&
           scratch->WriteUInt32(entry->count, byteOrder) && scratch->Write(field, 4);
}

uint32_t FinishIfdBytes(CMemoryByteStream* scratch, uint32_t written, uint32_t next,
                        int32_t byteOrder) {
    // The entry count is 16 bits wide.
    if (written > UINT16_MAX)
        return ERROR_INVALID_PARAMETER;
    if (!scratch->WriteUInt32(next, byteOrder))
        return ERROR_NOT_ENOUGH_MEMORY;
    if (scratch->GetLength64() !=
            static_cast<int64_t>(kEntryBytes) * written + kDirectoryFrameBytes ||
        !scratch->Seek(0, 0) || !scratch->WriteUInt16(static_cast<uint16_t>(written), byteOrder))
        return ERROR_NOT_ENOUGH_MEMORY;
    return 0;
}

uint32_t WriteIfd(CByteStream* out, uint64_t* position, uint64_t base, MetadataTagTable* table,
                  int32_t byteOrder) {
    if (out == nullptr || position == nullptr || table == nullptr ||
        (byteOrder != BYTE_ORDER_LITTLE && byteOrder != BYTE_ORDER_BIG) ||
        out->Tell() != static_cast<int64_t>(*position))
        return ERROR_INVALID_PARAMETER;
    bool swap = byteOrder != GetHostByteOrder();

    // The directory is collected apart, because the values and sub-directories it points at
    // go to the stream ahead of it.
    CMemoryByteStream scratch;
    if (!scratch.Open(nullptr, GENERIC_READ | GENERIC_WRITE) || !scratch.WriteUInt16(0, byteOrder))
        return ERROR_NOT_ENOUGH_MEMORY;

    uint32_t written = 0;
    for (uint32_t i = 0; i < table->count; ++i) {
        MetadataTag* entry = &table->entries[i];
        if (entry->count == 0 || entry->type >= 16)
            continue;
        uint8_t field[4] = {};
        if (entry->flags & TAG_NESTED) {
            auto* nested = static_cast<MetadataTagTable*>(entry->value);
            if (nested == nullptr)
                continue;
            if (uint32_t result = WriteIfd(out, position, base, nested, byteOrder))
                return result;
            uint32_t offset;
            if (!OffsetFromBase(nested->ifdOffset, base, &offset))
                return ERROR_HANDLE_EOF;
            entry->type = FIELD_LONG;
            entry->count = 1;
            entry->length = 4;
            EncodeElements(field, reinterpret_cast<const uint8_t*>(&offset), 4, 4, swap);
        } else {
            // A value is written only from where the storage rule keeps it; a heap block too
            // small for the count, or a count whose size does not fit 32 bits, is left out
            // rather than read past its end.
            uint32_t length;
            if (!ComputeTagLength(entry->type, entry->count, &length))
                continue;
            auto* data = static_cast<const uint8_t*>(StoredTagValue(entry, length));
            if (data == nullptr)
                continue;
            entry->length = length;
            uint32_t width = ElementWidth(entry->type);
            if (length <= 4) {
                EncodeElements(field, data, length, width, swap);
            } else {
                if (uint32_t result = AlignToEven(out, position))
                    return result;
                uint32_t offset;
                if (!OffsetFromBase(*position, base, &offset))
                    return ERROR_HANDLE_EOF;
                if (uint32_t result = WriteValueBytes(out, data, length, width, swap))
                    return result;
                *position += length;
                EncodeElements(field, reinterpret_cast<const uint8_t*>(&offset), 4, 4, swap);
            }
        }
        if (!AppendIfdEntry(&scratch, entry, field, byteOrder))
            return ERROR_NOT_ENOUGH_MEMORY;
        ++written;
    }
    if (uint32_t result = FinishIfdBytes(&scratch, written, 0, byteOrder))
        return result;
    int64_t directoryBytes = scratch.GetLength64();

    if (uint32_t result = AlignToEven(out, position))
        return result;
    uint32_t directoryOffset;
    if (!OffsetFromBase(*position, base, &directoryOffset))
        return ERROR_HANDLE_EOF;
    table->ifdOffset = *position;
    if (!out->Write(scratch.bufferStart, static_cast<uint32_t>(directoryBytes)))
        return StreamError(out, ERROR_WRITE_FAULT);
    *position += static_cast<uint64_t>(directoryBytes);
    return 0;
}
