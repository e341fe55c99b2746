/*
 * Keeps option values as a flat binary record that can be stored and read back. One field-by-field
 * routine per part serves both directions: a Transfer looks at the stream's access and either
 * writes each value or fills it in, so the reading and writing layouts cannot drift apart.
 * Building a record writes a blank header and the parts, then patches in the size and the CRC;
 * reading checks that header first and only then runs the same routines. Values that were read
 * pass through the clamp functions before the caller sees them.
 */
#include "app/Preferences.h"

#include "core/MemoryByteStream.h"
#include "platform/win32/WinFile.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <zlib.h>

namespace {

// The order and count follow the reserved array of AppPreferences, since the defaults are copied
// over it as one block.
constexpr int32_t kReservedDefaults[RESERVED_PREFERENCE_COUNT] = {1, 10,  100, 105, 0, 1, 6,
                                                                  5, 100, 105, 10,  0, 1};
// Print offsets beyond a metre are no placement on any paper.
constexpr float kPrintOffsetMax = 1000.0f;
// The copies edit of the print dialog goes to 99.
constexpr int32_t kCopiesMax = 99;
constexpr int32_t kCaptureDelayMax = 60000;
constexpr int32_t kAutoLevelsClipMax = 1000;
constexpr int32_t kRenameChoiceMax = 6;

int32_t Clamp(int32_t value, int32_t low, int32_t high) {
    return value < low ? low : value > high ? high : value;
}
// Any nonzero value counts as on and becomes exactly 1, so -1 or 7 from a stored record is written
// back as 1.
int32_t Flag(int32_t value) {
    return value != 0 ? 1 : 0;
}
// NaN and both infinities become 0, not the maximum; the test comes first because NaN would pass
// both comparisons unchanged. So -5 gives 0 and 2500 gives 1000.
float ClampOffset(float value) {
    if (!std::isfinite(value) || value < 0.0f)
        return 0.0f;
    return value > kPrintOffsetMax ? kPrintOffsetMax : value;
}

// One transfer in the stream's direction; a read past the end leaves 0 (the stream's own rule).
class Transfer {
public:
    // A stream without write access is read from; one opened with both read and write access is
    // written to.
    explicit Transfer(CByteStream* stream)
        : m_stream(stream), m_reading((stream->access & GENERIC_WRITE) == 0) {}
    // Goes through U32 with the same bits, so negative values survive the round trip: -1 is stored
    // as FF FF FF FF.
    void I32(int32_t& value) {
        uint32_t bits = static_cast<uint32_t>(value);
        U32(bits);
        value = static_cast<int32_t>(bits);
    }
    void U32(uint32_t& value) {
        if (m_reading)
            value = m_stream->ReadUInt32(BYTE_ORDER_LITTLE);
        else // a failed write leaves the stream's error, which the serializer answers with
            (void)m_stream->WriteUInt32(value, BYTE_ORDER_LITTLE);
    }
    // The bit pattern is moved with memcpy, which keeps the float exact and avoids aliasing a
    // float as an integer. A damaged record can therefore yield NaN, which ClampOffset later
    // removes.
    void F32(float& value) {
        uint32_t bits;
        std::memcpy(&bits, &value, 4);
        U32(bits);
        std::memcpy(&value, &bits, 4);
    }
    void Char(char& value) {
        if (m_reading)
            value = static_cast<char>(m_stream->ReadByte());
        else
            m_stream->WriteByte(static_cast<uint8_t>(value));
    }
    void Bytes(uint8_t* bytes, uint32_t count) {
        if (!m_reading) {
            (void)m_stream->Write(bytes, count); // a failure stays in the stream's error, as above
            return;
        }
        // A short read is filled up with zeros, so that no stale bytes of the caller stay behind:
        // with 10 of 44 bytes read, the last 34 are cleared.
        uint32_t got = m_stream->Read(bytes, count);
        std::memset(bytes + got, 0, count - got);
    }
    bool Reading() const { return m_reading; }

private:
    CByteStream* m_stream;
    bool m_reading;
};

} // namespace

// Value initialisation sets every field to 0 first; only defaults other than 0 are listed, so a
// new field starts at 0 unless it is added here.
AppPreferences DefaultAppPreferences(char swapDrive) {
    AppPreferences prefs{};
    prefs.swapDrive = swapDrive;
    std::memcpy(prefs.reserved, kReservedDefaults, sizeof prefs.reserved);
    prefs.resampleFilter = 2;
    prefs.backgroundColor = 0x00FFFFFF;
    prefs.undoDepth = 16;
    prefs.previewOn = 1;
    prefs.autoLevelsClip = 5;
    prefs.preserveLuminosity = 1;
    prefs.copies = 1;
    prefs.deleteTempFolder = 1;
    prefs.folderPreviewBook = 1;
    prefs.hiddenAttributes = 2;
    return prefs;
}

