/*
 * Finds a file name that is not taken by counting upwards. Each round of MakeUniqueFileName joins
 * the base with the counter's digits, has BuildTargetPath make the full path and looks for an
 * entry of that name. The counter belongs to the caller and keeps its place between calls, so a
 * series goes on where it stopped. Nothing is created here, so a name found is not reserved.
 */
#include "core/UniqueFileName.h"

#include "core/CheckedAlloc.h"
#include "core/PathHelpers.h"
#include "platform/win32/WinError.h"
#include "platform/win32/WinFolder.h"

#include <cstring>
#include <string>

namespace {

constexpr uint32_t kNoMemory = ERROR_NOT_ENOUGH_MEMORY;
constexpr int32_t kCounterEnd = 0x7FFFFFFF;

// Digits come out lowest first and are then turned round: 26 in radix 16 gives 'a', then '1',
// hence "1a". The longest case, 32 binary digits, fits with its NUL, and 0 gives "0".
void FormatCounter(char* out, uint32_t value, int radix) {
    char digits[40];
    int count = 0;
    do {
        uint32_t digit = value % static_cast<uint32_t>(radix);
        digits[count++] = static_cast<char>(digit < 10 ? '0' + digit : 'a' + digit - 10);
        value /= static_cast<uint32_t>(radix);
    } while (value != 0);
    for (int i = 0; i < count; ++i)
        out[i] = digits[count - 1 - i];
    out[count] = '\0';
}

bool NameExists(const char* path) {
    WIN32_FIND_DATA data;
    HANDLE find = FindFirstFile(path, &data);
    if (find == INVALID_HANDLE_VALUE)
        return false;
    FindClose(find);
    return true;
}

} // namespace

uint32_t MakeUniqueFileName(char* path, const char* folder, const char* baseName, int32_t* counter,
                            const char* extension, int radix) {
    if (path == nullptr || folder == nullptr || baseName == nullptr || counter == nullptr ||
        radix < 2 || radix > 36)
        return ERROR_INVALID_PARAMETER;
    path[0] = '\0';
    return CatchNoMemory(kNoMemory, [&]() -> uint32_t {
        std::string base(baseName, strnlen(baseName, MAX_PATH));
        size_t dot = base.rfind('.');
        if (dot != std::string::npos)
            base.erase(dot);
        // Stopping below the limit keeps the increment from overflowing.
        while (*counter < kCounterEnd) {
            std::string name = base;
            // With the base "img", a counter of -5 tries "img", then "img1"; 0 tries "img", then
            // "img2"; 5 starts at "img5".
            if (*counter <= 0) {
                *counter = *counter < 0 ? 0 : 1;
            } else {
                char digits[40];
                FormatCounter(digits, static_cast<uint32_t>(*counter), radix);
                name += digits;
            }
            ++*counter;
            std::string candidate;
            int built = BuildTargetPath(candidate, folder, name.c_str(), 0, extension, 1);
            if (built != 0)
                return static_cast<uint32_t>(built);
            if (candidate.size() >= static_cast<size_t>(MAX_PATH))
                return ERROR_FILENAME_EXCED_RANGE;
            if (!NameExists(candidate.c_str())) {
                std::memcpy(path, candidate.c_str(), candidate.size() + 1);
                return 0;
            }
        }
        return ERROR_FILE_EXISTS;
    });
}
