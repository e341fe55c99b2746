/*
 * Holds tags and metadata blocks in memory: entries are found or inserted by bisection, a value is
 * stored in its entry or in a heap block, and everything can be freed again. One rule,
 * IsInlineTagValue, decides where a value goes, and the entry's flags tell ReleaseTagValue what
 * the value pointer owns. Tables nest through entries, so FreeTagTable and ReleaseTagValue call
 * each other down the tree. A pointer from AddMetadataTag is good until the next insertion into
 * the same table, which shifts or moves the entries. The last functions use these to bring
 * orientation and size tags in line with a changed picture.
 */
#include "metadata/MetadataRecord.h"

#include "core/Arrays.h"
#include "core/CheckedMath.h"
#include "core/RasterImage.h"
#include "platform/win32/WinError.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

constexpr uint32_t kTableGrowStep = 256;

// The flags that say where a value lives; an entry has at most one of them set at a time.
constexpr uint32_t kValueFlags = TAG_INLINE | TAG_HEAP | TAG_NESTED | TAG_BORROWED;

} // namespace

// A borrowed value matches neither branch, so its memory stays with its owner and just the pointer
// is dropped. Type, count and length keep their old values.
void ReleaseTagValue(MetadataTag* entry) {
    if (entry->flags & TAG_HEAP)
        std::free(entry->value);
    else if (entry->flags & TAG_NESTED)
        FreeTagTable(static_cast<MetadataTagTable*>(entry->value));
    entry->value = nullptr;
    entry->capacity = 0;
    entry->flags &= ~kValueFlags;
}

uint32_t GetTagTypeSize(uint16_t type) {
    switch (type) {
    case FIELD_SHORT:
    case FIELD_SSHORT:
        return 2;
    case FIELD_LONG:
    case FIELD_SLONG:
    case FIELD_FLOAT:
    case FIELD_IFD:
        return 4;
    case FIELD_RATIONAL:
    case FIELD_SRATIONAL:
    case FIELD_DOUBLE:
    case 14:
    case 15:
        return 8;
    // BYTE, ASCII, SBYTE and UNDEFINED land here too, together with type 0 and types from 16 up.
    default:
        return 1;
    }
}

// The product is formed in 64 bits: 0x20000000 values of 8 bytes make 0x100000000, one past
// UINT32_MAX, and are refused with length left unset.
bool ComputeTagLength(uint16_t type, uint32_t count, uint32_t* length) {
    int64_t bytes;
    if (!CheckedMul(GetTagTypeSize(type), count, bytes) || bytes > UINT32_MAX)
        return false;
    *length = static_cast<uint32_t>(bytes);
    return true;
}

// This is not the file's own rule of four bytes: one RATIONAL is inline because inlineValue has 8
// bytes, while two SHORTs, 4 bytes in all, go to the heap.
bool IsInlineTagValue(uint16_t type, uint32_t count) {
    return count <= 1 || (GetTagTypeSize(type) == 1 && count <= 4);
}

const void* StoredTagValue(const MetadataTag* entry, uint32_t length) {
    if (IsInlineTagValue(entry->type, entry->count))
        return (entry->flags & TAG_INLINE) ? entry->inlineValue : nullptr;
    // An entry can carry a type and count whose value was not stored, so the flag, the pointer and
    // the capacity are all checked before length bytes are promised.
    if (!(entry->flags & TAG_HEAP) || entry->value == nullptr || entry->capacity < length)
        return nullptr;
    return entry->value;
}

MetadataTagTable* CreateTagTable() {
    return static_cast<MetadataTagTable*>(std::calloc(1, sizeof(MetadataTagTable)));
}

