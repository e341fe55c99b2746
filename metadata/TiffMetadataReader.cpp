/*
 * Reads TIFF directories into a MetadataRecord. ReadTiffMetadata checks the header, walks to the
 * wanted page and passes its position to ReadIfdAtDepth, which loads the whole entry table,
 * filters it through a definition table and stores values as tags or record blocks. Exif and GPS
 * pointers lead through ReadSubIfdAtDepth back into ReadIfdAtDepth and give nested tables. A depth
 * limit bounds the recursion, helped by a list of visited positions that the levels share when the
 * record has one. Callers of ReadIfd and ReadSubIfd must have set the record's byte orders first.
 */
#include "metadata/TiffMetadataReader.h"

#include "core/Arrays.h"
#include "core/ByteOrder.h"
#include "core/ByteStream.h"
#include "core/CheckedAlloc.h"
#include "core/CheckedMath.h"
#include "core/ErrorCodes.h"
#include "core/ErrorReturn.h"
#include "platform/win32/WinError.h"

#include <cstdlib>
#include <cstring>
#include <unordered_set>

namespace {

// One bit for each field type, at type - 1: SHORT is type 3 and gives 4, LONG is type 4 and gives
// 8, so kS | kL is 12 and accepts either.
constexpr uint32_t kB = 1u << (FIELD_BYTE - 1);
constexpr uint32_t kA = 1u << (FIELD_ASCII - 1);
constexpr uint32_t kS = 1u << (FIELD_SHORT - 1);
constexpr uint32_t kL = 1u << (FIELD_LONG - 1);
constexpr uint32_t kR = 1u << (FIELD_RATIONAL - 1);
constexpr uint32_t kU = 1u << (FIELD_UNDEFINED - 1);
constexpr uint32_t kSR = 1u << (FIELD_SRATIONAL - 1);
constexpr uint32_t kIfd = 1u << (FIELD_IFD - 1);

// Tag and type take 2 bytes each, the count 4, and the value or its offset 4.
constexpr uint32_t kEntryBytes = 12;
constexpr int32_t kVisitedGrowStep = 16;

constexpr uint16_t kTagXmp = 700;
constexpr uint16_t kTagIptc = 33723;
constexpr uint16_t kTagIcc = 34675;
constexpr uint16_t kTagMakerNote = 37500;
constexpr uint16_t kTagExifPointer = 34665;
constexpr uint16_t kTagGpsPointer = 34853;
constexpr uint16_t kTagSamplesPerPixel = 277;
constexpr uint16_t kTagExtraSamples = 338;
constexpr uint32_t kMaxColourSamples = 4;
constexpr uint32_t kMaxSamples = 8;

// Bisection needs the rows in ascending tag order; a row out of place would not be found and its
// tag would be dropped.
const TagDefinition* FindDefinition(const TagDefinition* definitions, uint32_t count,
                                    uint16_t tag) {
    uint32_t low = 0;
    uint32_t high = count;
    while (low < high) {
        uint32_t middle = low + (high - low) / 2;
        if (definitions[middle].tag < tag)
            low = middle + 1;
        else
            high = middle;
    }
    return low < count && definitions[low].tag == tag ? &definitions[low] : nullptr;
}

// The parts of which one must be asked for to take a tag. The ICC profile is a tag and a part
// of its own: asking for the profile alone still reads it.
[[nodiscard]] uint32_t PartsForTag(uint16_t tag) {
    switch (tag) {
    case kTagXmp:
        return META_XMP;
    case kTagIptc:
        return META_IPTC;
    case kTagIcc:
        return META_TAGS | META_ICC_PROFILE;
    default:
        return META_TAGS;
    }
}

// The tag, type and count of the 12-byte directory entry at raw, in host order.
void DecodeEntryHead(const uint8_t* raw, bool swap, uint16_t* tag, uint16_t* type,
                     uint32_t* count) {
    *tag = LoadSwapped16(raw, swap);
    *type = LoadSwapped16(raw + 2, swap);
    *count = LoadSwapped32(raw + 4, swap);
}

// What a per-sample row's count must be in one directory. Its SamplesPerPixel comes after
// BitsPerSample in tag order, so the whole directory is looked at first.
struct SampleCounts {
    bool declared;    // the directory has a SamplesPerPixel the table takes (one SHORT)
    uint32_t samples; // that value when it is one an image can have, else 0
    bool Accepts(uint32_t count) const {
        // Without SamplesPerPixel: TIFF's default of one sample, or the three that the Exif
        // directory of an RGB JPEG file gives BitsPerSample without saying how many samples
        // there are.
        if (!declared)
            return count == 1 || count == 3;
        // A declared but unusable number of samples accepts no count at all, not even a count of
        // 0.
        return samples != 0 && count == samples;
    }
};

// Needs all n entries in raw. ExtraSamples (338) sorts after SamplesPerPixel (277), so the limit
// is applied after the loop: 5 samples are kept if tag 338 was seen and become 0 if not. The
// declared flag stays set in that case, which keeps the fallback of 1 or 3 in Accepts from
// stepping in.
SampleCounts CountSamples(const uint8_t* raw, uint32_t n, bool swap) {
    SampleCounts counts = {false, 0};
    bool extraSamples = false;
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t* entry = raw + i * kEntryBytes;
        uint16_t tag;
        uint16_t type;
        uint32_t count;
        DecodeEntryHead(entry, swap, &tag, &type, &count);
        // An inline SHORT is the first two of the four value bytes.
        uint16_t value = LoadSwapped16(entry + 8, swap);
        extraSamples = extraSamples || tag == kTagExtraSamples;
        // A repeated SamplesPerPixel replaces the earlier one, as it does in the record.
        if (tag == kTagSamplesPerPixel && type == FIELD_SHORT && count == 1) {
            counts.declared = true;
            counts.samples = value;
        }
    }
    // Samples beyond the colour ones exist only as declared extra samples.
    if (counts.samples > (extraSamples ? kMaxSamples : kMaxColourSamples))
        counts.samples = 0;
    return counts;
}

