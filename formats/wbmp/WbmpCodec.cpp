/*
 * Reads and writes one-bit pictures stored as a short header of multi-byte integers and then plain
 * rows of eight pixels to a byte. The header functions come first: they check the size and format
 * and leave in the codec the row function for the transfers that follow. Loading can also expand
 * the bits to RGB through a row buffer, while saving takes bilevel images only. Failures are
 * reported by a zero or false result with the reason in codec->error, which the load and save
 * functions pass on.
 */
#include "formats/wbmp/WbmpCodec.h"

#include "core/ByteStream.h"
#include "core/CheckedAlloc.h"
#include "core/CheckedMath.h"
#include "core/ErrorCodes.h"
#include "core/RasterImage.h"
#include "formats/CodecSupport.h"
#include "formats/StreamBytes.h"
#include "platform/win32/WinError.h"

#include <cstdlib>
#include <cstring>

namespace {

// Widths reach 2^31 - 1, so the rounding up is done in 64 bits.
int32_t RowBytes(const WbmpCodec* codec) {
    // A width of 10 takes (10 + 7) / 8 = 2 bytes.
    return static_cast<int32_t>((int64_t{codec->width} + 7) / 8);
}

// A multi-byte integer. False with the stream's code, or ERR_WBMP_FORMAT for a value that
// does not fit 31 bits.
bool ReadMultiByte(WbmpCodec* codec, int32_t& value) {
    int64_t total = 0;
    for (;;) {
        uint8_t byte;
        if (codec->stream->Read(&byte, 1) != 1) {
            codec->error = StreamError(codec->stream);
            return false;
        }
        // Seven bits per byte, the highest first: 0x81 0x00 gives 1 * 128 + 0 = 128.
        total = total << 7 | (byte & 0x7F);
        // Tested after each byte, so total stays far below the 64-bit limit however many bytes the
        // number has.
        if (total > INT32_MAX) {
            codec->error = ERR_WBMP_FORMAT;
            return false;
        }
        if (!(byte & 0x80))
            break;
    }
    value = static_cast<int32_t>(total);
    return true;
}

// Fills the buffer from its end, because the lowest seven bits come out first but are stored last:
// 300 becomes 0x82 0x2C. Five bytes are enough for 31 bits, and zero still writes one byte. The
// value must not be negative.
bool WriteMultiByte(CByteStream* stream, int32_t value) {
    uint8_t bytes[5];
    int32_t count = 0;
    do {
        bytes[4 - count] = static_cast<uint8_t>((value & 0x7F) | (count > 0 ? 0x80 : 0));
        value >>= 7;
        count++;
    } while (value > 0);
    return stream->Write(bytes + 5 - count, static_cast<uint32_t>(count)) != 0;
}

// Reads one stored row into a buffer of at least RowBytes bytes.
int ReadBytes(uint8_t* bytes, WbmpCodec* codec) {
    const uint32_t rowBytes = static_cast<uint32_t>(RowBytes(codec));
    uint32_t got = codec->stream->Read(bytes, rowBytes);
    if (got < rowBytes) {
        // The part of the row the file does not reach is black, not what the buffer held.
        std::memset(bytes + got, 0, rowBytes - got);
        codec->error = StreamError(codec->stream);
        return 0;
    }
    return 1;
}

int ReadBilevelRow(uint8_t* row, WbmpCodec* codec) {
    return ReadBytes(row, codec);
}

int ReadRgbRow(uint8_t* row, WbmpCodec* codec) {
    int ok = ReadBytes(codec->rowBuffer, codec);
    // Runs after a failed read as well, so that the caller's row holds the pixels that were read
    // and black for the others.
    ExpandBitsToRgb(row, codec->rowBuffer, codec->width, nullptr);
    return ok;
}

int WriteBilevelRow(uint8_t* row, WbmpCodec* codec) {
    if (!codec->stream->Write(row, static_cast<uint32_t>(RowBytes(codec)))) {
        codec->error = codec->stream->error;
        return 0;
    }
    return 1;
}

// The rows are stored whole: a file that cannot hold every row is refused before an image of
// its announced size is made.
bool WbmpDataCanFillRows(const WbmpCodec& codec) {
    return StreamCanHold(codec.stream, PictureUnits(RowBytes(&codec), codec.height), kStoredBytes);
}

} // namespace

// Must run before the fields are set, since it clears them all. The null rowBuffer it leaves lets
// FreeWbmpCodec follow a header read that failed early.
int InitWbmpCodec(WbmpCodec* codec) {
    std::memset(codec, 0, sizeof(*codec));
    return 1;
}

