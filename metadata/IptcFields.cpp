/*
 * Turns the record-2 datasets of a parsed IPTC block into 26 grid rows and the rows back into
 * datasets. ReadIptcRows looks up a dataset's row with FindIptcRow, then decodes and cleans its
 * text; BuildIptcDatasetList goes the other way, making edited rows from their values and copying
 * unedited ones from the parsed block. Both depend on constant tables whose group starts, row
 * positions and order must agree. While a list is being built, its entries hold offsets into a
 * growing stream, which become pointers once the buffer is final.
 */
#include "metadata/IptcFields.h"

#include "core/Arrays.h"
#include "core/MemoryByteStream.h"
#include "metadata/MetaDateTime.h"
#include "platform/win32/WinText.h"
#include "platform/win32/WinTime.h"
#include "resources/ResourceIds.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The "other" group shares its name with the Exif page's group of the same kind.
constexpr uint32_t kOtherGroupNameId = 35952;

// The order within a group must match the row numbers in the field tables, since the names and the
// values are looked up separately.
constexpr uint32_t kGroup0Rows[] = {IDS_IPTC_CAPTION, IDS_IPTC_CAPTION_WRITER, IDS_IPTC_HEADLINE,
                                    IDS_IPTC_SPECIAL_INSTRUCTIONS};
constexpr uint32_t kGroup1Rows[] = {IDS_IPTC_KEYWORDS};
constexpr uint32_t kGroup2Rows[] = {IDS_IPTC_URGENCY, IDS_IPTC_CATEGORY,
                                    IDS_IPTC_SUPPLEMENTAL_CATEGORIES};
constexpr uint32_t kGroup3Rows[] = {IDS_IPTC_COPYRIGHT_NOTICE, IDS_IPTC_BYLINE,
                                    IDS_IPTC_BYLINE_TITLE, IDS_IPTC_CREDIT, IDS_IPTC_SOURCE};
constexpr uint32_t kGroup4Rows[] = {
    IDS_IPTC_OBJECT_NAME,  IDS_IPTC_DATE_CREATED, IDS_IPTC_RELEASE_DATE,
    IDS_IPTC_CITY,         IDS_IPTC_SUBLOCATION,  IDS_IPTC_PROVINCE_STATE,
    IDS_IPTC_COUNTRY_CODE, IDS_IPTC_COUNTRY_NAME, IDS_IPTC_TRANSMISSION_REFERENCE};
constexpr uint32_t kGroup5Rows[] = {IDS_IPTC_EDIT_STATUS, IDS_IPTC_OBJECT_CYCLE,
                                    IDS_IPTC_FIXTURE_IDENTIFIER, IDS_IPTC_ORIGINATING_PROGRAM};

// First write-table index of each group.
constexpr uint32_t kGroupStart[kIptcGroupCount] = {0, 4, 5, 8, 13, 22};

// These rows need their own handling and are found by position: 5, 6, 14 and 15 with the present
// group starts. Moving a row in the write table means moving it here too.
constexpr uint32_t kUrgencyRow = kGroupStart[2];
constexpr uint32_t kCategoryRow = kUrgencyRow + 1;
constexpr uint32_t kDateCreatedRow = kGroupStart[4] + 1;
constexpr uint32_t kReleaseDateRow = kGroupStart[4] + 2;

// Lengths of "CCYYMMDD" and "HHMMSS+HHMM", without the terminator.
constexpr uint32_t kDateLength = 8;
constexpr uint32_t kTimeLength = 11;

int64_t FileTimeTicks(const FILETIME& time) {
    // The high half is widened before the shift; shifting a 32-bit value by 32 would be undefined.
    // One tick is 100 nanoseconds.
    return static_cast<int64_t>(static_cast<uint64_t>(time.dwHighDateTime) << 32 |
                                time.dwLowDateTime);
}