// A row count of -1 takes any count and a per-sample row asks the directory's SampleCounts; other
// rows need an exact match, as GPS tag 2 does with its three RATIONALs.
bool CountAllowed(const TagDefinition* row, uint32_t count, const SampleCounts& counts) {
    if (row->count == kCountPerSample)
        return counts.Accepts(count);
    return row->count == -1 || static_cast<uint32_t>(row->count) == count;
}

// A short read need not set the stream's error, and returning that 0 would pass for success, so
// end of file stands in.
uint32_t ReadStreamError(CByteStream* stream) {
    return stream->error != 0 ? stream->error : static_cast<uint32_t>(ERROR_HANDLE_EOF);
}

// Reads count elements of type in order from source into dest, which the caller has zeroed:
// elements past the end of the data stay 0.
void ReadElements(CByteStream* source, uint8_t* dest, uint16_t type, uint32_t count,
                  uint32_t length, int32_t order) {
    uint32_t size = GetTagTypeSize(type);
    // One-byte values have no byte order and are read in one go.
    if (size == 1) {
        (void)source->Read(dest, length); // what the data does not reach stays 0
        return;
    }
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t* at = dest + static_cast<size_t>(i) * size;
        switch (type) {
        case FIELD_SHORT:
        case FIELD_SSHORT: {
            uint16_t v = source->ReadUInt16(order);
            std::memcpy(at, &v, 2);
            break;
        }
        case FIELD_RATIONAL:
        case FIELD_SRATIONAL: {
            // The two halves are read as separate 32-bit numbers; swapped as one 64-bit number,
            // numerator and denominator would change places.
            uint32_t v[2];
            v[0] = source->ReadUInt32(order);
            v[1] = source->ReadUInt32(order);
            std::memcpy(at, v, 8);
            break;
        }
        case FIELD_DOUBLE:
        case 14:
        case 15: {
            uint64_t v = source->ReadUInt64(order);
            std::memcpy(at, &v, 8);
            break;
        }
        // LONG, SLONG, FLOAT and IFD: a FLOAT travels as its 32 bits, unconverted.
        default: {
            uint32_t v = source->ReadUInt32(order);
            std::memcpy(at, &v, 4);
            break;
        }
        }
    }
}

