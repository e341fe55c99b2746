/*
 * Splits an IPTC block into nine lists of datasets, one per record number, and serialises such
 * lists back into a block. Parsed items point into the source block instead of copying it, so that
 * block must stay alive and unchanged until the index has been built from or freed. A size table
 * for record 2 decides which datasets parsing keeps and which replace an earlier one. The same
 * UTF-8 check serves both directions: it decides whether a built block gains a character set
 * declaration and whether a text is passed through or converted.
 */
#include "metadata/IptcData.h"

#include "core/Arrays.h"
#include "core/ByteOrder.h"
#include "core/MemoryByteStream.h"
#include "platform/win32/WinError.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr uint8_t kMarker = 0x1C;
// Marker, record number, dataset number and a 16-bit big-endian size.
constexpr uint32_t kHeaderBytes = 5;
// The same five bytes, then a four-byte size; the 16-bit field then says how many size bytes
// follow.
constexpr uint32_t kExtendedHeaderBytes = 9;
constexpr int32_t kListGrowStep = 256;
// ESC % G, the ISO 2022 escape sequence that announces UTF-8; it is the value of dataset 1:90.
constexpr uint8_t kUtf8Declaration[3] = {0x1B, '%', 'G'};

// Sizes are in bytes and both bounds are inclusive. A repeatable of 0 means a later occurrence
// replaces the earlier one.
struct DatasetDefinition {
    uint32_t dataset;
    uint32_t minimum;
    uint32_t maximum;
    uint32_t repeatable;
};

// The application record (2).
constexpr DatasetDefinition kApplicationDatasets[57] = {
    {0, 2, 2, 0},         {3, 3, 67, 0},       {4, 4, 68, 1},    {5, 0, 64, 0},     {7, 0, 64, 0},
    {8, 2, 2, 0},         {10, 1, 1, 0},       {12, 13, 236, 1}, {15, 0, 3, 0},     {20, 0, 32, 1},
    {22, 0, 32, 0},       {25, 0, 64, 1},      {26, 3, 3, 1},    {27, 0, 64, 1},    {30, 8, 8, 0},
    {35, 11, 11, 0},      {37, 8, 8, 0},       {38, 11, 11, 0},  {40, 0, 256, 0},   {42, 2, 2, 0},
    {45, 0, 10, 1},       {47, 8, 8, 1},       {50, 8, 8, 1},    {55, 8, 8, 0},     {60, 11, 11, 0},
    {62, 8, 8, 0},        {63, 11, 11, 0},     {65, 0, 32, 0},   {70, 0, 10, 0},    {75, 1, 1, 0},
    {80, 0, 32, 1},       {85, 0, 32, 1},      {90, 0, 32, 0},   {92, 0, 32, 0},    {95, 0, 32, 0},
    {100, 3, 3, 0},       {101, 0, 64, 0},     {103, 0, 32, 0},  {105, 0, 256, 0},  {110, 0, 32, 0},
    {115, 0, 32, 0},      {116, 0, 128, 0},    {118, 0, 128, 1}, {120, 0, 2000, 0}, {122, 0, 32, 1},
    {125, 7360, 7360, 0}, {130, 2, 2, 0},      {131, 1, 1, 0},   {135, 2, 3, 0},    {150, 2, 2, 0},
    {151, 6, 6, 0},       {152, 2, 2, 0},      {153, 6, 6, 0},   {154, 0, 64, 0},   {200, 2, 2, 0},
    {201, 2, 2, 0},       {202, 0, 256000, 0},
};

// Binary search for the first entry not below dataset, so the table must stay sorted by number,
// and the literal 57 must follow its size. Looking for 6 ends on the entry for 7 and gives null;
// looking for 255 ends at 57, which the range test catches before the table is read.
const DatasetDefinition* FindDataset(uint32_t dataset) {
    uint32_t low = 0;
    uint32_t high = 57;
    while (low < high) {
        uint32_t middle = low + (high - low) / 2;
        if (kApplicationDatasets[middle].dataset < dataset)
            low = middle + 1;
        else
            high = middle;
    }
    return low < 57 && kApplicationDatasets[low].dataset == dataset ? &kApplicationDatasets[low]
                                                                    : nullptr;
}