FILETIME TicksToFileTime(int64_t ticks) {
    FILETIME time;
    // The cast keeps the low 32 bits. A negative count would turn into a huge time, so
    // ParseIptcDateTime rejects one before calling this.
    time.dwLowDateTime = static_cast<DWORD>(static_cast<uint64_t>(ticks));
    time.dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(ticks) >> 32);
    return time;
}

// UTC to local time, the zone's rules of that time applying, and the difference between them.
bool UtcToLocalWithOffset(const SYSTEMTIME& utc, SYSTEMTIME* local, int64_t* offsetSeconds) {
    FILETIME utcFile;
    FILETIME localFile;
    // Both times go through the same conversion, so their difference is the zone offset with
    // daylight saving included: 12:00 UTC and 14:00 local give 72,000,000,000 ticks, or 7200
    // seconds.
    if (!MetaUtcToLocal(utc, *local) || !SystemTimeToFileTime(&utc, &utcFile) ||
        !SystemTimeToFileTime(local, &localFile))
        return false;
    *offsetSeconds = (FileTimeTicks(localFile) - FileTimeTicks(utcFile)) / 10000000;
    return true;
}

bool IsSpace(char c) {
    // A fixed ASCII set does not depend on the locale, and the bytes of a multi-byte UTF-8
    // character cannot match it.
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The result is a view into the caller's characters, so it must not outlive them.
std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

// Marks that change how the text around them is laid out, which a cell must not let a file's
// text do.
bool IsBidiControl(uint32_t code) {
    // These code points all fit in one UTF-16 unit, so CellText can test unit by unit without
    // joining surrogate pairs.
    return code == 0x061C || code == 0x200E || code == 0x200F ||
           (code >= 0x202A && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069);
}

// A cell shows the text, never acts on it: control and direction characters and bytes that are
// no UTF-8 become U+FFFD; tabs and line breaks become spaces so that the row stays one line.
std::string CellText(std::string_view text) {
    // The Windows conversions count in int and fail on a zero length, so empty text is answered
    // here.
    if (text.empty() || text.size() > INT32_MAX / 2)
        return {};
    const int bytes = static_cast<int>(text.size());
    // Without MB_ERR_INVALID_CHARS every byte that is no UTF-8 comes back as U+FFFD.
    std::u16string wide(static_cast<size_t>(bytes), u'\0');
    // UTF-8 gives no more UTF-16 units than it has bytes (four bytes make two units, a bad byte at
    // most one U+FFFD), so a buffer of one unit per byte is enough.
    int units = MultiByteToWideChar(CP_UTF8, 0, text.data(), bytes, wide.data(), bytes);
    wide.resize(static_cast<size_t>(units > 0 ? units : 0));
    for (char16_t& unit : wide) {
        if (unit == u'\t' || unit == u'\n' || unit == u'\r')
            unit = u' ';
        else if (unit < 0x20 || unit == 0x7F || (unit >= 0x80 && unit < 0xA0) ||
                 IsBidiControl(unit))
            unit = 0xFFFD;
    }
    // One UTF-16 unit needs at most three UTF-8 bytes; a surrogate pair needs four for its two
    // units.
    std::string cell(wide.size() * 3, '\0');
    int written = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                      cell.data(), static_cast<int>(cell.size()), nullptr, nullptr);
    cell.resize(static_cast<size_t>(written > 0 ? written : 0));
    return cell;
}

// Reads exactly count characters and does not look for a terminator, so the caller checks the
// length first.
bool AllDigits(const char* text, size_t count) {
    for (size_t i = 0; i < count; ++i)
        if (text[i] < '0' || text[i] > '9')
            return false;
    return true;
}

// Expects characters already checked by AllDigits. At most four are passed here, so the value
// cannot overflow.
int Digits(const char* text, size_t count) {
    int value = 0;
    for (size_t i = 0; i < count; ++i)
        value = value * 10 + (text[i] - '0');
    return value;
}

