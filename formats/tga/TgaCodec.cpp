/*
 * Reads and writes TGA images row by row through a TgaCodec, which holds the stream, the picture's
 * layout, the packet state and a memory pool. On loading, ReadTgaHeader must come first: it picks
 * a pixel fetcher (plain or run-length) and a row converter, and leaves the stream at the pixel
 * data. ReadTgaRows then has the converter pull pixels one at a time through the fetcher. On
 * saving, WriteTgaHeader sets the pixel size and packet buffer that WriteTgaRows relies on.
 * LoadTgaImage and SaveTgaImage run these steps for a CRasterImage and free the pool at the end.
 */
#include "formats/tga/TgaCodec.h"

#include "core/ByteOrder.h"
#include "core/ByteStream.h"
#include "core/CheckedMath.h"
#include "core/ErrorCodes.h"
#include "core/ErrorReturn.h"
#include "core/RasterImage.h"
#include "formats/CodecSupport.h"
#include "formats/SaveOptions.h"
#include "formats/StreamBytes.h"
#include "platform/win32/Win32.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int32_t TGA_HEADER_BYTES = 18;
constexpr int32_t TGA_PACKET_PIXELS = 128;

// round(v x 255 / 31) for every 5-bit value.
constexpr uint8_t kExpand5To8[32] = {0,   8,   16,  25,  33,  41,  49,  58,  66,  74,  82,
                                     90,  99,  107, 115, 123, 132, 140, 148, 156, 165, 173,
                                     181, 189, 197, 206, 214, 222, 230, 239, 247, 255};

// Blue in bits 0-4, green 5-9, red 10-14; bit 15 carries nothing the image keeps.
void WordToBgr(uint16_t word, uint8_t* out) {
    // The word 0x7C00 has only the red bits set, so it gives the bytes 0, 0, 255 in blue, green,
    // red order.
    out[0] = kExpand5To8[word & 0x1F];
    out[1] = kExpand5To8[(word >> 5) & 0x1F];
    out[2] = kExpand5To8[(word >> 10) & 0x1F];
}

// Copies n bytes from the stream's cursor through the direct-buffer protocol.
bool FetchBytes(CByteStream* stream, uint8_t* out, int32_t n) {
    // Asks the stream only for the shortfall: with 1 byte buffered and 3 wanted, it requests 2
    // more. The length is tested again after the refill because a refill can succeed and still
    // bring too little. On failure nothing is copied to out, so a caller that goes on must clear
    // its own buffer.
    int64_t avail = stream->GetBufferedBytes();
    uint8_t* cursor = stream->cursor;
    if (avail < n &&
        (RefillStreamBuffer(&avail, &cursor, stream, static_cast<uint32_t>(n - avail)) != 0 ||
         avail < n))
        return false;
    std::memcpy(out, cursor, static_cast<size_t>(n));
    stream->cursor = cursor + n;
    return true;
}

bool FetchRawPixel(TgaCodec* codec) {
    if (FetchBytes(codec->stream, codec->pixel, codec->bytesPerPixel))
        return true;
    // A pixel the file does not hold reads as black, never as whatever came before it.
    std::memset(codec->pixel, 0, sizeof(codec->pixel));
    return false;
}

// Delivers one pixel per call into codec->pixel. The two counters live in the codec, not in the
// row, so a packet may start in one row and end in the next. runRepeat counts the copies still
// owed of the pixel already held; runRaw counts the stored pixels left in a raw packet.
bool FetchRunLengthPixel(TgaCodec* codec) {
    if (codec->runRepeat > 0) {
        codec->runRepeat--;
        return true;
    }
    // Reaching below zero means the raw packet is used up, or that a repeat packet has just ended
    // with runRaw at 0, so a new header is due.
    if (--codec->runRaw >= 0)
        return FetchRawPixel(codec);
    uint8_t header;
    if (!FetchBytes(codec->stream, &header, 1)) {
        // Back to 0, so that the next call steps to -1 and tries for a header again instead of
        // counting ever further down.
        codec->runRaw = 0;
        std::memset(codec->pixel, 0, sizeof(codec->pixel));
        return false;
    }
    if (header & 0x80) {
        // The low seven bits hold the pixel count less one, and the fetch at the end delivers the
        // first pixel. A header of 0x82 therefore means one pixel read now and two repeats later,
        // three in all.
        codec->runRepeat = header & 0x7F;
        codec->runRaw = 0;
    } else {
        // Same count less one, but each later pixel is read from the stream: a header of 0x02
        // leaves two to fetch after this one.
        codec->runRaw = header & 0x7F;
    }
    return FetchRawPixel(codec);
}

