/*
 * Turns typed size, date and attribute conditions into records, writes records back as text, and
 * tests a file's values against them. ParseTerms finds the operators and the conjunction and hands
 * each value to a term parser, which writes its term into the record only once the value is
 * accepted. Before testing, SizeCriterionToBytes multiplies sizes out and MakeDateCriterion packs
 * dates, so both tests come down to integer comparisons in TestTerms. Date parsing and formatting
 * share one kept day-month-year order, guarded by a mutex and read from the locale on first use.
 */
#include "search/SearchCriteriaText.h"

#include "platform/win32/WinFile.h"
#include "platform/win32/WinTime.h"

#include <mutex>
#include <new>

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// Stops at the terminating NUL as well, since NUL is not a blank, so it cannot run past the text.
const char* SkipBlanks(const char* p) {
    while (IsBlank(*p))
        ++p;
    return p;
}

bool IsCriteriaDigit(char c) {
    return c >= '0' && c <= '9';
}

bool IsOperatorStart(char c) {
    return c == '=' || c == '<' || c == '>';
}

// Reads "=", "<", "<=", ">" or ">=" at p (which holds one of = < >) and steps past it.
uint32_t ReadOperator(const char*& p) {
    char c = *p++;
    if (c == '=')
        return CRITERION_EQUAL;
    // Only "<" and ">" get here, so "==" is read as "=" and the second "=" is left for the term
    // parser.
    bool orEqual = *p == '=';
    if (orEqual)
        ++p;
    if (c == '<')
        return orEqual ? CRITERION_LESS_EQUAL : CRITERION_LESS;
    return orEqual ? CRITERION_GREATER_EQUAL : CRITERION_GREATER;
}

// The grammar shared by size and date criteria; parseTerm reads one term's value.
template <class Record>
void ParseTerms(const char* text,
                const char* (*parseTerm)(const char*, int, uint32_t, uint32_t, Record*),
                Record* record) {
    if (text == nullptr || parseTerm == nullptr || record == nullptr)
        return;
    // Anything before the first operator is skipped: "size > 5" is read from the ">". A text
    // without an operator leaves the record untouched.
    const char* p = text;
    while (*p != '\0' && !IsOperatorStart(*p))
        ++p;
    if (*p == '\0')
        return;
    uint32_t op = ReadOperator(p);
    // The parser's return value is where the search for a conjunction goes on, so it must point
    // into the same text, at the latest at its NUL.
    p = parseTerm(p, 0, op, CRITERION_NONE, record);
    if (*p == '\0')
        return;
    p = SkipBlanks(p);
    uint32_t conjunction;
    if (*p == '&')
        conjunction = CRITERION_AND;
    else if (*p == '|')
        conjunction = CRITERION_OR;
    else
        return;
    p = SkipBlanks(p + 1);
    // A conjunction without an operator after it is dropped: "> 5 & 10" keeps only "> 5". The
    // conjunction is not in the record yet, because the parser of the second term stores it.
    if (!IsOperatorStart(*p))
        return;
    op = ReadOperator(p);
    // The returned position is not used, so whatever follows the second term is ignored.
    parseTerm(p, 1, op, conjunction, record);
}

// A decimal number of at least one digit; overflow is noted, the digits are still consumed.
bool ReadNumber(const char*& p, uint64_t& value, bool& overflow) {
    // Without a digit, value and overflow are left as they were, so a caller that reads them
    // anyway must set them beforehand, as ParseDateTerm does.
    if (!IsCriteriaDigit(*p))
        return false;
    value = 0;
    overflow = false;
    for (; IsCriteriaDigit(*p); ++p) {
        uint64_t digit = static_cast<uint64_t>(*p - '0');
        // Tests before multiplying, so the sum cannot wrap. With 1844674407370955161 read so far,
        // a 5 still fits and gives the largest 64-bit value, while a 6 overflows. Once set,
        // overflow stays set, and value is then no longer meaningful.
        if (value > (UINT64_MAX - digit) / 10)
            overflow = true;
        else
            value = value * 10 + digit;
    }
    return true;
}

