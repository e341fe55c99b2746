// The preferences record: what is written reads back, a record that is off in any of its
// guards is refused whole, and every value read is brought into its range.
#include "app/Preferences.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace {
namespace preferences_test {

// Each value set here already lies in the range the reader allows, for example an undo depth of 42
// within 1 to 100, so a round trip must give it back unclamped. A value outside its range would
// come back changed.
AppPreferences Edited() {
    AppPreferences app = DefaultAppPreferences('D');
    app.openFilterIndex = 7;
    app.openAsFilterIndex = 3;
    app.resampleFilter = 1;
    app.backgroundColor = 0x00123456;
    app.renameChoice = 6;
    app.undoDepth = 42;
    app.printPlacement = 2;
    app.printLeft = 12.5f;
    app.printTop = 30.25f;
    app.copies = 3;
    app.deleteTempFolder = 0;
    app.hiddenAttributes = 6;
    app.reserved[4] = 77; // reserved values travel unchanged
    return app;
}

// The scroll interval and colour style also stay within their limits, 10 to 1000 and 0 to 3. The
// list bytes run 1, 8, 15 and so on, wrapping at 256, so a copy shifted by a byte does not compare
// equal.
FramePreferences EditedFrame() {
    FramePreferences frame = DefaultFramePreferences();
    frame.capture.delay = 2500;
    frame.capture.scrollInterval = 400;
    frame.colorStyle = 3;
    for (int i = 0; i < FILE_LIST_PREFERENCES_SIZE; ++i)
        frame.fileList[i] = static_cast<uint8_t>(i * 7 + 1);
    return frame;
}

// Values in the record are not aligned (the undo depth starts at byte 105), so they are copied out
// with memcpy instead of read through a cast pointer. The caller must make sure that four bytes
// exist at the offset.
uint32_t U32At(const std::vector<uint8_t>& bytes, size_t at) {
    uint32_t value;
    std::memcpy(&value, bytes.data() + at, 4);
    return value;
}

// Overwrites in place and never grows the vector. The checksum is stale afterwards until Reseal
// runs.
void PutU32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
    std::memcpy(bytes.data() + at, &value, 4);
}

// The checksum covers everything after its own four bytes, size and version fields included, so
// this must be the last step after any edit. It needs at least four bytes, as the unsigned
// subtraction would wrap below that.
void Reseal(std::vector<uint8_t>& bytes) {
    PutU32(bytes, 0, static_cast<uint32_t>(crc32(0, bytes.data() + 4, bytes.size() - 4)));
}

// Offsets of values inside the record (header of 12, then the application's part).
constexpr size_t kUndoDepthAt = 12 + 1 + 4 * 23;
// The single byte after the header is the drive letter, with no padding behind it, so the offset
// is 12 + 1 + 116 = 129 and the top offset follows at 133.
constexpr size_t kPrintLeftAt = 12 + 1 + 4 * 29;
constexpr size_t kPrintTopAt = kPrintLeftAt + 4;
// The frame's part opens with nine 4-byte values, 36 bytes in all, and the file list follows. The
// colour style is the last of the nine.
constexpr size_t kColorStyleAt = 12 + APP_PREFERENCES_SIZE + 4 * 8;
constexpr size_t kScrollIntervalAt = 12 + APP_PREFERENCES_SIZE + 4 * 6;

