// What every reader and writer shares: the progress protocol, locking one image row, and the
// resolution conversions between files and the image's 16.16 dots per inch.
#pragma once

#include <cstdint>

class CProgressSink;
class CRasterImage;

// The progress protocol of a load or save: Begin once with the number of steps; no sink or a
// Begin answer of 1 means no Step at all; a Step answer of 1 ends the stepping; ERR_CANCELLED
// ends the operation at once.
class CodecProgress {
public:
    explicit CodecProgress(CProgressSink* sink) : m_sink(sink) {}

    void Begin(int32_t total);
    // 0 to go on, or ERR_CANCELLED, which the codec returns at once.
    uint32_t Step(int32_t done);
    bool Active() const { return m_stepping; }

private:
    CProgressSink* m_sink;
    bool m_stepping = false;
};

// One row of an image for a reader to fill (ROWLOCK_WRITE, plus ROWLOCK_UPWARD for bottom-up
// files); null with the image's error in lastError. The caller sets the image's dirty flag.
uint8_t* LockRowForWrite(CRasterImage* image, int32_t row, bool upward = false);
// One row of an image for a writer to read (ROWLOCK_LOAD).
uint8_t* LockRowForRead(CRasterImage* image, int32_t row, bool upward = false);

// Resolution conversions, rounded to nearest.
int32_t DpiToFixed(int32_t dotsPerInch);
int32_t PixelsPerMetreToFixed(int64_t pixelsPerMetre);
int32_t PixelsPerCentimetreToFixed(double pixelsPerCentimetre);
int32_t FixedToDpi(int32_t fixed);
int32_t FixedToPixelsPerMetre(int32_t fixed);

// 72 dpi, the default resolution several formats name.
constexpr int32_t RESOLUTION_72_DPI = 0x480000;