FramePreferences DefaultFramePreferences() {
    FramePreferences prefs{};
    // Positional, in the field order of CaptureSettings: no delay, a scroll interval of 50 ms and
    // text format 0. Reordering that struct would silently change these defaults.
    prefs.capture = CaptureSettings{1, 1, 0, 1, 1, 1, 50, 0};
    prefs.colorStyle = 1;
    return prefs;
}

// Choices from a list fall back to a default when out of range, since the nearest entry would be
// an arbitrary one; quantities go to the nearest limit, so an undo depth of 500 becomes 100.
// Fields not touched here keep whatever was stored.
void ClampAppPreferences(AppPreferences* p) {
    // The open dialogs offer at most the 29 types and the two combined entries.
    if (p->openFilterIndex < 0 || p->openFilterIndex > 31)
        p->openFilterIndex = 0;
    if (p->openAsFilterIndex < 0 || p->openAsFilterIndex > 29)
        p->openAsFilterIndex = 0;
    if (p->wizardFilterIndex < 0)
        p->wizardFilterIndex = 0;
    if (p->resampleFilter < 0 || p->resampleFilter > 2)
        p->resampleFilter = 2;
    // Keeps the three colour bytes of the COLORREF and clears the high byte.
    p->backgroundColor &= 0x00FFFFFF;
    p->renameCheck = Flag(p->renameCheck);
    p->renameChoice = Clamp(p->renameChoice, 0, kRenameChoiceMax);
    p->undoDepth = Clamp(p->undoDepth, 1, UNDO_DEPTH_MAX);
    p->previewOn = Flag(p->previewOn);
    p->playRealMedia = Flag(p->playRealMedia);
    p->autoLevelsClip = Clamp(p->autoLevelsClip, 0, kAutoLevelsClipMax);
    p->preserveLuminosity = Flag(p->preserveLuminosity);
    p->printPlacement = Clamp(p->printPlacement, 0, 2);
    p->printLeft = ClampOffset(p->printLeft);
    p->printTop = ClampOffset(p->printTop);
    p->copies = Clamp(p->copies, 1, kCopiesMax);
    p->printToFile = Flag(p->printToFile);
    p->deleteTempFolder = Flag(p->deleteTempFolder);
    p->folderPreviewBook = Flag(p->folderPreviewBook);
}

void ClampFramePreferences(FramePreferences* p) {
    CaptureSettings& c = p->capture;
    c.hideMainWindow = Flag(c.hideMainWindow);
    c.shutterSound = Flag(c.shutterSound);
    c.delay = Clamp(c.delay, 0, kCaptureDelayMax);
    c.includeCursor = Flag(c.includeCursor);
    c.scrollingCapture = Flag(c.scrollingCapture);
    c.webPageTrim = Flag(c.webPageTrim);
    c.scrollInterval = Clamp(c.scrollInterval, 10, 1000);
    c.colorTextFormat = Clamp(c.colorTextFormat, 0, 1);
    p->colorStyle = Clamp(p->colorStyle, 0, COLOR_STYLE_COUNT - 1);
}

// The order of these calls is the stored format: one byte and 37 four-byte values, 149 bytes
// together, with no struct padding. Moving, adding or removing a call makes existing records
// unreadable in their old meaning, so it needs a new PREFERENCES_VERSION.
int SerializeAppPreferences(CByteStream* stream, AppPreferences* p) {
    if (stream->error != 0)
        return 0;
    Transfer t(stream);
    t.Char(p->swapDrive);
    t.I32(p->openFilterIndex);
    t.I32(p->openAsFilterIndex);
    t.I32(p->wizardFilterIndex);
    t.I32(p->reserved5);
    for (int32_t& value : p->reserved)
        t.I32(value);
    t.I32(p->resampleFilter);
    t.U32(p->backgroundColor);
    t.I32(p->renameOptions);
    t.I32(p->renameCheck);
    t.I32(p->renameChoice);
    t.I32(p->reserved24);
    t.I32(p->undoDepth);
    t.I32(p->previewOn);
    t.I32(p->playRealMedia);
    t.I32(p->autoLevelsClip);
    t.I32(p->preserveLuminosity);
    t.I32(p->printPlacement);
    t.F32(p->printLeft);
    t.F32(p->printTop);
    t.I32(p->copies);
    t.I32(p->printToFile);
    t.I32(p->reserved35);
    t.I32(p->deleteTempFolder);
    t.I32(p->folderPreviewBook);
    t.U32(p->hiddenAttributes);
    if (t.Reading())
        ClampAppPreferences(p);
    return stream->error == 0 ? 1 : 0;
}

