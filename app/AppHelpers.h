// Services of the application object that many parts share: unique file names, the temporary
// folder, registry strings and the file-type filters of the open and save dialogs.
#pragma once

#include "platform/win32/WinRegistry.h"

#include <cstddef>
#include <cstdint>
#include <string>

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
// not load drops its row. 0, or 8 when memory runs out.
[[nodiscard]] uint32_t BuildFileFilters(StringList* list, uint32_t mask, int withAll);

// Writes "<folder>/<base><counter in radix>.<extension>" into path (MAX_PATH bytes) for the
// first name that does not exist; the base is taken up to its last '.'. A counter below 1
// tries the bare name first (then continues at 1 for a negative counter, at 2 for 0). The
// counter is left after the name used. 0; 80 when the counter runs out; 206 when a name does not
// fit; 87 for a null argument or a radix outside 2..36.
[[nodiscard]] uint32_t MakeUniqueFileName(char* path, const char* folder, const char* baseName,
                                          int32_t* counter, const char* extension, int radix);

// The fixed drives, one character each in order, NUL-terminated (out holds 27 bytes); their
// count. Linux has no drive letters: the file system root is the one fixed drive, written "/".
int ListFixedDrives(char* out);

// The temporary folder of this user when the settings name none: "TSRTemp" in the session's
// runtime folder ($XDG_RUNTIME_DIR) when that is the user's own, else "TSRTemp-<user id>" in the
// system's temporary folder ($TMPDIR, else /tmp). Not created here.
std::string DefaultTempFolder();

// The temporary folder that holds the program's own temporary files: a folder named "TSRTemp"
// inside the chosen one (the chosen folder itself when it already ends in that name, or in the
// default's "TSRTemp-<user id>"), created with its parents and kept to this user
// (PrepareOwnFolder). When the chosen text is empty, relative or the folder cannot be made this
// user's own, the default folder, not created here. The output is empty only when even that does
// not fit.
void MakeTempFolderPath(char* out, size_t size, const char* chosen);

// A heap (malloc) copy of a REG_SZ value of an open key, NUL-terminated whatever was stored;
// null when it is missing, not REG_SZ, empty or unreadable. The caller frees it.
char* ReadRegistryString(HKEY key, const char* valueName);
// Writes text as REG_SZ (its length + 1 bytes) when all three are given; the registry's code.
[[nodiscard]] LONG WriteRegistryString(HKEY key, const char* valueName, const char* text);
