// The settings in the registry: what is saved loads back, missing and foreign values fall back
// to their defaults, and the filter history never brings back entries that were dropped.
#include "app/Settings.h"
#include "app/AppHelpers.h"
#include "platform/win32/WinError.h"
#include "platform/win32/WinModule.h"
#include "platform/win32/WinRegistry.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {
namespace settings_test {

// Plants or reads raw values under the key that OpenSection opens, and runs LoadSettings and
// SaveSettings against them, so stored form and loaded form are checked separately. The fixture
// removes the registry file before each test, so a test sees only what it wrote itself. Most
// settings live in an AppSettings object, but the snapshot folder and file name are the globals
// g_snapFolder and g_snapFile, which a test has to clear before a load if the result is to prove
// anything. A second AppSettings gets the same registryCompany as the first before it loads, so
// that both work on the same section.
std::string ExecutableFolder() {
    char path[MAX_PATH];
    // The returned length, not a terminator, sets the end of the text built from the buffer.
    DWORD length = GetModuleFileName(nullptr, path, MAX_PATH);
    std::string text(path, length);
    // The slash is kept, so "/opt/app/tests" gives "/opt/app/" and a name can be appended
    // directly. Without a slash, npos + 1 wraps to 0 and the result is empty.
    return text.substr(0, text.rfind('/') + 1);
}

// The per-user data folder of the program, ending in '/'.
std::string DataFolder() {
    // XDG_DATA_HOME has to be set before this runs, because a std::string cannot be built from a
    // null pointer.
    return std::string(std::getenv("XDG_DATA_HOME")) + "/Tessaro/Orvalix/";
}

// A missing path gives false, as does a plain file. stat follows symbolic links, so a link to a
// folder counts as one.
bool IsFolder(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The result is ignored because having no file to remove is the usual case and just as
        // good.
        std::remove(GetRegistryFilePath().c_str());
        std::snprintf(settings.registryCompany, sizeof settings.registryCompany, "Tessaro");
        // These globals outlive the fixture object, so an earlier test in the same process could
        // otherwise leave its values behind.
        g_snapFolder[0] = g_snapFile[0] = '\0';
    }
    // Creates the section or opens the one already there, so it serves both before a load and
    // after a save. The caller closes the key. A failure is reported with EXPECT because ASSERT
    // cannot be used in a function that returns a value.
    HKEY OpenSection() {
        HKEY key = nullptr;
        char path[160];
        SettingsKeyPath(&settings, path, sizeof path);
        EXPECT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                 &key, nullptr),
                  ERROR_SUCCESS);
        return key;
    }
    AppSettings settings;
};

// The tests run as root, who could write beside the program: the captures and scans still go
// to the user's own data folder, as they do for any other user.
TEST_F(SettingsTest, WithoutTheSectionTheFoldersAreTheUsersOwnAndNothingIsMade) {
    FramePreferences frame = DefaultFramePreferences();
    LoadSettings(&settings, &frame);
    EXPECT_EQ(std::string(settings.scanFolder), DataFolder() + "Scan");
    EXPECT_EQ(std::string(g_snapFolder), DataFolder() + "Snap");
    // The defaults are only names at this point: a load that finds nothing stored must not create
    // the folders.
    EXPECT_FALSE(IsFolder(settings.scanFolder));
    EXPECT_FALSE(IsFolder(g_snapFolder));
    // The temporary folder is never the program's folder.
    EXPECT_EQ(std::string(settings.tempFolder), DefaultTempFolder());
    // 16 is the default undo depth, which the damaged-preferences test below relies on as well.
    EXPECT_EQ(settings.prefs.undoDepth, 16);
    struct stat info;
    // SetUp removed the registry file, so a stat that succeeds here would mean the load had
    // created it.
    EXPECT_NE(::stat(GetRegistryFilePath().c_str(), &info), 0) << "loading writes nothing";
}

// A stored folder stays as chosen; the folder beside the program, which earlier versions stored
// as the default, and an empty value give the data folder's.
TEST_F(SettingsTest, StoredFoldersStayUnlessTheyAreTheOldDefaultBesideTheProgram) {
    const std::string chosen = UniqueTestPath("-chosen");
    // The folder may already exist for other reasons, so the test compares before and after
    // instead of demanding that it is absent.
    const bool besideBefore = IsFolder(ExecutableFolder() + "Snap");
    struct Case {
        std::string stored;
        std::string loaded;
    } cases[] = {
        {chosen, chosen},
        {ExecutableFolder() + "Snap", DataFolder() + "Snap"},
        {ExecutableFolder() + "Snap/", DataFolder() + "Snap"},
        {"", DataFolder() + "Snap"},
    };
    // The cases share one registry file, and each overwrites the SnapFolder value of the one
    // before.
    for (const Case& c : cases) {
        HKEY key = OpenSection();
        ASSERT_EQ(WriteRegistryString(key, "SnapFolder", c.stored.c_str()), ERROR_SUCCESS);
        RegCloseKey(key);
        // Three cases in a row expect the same folder, so a result left over from the previous
        // case would hide a load that set nothing.
        g_snapFolder[0] = '\0';
        LoadSettings(&settings, nullptr);
        EXPECT_EQ(std::string(g_snapFolder), c.loaded) << c.stored;
    }
    EXPECT_EQ(IsFolder(ExecutableFolder() + "Snap"), besideBefore)
        << "a folder was made beside the program";
}

