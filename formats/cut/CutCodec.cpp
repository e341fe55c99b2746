/*
 * Loads and saves run-length-coded 8-bit pictures together with their palette, which lives in a
 * second file beside the picture. Loading tries the palette first, since its presence decides
 * whether the header step picks palette or grey output, then decodes row by row into the codec's
 * row buffer. Saving writes the palette first and the picture after it, and a palette failure does
 * not stop the picture. In both directions the codec must be initialised, given its stream and
 * fields, passed to the header function and finally freed; the header function makes the buffer
 * and sets the row function.
 */
#include "formats/cut/CutCodec.h"

#include "core/ByteStream.h"
#include "core/CheckedAlloc.h"
#include "core/CheckedMath.h"
#include "core/ContainerStream.h"
#include "core/ErrorCodes.h"
#include "core/FileByteStream.h"
#include "core/PathHelpers.h"
#include "core/RasterImage.h"
#include "formats/BufferedBytes.h"
#include "formats/CodecSupport.h"
#include "formats/StreamBytes.h"
#include "platform/win32/WinError.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace {

// A packet's count has 7 bits, because the top bit of its first byte tells a run from literals.
constexpr int32_t MAX_PACKET = 127;
// A run packet takes 2 bytes, so a run of two pixels would save nothing over leaving them among
// the literals.
constexpr int32_t MIN_RUN = 3;
constexpr int32_t NAME_BUFFER_BYTES = 260;

constexpr int32_t PALETTE_BLOCK = 512;
constexpr int32_t PALETTE_HEADER = 40;
// After the 40-byte header, 472 bytes remain, room for 78 triples of 6 bytes with 4 bytes over. A
// later block holds 85 triples with 2 bytes over. No triple crosses from one block into the next.
constexpr int32_t FIRST_BLOCK_COLORS = 78;
constexpr int32_t BLOCK_COLORS = 85;

int ReadIndexRow(uint8_t* row, CutCodec* codec) {
    int ok = DecodeCutRow(codec);
    // The copy is made even when decoding failed: DecodeCutRow has then zeroed the columns it
    // could not fill, so the caller's row holds no leftovers.
    std::memcpy(row, codec->rowBuffer, static_cast<size_t>(codec->width));
    return ok;
}

// Each index through the palette (an index beyond it takes the last entry), or as grey.
int ReadRgbRow(uint8_t* row, CutCodec* codec) {
    int ok = DecodeCutRow(codec);
    for (int32_t x = 0; x < codec->width; x++, row += 3) {
        const uint8_t index = codec->rowBuffer[x];
        if (codec->palette != nullptr && codec->paletteEntries > 0) {
            const RGBQUAD& entry =
                codec->palette[std::min<int32_t>(index, codec->paletteEntries - 1)];
            row[0] = entry.rgbBlue;
            row[1] = entry.rgbGreen;
            row[2] = entry.rgbRed;
        } else {
            row[0] = row[1] = row[2] = index;
        }
    }
    return ok;
}

bool ThreeEqualAt(const uint8_t* row, int32_t at, int32_t end) {
    // The bounds test comes first, so the two pixels after this one are read only when they lie
    // inside the row.
    return at + 2 < end && row[at] == row[at + 1] && row[at] == row[at + 2];
}