int SerializeFramePreferences(CByteStream* stream, FramePreferences* p) {
    if (stream->error != 0)
        return 0;
    Transfer t(stream);
    CaptureSettings& c = p->capture;
    // The order of this list is the stored order; its nine values and the 44 list bytes make this
    // part 80 bytes long.
    for (int32_t* value :
         {&c.hideMainWindow, &c.shutterSound, &c.delay, &c.includeCursor, &c.scrollingCapture,
          &c.webPageTrim, &c.scrollInterval, &c.colorTextFormat, &p->colorStyle})
        t.I32(*value);
    if (t.Reading())
        ClampFramePreferences(p);
    // The file list control's part: kept as the control wrote it.
    t.Bytes(p->fileList, FILE_LIST_PREFERENCES_SIZE);
    return stream->error == 0 ? 1 : 0;
}

// A record with both parts is 12 + 149 + 80 = 241 bytes, one without the frame 161. The first two
// header words are placeholders, because size and CRC are known only once the parts are written.
bool BuildPreferencesRecord(const AppPreferences& app, const FramePreferences* frame,
                            std::vector<uint8_t>& out) {
    CMemoryByteStream stream;
    if (!stream.Open(nullptr, GENERIC_WRITE))
        return false;
    // A failed write leaves the stream's error, which the serializers below answer with.
    (void)stream.WriteUInt32(0, BYTE_ORDER_LITTLE);
    (void)stream.WriteUInt32(0, BYTE_ORDER_LITTLE);
    (void)stream.WriteUInt32(PREFERENCES_VERSION, BYTE_ORDER_LITTLE);
    // The serializer takes a pointer it may write through, so it works on a copy and the caller's
    // const values stay out of reach. Values are written as they are; clamping happens on reading.
    AppPreferences appCopy = app;
    if (!SerializeAppPreferences(&stream, &appCopy))
        return false;
    if (frame != nullptr) {
        FramePreferences frameCopy = *frame;
        if (!SerializeFramePreferences(&stream, &frameCopy))
            return false;
    }
    int64_t length = 0;
    // Detach hands the block over to this function, which must free it on every path from here on.
    uint8_t* block = static_cast<uint8_t*>(stream.Detach(&length));
    if (block == nullptr)
        return false;
    uint32_t size = static_cast<uint32_t>(length);
    // The size must be in place before the CRC is taken, because the CRC covers everything from
    // byte 4 on, the size and version included.
    std::memcpy(block + 4, &size, 4);
    uint32_t crc = static_cast<uint32_t>(crc32(0, block + 4, size - 4));
    std::memcpy(block, &crc, 4);
    bool copied = true;
    // The exception is caught here so that the block is still freed and the caller gets false.
    try {
        out.assign(block, block + size);
    } catch (const std::bad_alloc&) {
        copied = false;
    }
    std::free(block);
    return copied;
}

bool ReadPreferencesRecord(const uint8_t* bytes, size_t size, AppPreferences* app,
                           FramePreferences* frame) {
    // A bare header is refused too, and a size above 32 bits could not match the stored size
    // field. The app pointer must not be null; only frame may be.
    if (bytes == nullptr || size <= PREFERENCES_HEADER_SIZE || size > 0xFFFFFFFFu)
        return false;
    auto u32 = [&](size_t at) {
        return static_cast<uint32_t>(bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) |
                                     (static_cast<uint32_t>(bytes[at + 3]) << 24));
    };
    uint32_t crc = static_cast<uint32_t>(crc32(0, bytes + 4, static_cast<uInt>(size - 4)));
    if (u32(0) != crc || u32(4) != size || u32(8) != PREFERENCES_VERSION)
        return false;
    // Read into copies, so that the caller's values change only through whole, clamped parts.
    AppPreferences appRead = *app;
    CMemoryByteStream stream;
    // The const_cast only satisfies Attach: with GENERIC_READ alone, Transfer takes its reading
    // branch and does not write to these bytes.
    stream.Attach(const_cast<uint8_t*>(bytes) + PREFERENCES_HEADER_SIZE,
                  static_cast<int64_t>(size - PREFERENCES_HEADER_SIZE), GENERIC_READ, 0);
    // Values past the stored bytes read as 0 (then clamped); a part that ran past the end
    // leaves the stream's error set, so the frame's part is not read from nothing.
    (void)SerializeAppPreferences(&stream, &appRead);
    // For a short record, the zeros read past the end turn into valid values here, such as an undo
    // depth of 1 and 1 copy.
    ClampAppPreferences(&appRead);
    *app = appRead;
    if (frame != nullptr) {
        FramePreferences frameRead = *frame;
        (void)SerializeFramePreferences(&stream, &frameRead);
        // Needed besides the clamp in the serializer, which returns before clamping when the
        // application's part left an error; the frame's values are then the caller's own, brought
        // into range.
        ClampFramePreferences(&frameRead);
        *frame = frameRead;
    }
    // The stream lets go of the caller's bytes before it is destroyed.
    stream.Detach(nullptr);
    return true;
}
