#include "app/AppHelpers.h"

#include "app/OwnFolder.h"
#include "core/AnsiText.h"
#include "core/AppServices.h"
#include "core/CheckedAlloc.h"
#include "core/PathHelpers.h"
#include "core/StringList.h"
#include "platform/win32/WinError.h"
#include "platform/win32/WinFolder.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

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
constexpr int32_t kCounterEnd = 0x7FFFFFFF;
constexpr char kTempFolderName[] = "TSRTemp";

bool LoadFilterText(uint32_t id, std::string& text) {
    AppStringSource source = GetAppStringSource();
    const char* found = source != nullptr ? source(id) : nullptr;
    if (found == nullptr)
        return false;
    text.assign(found, strnlen(found, kFilterTextMax + 1));
    if (text.size() > kFilterTextMax) {
        // Cut back to the last whole entry: a pattern list cut inside an entry could end in a
        // bare "*", which would offer every file as this type.
        size_t end = text.rfind(';', kFilterTextMax);
        text.resize(end != std::string::npos ? end : kFilterTextMax);
    }
    return true;
}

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

bool AppendBoth(StringList* list, const std::string& description, const std::string& pattern) {
    if (list->Insert(-1, description.c_str()) < 0)
        return false;
    if (list->Insert(-1, pattern.c_str()) < 0) {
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
            if ((mask & FILTER_MASK_16_BITS) && !(row.mask & FILTER_MASK_16_BITS))
                continue;
            if ((mask & FILTER_MASK_ALPHA) && !(row.mask & FILTER_MASK_ALPHA))
                continue;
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
        return kNoMemory;
    }
    return 0;
}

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
        while (*counter < kCounterEnd) {
            std::string name = base;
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

int ListFixedDrives(char* out) {
    if (out == nullptr)
        return 0;
    out[0] = '/';
    out[1] = '\0';
    return 1;
}

std::string DefaultTempFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // The session's runtime folder is the user's alone, as a Windows user's %TEMP% is; one
    // inherited from another user (su without a login) is not used.
    if (runtime != nullptr && runtime[0] == '/' && IsOwnPrivateFolder(runtime)) {
        std::string folder = runtime;
        if (folder.back() != '/')
            folder += '/';
        return folder + kTempFolderName;
    }
    // A folder shared by every user: the user id keeps each user's name apart, so that one
    // user's folder never stands in the way of another's.
    const char* tmp = std::getenv("TMPDIR");
    std::string folder = tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp";
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    if (folder != "/")
        folder += '/';
    return folder + kTempFolderName + "-" + std::to_string(::geteuid());
}

void MakeTempFolderPath(char* out, size_t size, const char* chosen) {
    if (out == nullptr || size == 0)
        return;
    out[0] = '\0';
    // Without memory for the names the path stays empty, which the caller takes as no folder.
    CatchNoMemory(0, [&] {
        const std::string fallback = DefaultTempFolder();
        std::string path;
        // Only an absolute folder is taken: a relative one would land wherever the program was
        // started from.
        if (chosen != nullptr && chosen[0] == '/') {
            std::string text = chosen;
            while (text.size() > 1 && text.back() == '/')
                text.pop_back();
            size_t slash = text.rfind('/');
            std::string last = text.substr(slash + 1);
            // The default folder comes back as the stored setting, also from a session that had
            // no runtime folder: it stays itself.
            const std::string own =
                std::string(kTempFolderName) + "-" + std::to_string(::geteuid());
            if (CompareAnsiNoCase(last.c_str(), kTempFolderName) == 0 || last == own)
                path = text;
            else
                path = text + (text.back() == '/' ? "" : "/") + kTempFolderName;
        }
        if (!path.empty() && path.size() < size && PrepareOwnFolder(path, nullptr) == 0) {
            std::memcpy(out, path.c_str(), path.size() + 1);
            return 0;
        }
        if (fallback.size() < size)
            std::memcpy(out, fallback.c_str(), fallback.size() + 1);
        return 0;
    });
}

char* ReadRegistryString(HKEY key, const char* valueName) {
    if (key == nullptr || valueName == nullptr)
        return nullptr;
    DWORD type = REG_NONE;
    DWORD size = 0;
    if (RegQueryValueEx(key, valueName, nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
        type != REG_SZ || size == 0)
        return nullptr;
    auto* text = static_cast<char*>(std::malloc(static_cast<size_t>(size) + 1));
    if (text == nullptr)
        return nullptr;
    DWORD got = size;
    if (RegQueryValueEx(key, valueName, nullptr, &type, reinterpret_cast<BYTE*>(text), &got) !=
            ERROR_SUCCESS ||
        type != REG_SZ) {
        std::free(text);
        return nullptr;
    }
    // A stored value need not end in a NUL.
    text[got] = '\0';
    if (text[0] == '\0') {
        std::free(text);
        return nullptr;
    }
    return text;
}

LONG WriteRegistryString(HKEY key, const char* valueName, const char* text) {
    if (key == nullptr || valueName == nullptr || text == nullptr)
        return ERROR_INVALID_PARAMETER;
    return RegSetValueEx(key, valueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                         static_cast<DWORD>(std::strlen(text) + 1));
}