// Length of the well-formed UTF-8 sequence at text, or 0.
[[nodiscard]] uint32_t Utf8SequenceLength(const uint8_t* text, uint32_t size) {
    // Reads a byte before looking at size, so callers must pass at least one.
    uint8_t lead = text[0];
    uint32_t length;
    uint32_t minimum;
    if (lead < 0x80)
        return 1;
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        minimum = 0x10000;
    } else {
        return 0;
    }
    if (size < length)
        return 0;
    // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4.
    // C3 A9 gives 3, then 3 << 6 | 0x29 = 0xE9.
    uint32_t code = lead & (0x7F >> length);
    for (uint32_t i = 1; i < length; ++i) {
        if ((text[i] & 0xC0) != 0x80)
            return 0;
        code = code << 6 | (text[i] & 0x3F);
    }
    // Refuses overlong forms (C0 80 decodes to 0, below the two-byte minimum of 0x80), values past
    // the Unicode range and UTF-16 surrogates.
    if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

// beyondAscii is set but never cleared here, so the caller must initialise it and can gather one
// answer over several texts. Empty text counts as valid.
bool IsUtf8(const uint8_t* text, uint32_t size, bool* beyondAscii) {
    for (uint32_t at = 0; at < size;) {
        uint32_t length = Utf8SequenceLength(text + at, size - at);
        if (length == 0)
            return false;
        if (length > 1)
            *beyondAscii = true;
        at += length;
    }
    return true;
}

// Whether the block needs the UTF-8 declaration: no 1:90 of its own, and text beyond ASCII
// that is all valid UTF-8.
bool NeedsUtf8Declaration(const IptcData* index) {
    if (index->seen[0][90])
        return false;
    bool beyondAscii = false;
    // Starts at index 1, so the items of record 1 have no say. A single item that is not valid
    // UTF-8, binary values included, rules the declaration out for the whole block.
    for (int record = 1; record < 9; ++record) {
        RecordArray* list = index->lists[record];
        for (int32_t i = 0; list != nullptr && i < list->count; ++i) {
            auto* item = static_cast<const IptcDataset*>(RecordArrayAt(list, i));
            if (!IsUtf8(item->data, item->size, &beyondAscii))
                return false;
        }
    }
    return beyondAscii;
}

bool WriteDataset(CMemoryByteStream* out, uint32_t record, uint32_t dataset, const uint8_t* data,
                  uint32_t size) {
    uint8_t head[3] = {kMarker, static_cast<uint8_t>(record), static_cast<uint8_t>(dataset)};
    if (!out->Write(head, 3))
        return false;
    // The top bit of the 16-bit size marks the extended form, so 32767 is the largest plain size.
    // A size of 40000 is written as 80 04 00 00 9C 40.
    if (size <= 0x7FFF) {
        if (!out->WriteUInt16(static_cast<uint16_t>(size), BYTE_ORDER_BIG))
            return false;
    } else {
        uint8_t extended[2] = {0x80, 0x04};
        if (!out->Write(extended, 2) || !out->WriteUInt32(size, BYTE_ORDER_BIG))
            return false;
    }
    return out->Write(data, size) != 0;
}

} // namespace