// Stores an entry's value from source by the storage rule: 0 or 8.
[[nodiscard]] uint32_t StoreValue(MetadataTag* entry, uint16_t type, uint32_t count,
                                  uint32_t length, CByteStream* source, int32_t order) {
    if (IsInlineTagValue(type, count)) {
        ReleaseTagValue(entry);
        // All 8 bytes are cleared, so unused ones are 0 and an ASCII value of up to 4 characters
        // has its NUL.
        std::memset(entry->inlineValue, 0, sizeof(entry->inlineValue));
        ReadElements(source, entry->inlineValue, type, count, length, order);
        entry->flags |= TAG_INLINE;
        return 0;
    }
    uint32_t needed = length + (type == FIELD_ASCII ? 1 : 0);
    // An ASCII length of UINT32_MAX wraps needed to 0, which this catches before a tiny block is
    // allocated.
    if (needed < length)
        return ERROR_NOT_ENOUGH_MEMORY;
    // A nested table or borrowed pointer must not reach realloc below. Once released, value is
    // null and realloc acts as malloc.
    if (!(entry->flags & TAG_HEAP))
        ReleaseTagValue(entry);
    auto* block = static_cast<uint8_t*>(entry->value);
    if (block == nullptr || entry->capacity < needed) {
        void* grown = std::realloc(block, needed);
        // The old block is still the entry's, because value has not been changed yet.
        if (grown == nullptr)
            return ERROR_NOT_ENOUGH_MEMORY;
        block = static_cast<uint8_t*>(grown);
        entry->value = block;
        entry->capacity = needed;
        entry->flags |= TAG_HEAP;
    }
    // Zeroed first, so that a value the stream cannot deliver in full never shows stale bytes;
    // the zero at index count is also the NUL of an ASCII value.
    std::memset(block, 0, needed);
    ReadElements(source, block, type, count, length, order);
    return 0;
}

[[nodiscard]] uint32_t ReadIfdAtDepth(MetadataRecord* record, const TagDefinition* definitions,
                                      uint32_t definitionCount, CByteStream* stream,
                                      uint64_t ifdPosition, uint64_t base, int depth);

[[nodiscard]] uint32_t ReadSubIfdAtDepth(MetadataTag* entry, MetadataRecord* parentRecord,
                                         const TagDefinition* definitions, uint32_t definitionCount,
                                         CByteStream* stream, uint64_t ifdPosition, uint64_t base,
                                         int depth) {
    // A temporary record that asks for tags alone; the table it collects is moved into the entry
    // at the end.
    MetadataRecord sub = {};
    sub.partsMask = META_TAGS;
    sub.hostByteOrder = parentRecord->hostByteOrder;
    sub.fileByteOrder = parentRecord->fileByteOrder;
    // The parent's list, whether the parent owns it or, as a sub-directory's record, only holds
    // it: below the first level pointers fanning out to ever new directories would otherwise
    // repeat them until the depth limit, each level multiplying the work.
    sub.visitedIfds = parentRecord->visitedIfds;
    // A repeated pointer tag finds the table of the first one, and the new directory is merged
    // into it. The table is taken out of the entry so that it has one owner; otherwise the
    // ReleaseTagValue below would free it while sub.tags still points at it.
    if (entry->flags & TAG_NESTED) {
        sub.tags = static_cast<MetadataTagTable*>(entry->value);
        sub.partsPresent |= META_TAGS;
        entry->value = nullptr;
        entry->flags &= ~TAG_NESTED;
    }
    // Going too deep is not an error: the directory is left unread and the parent goes on with its
    // next entry.
    uint32_t result = depth > kMaxIfdDepth ? 0
                                           : ReadIfdAtDepth(&sub, definitions, definitionCount,
                                                            stream, ifdPosition, base, depth);
    // Done whatever the result, so the tags read before a failure stay reachable from the entry.
    if (sub.partsPresent & META_TAGS) {
        ReleaseTagValue(entry);
        entry->value = sub.tags;
        entry->flags |= TAG_NESTED;
        // Ownership has moved to the entry; FreeMetadata below must not see the table any more.
        sub.tags = nullptr;
        sub.partsPresent &= ~META_TAGS;
    }
    // The visited list is the parent's.
    sub.visitedIfds = nullptr;
    FreeMetadata(&sub);
    return result;
}