// Runs the pixels of one row through put, left to right or right to left as the file stores
// them; the row counts as read only when the stream never ran dry.
template <int32_t OutBytes, typename Put> int ConvertRow(TgaCodec* codec, uint8_t* row, Put put) {
    bool complete = true;
    int32_t step = OutBytes;
    uint8_t* out = row;
    // Starts at the last pixel and steps backwards, so the row comes out left to right whatever
    // the file's order.
    if (codec->rightToLeft) {
        out = row + static_cast<int64_t>(codec->width - 1) * OutBytes;
        step = -OutBytes;
    }
    for (int32_t x = 0; x < codec->width; x++, out += step) {
        // A failed fetch does not end the loop: the fetcher has cleared the pixel, so the rest of
        // the row is still filled with defined values before the failure is reported.
        if (!codec->pixelFetcher(codec))
            complete = false;
        put(codec->pixel, out);
    }
    if (!complete) {
        codec->error = StreamError(codec->stream);
        return 0;
    }
    return 1;
}

// Serves both palette indices and grey levels, which are one byte per pixel in the file and in the
// image.
int CopyByteRow(TgaCodec* codec, uint8_t* row) {
    return ConvertRow<1>(codec, row, [](const uint8_t* p, uint8_t* out) { out[0] = p[0]; });
}

// The index needs no range check: ReadTgaColourMap allocates 256 zeroed entries for the mapped
// types, and a byte cannot exceed 255. Indices the file's map does not cover come out black.
int IndexToBgrRow(TgaCodec* codec, uint8_t* row) {
    const RGBQUAD* palette = codec->palette;
    return ConvertRow<3>(codec, row, [palette](const uint8_t* p, uint8_t* out) {
        const RGBQUAD& entry = palette[p[0]];
        out[0] = entry.rgbBlue;
        out[1] = entry.rgbGreen;
        out[2] = entry.rgbRed;
    });
}

int GreyToBgrRow(TgaCodec* codec, uint8_t* row) {
    return ConvertRow<3>(codec, row,
                         [](const uint8_t* p, uint8_t* out) { out[0] = out[1] = out[2] = p[0]; });
}

int WordToBgrRow(TgaCodec* codec, uint8_t* row) {
    return ConvertRow<3>(codec, row,
                         [](const uint8_t* p, uint8_t* out) { WordToBgr(LoadLe16(p), out); });
}

// Also used for 32-bit pixels when no alpha is wanted: the fetcher still consumes four bytes and
// the fourth is dropped here.
int CopyBgrRow(TgaCodec* codec, uint8_t* row) {
    return ConvertRow<3>(codec, row,
                         [](const uint8_t* p, uint8_t* out) { std::memcpy(out, p, 3); });
}

int CopyBgraRow(TgaCodec* codec, uint8_t* row) {
    return ConvertRow<4>(codec, row,
                         [](const uint8_t* p, uint8_t* out) { std::memcpy(out, p, 4); });
}

// Picks the delivered depth and the row converter for the image type and pixel depth.
bool ChooseConverter(TgaCodec* codec, int32_t imageType) {
    // Types 9 to 11 are the run-length forms of 1 to 3 and share their cases, since packets are
    // dealt with in the fetcher. The accepted depths (8, 15, 16, 24 and 32) also limit
    // bytesPerPixel to 1 to 4 before a pixel is fetched.
    switch (imageType) {
    case 1:
    case 9:
        if (codec->pixelDepth != 8)
            return Fail(codec, ERR_TGA_UNSUPPORTED);
        codec->alpha = 0;
        codec->grey = 0;
        codec->outputBits = codec->expandToRgb ? 24 : 8;
        codec->rowConverter = codec->expandToRgb ? IndexToBgrRow : CopyByteRow;
        return true;
    case 2:
    case 10:
        // On entry alpha is the caller's request, afterwards it says what is delivered: it stays
        // set only for 32-bit pixels.
        codec->alpha = codec->alpha && codec->pixelDepth == 32;
        codec->outputBits = codec->alpha ? 32 : 24;
        switch (codec->pixelDepth) {
        case 15:
        case 16:
            codec->rowConverter = WordToBgrRow;
            return true;
        case 24:
            codec->rowConverter = CopyBgrRow;
            return true;
        case 32:
            codec->rowConverter = codec->alpha ? CopyBgraRow : CopyBgrRow;
            return true;
        default:
            return Fail(codec, ERR_TGA_UNSUPPORTED);
        }
    case 3:
    case 11:
        if (codec->pixelDepth != 8)
            return Fail(codec, ERR_TGA_UNSUPPORTED);
        codec->alpha = 0;
        codec->grey = codec->expandToRgb ? 0 : 1;
        codec->outputBits = codec->expandToRgb ? 24 : 8;
        codec->rowConverter = codec->expandToRgb ? GreyToBgrRow : CopyByteRow;
        return true;
    default:
        return Fail(codec, ERR_TGA_UNSUPPORTED);
    }
}

