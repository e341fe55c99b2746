/*
 * Checks how typed size, date and attribute conditions become records, how records become text
 * again, and how a file's size or time is tested against them. A size or date text is parsed into
 * a record of up to two terms joined by a conjunction. Sizes are then converted to bytes and dates
 * to packed calendar days before a file is tested. Results depend on two pieces of shared state,
 * the short date picture and the time zone: the fixture sets and resets the picture, and guards
 * set the zone. For dates, the find tool run on real files gives an independent answer.
 */
#include "search/SearchCriteriaText.h"

#include "platform/win32/WinFile.h"
#include "platform/win32/WinTime.h"
#include "tests/support/OracleTools.h"
#include "tests/support/TestSupport.h"
#include "tests/support/ZoneGuard.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {
namespace search_criteria_text_test {

constexpr uint32_t D = FILE_ATTRIBUTE_DIRECTORY;
constexpr uint32_t H = FILE_ATTRIBUTE_HIDDEN;
constexpr uint32_t R = FILE_ATTRIBUTE_READONLY;
constexpr uint32_t S = FILE_ATTRIBUTE_SYSTEM;

// Records are compared through this text, so a mismatch in one of the seven fields fails the test
// and prints both records whole.
std::string Describe(const SizeCriterion& c) {
    std::ostringstream out;
    out << "{" << c.firstOperator << "," << c.firstUnit << "," << c.firstValue << ","
        << c.conjunction << "," << c.secondOperator << "," << c.secondUnit << "," << c.secondValue
        << "}";
    return out.str();
}

// Only year, month and day are written, so a difference in the weekday or the time of day would
// not show in a comparison.
std::string Describe(const DateEntry& e) {
    std::ostringstream out;
    out << "{" << e.firstOperator << "," << e.firstDate.wYear << "-" << e.firstDate.wMonth << "-"
        << e.firstDate.wDay << "," << e.conjunction << "," << e.secondOperator << ","
        << e.secondDate.wYear << "-" << e.secondDate.wMonth << "-" << e.secondDate.wDay << "}";
    return out.str();
}

// The record starts zeroed, so a term the parser leaves unset compares equal to the zeros of an
// expected {}.
SizeCriterion ParseSize(const char* text) {
    SizeCriterion c = {};
    ParseCriterionText(text, ParseSizeTerm, &c);
    return c;
}

DateEntry ParseDate(const char* text) {
    DateEntry e = {};
    ParseCriterionText(text, ParseDateTerm, &e);
    return e;
}

// SYSTEMTIME holds the weekday between month and day, hence the 0 in third place; it is not
// computed here.
SYSTEMTIME Date(WORD year, WORD month, WORD day) {
    return SYSTEMTIME{year, month, 0, day, 0, 0, 0, 0};
}

// The null zone means the one in force at the call, so a time meant for a guarded zone must be
// built after its guard. Under JST-9, noon on 11 February becomes 03:00 UTC.
FILETIME LocalTime(WORD year, WORD month, WORD day, WORD hour, WORD minute, WORD second) {
    SYSTEMTIME local = {year, month, 0, day, hour, minute, second, 0};
    SYSTEMTIME universal;
    FILETIME time = {};
    EXPECT_TRUE(TzSpecificLocalTimeToSystemTime(nullptr, &local, &universal));
    EXPECT_TRUE(SystemTimeToFileTime(&universal, &time));
    return time;
}

class SearchCriteriaText : public ::testing::Test {
protected:
    // Day, month and year, as a British user writes a date.
    void SetUp() override { SetShortDatePicture("dd/MM/yyyy"); }
    // Undoes the picture of SetUp and also one that a test set midway, so no picture reaches the
    // next test.
    void TearDown() override { SetShortDatePicture(nullptr); }
};

// Operators count 1 to 5 for =, <, <=, >, >= and units 0 to 4 for B to TB; conjunction 1 is & and
// 2 is |. "<= 100KB & > 10" is thus {3, 1, 100, 1, 4, 0, 10}. The value stays in its own unit, and
// a first term that fails takes the second with it.
TEST_F(SearchCriteriaText, SizeTextsParseIntoTheirTerms) {
    struct Case {
        const char* text;
        SizeCriterion expected;
    };
    // The limit applies to the value times its unit: 17179869184 GB is 2^34 * 2^30 = 2^64 bytes,
    // one too many, while one GB less still fits. 16777216TB is 2^24 * 2^40, again 2^64.
    const uint64_t kMax = UINT64_MAX;
    const Case kCases[] = {
        {"<= 100KB & > 10", {3, 1, 100, 1, 4, 0, 10}},
        {"<=100 KB&>10", {3, 1, 100, 1, 4, 0, 10}},
        {"=10kb", {1, 1, 10, 0, 0, 0, 0}},
        {"> 5k | < 2 t", {4, 1, 5, 2, 2, 4, 2}},
        {">= 7 Gb", {5, 3, 7, 0, 0, 0, 0}},
        {"< 3 m", {2, 2, 3, 0, 0, 0, 0}},
        {"= 5b", {1, 0, 5, 0, 0, 0, 0}},
        // Leading text before the operator is ignored.
        {"size >= 3", {5, 0, 3, 0, 0, 0, 0}},
        // A unit letter not followed by a blank, the end, & or | leaves bytes.
        {"> 5 KBX", {4, 0, 5, 0, 0, 0, 0}},
        {"> 5 X", {4, 0, 5, 0, 0, 0, 0}},
        {"= 5 MBs", {1, 0, 5, 0, 0, 0, 0}},
        {"= 5KB| < 9", {1, 1, 5, 2, 2, 0, 9}},
        // No operator, no digits, no usable conjunction or second operator.
        {"10kb", {}},
        {"", {}},
        {">", {}},
        {"> abc & < 5", {}},
        {"< 5 ^ > 3", {2, 0, 5, 0, 0, 0, 0}},
        {"< 5 & 3", {2, 0, 5, 0, 0, 0, 0}},
        // Numbers are 64-bit; an overflow, alone or times its unit, leaves the term unset.
        {"> 5000000000", {4, 0, 5000000000u, 0, 0, 0, 0}},
        {"> 18446744073709551615", {4, 0, kMax, 0, 0, 0, 0}},
        {"> 18446744073709551616", {}},
        {"> 17179869183 GB", {4, 3, 17179869183u, 0, 0, 0, 0}},
        {"> 17179869184 GB", {}},
        {"> 16777216TB", {}},
        {"< 1 & > 99999999999999999999", {2, 0, 1, 0, 0, 0, 0}},
    };
    for (const Case& c : kCases)
        EXPECT_EQ(Describe(ParseSize(c.text)), Describe(c.expected)) << c.text;
}

// Each field is clamped instead of refused: the year to 1601..9999, the month to 1..12, then the
// day to the length of that month, so 40/13 in a huge year ends as 31 December 9999. The picture
// decides only the order of the fields; the text may separate them with slashes or backslashes
// whatever the picture uses.
TEST_F(SearchCriteriaText, DateTextsParseClampedInTheShortDateOrder) {
    struct Case {
        const char* picture;
        const char* text;
        DateEntry expected;
    };
    const Case kCases[] = {
        {"dd/MM/yyyy", "= 31/2/2013", {1, Date(2013, 2, 28), 0, 0, {}}},
        {"dd/MM/yyyy", "= 29/2/2012", {1, Date(2012, 2, 29), 0, 0, {}}},
        {"dd/MM/yyyy", "= 29/2/1900", {1, Date(1900, 2, 28), 0, 0, {}}},
        {"dd/MM/yyyy", "= 29/2/2000", {1, Date(2000, 2, 29), 0, 0, {}}},
        {"dd/MM/yyyy", "= 31/4/2001", {1, Date(2001, 4, 30), 0, 0, {}}},
        {"dd/MM/yyyy", "< 0/0/1500", {2, Date(1601, 1, 1), 0, 0, {}}},
        {"dd/MM/yyyy", "> 40/13/99999999999999999999", {4, Date(9999, 12, 31), 0, 0, {}}},
        {"dd/MM/yyyy", "= 1/2", {}},
        {"dd/MM/yyyy", "= x", {}},
        {"dd/MM/yyyy", "> 1/1/2010 & <= 5\\6\\2011", {4, Date(2010, 1, 1), 1, 3, Date(2011, 6, 5)}},
        {"dd/MM/yyyy", "= 1/1/2010 | = 3/1/2010", {1, Date(2010, 1, 1), 2, 1, Date(2010, 1, 3)}},
        // "&" ends the fields: the year of the first term stays 0.
        {"dd/MM/yyyy", "= 1/2 & > 3/4/2012", {0, {}, 1, 4, Date(2012, 4, 3)}},
        {"dd/MM/yyyy", " = 7 / 8 / 2020", {1, Date(2020, 8, 7), 0, 0, {}}},
        {"M/d/yyyy", "= 2/31/2013", {1, Date(2013, 2, 28), 0, 0, {}}},
        {"yyyy-MM-dd", ">= 2013/2/31", {5, Date(2013, 2, 28), 0, 0, {}}},
    };
    for (const Case& c : kCases) {
        // Must come before the parse, which takes the field order from the picture in force.
        SetShortDatePicture(c.picture);
        EXPECT_EQ(Describe(ParseDate(c.text)), Describe(c.expected)) << c.picture << " " << c.text;
    }
}

// A picture that lacks a day, month or year field gives MDY as a whole, not a partial order.
// "dddd, MMMM yyyy" is such a case, because its only d run is the weekday's name.
TEST_F(SearchCriteriaText, ShortDateOrderComesFromThePicturesFields) {
    struct Case {
        const char* picture;
        const char* order;
    };
    const Case kCases[] = {
        {"dd/MM/yyyy", "DMY"},
        {"M/d/yyyy", "MDY"},
        {"yyyy-MM-dd", "YMD"},
        {"dd.MM.yy", "DMY"},
        // The weekday's name (three or four d) is no field.
        {"dddd, d MMMM yyyy", "DMY"},
        {"ddd yyyy/M/d", "YMD"},
        {"dddd, MMMM yyyy", "MDY"},
        // Each letter counts once, at its first run.
        {"d/M/y/d/M", "DMY"},
        {"DD/MM/yyyy", "DMY"},
        {"", "MDY"},
        {"hh:mm", "MDY"},
        // Only the first 40 characters count.
        {"0123456789012345678901234567890123456789dd/MM/yyyy", "MDY"},
    };
    for (const Case& c : kCases) {
        // Room for three letters and the terminator; the question marks make a buffer that was not
        // written fail the comparison.
        char order[4] = "???";
        ShortDateOrderFromPicture(c.picture, order);
        EXPECT_STREQ(order, c.order) << c.picture;
    }
    // The suite runs under C.UTF-8, whose short date is month, day, year.
    SetShortDatePicture(nullptr);
    EXPECT_STREQ(GetShortDateOrder(), "MDY");
    SetShortDatePicture("yyyy-MM-dd");
    // The order follows a picture set after the previous query, so an earlier answer must not be
    // kept.
    EXPECT_STREQ(GetShortDateOrder(), "YMD");
}

TEST_F(SearchCriteriaText, AppendersWriteSymbolsUnitsNumbersAndDates) {
    // Indexed by operator code; 0 and 6 lie outside the five operators and append nothing.
    const char* kOperators[] = {"", "=", "<", "<=", ">", ">=", ""};
    for (uint32_t op = 0; op < 7; ++op) {
        std::string text = "x";
        AppendCompareOperator(text, op);
        EXPECT_EQ(text, std::string("x") + kOperators[op]) << op;
    }
    // A code past TB falls back to bytes, unlike an unknown operator, which leaves the text alone.
    const char* kUnits[] = {"B", "KB", "MB", "GB", "TB", "B"};
    for (uint32_t unit = 0; unit < 6; ++unit) {
        std::string text;
        AppendSizeUnit(text, unit);
        EXPECT_EQ(text, kUnits[unit]) << unit;
    }
    std::string number;
    AppendNumber(number, 0);
    AppendNumber(number, UINT64_MAX);
    // Two appends without a clear between them: "0" stays and the largest 64-bit value follows it
    // directly.
    EXPECT_EQ(number, "018446744073709551615");
    std::string date;
    AppendDate(date, Date(2011, 6, 5));
    EXPECT_EQ(date, "5/6/2011");
    SetShortDatePicture("yyyy-MM-dd");
    date.clear();
    AppendDate(date, Date(2011, 6, 5));
    // The picture gives the order, but the separator stays a slash and the month and day get no
    // leading zero.
    EXPECT_EQ(date, "2011/6/5");
}

TEST_F(SearchCriteriaText, TextFormsParseBackIntoTheSameRecords) {
    // These sit near the limits: 16777215 TB is the largest whole number of TB below 2^64 bytes.
    // The third record's second value is 0 and must survive, since the operator, not the value,
    // tells whether a term exists.
    const SizeCriterion kSizes[] = {
        {3, 1, 100, 1, 4, 0, 10},
        {1, 4, 16777215, 0, 0, 0, 0},
        {2, 0, UINT64_MAX, 2, 5, 2, 0},
        {5, 3, 4294967296u, 0, 0, 0, 0},
    };
    for (const SizeCriterion& size : kSizes) {
        std::string text = "old";
        FormatSizeCriterionText(text, size);
        EXPECT_EQ(Describe(ParseSize(text.c_str())), Describe(size)) << text;
    }
    std::string text = "old";
    FormatSizeCriterionText(text, SizeCriterion{0, 1, 5, 1, 1, 1, 5});
    EXPECT_EQ(text, "") << "no first operator: the empty text";
    FormatSizeCriterionText(text, SizeCriterion{3, 1, 100, 1, 4, 0, 10});
    // Bytes are written with an explicit B, so the text may differ from what was typed and still
    // parse to the same record.
    EXPECT_EQ(text, "<= 100KB & > 10B");
    FormatSizeCriterionText(text, SizeCriterion{1, 0, 7, 2, 0, 0, 9});
    EXPECT_EQ(text, "= 7B") << "a conjunction without a second operator is no second term";

    const DateEntry kDates[] = {
        {1, Date(2013, 2, 28), 0, 0, {}},
        {4, Date(1601, 1, 1), 2, 3, Date(9999, 12, 31)},
        {5, Date(2012, 2, 29), 1, 2, Date(2012, 3, 1)},
    };
    for (const char* picture : {"dd/MM/yyyy", "M/d/yyyy", "yyyy-MM-dd"}) {
        SetShortDatePicture(picture);
        for (const DateEntry& entry : kDates) {
            FormatDateEntryText(text, entry);
            // Formatting and parsing share one picture; under another, a text such as 1/3/2012
            // would name a different day.
            EXPECT_EQ(Describe(ParseDate(text.c_str())), Describe(entry)) << picture << text;
        }
    }
    SetShortDatePicture("dd/MM/yyyy");
    FormatDateEntryText(text, kDates[1]);
    EXPECT_EQ(text, "> 1/1/1601 | <= 31/12/9999");
}

// Values are brought to bytes before sizes are tested: 100KB becomes 102400 with unit 0, while the
// 10 of the second term stays as it is.
TEST_F(SearchCriteriaText, SizeTestComparesSixtyFourBitSizesInBytes) {
    SizeCriterion parsed = ParseSize("<= 100KB & > 10");
    ASSERT_TRUE(SizeCriterionToBytes(&parsed));
    EXPECT_EQ(Describe(parsed), Describe(SizeCriterion{3, 0, 102400, 1, 4, 0, 10}));
    SizeCriterion huge = ParseSize("> 5 TB | = 0");
    ASSERT_TRUE(SizeCriterionToBytes(&huge));
    EXPECT_EQ(huge.firstValue, 5ull << 40);
    // A record from elsewhere may not fit: its term is dropped.
    SizeCriterion overflowing = {4, 4, 1ull << 30, 1, 2, 3, 1ull << 40};
    // Both terms overflow: 2^30 TB and 2^40 GB are each 2^70 bytes. The call then answers FALSE
    // and the record ends all zero.
    EXPECT_FALSE(SizeCriterionToBytes(&overflowing));
    EXPECT_EQ(Describe(overflowing), Describe(SizeCriterion{}));

    struct Case {
        SizeCriterion criterion;
        uint64_t size;
        BOOL expected;
    };
    // An empty criterion accepts every size, whereas the unknown operator 6 accepts none. A
    // conjunction whose second operator is 0 leaves the decision to the first term, and
    // conjunction 3 does not act as "or". The size 4294967296 would become 0 if cut to 32 bits and
    // fail its test.
    const Case kCases[] = {
        {{}, 123, TRUE},
        {{1, 0, 10, 0, 0, 0, 0}, 10, TRUE},
        {{1, 0, 10, 0, 0, 0, 0}, 11, FALSE},
        {{2, 0, 10, 0, 0, 0, 0}, 9, TRUE},
        {{2, 0, 10, 0, 0, 0, 0}, 10, FALSE},
        {{3, 0, 10, 0, 0, 0, 0}, 10, TRUE},
        {{4, 0, 10, 0, 0, 0, 0}, 10, FALSE},
        {{5, 0, 10, 0, 0, 0, 0}, 10, TRUE},
        {{6, 0, 10, 0, 0, 0, 0}, 10, FALSE},
        {parsed, 102400, TRUE},
        {parsed, 102401, FALSE},
        {parsed, 10, FALSE},
        {{2, 0, 10, 2, 4, 0, 20}, 15, FALSE},
        {{2, 0, 10, 2, 4, 0, 20}, 25, TRUE},
        {{2, 0, 10, 3, 4, 0, 20}, 25, FALSE},
        {{2, 0, 10, 1, 0, 0, 20}, 5, TRUE},
        {huge, (5ull << 40) + 1, TRUE},
        {huge, 5ull << 40, FALSE},
        {huge, 0, TRUE},
        {{4, 0, 4294967295u, 0, 0, 0, 0}, 4294967296u, TRUE},
        {{1, 0, UINT64_MAX, 0, 0, 0, 0}, UINT64_MAX, TRUE},
    };
    for (const Case& c : kCases)
        EXPECT_EQ(TestSizeCriterion(c.size, c.criterion), c.expected)
            << Describe(c.criterion) << " " << c.size;
}

// A letter without a sign is required, case does not matter, and unknown characters are skipped.
// An attribute asked for both ways drops out of both masks, however often it is repeated, so the
// last sign does not win: "-h-h+h" gives nothing. The formatter writes the required letters first,
// then the excluded ones, each group in the order d, h, r, s.
TEST_F(SearchCriteriaText, AttributeTextsGiveRequiredAndExcludedMasks) {
    struct Case {
        const char* text;
        uint32_t required;
        uint32_t excluded;
        const char* formatted;
    };
    const Case kCases[] = {
        {"+h-r", H, R, "+h-r"},
        {"+r-r", 0, 0, ""},
        {"", 0, 0, ""},
        {"dhrs", D | H | R | S, 0, "+d+h+r+s"},
        {"-S+H-d", H, D | S, "+h-d-s"},
        {"x+y-z, 1", 0, 0, ""},
        {"-h-h+h", 0, 0, ""},
        {"rd-", D | R, 0, "+d+r"},
    };
    for (const Case& c : kCases) {
        // Starting from 99 shows that both masks are written even when the text is empty or names
        // no attribute.
        uint32_t required = 99, excluded = 99;
        ParseAttributeText(c.text, &required, &excluded);
        EXPECT_EQ(required, c.required) << c.text;
        EXPECT_EQ(excluded, c.excluded) << c.text;
        std::string text = "old";
        ASSERT_TRUE(FormatAttributeText(text, required, excluded));
        EXPECT_EQ(text, c.formatted) << c.text;
    }
    std::string text;
    ASSERT_TRUE(FormatAttributeText(text, D | R | H, H | S | 0x80));
    EXPECT_EQ(text, "+d+r-s") << "a bit in both masks and unknown bits are left out";
}

TEST_F(SearchCriteriaText, DateCriteriaPackCalendarDatesOrDropTheirTerms) {
    DateCriterion criterion = MakeDateCriterion({5, Date(2013, 2, 28), 2, 2, Date(2012, 12, 31)});
    EXPECT_EQ(criterion.firstOperator, 5u);
    // The day takes the low five bits, the month the next four and the year the rest: 28 February
    // 2013 is 1030656 + 64 + 28 = 1030748.
    EXPECT_EQ(criterion.firstDate, 2013u << 9 | 2u << 5 | 28u);
    EXPECT_EQ(criterion.conjunction, 2u);
    EXPECT_EQ(criterion.secondDate, 2012u << 9 | 12u << 5 | 31u);
    // With the year in the highest bits, comparing the packed numbers compares the dates.
    EXPECT_LT(criterion.secondDate, criterion.firstDate);
    // Records that did not come from the parser may hold no date.
    criterion = MakeDateCriterion({1, Date(2013, 13, 1), 1, 2, Date(2013, 2, 30)});
    // Month 13 and 30 February are dropped here, not clamped as in the parser, and the conjunction
    // goes with them.
    EXPECT_EQ(criterion.firstOperator, 0u);
    EXPECT_EQ(criterion.conjunction, 0u);
    EXPECT_EQ(criterion.secondOperator, 0u);
    criterion = MakeDateCriterion({1, Date(2013, 1, 1), 1, 0, Date(0, 0, 0)});
    EXPECT_EQ(criterion.conjunction, 1u) << "no second term to check";

    FILETIME noon = LocalTime(2013, 2, 11, 12, 0, 0);
    EXPECT_TRUE(TestDateCriterion(noon, DateCriterion{}));
    // As with sizes, an empty criterion accepts everything and an unknown operator nothing, even
    // with a valid date.
    EXPECT_FALSE(TestDateCriterion(noon, DateCriterion{6, criterion.firstDate, 0, 0, 0}));
    // A time beyond every calendar meets no date.
    DateCriterion any = MakeDateCriterion(ParseDate("> 1/1/1601 | <= 1/1/1601"));
    // The two terms together cover every date, so a FALSE below can only mean that the time gave
    // no date at all.
    EXPECT_TRUE(TestDateCriterion(noon, any));
    FILETIME beyond = {0xFFFFFFFFu, 0xFFFFFFFFu};
    EXPECT_FALSE(TestDateCriterion(beyond, any));
    // The last time there is, shifted east, would leave the range.
    ZoneGuard east("JST-9");
    // This is the largest signed 64-bit tick count; nine hours more would overflow it.
    EXPECT_FALSE(TestDateCriterion(FILETIME{0xFFFFFFFFu, 0x7FFFFFFFu}, any));
}

// Files of every hour around two days, each criterion's hits against find's -newermt, which
// reads its dates in the local time zone: near midnight the local date and the UTC date differ
// east of UTC, and the local one counts.
TEST_F(SearchCriteriaText, DatesCompareAsLocalCalendarDatesAsFindSeesThem) {
    const std::string folder = UniqueTestPath("-dates");
    // The folder must be new: files already in it would turn up in find's answers but not among
    // the names checked below.
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    // 2013-02-09 00:30:30 UTC, then every 90 minutes for five days, as both times of each file
    // (what `touch -d @seconds` sets).
    const int64_t kStart = 1360369830;
    // 80 steps of 5400 seconds make five days. Each time falls 30 seconds past a full or half
    // hour, so none is exactly midnight, where find's strict "newer than" would count the file to
    // the day before.
    for (int i = 0; i < 80; ++i) {
        const std::string path = folder + "/f" + std::to_string(i);
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0) << path;
        const timespec times[2] = {{kStart + i * 5400, 0}, {kStart + i * 5400, 0}};
        // The result is checked only after the close, because a failing ASSERT leaves the test at
        // once and would leak the descriptor.
        const int set = ::futimens(fd, times);
        ::close(fd);
        ASSERT_EQ(set, 0) << path;
    }

