// The IPTC block of a MetadataRecord parsed into per-record dataset lists, edited there and
// serialised back into a new block.
#pragma once

#include "metadata/MetadataRecord.h"

#include <cstdint>
#include <string>

struct RecordArray;

// One dataset: its number and its data, which point into the parsed block (or at memory an
// editor owns).
struct IptcDataset {
    uint32_t dataset; // one byte, padded
    uint32_t size;
    const uint8_t* data;
};

// Owned and zeroed by its user; valid while the block it was parsed from lives.
struct IptcData {
    uint8_t seen[9][256];       // 1 when (record r + 1, dataset d) is in the lists
    uint32_t itemIndex[9][256]; // index of the last stored item of (r + 1, d) in its list
    uint32_t utf8;              // 1 when 1:90 declares UTF-8 (ESC % G)
    RecordArray* lists[9];      // IptcDataset items of records 1 to 9, made on first use
};

// Zeroes the index and parses the record's IPTC block into it when it holds one. 0, or
// ERROR_NOT_ENOUGH_MEMORY when a list cannot be allocated.
[[nodiscard]] uint32_t ParseIptcBlock(IptcData* index, const MetadataRecord* record);

// Serialises the index into a new malloc block (freed by the caller). Text in records 2 to 9
// that is UTF-8 beyond ASCII gets the UTF-8 declaration 1:90 when the index has no 1:90, so
// that other readers decode it. 0, or ERROR_NOT_ENOUGH_MEMORY (block null).
[[nodiscard]] uint32_t BuildIptcBlock(uint8_t** block, uint32_t* length, const IptcData* index);

// The sizes an application-record (2) dataset may have: false for a dataset the record does not
// define, which may then have any size.
[[nodiscard]] bool GetIptcDatasetSizes(uint32_t dataset, uint32_t* minimum, uint32_t* maximum);

// Frees the nine lists and zeroes the index.
void FreeIptcData(IptcData* index);

// Whether a block holds anything but the application record's version (2:00), which the
// properties pane's block carries whether or not any field has a value: false for an empty block
// and for one of version datasets only. A block that is not a run of datasets holds what no one
// here can tell, and counts as holding data.
[[nodiscard]] bool IptcBlockHoldsData(const uint8_t* block, uint32_t length);

// A dataset's text as UTF-8: as it stands when the block declares UTF-8 or the bytes are valid
// UTF-8, otherwise taken as Latin-1.
std::string DecodeIptcText(const IptcData* index, const uint8_t* data, uint32_t size);