// Leaves the stream just after the colour map, whether or not the map is used. A true-colour or
// grey file may carry one too, and its bytes must be passed over to reach the pixels.
bool ReadTgaColourMap(TgaCodec* codec, int32_t mapType, int32_t imageType, int32_t first,
                      int32_t length, int32_t entryBits) {
    // Rounds up to whole bytes, so 15-bit entries take 2 bytes as 16-bit ones do.
    const int32_t entryBytes = (entryBits + 7) / 8;
    int64_t skip = mapType == 1 ? static_cast<int64_t>(length) * entryBytes : 0;
    if (imageType == 1 || imageType == 9) {
        codec->palette = static_cast<RGBQUAD*>(PoolAlloc(&codec->pool, 256 * sizeof(RGBQUAD)));
        if (codec->palette == nullptr)
            return Fail(codec, ERROR_NOT_ENOUGH_MEMORY);
        std::memset(codec->palette, 0, 256 * sizeof(RGBQUAD));
        // The map's first entry belongs to index first, and only indices below 256 are kept. With
        // first 0 and length 300, 256 entries are stored and 44 are skipped; with first at 256 or
        // more the result is zero or negative and nothing is stored.
        const int32_t entries = std::min(length, 256 - first);
        if (entries > 0) {
            if (entryBytes < 2 || entryBytes > 4)
                return Fail(codec, ERR_TGA_UNSUPPORTED);
            // Counts from index 0, so the black entries below first are included: first 16 with 16
            // entries gives 32.
            codec->paletteCount = first + entries;
            for (int32_t i = 0; i < entries; i++) {
                uint8_t entry[4];
                if (!FetchBytes(codec->stream, entry, entryBytes))
                    return Fail(codec, codec->stream->error != 0 ? codec->stream->error
                                                                 : ERROR_HANDLE_EOF);
                RGBQUAD& out = codec->palette[first + i];
                uint8_t bgr[3];
                if (entryBytes == 2)
                    WordToBgr(LoadLe16(entry), bgr);
                else
                    std::memcpy(bgr, entry, 3);
                out.rgbBlue = bgr[0];
                out.rgbGreen = bgr[1];
                out.rgbRed = bgr[2];
            }
            // What remains is the part of the map that was not stored, for example 44 entries of 3
            // bytes, 132 bytes, out of a map of 300.
            skip -= static_cast<int64_t>(entries) * entryBytes;
        }
    }
    if (skip > 0 && !codec->stream->Seek(skip, 1))
        return Fail(codec, codec->stream->error);
    return true;
}

// Whether the data after the colour map can hold every pixel: stored whole when plain; run
// length encoded, a repeat packet (its header and one pixel) gives at most 128 pixels, and
// packets go on across rows.
bool DataCanHoldPixels(const TgaCodec& codec) {
    // For 640 x 480 pixels of 24 bits, plain data needs 921,600 bytes. Run-length data needs at
    // least 2,400 packets of 4 bytes, 9,600 bytes.
    const int64_t pixels = PictureUnits(codec.width, codec.height);
    if (codec.rle)
        return StreamCanHold(codec.stream, pixels,
                             DensestCoding{TGA_PACKET_PIXELS, 1 + int64_t{codec.bytesPerPixel}});
    return StreamCanHold(codec.stream, PictureUnits(pixels, codec.bytesPerPixel), kStoredBytes);
}

} // namespace

