#include "app/Wallpaper.h"

#include "core/UserDataPath.h"
#include "platform/win32/ChildProcess.h"
#include "platform/win32/WinError.h"
#include "platform/win32/WinOleMime.h"
#include "platform/win32/WinRegistry.h"

#include <cstdlib>
#include <cstring>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

constexpr const char* kGnomeSchema = "org.gnome.desktop.background";
constexpr const char* kXfceChannel = "xfce4-desktop";
constexpr const char* kXfceDefaultImage = "/backdrop/screen0/monitor0/workspace0/last-image";
// The whole command, every tool it runs and the wait for each included, ends by then: the tools
// run on the interface thread, and a hung settings daemon must not hold the window for long. A
// tool still running then is killed and counts as failed.
constexpr int64_t kCommandDeadlineMs = 3000;

bool OnPath(const char* tool) {
    const char* path = std::getenv("PATH");
    if (path == nullptr)
        return false;
    std::string_view rest(path);
    while (!rest.empty()) {
        const size_t colon = rest.find(':');
        std::string folder(rest.substr(0, colon));
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
        if (folder.empty())
            continue;
        const std::string candidate = folder + "/" + tool;
        struct stat info;
        if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            ::access(candidate.c_str(), X_OK) == 0)
            return true;
    }
    return false;
}

// Runs the tool with its arguments (no shell) within the command's deadline, its output into
// output when given; true when it ended with status 0 in time.
bool RunTool(const CDeadline& deadline, const std::vector<std::string>& arguments,
             std::string* output = nullptr) {
    ChildRun run = RunChild(arguments, deadline);
    if (output != nullptr)
        *output = std::move(run.output);
    return run.Succeeded();
}

std::string Trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    return text;
}

// A string value as gsettings prints it: quoted, with backslash escapes.
std::string GVariantString(const std::string& printed) {
    std::string text = Trimmed(printed);
    if (text.size() < 2 || (text.front() != '\'' && text.front() != '"') ||
        text.back() != text.front())
        return text;
    std::string value;
    for (size_t i = 1; i + 1 < text.size(); ++i) {
        if (text[i] == '\\' && i + 2 < text.size())
            ++i;
        value.push_back(text[i]);
    }
    return value;
}

std::string PathFromFileUri(const std::string& uri) {
    std::string paths;
    if (ParseUriList(uri.data(), uri.size(), paths) == 0)
        return std::string();
    return std::string(paths.c_str());
}

struct Previous {
    bool known = false;
    std::string path;
    int style = WALLPAPER_CENTER;
};

std::vector<std::string> Gsettings(const char* verb, const char* key) {
    return {"gsettings", verb, kGnomeSchema, key};
}

Previous GnomePrevious(const CDeadline& deadline) {
    Previous previous;
    std::string uri, options;
    if (!RunTool(deadline, Gsettings("get", "picture-uri"), &uri))
        return previous;
    previous.known = true;
    previous.path = PathFromFileUri(GVariantString(uri));
    if (RunTool(deadline, Gsettings("get", "picture-options"), &options)) {
        const std::string option = GVariantString(options);
        previous.style = option == "wallpaper"   ? WALLPAPER_TILE
                         : option == "stretched" ? WALLPAPER_STRETCH
                                                 : WALLPAPER_CENTER;
    }
    return previous;
}

bool SetGnome(const CDeadline& deadline, const char* path, int style) {
    // The URI escapes every byte outside the unreserved ones, so quoting it makes a plain
    // GVariant string whatever the path holds.
    const std::string value = *path == '\0' ? "''" : "'" + FileUriFromPath(path) + "'";
    const char* option = style == WALLPAPER_TILE      ? "'wallpaper'"
                         : style == WALLPAPER_STRETCH ? "'stretched'"
                                                      : "'centered'";
    std::vector<std::string> set = Gsettings("set", "picture-options");
    set.push_back(option);
    if (!RunTool(deadline, set))
        return false;
    set = Gsettings("set", "picture-uri");
    set.push_back(value);
    if (!RunTool(deadline, set))
        return false;
    // Older schemas have no dark-style picture; the light one is then all there is.
    set = Gsettings("set", "picture-uri-dark");
    set.push_back(value);
    RunTool(deadline, set);
    return true;
}

// The image properties of XFCE's desktop, one per monitor and workspace.
std::vector<std::string> XfceImageProperties(const CDeadline& deadline) {
    std::vector<std::string> properties;
    std::string listed;
    if (RunTool(deadline, {"xfconf-query", "-c", kXfceChannel, "-l"}, &listed)) {
        size_t start = 0;
        while (start < listed.size()) {
            size_t end = listed.find('\n', start);
            if (end == std::string::npos)
                end = listed.size();
            const std::string line = Trimmed(listed.substr(start, end - start));
            static const std::string kSuffix = "/last-image";
            if (line.size() > kSuffix.size() &&
                line.compare(line.size() - kSuffix.size(), kSuffix.size(), kSuffix) == 0)
                properties.push_back(line);
            start = end + 1;
        }
    }
    if (properties.empty())
        properties.push_back(kXfceDefaultImage);
    return properties;
}

std::string XfceStyleProperty(const std::string& imageProperty) {
    return imageProperty.substr(0, imageProperty.rfind('/')) + "/image-style";
}