// Goes over the loaded entries twice: CountSamples first, then the loop that stores them. An entry
// that does not fit is skipped, while a stream error or lack of memory ends the loop and leaves
// the entries stored so far in the record.
[[nodiscard]] uint32_t ReadIfdAtDepth(MetadataRecord* record, const TagDefinition* definitions,
                                      uint32_t definitionCount, CByteStream* stream,
                                      uint64_t ifdPosition, uint64_t base, int depth) {
    // The position is noted before anything is read, so a directory that points back to itself or
    // to a parent stops here when the record has a list.
    if (!MarkVisited(record, ifdPosition))
        return METADATA_NOTHING_NEW;
    int32_t order = static_cast<int32_t>(record->fileByteOrder);
    int64_t streamLength = stream->GetLength64();
    // Seek takes a signed offset; a position above INT64_MAX would turn negative.
    if (ifdPosition > static_cast<uint64_t>(INT64_MAX) || !stream->Seek(ifdPosition, 0))
        return ReadStreamError(stream);
    uint16_t n = stream->ReadUInt16(order);
    if (stream->error != 0)
        return stream->error;
    // An empty directory returns before a tag table is made for it.
    if (n == 0)
        return 0;
    // The whole table must be there before anything is sized by its count.
    uint64_t tableEnd = ifdPosition + 2 + static_cast<uint64_t>(n) * kEntryBytes;
    if (tableEnd > static_cast<uint64_t>(streamLength))
        return ERROR_HANDLE_EOF;

    MetadataTagTable* table = nullptr;
    if (record->partsMask & META_TAGS) {
        table = EnsureTagTable(record);
        if (table == nullptr)
            return ERROR_NOT_ENOUGH_MEMORY;
        // Room for n more entries is made at once, so AddMetadataTag does not have to grow this
        // table in the loop; a repeated tag just leaves a slot unused.
        uint64_t wanted = static_cast<uint64_t>(table->count) + n;
        if (table->capacity < wanted) {
            void* grown = std::realloc(table->entries, wanted * sizeof(MetadataTag));
            if (grown == nullptr)
                return ERROR_NOT_ENOUGH_MEMORY;
            table->entries = static_cast<MetadataTag*>(grown);
            table->capacity = static_cast<uint32_t>(wanted);
        }
    }

    // At most 65535 x 12 = 786420 bytes, so the product fits easily.
    uint32_t blockBytes = n * kEntryBytes;
    auto* block = static_cast<uint8_t*>(std::malloc(blockBytes));
    if (block == nullptr)
        return ERROR_NOT_ENOUGH_MEMORY;
    // With the whole table in memory, reading values and sub-directories may move the stream
    // freely.
    if (stream->Read(block, blockBytes) != blockBytes) {
        std::free(block);
        return ReadStreamError(stream);
    }
    CWindowByteStream window;
    bool swap = order != GetHostByteOrder();
    SampleCounts samples = CountSamples(block, n, swap);
    uint32_t result = 0;
    for (uint32_t i = 0; i < n && result == 0; ++i) {
        const uint8_t* raw = block + i * kEntryBytes;
        uint16_t tag;
        uint16_t type;
        uint32_t count;
        DecodeEntryHead(raw, swap, &tag, &type, &count);
        uint32_t part = PartsForTag(tag);
        // Without definitions no tag is filtered by part, type or count.
        if (definitions != nullptr) {
            const TagDefinition* row = FindDefinition(definitions, definitionCount, tag);
            // Types 0 and above 32 are refused before the shift, which is undefined for them. Tag
            // 256 as SHORT or LONG with count 1 passes its row; as ASCII it is skipped.
            if (!(record->partsMask & part) || row == nullptr || type == 0 || type > 32 ||
                !(row->types & (1u << (type - 1))) || !CountAllowed(row, count, samples))
                continue;
        }
        uint32_t length;
        // A length that does not fit 32 bits skips this entry alone.
        if (!ComputeTagLength(type < 16 ? type : 0, count, &length))
            continue;

        CByteStream* source = &window;
        // The absolute position of the entry's last four bytes: for entry 1 of a directory at 8 it
        // is 8 + 2 + 12 + 8 = 30.
        uint64_t valueField = ifdPosition + 2 + static_cast<uint64_t>(i) * kEntryBytes + 8;
        // Up to 4 bytes are in the entry itself and are read through the window. Ten SHORTs take
        // 20 bytes, so the field holds their offset, counted from base.
        if (length > 4) {
            uint32_t offset = LoadSwapped32(raw + 8, swap);
            // A value that does not lie within the data is not taken: nothing is sized or read
            // for it.
            uint64_t at = base + offset;
            if (at + length > static_cast<uint64_t>(streamLength))
                continue;
            if (!stream->Seek(static_cast<int64_t>(at), 0)) {
                result = ReadStreamError(stream);
                break;
            }
            source = stream;
        } else {
            window.SetWindow(raw + 8, 4, static_cast<int64_t>(valueField));
        }

        // A value becomes a record block only when its own part was asked for. An ICC profile
        // taken because of META_TAGS alone goes on and is stored as a tag; with both parts asked
        // for it is a block and not a tag.
        bool blockPart = (tag == kTagXmp && (record->partsMask & META_XMP)) ||
                         (tag == kTagIptc && (record->partsMask & META_IPTC)) ||
                         (tag == kTagIcc && (record->partsMask & META_ICC_PROFILE));
        if (blockPart) {
            uint32_t blockPartBit = tag == kTagXmp    ? META_XMP
                                    : tag == kTagIptc ? META_IPTC
                                                      : META_ICC_PROFILE;
            // malloc(0) may return null, which would look like lack of memory for an empty value.
            auto* data = static_cast<uint8_t*>(std::malloc(length != 0 ? length : 1));
            if (data == nullptr) {
                result = ERROR_NOT_ENOUGH_MEMORY;
                break;
            }
            if (length != 0 && source->Read(data, length) != length) {
                std::free(data);
                result = ReadStreamError(source);
                break;
            }
            // The record owns data from here on, and a repeated tag replaces the earlier block.
            StoreRecordBlock(record, blockPartBit, data, length);
            continue;
        }
        // The maker note (37500) passes the definitions but is not stored.
        if (!(record->partsMask & META_TAGS) || tag == kTagMakerNote || table == nullptr)
            continue;
        // A repeated tag gets the same entry back, so its later value replaces the earlier one.
        MetadataTag* entry = AddMetadataTag(table, tag, 1);
        if (entry == nullptr) {
            result = ERROR_NOT_ENOUGH_MEMORY;
            break;
        }
        // Set before the value is stored, and also for tag 40965, whose value never is;
        // StoredTagValue returns null for such an entry because its storage flag is missing.
        entry->count = count;
        entry->type = type;
        entry->length = length;
        if (tag == kTagExifPointer || tag == kTagGpsPointer) {
            uint32_t offset = source->ReadUInt32(order);
            const TagDefinition* subDefinitions =
                tag == kTagExifPointer ? ExifTagDefinitions : GpsTagDefinitions;
            // These must equal the sizes of the two arrays: FindDefinition bisects over exactly
            // this many rows.
            uint32_t subCount = tag == kTagExifPointer ? 102 : 32;
            // The offset counts from base, but the position passed on is absolute, as the visited
            // list needs it. A non-zero result ends this directory's loop too.
            result = ReadSubIfdAtDepth(entry, record, subDefinitions, subCount, stream,
                                       base + offset, base, depth + 1);
            continue;
        }
        if (tag == 40965) // the interoperability directory is not read
            continue;
        result = StoreValue(entry, type, count, length, source, order);
    }
    std::free(block);
    return result;
}

} // namespace