// The zero fill matters beyond tidiness: a null rowConverter and a zero bytesPerPixel are how
// ReadTgaRows and WriteTgaRows tell that no header has been handled. It also overwrites the pool,
// so a codec in use must go through FreeCodecPool first.
int InitTgaCodec(TgaCodec* codec) {
    std::memset(codec, 0, sizeof(*codec));
    InitMemoryPool(&codec->pool, 10);
    return 1;
}

// Clears the pointers along with the pool, since their blocks go with it. On saving, palette
// points into the image instead and is merely dropped.
void FreeCodecPool(TgaCodec* codec) {
    FreeMemoryPool(&codec->pool);
    codec->palette = nullptr;
    codec->idData = nullptr;
    codec->packetBuffer = nullptr;
}

int ReadTgaHeader(TgaCodec* codec) {
    CByteStream* stream = codec->stream;
    if (stream == nullptr || !stream->IsOpen())
        return Fail(codec, ERROR_NOT_READY);
    uint8_t header[TGA_HEADER_BYTES];
    if (stream->Read(header, TGA_HEADER_BYTES) != TGA_HEADER_BYTES)
        return Fail(codec, StreamError(stream));
    const int32_t imageType = header[2];
    if (imageType == 0)
        return Fail(codec, ERR_TGA_NO_IMAGE);
    codec->idLength = header[0];
    codec->width = LoadLe16(header + 12);
    codec->height = LoadLe16(header + 14);
    codec->pixelDepth = header[16];
    codec->topDown = (header[17] & 0x20) != 0;
    codec->rightToLeft = (header[17] & 0x10) != 0;
    // The identification bytes lie between the header and the colour map, so they have to be
    // consumed here even if nobody looks at them.
    if (codec->idLength > 0) {
        codec->idData = static_cast<uint8_t*>(PoolAlloc(&codec->pool, codec->idLength));
        if (codec->idData == nullptr)
            return Fail(codec, ERROR_NOT_ENOUGH_MEMORY);
        if (stream->Read(codec->idData, static_cast<uint32_t>(codec->idLength)) !=
            static_cast<uint32_t>(codec->idLength))
            return Fail(codec, StreamError(stream));
    }
    codec->bytesPerPixel = (codec->pixelDepth + 7) / 8;
    codec->rle = imageType >= 9 && imageType <= 11;
    codec->pixelFetcher = codec->rle ? FetchRunLengthPixel : FetchRawPixel;
    codec->runRepeat = 0;
    codec->runRaw = 0;
    // Comes before the colour map so that an unsupported type or depth is refused before the
    // palette is allocated.
    if (!ChooseConverter(codec, imageType))
        return 0;
    if (!ReadTgaColourMap(codec, header[1], imageType, LoadLe16(header + 3), LoadLe16(header + 5),
                          header[7]))
        return 0;
    return 1;
}

// Returns the rows completed, which may be fewer than count at the picture's end or on an error. A
// row that fails has been written to but is not counted, and codec->error holds the reason.
int32_t ReadTgaRows(TgaCodec* codec, uint8_t** rows, int32_t count) {
    if (codec->rowConverter == nullptr) {
        codec->error = ERROR_NOT_READY;
        return 0;
    }
    int32_t done = 0;
    while (done < count && codec->rowsDone < codec->height) {
        if (!codec->rowConverter(codec, rows[done]))
            break;
        done++;
        codec->rowsDone++;
    }
    return done;
}