TEST(PreferencesRecordTest, RoundTripKeepsEveryValueAndTheLayout) {
    AppPreferences app = Edited();
    FramePreferences frame = EditedFrame();
    std::vector<uint8_t> record;
    ASSERT_TRUE(BuildPreferencesRecord(app, &frame, record));
    ASSERT_EQ(record.size(), 12u + APP_PREFERENCES_SIZE + 36 + FILE_LIST_PREFERENCES_SIZE);
    // The size field counts the whole record, header included.
    EXPECT_EQ(U32At(record, 4), record.size());
    EXPECT_EQ(U32At(record, 8), 1105u);
    EXPECT_EQ(U32At(record, 0), crc32(0, record.data() + 4, record.size() - 4));
    EXPECT_EQ(record[12], 'D');
    EXPECT_EQ(U32At(record, kUndoDepthAt), 42u);

    // The targets start out different from what was written, so equality below can only come from
    // the record.
    AppPreferences readApp = DefaultAppPreferences('C');
    FramePreferences readFrame = DefaultFramePreferences();
    ASSERT_TRUE(ReadPreferencesRecord(record.data(), record.size(), &readApp, &readFrame));
    EXPECT_EQ(std::memcmp(&readApp, &app, sizeof app), 0);
    EXPECT_EQ(std::memcmp(&readFrame, &frame, sizeof frame), 0);

    // Without a frame only the application's part is written.
    ASSERT_TRUE(BuildPreferencesRecord(app, nullptr, record));
    // The vector still held the longer record, so this also shows that building replaces the
    // contents and does not append.
    EXPECT_EQ(record.size(), 12u + APP_PREFERENCES_SIZE);
}

TEST(PreferencesRecordTest, ARecordOffInItsGuardsIsRefusedWhole) {
    std::vector<uint8_t> good;
    FramePreferences frame = EditedFrame();
    ASSERT_TRUE(BuildPreferencesRecord(Edited(), &frame, good));
    struct Case {
        const char* name;
        // A plain function pointer suffices because the lambdas capture nothing.
        void (*spoil)(std::vector<uint8_t>&);
    };
    const Case cases[] = {
        {"a byte changed under the CRC", [](std::vector<uint8_t>& b) { b[40] ^= 1; }},
        {"size one more than the real length, CRC matching",
         [](std::vector<uint8_t>& b) {
             PutU32(b, 4, static_cast<uint32_t>(b.size() + 1));
             // Without a matching checksum the record would be refused for that alone, and the
             // size check would go untested.
             Reseal(b);
         }},
        {"the CRC itself changed", [](std::vector<uint8_t>& b) { b[0] ^= 0x80; }},
        {"one byte cut off, CRC matching",
         [](std::vector<uint8_t>& b) {
             // The size field keeps the old length, so it now claims one byte more than there is.
             b.pop_back();
             Reseal(b);
         }},
        {"one byte added, CRC matching",
         [](std::vector<uint8_t>& b) {
             b.push_back(0);
             Reseal(b);
         }},
        {"older version",
         [](std::vector<uint8_t>& b) {
             PutU32(b, 8, 1104);
             Reseal(b);
         }},
        {"header only",
         [](std::vector<uint8_t>& b) {
             b.resize(12);
             // Size and checksum are both made to agree with the 12 bytes left, so only the
             // absence of any preferences can cause the refusal.
             PutU32(b, 4, 12);
             Reseal(b);
         }},
        {"nothing", [](std::vector<uint8_t>& b) { b.clear(); }},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = good;
        c.spoil(bytes);
        AppPreferences app = DefaultAppPreferences('C');
        FramePreferences readFrame = DefaultFramePreferences();
        AppPreferences defaults = app;
        FramePreferences frameDefaults = readFrame;
        // For the emptied vector, data() may be null, so the reader must cope with a size of 0
        // without touching the pointer.
        EXPECT_FALSE(ReadPreferencesRecord(bytes.data(), bytes.size(), &app, &readFrame)) << c.name;
        // A refused record leaves both targets untouched, so a caller can fill in defaults first
        // and ignore a failure.
        EXPECT_EQ(std::memcmp(&app, &defaults, sizeof app), 0) << c.name;
        EXPECT_EQ(std::memcmp(&readFrame, &frameDefaults, sizeof readFrame), 0) << c.name;
    }
}

