/*
 * Loads and saves Alias PIX images, whose rows are run-length packets of a count and one pixel.
 * The header functions check the size and depth and store a matching row function in the codec;
 * TransferPixRows then calls it for each row, in either direction, and keeps count in rowsDone. A
 * header call must therefore come before any row. The row functions are thin wrappers that give
 * the shared reader and writer their channel count. A failure leaves its code in codec->error,
 * which the load and save functions return.
 */
#include "formats/pix/PixCodec.h"

#include "core/ByteStream.h"
#include "core/CheckedMath.h"
#include "core/ErrorCodes.h"
#include "core/RasterImage.h"
#include "formats/BufferedBytes.h"
#include "formats/CodecSupport.h"
#include "formats/StreamBytes.h"
#include "platform/win32/WinError.h"

#include <cstring>

namespace {

// The count is a single byte, so longer runs are split into several packets.
constexpr int32_t PIX_MAX_RUN = 255;

// Decodes packets of 1 + channels bytes until the row holds width pixels; each packet gives
// `channels` bytes that are written `repeat` times per pixel (3 for grey shown as RGB).
int ReadPixRow(uint8_t* row, PixCodec* codec, int32_t channels, int32_t repeat) {
    BufferedByteReader input(codec->stream);
    // Bytes of one pixel in the image row: 1 for grey, 3 for RGB and also 3 for grey repeated
    // three times.
    const int32_t pixelBytes = channels * repeat;
    int32_t x = 0;
    while (x < codec->width) {
        // Room for the count and up to three channel bytes.
        uint8_t packet[4];
        // One more turn than there are channels, because the count comes first.
        for (int32_t i = 0; i <= channels; i++) {
            if (!input.Next(packet[i])) {
                codec->error = input.Error();
                // What the file did not reach is black rather than whatever the row held.
                std::memset(row + static_cast<size_t>(x) * pixelBytes, 0,
                            static_cast<size_t>(codec->width - x) * pixelBytes);
                return 0;
            }
        }
        // The rest of a run longer than the row is dropped: runs never reach the next row.
        int32_t count = packet[0];
        if (count > codec->width - x)
            count = codec->width - x;
        for (int32_t i = 0; i < count; i++, x++) {
            uint8_t* pixel = row + static_cast<size_t>(x) * pixelBytes;
            // The single grey byte goes to blue, green and red alike. Otherwise the bytes are
            // copied as they are, since file and image share the same order.
            if (repeat == 3)
                pixel[0] = pixel[1] = pixel[2] = packet[1];
            else
                std::memcpy(pixel, packet + 1, static_cast<size_t>(channels));
        }
    }
    return 1;
}

int WritePixRow(const uint8_t* row, PixCodec* codec, int32_t channels) {
    BufferedByteWriter output(codec->stream);
    const int32_t packetBytes = 1 + channels;
    int32_t x = 0;
    while (x < codec->width) {
        const uint8_t* value = row + static_cast<size_t>(x) * channels;
        int32_t run = 1;
        // Each pixel is compared with the first one of the run. The width is tested before memcmp,
        // so the comparison stays inside the row. A row of 600 equal pixels becomes runs of 255,
        // 255 and 90.
        while (run < PIX_MAX_RUN && x + run < codec->width &&
               std::memcmp(value, value + static_cast<size_t>(run) * channels,
                           static_cast<size_t>(channels)) == 0)
            run++;
        // The whole packet is reserved first, so the puts below need no check of their own.
        if (!output.Reserve(packetBytes)) {
            codec->error = output.Error();
            return 0;
        }
        output.PutReserved(static_cast<uint8_t>(run));
        for (int32_t i = 0; i < channels; i++)
            output.PutReserved(value[i]);
        x += run;
    }
    return 1;
}

// Whether the data can fill every row: a packet (a count and one pixel, 2 or 4 bytes) covers
// at most 255 pixels and never crosses into the next row. A file shorter than that is refused
// before an image of its announced size is made.
bool DataCanFillRows(const PixCodec& codec) {
    // With 24 bits, a row of 600 pixels needs at least 3 packets of 4 bytes, so 12 bytes.
    const int64_t packetBytes = codec.bitsPerPixel == 24 ? 4 : 2;
    const int64_t leastRow =
        LeastRunLengthRowBytes(codec.width, PIX_MAX_RUN, packetBytes, packetBytes);
    return StreamCanHold(codec.stream, PictureUnits(leastRow, codec.height), kStoredBytes);
}

} // namespace

int InitPixCodec(PixCodec* codec) {
    // A null rowFunction is how TransferPixRows knows that no header was handled, and rowsDone has
    // to start at 0. Callers set their fields after this call.
    std::memset(codec, 0, sizeof(*codec));
    return 1;
}