int DaysInMonth(int year, int month) {
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Century years are leap years when divisible by 400: 2000 has 29 February, 1900 does not. The
    // month must be 1 to 12, because it indexes the table.
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

// Appends one dataset and returns its entry's offset in the stream through the list, the
// offset growing past it.
bool AppendBytes(RecordArray* list, CMemoryByteStream* stream, uint32_t* offset, uint32_t dataset,
                 const void* data, uint32_t size) {
    // Comparing with the room left avoids a sum that could itself wrap round.
    if (size > UINT32_MAX - *offset)
        return false;
    if (!stream->Write(data, size))
        return false;
    // The entry holds the offset until the buffer is final; then it becomes a pointer.
    IptcDataset item = {dataset, size,
                        reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(*offset))};
    if (RecordArrayInsert(list, list->count, &item) < 0)
        return false;
    *offset += size;
    // The offset moves on after both the write and the insert have worked. After a failure the
    // stream may hold bytes no entry names, so the caller has to drop stream and list together.
    return true;
}

bool AppendDateRow(RecordArray* list, CMemoryByteStream* stream, uint32_t* offset,
                   const IptcRowValue& row, uint32_t dateDataset, uint32_t timeDataset, BOOL utf8) {
    // An edited date row without a valid time appends nothing and succeeds, which is how clearing
    // the row removes both its datasets.
    if (!row.timeValid)
        return true;
    SYSTEMTIME local;
    int64_t offsetSeconds;
    if (!UtcToLocalWithOffset(row.time, &local, &offsetSeconds))
        return true;
    // The sign is split off first so that the hours and minutes below are not negative: -19800
    // seconds becomes '-', 5 and 30, written "-0530". A zero offset is written with '+'.
    char sign = offsetSeconds >= 0 ? '+' : '-';
    int64_t magnitude = offsetSeconds >= 0 ? offsetSeconds : -offsetSeconds;
    char date[32];
    char time[48];
    std::snprintf(date, sizeof date, "%04d%02d%02d", local.wYear, local.wMonth, local.wDay);
    // 12:00:00 UTC in a zone 19800 seconds ahead is 17:30:00 local and gives "173000+0530", the 11
    // characters ParseIptcDateTime expects.
    std::snprintf(time, sizeof time, "%02d%02d%02d%c%02d%02d", local.wHour, local.wMinute,
                  local.wSecond, sign, static_cast<int>(magnitude / 3600),
                  static_cast<int>(magnitude % 3600 / 60));
    return AppendIptcDataset(list, stream, offset, time, utf8, timeDataset) &&
           AppendIptcDataset(list, stream, offset, date, utf8, dateDataset);
}

bool AppendEditedRow(RecordArray* list, CMemoryByteStream* stream, uint32_t* offset,
                     uint32_t rowIndex, const IptcRowValue& row, BOOL utf8) {
    uint32_t dataset = kIptcWriteFields[rowIndex].dataset;
    switch (GetIptcRowKind(rowIndex)) {
    case IPTC_ROW_URGENCY:
        // Options 0 to 7 become the digits '1' to '8', so option 4 writes "5". The last option
        // (none) and -1 fall through to the row's text, which appends nothing when empty.
        if (row.option >= 0 && row.option < kIptcUrgencyOptionCount - 1) {
            char digit[2] = {static_cast<char>('1' + row.option), 0};
            return AppendIptcDataset(list, stream, offset, digit, utf8, dataset);
        }
        return AppendIptcDataset(list, stream, offset, row.text, utf8, dataset);
    case IPTC_ROW_CATEGORY:
        // The option indexes the code table, so 3 writes "FIN". None and -1 use the row's text
        // instead.
        if (row.option >= 0 && row.option < kIptcCategoryOptionCount - 1)
            return AppendIptcDataset(list, stream, offset, kIptcCategoryCodes[row.option], utf8,
                                     dataset);
        return AppendIptcDataset(list, stream, offset, row.text, utf8, dataset);
    case IPTC_ROW_DATE:
        // The write table names the date dataset; its time partner is chosen here, 60 for 55 and
        // 35 for 30.
        return AppendDateRow(list, stream, offset, row, dataset, dataset == 55 ? 60 : 35, utf8);
    case IPTC_ROW_REPEATABLE: {
        // The text is cut at commas into one dataset per piece. Pieces are trimmed and empty ones
        // append nothing, so "a, b,,c" gives "a", "b" and "c".
        std::string_view text = row.text;
        for (;;) {
            size_t comma = text.find(',');
            if (!AppendIptcDataset(list, stream, offset, text.substr(0, comma), utf8, dataset))
                return false;
            if (comma == std::string_view::npos)
                return true;
            text.remove_prefix(comma + 1);
        }
    }
    case IPTC_ROW_TEXT:
        break;
    }
    return AppendIptcDataset(list, stream, offset, row.text, utf8, dataset);
}

} // namespace