// Codes one row as packets, an end byte and a leading count word. The row 5 5 5 5 7 8 becomes 0x84
// 5, then 2 7 8, then 0, with a count of 6.
int WriteRow(uint8_t* row, CutCodec* codec) {
    uint8_t* out = codec->rowBuffer + 2;
    const int32_t width = codec->width;
    for (int32_t x = 0; x < width;) {
        int32_t run = 1;
        while (run < MAX_PACKET && x + run < width && row[x + run] == row[x])
            run++;
        if (run >= MIN_RUN) {
            *out++ = static_cast<uint8_t>(run | 0x80);
            *out++ = row[x];
        } else {
            // The pixel at x starts no run of three, so it goes out as a literal, and the packet
            // grows until a run of three begins. In 1 2 2 3 3 3 the literals are 1 2 2, and the
            // next pass codes the threes as a run.
            run = 1;
            while (run < MAX_PACKET && x + run < width && !ThreeEqualAt(row, x + run, width))
                run++;
            *out++ = static_cast<uint8_t>(run);
            std::memcpy(out, row + x, static_cast<size_t>(run));
            out += run;
        }
        x += run;
    }
    *out++ = 0;
    // The count covers the packets and the end byte but not its own two bytes, which were left
    // free at the front of the buffer.
    const int32_t count = static_cast<int32_t>(out - codec->rowBuffer) - 2;
    StoreLe16(codec->rowBuffer, count);
    if (!codec->stream->Write(codec->rowBuffer, static_cast<uint32_t>(count + 2)))
        return Fail(codec, codec->stream->error);
    return 1;
}

// A name for the companion: the extension of the last path component replaced, so that a dot
// in a folder's name never cuts the path. Container paths separate with "\" as well as "/".
bool CompanionName(const char* name, bool containerPath, char (&companion)[NAME_BUFFER_BYTES]) {
    if (name == nullptr || *name == '\0')
        return false;
    return ReplaceExtension(companion, NAME_BUFFER_BYTES, name, "pal",
                            containerPath ? "/\\" : "/") > 0;
}

// Whether the data can fill every row: a row's count word alone makes a whole row (of zeros),
// so two bytes a row is the densest a file can be. A file shorter than that is refused before
// an image of its announced size is made.
bool DataCanFillRows(const CutCodec& codec) {
    return StreamCanHold(codec.stream, codec.height, DensestCoding{1, 2});
}

} // namespace

void InitCutCodec(CutCodec* codec) {
    // The zeros make the row buffer null, so FreeCutCodec can be called even if the header step
    // fails before allocating.
    std::memset(codec, 0, sizeof(*codec));
}

int ReadCutHeader(CutCodec* codec) {
    if (!StreamUsable(codec->stream))
        return Fail(codec, ERROR_NOT_READY);
    uint8_t header[6] = {};
    // A short header reads as zeros and is refused below as no picture; a read that failed
    // says why.
    if (codec->stream->Read(header, sizeof header) != sizeof header && codec->stream->error != 0 &&
        codec->stream->error != ERROR_HANDLE_EOF)
        return Fail(codec, codec->stream->error);
    codec->width = LoadLe16(header);
    codec->height = LoadLe16(header + 2);
    if (codec->width == 0 || codec->height == 0)
        return Fail(codec, ERR_CUT_FORMAT);
    codec->rowBuffer = static_cast<uint8_t*>(CheckedAllocate(codec->width, 1));
    if (codec->rowBuffer == nullptr)
        return Fail(codec, ERROR_NOT_ENOUGH_MEMORY);
    // The palette and pixel format must be set before this call. A preset of RGB has the rows
    // expanded to three bytes a pixel; any other preset yields 8-bit indexes, called palette or
    // grey by whether there are colours.
    const bool palette = codec->palette != nullptr && codec->paletteEntries > 0;
    if (codec->pixelFormat == PIXEL_RGB) {
        codec->rowFunction = ReadRgbRow;
    } else {
        codec->pixelFormat = palette ? PIXEL_PALETTE : PIXEL_GREY;
        codec->rowFunction = ReadIndexRow;
    }
    return 1;
}