// Returns -1 for a character that is no unit, which is why the result is a signed int although the
// units are unsigned.
int SizeUnitOfLetter(char c) {
    switch (c) {
    case 'B':
    case 'b':
        return SIZE_UNIT_B;
    case 'K':
    case 'k':
        return SIZE_UNIT_KB;
    case 'M':
    case 'm':
        return SIZE_UNIT_MB;
    case 'G':
    case 'g':
        return SIZE_UNIT_GB;
    case 'T':
    case 't':
        return SIZE_UNIT_TB;
    default:
        return -1;
    }
}

// Divides the limit instead of multiplying the value, which could wrap. For terabytes the limit is
// 16777215: one more would be exactly 2 to the 64th bytes.
bool FitsInBytes(uint64_t value, uint32_t unit) {
    return value <= UINT64_MAX / GetSizeUnitBytes(unit);
}

bool IsLeapYear(unsigned year) {
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

// The month must be 1 to 12, because it indexes the table directly; both callers clamp or check it
// first.
unsigned DaysInMonth(unsigned year, unsigned month) {
    static const unsigned kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month == 2 && IsLeapYear(year))
        return 29;
    return kDays[month - 1];
}

// The kept short-date order; the lock serves the first reading and the test override, which may
// come from any thread.
std::mutex g_shortDateOrderLock;
// False makes the next GetShortDateOrder read the locale. Both this flag and the order below are
// accessed with the lock held.
bool g_shortDateOrderKnown = false;
char g_shortDateOrder[4] = "MDY";

// The day takes the low 5 bits and the month the 4 above them, so the numbers sort as the dates
// do: 31 January 2013 gives 1030719 and 1 February 2013 gives 1030721. The time of day is left
// out.
uint32_t PackDate(const SYSTEMTIME& date) {
    return static_cast<uint32_t>(date.wYear) << 9 | static_cast<uint32_t>(date.wMonth) << 5 |
           date.wDay;
}

// Packs the date when it is a calendar date the file times can hold.
bool PackCalendarDate(const SYSTEMTIME& date, uint32_t* packed) {
    // Only the date is carried over, so leftover time fields in the caller's record play no part
    // in the check.
    SYSTEMTIME midnight = {date.wYear, date.wMonth, 0, date.wDay, 0, 0, 0, 0};
    FILETIME check;
    // The conversion would roll 30 February over into March.
    if (date.wMonth < 1 || date.wMonth > 12 || date.wDay > DaysInMonth(date.wYear, date.wMonth) ||
        !SystemTimeToFileTime(&midnight, &check))
        return false;
    *packed = PackDate(midnight);
    return true;
}

// An unset or unknown operator gives FALSE, so the callers must deal with an unset first term
// before they get here.
BOOL Compare(uint64_t value, uint32_t op, uint64_t operand) {
    switch (op) {
    case CRITERION_EQUAL:
        return value == operand;
    case CRITERION_LESS:
        return value < operand;
    case CRITERION_LESS_EQUAL:
        return value <= operand;
    case CRITERION_GREATER:
        return value > operand;
    case CRITERION_GREATER_EQUAL:
        return value >= operand;
    default:
        return FALSE;
    }
}

// The rule both size and date criteria follow: the second term counts only with a conjunction
// and an operator; "|" joins by OR, any other conjunction by AND.
BOOL TestTerms(uint64_t value, uint32_t firstOperator, uint64_t first, uint32_t conjunction,
               uint32_t secondOperator, uint64_t second) {
    BOOL result = Compare(value, firstOperator, first);
    if (conjunction == CRITERION_NONE || secondOperator == CRITERION_NONE)
        return result;
    BOOL secondResult = Compare(value, secondOperator, second);
    if (conjunction == CRITERION_OR)
        return result || secondResult;
    return result && secondResult;
}

void AppendConjunction(std::string& text, uint32_t conjunction) {
    text += conjunction == CRITERION_OR ? " | " : " & ";
}

} // namespace

void ParseCriterionText(const char* text, SizeTermParser parseTerm, SizeCriterion* criterion) {
    ParseTerms(text, parseTerm, criterion);
}