// Used for the main directory and for the Exif directory alike. A row gives the tag, the accepted
// types and the accepted count: {318, kR, 2, 0} takes tag 318 as two RATIONALs and nothing else,
// and -1 allows any count. Rows must stay in ascending tag order for FindDefinition, and a change
// in their number must also reach the literal 102 in ReadIfdAtDepth and ReadTiffMetadata.
const TagDefinition ExifTagDefinitions[102] = {
    {256, kS | kL, 1, 0},
    {257, kS | kL, 1, 0},
    {258, kS, kCountPerSample, 0},
    {259, kS, 1, 0},
    {262, kS, 1, 0},
    {270, kA, -1, 0},
    {271, kA, -1, 0},
    {272, kA, -1, 0},
    {274, kS, 1, 0},
    {277, kS, 1, 0},
    {278, kS | kL, 1, 0},
    {282, kR, 1, 0},
    {283, kR, 1, 0},
    {284, kS, 1, 0},
    {296, kS, 1, 0},
    {305, kA, -1, 0},
    {306, kA, -1, 0},
    {315, kA, -1, 0},
    {318, kR, 2, 0},
    {319, kR, 6, 0},
    {513, kL, 1, 0},
    {514, kL, 1, 0},
    {529, kR, 3, 0},
    {530, kS, 2, 0},
    {531, kS, 1, 0},
    {532, kR, 6, 0},
    {700, kB, -1, 0},
    {33432, kA, -1, 0},
    {33434, kR, 1, 0},
    {33437, kR, 1, 0},
    {33723, kB | kL | kU, -1, 0},
    {34665, kL | kIfd, 1, 0},
    {34675, kU, -1, 0},
    {34850, kS, 1, 0},
    {34852, kA, -1, 0},
    {34853, kL | kIfd, 1, 0},
    {34855, kS, -1, 0},
    {34856, kU, -1, 0},
    {34864, kS, 1, 0},
    {34865, kL, 1, 0},
    {34866, kL, 1, 0},
    {34867, kL, 1, 0},
    {34868, kL, 1, 0},
    {34869, kL, 1, 0},
    {36864, kU, 4, 0},
    {36867, kA, -1, 0},
    {36868, kA, -1, 0},
    {37121, kU, 4, 0},
    {37122, kR, 1, 0},
    {37377, kSR, 1, 0},
    {37378, kR, 1, 0},
    {37379, kSR, 1, 0},
    {37380, kSR, 1, 0},
    {37381, kR, 1, 0},
    {37382, kR, 1, 0},
    {37383, kS, 1, 0},
    {37384, kS, 1, 0},
    {37385, kS, 1, 0},
    {37386, kR, 1, 0},
    {37396, kS, -1, 0},
    {37500, kU, -1, 0},
    {37510, kU, -1, 0},
    {37520, kA, -1, 0},
    {37521, kA, -1, 0},
    {37522, kA, -1, 0},
    {40960, kU, 4, 0},
    {40961, kS, 1, 0},
    {40962, kS | kL, 1, 0},
    {40963, kS | kL, 1, 0},
    {40964, kA, -1, 0},
    {40965, kL | kIfd, 1, 0},
    {41483, kR, 1, 0},
    {41484, kU, -1, 0},
    {41486, kR, 1, 0},
    {41487, kR, 1, 0},
    {41488, kS, 1, 0},
    {41492, kS, 2, 0},
    {41493, kR, 1, 0},
    {41495, kS, 1, 0},
    {41728, kU, 1, 0},
    {41729, kU, 1, 0},
    {41730, kU, -1, 0},
    {41985, kS, 1, 0},
    {41986, kS, 1, 0},
    {41987, kS, 1, 0},
    {41988, kR, 1, 0},
    {41989, kS, 1, 0},
    {41990, kS, 1, 0},
    {41991, kS, 1, 0},
    {41992, kS, 1, 0},
    {41993, kS, 1, 0},
    {41994, kS, 1, 0},
    {41995, kU, -1, 0},
    {41996, kS, 1, 0},
    {42016, kA, -1, 0},
    {42032, kA, -1, 0},
    {42033, kA, -1, 0},
    {42034, kR, 4, 0},
    {42035, kA, -1, 0},
    {42036, kA, -1, 0},
    {42037, kA, -1, 0},
    {42240, kR, 1, 0},
};