int ReadPixHeader(PixCodec* codec) {
    if (!StreamUsable(codec->stream)) {
        codec->error = ERROR_NOT_READY;
        return 0;
    }
    uint8_t header[10] = {};
    // A short header reads as zeros and is refused below; a read that failed says why.
    if (codec->stream->Read(header, sizeof(header)) != sizeof(header) &&
        codec->stream->error != 0 && codec->stream->error != ERROR_HANDLE_EOF) {
        codec->error = codec->stream->error;
        return 0;
    }
    // Bytes 4 to 7 are skipped. 02 80 01 E0, four bytes of any value, then 00 18 reads as 640 by
    // 480 with 24 bits.
    codec->width = LoadBe16(header);
    codec->height = LoadBe16(header + 2);
    codec->bitsPerPixel = LoadBe16(header + 8);
    // With no signature in the format, these limits are the one test that the data is a PIX header
    // at all.
    if (codec->width == 0 || codec->height == 0 ||
        (codec->bitsPerPixel != 8 && codec->bitsPerPixel != 24)) {
        codec->error = ERR_PIX_BAD_HEADER;
        return 0;
    }
    // A colour file gives RGB rows whatever format was asked for.
    if (codec->bitsPerPixel == 24) {
        codec->pixelFormat = PIXEL_RGB;
        codec->rowFunction = ReadPixRgbRow;
    } else if (codec->pixelFormat == PIXEL_RGB) {
        // The caller wants RGB from a grey file, so pixelFormat stays and the row reader widens
        // each pixel to three bytes.
        codec->rowFunction = ReadPixGreyRowAsRgb;
    } else {
        // Any other wish ends as grey, and the caller has to take the format from the codec.
        codec->pixelFormat = PIXEL_GREY;
        codec->rowFunction = ReadPixGreyRow;
    }
    return 1;
}

int WritePixHeader(PixCodec* codec) {
    if (!StreamUsable(codec->stream) || codec->width < 1 || codec->height < 1 ||
        codec->width > 0xFFFF || codec->height > 0xFFFF) {
        codec->error = ERROR_NOT_READY;
        return 0;
    }
    if (codec->bitsPerPixel != 8 && codec->bitsPerPixel != 24) {
        codec->error = ERR_UNSUPPORTED;
        return 0;
    }
    // Five big-endian words, ten bytes, in the places ReadPixHeader reads them from; the two in
    // the middle are written as 0.
    const uint16_t words[5] = {static_cast<uint16_t>(codec->width),
                               static_cast<uint16_t>(codec->height), 0, 0,
                               static_cast<uint16_t>(codec->bitsPerPixel)};
    for (uint16_t word : words) {
        if (!codec->stream->WriteUInt16(word, BYTE_ORDER_BIG)) {
            codec->error = codec->stream->error;
            return 0;
        }
    }
    // Chosen after the last word is written, so a failed header leaves no row writer behind.
    codec->rowFunction = codec->bitsPerPixel == 24 ? WritePixRgbRow : WritePixGreyRow;
    return 1;
}

int32_t TransferPixRows(PixCodec* codec, uint8_t** rows, int32_t n) {
    if (codec->rowFunction == nullptr) {
        codec->error = ERROR_NOT_READY;
        return 0;
    }
    int32_t done = 0;
    // rowsDone carries over between calls, so rows can go through one by one or in batches. A row
    // that fails is not counted.
    while (done < n && codec->rowsDone < codec->height) {
        if (!codec->rowFunction(rows[done], codec))
            break;
        done++;
        codec->rowsDone++;
    }
    return done;
}

int ReadPixGreyRow(uint8_t* row, PixCodec* codec) {
    return ReadPixRow(row, codec, 1, 1);
}

// One channel read, written three times per pixel.
int ReadPixGreyRowAsRgb(uint8_t* row, PixCodec* codec) {
    return ReadPixRow(row, codec, 1, 3);
}

int ReadPixRgbRow(uint8_t* row, PixCodec* codec) {
    return ReadPixRow(row, codec, 3, 1);
}

int WritePixGreyRow(uint8_t* row, PixCodec* codec) {
    return WritePixRow(row, codec, 1);
}

int WritePixRgbRow(uint8_t* row, PixCodec* codec) {
    return WritePixRow(row, codec, 3);
}

uint32_t LoadPixImage(CRasterImage* image, CByteStream* stream, CProgressSink* progress) {
    if (uint32_t begun; !BeginSinglePageLoad(image, &begun))
        return begun;
    PixCodec codec;
    InitPixCodec(&codec);
    codec.stream = stream;
    // The format wanted goes in here and the one actually delivered comes back from ReadPixHeader.
    codec.pixelFormat = image->pixelFormat;
    // The codec owns no memory, so the early returns have nothing to release.
    if (!ReadPixHeader(&codec))
        return codec.error;
    if (!DataCanFillRows(codec))
        return ERROR_HANDLE_EOF;
    image->pixelFormat = codec.pixelFormat;
    image->sourceBitsPerPixel = codec.bitsPerPixel;
    image->hasAlpha = 0;
    image->bitsPerChannel = 8;
    if (!image->Create(codec.width, codec.height))
        return image->lastError;
    return ReadImageRows(image, false, progress, [&codec](uint8_t* row) {
        // One row per call, so any result but 1 is a failure with its code in codec.error.
        return TransferPixRows(&codec, &row, 1) == 1 ? 0u : codec.error;
    });
}

uint32_t SavePixImage(CByteStream* stream, CRasterImage* image, const void*,
                      CProgressSink* progress) {
    // The file can hold 8-bit grey or RGB without alpha; anything else is refused before a byte is
    // written.
    if (image == nullptr || (image->pixelFormat != PIXEL_GREY && image->pixelFormat != PIXEL_RGB) ||
        image->bitsPerChannel != 8 || image->hasAlpha)
        return ERR_UNSUPPORTED;
    PixCodec codec;
    InitPixCodec(&codec);
    codec.stream = stream;
    codec.width = image->width;
    codec.height = image->rowCount;
    // The depth alone tells WritePixHeader which row writer to pick.
    codec.bitsPerPixel = image->pixelFormat == PIXEL_RGB ? 24 : 8;
    if (!WritePixHeader(&codec))
        return codec.error;
    return WriteImageRows(image, false, progress, [&codec](uint8_t* row) {
        return TransferPixRows(&codec, &row, 1) == 1 ? 0u : codec.error;
    });
}