void ParseCriterionText(const char* text, DateTermParser parseTerm, DateEntry* entry) {
    ParseTerms(text, parseTerm, entry);
}

const char* ParseSizeTerm(const char* position, int term, uint32_t op, uint32_t conjunction,
                          SizeCriterion* criterion) {
    // Traced on "100KB & > 10" for the first term: 100 is read, "K" gives kilobytes, the "B" is
    // stepped over, the blank after it confirms the unit, and the position returned is at " & >
    // 10".
    const char* p = SkipBlanks(position);
    uint64_t value;
    bool overflow;
    // No number at all: returning the end of the text makes ParseTerms stop, so "> x & < 5" sets
    // neither term.
    if (!ReadNumber(p, value, overflow))
        return p + std::char_traits<char>::length(p);
    p = SkipBlanks(p);
    uint32_t unit = SIZE_UNIT_B;
    int letterUnit = SizeUnitOfLetter(*p);
    if (letterUnit >= 0) {
        const char* after = p + 1;
        // Plain "B" takes no second "B", so only the larger units have a two-letter form.
        if (letterUnit != SIZE_UNIT_B && (*after == 'B' || *after == 'b'))
            ++after;
        // "5 KBX" is five bytes followed by something else, not kilobytes.
        if (*after == '\0' || IsBlank(*after) || *after == '&' || *after == '|')
            unit = static_cast<uint32_t>(letterUnit);
        p = after;
    }
    // The digits and the unit have been consumed by now, so a first term that is too large is
    // skipped while ParseTerms can still find the conjunction behind it.
    if (overflow || !FitsInBytes(value, unit))
        return p;
    if (term == 0) {
        criterion->firstOperator = op;
        criterion->firstUnit = unit;
        criterion->firstValue = value;
    } else {
        // The conjunction is stored together with the second term, so a second term that fails to
        // parse does not leave a lone conjunction behind.
        criterion->secondValue = value;
        criterion->conjunction = conjunction;
        criterion->secondOperator = op;
        criterion->secondUnit = unit;
    }
    return p;
}

const char* ParseDateTerm(const char* position, int term, uint32_t op, uint32_t conjunction,
                          DateEntry* entry) {
    // In the order "MDY", "2/31/2013" is read as month 2, day 31, year 2013 and stored as 28
    // February 2013.
    const char* order = GetShortDateOrder();
    // Anything above the largest year the clamps keep will do as a ceiling.
    constexpr uint64_t kCeiling = 100000;
    uint64_t day = 0, month = 0, year = 0;
    const char* p = position;
    for (int field = 0; field < 3; ++field) {
        p = SkipBlanks(p);
        uint64_t value = 0;
        bool overflow = false;
        // After an overflow the value is only part of what was typed and could look like a small
        // number. Replacing it with the ceiling makes the clamps below choose their upper limit.
        if (ReadNumber(p, value, overflow) && (overflow || value > kCeiling))
            value = kCeiling;
        switch (order[field]) {
        case 'D':
            day = value;
            break;
        case 'M':
            month = value;
            break;
        default:
            year = value;
            break;
        }
        // Skips what is left of the field but stops at a conjunction without consuming it. The
        // remaining fields then read as 0, and ParseTerms still finds the "&" or "|".
        while (*p != '\0' && *p != '/' && *p != '\\' && *p != '&' && *p != '|')
            ++p;
        if (*p == '/' || *p == '\\')
            ++p;
    }
    // A missing day or month becomes 1 below, but a missing year stores nothing. In the order
    // "YMD", "2013" alone therefore means 1 January 2013.
    if (year == 0)
        return p;
    // The year and month must be settled before the day, whose limit depends on both. Two-digit
    // years are not expanded: 13 becomes 1601.
    year = year < 1601 ? 1601 : year > 9999 ? 9999 : year;
    month = month == 0 ? 1 : month > 12 ? 12 : month;
    uint64_t lastDay = DaysInMonth(static_cast<unsigned>(year), static_cast<unsigned>(month));
    day = day == 0 ? 1 : day > lastDay ? lastDay : day;
    SYSTEMTIME date = {
        static_cast<WORD>(year), static_cast<WORD>(month), 0, static_cast<WORD>(day), 0, 0, 0, 0};
    if (term == 0) {
        entry->firstOperator = op;
        entry->firstDate = date;
    } else {
        entry->conjunction = conjunction;
        entry->secondOperator = op;
        entry->secondDate = date;
    }
    return p;
}

