#include "app/Settings.h"

#include "app/AppHelpers.h"
#include "core/CheckedAlloc.h"
#include "core/FolderWalk.h"
#include "core/UserDataPath.h"
#include "platform/win32/WinError.h"
#include "platform/win32/WinModule.h"
#include "platform/win32/WinRegistry.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

char g_snapFolder[MAX_PATH];
char g_snapFile[MAX_PATH];

namespace {

constexpr char kSection[] = "Settings";
constexpr char kPreferences[] = "Preferences";
// The preferences record is a few hundred bytes; a huge value is not ours to read.
constexpr DWORD kPreferencesLimit = 65536;

// Copies text into a MAX_PATH buffer, cut to fit and always terminated.
void CopyText(char* out, const char* text) {
    std::snprintf(out, MAX_PATH, "%s", text != nullptr ? text : "");
}

void ReadText(HKEY key, const char* name, char* out) {
    char* text = ReadRegistryString(key, name);
    // A value longer than the buffer is no value of ours: as if missing.
    if (text != nullptr && std::strlen(text) < static_cast<size_t>(MAX_PATH))
        CopyText(out, text);
    else
        out[0] = '\0';
    std::free(text);
}

// The name in the executable's folder; the bare name when that folder is not known.
void BesideExecutable(char* out, const char* name) {
    char path[MAX_PATH];
    DWORD length = GetModuleFileName(nullptr, path, MAX_PATH);
    const char* slash = length > 0 && length < static_cast<DWORD>(MAX_PATH)
                            ? static_cast<const char*>(::memrchr(path, '/', length))
                            : nullptr;
    const int folder = slash != nullptr ? static_cast<int>(slash - path + 1) : 0;
    std::snprintf(out, MAX_PATH, "%.*s%s", folder, path, name);
}

} // namespace

void DefaultFolder(const char* name, char* out) {
    // The user's own data folder, whoever runs the program: the program's folder is not the
    // user's to write, even where the user (root) could.
    if (GetUserDataPath(out, MAX_PATH, "Tessaro/Orvalix", name) != 0)
        out[0] = '\0';
}

namespace {

// Earlier versions stored the folder beside the executable as the default: that value is no
// choice of the user's and gives way to the default.
bool IsFolderBesideExecutable(const char* folder, const char* name) {
    char beside[MAX_PATH];
    BesideExecutable(beside, name);
    size_t length = std::strlen(folder);
    while (length > 1 && folder[length - 1] == '/')
        --length;
    return std::strlen(beside) == length && std::strncmp(beside, folder, length) == 0;
}

// A folder read from the store, created; the default folder of the fallback name when it is
// empty or cannot be made.
void ReadFolder(HKEY key, const char* name, const char* fallback, char* out) {
    ReadText(key, name, out);
    if (out[0] == '\0' || IsFolderBesideExecutable(out, fallback) ||
        CreateDirectoryTree(out, nullptr) != 0)
        DefaultFolder(fallback, out);
}

// The base name of captures must stay a name: a path would put capture files outside the
// snapshot folder.
void SanitiseFileName(char* name) {
    if (std::strchr(name, '/') != nullptr || std::strcmp(name, ".") == 0 ||
        std::strcmp(name, "..") == 0)
        name[0] = '\0';
}

// The swap file always lives in the program's private temporary folder; the drive byte is kept
// as read for the preferences page, and a new record names the file system root.
constexpr char kDefaultSwapDrive = '/';

} // namespace

AppSettings::AppSettings() : prefs(DefaultAppPreferences(kDefaultSwapDrive)) {
    filterHistory.Init(256, 8);
}

void SettingsKeyPath(const AppSettings* settings, char* path, size_t size) {
    std::snprintf(path, size, "Software\\%s\\Orvalix\\%s", settings->registryCompany, kSection);
}

