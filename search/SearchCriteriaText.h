// The size, date and attribute criteria of a search: the short texts the user types for them,
// their parsers and formatters, the records they fill, and the tests of a file's size, times and
// attributes against them.
//
// A criterion is one term, or two joined by "&" (both hold) or "|" (either holds); a term is an
// operator and a value: "<= 100KB & > 10", ">= 1/2/2013". Unparsable text leaves the criterion or
// the term unset: nothing is reported.
#pragma once

#include "platform/win32/WinTypes.h"

#include <cstdint>
#include <string>

// Comparison operators of a term.
constexpr uint32_t CRITERION_NONE = 0;
constexpr uint32_t CRITERION_EQUAL = 1;
constexpr uint32_t CRITERION_LESS = 2;
constexpr uint32_t CRITERION_LESS_EQUAL = 3;
constexpr uint32_t CRITERION_GREATER = 4;
constexpr uint32_t CRITERION_GREATER_EQUAL = 5;

// Conjunctions between the two terms (CRITERION_NONE: one term).
constexpr uint32_t CRITERION_AND = 1;
constexpr uint32_t CRITERION_OR = 2;

// Size units: bytes, then powers of 1024.
constexpr uint32_t SIZE_UNIT_B = 0;
constexpr uint32_t SIZE_UNIT_KB = 1;
constexpr uint32_t SIZE_UNIT_MB = 2;
constexpr uint32_t SIZE_UNIT_GB = 3;
constexpr uint32_t SIZE_UNIT_TB = 4;

// Values are in their units as parsed or edited; the search works on bytes
// (SizeCriterionToBytes). A parsed value times its unit always fits in 64 bits.
struct SizeCriterion {
    uint32_t firstOperator;
    uint32_t firstUnit;
    uint64_t firstValue;
    uint32_t conjunction;
    uint32_t secondOperator;
    uint32_t secondUnit;
    uint64_t secondValue;
};

// Local calendar dates (year, month, day; the other members 0).
struct DateEntry {
    uint32_t firstOperator;
    SYSTEMTIME firstDate;
    uint32_t conjunction;
    uint32_t secondOperator;
    SYSTEMTIME secondDate;
};

// Packed dates (year << 9 | month << 5 | day) compare like the dates. Both the criterion's and
// the file's dates are local calendar dates, so "= D" finds the files of local day D in every
// time zone.
struct DateCriterion {
    uint32_t firstOperator;
    uint32_t firstDate;
    uint32_t conjunction;
    uint32_t secondOperator;
    uint32_t secondDate;
};

// A term parser reads the value after an operator at position; term is 0 or 1. It stores the
// term in the record when its value parses and returns the position after what it read.
typedef const char* (*SizeTermParser)(const char* position, int term, uint32_t op,
                                      uint32_t conjunction, SizeCriterion* criterion);
typedef const char* (*DateTermParser)(const char* position, int term, uint32_t op,
                                      uint32_t conjunction, DateEntry* entry);

// Fills up to two terms of the record from text (NUL-terminated); the record is not cleared first.
void ParseCriterionText(const char* text, SizeTermParser parseTerm, SizeCriterion* criterion);
void ParseCriterionText(const char* text, DateTermParser parseTerm, DateEntry* entry);

// A decimal number (64 bits) and an optional unit: B, K, M, G or T, the last four optionally
// followed by B, either case. A number that overflows, alone or times its unit, stores nothing.
const char* ParseSizeTerm(const char* position, int term, uint32_t op, uint32_t conjunction,
                          SizeCriterion* criterion);
// Three numbers in the short-date order, separated by "/" or "\"; a year of 0 stores nothing;
// the date is clamped into 1601-9999 and into its month.
const char* ParseDateTerm(const char* position, int term, uint32_t op, uint32_t conjunction,
                          DateEntry* entry);

// The order of day, month and year in the user's short date ("DMY", "MDY", "YMD"...), read once
// from the locale (LOCALE_SSHORTDATE) and kept; "MDY" when the locale gives no three fields.
const char* GetShortDateOrder();
// The order a short-date picture ("dddd, d/MM/yyyy") gives, as GetShortDateOrder reads it.
void ShortDateOrderFromPicture(const char* picture, char order[4]);
// Replaces the kept order with the one of picture (nullptr: read the locale again on next use).
// Tests and the fuzz target use it to parse in an order the test machine's locale does not have.
void SetShortDatePicture(const char* picture);

void AppendCompareOperator(std::string& text, uint32_t op);
void AppendSizeUnit(std::string& text, uint32_t unit);
void AppendNumber(std::string& text, uint64_t value);
// Day, month and year in the short-date order, separated by "/", without leading zeros.
void AppendDate(std::string& text, const SYSTEMTIME& date);

// The text forms, which parse back into the same records: empty without a first operator.
void FormatSizeCriterionText(std::string& text, const SizeCriterion& criterion);
void FormatDateEntryText(std::string& text, const DateEntry& entry);

// The bytes of one unit (1 for an unknown unit).
uint64_t GetSizeUnitBytes(uint32_t unit);
// Multiplies the set terms' values by their units, in place. A term whose product would not fit
// in 64 bits (only a record that did not come from the parser has one) is cleared: FALSE then.
BOOL SizeCriterionToBytes(SizeCriterion* criterion);
// A 64-bit file size against a criterion in bytes; TRUE without a first operator.
BOOL TestSizeCriterion(uint64_t size, const SizeCriterion& criterion);

// Attribute texts: "+" and "-" set the sign of the letters after them (d directory, h hidden,
// r read-only, s system, either case); other characters are ignored. A letter given with both
// signs drops out of both masks.
void ParseAttributeText(const char* text, uint32_t* required, uint32_t* excluded);
// "+" and each letter of required, then "-" and each of excluded, in the order d, h, r, s.
// FALSE when memory runs out.
[[nodiscard]] BOOL FormatAttributeText(std::string& text, uint32_t required, uint32_t excluded);

// Copies the operators and packs the dates; a date that is no calendar date clears its term.
DateCriterion MakeDateCriterion(const DateEntry& entry);
// The file time's local calendar date against the criterion; TRUE without a first operator.
BOOL TestDateCriterion(const FILETIME& fileTime, const DateCriterion& criterion);