// Sorted by tag like the Exif rows, with its size repeated as 32 in ReadIfdAtDepth. An ASCII count
// of 2 is one letter and its NUL, as in the latitude reference, tag 1.
const TagDefinition GpsTagDefinitions[32] = {
    {0, kB, 4, 0},  {1, kA, 2, 0},  {2, kR, 3, 0},   {3, kA, 2, 0},   {4, kR, 3, 0},
    {5, kB, 1, 0},  {6, kR, 1, 0},  {7, kR, 3, 0},   {8, kA, -1, 0},  {9, kA, 2, 0},
    {10, kA, 2, 0}, {11, kR, 1, 0}, {12, kA, 2, 0},  {13, kR, 1, 0},  {14, kA, 2, 0},
    {15, kR, 1, 0}, {16, kA, 2, 0}, {17, kR, 1, 0},  {18, kA, -1, 0}, {19, kA, 2, 0},
    {20, kR, 3, 0}, {21, kA, 2, 0}, {22, kR, 3, 0},  {23, kA, 2, 0},  {24, kR, 1, 0},
    {25, kA, 2, 0}, {26, kR, 1, 0}, {27, kU, -1, 0}, {28, kU, -1, 0}, {29, kA, 11, 0},
    {30, kS, 1, 0}, {31, kR, 1, 0},
};

