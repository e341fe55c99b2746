// Small helpers of the readers that parse fixed headers: the byte-order loads and stores, the
// error return, reads that must deliver every byte asked for, and the check that the data left
// can hold the picture a header announces.
#pragma once

#include "core/ByteOrder.h"
#include "core/ByteStream.h"
#include "core/CheckedMath.h"
#include "core/ErrorReturn.h"
#include "core/RasterImage.h"

#include <cstdint>

// A stream a codec may use: given and open.
[[nodiscard]] inline bool StreamUsable(CByteStream* stream) {
    return stream != nullptr && stream->IsOpen();
}

// Reads exactly count bytes: 0, or the stream's error (38 at the end of the data).
[[nodiscard]] inline uint32_t ReadStreamExact(CByteStream* stream, void* buffer, uint32_t count) {
    return stream->Read(buffer, count) == count ? 0 : StreamError(stream);
}

// Moves count bytes on (none for a count of 0 or less): 0, or the stream's error (ERROR_HANDLE_EOF
// when the data ends first).
[[nodiscard]] inline uint32_t SkipStreamBytes(CByteStream* stream, int64_t count) {
    return count <= 0 || stream->Seek(count, 1) ? 0 : StreamError(stream);
}

// The densest a format can code its pixel data: at most `units` of the picture (bytes, samples
// or pixels, as the reader counts them) from each `bytes` bytes of the file, as in its best run
// or its best compressed code.
struct DensestCoding {
    int64_t units;
    int64_t bytes;
};

// Data stored as it is: one byte of the file for each byte of the picture.
constexpr DensestCoding kStoredBytes{1, 1};
// PackBits: a run of 128 bytes in two.
constexpr DensestCoding kPackBitsDensest{128, 2};
// TIFF's LZW, of 9- to 12-bit codes: a code of at least 9 bits gives at most the 4096 bytes of the
// longest string a table of 4096 entries holds (eight codes in nine bytes).
constexpr DensestCoding kTiffLzwDensest{8 * 4096, 9};
// Baseline JPEG: an 8 x 8 block of 8- or 12-bit samples (128 bytes at most) in no less than two
// bits, a DC difference of 0 and the end of the block, each a code of one bit.
constexpr DensestCoding kJpegDensest{4 * 128, 1};
// The first DC scan of a progressive JPEG: a block in no less than one bit, the code of a DC
// difference of 0; the blocks' other coefficients may come later in runs of end-of-bands.
constexpr DensestCoding kJpegFirstDcScanDensest{8 * 128, 1};
// The units a JPEG check counts an 8 x 8 block as, for the two above.
constexpr int64_t kJpegBlockUnits = 128;

// Whether `available` bytes can hold `units` of the picture at the coding's density, a packet
// begun at the end counted whole, so that no honest file is refused. A header that announces
// more than its data could hold even so is refused with this before any pixel buffer is made:
// otherwise a few bytes that claim 30000 x 30000 pixels make the reader create and walk every
// row of it before it meets the end of the data.
[[nodiscard]] inline bool DataCanHold(int64_t available, int64_t units, DensestCoding coding) {
    if (units <= 0)
        return true;
    if (available <= 0 || coding.units <= 0 || coding.bytes <= 0)
        return false;
    const int64_t packets = available / coding.bytes + (available % coding.bytes != 0 ? 1 : 0);
    int64_t capacity;
    // A capacity past 64 bits holds anything a header can announce.
    return !CheckedMul(packets, coding.units, capacity) || units <= capacity;
}

// The same for the bytes from the stream's cursor to its end; a stream of unknown length holds
// anything.
[[nodiscard]] inline bool StreamCanHold(CByteStream* stream, int64_t units, DensestCoding coding) {
    const int64_t length = stream->GetLength64();
    if (length < 0)
        return true;
    const int64_t rest = length - stream->Tell();
    return DataCanHold(rest > 0 ? rest : 0, units, coding);
}

// The fewest bytes a row of n bytes (or pixels) takes in a run-length coding whose runs give at
// most runMax of a row for runBytes bytes each and never cross into the next row, and whose
// literal packets take literalHead bytes besides the literals: whole runs, then the cheaper of a
// run and a literal for what is left.
[[nodiscard]] constexpr int64_t LeastRunLengthRowBytes(int64_t n, int64_t runMax, int64_t runBytes,
                                                       int64_t literalHead) {
    if (n <= 0)
        return 0;
    const int64_t left = n % runMax;
    int64_t leftBytes = 0;
    if (left > 0)
        leftBytes = literalHead + left < runBytes ? literalHead + left : runBytes;
    return n / runMax * runBytes + leftBytes;
}

// Whether Create makes an image of width x height. The data checks of the newer readers run
// only for such sizes, so that a size Create refuses keeps Create's own code (87 or
// ERR_BAD_IMAGE_SIZE), which the formats give for it.
[[nodiscard]] inline bool CreatableSize(int64_t width, int64_t height) {
    return width >= 1 && height >= 1 && width <= MAX_IMAGE_SIDE && height <= MAX_IMAGE_SIDE;
}

// units x count of a picture, for a check above: a product past 64 bits is more than any file
// holds, and comes out as the largest count; a negative factor gives 0, which the image's
// Create refuses with its own code.
[[nodiscard]] inline int64_t PictureUnits(int64_t units, int64_t count) {
    if (units < 0 || count < 0)
        return 0;
    int64_t product;
    return CheckedMul(units, count, product) ? product : INT64_MAX;
}