// The counts must equal the row array lengths, and their running sums must equal kGroupStart;
// together they make 26 rows.
const IptcGroupDef kIptcGroups[kIptcGroupCount] = {
    {IDS_IPTC_CAPTION, kGroup0Rows, 4},    {IDS_IPTC_KEYWORDS, kGroup1Rows, 1},
    {IDS_CATEGORIES_ROOT, kGroup2Rows, 3}, {IDS_IPTC_CREDIT, kGroup3Rows, 5},
    {IDS_IPTC_ORIGIN, kGroup4Rows, 9},     {kOtherGroupNameId, kGroup5Rows, 4},
};

// FindIptcRow searches this table by halves, so a new entry must keep the ascending order. 30 and
// 35 share one row, as do 55 and 60, because a date and its time are shown together.
const IptcFieldDef kIptcReadFields[kIptcReadFieldCount] = {
    {5, 0, 4, 0},   {7, 0, 5, 0},   {10, 0, 2, 0},  {15, 0, 2, 1},  {20, 1, 2, 2},  {22, 0, 5, 2},
    {25, 1, 1, 0},  {30, 0, 4, 2},  {35, 0, 4, 2},  {40, 0, 0, 3},  {55, 0, 4, 1},  {60, 0, 4, 1},
    {65, 0, 5, 3},  {75, 0, 5, 1},  {80, 1, 3, 1},  {85, 1, 3, 2},  {90, 0, 4, 3},  {92, 0, 4, 4},
    {95, 0, 4, 5},  {100, 0, 4, 6}, {101, 0, 4, 7}, {103, 0, 4, 8}, {105, 0, 0, 2}, {110, 0, 3, 3},
    {115, 0, 3, 4}, {116, 0, 3, 0}, {120, 0, 0, 0}, {122, 1, 0, 1},
};

// Entry i must satisfy kGroupStart[group] + row == i, or a value would be read into one row and
// written from another. Dataset 85, for example, has group 3 and row 2, which is 8 + 2 = 10, its
// index.
const IptcFieldDef kIptcWriteFields[kIptcRowCount] = {
    {120, 0, 0, 0}, {122, 1, 0, 1}, {105, 0, 0, 2}, {40, 0, 0, 3},  {25, 1, 1, 0}, {10, 0, 2, 0},
    {15, 0, 2, 1},  {20, 1, 2, 2},  {116, 0, 3, 0}, {80, 1, 3, 1},  {85, 1, 3, 2}, {110, 0, 3, 3},
    {115, 0, 3, 4}, {5, 0, 4, 0},   {55, 0, 4, 1},  {30, 0, 4, 2},  {90, 0, 4, 3}, {92, 0, 4, 4},
    {95, 0, 4, 5},  {100, 0, 4, 6}, {101, 0, 4, 7}, {103, 0, 4, 8}, {7, 0, 5, 0},  {75, 0, 5, 1},
    {22, 0, 5, 2},  {65, 0, 5, 3},
};