MetadataTag* AddMetadataTag(MetadataTagTable* table, uint16_t tag, int insert) {
    if (table == nullptr)
        return nullptr;
    uint32_t low = 0;
    uint32_t high = table->count;
    // Entries below low have smaller tags and entries from high on do not, so low ends at the
    // match or at the place where the tag must be inserted.
    while (low < high) {
        uint32_t middle = low + (high - low) / 2;
        if (table->entries[middle].tag < tag)
            low = middle + 1;
        else
            high = middle;
    }
    if (low < table->count && table->entries[low].tag == tag) {
        table->entries[low].flags &= ~TAG_INSERTED;
        return &table->entries[low];
    }
    if (!insert)
        return nullptr;
    if (table->count >= table->capacity) {
        int64_t capacity;
        int64_t bytes;
        if (!CheckedAdd(table->capacity, kTableGrowStep, capacity) || capacity > UINT32_MAX ||
            !CheckedMul(capacity, sizeof(MetadataTag), bytes) || !FitsAllocation(bytes))
            return nullptr;
        void* grown = std::realloc(table->entries, static_cast<size_t>(bytes));
        if (grown == nullptr)
            return nullptr;
        table->entries = static_cast<MetadataTag*>(grown);
        table->capacity = static_cast<uint32_t>(capacity);
    }
    MetadataTag* entry = &table->entries[low];
    // With tags 256, 274 and 282, a new 270 gets low 1 and two entries move up. The slot still has
    // a copy of the moved entry's pointers, so it must be zeroed or the same block would be owned
    // twice.
    std::memmove(entry + 1, entry, (table->count - low) * sizeof(MetadataTag));
    std::memset(entry, 0, sizeof(MetadataTag));
    entry->flags = TAG_INSERTED;
    entry->tag = tag;
    ++table->count;
    return entry;
}

uint32_t SetTagValue(MetadataTag* entry, uint16_t type, uint32_t count, const void* data) {
    if (entry == nullptr)
        return ERROR_INVALID_PARAMETER;
    uint32_t length;
    if (!ComputeTagLength(type, count, &length))
        return ERROR_NOT_ENOUGH_MEMORY;
    if (data == nullptr && length != 0)
        return ERROR_INVALID_PARAMETER;
    bool ascii = type == FIELD_ASCII;

    if (IsInlineTagValue(type, count)) {
        // At most 8 bytes of value, or 4 of ASCII, so the NUL at index count still fits.
        uint8_t value[8] = {};
        if (length != 0)
            std::memcpy(value, data, length);
        // The new value was copied out first because data may point into the memory released here
        // or into inlineValue itself.
        ReleaseTagValue(entry);
        std::memcpy(entry->inlineValue, value, sizeof(value));
        entry->flags |= TAG_INLINE;
    } else {
        // An ASCII value of 5 characters needs 6 bytes; the sum is 64-bit so that the NUL cannot
        // wrap the size.
        int64_t needed = static_cast<int64_t>(length) + (ascii ? 1 : 0);
        if (needed > UINT32_MAX)
            return ERROR_NOT_ENOUGH_MEMORY;
        uint8_t* block = nullptr;
        uint32_t capacity = 0;
        // Only a heap block may be reused. Otherwise block stays null and realloc acts as malloc,
        // leaving a nested or borrowed value untouched until the new memory is there.
        if ((entry->flags & TAG_HEAP) && entry->value != nullptr) {
            block = static_cast<uint8_t*>(entry->value);
            capacity = entry->capacity;
        }
        if (capacity < needed) {
            void* grown = std::realloc(block, static_cast<size_t>(needed));
            if (grown == nullptr)
                return ERROR_NOT_ENOUGH_MEMORY;
            block = static_cast<uint8_t*>(grown);
            capacity = static_cast<uint32_t>(needed);
        }
        // The block now belongs to the entry; whatever else the value pointer held goes.
        if (!(entry->flags & TAG_HEAP))
            ReleaseTagValue(entry);
        entry->flags = (entry->flags & ~kValueFlags) | TAG_HEAP;
        entry->value = block;
        // This can exceed the value's length, since a shorter value keeps the larger block.
        entry->capacity = capacity;
        std::memmove(block, data, length);
        if (ascii)
            block[length] = 0;
    }
    // Set last, so each error return above leaves the entry with its old type, count and value.
    entry->type = type;
    entry->count = count;
    return 0;
}