int WriteTgaHeader(TgaCodec* codec) {
    CByteStream* stream = codec->stream;
    if (stream == nullptr || !stream->IsOpen())
        return Fail(codec, ERROR_NOT_READY);
    if (codec->outputBits != 8 && codec->outputBits != 24)
        return Fail(codec, ERR_UNSUPPORTED);
    const bool mapped = codec->outputBits == 8 && !codec->grey;
    const bool withMap = mapped && codec->palette != nullptr && codec->paletteCount > 0;
    // Zero entries without a palette: the file is then still written as type 1, with no map
    // announced in the header.
    const int32_t entries = withMap ? std::min(codec->paletteCount, 256) : 0;
    int32_t imageType = codec->outputBits == 24 ? 2 : (codec->grey ? 3 : 1);
    // Turns types 1, 2 and 3 into 9, 10 and 11.
    if (codec->rle)
        imageType += 8;
    codec->bytesPerPixel = codec->outputBits / 8;
    if (codec->rle) {
        // A one-pixel raw packet before each two-pixel run costs a header per pixel and a half,
        // so only a header per pixel bounds every row.
        int64_t rowBytes;
        if (!CheckedMul(codec->width, codec->bytesPerPixel + 1, rowBytes) ||
            !FitsAllocation(rowBytes))
            return Fail(codec, ERROR_NOT_ENOUGH_MEMORY);
        // One buffer is enough because each row is encoded and written before the next. A 24-bit
        // row of 100 pixels gets 400 bytes: 300 for the pixels and 100 for headers.
        codec->packetBuffer = static_cast<uint8_t*>(PoolAlloc(&codec->pool, rowBytes));
        if (codec->packetBuffer == nullptr)
            return Fail(codec, ERROR_NOT_ENOUGH_MEMORY);
    }
    uint8_t header[TGA_HEADER_BYTES] = {};
    header[1] = withMap ? 1 : 0;
    header[2] = static_cast<uint8_t>(imageType);
    StoreLe16(header + 5, entries);
    header[7] = withMap ? 24 : 0;
    StoreLe16(header + 12, codec->width);
    StoreLe16(header + 14, codec->height);
    header[16] = static_cast<uint8_t>(codec->outputBits);
    // Marks the rows as stored from the top down, which is the order SaveTgaImage supplies them
    // in.
    header[17] = 0x20;
    if (!stream->Write(header, TGA_HEADER_BYTES))
        return Fail(codec, stream->error);
    for (int32_t i = 0; i < entries; i++) {
        const RGBQUAD& entry = codec->palette[i];
        const uint8_t bgr[3] = {entry.rgbBlue, entry.rgbGreen, entry.rgbRed};
        if (!stream->Write(bgr, 3))
            return Fail(codec, stream->error);
    }
    return 1;
}

// Encodes one row by itself, so no packet crosses into the next, and returns the bytes used. The
// caller must provide width x (pixelBytes + 1) bytes at out. For example, the 8-bit pixels A A A B
// C C become 0x82 A, 0x00 B, 0x81 C: six bytes.
int64_t EncodeTgaRow(const uint8_t* row, int32_t width, int32_t pixelBytes, uint8_t* out) {
    const size_t size = static_cast<size_t>(pixelBytes);
    auto same = [&](int32_t a, int32_t b) {
        return std::memcmp(row + static_cast<int64_t>(a) * pixelBytes,
                           row + static_cast<int64_t>(b) * pixelBytes, size) == 0;
    };
    uint8_t* start = out;
    int32_t x = 0;
    while (x < width) {
        // A packet's count field holds at most 128 pixels, so 300 equal pixels become runs of 128,
        // 128 and 44.
        const int32_t limit = std::min(width - x, TGA_PACKET_PIXELS);
        int32_t run = 1;
        while (run < limit && same(x, x + run))
            run++;
        if (run >= 2) {
            *out++ = static_cast<uint8_t>((run - 1) | 0x80);
            std::memcpy(out, row + static_cast<int64_t>(x) * pixelBytes, size);
            out += pixelBytes;
            x += run;
            continue;
        }
        // A raw packet stops before a pixel that starts a run, so two equal neighbours always
        // share a run packet.
        int32_t count = 1;
        // Looks one pair ahead: pixel x + count joins the packet unless it equals its right
        // neighbour. The width test keeps the comparison inside the row, so the last pixel can
        // always join if the limit allows.
        while (count < limit && !(x + count + 1 < width && same(x + count, x + count + 1)))
            count++;
        *out++ = static_cast<uint8_t>(count - 1);
        std::memcpy(out, row + static_cast<int64_t>(x) * pixelBytes, size * count);
        out += static_cast<int64_t>(count) * pixelBytes;
        x += count;
    }
    return out - start;
}

int32_t WriteTgaRows(TgaCodec* codec, uint8_t** rows, int32_t count) {
    // WriteTgaHeader sets this from the output depth; zero means it has not got that far.
    if (codec->bytesPerPixel == 0) {
        codec->error = ERROR_NOT_READY;
        return 0;
    }
    int32_t done = 0;
    while (done < count && codec->rowsDone < codec->height) {
        const uint8_t* bytes = rows[done];
        int64_t size = static_cast<int64_t>(codec->width) * codec->bytesPerPixel;
        if (codec->rle) {
            size =
                EncodeTgaRow(rows[done], codec->width, codec->bytesPerPixel, codec->packetBuffer);
            bytes = codec->packetBuffer;
        }
        if (!codec->stream->Write(bytes, static_cast<uint32_t>(size))) {
            codec->error = codec->stream->error;
            break;
        }
        done++;
        codec->rowsDone++;
    }
    return done;
}