    struct Case {
        const char* text;
        // A date given to -newermt means its midnight, so a whole day lies between it and the next
        // date. "> 11/2/2013" therefore asks for files newer than the 12th, and "<= 11/2/2013" for
        // those not newer than the 12th.
        const char* find;
    };
    const Case kCases[] = {
        {"= 11/2/2013", "-newermt 2013-02-11 ! -newermt 2013-02-12"},
        {"< 11/2/2013", "! -newermt 2013-02-11"},
        {"<= 11/2/2013", "! -newermt 2013-02-12"},
        {"> 11/2/2013", "-newermt 2013-02-12"},
        {">= 11/2/2013", "-newermt 2013-02-11"},
        {"= 10/2/2013 | = 12/2/2013", "\\( -newermt 2013-02-10 ! -newermt 2013-02-11 \\) -o "
                                      "\\( -newermt 2013-02-12 ! -newermt 2013-02-13 \\)"},
        {"> 9/2/2013 & <= 11/2/2013", "-newermt 2013-02-10 ! -newermt 2013-02-12"},
    };
    for (const char* zone : {"UTC", "JST-9"}) {
        // The sign in such a zone name is reversed: JST-9 is nine hours ahead of UTC. The guard
        // covers both the find run and the comparisons, which must use the same zone.
        ZoneGuard scope(zone);
        // All cases run in one shell line, each announced by a "#" that no file is named.
        std::string line;
        for (const Case& c : kCases)
            line += std::string("echo '#'; ") + tool::kFind + " '" + folder + "' -type f \\( " +
                    c.find + " \\) -printf '%f\\n'; ";
        std::istringstream output(RunShellLineChecked(line));
        std::vector<std::set<std::string>> expected;
        for (std::string name; std::getline(output, name);) {
            // The mark opens a new set, so a case without hits keeps its place and later sets
            // still match their index.
            if (name == "#")
                expected.emplace_back();
            else if (!expected.empty())
                expected.back().insert(name);
        }
        // The loop below indexes both lists with k, so a missing set must end the test here.
        ASSERT_EQ(expected.size(), std::size(kCases)) << zone;
        for (size_t k = 0; k < std::size(kCases); ++k) {
            DateCriterion criterion = MakeDateCriterion(ParseDate(kCases[k].text));
            std::set<std::string> hits;
            for (int i = 0; i < 80; ++i) {
                std::string name = "f" + std::to_string(i);
                struct stat info;
                ASSERT_EQ(stat((folder + "/" + name).c_str(), &info), 0);
                // Unix time becomes FILETIME ticks of 100 ns: 11644473600 seconds lie between 1601
                // and 1970, and nanoseconds are divided by 100. The time is read back from the
                // file, so both sides judge what the file system stored.
                uint64_t ticks =
                    (static_cast<uint64_t>(info.st_mtim.tv_sec) + 11644473600ull) * 10000000ull +
                    static_cast<uint64_t>(info.st_mtim.tv_nsec) / 100;
                // The low half comes first in FILETIME; the cast to DWORD cuts off the upper 32
                // bits.
                FILETIME time = {static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
                if (TestDateCriterion(time, criterion))
                    hits.insert(name);
            }
            // Two empty sets would agree without proving anything.
            EXPECT_FALSE(expected[k].empty()) << kCases[k].text;
            EXPECT_EQ(hits, expected[k]) << zone << " " << kCases[k].text;
        }
    }
}

// The two days are joined by "or", so the first and last second of each must match, and the
// seconds just outside must not.
TEST_F(SearchCriteriaText, EqualDaysFindEitherLocalDayInEveryZone) {
    for (const char* zone : {"UTC", "JST-9", "EST5EDT"}) {
        ZoneGuard scope(zone);
        DateCriterion criterion = MakeDateCriterion(ParseDate("= 11/2/2013 | = 12/2/2013"));
        struct Case {
            FILETIME time;
            BOOL expected;
        };
        // Built inside the loop so that each zone gets its own instants. In EST5EDT, 23:59:59 on
        // the 10th is already 04:59:59 UTC on the 11th, and a comparison by UTC date would wrongly
        // accept it.
        const Case kCases[] = {
            {LocalTime(2013, 2, 10, 23, 59, 59), FALSE}, {LocalTime(2013, 2, 11, 0, 0, 0), TRUE},
            {LocalTime(2013, 2, 11, 23, 59, 59), TRUE},  {LocalTime(2013, 2, 12, 0, 0, 0), TRUE},
            {LocalTime(2013, 2, 12, 23, 59, 59), TRUE},  {LocalTime(2013, 2, 13, 0, 0, 0), FALSE},
        };
        for (size_t i = 0; i < std::size(kCases); ++i)
            EXPECT_EQ(TestDateCriterion(kCases[i].time, criterion), kCases[i].expected)
                << zone << " case " << i;
    }
}

} // namespace search_criteria_text_test
} // namespace
