// The desktop wallpaper: set through the desktop's own tool (GNOME's gsettings, Plasma's
// plasma-apply-wallpaperimage, XFCE's xfconf-query), with the picture it showed before kept in
// the program's settings so that it can be brought back.
#pragma once

#include <string>

constexpr int WALLPAPER_CENTER = 0;
constexpr int WALLPAPER_TILE = 1;
constexpr int WALLPAPER_STRETCH = 2;

enum class WallpaperDesktop { None, Gnome, Plasma, Xfce };

// The desktop named by XDG_CURRENT_DESKTOP whose tool is on PATH; None otherwise, and the
// wallpaper commands are then unavailable.
WallpaperDesktop GetWallpaperDesktop();

// The wallpaper file the commands write: "orvalix.bmp" in the per-user data folder; empty when
// that folder cannot be had.
std::string GetWallpaperFilePath();

// Tells the desktop to show path (empty: no picture) in the style (WALLPAPER_TILE, _STRETCH,
// anything else centred). The picture shown before, where the tool tells it (GNOME, XFCE) and it
// is not path already, goes with its style into "Wallpaper" and "WallpaperStyle" of the settings
// key (a key path under the user's hive; empty keeps nothing). The path reaches the tool as an
// argument of its own, never through a shell. 1 when the desktop was told, 0 when path is null,
// no desktop is known or its tool failed.
[[nodiscard]] int SetDesktopWallpaper(const char* path, int style, const char* settingsKey);

// Shows the saved previous picture again (empty when its file is gone); nothing without one.
// The picture shown now becomes the saved one, so a second restore swaps back.
void RestorePreviousWallpaper(const char* settingsKey);