// Decodes one row from the stream's current position, which must be at the row's count word.
// Throughout, x stays at or below width, so the zero fills never get a negative length.
int DecodeCutRow(CutCodec* codec) {
    BufferedByteReader input(codec->stream);
    uint8_t* row = codec->rowBuffer;
    const int32_t width = codec->width;
    int32_t x = 0;
    auto endOfData = [&]() {
        std::memset(row + x, 0, static_cast<size_t>(width - x));
        return Fail(codec, input.Error());
    };
    uint16_t count;
    if (!input.NextLe16(count))
        return endOfData();
    // Packets are read only within the row's count, so a damaged row never eats the next.
    int32_t left = count;
    while (left > 0) {
        uint8_t packet;
        if (!input.Next(packet))
            return endOfData();
        left--;
        // This count is the packet's and hides the row's count word, which has already been copied
        // into left.
        const int32_t count = packet & 0x7F;
        if (count == 0)
            break;
        if (packet & 0x80) {
            uint8_t value;
            // The row's bytes are used up before the run's value, so the value is not fetched; the
            // byte there belongs to the next row.
            if (left == 0)
                break;
            if (!input.Next(value))
                return endOfData();
            left--;
            // A run that is too long is cut at the row's edge: 0x85 with 3 columns left fills 3
            // pixels, not 5.
            const int32_t fill = std::min(count, width - x);
            std::memset(row + x, value, static_cast<size_t>(fill));
            x += fill;
        } else {
            const int32_t take = std::min(count, left);
            for (int32_t i = 0; i < take; i++) {
                uint8_t value;
                if (!input.Next(value))
                    return endOfData();
                // Literals beyond the width are still read, then dropped, so that left and the
                // stream stay in step.
                if (x < width)
                    row[x++] = value;
            }
            left -= take;
        }
    }
    // What the count says is left of the row (unread literals, the end byte) is passed over.
    for (; left > 0; left--) {
        uint8_t skipped;
        if (!input.Next(skipped))
            return endOfData();
    }
    // The buffer is reused from row to row, so without this a short row would show the end of the
    // one before it.
    std::memset(row + x, 0, static_cast<size_t>(width - x));
    return 1;
}

int32_t ReadCutRows(CutCodec* codec, uint8_t** rows, int32_t n) {
    return TransferCodecRows(codec, rows, n);
}

int WriteCutHeader(CutCodec* codec) {
    if (!StreamUsable(codec->stream) || codec->width < 1 || codec->height < 1)
        return Fail(codec, ERROR_NOT_READY);
    // The header stores both sizes as 16-bit words, so larger ones cannot be written.
    if (codec->width > 0xFFFF || codec->height > 0xFFFF)
        return Fail(codec, ERR_UNSUPPORTED);
    // Enough for the worst row. A literal packet of n pixels takes n + 1 bytes, at most 2n, and a
    // run takes 2 bytes for 3 or more pixels; the 3 extra are the count word and the end byte. A
    // width of 1 needs all 5 bytes.
    codec->rowBuffer = static_cast<uint8_t*>(CheckedAllocate(int64_t{codec->width} * 2 + 3, 1));
    if (codec->rowBuffer == nullptr)
        return Fail(codec, ERROR_NOT_ENOUGH_MEMORY);
    uint8_t header[6] = {};
    StoreLe16(header, codec->width);
    StoreLe16(header + 2, codec->height);
    if (!codec->stream->Write(header, sizeof header))
        return Fail(codec, codec->stream->error);
    codec->rowFunction = WriteRow;
    return 1;
}

int32_t WriteCutRows(CutCodec* codec, uint8_t** rows, int32_t n) {
    return TransferCodecRows(codec, rows, n);
}

// Releases just the row buffer; the stream and the palette stay with the caller.
void FreeCutCodec(CutCodec* codec) {
    CheckedFree(codec->rowBuffer);
    codec->rowBuffer = nullptr;
}

CByteStream* OpenCompanionPalette(CByteStream* stream) {
    if (stream == nullptr)
        return nullptr;
    char name[NAME_BUFFER_BYTES];
    if (!CompanionName(stream->GetName(), stream->kind == STREAM_CONTAINER, name))
        return nullptr;
    // Owned here until the open succeeds, so a failed open destroys the new stream. After release
    // the caller must delete it.
    std::unique_ptr<CByteStream> companion;
    if (stream->kind == STREAM_FILE)
        companion.reset(new (std::nothrow) CFileByteStream());
    else if (stream->kind == STREAM_CONTAINER)
        companion.reset(new (std::nothrow)
                            CContainerStream(static_cast<CContainerStream*>(stream)->container));
    if (companion == nullptr)
        return nullptr;
    const uint32_t access = stream->access == GENERIC_READ ? GENERIC_READ : GENERIC_WRITE;
    if (!companion->Open(name, access))
        return nullptr;
    return companion.release();
}