// The index is the option number and also the distance from the first category string id, so the
// order has to match the string resources. Codes stay in capitals because ReadIptcRows raises the
// file's text before comparing.
const char* const kIptcCategoryCodes[kIptcCategoryOptionCount - 1] = {
    "ACE", "CLJ", "DIS", "FIN", "EDU", "EVN", "HTH", "HUM", "LAB",
    "LIF", "POL", "REL", "SCI", "SOI", "SPO", "WAR", "WEA",
};

uint32_t IptcUrgencyOptionStringId(int option) {
    // The string ids must be consecutive. Anything outside 0 to 7, including -1 and the last
    // option, gets the "none" text.
    return option >= 0 && option < kIptcUrgencyOptionCount - 1 ? IDS_IPTC_URGENCY_FIRST + option
                                                               : IDS_IPTC_OPTION_NONE;
}

uint32_t IptcCategoryOptionStringId(int option) {
    return option >= 0 && option < kIptcCategoryOptionCount - 1 ? IDS_IPTC_CATEGORY_FIRST + option
                                                                : IDS_IPTC_OPTION_NONE;
}

IptcRowKind GetIptcRowKind(uint32_t rowIndex) {
    // The option and date rows are tested first because the table marks them as not repeatable,
    // which would make them plain text. The index is not checked and must be below kIptcRowCount.
    if (rowIndex == kUrgencyRow)
        return IPTC_ROW_URGENCY;
    if (rowIndex == kCategoryRow)
        return IPTC_ROW_CATEGORY;
    if (rowIndex == kDateCreatedRow || rowIndex == kReleaseDateRow)
        return IPTC_ROW_DATE;
    return kIptcWriteFields[rowIndex].repeatable ? IPTC_ROW_REPEATABLE : IPTC_ROW_TEXT;
}

int FindIptcRow(uint32_t dataset) {
    uint32_t low = 0;
    uint32_t high = kIptcReadFieldCount;
    // Finds the first entry not below the dataset. For 60 the range closes on index 11, which
    // holds group 4, row 1, so the result is 13 + 1 = row 14.
    while (low < high) {
        uint32_t middle = low + (high - low) / 2;
        if (kIptcReadFields[middle].dataset < dataset)
            low = middle + 1;
        else
            high = middle;
    }
    // The end test must come first: a number above the last entry, such as 200, leaves low at 28,
    // one past the table.
    if (low == kIptcReadFieldCount || kIptcReadFields[low].dataset != dataset)
        return -1;
    const IptcFieldDef& field = kIptcReadFields[low];
    return static_cast<int>(kGroupStart[field.group] + field.row);
}

bool IsIptcGridDataset(uint32_t dataset) {
    // Dataset 0 has no row, but BuildIptcDatasetList writes its own, and a copied one would be a
    // duplicate.
    return dataset == 0 || FindIptcRow(dataset) >= 0;
}