// Notes the first run of each field's letters: "dddd, d/MM/yyyy" skips the weekday, then finds d,
// MM and yyyy and gives "DMY". The letter case matters for month and year, so "m" and "Y" are
// passed over like separators.
void ShortDateOrderFromPicture(const char* picture, char order[4]) {
    int count = 0;
    bool seenDay = false, seenMonth = false, seenYear = false;
    const char* p = picture != nullptr ? picture : "";
    // Only the first 40 characters count, as only they fit the locale's buffer.
    const char* end = p + std::char_traits<char>::length(p);
    if (end - p > 40)
        end = p + 40;
    while (p < end && count <= 3) {
        char c = *p;
        const char* run = p;
        if (c == 'd' || c == 'D') {
            while (p < end && (*p == 'd' || *p == 'D'))
                ++p;
            // A run of three or four is the weekday's name, not the day of the month.
            if (p - run <= 2 && !seenDay) {
                seenDay = true;
                if (count < 3)
                    order[count] = 'D';
                ++count;
            }
        } else if (c == 'M' || c == 'y') {
            while (p < end && *p == c)
                ++p;
            // A reference, so that setting it below marks whichever of the two fields this run
            // stands for.
            bool& seen = c == 'M' ? seenMonth : seenYear;
            if (!seen) {
                seen = true;
                if (count < 3)
                    order[count] = c == 'M' ? 'M' : 'Y';
                ++count;
            }
        } else {
            ++p;
        }
    }
    // A picture that lacks a field, such as "d/M", may have filled part of the order already, so
    // all three letters are overwritten.
    if (count != 3) {
        order[0] = 'M';
        order[1] = 'D';
        order[2] = 'Y';
    }
    order[3] = '\0';
}

const char* GetShortDateOrder() {
    std::lock_guard<std::mutex> guard(g_shortDateOrderLock);
    if (!g_shortDateOrderKnown) {
        char picture[41];
        // A failed call is treated as an empty picture, which gives "MDY". That result is kept
        // too, so the locale is not asked again until SetShortDatePicture(nullptr).
        if (GetLocaleInfo(LOCALE_USER_DEFAULT, LOCALE_SSHORTDATE, picture, 40) == 0)
            picture[0] = '\0';
        ShortDateOrderFromPicture(picture, g_shortDateOrder);
        g_shortDateOrderKnown = true;
    }
    return g_shortDateOrder;
}

void SetShortDatePicture(const char* picture) {
    std::lock_guard<std::mutex> guard(g_shortDateOrderLock);
    // Only the flag is cleared; the old letters stay in place until the next GetShortDateOrder
    // replaces them.
    if (picture == nullptr) {
        g_shortDateOrderKnown = false;
        return;
    }
    ShortDateOrderFromPicture(picture, g_shortDateOrder);
    g_shortDateOrderKnown = true;
}

void AppendCompareOperator(std::string& text, uint32_t op) {
    // Indexed by the CRITERION_ operator values, so the order of the symbols must follow those
    // constants. An unknown operator appends nothing.
    static const char* const kSymbols[] = {"", "=", "<", "<=", ">", ">="};
    if (op <= CRITERION_GREATER_EQUAL)
        text += kSymbols[op];
}

void AppendSizeUnit(std::string& text, uint32_t unit) {
    static const char* const kUnits[] = {"B", "KB", "MB", "GB", "TB"};
    text += unit <= SIZE_UNIT_TB ? kUnits[unit] : "B";
}

void AppendNumber(std::string& text, uint64_t value) {
    text += std::to_string(value);
}