// Clears index without freeing it, so lists from an earlier parse must be released with
// FreeIptcData first. Malformed data ends the walk with success and keeps what was read up to
// there. When memory runs out, the lists made so far stay in index for the caller to free.
uint32_t ParseIptcBlock(IptcData* index, const MetadataRecord* record) {
    std::memset(index, 0, sizeof(*index));
    if (record == nullptr || !(record->partsPresent & META_IPTC) || record->iptc == nullptr)
        return 0;
    const uint8_t* block = record->iptc;
    uint64_t length = record->iptcLength;
    uint64_t at = 0;
    // at never passes length, because each advance is checked against the remaining bytes first;
    // the unsigned subtractions rely on that.
    while (length - at >= kHeaderBytes) {
        const uint8_t* head = block + at;
        if (head[0] != kMarker)
            break;
        uint32_t recordNumber = head[1];
        uint32_t dataset = head[2];
        uint64_t size = LoadBe16(head + 3);
        at += kHeaderBytes;
        if (size & 0x8000) {
            // The extended size's own length is checked against the block, and its value too,
            // byte by byte, so that no count of length bytes can overflow it.
            uint64_t sizeBytes = size & 0x7FFF;
            if (sizeBytes > length - at)
                break;
            size = 0;
            bool tooLarge = false;
            for (uint64_t i = 0; i < sizeBytes; ++i) {
                size = size << 8 | block[at + i];
                if (size > length) {
                    tooLarge = true;
                    break;
                }
            }
            if (tooLarge)
                break;
            at += sizeBytes;
        }
        if (size > length - at)
            break;
        const uint8_t* data = block + at;
        at += size;
        // Skipped after at has moved on, so the walk continues with the next dataset. The record
        // limit also keeps r within the nine lists.
        if (recordNumber == 0 || recordNumber > 9 || size == 0)
            continue;
        // A later 1:90 overrides an earlier one, while one shorter than three bytes leaves the
        // flag as it was.
        if (recordNumber == 1 && dataset == 90 && size >= 3)
            index->utf8 = std::memcmp(data, kUtf8Declaration, 3) == 0 ? 1 : 0;
        // Datasets of other records, and those of record 2 missing from the table, have no known
        // limits: they are kept at whatever size and may repeat.
        bool repeatable = true;
        if (recordNumber == 2) {
            // The record version, 2:00, is not indexed, so a block built from this index does not
            // carry it.
            if (dataset == 0)
                continue;
            if (const DatasetDefinition* definition = FindDataset(dataset)) {
                if (size < definition->minimum || size > definition->maximum)
                    continue;
                repeatable = definition->repeatable != 0;
            }
        }
        uint32_t r = recordNumber - 1;
        RecordArray*& list = index->lists[r];
        if (list == nullptr) {
            list = CreateRecordArray(sizeof(IptcDataset), kListGrowStep);
            if (list == nullptr)
                return ERROR_NOT_ENOUGH_MEMORY;
        }
        IptcDataset item = {dataset, static_cast<uint32_t>(size), data};
        // The last value of a non-repeatable dataset wins but keeps the first one's place in the
        // list, which preserves the order on writing.
        if (!repeatable && index->seen[r][dataset]) {
            // The slot was filled when the dataset was first seen, so it is in range.
            (void)RecordArraySetAt(list, static_cast<int32_t>(index->itemIndex[r][dataset]), &item);
        } else {
            int32_t slot = RecordArrayInsert(list, list->count, &item);
            if (slot < 0)
                return ERROR_NOT_ENOUGH_MEMORY;
            index->itemIndex[r][dataset] = static_cast<uint32_t>(slot);
        }
        index->seen[r][dataset] = 1;
    }
    return 0;
}

