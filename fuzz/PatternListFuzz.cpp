// Pattern texts as a user types them: parsing into a list, then the lookups over list and text.
#include "core/PathHelpers.h"
#include "core/StringList.h"
#include "fuzz/FuzzSupport.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    EnsureFuzzSwapStorage();
    // The text up to the first NUL is the pattern text, the rest the name to look up.
    std::string input(reinterpret_cast<const char*>(data), size);
    size_t split = input.find('\0');
    std::string text = input.substr(0, split);
    std::string name = split == std::string::npos ? std::string() : input.substr(split + 1);
    name = name.substr(0, name.find('\0'));

    StringList list;
    list.Init(64, 4);
    int result = ParsePatternList(&list, text.c_str());
    if (result != (list.count > 0 ? 1 : 0))
        std::abort();
    for (int32_t i = 0; i < list.count; ++i) {
        const char* pattern = list.GetAt(i);
        if (list.GetLength(i) < 3 || list.GetLength(i) > 259 || pattern[0] != '*' ||
            pattern[1] != '.' || list.FindNoCase(pattern, -1) != i)
            std::abort();
    }
    const char* extension = GetFileExtension(name.c_str());
    MatchPatternList(&list, extension);
    FindInExtensionList(text.c_str(), extension);
    char first[16];
    // Results are not the target's concern: it looks for faults on every path.
    (void)CopyFirstListItem(first, static_cast<int32_t>(name.size() % sizeof first), text.c_str());
    (void)HasNoForbiddenChars(FORBIDDEN_NAME_CHARACTERS, FORBIDDEN_NAME_CHARACTER_COUNT,
                              name.c_str());
    return 0;
}
