// The texts a user types as a search's criteria: sizes, dates and attributes. The first byte
// picks the short-date order (the locale's is fixed per process); the rest is the text. Every
// record parsed must hold only values its fields allow, and its text form must parse back into
// the same record; the tests of file sizes and times must answer for any record.
#include "browser/SearchCriteriaText.h"
#include "fuzz/FuzzSupport.h"
#include "platform/win32/WinFile.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

bool SameSize(const SizeCriterion& a, const SizeCriterion& b) {
    return a.firstOperator == b.firstOperator && a.firstUnit == b.firstUnit &&
           a.firstValue == b.firstValue && a.conjunction == b.conjunction &&
           a.secondOperator == b.secondOperator && a.secondUnit == b.secondUnit &&
           a.secondValue == b.secondValue;
}

bool SameDate(const SYSTEMTIME& a, const SYSTEMTIME& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

bool SameEntry(const DateEntry& a, const DateEntry& b) {
    return a.firstOperator == b.firstOperator && SameDate(a.firstDate, b.firstDate) &&
           a.conjunction == b.conjunction && a.secondOperator == b.secondOperator &&
           SameDate(a.secondDate, b.secondDate);
}

bool ValidOperator(uint32_t op) {
    return op >= 1 && op <= 5;
}

void CheckSizeTerm(uint32_t op, uint32_t unit, uint64_t value) {
    FuzzCheck(ValidOperator(op) && unit <= SIZE_UNIT_TB);
    FuzzCheck(value <= UINT64_MAX / GetSizeUnitBytes(unit));
}

void CheckSize(const char* text, uint64_t fileSize) {
    SizeCriterion criterion = {};
    ParseCriterionText(text, ParseSizeTerm, &criterion);
    if (criterion.firstOperator != CRITERION_NONE)
        CheckSizeTerm(criterion.firstOperator, criterion.firstUnit, criterion.firstValue);
    if (criterion.secondOperator != CRITERION_NONE) {
        FuzzCheck(criterion.conjunction == CRITERION_AND || criterion.conjunction == CRITERION_OR);
        CheckSizeTerm(criterion.secondOperator, criterion.secondUnit, criterion.secondValue);
    } else {
        FuzzCheck(criterion.conjunction == CRITERION_NONE);
    }
    // A second term whose first failed has no text of its own.
    if (criterion.firstOperator != CRITERION_NONE) {
        std::string formatted;
        FormatSizeCriterionText(formatted, criterion);
        SizeCriterion again = {};
        ParseCriterionText(formatted.c_str(), ParseSizeTerm, &again);
        FuzzCheck(SameSize(again, criterion));
    }
    SizeCriterion bytes = criterion;
    FuzzCheck(SizeCriterionToBytes(&bytes));
    (void)TestSizeCriterion(fileSize, bytes);
}

void CheckDate(const SYSTEMTIME& date) {
    FuzzCheck(date.wYear >= 1601 && date.wYear <= 9999);
    FuzzCheck(date.wMonth >= 1 && date.wMonth <= 12 && date.wDay >= 1 && date.wDay <= 31);
    FuzzCheck(date.wDayOfWeek == 0 && date.wHour == 0 && date.wMinute == 0 && date.wSecond == 0 &&
              date.wMilliseconds == 0);
}

void CheckDates(const char* text, uint64_t fileTime) {
    DateEntry entry = {};
    ParseCriterionText(text, ParseDateTerm, &entry);
    if (entry.firstOperator != CRITERION_NONE) {
        FuzzCheck(ValidOperator(entry.firstOperator));
        CheckDate(entry.firstDate);
    }
    if (entry.secondOperator != CRITERION_NONE) {
        FuzzCheck(ValidOperator(entry.secondOperator));
        FuzzCheck(entry.conjunction == CRITERION_AND || entry.conjunction == CRITERION_OR);
        CheckDate(entry.secondDate);
    }
    // The parser's dates are all calendar dates: none is dropped.
    DateCriterion criterion = MakeDateCriterion(entry);
    FuzzCheck(criterion.firstOperator == entry.firstOperator);
    FuzzCheck(criterion.secondOperator == entry.secondOperator);
    if (entry.firstOperator != CRITERION_NONE) {
        std::string formatted;
        FormatDateEntryText(formatted, entry);
        DateEntry again = {};
        ParseCriterionText(formatted.c_str(), ParseDateTerm, &again);
        FuzzCheck(SameEntry(again, entry));
    }
    FILETIME time = {static_cast<DWORD>(fileTime), static_cast<DWORD>(fileTime >> 32)};
    (void)TestDateCriterion(time, criterion);
}

void CheckAttributes(const char* text) {
    uint32_t required = 0, excluded = 0;
    ParseAttributeText(text, &required, &excluded);
    const uint32_t known = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN |
                           FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_SYSTEM;
    FuzzCheck((required & excluded) == 0 && (required & ~known) == 0 && (excluded & ~known) == 0);
    std::string formatted;
    FuzzCheck(FormatAttributeText(formatted, required, excluded) != FALSE);
    uint32_t requiredAgain = 0, excludedAgain = 0;
    ParseAttributeText(formatted.c_str(), &requiredAgain, &excludedAgain);
    FuzzCheck(requiredAgain == required && excludedAgain == excluded);
}

void CheckPicture(const char* text) {
    char order[4] = {};
    ShortDateOrderFromPicture(text, order);
    FuzzCheck(order[3] == '\0' && std::strchr(order, 'D') != nullptr &&
              std::strchr(order, 'M') != nullptr && std::strchr(order, 'Y') != nullptr);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    static const char* const kPictures[] = {"dd/MM/yyyy", "M/d/yyyy", "yyyy-MM-dd"};
    SetShortDatePicture(kPictures[data[0] % 3]);
    // The texts are NUL-terminated: the first NUL ends them.
    std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    text.resize(std::strlen(text.c_str()));
    uint64_t number = 0;
    std::memcpy(&number, data, size < sizeof number ? size : sizeof number);
    CheckSize(text.c_str(), number);
    CheckDates(text.c_str(), number);
    CheckAttributes(text.c_str());
    CheckPicture(text.c_str());
    return 0;
}
