// The preferences record: the application's and the frame's option values kept as one binary
// registry value, guarded by a CRC-32 of its bytes, its size and a version number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class CByteStream;

constexpr uint32_t PREFERENCES_VERSION = 1105;
// The CRC, the size and the version before the parts.
constexpr uint32_t PREFERENCES_HEADER_SIZE = 12;
constexpr int32_t APP_PREFERENCES_SIZE = 149;
constexpr int32_t FILE_LIST_PREFERENCES_SIZE = 44;
constexpr int32_t RESERVED_PREFERENCE_COUNT = 13;
constexpr int32_t UNDO_DEPTH_MAX = 100;
constexpr int32_t COLOR_STYLE_COUNT = 4;

// The application's values in the order the record stores them. The reserved values keep their
// places: they are written from their defaults and read back, and nothing else reads them.
struct AppPreferences {
    char swapDrive;
    int32_t openFilterIndex;
    int32_t openAsFilterIndex;
    int32_t wizardFilterIndex;
    int32_t reserved5;
    int32_t reserved[RESERVED_PREFERENCE_COUNT];
    int32_t resampleFilter;   // RESAMPLE_NEAREST 0, LINEAR 1, CUBIC 2
    uint32_t backgroundColor; // COLORREF
    int32_t renameOptions;
    int32_t renameCheck;
    int32_t renameChoice; // 0 to 6
    int32_t reserved24;
    int32_t undoDepth; // 1 to 100
    int32_t previewOn;
    int32_t playRealMedia;
    int32_t autoLevelsClip; // tenths of a percent of the pixels
    int32_t preserveLuminosity;
    int32_t printPlacement; // 0 centred, 1 fitted, 2 at the offsets
    float printLeft;        // millimetres from the paper's edge
    float printTop;
    int32_t copies;
    int32_t printToFile;
    int32_t reserved35;
    int32_t deleteTempFolder;
    int32_t folderPreviewBook;
    uint32_t hiddenAttributes;
};

// The capture options, in the order the frame's part of the record stores them.
struct CaptureSettings {
    int32_t hideMainWindow;
    int32_t shutterSound;
    int32_t delay; // milliseconds
    int32_t includeCursor;
    int32_t scrollingCapture;
    int32_t webPageTrim;
    int32_t scrollInterval;  // milliseconds, 10 to 1000
    int32_t colorTextFormat; // 0 or 1
};

// The frame's part: the capture options, the colour style of the look and the file list
// control's own bytes, which that control reads and writes itself.
struct FramePreferences {
    CaptureSettings capture;
    int32_t colorStyle; // 0 to 3
    uint8_t fileList[FILE_LIST_PREFERENCES_SIZE];
};

AppPreferences DefaultAppPreferences(char swapDrive);
FramePreferences DefaultFramePreferences();

// Brings every value that something acts on into its valid range: a damaged or hand-edited
// record must not give an undo depth of 0, a colour style past the table or a NaN offset.
void ClampAppPreferences(AppPreferences* prefs);
void ClampFramePreferences(FramePreferences* prefs);

// Reads the part when the stream was opened for reading, otherwise writes it. 0 at once when
// the stream already holds an error, else 1 when the last transfer left none. Values read are
// clamped.
[[nodiscard]] int SerializeAppPreferences(CByteStream* stream, AppPreferences* prefs);
[[nodiscard]] int SerializeFramePreferences(CByteStream* stream, FramePreferences* prefs);

// The whole record: header, the application's part and, when frame is given, the frame's part.
// False (out untouched) when a part cannot be written.
[[nodiscard]] bool BuildPreferencesRecord(const AppPreferences& app, const FramePreferences* frame,
                                          std::vector<uint8_t>& out);
// Reads a stored record into app and, when given, frame. Only a record longer than its header
// whose CRC-32, size and version all match is read; false leaves both untouched.
[[nodiscard]] bool ReadPreferencesRecord(const uint8_t* bytes, size_t size, AppPreferences* app,
                                         FramePreferences* frame);
