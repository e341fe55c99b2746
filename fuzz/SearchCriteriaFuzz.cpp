// The texts a user types as a search's criteria: sizes, dates, attributes and folder lists, and
// the text search that looks for a content text. The first byte picks the short-date order (the
// locale's is fixed per process) and the search's options; the rest is the text. Every record
// parsed must hold only values its fields allow, and its text form must parse back into the same
// record; the tests of file sizes and times must answer for any record. A folder list keeps only
// absolute folders, none twice, none inside another when sub-folders are walked. The text search
// must find what a plain comparison at every position finds, also across its reads: the text's
// first line is the needle, the rest the data, after a run of one filler byte that ends just
// before a read boundary.
#include "fuzz/FuzzSupport.h"
#include "platform/win32/WinFile.h"
#include "search/Search.h"
#include "search/SearchCriteria.h"
#include "search/SearchCriteriaText.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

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

void CheckFolderList(const char* text, BOOL includeSubfolders) {
    char* list = ParseFolderList(text, includeSubfolders);
    if (list == nullptr)
        return;
    std::vector<std::string> folders;
    for (const char* folder = list; *folder != '\0'; folder += std::strlen(folder) + 1)
        folders.emplace_back(folder);
    std::free(list);
    FuzzCheck(!folders.empty());
    for (size_t i = 0; i < folders.size(); ++i) {
        const std::string& folder = folders[i];
        FuzzCheck(folder[0] == '/' && (folder == "/" || folder.back() != '/'));
        FuzzCheck(folder.find('|') == std::string::npos);
        for (size_t j = 0; j < i; ++j) {
            int relation = ComparePaths(folders[j].c_str(), folder.c_str());
            FuzzCheck(relation != 0);
            if (includeSubfolders)
                FuzzCheck(relation == -1);
        }
    }
}

// The data the search reads: filler bytes, then the text.
template <typename Unit> struct FuzzText {
    std::vector<Unit> text;
    size_t fillerCount;
    Unit filler;
    size_t position = 0;

    size_t Size() const { return fillerCount + text.size(); }
    Unit At(size_t i) const { return i < fillerCount ? filler : text[i - fillerCount]; }
};

template <typename Unit>
uint32_t ReadFuzzText(void* context, void* buffer, uint32_t wanted, uint32_t* got) {
    auto* source = static_cast<FuzzText<Unit>*>(context);
    auto* out = static_cast<Unit*>(buffer);
    size_t count = std::min<size_t>(wanted, source->Size() - source->position);
    size_t fill = source->position < source->fillerCount
                      ? std::min(count, source->fillerCount - source->position)
                      : 0;
    std::fill(out, out + fill, source->filler);
    if (count > fill)
        std::memcpy(out + fill,
                    source->text.data() + (source->position + fill - source->fillerCount),
                    (count - fill) * sizeof(Unit));
    source->position += count;
    *got = static_cast<uint32_t>(count);
    return 0;
}

template <typename Unit> bool IsWord(Unit unit) {
    return unit < 256 && std::isalnum(static_cast<int>(unit)) != 0;
}

template <typename Unit> Unit Fold(Unit unit) {
    return unit >= 'A' && unit <= 'Z' ? static_cast<Unit>(unit + 32) : unit;
}

template <typename Unit>
bool MatchesAt(const FuzzText<Unit>& data, const std::vector<Unit>& needle, size_t start,
               bool matchCase, bool wholeWords) {
    size_t length = needle.size();
    for (size_t j = 0; j < length; ++j) {
        Unit unit = data.At(start + j);
        if ((matchCase ? unit : Fold(unit)) != needle[j])
            return false;
    }
    if (!wholeWords)
        return true;
    Unit before = start == 0 ? Unit(' ') : data.At(start - 1);
    if (IsWord(before) && IsWord(data.At(start)))
        return false;
    size_t after = start + length;
    return after == data.Size() || !IsWord(data.At(after - 1)) || !IsWord(data.At(after));
}