TEST_F(SettingsTest, SavedSettingsLoadBack) {
    // All paths lie under one unique base, so the folders found after the load cannot come from
    // another test.
    std::string base = UniqueTestPath("-settings");
    std::snprintf(settings.sourceFolder, MAX_PATH, "%s/source", base.c_str());
    std::snprintf(settings.targetFolder, MAX_PATH, "%s/target", base.c_str());
    std::snprintf(settings.scanFolder, MAX_PATH, "%s/scans", base.c_str());
    std::snprintf(settings.tempFolder, MAX_PATH, "%s/TSRTemp", base.c_str());
    std::snprintf(settings.nameTemplate, MAX_PATH, "holiday-###");
    std::snprintf(settings.scanSource, MAX_PATH, "net:host:test:1");
    std::snprintf(g_snapFolder, MAX_PATH, "%s/snaps", base.c_str());
    std::snprintf(g_snapFile, MAX_PATH, "capture");
    // Position -1 appends: the checks below expect "*.jpg" at 0 and "*.png;*.tif" at 1.
    settings.filterHistory.Insert(-1, "*.jpg");
    settings.filterHistory.Insert(-1, "*.png;*.tif");
    // The value differs from the default of 16, so a load that fell back to defaults would be
    // noticed.
    settings.prefs.undoDepth = 55;
    settings.prefs.copies = 4;
    FramePreferences frame = DefaultFramePreferences();
    frame.colorStyle = 2;
    frame.capture.delay = 750;
    SaveSettings(&settings, &frame);

    AppSettings loaded;
    std::memcpy(loaded.registryCompany, settings.registryCompany, sizeof loaded.registryCompany);
    // The save took these names from the same globals the load fills, so without clearing them the
    // checks would pass on the old contents.
    g_snapFolder[0] = g_snapFile[0] = '\0';
    FramePreferences loadedFrame = DefaultFramePreferences();
    LoadSettings(&loaded, &loadedFrame);
    EXPECT_STREQ(loaded.sourceFolder, settings.sourceFolder);
    EXPECT_STREQ(loaded.targetFolder, settings.targetFolder);
    EXPECT_STREQ(loaded.scanFolder, settings.scanFolder);
    EXPECT_STREQ(loaded.tempFolder, settings.tempFolder);
    EXPECT_STREQ(loaded.nameTemplate, "holiday-###");
    EXPECT_STREQ(loaded.scanSource, "net:host:test:1");
    EXPECT_EQ(std::string(g_snapFolder), base + "/snaps");
    EXPECT_STREQ(g_snapFile, "capture");
    // The scan, snapshot and temporary folders are made when they are loaded.
    EXPECT_TRUE(IsFolder(loaded.scanFolder));
    EXPECT_TRUE(IsFolder(g_snapFolder));
    EXPECT_TRUE(IsFolder(loaded.tempFolder));
    // Stops the test on a wrong count, because the next lines read entries 0 and 1.
    ASSERT_EQ(loaded.filterHistory.count, 2);
    EXPECT_STREQ(loaded.filterHistory.GetAt(0), "*.jpg");
    EXPECT_STREQ(loaded.filterHistory.GetAt(1), "*.png;*.tif");
    EXPECT_EQ(loaded.prefs.undoDepth, 55);
    EXPECT_EQ(loaded.prefs.copies, 4);
    EXPECT_EQ(loadedFrame.colorStyle, 2);
    EXPECT_EQ(loadedFrame.capture.delay, 750);
}