uint32_t ReadHaloPalette(RGBQUAD* entries, int32_t* count, CByteStream* stream) {
    if (count == nullptr || !StreamUsable(stream))
        return ERROR_INVALID_PARAMETER;
    uint8_t block[PALETTE_BLOCK];
    if (stream->Read(block, PALETTE_HEADER) != PALETTE_HEADER)
        return StreamError(stream);
    if (block[0] != 'A' || block[1] != 'H')
        return ERR_HALO_PALETTE;
    // The file stores the highest index, not the number of colours: 255 means 256 entries.
    const int32_t held = LoadLe16(block + 12) + 1;
    if (entries == nullptr) {
        *count = held;
        return 0;
    }
    const int32_t wanted = std::max(0, std::min(*count, held));
    int32_t largest[3];
    for (int32_t c = 0; c < 3; c++) {
        largest[c] = LoadLe16(block + 14 + 2 * c);
        // A zero maximum is read as 255, which also keeps it from becoming a divisor below.
        if (largest[c] == 0)
            largest[c] = 255;
    }
    int32_t done = 0;
    int32_t offset = PALETTE_HEADER;
    int32_t inBlock = FIRST_BLOCK_COLORS;
    uint32_t result = 0;
    if (stream->Read(block + PALETTE_HEADER, PALETTE_BLOCK - PALETTE_HEADER) !=
        PALETTE_BLOCK - PALETTE_HEADER)
        result = StreamError(stream);
    while (result == 0 && done < wanted) {
        for (int32_t i = 0; i < inBlock && done < wanted; i++, done++) {
            uint8_t channel[3];
            for (int32_t c = 0; c < 3; c++) {
                // A value above the file's largest is taken as the largest.
                const int32_t value =
                    std::min<int32_t>(LoadLe16(block + offset + 6 * i + 2 * c), largest[c]);
                // Scales to 0..255 with rounding: with a maximum of 63, the value 32 gives (8160 +
                // 31) / 63 = 130.
                channel[c] = static_cast<uint8_t>((value * 255 + largest[c] / 2) / largest[c]);
            }
            entries[done].rgbRed = channel[0];
            entries[done].rgbGreen = channel[1];
            entries[done].rgbBlue = channel[2];
        }
        // Another block is read only while entries are still wanted. For 256 entries the blocks
        // give 78, 85, 85 and 8.
        if (done < wanted) {
            if (stream->Read(block, PALETTE_BLOCK) != PALETTE_BLOCK)
                result = StreamError(stream);
            offset = 0;
            inBlock = BLOCK_COLORS;
        }
    }
    *count = done;
    return result;
}

uint32_t WriteHaloPalette(CByteStream* stream, const RGBQUAD* entries, int32_t count) {
    if (count < 1)
        return 0;
    if (entries == nullptr || !StreamUsable(stream))
        return ERROR_INVALID_PARAMETER;
    // Rounds up the blocks needed past the first: 256 entries give 1 + (178 + 84) / 85 = 4 blocks,
    // and 78 entries give 1.
    const int32_t blocks =
        1 + (std::max(0, count - FIRST_BLOCK_COLORS) + BLOCK_COLORS - 1) / BLOCK_COLORS;
    uint8_t block[PALETTE_BLOCK] = {};
    block[0] = 'A';
    block[1] = 'H';
    StoreLe16(block + 2, 0x00E3);
    StoreLe16(block + 4, blocks * PALETTE_BLOCK - PALETTE_HEADER);
    block[6] = 0x0A;
    StoreLe16(block + 12, count - 1);
    // With a maximum of 255 the channel bytes are stored as they are, and ReadHaloPalette returns
    // them unchanged.
    for (int32_t c = 0; c < 3; c++)
        StoreLe16(block + 14 + 2 * c, 255);
    std::memcpy(block + 20, "Dr. Halo", 8);
    int32_t offset = PALETTE_HEADER;
    int32_t inBlock = FIRST_BLOCK_COLORS;
    int32_t done = 0;
    for (int32_t b = 0; b < blocks; b++) {
        for (int32_t i = 0; i < inBlock && done < count; i++, done++) {
            StoreLe16(block + offset + 6 * i, entries[done].rgbRed);
            StoreLe16(block + offset + 6 * i + 2, entries[done].rgbGreen);
            StoreLe16(block + offset + 6 * i + 4, entries[done].rgbBlue);
        }
        if (!stream->Write(block, PALETTE_BLOCK))
            return stream->error;
        // Clears the header and old entries, so the unused tail of the last block is zero.
        std::memset(block, 0, sizeof block);
        offset = 0;
        inBlock = BLOCK_COLORS;
    }
    // The flush brings a late write error into the result, on which SaveCutImage decides whether
    // to keep the file.
    return stream->Flush() ? 0 : stream->error;
}