void ReadIptcRows(const IptcData* data, IptcRowValue rows[kIptcRowCount]) {
    bool filled[kIptcRowCount] = {};
    // Values from an earlier read are cleared even when there is no block, so null data gives
    // empty rows.
    for (uint32_t i = 0; i < kIptcRowCount; ++i)
        rows[i] = IptcRowValue{};
    // The held halves of the two dates: [0] date created 55/60, [1] release 30/35.
    std::string heldDate[2];
    // A date and its time arrive as separate datasets in either order, so each half waits here for
    // the other.
    std::string heldTime[2];
    // Index 1 is record 2. The list may be null, as lists are made on first use.
    RecordArray* list = data != nullptr ? data->lists[1] : nullptr;
    for (int32_t i = 0; list != nullptr && i < list->count; ++i) {
        auto* item = static_cast<const IptcDataset*>(RecordArrayAt(list, i));
        int rowIndex = FindIptcRow(item->dataset);
        if (rowIndex < 0)
            continue;
        IptcRowValue& row = rows[rowIndex];
        // Trimming comes after cleaning, so line breaks already turned into spaces are removed at
        // the ends too. The string copies the trimmed view before the temporary it points into is
        // destroyed.
        std::string text(Trim(CellText(DecodeIptcText(data, item->data, item->size))));
        switch (item->dataset) {
        case 10:
            // The first character decides: "5" gives option 4, while "0", "9" and empty text give
            // -1.
            row.option = !text.empty() && text[0] >= '1' && text[0] <= '8' ? text[0] - '1' : -1;
            row.text.clear();
            break;
        case 15: {
            // ASCII letters are raised so that "fin" matches "FIN", option 3. The whole text has
            // to match; an unknown code leaves -1.
            for (char& c : text)
                if (c >= 'a' && c <= 'z')
                    c = static_cast<char>(c - 'a' + 'A');
            row.option = -1;
            for (int option = 0; option < kIptcCategoryOptionCount - 1; ++option)
                if (text == kIptcCategoryCodes[option])
                    row.option = option;
            row.text.clear();
            break;
        }
        case 30:
        case 35:
        case 55:
        case 60: {
            int pair = item->dataset >= 55 ? 0 : 1;
            bool isDate = item->dataset == 30 || item->dataset == 55;
            std::string& held = isDate ? heldDate[pair] : heldTime[pair];
            // A half of the wrong length clears what was held, so an earlier half cannot pair with
            // the wrong partner.
            held = text.size() == (isDate ? kDateLength : kTimeLength) ? text : std::string();
            // The row is blank until both halves are held and form a real time. A further half
            // arriving after a complete pair blanks it again.
            row.text.clear();
            row.timeValid = FALSE;
            SYSTEMTIME utc;
            SYSTEMTIME local;
            if (!heldDate[pair].empty() && !heldTime[pair].empty() &&
                ParseIptcDateTime(&utc, heldDate[pair].c_str(), heldTime[pair].c_str()) &&
                MetaUtcToLocal(utc, local)) {
                // The text shows local time while the stored value stays UTC, which AppendDateRow
                // converts back when writing.
                row.text = FormatMetaDateTime(local);
                row.time = utc;
                row.timeValid = TRUE;
                // Used halves are dropped so that a later date cannot be joined with this time.
                heldDate[pair].clear();
                heldTime[pair].clear();
            }
            break;
        }
        default:
            if (kIptcWriteFields[rowIndex].repeatable) {
                if (!filled[rowIndex])
                    row.text.clear();
                // Datasets of one row are joined with " ,", and commas inside a dataset separate
                // too: "sun,sea" and "sand" show as "sun ,sea ,sand". AppendEditedRow cuts at the
                // commas and the added spaces are trimmed away.
                std::string_view rest = text;
                for (;;) {
                    size_t comma = rest.find(',');
                    std::string_view piece = Trim(rest.substr(0, comma));
                    if (!piece.empty()) {
                        if (!row.text.empty())
                            row.text += " ,";
                        row.text.append(piece);
                    }
                    if (comma == std::string_view::npos)
                        break;
                    rest.remove_prefix(comma + 1);
                }
            } else {
                // When a field that is not repeatable occurs more than once, the last one is
                // shown.
                row.text = text;
            }
            break;
        }
        filled[rowIndex] = true;
    }
}