// Whether a plain comparison finds the needle. Inside the filler every start but the first and
// those near its end sees the same units around it, so the second start stands for them all.
template <typename Unit>
bool ReferenceFind(const FuzzText<Unit>& data, const std::vector<Unit>& needle, bool matchCase,
                   bool wholeWords) {
    size_t length = needle.size();
    size_t size = data.Size();
    if (length > size)
        return false;
    std::vector<size_t> starts = {0, 1};
    size_t nearEnd = data.fillerCount > length + 1 ? data.fillerCount - length - 1 : 0;
    for (size_t start = nearEnd; start + length <= size; ++start)
        starts.push_back(start);
    for (size_t start : starts)
        if (start + length <= size && MatchesAt(data, needle, start, matchCase, wholeWords))
            return true;
    return false;
}

template <typename Unit>
void CheckSearch(const std::vector<Unit>& needle, const std::vector<Unit>& text, Unit filler,
                 size_t fillerCount, bool matchCase, bool wholeWords) {
    // One record for every input, as a search keeps its buffer from file to file.
    static SearchCriteria criteria;
    criteria.matchCase = matchCase ? TRUE : FALSE;
    criteria.wholeWords = wholeWords ? TRUE : FALSE;
    FuzzText<Unit> data = {text, fillerCount, filler};
    bool found = false;
    uint32_t result;
    if constexpr (sizeof(Unit) == 1)
        result = SearchText(reinterpret_cast<const char*>(needle.data()),
                            static_cast<int32_t>(needle.size()), &criteria, ReadFuzzText<Unit>,
                            &data, &found);
    else
        result = SearchText16(reinterpret_cast<const WCHAR*>(needle.data()),
                              static_cast<int32_t>(needle.size()), &criteria, ReadFuzzText<Unit>,
                              &data, &found);
    FuzzCheck(result == 0);
    FuzzCheck(found == ReferenceFind(data, needle, matchCase, wholeWords));
}

void CheckSearches(const std::string& text, uint8_t options, uint8_t offset) {
    size_t newline = text.find('\n');
    if (newline == std::string::npos || newline == 0 || newline > 256)
        return;
    const bool matchCase = (options & 4) != 0;
    const bool wholeWords = (options & 8) != 0;
    static const char kFillers[] = {'\0', ' ', 'a', 'A'};
    const char filler = kFillers[(options >> 5) & 3];
    // Reads are long: most inputs stay within the first.
    const size_t fillerCount =
        filler == '\0' || (options & 0x80) == 0
            ? 0
            : ((offset & 0x80) != 0 ? 2 : 1) * SEARCH_READ_UNITS - (offset & 0x7F);
    // The needle comes lowered when the case does not count, as the search pane gives it.
    std::vector<uint8_t> needle(text.begin(), text.begin() + static_cast<ptrdiff_t>(newline));
    if (!matchCase)
        for (uint8_t& unit : needle)
            unit = Fold(unit);
    std::vector<uint8_t> rest(text.begin() + static_cast<ptrdiff_t>(newline) + 1, text.end());
    CheckSearch<uint8_t>(needle, rest, static_cast<uint8_t>(filler), fillerCount, matchCase,
                         wholeWords);
    // The same as 16-bit units, the top bytes moved above 255, where nothing is a letter.
    auto widen = [](uint8_t byte) {
        return static_cast<uint16_t>(byte >= 0xF0 ? 0x100 | byte : byte);
    };
    std::vector<uint16_t> needle16, rest16;
    for (uint8_t byte : needle)
        needle16.push_back(widen(byte));
    for (uint8_t byte : rest)
        rest16.push_back(widen(byte));
    CheckSearch<uint16_t>(needle16, rest16, static_cast<uint16_t>(filler), fillerCount, matchCase,
                          wholeWords);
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
    CheckFolderList(text.c_str(), (data[0] & 16) != 0 ? TRUE : FALSE);
    CheckSearches(text, data[0], data[size - 1]);
    return 0;
}