CWindowByteStream::CWindowByteStream() : basePosition(0) {}

CWindowByteStream::~CWindowByteStream() = default;

// Attach wants a writable pointer, hence the cast; the access asked for is read only.
// ReadIfdAtDepth keeps the entry block until its loop is over, so the bytes outlive their use.
void CWindowByteStream::SetWindow(const uint8_t* data, uint32_t windowLength, int64_t base) {
    Attach(const_cast<uint8_t*>(data), windowLength, GENERIC_READ, 0);
    basePosition = base;
}

// Only moves relative to the current position (origin 1) are taken. Tell reports positions in the
// file, so an absolute target would not match the window's own offsets. Before SetWindow there is
// no buffer and the call fails with ERROR_NOT_READY.
int CWindowByteStream::Seek(int64_t offset, int32_t origin) {
    if (bufferStart == nullptr) {
        error = ERROR_NOT_READY;
        return 0;
    }
    if (origin != 1) {
        error = ERROR_INVALID_PARAMETER;
        return 0;
    }
    return CMemoryByteStream::Seek(offset, 1);
}

int CWindowByteStream::Seek32(int32_t offset, int32_t origin) {
    return Seek(offset, origin);
}

// After 2 bytes are read from a window based at 30, this gives 32, the place in the file.
int64_t CWindowByteStream::Tell() {
    return basePosition + CMemoryByteStream::Tell();
}

bool EnsureVisitedList(MetadataRecord* record) {
    // A list already owned is kept with its positions, so directories read earlier into this
    // record still count as visited.
    if (record->partsPresent & META_VISITED_IFDS)
        return true;
    record->visitedIfds = CreatePointerArray(kVisitedGrowStep);
    if (record->visitedIfds == nullptr)
        return false;
    record->partsPresent |= META_VISITED_IFDS;
    return true;
}

// True means the directory may be read and is now noted; false means it was noted before. Without
// a list the answer is true each time, and the depth limit alone ends a loop of pointers.
bool MarkVisited(MetadataRecord* record, uint64_t position) {
    PointerArray* visited = record->visitedIfds;
    if (visited == nullptr)
        return true;
    auto value = static_cast<uintptr_t>(position);
    if (PointerArrayFind(visited, value) >= 0)
        return false;
    PointerArrayInsert(visited, visited->count, value);
    return true;
}

// An existing table is reused, so several directories read into one record merge by tag. The bit
// is set only once there is a table, because FreeMetadata goes by it.
MetadataTagTable* EnsureTagTable(MetadataRecord* record) {
    if ((record->partsPresent & META_TAGS) && record->tags != nullptr)
        return record->tags;
    MetadataTagTable* table = CreateTagTable();
    if (table == nullptr)
        return nullptr;
    record->tags = table;
    record->partsPresent |= META_TAGS;
    return table;
}

// Takes over block, which must come from malloc since FreeMetadata frees it. The default case is
// the ICC profile, so part must be exactly one of the four block bits.
void StoreRecordBlock(MetadataRecord* record, uint32_t part, uint8_t* block, uint32_t length) {
    uint8_t** slot;
    uint32_t* slotLength;
    switch (part) {
    case META_XMP:
        slot = &record->xmp;
        slotLength = &record->xmpLength;
        break;
    case META_IPTC:
        slot = &record->iptc;
        slotLength = &record->iptcLength;
        break;
    case META_XMP_EXTENDED:
        slot = &record->xmpExtended;
        slotLength = &record->xmpExtendedLength;
        break;
    default:
        slot = &record->iccProfile;
        slotLength = &record->iccProfileLength;
        break;
    }
    // Without the bit the slot's pointer means nothing and must not be freed.
    if (record->partsPresent & part)
        std::free(*slot);
    *slot = block;
    *slotLength = length;
    record->partsPresent |= part;
}