// Reads the local time, then removes its zone offset in ticks so that day, month and year carry
// over: "20240301" with "013000+0200" becomes 23:30:00 on 29 February 2024.
BOOL ParseIptcDateTime(SYSTEMTIME* out, const char* date, const char* time) {
    if (out == nullptr || date == nullptr || time == nullptr)
        return FALSE;
    // The digits are checked before they are read: a date of letters or a time without its
    // zone would otherwise become some other real time.
    if (std::strlen(date) < kDateLength || !AllDigits(date, kDateLength) ||
        std::strlen(time) < kTimeLength || !AllDigits(time, 6) ||
        (time[6] != '+' && time[6] != '-') || !AllDigits(time + 7, 4))
        return FALSE;
    // Zeroing matters for the milliseconds, which the text does not give and the conversion below
    // reads.
    SYSTEMTIME local = {};
    local.wYear = static_cast<WORD>(Digits(date, 4));
    local.wMonth = static_cast<WORD>(Digits(date + 4, 2));
    local.wDay = static_cast<WORD>(Digits(date + 6, 2));
    local.wHour = static_cast<WORD>(Digits(time, 2));
    local.wMinute = static_cast<WORD>(Digits(time + 2, 2));
    local.wSecond = static_cast<WORD>(Digits(time + 4, 2));
    int zoneHours = Digits(time + 7, 2);
    int zoneMinutes = Digits(time + 9, 2);
    // The month is tested before DaysInMonth uses it as an index. "20230229" fails here because
    // 2023 is not a leap year.
    if (local.wMonth < 1 || local.wMonth > 12 || local.wDay < 1 ||
        local.wDay > DaysInMonth(local.wYear, local.wMonth) || zoneHours > 23 || zoneMinutes > 59)
        return FALSE;
    FILETIME file;
    // This call rejects what was not tested above: hour 24, minute or second 60, and years before
    // 1601.
    if (!SystemTimeToFileTime(&local, &file))
        return FALSE;
    // The sum is made in 64 bits, since even one hour is 36,000,000,000 ticks.
    int64_t zone = (static_cast<int64_t>(zoneHours) * 3600 + zoneMinutes * 60) * 10000000;
    // A '+' zone is ahead of UTC, so its offset is subtracted; a '-' zone's is added.
    int64_t ticks = FileTimeTicks(file) + (time[6] == '+' ? -zone : zone);
    // A time early on 1 January 1601 with a '+' zone can fall before the first FILETIME, which has
    // no representation.
    if (ticks < 0)
        return FALSE;
    FILETIME utc = TicksToFileTime(ticks);
    return FileTimeToSystemTime(&utc, out);
}

BOOL IptcRowTextFits(uint32_t rowIndex, std::string_view text) {
    if (rowIndex >= kIptcRowCount)
        return FALSE;
    IptcRowKind kind = GetIptcRowKind(rowIndex);
    // Option and date rows are not checked as typed text; their datasets are made from the chosen
    // option or the time.
    if (kind == IPTC_ROW_URGENCY || kind == IPTC_ROW_CATEGORY || kind == IPTC_ROW_DATE)
        return TRUE;
    uint32_t minimum;
    uint32_t maximum;
    if (!GetIptcDatasetSizes(kIptcWriteFields[rowIndex].dataset, &minimum, &maximum))
        return TRUE;
    // Cuts and trims as the append path does, so both judge the same pieces. Sizes count UTF-8
    // bytes, not characters: "é" counts as two.
    for (;;) {
        // In a row that is not repeatable a comma is part of the text, so the loop runs once over
        // the whole of it.
        size_t comma = kind == IPTC_ROW_REPEATABLE ? text.find(',') : std::string_view::npos;
        std::string_view piece = Trim(text.substr(0, comma));
        // An empty piece passes because it makes no dataset, even where the minimum size is above
        // zero.
        if (!piece.empty() && (piece.size() < minimum || piece.size() > maximum))
            return FALSE;
        if (comma == std::string_view::npos)
            return TRUE;
        text.remove_prefix(comma + 1);
    }
}

void FreeIptcDatasetList(IptcDatasetList* list) {
    // The items point into this buffer, so no data pointer taken from the list may be used
    // afterwards.
    std::free(list->buffer);
    FreeArray(list->list);
    *list = IptcDatasetList{};
}

