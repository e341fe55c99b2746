/*
 * Checks the mapping between the datasets of IPTC record 2 and the rows of an editing grid, in
 * both directions. ReadIptcRows turns a parsed index into an array of kIptcRowCount row values;
 * BuildIptcDatasetList turns the rows back into datasets, taking edited rows from their values and
 * the others from the index as it was read. Tests name datasets and use Row to get the array
 * position. Those that depend on local time set the zone to "XXX-1", one hour ahead of UTC, before
 * reading or building.
 */
#include "metadata/IptcFields.h"

#include "core/Arrays.h"
#include "core/MemoryByteStream.h"
#include "resources/ResourceIds.h"
#include "tests/metadata/IptcTestSupport.h"
#include "tests/support/ZoneGuard.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <set>
#include <vector>

namespace {
namespace iptc_fields_test {

// Repeats whole strings, so a two-byte UTF-8 letter can be repeated, which the fill constructor of
// std::string cannot do.
std::string Repeat(const char* text, int times) {
    std::string repeated;
    for (int i = 0; i < times; ++i)
        repeated += text;
    return repeated;
}

int Row(uint32_t dataset) {
    return FindIptcRow(dataset);
}

// "dataset=text" for each item of a dataset list.
std::vector<std::string> Items(const RecordArray* list) {
    std::vector<std::string> items;
    for (int32_t i = 0; list != nullptr && i < list->count; ++i) {
        auto* item = static_cast<const IptcDataset*>(RecordArrayAt(list, i));
        items.push_back(std::to_string(item->dataset) + "=" +
                        std::string(reinterpret_cast<const char*>(item->data), item->size));
    }
    return items;
}

// Frees the built list when a test ends, also when an assertion leaves it early. After a refused
// build the list holds null pointers, and the same call is made on it.
struct BuiltList {
    ~BuiltList() { FreeIptcDatasetList(&list); }
    IptcDatasetList list;
    BOOL result = FALSE;
};

// Passes FALSE as the last argument. The round-trip test calls BuildIptcDatasetList itself,
// because it passes the block's utf8 flag there.
void Build(BuiltList* built, const IptcRowValue rows[kIptcRowCount],
           const bool edited[kIptcRowCount], const IptcData* asRead) {
    built->result = BuildIptcDatasetList(&built->list, rows, edited, asRead, FALSE);
}

TEST(IptcFields, TablesCoverEveryRowOnceAndAgreeWithEachOther) {
    uint32_t rows = 0;
    for (const IptcGroupDef& group : kIptcGroups)
        rows += group.rowCount;
    EXPECT_EQ(rows, kIptcRowCount);
    std::set<int> seen;
    // Walks the read table, which must be strictly ascending by dataset and so free of duplicates.
    // Each entry must lead to a row whose entry in the write table names the same group and the
    // same row within it. A mismatch would show a value in one row and save it from another.
    for (uint32_t i = 0; i < kIptcReadFieldCount; ++i) {
        if (i > 0) {
            EXPECT_LT(kIptcReadFields[i - 1].dataset, kIptcReadFields[i].dataset);
        }
        int row = Row(kIptcReadFields[i].dataset);
        ASSERT_GE(row, 0);
        EXPECT_EQ(kIptcWriteFields[row].group, kIptcReadFields[i].group);
        EXPECT_EQ(kIptcWriteFields[row].row, kIptcReadFields[i].row);
        seen.insert(row);
    }
    // The set counts rows, not fields, so datasets that share a row count once; reaching
    // kIptcRowCount means no row lacks a dataset to read from.
    EXPECT_EQ(seen.size(), kIptcRowCount);
    // The datasets a holder must not copy again: the grid's own and the record version.
    std::set<uint32_t> handled;
    for (uint32_t d = 0; d < 256; ++d)
        if (IsIptcGridDataset(d))
            handled.insert(d);
    EXPECT_EQ(handled, (std::set<uint32_t>{0,   5,   7,   10,  15,  20,  22,  25,  30, 35,
                                           40,  55,  60,  65,  75,  80,  85,  90,  92, 95,
                                           100, 101, 103, 105, 110, 115, 116, 120, 122}));
    EXPECT_EQ(GetIptcRowKind(Row(10)), IPTC_ROW_URGENCY);
    EXPECT_EQ(GetIptcRowKind(Row(15)), IPTC_ROW_CATEGORY);
    EXPECT_EQ(GetIptcRowKind(Row(60)), IPTC_ROW_DATE);
    EXPECT_EQ(GetIptcRowKind(Row(35)), IPTC_ROW_DATE);
    for (uint32_t repeatable : {20u, 25u, 80u, 85u, 122u})
        EXPECT_EQ(GetIptcRowKind(Row(repeatable)), IPTC_ROW_REPEATABLE);
    // Options count from 0, so option 4 is urgency 5, with string 36401 + 4. Option 8 follows the
    // last urgency and option 17 the last category; both are the empty choice and share string
    // 36400.
    EXPECT_EQ(IptcUrgencyOptionStringId(4), 36405u);
    EXPECT_EQ(IptcUrgencyOptionStringId(8), 36400u);
    EXPECT_EQ(IptcCategoryOptionStringId(16), 36425u);
    EXPECT_EQ(IptcCategoryOptionStringId(17), 36400u);
}

TEST(ReadIptcRows, ShowsEachKindOfDatasetByItsRule) {
    ZoneGuard zone("XXX-1");
    // The creation date and time, 55 and 60, come together in one value, while release date 30 has
    // no time dataset beside it. The last literal is split because the "e" of "evil" would
    // otherwise be read as another hex digit of the escape before it.
    ParsedIptc parsed(App(25, "a") + App(25, "b") + App(20, "x, y,,z") + App(80, "Doe, John") +
                      App(10, "5") + App(15, "fin") + App(5, "  Harbour at dusk \t") +
                      App(55, "20110315") + App(60, "140500+0100") + App(30, "20110316") +
                      App(250, "not shown") +
                      App(120, "tab\there\x1B[2J \xE2\x80\xAE"
                               "evil"));
    IptcRowValue rows[kIptcRowCount];
    ReadIptcRows(&parsed.index, rows);
    // Repeated datasets are joined with " ,". A single dataset is also split at its commas, with
    // blanks trimmed and empty pieces dropped, so "x, y,,z" looks like three keywords and "Doe,
    // John" like two names.
    EXPECT_EQ(rows[Row(25)].text, "a ,b");
    EXPECT_EQ(rows[Row(20)].text, "x ,y ,z");
    EXPECT_EQ(rows[Row(80)].text, "Doe ,John");
    EXPECT_EQ(rows[Row(10)].option, 4);
    EXPECT_EQ(rows[Row(15)].option, 3);
    EXPECT_EQ(rows[Row(5)].text, "Harbour at dusk");
    const IptcRowValue& created = rows[Row(55)];
    // The text shows local time and the time member holds UTC: 14:05 at +0100 is 13:05 UTC, and
    // the zone set above brings it back to 14:05.
    EXPECT_EQ(created.text, "2011-03-15 14:05:00");
    ASSERT_TRUE(created.timeValid);
    EXPECT_EQ(created.time.wHour, 13);
    EXPECT_EQ(created.time.wMinute, 5);
    // A release date without its time shows nothing.
    EXPECT_EQ(rows[Row(30)].text, "");
    EXPECT_FALSE(rows[Row(30)].timeValid);
    // Control and direction characters are shown as replacements, never acted on.
    EXPECT_EQ(rows[Row(120)].text, "tab here\xEF\xBF\xBD[2J \xEF\xBF\xBD"
                                   "evil");
}

// Whatever kind a row is, an unusable value leaves it in one blank state: empty text, option -1
// and no valid time. A date needs both of its datasets, so either one alone, or a fault in one,
// blanks the whole row.
TEST(ReadIptcRows, EmptiesWhatItCannotShow) {
    struct Case {
        const char* name;
        std::string block;
        uint32_t dataset;
    };
    const Case cases[] = {
        {"urgency 0", App(10, "0"), 10},
        {"urgency 9", App(10, "9"), 10},
        {"unknown category", App(15, "XYZ"), 15},
        {"date without time", App(55, "20110315"), 55},
        {"time without date", App(60, "140500+0100"), 60},
        {"date with letters", App(55, "2011O315") + App(60, "140500+0100"), 55},
        {"time without zone sign", App(55, "20110315") + App(60, "140500 0100"), 55},
    };
    for (const Case& c : cases) {
        ParsedIptc parsed(c.block);
        IptcRowValue rows[kIptcRowCount];
        ReadIptcRows(&parsed.index, rows);
        const IptcRowValue& row = rows[Row(c.dataset)];
        EXPECT_EQ(row.text, "") << c.name;
        EXPECT_EQ(row.option, -1) << c.name;
        EXPECT_FALSE(row.timeValid) << c.name;
    }
}

TEST(ReadIptcRows, DecodesByTheBlocksCharacterSet) {
    // Declared UTF-8 is taken as it stands; undeclared bytes that are no UTF-8 are Latin-1; an
    // invalid byte under the declaration is shown replaced.
    ParsedIptc declared(IptcDatasetBytes(1, 90, "\x1B%G") +
                        App(90, "K\xC3\xB8"
                                "benhavn") +
                        App(92, "bad\xFF"));
    // Without the declaration, 0xF8 followed by "b" is not valid UTF-8, so it is read as Latin-1
    // and becomes the two bytes C3 B8.
    ParsedIptc latin1(App(90, "K\xF8"
                              "benhavn"));
    IptcRowValue rows[kIptcRowCount];
    ReadIptcRows(&declared.index, rows);
    EXPECT_EQ(rows[Row(90)].text, "K\xC3\xB8"
                                  "benhavn");
    EXPECT_EQ(rows[Row(92)].text, "bad\xEF\xBF\xBD");
    ReadIptcRows(&latin1.index, rows);
    EXPECT_EQ(rows[Row(90)].text, "K\xC3\xB8"
                                  "benhavn");
}

TEST(ReadIptcRows, PassesOverDatasetsBeyondTheirSizesWhateverTheirLengthForm) {
    // 64 KiB datasets need the extended size form; a caption that long is beyond its dataset's
    // 2000 bytes and is not shown, nor is the object data the grid has no row for, while the
    // keyword behind them still is.
    auto extended = [](int dataset, const std::string& data) {
        return std::string{'\x1C', '\x02', char(dataset), '\x80', '\x04'} +
               U32(uint32_t(data.size())) + data;
    };
    ParsedIptc parsed(extended(120, std::string(65536, 'c')) +
                      extended(202, std::string(65536, 'o')) + App(25, "harbour"));
    IptcRowValue rows[kIptcRowCount];
    ReadIptcRows(&parsed.index, rows);
    EXPECT_EQ(rows[Row(120)].text, "");
    EXPECT_EQ(rows[Row(25)].text, "harbour");
    // With no row edited, the build takes its datasets from the index, so the list shows that
    // neither large dataset comes back in a save. Dataset 0, the record version, is put first by
    // the build itself.
    bool edited[kIptcRowCount] = {};
    BuiltList built;
    Build(&built, rows, edited, &parsed.index);
    ASSERT_TRUE(built.result);
    EXPECT_EQ(Items(built.list.list),
              (std::vector<std::string>{std::string("0=\x00\x04", 4), "25=harbour"}));
}

TEST(ParseIptcDateTime, NeedsDigitsAndARealTime) {
    ZoneGuard zone("XXX-1");
    struct Case {
        const char* date;
        const char* time;
        bool ok;
        SYSTEMTIME utc;
    };
    // The offset is subtracted to get UTC, which can change the day or the year: 00:30 at +0100 is
    // 23:30 the day before, and 23:30 at -0530 on 31 December is 05:00 on 1 January. 29 February
    // passes in 2012 and fails in 2011. "14:500+0100" has the right length but a colon among the
    // digits. The third number of each SYSTEMTIME is the day of the week, which is not compared.
    const Case cases[] = {
        {"20110315", "140500+0100", true, {2011, 3, 0, 15, 13, 5, 0, 0}},
        {"20110315", "003000+0100", true, {2011, 3, 0, 14, 23, 30, 0, 0}},
        {"20111231", "233000-0530", true, {2012, 1, 0, 1, 5, 0, 0, 0}},
        {"20120229", "120000+0000", true, {2012, 2, 0, 29, 12, 0, 0, 0}},
        {"20110229", "120000+0000", false, {}},
        {"2011031a", "140500+0100", false, {}},
        {"20110315", "14:500+0100", false, {}},
        {"20110315", "140500 0100", false, {}},
        {"20110315", "140500+01", false, {}},
        {"20111315", "140500+0100", false, {}},
        {"20110315", "240000+0000", false, {}},
        {"20110315", "140500+2400", false, {}},
        {"", "", false, {}},
    };
    for (const Case& c : cases) {
        SYSTEMTIME utc = {};
        BOOL ok = ParseIptcDateTime(&utc, c.date, c.time);
        EXPECT_EQ(ok != FALSE, c.ok) << c.date << " " << c.time;
        if (!c.ok || !ok)
            continue;
        EXPECT_EQ(utc.wYear, c.utc.wYear) << c.date << " " << c.time;
        EXPECT_EQ(utc.wMonth, c.utc.wMonth) << c.date << " " << c.time;
        EXPECT_EQ(utc.wDay, c.utc.wDay) << c.date << " " << c.time;
        EXPECT_EQ(utc.wHour, c.utc.wHour) << c.date << " " << c.time;
        EXPECT_EQ(utc.wMinute, c.utc.wMinute) << c.date << " " << c.time;
    }
}

TEST(AppendIptcDataset, TrimsSkipsEmptyTextAndKeepsToTheDatasetsSizes) {
    CMemoryByteStream stream;
    ASSERT_TRUE(stream.Open(nullptr, GENERIC_READ | GENERIC_WRITE));
    RecordArray* list = CreateRecordArray(sizeof(IptcDataset), 256);
    // Running total of the data bytes appended, without dataset headers: it goes from 0 to 7 after
    // "harbour".
    uint32_t offset = 0;
    EXPECT_TRUE(AppendIptcDataset(list, &stream, &offset, "  harbour \t", FALSE, 25));
    // Blank text counts as success but adds nothing, so offset and count stay as they were. Text
    // of a wrong size, below, returns FALSE instead.
    EXPECT_TRUE(AppendIptcDataset(list, &stream, &offset, " \t ", FALSE, 25));
    EXPECT_EQ(offset, 7u);
    EXPECT_EQ(list->count, 1);
    // Beyond a dataset's largest size (64 for a keyword) or under its smallest (3 for a country
    // code) nothing is appended.
    EXPECT_FALSE(AppendIptcDataset(list, &stream, &offset, std::string(65, 'k'), FALSE, 25));
    EXPECT_FALSE(AppendIptcDataset(list, &stream, &offset, "DE", TRUE, 100));
    EXPECT_TRUE(AppendIptcDataset(list, &stream, &offset, std::string(64, 'k'), FALSE, 25));
    // Large datasets (64 KiB) where the record allows them, and in datasets it does not define.
    std::string large(65536, 'p');
    EXPECT_TRUE(AppendIptcDataset(list, &stream, &offset, large, FALSE, 202));
    EXPECT_TRUE(AppendIptcDataset(list, &stream, &offset, large, FALSE, 250));
    EXPECT_EQ(list->count, 4);
    EXPECT_EQ(offset, 7u + 64 + 2 * 65536);
    // The stream is exactly as long as the accepted data, so the refused calls wrote nothing to
    // it.
    EXPECT_EQ(stream.GetLength64(), int64_t(offset));
    FreeArray(list);
}

TEST(IptcRowTextFits, MeasuresEachPieceOfARepeatableRow) {
    struct Case {
        uint32_t dataset;
        std::string text;
        bool fits;
    };
    // The first text is 130 bytes long and still fits, because each of its two keywords is
    // measured alone against 64. For the country code, empty text fits although "DE" is under the
    // smallest size, since an empty row writes no dataset.
    const Case cases[] = {
        {25, std::string(64, 'k') + ", " + std::string(64, 'k'), true},
        {25, std::string(65, 'k'), false},
        {120, std::string(2000, 'c'), true},
        {120, std::string(2001, 'c'), false},
        // Bytes count, not characters: 16 two-byte letters fit 32 bytes, 17 do not.
        {80, Repeat("\xC3\xA9", 16), true},
        {110, Repeat("\xC3\xA9", 17), false},
        {100, "DE", false},
        {100, "DEU", true},
        {100, "", true},
        {10, std::string(10, '9'), true}, // chosen from a list, never typed
    };
    for (const Case& c : cases)
        EXPECT_EQ(IptcRowTextFits(uint32_t(Row(c.dataset)), c.text) != FALSE, c.fits)
            << c.dataset << " " << c.text.size();
}

TEST(BuildIptcDatasetList, UneditedRowsGoBackAsRead) {
    // What the grid cannot show survives a save when its row was not touched.
    ParsedIptc parsed(App(80, "Doe, John") + App(55, "20110315") + App(15, "XYZ") + App(10, "9") +
                      App(25, "a") + App(25, "b") + App(250, "not the grid's"));
    IptcRowValue rows[kIptcRowCount];
    ReadIptcRows(&parsed.index, rows);
    bool edited[kIptcRowCount] = {};
    BuiltList built;
    Build(&built, rows, edited, &parsed.index);
    ASSERT_TRUE(built.result);
    // Display order: keywords, urgency, category, by-line, date created.
    EXPECT_EQ(Items(built.list.list),
              (std::vector<std::string>{std::string("0=\x00\x04", 4), "25=a", "25=b", "10=9",
                                        "15=XYZ", "80=Doe, John", "55=20110315"}));
    EXPECT_EQ(built.list.size, 2u + 1 + 1 + 1 + 3 + 9 + 8);
}

TEST(BuildIptcDatasetList, EditedRowsAreBuiltFromTheirValues) {
    ZoneGuard zone("XXX-1");
    ParsedIptc parsed(App(25, "a") + App(25, "b") + App(80, "Doe, John") + App(10, "9") +
                      App(15, "XYZ") + App(55, "20110315") + App(5, "old name"));
    IptcRowValue rows[kIptcRowCount];
    ReadIptcRows(&parsed.index, rows);
    bool edited[kIptcRowCount] = {};
    // An edited value replaces all old datasets of its row. The text is split at commas as on
    // reading, so it may hold either "," or " ,".
    rows[Row(25)].text = "x, y,,z";
    rows[Row(80)].text = "Doe ,John";
    rows[Row(10)].option = 4;
    rows[Row(15)].option = 17; // the none option
    rows[Row(55)].timeValid = TRUE;
    // The time is given in UTC. The build writes it in local time with the offset, so 13:05
    // becomes "140500+0100" in dataset 60, beside the date in 55.
    rows[Row(55)].time = SYSTEMTIME{2011, 3, 0, 15, 13, 5, 0, 0};
    rows[Row(5)].text = "  K\xC3\xB8"
                        "benhavn  ";
    // An edited date row without a valid time writes no dataset.
    rows[Row(30)].timeValid = FALSE;
    for (uint32_t dataset : {25u, 80u, 10u, 15u, 55u, 5u, 30u})
        edited[Row(dataset)] = true;
    BuiltList built;
    Build(&built, rows, edited, &parsed.index);
    ASSERT_TRUE(built.result);
    EXPECT_EQ(Items(built.list.list),
              (std::vector<std::string>{std::string("0=\x00\x04", 4), "25=x", "25=y", "25=z",
                                        "10=5", "80=Doe", "80=John",
                                        "5=K\xC3\xB8"
                                        "benhavn",
                                        "60=140500+0100", "55=20110315"}));
}

TEST(BuildIptcDatasetList, RefusesAnEditThatDoesNotFitAndKeepsNothing) {
    IptcRowValue rows[kIptcRowCount];
    bool edited[kIptcRowCount] = {};
    // "fine" alone would fit, but the 65-byte keyword is over the limit of 64 and the whole build
    // fails, so no partly built list is handed out.
    rows[Row(25)].text = "fine, " + std::string(65, 'k');
    edited[Row(25)] = true;
    BuiltList built;
    // Null stands for a file that had no IPTC data to take unedited rows from.
    Build(&built, rows, edited, nullptr);
    EXPECT_FALSE(built.result);
    EXPECT_EQ(built.list.buffer, nullptr);
    EXPECT_EQ(built.list.list, nullptr);
}

TEST(BuildIptcDatasetList, RoundTripsThroughABlockAsTheGridShowsIt) {
    ZoneGuard zone("XXX-1");
    ParsedIptc parsed(IptcDatasetBytes(1, 90, "\x1B%G") + App(120, "Caption \xE2\x82\xAC") +
                      App(25, "a") + App(25, "b") + App(55, "20110315") + App(60, "140500+0100") +
                      IptcDatasetBytes(3, 10, "other record"));
    IptcRowValue rows[kIptcRowCount];
    ReadIptcRows(&parsed.index, rows);
    // Marking every row as edited makes the build use the displayed values throughout, so nothing
    // passes the test merely by being copied from the index.
    bool edited[kIptcRowCount];
    for (bool& e : edited)
        e = true;
    BuiltList built;
    built.result =
        BuildIptcDatasetList(&built.list, rows, edited, &parsed.index, parsed.index.utf8);
    ASSERT_TRUE(built.result);
    // The rebuilt record 2 in a copy of the index, the other records as read.
    IptcData copy = parsed.index;
    copy.lists[1] = built.list.list;
    uint8_t* block = nullptr;
    uint32_t length = 0;
    ASSERT_EQ(BuildIptcBlock(&block, &length, &copy), 0u);
    // The string copies the built bytes, so the malloc'd block can be freed at once.
    ParsedIptc again(std::string(reinterpret_cast<char*>(block), length));
    std::free(block);
    EXPECT_TRUE(again.index.utf8);
    EXPECT_EQ(Items(again.index.lists[2]), (std::vector<std::string>{"10=other record"}));
    IptcRowValue shown[kIptcRowCount];
    ReadIptcRows(&again.index, shown);
    for (uint32_t i = 0; i < kIptcRowCount; ++i) {
        EXPECT_EQ(shown[i].text, rows[i].text) << i;
        EXPECT_EQ(shown[i].option, rows[i].option) << i;
    }
}

} // namespace iptc_fields_test
} // namespace
