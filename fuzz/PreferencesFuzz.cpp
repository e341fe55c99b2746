// The preferences record as the settings store hands it back: a damaged or hand-made value must
// be refused whole, or read with every value brought into its range. The first byte chooses
// between the bytes as they stand and the bytes behind a header that makes them acceptable, so
// that the parts' reading is reached too.
#include "app/Preferences.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>
#include <zlib.h>

namespace {

void CheckRanges(const AppPreferences& app, const FramePreferences& frame) {
    if (app.undoDepth < 1 || app.undoDepth > UNDO_DEPTH_MAX || frame.colorStyle < 0 ||
        frame.colorStyle >= COLOR_STYLE_COUNT || !std::isfinite(app.printLeft) ||
        !std::isfinite(app.printTop) || app.resampleFilter < 0 || app.resampleFilter > 2)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    std::vector<uint8_t> record;
    if ((data[0] & 1) == 0) {
        record.assign(data + 1, data + size);
    } else {
        record.resize(PREFERENCES_HEADER_SIZE);
        record.insert(record.end(), data + 1, data + size);
        uint32_t total = static_cast<uint32_t>(record.size());
        uint32_t version = PREFERENCES_VERSION;
        std::memcpy(record.data() + 4, &total, 4);
        std::memcpy(record.data() + 8, &version, 4);
        uint32_t crc = static_cast<uint32_t>(
            crc32(0, record.data() + 4, static_cast<uInt>(record.size() - 4)));
        std::memcpy(record.data(), &crc, 4);
    }
    AppPreferences app = DefaultAppPreferences('/');
    FramePreferences frame = DefaultFramePreferences();
    bool accepted = ReadPreferencesRecord(record.data(), record.size(), &app, &frame);
    if (!accepted)
        return 0;
    CheckRanges(app, frame);
    // What was read writes back into a record that reads to the same values.
    std::vector<uint8_t> again;
    if (!BuildPreferencesRecord(app, &frame, again))
        std::abort();
    AppPreferences app2 = DefaultAppPreferences('/');
    FramePreferences frame2 = DefaultFramePreferences();
    if (!ReadPreferencesRecord(again.data(), again.size(), &app2, &frame2) ||
        std::memcmp(&frame, &frame2, sizeof frame) != 0 || app.undoDepth != app2.undoDepth)
        std::abort();
    return 0;
}