BOOL AppendIptcDataset(RecordArray* list, CMemoryByteStream* stream, uint32_t* offset,
                       std::string_view text, BOOL utf8, uint32_t dataset) {
    // Both flags give UTF-8 bytes: the program's code page is UTF-8, and the block's UTF-8
    // declaration is kept or added when the block is built.
    (void)utf8;
    // Trimming comes before measuring, so surrounding spaces do not count against the size limits.
    text = Trim(text);
    if (text.empty())
        return TRUE;
    if (text.size() > UINT32_MAX)
        return FALSE;
    auto size = static_cast<uint32_t>(text.size());
    // A dataset outside its sizes would be dropped the next time the block is read, so the edit
    // is refused rather than lost.
    uint32_t minimum;
    uint32_t maximum;
    // The two limits are set when the call returns true, so they must not be read before it.
    if (GetIptcDatasetSizes(dataset, &minimum, &maximum) && (size < minimum || size > maximum))
        return FALSE;
    return AppendBytes(list, stream, offset, dataset, text.data(), size) ? TRUE : FALSE;
}

BOOL BuildIptcDatasetList(IptcDatasetList* out, const IptcRowValue rows[kIptcRowCount],
                          const bool edited[kIptcRowCount], const IptcData* asRead, BOOL utf8) {
    *out = IptcDatasetList{};
    // The output was just overwritten without being freed, so a caller reusing it must call
    // FreeIptcDatasetList first. It stays empty if anything below fails.
    CMemoryByteStream stream;
    RecordArray* list = CreateRecordArray(sizeof(IptcDataset), 256);
    if (list == nullptr)
        return FALSE;
    uint32_t offset = 0;
    // The record version 4, high byte first. It is written even when no row has a value, and
    // IptcBlockHoldsData ignores it for that reason.
    static constexpr uint8_t kRecordVersion[2] = {0x00, 0x04};
    bool ok = stream.Open(nullptr, GENERIC_READ | GENERIC_WRITE) &&
              AppendBytes(list, &stream, &offset, 0, kRecordVersion, 2);
    RecordArray* read = asRead != nullptr ? asRead->lists[1] : nullptr;
    for (uint32_t rowIndex = 0; ok && rowIndex < kIptcRowCount; ++rowIndex) {
        // The datasets read earlier are not consulted for an edited row, so an emptied value
        // removes them.
        if (edited[rowIndex]) {
            ok = AppendEditedRow(list, &stream, &offset, rowIndex, rows[rowIndex], utf8);
            continue;
        }
        // An unedited row goes back byte for byte, so what the grid cannot show (a by-line
        // with a comma, a date without its time, an unknown category) survives a save.
        for (int32_t i = 0; ok && read != nullptr && i < read->count; ++i) {
            // Scanning the whole list for each row gives display order between rows and keeps the
            // read order within one. A date row picks up both its date and its time. AppendBytes
            // skips the trimming and size checks, which could alter or refuse the original bytes.
            auto* item = static_cast<const IptcDataset*>(RecordArrayAt(read, i));
            if (FindIptcRow(item->dataset) == static_cast<int>(rowIndex))
                ok = AppendBytes(list, &stream, &offset, item->dataset, item->data, item->size);
        }
    }
    // The byte count must equal the sum of the entries, or the offsets would not describe the
    // buffer.
    int64_t length = 0;
    void* buffer = ok ? stream.Detach(&length) : nullptr;
    if (!ok || buffer == nullptr || length != offset) {
        // After an earlier failure the buffer is null, which free accepts.
        std::free(buffer);
        FreeArray(list);
        return FALSE;
    }
    auto* bytes = static_cast<uint8_t*>(buffer);
    // This must wait until the stream has given up its buffer, which can move while it grows. The
    // version at offset 0 becomes bytes + 0, and the dataset after it bytes + 2.
    for (int32_t i = 0; i < list->count; ++i) {
        auto* item = static_cast<IptcDataset*>(RecordArrayAt(list, i));
        item->data = bytes + reinterpret_cast<uintptr_t>(item->data);
    }
    // From here the caller owns both the buffer and the list and releases them with
    // FreeIptcDatasetList.
    out->buffer = bytes;
    out->size = offset;
    out->list = list;
    return TRUE;
}
