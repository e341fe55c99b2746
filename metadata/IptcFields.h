// The fields of the IPTC grid: which application datasets (record 2) it shows in which group and
// row, how a parsed block becomes the rows' values, and how the rows become datasets again.
// Nothing here knows a window, so the grid's reading and writing rules are tested on their own.
#pragma once

#include "metadata/IptcData.h"
#include "platform/win32/WinTypes.h"

#include <cstdint>
#include <string>
#include <string_view>

struct RecordArray;
class CMemoryByteStream;

struct IptcGroupDef {
    uint32_t nameId;        // string id of the group's name
    const uint32_t* rowIds; // string ids of its rows' names
    uint32_t rowCount;
};

struct IptcFieldDef {
    uint32_t dataset;
    uint32_t repeatable;
    int32_t group;
    uint32_t row;
};

constexpr uint32_t kIptcGroupCount = 6;
// One row per grid row, in display order: the write table.
constexpr uint32_t kIptcRowCount = 26;
// A date and its time map to the same row: the read table has two entries more.
constexpr uint32_t kIptcReadFieldCount = 28;

extern const IptcGroupDef kIptcGroups[kIptcGroupCount];
// Sorted by dataset number.
extern const IptcFieldDef kIptcReadFields[kIptcReadFieldCount];
// In display order: index i is row i of the grid counted across the groups.
extern const IptcFieldDef kIptcWriteFields[kIptcRowCount];

// The option rows: urgency 1 to 8 then none, the 17 category codes then none.
constexpr int kIptcUrgencyOptionCount = 9;
constexpr int kIptcCategoryOptionCount = 18;
extern const char* const kIptcCategoryCodes[kIptcCategoryOptionCount - 1];
// String id of an option's text.
uint32_t IptcUrgencyOptionStringId(int option);
uint32_t IptcCategoryOptionStringId(int option);

enum IptcRowKind : uint32_t {
    IPTC_ROW_TEXT,
    IPTC_ROW_REPEATABLE,
    IPTC_ROW_URGENCY,
    IPTC_ROW_CATEGORY,
    IPTC_ROW_DATE,
};
IptcRowKind GetIptcRowKind(uint32_t rowIndex);
// The row (write table index) that shows a dataset of record 2, or -1.
int FindIptcRow(uint32_t dataset);
// Whether the grid writes the record-2 dataset itself (the record version included), so that a
// holder copying the other datasets as read leaves it out.
bool IsIptcGridDataset(uint32_t dataset);

// One row's value. Option rows hold the chosen option's index (-1 none) and leave the text to
// the holder; date rows hold a UTC time and its valid flag.
struct IptcRowValue {
    std::string text;
    int option = -1;
    BOOL timeValid = FALSE;
    SYSTEMTIME time{};
};

// The rows' values of the record-2 datasets of a parsed block (the grid's showing rules). Texts
// are UTF-8 with control, bidirectional and invalid bytes replaced.
void ReadIptcRows(const IptcData* data, IptcRowValue rows[kIptcRowCount]);

// Whether a text typed into a row makes datasets of sizes the dataset allows (each piece of a
// repeatable row on its own); a text that does not is refused, since the block's next reader
// would drop it.
[[nodiscard]] BOOL IptcRowTextFits(uint32_t rowIndex, std::string_view text);

// An IPTC date ("CCYYMMDD") and time ("HHMMSS+HHMM") as a UTC time. FALSE unless both are all
// digits where digits belong and name a real time.
[[nodiscard]] BOOL ParseIptcDateTime(SYSTEMTIME* out, const char* date, const char* time);

// A new record-2 dataset list: the value bytes in one block, the items pointing into it.
struct IptcDatasetList {
    uint8_t* buffer = nullptr; // malloc block
    uint32_t size = 0;
    RecordArray* list = nullptr; // IptcDataset items
};
void FreeIptcDatasetList(IptcDatasetList* list);

// Trims white space at both ends and appends the text as one dataset (UTF-8; the program's
// code page is UTF-8 too, so utf8 only says what the block declares). An empty text appends
// nothing and succeeds. FALSE when the stream or the list cannot grow, or when the text's bytes
// lie outside the dataset's sizes.
[[nodiscard]] BOOL AppendIptcDataset(RecordArray* list, CMemoryByteStream* stream, uint32_t* offset,
                                     std::string_view text, BOOL utf8, uint32_t dataset);

// The grid's record-2 datasets: the record version, then row by row in display order the
// datasets of an edited row made from its value, and those of an unedited row as they were read
// from asRead. FALSE (nothing kept) when memory runs out or an edited value does not fit its
// dataset.
[[nodiscard]] BOOL BuildIptcDatasetList(IptcDatasetList* out,
                                        const IptcRowValue rows[kIptcRowCount],
                                        const bool edited[kIptcRowCount], const IptcData* asRead,
                                        BOOL utf8);