uint32_t ReadIfd(MetadataRecord* record, const TagDefinition* definitions, uint32_t definitionCount,
                 CByteStream* stream, uint64_t ifdPosition, uint64_t base) {
    if (record == nullptr || stream == nullptr)
        return ERROR_INVALID_PARAMETER;
    return ReadIfdAtDepth(record, definitions, definitionCount, stream, ifdPosition, base, 0);
}

// Starts at depth 1, since the entry belongs to a directory that counts as depth 0.
uint32_t ReadSubIfd(MetadataTag* entry, MetadataRecord* parentRecord,
                    const TagDefinition* definitions, uint32_t definitionCount, CByteStream* stream,
                    uint64_t ifdPosition, uint64_t base) {
    if (entry == nullptr || parentRecord == nullptr || stream == nullptr)
        return ERROR_INVALID_PARAMETER;
    return ReadSubIfdAtDepth(entry, parentRecord, definitions, definitionCount, stream, ifdPosition,
                             base, 1);
}

uint32_t ReadTiffHeader(CByteStream* stream, int32_t* order, uint32_t* firstOffset,
                        bool checkMagic) {
    // Both bytes of a valid mark are equal, so the order used to read it makes no difference.
    uint16_t mark = stream->ReadUInt16(BYTE_ORDER_LITTLE);
    if (mark == 0x4949)
        *order = BYTE_ORDER_LITTLE;
    else if (mark == 0x4D4D)
        *order = BYTE_ORDER_BIG;
    else
        return StreamError(stream, ERR_UNSUPPORTED);
    // The read comes first in the condition so that the two bytes are consumed even when
    // checkMagic is false; the offset after them would otherwise be read from the wrong place.
    if (stream->ReadUInt16(*order) != 42 && checkMagic)
        return StreamError(stream, ERR_UNSUPPORTED);
    *firstOffset = stream->ReadUInt32(*order);
    return stream->error;
}

// The stream must stand at the TIFF header, and the header must be at position 0, because offsets
// are used as stream positions with a base of 0.
uint32_t ReadTiffMetadata(MetadataRecord* record, CByteStream* stream, int32_t pageIndex) {
    if (record == nullptr || stream == nullptr)
        return ERROR_INVALID_PARAMETER;
    int32_t order;
    uint32_t first;
    if (uint32_t result = ReadTiffHeader(stream, &order, &first, true))
        return result;
    uint64_t offset = first;
    if (offset == 0)
        return 0;
    // The chain is walked only while it advances to directories not seen in this walk, so a
    // page index far past a looping chain ends instead of circling.
    std::unordered_set<uint64_t> walked;
    for (int32_t page = 0; page < pageIndex; ++page) {
        // The insertion can throw when memory runs out; the wrapper turns that into an error code.
        const uint32_t noted = CatchNoMemory(ERROR_NOT_ENOUGH_MEMORY, [&] {
            walked.insert(offset);
            return 0u;
        });
        if (noted != 0)
            return noted;
        if (!stream->Seek(static_cast<int64_t>(offset), 0))
            return ReadStreamError(stream);
        uint16_t count = stream->ReadUInt16(order);
        if (stream->error != 0)
            return stream->error;
        // Skips the entries to reach the next-directory offset behind them: 36 bytes for 3
        // entries.
        if (!stream->Seek(static_cast<int64_t>(count) * kEntryBytes, 1))
            return ReadStreamError(stream);
        offset = stream->ReadUInt32(order);
        if (stream->error != 0)
            return stream->error;
        // A page beyond the end of the chain is not an error; the record is returned as it came.
        if (offset == 0 || walked.count(offset) != 0)
            return 0;
    }
    // Set only now, so a failed page walk leaves the record alone. ReadIfdAtDepth takes the order
    // of each number it reads from fileByteOrder.
    record->hostByteOrder = static_cast<uint32_t>(GetHostByteOrder());
    record->fileByteOrder = static_cast<uint32_t>(order);
    // Without the list the depth limit still bounds the read.
    (void)EnsureVisitedList(record);
    return ReadIfdAtDepth(record, ExifTagDefinitions, 102, stream, offset, 0, 0);
}