void LoadSettings(AppSettings* s, FramePreferences* frame) {
    HKEY key = nullptr;
    char keyPath[160];
    SettingsKeyPath(s, keyPath, sizeof keyPath);
    if (s->registryCompany[0] == '\0' ||
        RegOpenKeyEx(HKEY_CURRENT_USER, keyPath, 0, KEY_READ, &key) != ERROR_SUCCESS) {
        DefaultFolder("Scan", s->scanFolder);
        DefaultFolder("Snap", g_snapFolder);
        MakeTempFolderPath(s->tempFolder, MAX_PATH, "");
        return;
    }
    ReadText(key, "SourceFolder", s->sourceFolder);
    ReadText(key, "TargetFolder", s->targetFolder);
    ReadText(key, "SnapFile", g_snapFile);
    SanitiseFileName(g_snapFile);
    ReadText(key, "NameTemplate", s->nameTemplate);
    ReadText(key, "ScanSource", s->scanSource);
    ReadFolder(key, "ScanFolder", "Scan", s->scanFolder);
    ReadFolder(key, "SnapFolder", "Snap", g_snapFolder);
    char chosen[MAX_PATH];
    ReadText(key, "TempFolder", chosen);
    MakeTempFolderPath(s->tempFolder, MAX_PATH, chosen);

    s->filterHistory.Clear();
    for (int n = 1; n <= FILTER_HISTORY_MAX; ++n) {
        char name[16];
        std::snprintf(name, sizeof name, "Filter%d", n);
        char* text = ReadRegistryString(key, name);
        if (text != nullptr)
            s->filterHistory.Insert(-1, text);
        std::free(text);
    }

    DWORD type = REG_NONE;
    DWORD size = 0;
    if (RegQueryValueEx(key, kPreferences, nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
        size > PREFERENCES_HEADER_SIZE && size <= kPreferencesLimit) {
        CheckedBuffer<uint8_t> bytes;
        DWORD got = size;
        if (bytes.Allocate(size) &&
            RegQueryValueEx(key, kPreferences, nullptr, &type, bytes.data(), &got) == ERROR_SUCCESS)
            // A damaged record leaves the defaults in place.
            (void)ReadPreferencesRecord(bytes.data(), got, &s->prefs, frame);
    }
    RegCloseKey(key);
}

void ReadStoredTempFolder(const AppSettings* s, char* out, size_t size) {
    char chosen[MAX_PATH] = {};
    HKEY key = nullptr;
    char keyPath[160];
    SettingsKeyPath(s, keyPath, sizeof keyPath);
    if (s->registryCompany[0] != '\0' &&
        RegOpenKeyEx(HKEY_CURRENT_USER, keyPath, 0, KEY_READ, &key) == ERROR_SUCCESS) {
        ReadText(key, "TempFolder", chosen);
        RegCloseKey(key);
    }
    MakeTempFolderPath(out, size, chosen);
}

void SaveSettings(const AppSettings* s, const FramePreferences* frame) {
    if (s->registryCompany[0] == '\0')
        return;
    HKEY key = nullptr;
    char keyPath[160];
    SettingsKeyPath(s, keyPath, sizeof keyPath);
    if (RegCreateKeyEx(HKEY_CURRENT_USER, keyPath, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                       nullptr) != ERROR_SUCCESS)
        return;
    // Each value stands alone: one that cannot be written keeps what it held, and the others
    // are saved all the same.
    (void)WriteRegistryString(key, "SourceFolder", s->sourceFolder);
    (void)WriteRegistryString(key, "TargetFolder", s->targetFolder);
    (void)WriteRegistryString(key, "ScanFolder", s->scanFolder);
    (void)WriteRegistryString(key, "SnapFolder", g_snapFolder);
    (void)WriteRegistryString(key, "TempFolder", s->tempFolder);
    (void)WriteRegistryString(key, "SnapFile", g_snapFile);
    (void)WriteRegistryString(key, "NameTemplate", s->nameTemplate);
    (void)WriteRegistryString(key, "ScanSource", s->scanSource);

    int saved = 0;
    for (int i = 0; i < s->filterHistory.count && i < FILTER_HISTORY_MAX; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "Filter%d", i + 1);
        (void)WriteRegistryString(key, name, s->filterHistory.GetAt(i));
        ++saved;
    }
    // Entries a longer history left behind would come back at the next start.
    for (int n = saved + 1; n <= FILTER_HISTORY_MAX; ++n) {
        char name[16];
        std::snprintf(name, sizeof name, "Filter%d", n);
        (void)RegDeleteValue(key, name);
    }

    std::vector<uint8_t> record;
    if (BuildPreferencesRecord(s->prefs, frame, record))
        (void)RegSetValueEx(key, kPreferences, 0, REG_BINARY, record.data(),
                            static_cast<DWORD>(record.size()));
    RegCloseKey(key);
}