// Under "DMY", 2 January 2013 becomes "2/1/2013". ParseDateTerm reads that back correctly only
// while the same order is in force.
void AppendDate(std::string& text, const SYSTEMTIME& date) {
    const char* order = GetShortDateOrder();
    for (int field = 0; field < 3; ++field) {
        if (field > 0)
            text += '/';
        WORD value = order[field] == 'D'   ? date.wDay
                     : order[field] == 'M' ? date.wMonth
                                           : date.wYear;
        AppendNumber(text, value);
    }
}

// A record of at most 100 kilobytes and more than 10 bytes gives "<= 100KB & > 10B". The unit is
// written even for bytes.
void FormatSizeCriterionText(std::string& text, const SizeCriterion& criterion) {
    text.clear();
    if (criterion.firstOperator == CRITERION_NONE)
        return;
    AppendCompareOperator(text, criterion.firstOperator);
    text += ' ';
    AppendNumber(text, criterion.firstValue);
    AppendSizeUnit(text, criterion.firstUnit);
    if (criterion.conjunction == CRITERION_NONE || criterion.secondOperator == CRITERION_NONE)
        return;
    AppendConjunction(text, criterion.conjunction);
    AppendCompareOperator(text, criterion.secondOperator);
    text += ' ';
    AppendNumber(text, criterion.secondValue);
    AppendSizeUnit(text, criterion.secondUnit);
}

void FormatDateEntryText(std::string& text, const DateEntry& entry) {
    text.clear();
    if (entry.firstOperator == CRITERION_NONE)
        return;
    AppendCompareOperator(text, entry.firstOperator);
    text += ' ';
    AppendDate(text, entry.firstDate);
    if (entry.conjunction == CRITERION_NONE || entry.secondOperator == CRITERION_NONE)
        return;
    AppendConjunction(text, entry.conjunction);
    AppendCompareOperator(text, entry.secondOperator);
    text += ' ';
    AppendDate(text, entry.secondDate);
}

uint64_t GetSizeUnitBytes(uint32_t unit) {
    // Each unit shifts by 10 more bits: megabytes give 1 << 20, or 1048576. The 1 has to be 64
    // bits wide, since terabytes shift by 40.
    return unit >= SIZE_UNIT_KB && unit <= SIZE_UNIT_TB ? uint64_t{1} << (10 * unit) : 1;
}

// Each converted term has its unit reset to bytes, so a second call multiplies by 1 and changes
// nothing.
BOOL SizeCriterionToBytes(SizeCriterion* criterion) {
    BOOL fits = TRUE;
    if (criterion->firstOperator != CRITERION_NONE) {
        if (FitsInBytes(criterion->firstValue, criterion->firstUnit)) {
            criterion->firstValue *= GetSizeUnitBytes(criterion->firstUnit);
        } else {
            criterion->firstOperator = CRITERION_NONE;
            criterion->firstValue = 0;
            fits = FALSE;
        }
        criterion->firstUnit = SIZE_UNIT_B;
    }
    if (criterion->conjunction != CRITERION_NONE && criterion->secondOperator != CRITERION_NONE) {
        if (FitsInBytes(criterion->secondValue, criterion->secondUnit)) {
            criterion->secondValue *= GetSizeUnitBytes(criterion->secondUnit);
        } else {
            // The conjunction goes with the term, which leaves a criterion of the first term
            // alone.
            criterion->conjunction = CRITERION_NONE;
            criterion->secondOperator = CRITERION_NONE;
            criterion->secondValue = 0;
            fits = FALSE;
        }
        criterion->secondUnit = SIZE_UNIT_B;
    }
    return fits;
}

BOOL TestSizeCriterion(uint64_t size, const SizeCriterion& criterion) {
    // An unset first term lets every size through, whatever the second term holds.
    if (criterion.firstOperator == CRITERION_NONE)
        return TRUE;
    return TestTerms(size, criterion.firstOperator, criterion.firstValue, criterion.conjunction,
                     criterion.secondOperator, criterion.secondValue);
}