TEST(PreferencesRecordTest, ValuesOutOfRangeAreClampedOnReading) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        int32_t undoDepth;
        float printLeft;
        float printTop;
        int32_t colorStyle;
        int32_t scrollInterval;
        int32_t wantUndoDepth;
        float wantLeft;
        float wantTop;
        int32_t wantColorStyle;
        int32_t wantScrollInterval;
    };
    const Case cases[] = {
        {"in range stays", 100, 5.5f, 0.0f, 0, 10, 100, 5.5f, 0.0f, 0, 10},
        {"undo depth 0", 0, 1.0f, 1.0f, 1, 50, 1, 1.0f, 1.0f, 1, 50},
        {"negative undo depth, style -1", -5, 1.0f, 1.0f, -1, 50, 1, 1.0f, 1.0f, 0, 50},
        {"too deep, style past the table", 100000, 1.0f, 1.0f, 4, 9, 100, 1.0f, 1.0f, 3, 10},
        {"NaN and infinite offsets", 16, nan, inf, 2, 5000, 16, 0.0f, 0.0f, 2, 1000},
        {"negative offset", 16, -3.0f, -inf, 2, 50, 16, 0.0f, 0.0f, 2, 50},
    };
    for (const Case& c : cases) {
        AppPreferences app = DefaultAppPreferences('C');
        FramePreferences frame = DefaultFramePreferences();
        std::vector<uint8_t> record;
        ASSERT_TRUE(BuildPreferencesRecord(app, &frame, record));
        // The raw bytes are patched after building, so the reader meets the bad value whatever the
        // builder does with it. The cast keeps the bits, so -5 is read back as -5.
        PutU32(record, kUndoDepthAt, static_cast<uint32_t>(c.undoDepth));
        std::memcpy(record.data() + kPrintLeftAt, &c.printLeft, 4);
        std::memcpy(record.data() + kPrintTopAt, &c.printTop, 4);
        PutU32(record, kColorStyleAt, static_cast<uint32_t>(c.colorStyle));
        PutU32(record, kScrollIntervalAt, static_cast<uint32_t>(c.scrollInterval));
        Reseal(record);
        ASSERT_TRUE(ReadPreferencesRecord(record.data(), record.size(), &app, &frame)) << c.name;
        EXPECT_EQ(app.undoDepth, c.wantUndoDepth) << c.name;
        // An exact comparison also catches a NaN that slipped through, since NaN equals nothing.
        EXPECT_EQ(app.printLeft, c.wantLeft) << c.name;
        EXPECT_EQ(app.printTop, c.wantTop) << c.name;
        EXPECT_EQ(frame.colorStyle, c.wantColorStyle) << c.name;
        EXPECT_EQ(frame.capture.scrollInterval, c.wantScrollInterval) << c.name;
    }
}

TEST(PreferencesRecordTest, AShortAcceptedRecordReadsMissingValuesAsClampedZeros) {
    // A record that ends inside the application's part: what is there is read, the rest reads
    // as 0 and is clamped, and the frame's part keeps its values.
    AppPreferences app = Edited();
    std::vector<uint8_t> record;
    ASSERT_TRUE(BuildPreferencesRecord(app, nullptr, record));
    // Cuts right before the undo depth, leaving 105 bytes: the header, the drive letter and 23
    // values.
    record.resize(kUndoDepthAt);
    PutU32(record, 4, static_cast<uint32_t>(record.size()));
    Reseal(record);
    AppPreferences read = DefaultAppPreferences('C');
    // Edited values, not defaults, so a frame reset to its defaults would be noticed.
    FramePreferences frame = EditedFrame();
    FramePreferences frameBefore = frame;
    ASSERT_TRUE(ReadPreferencesRecord(record.data(), record.size(), &read, &frame));
    EXPECT_EQ(read.openFilterIndex, 7);
    EXPECT_EQ(read.renameChoice, 6);
    // Neither the 42 that was cut off nor the target's earlier value: the missing depth reads as 0
    // and is raised to the minimum of 1.
    EXPECT_EQ(read.undoDepth, 1);
    EXPECT_EQ(read.copies, 1);
    EXPECT_EQ(read.deleteTempFolder, 0);
    EXPECT_EQ(std::memcmp(&frame, &frameBefore, sizeof frame), 0);
}

} // namespace preferences_test
} // namespace