Previous XfcePrevious(const CDeadline& deadline, const std::string& property) {
    Previous previous;
    std::string shown, style;
    if (!RunTool(deadline, {"xfconf-query", "-c", kXfceChannel, "-p", property}, &shown))
        return previous;
    previous.known = true;
    previous.path = Trimmed(shown);
    if (RunTool(deadline, {"xfconf-query", "-c", kXfceChannel, "-p", XfceStyleProperty(property)},
                &style)) {
        // XFCE's styles: 1 centred, 2 tiled, 3 stretched, 4 scaled, 5 zoomed.
        const std::string value = Trimmed(style);
        previous.style = value == "2"   ? WALLPAPER_TILE
                         : value == "3" ? WALLPAPER_STRETCH
                                        : WALLPAPER_CENTER;
    }
    return previous;
}

bool SetXfce(const CDeadline& deadline, const std::vector<std::string>& properties,
             const char* path, int style) {
    const char* xfceStyle = style == WALLPAPER_TILE ? "2" : style == WALLPAPER_STRETCH ? "3" : "1";
    bool told = false;
    for (const std::string& property : properties) {
        if (!RunTool(deadline, {"xfconf-query", "-c", kXfceChannel, "-p", property, "-n", "-t",
                                "string", "-s", path}))
            continue;
        RunTool(deadline, {"xfconf-query", "-c", kXfceChannel, "-p", XfceStyleProperty(property),
                           "-n", "-t", "int", "-s", xfceStyle});
        told = true;
    }
    return told;
}

void SavePrevious(const Previous& previous, const char* settingsKey) {
    if (settingsKey == nullptr || *settingsKey == '\0')
        return;
    HKEY key = nullptr;
    if (RegCreateKeyEx(HKEY_CURRENT_USER, settingsKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                       nullptr) != ERROR_SUCCESS)
        return;
    // The desktop is told either way; a previous picture that could not be kept only means a
    // restore has less to bring back, which shows no message.
    const DWORD style = static_cast<DWORD>(previous.style);
    (void)RegSetValueEx(key, "WallpaperStyle", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&style),
                        sizeof style);
    (void)RegSetValueEx(key, "Wallpaper", 0, REG_SZ,
                        reinterpret_cast<const BYTE*>(previous.path.c_str()),
                        static_cast<DWORD>(previous.path.size() + 1));
    RegCloseKey(key);
}

} // namespace

WallpaperDesktop GetWallpaperDesktop() {
    const char* names = std::getenv("XDG_CURRENT_DESKTOP");
    if (names == nullptr)
        return WallpaperDesktop::None;
    // A colon-separated list, most specific first ("ubuntu:GNOME").
    std::string_view rest(names);
    while (!rest.empty()) {
        const size_t colon = rest.find(':');
        const std::string_view name = rest.substr(0, colon);
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
        if (name == "GNOME" && OnPath("gsettings"))
            return WallpaperDesktop::Gnome;
        if (name == "KDE" && OnPath("plasma-apply-wallpaperimage"))
            return WallpaperDesktop::Plasma;
        if (name == "XFCE" && OnPath("xfconf-query"))
            return WallpaperDesktop::Xfce;
    }
    return WallpaperDesktop::None;
}

std::string GetWallpaperFilePath() {
    char path[4096];
    if (GetUserDataPath(path, sizeof path, "Tessaro/Orvalix", "orvalix.bmp") != 0)
        return std::string();
    return path;
}

int SetDesktopWallpaper(const char* path, int style, const char* settingsKey) {
    if (path == nullptr)
        return 0;
    const CDeadline deadline(kCommandDeadlineMs);
    Previous previous;
    bool told = false;
    switch (GetWallpaperDesktop()) {
    case WallpaperDesktop::None:
        return 0;
    case WallpaperDesktop::Gnome:
        previous = GnomePrevious(deadline);
        if (previous.known && previous.path != path)
            SavePrevious(previous, settingsKey);
        told = SetGnome(deadline, path, style);
        break;
    case WallpaperDesktop::Plasma:
        // Plasma's tool does not tell the picture it replaces, so nothing is kept.
        told = *path != '\0' && RunTool(deadline, {"plasma-apply-wallpaperimage", path});
        break;
    case WallpaperDesktop::Xfce: {
        const std::vector<std::string> properties = XfceImageProperties(deadline);
        previous = XfcePrevious(deadline, properties.front());
        if (previous.known && previous.path != path)
            SavePrevious(previous, settingsKey);
        told = SetXfce(deadline, properties, path, style);
        break;
    }
    }
    return told ? 1 : 0;
}

void RestorePreviousWallpaper(const char* settingsKey) {
    if (settingsKey == nullptr || *settingsKey == '\0')
        return;
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, settingsKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return;
    char path[4096] = {};
    DWORD type = 0, size = sizeof path - 1;
    const bool saved = RegQueryValueEx(key, "Wallpaper", nullptr, &type,
                                       reinterpret_cast<BYTE*>(path), &size) == ERROR_SUCCESS &&
                       type == REG_SZ;
    DWORD style = 0, styleSize = sizeof style;
    if (RegQueryValueEx(key, "WallpaperStyle", nullptr, &type, reinterpret_cast<BYTE*>(&style),
                        &styleSize) != ERROR_SUCCESS ||
        type != REG_DWORD || styleSize != sizeof style)
        style = 0;
    RegCloseKey(key);
    if (!saved || path[0] == '\0')
        return;
    path[sizeof path - 1] = '\0';
    // A picture that is gone leaves the desktop without one.
    if (path[0] != '\0' && ::access(path, F_OK) != 0)
        path[0] = '\0';
    // Restoring shows no message: a desktop that cannot be told keeps its picture.
    (void)SetDesktopWallpaper(path, static_cast<int>(style), settingsKey);
}