uint32_t LoadCutImage(CRasterImage* image, CByteStream* stream, CProgressSink* progress) {
    uint32_t result;
    if (!BeginSinglePageLoad(image, &result))
        return result;
    // A missing or unreadable palette is no error: the picture then loads as grey.
    RGBQUAD palette[256] = {};
    int32_t paletteEntries = 0;
    if (CByteStream* companion = OpenCompanionPalette(stream)) {
        // The size of the array above, which makes ReadHaloPalette cut a longer palette. The entry
        // count is taken over only after a complete read, so a half-read palette is ignored.
        int32_t count = 256;
        if (ReadHaloPalette(palette, &count, companion) == 0)
            paletteEntries = count;
        (void)companion->Close(); // it was only read
        delete companion;
    }
    CutCodec codec;
    InitCutCodec(&codec);
    codec.stream = stream;
    codec.pixelFormat = image->pixelFormat;
    codec.palette = paletteEntries > 0 ? palette : nullptr;
    codec.paletteEntries = paletteEntries;
    if (!ReadCutHeader(&codec)) {
        result = codec.error;
    } else if (!DataCanFillRows(codec)) {
        result = ERROR_HANDLE_EOF;
    } else {
        image->pixelFormat = codec.pixelFormat;
        image->bitsPerChannel = 8;
        image->sourceBitsPerPixel = 8;
        image->hasAlpha = 0;
        // RGB rows have their colours applied while decoding, so the image is given a palette only
        // when it keeps the indexes.
        if (codec.pixelFormat == PIXEL_PALETTE && !image->SetPalette(palette, paletteEntries))
            result = image->lastError;
        else
            result = CreateAndReadCodecRows(image, &codec, ReadCutRows, progress);
    }
    FreeCutCodec(&codec);
    return result;
}

uint32_t SaveCutImage(CByteStream* stream, CRasterImage* image, const void*,
                      CProgressSink* progress) {
    if (image == nullptr || image->bitsPerChannel != 8 || image->hasAlpha ||
        (image->pixelFormat != PIXEL_PALETTE && image->pixelFormat != PIXEL_GREY))
        return ERR_UNSUPPORTED;
    // The palette goes beside the picture; a failure there leaves no half palette file and
    // does not stop the picture from being written.
    if (image->pixelFormat == PIXEL_PALETTE) {
        if (CByteStream* companion = OpenCompanionPalette(stream)) {
            const uint32_t code =
                WriteHaloPalette(companion, image->palette, image->paletteEntries);
            // Closing is part of the write: if it fails, the palette file is deleted just as after
            // a failed block.
            if (code != 0 || !companion->Close())
                (void)companion->CloseAndDelete(); // one that cannot go either stays, half made
            delete companion;
        }
    }
    CutCodec codec;
    InitCutCodec(&codec);
    codec.stream = stream;
    codec.width = image->width;
    codec.height = image->rowCount;
    codec.pixelFormat = image->pixelFormat;
    uint32_t result;
    if (!WriteCutHeader(&codec))
        result = codec.error;
    else
        result = WriteCodecRows(image, &codec, WriteCutRows, false, progress);
    FreeCutCodec(&codec);
    return result;
}
