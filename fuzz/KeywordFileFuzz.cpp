// The user's keyword file: a file that is accepted gives keywords that, written again, read back
// as the same keywords; adding the text to a set never stores an empty or duplicate keyword.
#include "core/AnsiText.h"
#include "core/SortedStringSet.h"
#include "metadata/KeywordFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text;
    if (!ParseKeywordFile(data, size, &text))
        return 0;
    CSortedStringSet set;
    InsertKeywords(&set, text.c_str(), nullptr);
    int32_t count = 0;
    const uintptr_t* items = set.GetItems(&count);
    for (int32_t i = 0; i < count; ++i) {
        const char* keyword = reinterpret_cast<const char*>(items[i]);
        if (keyword[0] == 0 || std::strpbrk(keyword, ";,") != nullptr)
            std::abort();
        if (i > 0 && CompareAnsiNoCase(reinterpret_cast<const char*>(items[i - 1]), keyword) >= 0)
            std::abort();
    }
    const std::vector<uint8_t> written = BuildKeywordFile(set);
    std::string again;
    if (written.empty() || !ParseKeywordFile(written.data(), written.size(), &again)) {
        // Only an empty set makes a file too short to be read back.
        if (count != 0)
            std::abort();
        return 0;
    }
    if (again != JoinKeywords(set, ';'))
        std::abort();
    return 0;
}