uint32_t BuildIptcBlock(uint8_t** block, uint32_t* length, const IptcData* index) {
    *block = nullptr;
    *length = 0;
    CMemoryByteStream out;
    if (!out.Open(nullptr, GENERIC_READ | GENERIC_WRITE))
        return ERROR_NOT_ENOUGH_MEMORY;
    // Must be decided before writing starts, since the declaration belongs to record 1 and depends
    // on the texts of the later records.
    bool declareUtf8 = NeedsUtf8Declaration(index);
    uint64_t expected = 0;
    for (uint32_t r = 0; r < 9; ++r) {
        RecordArray* list = index->lists[r];
        int32_t count = list != nullptr ? list->count : 0;
        // Runs one step past the last item, with item null, so that the declaration is still
        // written when record 1 has no list or nothing numbered above 90.
        for (int32_t i = 0; i <= count; ++i) {
            auto* item =
                i < count ? static_cast<const IptcDataset*>(RecordArrayAt(list, i)) : nullptr;
            // The declaration goes into record 1 in dataset order.
            if (declareUtf8 && r == 0 && (item == nullptr || item->dataset > 90)) {
                if (!WriteDataset(&out, 1, 90, kUtf8Declaration, 3))
                    return ERROR_NOT_ENOUGH_MEMORY;
                expected += kHeaderBytes + 3;
                declareUtf8 = false;
            }
            if (item == nullptr || item->size == 0)
                continue;
            if (!WriteDataset(&out, r + 1, item->dataset, item->data, item->size))
                return ERROR_NOT_ENOUGH_MEMORY;
            expected += (item->size <= 0x7FFF ? kHeaderBytes : kExtendedHeaderBytes) + item->size;
        }
    }
    int64_t bytes = out.GetLength64();
    // The separately summed size must match what the stream holds, and the total must fit the
    // 32-bit length handed out.
    if (static_cast<uint64_t>(bytes) != expected || bytes > UINT32_MAX)
        return ERROR_NOT_ENOUGH_MEMORY;
    int64_t detached;
    *block = static_cast<uint8_t*>(out.Detach(&detached));
    *length = static_cast<uint32_t>(bytes);
    return 0;
}

// Covers record 2 datasets; for a number not in the table the outputs are left untouched.
bool GetIptcDatasetSizes(uint32_t dataset, uint32_t* minimum, uint32_t* maximum) {
    const DatasetDefinition* definition = FindDataset(dataset);
    if (definition == nullptr)
        return false;
    *minimum = definition->minimum;
    *maximum = definition->maximum;
    return true;
}

// False for a null or empty block, or one made up entirely of 2:00 datasets, such as 1C 02 00 00
// 02 00 04. Bytes that do not parse count as data, so a damaged block is reported as holding
// something.
bool IptcBlockHoldsData(const uint8_t* block, uint32_t length) {
    if (block == nullptr)
        return false;
    uint64_t at = 0;
    while (at < length) {
        const uint8_t* head = block + at;
        if (length - at < kHeaderBytes || head[0] != kMarker)
            return true;
        const uint32_t size = LoadBe16(head + 3);
        // An extended size is a dataset far larger than any version; one that runs past the end
        // is no dataset.
        if ((size & 0x8000) != 0 || head[1] != 2 || head[2] != 0 ||
            size > length - at - kHeaderBytes)
            return true;
        at += kHeaderBytes + size;
    }
    return false;
}

// Frees the lists but not the bytes their items point at, which belong to the parsed block.
// Zeroing afterwards leaves no dangling list pointers.
void FreeIptcData(IptcData* index) {
    for (RecordArray*& list : index->lists)
        FreeArray(list);
    std::memset(index, 0, sizeof(*index));
}

std::string DecodeIptcText(const IptcData* index, const uint8_t* data, uint32_t size) {
    bool beyondAscii = false;
    // A declared block's text is returned without being checked, so it may still hold invalid
    // sequences. Without a declaration, or with a null index, text that happens to be valid UTF-8
    // is also taken as it stands.
    if ((index != nullptr && index->utf8) || IsUtf8(data, size, &beyondAscii))
        return std::string(reinterpret_cast<const char*>(data), size);
    std::string text;
    text.reserve(size * 2);
    // Everything else is read as Latin-1, where the byte value is the code point. E9 becomes C3
    // A9: 0xC0 | 3, then 0x80 | 0x29.
    for (uint32_t i = 0; i < size; ++i) {
        uint8_t c = data[i];
        if (c < 0x80) {
            text += static_cast<char>(c);
        } else {
            text += static_cast<char>(0xC0 | c >> 6);
            text += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return text;
}
