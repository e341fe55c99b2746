// The file-type filters of the open and save dialogs: the image formats with the kinds of image
// each can store, and the (description, pattern) pairs built from the program's string table.
#pragma once

#include <cstdint>

struct StringList;

// One image format that the open dialogs offer: its description and pattern strings, the kinds
// of image it can store (FILTER_MASK_ bits) and the extension the open-as command hands over.
struct FileTypeFilterRow {
    const char* extension;
    uint32_t descriptionId;
    uint32_t patternId;
    uint32_t mask;
};

constexpr int FILE_TYPE_FILTER_ROWS = 29;
extern const FileTypeFilterRow FileTypeFilterTable[FILE_TYPE_FILTER_ROWS];

constexpr uint32_t FILTER_MASK_BILEVEL = 1u << 0;
constexpr uint32_t FILTER_MASK_GREY = 1u << 1;
constexpr uint32_t FILTER_MASK_PALETTE = 1u << 3;
constexpr uint32_t FILTER_MASK_RGB = 1u << 4;
constexpr uint32_t FILTER_MASK_CMYK = 1u << 5;
constexpr uint32_t FILTER_MASK_LAB = 1u << 6;
constexpr uint32_t FILTER_MASK_RGB_ALPHA = 1u << 8;
constexpr uint32_t FILTER_MASK_READ_ONLY = 0x00FF0000u;
constexpr uint32_t FILTER_MASK_16_BITS = 1u << 30;
constexpr uint32_t FILTER_MASK_ALPHA = 1u << 31;
// What the open dialog asks for: every format.
constexpr uint32_t FILTER_MASK_ALL_FORMATS = 0x3FFFFFFFu;

// The strings of the "all images" entry and of the "all files" pair.
constexpr uint32_t IDS_FILTER_ALL_IMAGES_TEXT = 130;
constexpr uint32_t IDS_FILTER_ALL_FILES_TEXT = 131;
constexpr uint32_t IDS_FILTER_ALL_FILES_PATTERN_TEXT = 132;

// Appends (description, pattern) pairs for the formats that can store what mask asks for, in
// table order, from the program's string table; with withAll, then the "all images" entry whose
// pattern joins every pattern appended with ';', and the "all files" pair. A string that does
// not load drops its row. 0, or ERROR_NOT_ENOUGH_MEMORY when memory runs out.
[[nodiscard]] uint32_t BuildFileFilters(StringList* list, uint32_t mask, int withAll);