void ParseAttributeText(const char* text, uint32_t* required, uint32_t* excluded) {
    // Letters before any sign count as "+". Both masks are gathered over the whole text before
    // conflicts are removed: "+dh-h" requires the directory attribute and excludes nothing,
    // because h appears with both signs.
    uint32_t plus = 0, minus = 0;
    bool negative = false;
    for (const char* p = text != nullptr ? text : ""; *p != '\0'; ++p) {
        // Stays 0 for signs and ignored characters, so the OR after the switch then changes
        // neither mask.
        uint32_t bit = 0;
        switch (*p) {
        case '+':
            negative = false;
            break;
        case '-':
            negative = true;
            break;
        case 'd':
        case 'D':
            bit = FILE_ATTRIBUTE_DIRECTORY;
            break;
        case 'h':
        case 'H':
            bit = FILE_ATTRIBUTE_HIDDEN;
            break;
        case 'r':
        case 'R':
            bit = FILE_ATTRIBUTE_READONLY;
            break;
        case 's':
        case 'S':
            bit = FILE_ATTRIBUTE_SYSTEM;
            break;
        default:
            break;
        }
        (negative ? minus : plus) |= bit;
    }
    *required = plus & ~minus;
    *excluded = minus & ~plus;
}

// The sign is repeated for each letter: hidden and read-only required with system excluded gives
// "+h+r-s". Bits without a letter in the table are left out, as are those set in both masks.
BOOL FormatAttributeText(std::string& text, uint32_t required, uint32_t excluded) {
    static const struct {
        uint32_t bit;
        char letter;
    } kLetters[] = {{FILE_ATTRIBUTE_DIRECTORY, 'd'},
                    {FILE_ATTRIBUTE_HIDDEN, 'h'},
                    {FILE_ATTRIBUTE_READONLY, 'r'},
                    {FILE_ATTRIBUTE_SYSTEM, 's'}};
    try {
        std::string out;
        for (const auto& letter : kLetters)
            if ((required & letter.bit) != 0 && (excluded & letter.bit) == 0)
                out += {'+', letter.letter};
        for (const auto& letter : kLetters)
            if ((excluded & letter.bit) != 0 && (required & letter.bit) == 0)
                out += {'-', letter.letter};
        // The result is built aside and moved in only when complete, so the caller's text is
        // unchanged when memory runs out.
        text = std::move(out);
    } catch (const std::bad_alloc&) {
        return FALSE;
    }
    return TRUE;
}

DateCriterion MakeDateCriterion(const DateEntry& entry) {
    // The packed dates start at 0 and are filled only for terms that are set and hold a calendar
    // date.
    DateCriterion criterion = {entry.firstOperator, 0, entry.conjunction, entry.secondOperator, 0};
    if (criterion.firstOperator != CRITERION_NONE &&
        !PackCalendarDate(entry.firstDate, &criterion.firstDate))
        criterion.firstOperator = CRITERION_NONE;
    // The second date is looked at only when the term counts, so an unused one may hold anything.
    if (criterion.conjunction != CRITERION_NONE && criterion.secondOperator != CRITERION_NONE &&
        !PackCalendarDate(entry.secondDate, &criterion.secondDate)) {
        criterion.conjunction = CRITERION_NONE;
        criterion.secondOperator = CRITERION_NONE;
    }
    return criterion;
}

// The conversion to local time comes before the date is taken: a file written at 23:30 UTC belongs
// to the next day in a zone one hour ahead. As the packed date has no time of day, "=" matches the
// whole day.
BOOL TestDateCriterion(const FILETIME& fileTime, const DateCriterion& criterion) {
    if (criterion.firstOperator == CRITERION_NONE)
        return TRUE;
    FILETIME local;
    SYSTEMTIME date;
    // A time no calendar holds meets no date.
    if (!FileTimeToLocalFileTime(&fileTime, &local) || !FileTimeToSystemTime(&local, &date))
        return FALSE;
    return TestTerms(PackDate(date), criterion.firstOperator, criterion.firstDate,
                     criterion.conjunction, criterion.secondOperator, criterion.secondDate);
}