uint32_t LoadTgaImage(CRasterImage* image, CByteStream* stream, CProgressSink* progress) {
    if (uint32_t begun; !BeginSinglePageLoad(image, &begun))
        return begun;
    TgaCodec codec;
    InitTgaCodec(&codec);
    codec.stream = stream;
    codec.alpha = image->hasAlpha;
    codec.expandToRgb = image->pixelFormat == PIXEL_RGB;
    uint32_t result = 0;
    if (!ReadTgaHeader(&codec)) {
        // A picture too large to create skips the data check, so that Create reports its own error
        // rather than an end of file.
        result = codec.error;
    } else if (CreatableSize(codec.width, codec.height) && !DataCanHoldPixels(codec)) {
        result = ERROR_HANDLE_EOF;
    } else {
        image->sourceBitsPerPixel = codec.pixelDepth;
        bool paletteSet = true;
        if (codec.outputBits >= 24) {
            image->pixelFormat = PIXEL_RGB;
        } else if (codec.grey) {
            image->pixelFormat = PIXEL_GREY;
        } else {
            // A file without a colour map still gets a palette its indices can reach: the map's
            // 256 entries, black where the file gives none, as the load expanded to RGB shows.
            image->pixelFormat = PIXEL_PALETTE;
            paletteSet = image->SetPalette(codec.palette,
                                           codec.paletteCount > 0 ? codec.paletteCount : 256) != 0;
        }
        image->hasAlpha = codec.alpha;
        image->bitsPerChannel = 8;
        // Create is given only the size, so the pixel format, alpha, channel depth and palette are
        // put in place before it.
        if (!paletteSet || !image->Create(codec.width, codec.height)) {
            result = image->lastError;
        } else {
            // Rows are decoded one at a time in file order; the inverted topDown flag tells
            // ReadImageRows when that order starts at the bottom.
            result = ReadImageRows(image, !codec.topDown, progress, [&codec](uint8_t* row) {
                return ReadTgaRows(&codec, &row, 1) == 1 ? 0u : codec.error;
            });
        }
    }
    FreeCodecPool(&codec);
    return result;
}

uint32_t SaveTgaImage(CByteStream* stream, CRasterImage* image, const void* options,
                      CProgressSink* progress) {
    if (image == nullptr)
        return ERROR_INVALID_PARAMETER;
    // The writer has only 8-bit and 24-bit layouts, so alpha or another channel depth is refused
    // before anything is written.
    if (image->hasAlpha || image->bitsPerChannel != 8)
        return ERR_UNSUPPORTED;
    TgaCodec codec;
    InitTgaCodec(&codec);
    codec.stream = stream;
    codec.width = image->width;
    codec.height = image->rowCount;
    codec.topDown = 1;
    const auto* tgaOptions = static_cast<const TgaSaveOptions*>(options);
    // Without options the file is run-length encoded.
    codec.rle = tgaOptions != nullptr ? tgaOptions->rle != 0 : 1;
    uint32_t result = 0;
    switch (image->pixelFormat) {
    case PIXEL_PALETTE:
        codec.outputBits = 8;
        codec.palette = image->palette;
        codec.paletteCount = image->palette != nullptr ? image->paletteEntries : 0;
        break;
    case PIXEL_GREY:
        codec.outputBits = 8;
        codec.grey = 1;
        break;
    case PIXEL_RGB:
        codec.outputBits = 24;
        break;
    default:
        result = ERR_UNSUPPORTED;
        break;
    }
    // The header stores width and height in 16 bits each; a larger value would not fit and the
    // file would describe another picture.
    if (result == 0 && (codec.width > 0xFFFF || codec.height > 0xFFFF))
        result = ERR_UNSUPPORTED;
    if (result == 0 && !WriteTgaHeader(&codec))
        result = codec.error;
    if (result == 0) {
        result = WriteImageRows(image, false, progress, [&codec](uint8_t* row) {
            return WriteTgaRows(&codec, &row, 1) == 1 ? 0u : codec.error;
        });
    }
    // The palette belongs to the image; only the pool's blocks are freed.
    codec.palette = nullptr;
    FreeCodecPool(&codec);
    return result;
}
