#include "app/AppHelpers.h"

#include "app/OwnFolder.h"
#include "core/AnsiText.h"
#include "core/CheckedAlloc.h"
#include "platform/win32/WinError.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

constexpr char kTempFolderName[] = "TSRTemp";

} // namespace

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
