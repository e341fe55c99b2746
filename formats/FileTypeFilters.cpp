/*
 * Builds the lists of file types that the open and save dialogs offer. BuildFileFilters walks a
 * constant table, keeps the formats whose mask fits the request, and appends two strings for each
 * to the caller's list, description first and pattern second. Strings are looked up by id through
 * the source that the application supplies, and a missing one costs only its own entry.
 */
#include "formats/FileTypeFilters.h"

#include "core/AppServices.h"
#include "core/StringList.h"
#include "platform/win32/WinError.h"

#include <cstring>
#include <new>
#include <string>

// The last column combines FILTER_MASK_ bits: 0x1B for bmp is bilevel, grey, palette and RGB (1 +
// 2 + 8 + 16). Rows with 0x00FF0000 can only be read, so a request for a kind of image passes them
// over.
const FileTypeFilterRow FileTypeFilterTable[FILE_TYPE_FILTER_ROWS] = {
    {"abr", 186, 187, 0x00FF0000}, {"ani", 176, 177, 0x00FF0000}, {"bmp", 116, 117, 0x0000001B},
    {"cut", 178, 179, 0x0000000A}, {"dds", 194, 195, 0x00FF0000}, {"emf", 160, 161, 0x00FF0000},
    {"gif", 126, 127, 0x0000000B}, {"ico", 149, 150, 0x00FF0000}, {"iff", 190, 191, 0x00FF0000},
    {"jp2", 188, 189, 0xC0000112}, {"jpg", 118, 119, 0x00000032}, {"msp", 164, 165, 0x00000001},
    {"pcd", 196, 197, 0x00FF0000}, {"pcx", 120, 121, 0x0000001B}, {"pic", 180, 181, 0x00000010},
    {"pix", 162, 163, 0x00000012}, {"png", 128, 129, 0xC000011B}, {"pnm", 166, 167, 0x00000013},
    {"psd", 501, 502, 0x00FF0000}, {"psp", 503, 504, 0x00FF0000}, {"ras", 168, 169, 0x0000011B},
    {"raw", 192, 193, 0x00FF0000}, {"rle", 174, 175, 0x0000011A}, {"sgi", 170, 171, 0xC0000112},
    {"tga", 122, 123, 0x0000001A}, {"tif", 124, 125, 0xC000017B}, {"wbmp", 172, 173, 0x00000001},
    {"xbm", 182, 183, 0x00000001}, {"xpm", 184, 185, 0x00FF0000},
};

namespace {

constexpr uint32_t kNoMemory = ERROR_NOT_ENOUGH_MEMORY;
// Description and pattern strings are cut to this many characters.
constexpr size_t kFilterTextMax = 79;

bool LoadFilterText(uint32_t id, std::string& text) {
    AppStringSource source = GetAppStringSource();
    const char* found = source != nullptr ? source(id) : nullptr;
    if (found == nullptr)
        return false;
    // Looks one character past the limit, so that a text of exactly 79 can be told from a longer
    // one.
    text.assign(found, strnlen(found, kFilterTextMax + 1));
    if (text.size() > kFilterTextMax) {
        // Cut back to the last whole entry: a pattern list cut inside an entry could end in a
        // bare "*", which would offer every file as this type.
        size_t end = text.rfind(';', kFilterTextMax);
        // Drops the separator too. A text without any ';', such as a description, is simply cut at
        // 79.
        text.resize(end != std::string::npos ? end : kFilterTextMax);
    }
    return true;
}

// Adds both strings or neither, since readers of the list rely on the two alternating.
bool AppendBoth(StringList* list, const std::string& description, const std::string& pattern) {
    if (list->Insert(-1, description.c_str()) < 0)
        return false;
    if (list->Insert(-1, pattern.c_str()) < 0) {
        // Takes back the description just added, which is the last element.
        list->Remove(list->count - 1);
        return false;
    }
    return true;
}

} // namespace

uint32_t BuildFileFilters(StringList* list, uint32_t mask, int withAll) {
    std::string joined;
    try {
        for (const FileTypeFilterRow& row : FileTypeFilterTable) {
            // Depth and alpha are demands on top of the kind: a request with either bit drops each
            // format that lacks it.
            if ((mask & FILTER_MASK_16_BITS) && !(row.mask & FILTER_MASK_16_BITS))
                continue;
            if ((mask & FILTER_MASK_ALPHA) && !(row.mask & FILTER_MASK_ALPHA))
                continue;
            // The two top bits are masked out, so sharing only those is not enough. For
            // 0x40000010, 16-bit RGB, png (0xC000011B) leaves 0x10 and stays.
            if ((row.mask & mask & 0x3FFFFFFFu) == 0)
                continue;
            std::string description, pattern;
            if (!LoadFilterText(row.descriptionId, description) ||
                !LoadFilterText(row.patternId, pattern))
                continue;
            if (!AppendBoth(list, description, pattern))
                return kNoMemory;
            if (!joined.empty())
                joined += ';';
            // Joined only after the pair is in the list, so the "all images" pattern matches what
            // is offered.
            joined += pattern;
        }
        if (!withAll)
            return 0;
        std::string text, pattern;
        if (LoadFilterText(IDS_FILTER_ALL_IMAGES_TEXT, text) && !AppendBoth(list, text, joined))
            return kNoMemory;
        if (LoadFilterText(IDS_FILTER_ALL_FILES_TEXT, text) &&
            LoadFilterText(IDS_FILTER_ALL_FILES_PATTERN_TEXT, pattern) &&
            !AppendBoth(list, text, pattern))
            return kNoMemory;
    } catch (const std::bad_alloc&) {
        // Pairs appended before memory ran out stay in the list.
        return kNoMemory;
    }
    return 0;
}