// On entry pixelFormat is the format wanted, on return the one the rows will have: RGB stays, and
// whatever else was asked for becomes bilevel.
int ReadWbmpHeader(WbmpCodec* codec) {
    if (!StreamUsable(codec->stream)) {
        codec->error = ERROR_NOT_READY;
        return 0;
    }
    int32_t type;
    if (!ReadMultiByte(codec, type))
        return 0;
    if (type != 0) {
        codec->error = ERR_WBMP_FORMAT;
        return 0;
    }
    // The fixed header: bytes up to and including the first without the top bit.
    for (;;) {
        uint8_t byte;
        if (codec->stream->Read(&byte, 1) != 1) {
            codec->error = StreamError(codec->stream);
            return 0;
        }
        if (!(byte & 0x80))
            break;
    }
    // The width is stored first, and the left-to-right evaluation keeps that order.
    if (!ReadMultiByte(codec, codec->width) || !ReadMultiByte(codec, codec->height))
        return 0;
    if (codec->width < 1 || codec->height < 1) {
        codec->error = ERR_WBMP_FORMAT;
        return 0;
    }
    if (codec->pixelFormat == PIXEL_RGB) {
        codec->bits = 8;
        // Holds one row of stored bits for ReadRgbRow to expand. Bilevel rows go straight to the
        // caller's row and need no buffer.
        codec->rowBuffer = static_cast<uint8_t*>(CheckedAllocate(RowBytes(codec), 1));
        if (codec->rowBuffer == nullptr) {
            codec->error = ERROR_NOT_ENOUGH_MEMORY;
            return 0;
        }
        codec->rowFunction = ReadRgbRow;
    } else {
        codec->pixelFormat = PIXEL_BILEVEL;
        codec->bits = 1;
        codec->rowFunction = ReadBilevelRow;
    }
    return 1;
}

int32_t ReadWbmpRows(WbmpCodec* codec, uint8_t** rows, int32_t n) {
    return TransferCodecRows(codec, rows, n);
}

int WriteWbmpHeader(WbmpCodec* codec) {
    if (!StreamUsable(codec->stream) || codec->width < 1 || codec->height < 1) {
        codec->error = ERROR_NOT_READY;
        return 0;
    }
    if (codec->pixelFormat != PIXEL_BILEVEL || codec->bits != 1) {
        codec->error = ERR_UNSUPPORTED;
        return 0;
    }
    const uint8_t typeAndFixedHeader[2] = {0, 0};
    // The conditions run in file order, the type and fixed header, then width, then height, and
    // stop at the first write that fails.
    if (!codec->stream->Write(typeAndFixedHeader, 2) ||
        !WriteMultiByte(codec->stream, codec->width) ||
        !WriteMultiByte(codec->stream, codec->height)) {
        codec->error = codec->stream->error;
        return 0;
    }
    codec->rowFunction = WriteBilevelRow;
    return 1;
}

int32_t WriteWbmpRows(WbmpCodec* codec, uint8_t** rows, int32_t n) {
    return TransferCodecRows(codec, rows, n);
}

void FreeWbmpCodec(WbmpCodec* codec) {
    CheckedFree(codec->rowBuffer);
    // Cleared so that a second call does not free the same buffer again.
    codec->rowBuffer = nullptr;
}

uint32_t LoadWbmpImage(CRasterImage* image, CByteStream* stream, CProgressSink* progress) {
    uint32_t result;
    if (!BeginSinglePageLoad(image, &result))
        return result;
    WbmpCodec codec;
    InitWbmpCodec(&codec);
    codec.stream = stream;
    codec.pixelFormat = image->pixelFormat;
    if (!ReadWbmpHeader(&codec)) {
        result = codec.error;
    } else if (!WbmpDataCanFillRows(codec)) {
        result = ERROR_HANDLE_EOF;
    } else {
        image->pixelFormat = codec.pixelFormat;
        image->bitsPerChannel = codec.bits == 1 ? 1 : 8;
        image->sourceBitsPerPixel = 1;
        image->hasAlpha = 0;
        result = CreateAndReadCodecRows(image, &codec, ReadWbmpRows, progress);
    }
    // Reached on failure too, because the header read may already have allocated the row buffer.
    FreeWbmpCodec(&codec);
    return result;
}

// The options pointer is ignored, as the format has nothing to set.
uint32_t SaveWbmpImage(CByteStream* stream, CRasterImage* image, const void*,
                       CProgressSink* progress) {
    if (image == nullptr)
        return ERROR_INVALID_PARAMETER;
    WbmpCodec codec;
    InitWbmpCodec(&codec);
    codec.stream = stream;
    codec.width = image->width;
    codec.height = image->rowCount;
    codec.bits = image->bitsPerChannel;
    codec.pixelFormat = image->pixelFormat;
    if (!WriteWbmpHeader(&codec))
        return codec.error;
    // No FreeWbmpCodec is needed here: writing does not allocate a row buffer.
    return WriteCodecRows(image, &codec, WriteWbmpRows, false, progress);
}