void FreeTagTable(MetadataTagTable* table) {
    if (table == nullptr)
        return;
    for (uint32_t i = 0; i < table->count; ++i) {
        MetadataTag* entry = &table->entries[i];
        if (entry->flags & TAG_EXTRA)
            std::free(entry->extra);
        ReleaseTagValue(entry);
    }
    std::free(table->entries);
    std::free(table->ifdBytes);
    std::free(table);
}

void FreeMetadata(MetadataRecord* record) {
    if (record == nullptr)
        return;
    // Takes pointer and length by reference to clear them in the record itself; with the bit
    // cleared as well, a second FreeMetadata does nothing.
    auto freeBlock = [record](uint32_t part, uint8_t*& block, uint32_t& length) {
        if (record->partsPresent & part) {
            std::free(block);
            block = nullptr;
            length = 0;
            record->partsPresent &= ~part;
        }
    };
    // The bit, not the pointer, marks ownership: the TIFF reader's sub-directory records hold
    // their parent's list without it.
    if (record->partsPresent & META_VISITED_IFDS) {
        FreeArray(record->visitedIfds);
        record->visitedIfds = nullptr;
        record->partsPresent &= ~META_VISITED_IFDS;
    }
    if (record->partsPresent & META_TAGS) {
        FreeTagTable(record->tags);
        record->tags = nullptr;
        record->partsPresent &= ~META_TAGS;
    }
    freeBlock(META_XMP, record->xmp, record->xmpLength);
    freeBlock(META_IPTC, record->iptc, record->iptcLength);
    freeBlock(META_XMP_EXTENDED, record->xmpExtended, record->xmpExtendedLength);
    freeBlock(META_ICC_PROFILE, record->iccProfile, record->iccProfileLength);
}

namespace {

// An inline number of one value, kept a SHORT where it was one and fits.
void SetTagNumber(MetadataTag* entry, uint32_t value) {
    if (entry == nullptr)
        return;
    // A SHORT set to 4000 stays a SHORT, set to 70000 it becomes a LONG; an entry of another type
    // becomes a LONG whatever the value.
    if (entry->type == FIELD_SHORT && value <= 0xFFFF) {
        const uint16_t shortValue = static_cast<uint16_t>(value);
        (void)SetTagValue(entry, FIELD_SHORT, 1, &shortValue); // inline: nothing to allocate
    } else {
        (void)SetTagValue(entry, FIELD_LONG, 1, &value);
    }
    entry->length = 0; // the writers compute it for the new type and count
}

} // namespace

void FitTagsToPicture(MetadataRecord* record, bool reoriented, bool resized, int32_t width,
                      int32_t height) {
    if (record == nullptr || !(record->partsPresent & META_TAGS) || record->tags == nullptr)
        return;
    if (!reoriented && !resized)
        return;
    if (MetadataTag* orientation = AddMetadataTag(record->tags, 274, 0);
        orientation != nullptr && reoriented) {
        const uint16_t upright = 1;
        (void)SetTagValue(orientation, FIELD_SHORT, 1, &upright); // inline: nothing to allocate
        orientation->length = 0;
    }
    // The pixel sizes, 40962 and 40963, are in the nested table under 34665. They are set after a
    // turn without resizing too, since a quarter turn swaps width and height.
    MetadataTag* exif = AddMetadataTag(record->tags, 34665, 0);
    if (exif == nullptr || !(exif->flags & TAG_NESTED) || exif->value == nullptr)
        return;
    auto* table = static_cast<MetadataTagTable*>(exif->value);
    SetTagNumber(AddMetadataTag(table, 40962, 0), static_cast<uint32_t>(std::max(width, 0)));
    SetTagNumber(AddMetadataTag(table, 40963, 0), static_cast<uint32_t>(std::max(height, 0)));
}

void FitLentTagsToPicture(CRasterImage* picture) {
    if (picture == nullptr || picture->metadata == nullptr)
        return;
    FitTagsToPicture(picture->metadata, (picture->geometryChanges & IMAGE_CHANGE_REORIENTED) != 0,
                     (picture->geometryChanges & IMAGE_CHANGE_SIZE) != 0, picture->width,
                     picture->rowCount);
}