TEST_F(SettingsTest, ForeignAndMissingValuesFallBack) {
    HKEY key = OpenSection();
    // A scan folder that cannot be made (a file stands in its way), a snapshot file name that
    // is a path, a text too long for its buffer and a folder stored as a number.
    std::string blocker = UniqueTestPath("-file");
    ASSERT_TRUE(WriteWholeFile(blocker, "x"));
    // A path that continues below a plain file can never be created as a folder, even by root, so
    // this case does not depend on permissions.
    ASSERT_EQ(WriteRegistryString(key, "ScanFolder", (blocker + "/Scan").c_str()), ERROR_SUCCESS);
    ASSERT_EQ(WriteRegistryString(key, "SnapFile", "../../outside"), ERROR_SUCCESS);
    ASSERT_EQ(WriteRegistryString(key, "SourceFolder", std::string(400, 'a').c_str()),
              ERROR_SUCCESS);
    const DWORD number = 5;
    // The four bytes are stored as REG_DWORD, so the name is present but its type is not that of a
    // text.
    ASSERT_EQ(
        RegSetValueEx(key, "TargetFolder", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), 4),
        ERROR_SUCCESS);
    // A relative temporary folder is not taken.
    ASSERT_EQ(WriteRegistryString(key, "TempFolder", "relative/place"), ERROR_SUCCESS);
    RegCloseKey(key);

    LoadSettings(&settings, nullptr);
    EXPECT_EQ(std::string(settings.scanFolder), DataFolder() + "Scan");
    EXPECT_STREQ(g_snapFile, "");
    // An overlong text is dropped whole: the result is empty, not the first part of the 400
    // letters.
    EXPECT_STREQ(settings.sourceFolder, "");
    EXPECT_STREQ(settings.targetFolder, "");
    EXPECT_EQ(std::string(settings.tempFolder), DefaultTempFolder());
}

// Stored names count from Filter1 and the list from 0. Filter3 and Filter20 load as entries 0 and
// 1 with the gap closed, while Filter21 lies past the last name that is read.
TEST_F(SettingsTest, TheFilterHistorySkipsGapsAndForgetsWhatItNoLongerHolds) {
    HKEY key = OpenSection();
    ASSERT_EQ(WriteRegistryString(key, "Filter3", "*.gif"), ERROR_SUCCESS);
    ASSERT_EQ(WriteRegistryString(key, "Filter20", "*.bmp"), ERROR_SUCCESS);
    ASSERT_EQ(WriteRegistryString(key, "Filter21", "*.never"), ERROR_SUCCESS);
    RegCloseKey(key);

    LoadSettings(&settings, nullptr);
    ASSERT_EQ(settings.filterHistory.count, 2);
    EXPECT_STREQ(settings.filterHistory.GetAt(0), "*.gif");
    EXPECT_STREQ(settings.filterHistory.GetAt(1), "*.bmp");

    // Drops "*.bmp" and leaves "*.gif" alone at position 0, so the save must write it as Filter1
    // although it was loaded from Filter3.
    settings.filterHistory.Remove(1);
    SaveSettings(&settings, nullptr);
    key = OpenSection();
    char* first = ReadRegistryString(key, "Filter1");
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first, "*.gif");
    // The text returned by ReadRegistryString belongs to the caller and is released with free.
    std::free(first);
    // Filter2 would show that the removed entry was saved after all; Filter3 and Filter20 would
    // show that old values survived the save and could come back at the next load.
    for (const char* gone : {"Filter2", "Filter3", "Filter20"}) {
        char* text = ReadRegistryString(key, gone);
        EXPECT_EQ(text, nullptr) << gone;
        std::free(text);
    }
    RegCloseKey(key);
}

TEST_F(SettingsTest, ADamagedPreferencesValueLeavesTheDefaults) {
    settings.prefs.undoDepth = 77;
    SaveSettings(&settings, nullptr);
    HKEY key = OpenSection();
    DWORD size = 0;
    // The first query passes no buffer and only learns the size; the second fetches the bytes.
    ASSERT_EQ(RegQueryValueEx(key, "Preferences", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
    std::vector<BYTE> bytes(size);
    ASSERT_EQ(RegQueryValueEx(key, "Preferences", nullptr, nullptr, bytes.data(), &size),
              ERROR_SUCCESS);
    // Exclusive-or with 0x40 flips exactly one bit, so the byte changes whatever it held while the
    // size and type of the value stay the same.
    bytes[20] ^= 0x40;
    ASSERT_EQ(RegSetValueEx(key, "Preferences", 0, REG_BINARY, bytes.data(), size), ERROR_SUCCESS);
    RegCloseKey(key);

    // A fresh object is needed, since the first one still holds 77 in memory.
    AppSettings loaded;
    std::memcpy(loaded.registryCompany, settings.registryCompany, sizeof loaded.registryCompany);
    LoadSettings(&loaded, nullptr);
    // Neither the saved 77 nor some altered number may appear: one flipped bit is enough for the
    // stored preferences to be ignored.
    EXPECT_EQ(loaded.prefs.undoDepth, 16);
}

} // namespace settings_test
} // namespace
