/*
 * Loads and saves fill patterns as fixed-size files, building or checking the whole file in a
 * local buffer.
 */
#include "editing/PatternFile.h"

#include "editing/FileBytes.h"

#include <cstring>

namespace {

constexpr char kMagic[4] = {'T', 'A', 'P', 'G'};

} // namespace

int LoadPatternFile(const char* path, uint8_t* pattern) {
    if (pattern == nullptr)
        return 0;
    uint8_t bytes[PATTERN_FILE_BYTES];
    // A longer file is not a pattern with something after it: it is not ours.
    if (ReadFileBytes(path, bytes, sizeof bytes, 1) == 0 ||
        std::memcmp(bytes, kMagic, sizeof kMagic) != 0)
        return 0;
    // Copied only after both checks have passed; bytes 4 to 7, the version, are skipped.
    std::memcpy(pattern, bytes + 8, PATTERN_BYTES);
    return 1;
}

int SavePatternFile(const char* path, const uint8_t* pattern) {
    if (pattern == nullptr)
        return 0;
    uint8_t bytes[PATTERN_FILE_BYTES];
    std::memcpy(bytes, kMagic, sizeof kMagic);
    // Lowest byte first on any host: version 1 is stored as 1, 0, 0, 0.
    for (int i = 0; i < 4; ++i)
        bytes[4 + i] = static_cast<uint8_t>(PATTERN_FILE_VERSION >> (8 * i));
    std::memcpy(bytes + 8, pattern, PATTERN_BYTES);
    return WriteFileBytes(path, bytes, sizeof bytes);
}
