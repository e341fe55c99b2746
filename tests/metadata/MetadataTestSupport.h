// Helpers of the metadata tests: numbers in the metadata's byte orders (over the shared byte
// builder), TIFF structures laid out directory by directory, and a record that frees itself.
#pragma once

#include "core/ByteStream.h"
#include "metadata/MetadataRecord.h"
#include "tests/support/ByteBuilder.h"
#include "tests/support/OracleTools.h"
#include "tests/support/TestSupport.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

inline Endian EndianOf(int32_t order) {
    return order == BYTE_ORDER_LITTLE ? Endian::Little : Endian::Big;
}

inline std::string U16(uint32_t v, int32_t order = BYTE_ORDER_BIG) {
    return UintBytes(v, 2, EndianOf(order));
}

inline std::string U32(uint32_t v, int32_t order = BYTE_ORDER_BIG) {
    return UintBytes(v, 4, EndianOf(order));
}

struct TiffEntry {
    uint16_t tag;
    uint16_t type;
    uint32_t count;
    std::string value; // in file order; up to 4 bytes inline, longer ones placed by the builder
};

// A TIFF structure built front to back: directories are appended at even positions with their
// long values behind them; the header's first-directory offset is set with SetFirst.
class TiffBytes {
public:
    explicit TiffBytes(int32_t order) : order_(order) {
        bytes =
            std::string(order == BYTE_ORDER_LITTLE ? "II" : "MM") + U16(42, order) + U32(0, order);
    }
    uint32_t AddIfd(const std::vector<TiffEntry>& entries, uint32_t next = 0) {
        if (bytes.size() & 1)
            bytes += '\0';
        auto at = static_cast<uint32_t>(bytes.size());
        std::string directory = U16(uint32_t(entries.size()), order_);
        std::string values;
        uint32_t valuesAt = at + 2 + 12 * uint32_t(entries.size()) + 4;
        for (const TiffEntry& e : entries) {
            directory += U16(e.tag, order_) + U16(e.type, order_) + U32(e.count, order_);
            if (e.value.size() <= 4) {
                directory += e.value + std::string(4 - e.value.size(), '\0');
            } else {
                directory += U32(valuesAt + uint32_t(values.size()), order_);
                values += e.value;
                if (values.size() & 1)
                    values += '\0';
            }
        }
        bytes += directory + U32(next, order_) + values;
        return at;
    }
    void SetFirst(uint32_t offset) { Patch32(4, offset); }
    void Patch32(size_t at, uint32_t v) { PatchUint(bytes, at, v, 4, EndianOf(order_)); }
    std::string S(uint32_t v) const { return U16(v, order_); }
    std::string L(uint32_t v) const { return U32(v, order_); }
    std::string R(uint32_t n, uint32_t d) const { return L(n) + L(d); }

    std::string bytes;

private:
    int32_t order_;
};

struct OwnedRecord : MetadataRecord {
    explicit OwnedRecord(uint32_t mask = 0) : MetadataRecord() { partsMask = mask; }
    ~OwnedRecord() { FreeMetadata(this); }
    OwnedRecord(const OwnedRecord&) = delete;
    OwnedRecord& operator=(const OwnedRecord&) = delete;
};

inline MetadataTag* FindTag(MetadataTagTable* table, uint16_t tag) {
    return table != nullptr ? AddMetadataTag(table, tag, 0) : nullptr;
}

inline MetadataTagTable* SubTable(MetadataTagTable* table, uint16_t pointer) {
    MetadataTag* entry = FindTag(table, pointer);
    return entry != nullptr && (entry->flags & TAG_NESTED)
               ? static_cast<MetadataTagTable*>(entry->value)
               : nullptr;
}

// The bytes of an entry's value as held (host order).
inline std::string ValueBytes(const MetadataTag* entry, uint32_t length) {
    if (entry == nullptr)
        return "(absent)";
    const void* at = (entry->flags & TAG_HEAP) ? entry->value : entry->inlineValue;
    return std::string(static_cast<const char*>(at), length);
}

inline std::string Host16(uint16_t v) {
    return std::string(reinterpret_cast<const char*>(&v), 2);
}
inline std::string Host32(uint32_t v) {
    return std::string(reinterpret_cast<const char*>(&v), 4);
}
