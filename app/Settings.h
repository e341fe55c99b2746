// The settings kept in the registry section "Settings" under the application's key: folders and
// texts as string values, the recent file-name filters and the preferences record. Read once
// before the main window exists, written once when it is destroyed.
#pragma once

#include "app/Preferences.h"
#include "core/StringList.h"
#include "platform/win32/WinTypes.h"

constexpr int FILTER_HISTORY_MAX = 20;

// The values the application object holds.
struct AppSettings {
    // The company word of the application's key ("Software\<company>\Orvalix"); empty means
    // the application has no registry key and nothing is read or written.
    char registryCompany[64] = {};
    char sourceFolder[MAX_PATH] = {};
    char targetFolder[MAX_PATH] = {};
    char scanFolder[MAX_PATH] = {};
    char tempFolder[MAX_PATH] = {};
    char nameTemplate[MAX_PATH] = {};
    // The scanner chosen last, by its device name: the default source of the next run.
    char scanSource[MAX_PATH] = {};
    StringList filterHistory;
    AppPreferences prefs;

    AppSettings();
};

// The process-wide snapshot folder and the base name of captures.
extern char g_snapFolder[MAX_PATH];
extern char g_snapFile[MAX_PATH];

// Reads everything into settings and the snapshot buffers and, when frame is given, the frame's
// part of the preferences record. Every value read is brought into its valid range.
void LoadSettings(AppSettings* settings, FramePreferences* frame);
// Writes everything; the frame's part only when frame is given. Write failures are ignored.
void SaveSettings(const AppSettings* settings, const FramePreferences* frame);

// The temporary folder the stored settings name (made when it is missing, as MakeTempFolderPath
// does), for start-up, which needs it before the rest of the settings are read.
void ReadStoredTempFolder(const AppSettings* settings, char* out, size_t size);

// The default folder of a name ("Scan", "Snap"): the name in the per-user data folder
// ("<data>/Tessaro/Orvalix/Snap"), whoever runs the program; empty when the data folder is not
// known. The folder itself is not made.
void DefaultFolder(const char* name, char* out);

// The key path of the section, "Software\<company>\Orvalix\Settings".
void SettingsKeyPath(const AppSettings* settings, char* path, size_t size);
