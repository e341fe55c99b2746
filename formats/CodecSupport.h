// What every reader and writer shares: the progress protocol, locking one image row, and the
// resolution conversions between files and the image's 16.16 dots per inch.
#pragma once

#include "platform/win32/WinTypes.h"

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
    [[nodiscard]] uint32_t Step(int32_t done);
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

// The row loop of a reader, written once: for each row of the created image in file order (from
// the last row up when upward), locks it for writing, marks the image dirty, lets decodeRow fill
// it (0 or a code) and steps the progress. The first failure ends the loop with its code; the
// rows the file did not reach are then cleared, so that none keeps what the row buffers or the
// swap file held before.
template <typename DecodeRow>
[[nodiscard]] uint32_t ReadImageRows(CRasterImage* image, bool upward, CProgressSink* progress,
                                     DecodeRow decodeRow);

// Zeroes the rows of a reader's loop from the done-th in file order to the last, stepping the
// progress after each: 0, or ERR_CANCELLED when a step stopped it.
[[nodiscard]] uint32_t ClearRowsNotRead(CRasterImage* image, bool upward, int32_t done,
                                        CodecProgress* steps);

// The row loop of a writer: each row in file order locked for reading and handed to
// encodeRow (0 or a code), with the progress stepped after each.
template <typename EncodeRow>
[[nodiscard]] uint32_t WriteImageRows(CRasterImage* image, bool upward, CProgressSink* progress,
                                      EncodeRow encodeRow);

// The start of every single-page Load: page count 1, page index 0, and under
// LOADFLAG_COUNT_PAGES nothing more. False when the load ends here with *result.
[[nodiscard]] bool BeginSinglePageLoad(CRasterImage* image, uint32_t* result);

// The row operations of the codecs whose state holds rowFunction(row, codec), currentRow,
// height and error: up to n rows through the row function, never past the last; the number
// done. ERROR_NOT_READY without a row function.
template <typename Codec> int32_t TransferCodecRows(Codec* codec, uint8_t** rows, int32_t n);

// The load and save adapters of those codecs: creates the image at the codec's width and
// height and fills every row through readRows(codec, &row, 1); or hands every row (from the
// last up when upward) to writeRows. 0, the image's error or the codec's.
template <typename Codec>
[[nodiscard]] uint32_t CreateAndReadCodecRows(CRasterImage* image, Codec* codec,
                                              int32_t (*readRows)(Codec*, uint8_t**, int32_t),
                                              CProgressSink* progress);
template <typename Codec>
[[nodiscard]] uint32_t WriteCodecRows(CRasterImage* image, Codec* codec,
                                      int32_t (*writeRows)(Codec*, uint8_t**, int32_t), bool upward,
                                      CProgressSink* progress);

// Writes n pixels of blue, green, red, each bit (most significant first) choosing entry 0 or 1
// of the palette; without a palette 0 is black and 1 white. Returns the end of the output.
uint8_t* ExpandBitsToRgb(uint8_t* destination, const uint8_t* source, int32_t n,
                         const RGBQUAD* palette);

// Resolution conversions, rounded to nearest.
int32_t DpiToFixed(int32_t dotsPerInch);
int32_t PixelsPerMetreToFixed(int64_t pixelsPerMetre);
int32_t PixelsPerCentimetreToFixed(double pixelsPerCentimetre);
int32_t FixedToDpi(int32_t fixed);
int32_t FixedToPixelsPerMetre(int32_t fixed);

// 72 dpi, the default resolution several formats name.
constexpr int32_t RESOLUTION_72_DPI = 0x480000;

#include "core/RasterImage.h"
#include "platform/win32/WinError.h"

template <typename DecodeRow>
[[nodiscard]] uint32_t ReadImageRows(CRasterImage* image, bool upward, CProgressSink* progress,
                                     DecodeRow decodeRow) {
    const int32_t height = image->rowCount;
    CodecProgress steps(progress);
    steps.Begin(height);
    for (int32_t done = 0; done < height; done++) {
        uint8_t* row = LockRowForWrite(image, upward ? height - 1 - done : done, upward);
        if (row == nullptr)
            return image->lastError;
        image->dirty = 1;
        if (uint32_t code = decodeRow(row)) {
            // Clearing costs as much as the rows it clears: a cancel must still be heard.
            const uint32_t cleared = ClearRowsNotRead(image, upward, done + 1, &steps);
            return cleared != 0 ? cleared : code;
        }
        if (uint32_t code = steps.Step(done + 1))
            return code;
    }
    return 0;
}

template <typename EncodeRow>
[[nodiscard]] uint32_t WriteImageRows(CRasterImage* image, bool upward, CProgressSink* progress,
                                      EncodeRow encodeRow) {
    const int32_t height = image->rowCount;
    CodecProgress steps(progress);
    steps.Begin(height);
    for (int32_t done = 0; done < height; done++) {
        uint8_t* row = LockRowForRead(image, upward ? height - 1 - done : done, upward);
        if (row == nullptr)
            return image->lastError;
        if (uint32_t code = encodeRow(row))
            return code;
        if (uint32_t code = steps.Step(done + 1))
            return code;
    }
    return 0;
}

template <typename Codec> int32_t TransferCodecRows(Codec* codec, uint8_t** rows, int32_t n) {
    if (codec->rowFunction == nullptr) {
        codec->error = ERROR_NOT_READY;
        return 0;
    }
    int32_t done = 0;
    while (done < n && codec->currentRow < codec->height && codec->rowFunction(rows[done], codec)) {
        done++;
        codec->currentRow++;
    }
    return done;
}

template <typename Codec>
[[nodiscard]] uint32_t CreateAndReadCodecRows(CRasterImage* image, Codec* codec,
                                              int32_t (*readRows)(Codec*, uint8_t**, int32_t),
                                              CProgressSink* progress) {
    if (!image->Create(codec->width, codec->height))
        return image->lastError;
    return ReadImageRows(image, false, progress, [codec, readRows](uint8_t* row) {
        return readRows(codec, &row, 1) == 1 ? 0u : codec->error;
    });
}

template <typename Codec>
[[nodiscard]] uint32_t WriteCodecRows(CRasterImage* image, Codec* codec,
                                      int32_t (*writeRows)(Codec*, uint8_t**, int32_t), bool upward,
                                      CProgressSink* progress) {
    return WriteImageRows(image, upward, progress, [codec, writeRows](uint8_t* row) {
        return writeRows(codec, &row, 1) == 1 ? 0u : codec->error;
    });
}
