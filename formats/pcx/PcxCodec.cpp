#include "formats/pcx/PcxCodec.h"

#include "core/AppServices.h"
#include "core/ByteStream.h"
#include "core/CheckedMath.h"
#include "core/ErrorCodes.h"
#include "core/ProgressSink.h"
#include "core/RasterImage.h"
#include "core/ScopeGuard.h"
#include "formats/BufferedBytes.h"
#include "formats/CodecSupport.h"
#include "formats/StreamBytes.h"
#include "formats/pcx/DcxDirectory.h"
#include "platform/win32/WinError.h"

#include <cstring>

namespace {

constexpr int32_t HEADER_BYTES = 128;
constexpr int32_t PALETTE_TRAILER_BYTES = 769; // the byte 12 and 256 red, green, blue entries
constexpr uint8_t PALETTE_TRAILER_MARK = 12;
constexpr int32_t MAX_RUN = 63;
constexpr int32_t POOL_GROW_STEP = 10;

const uint8_t kDefaultPalette[16][3] = {
    {0, 0, 0},     {128, 0, 0},     {0, 128, 0},     {128, 128, 0},  {0, 0, 128}, {128, 0, 128},
    {0, 128, 128}, {192, 192, 192}, {128, 128, 128}, {255, 0, 0},    {0, 255, 0}, {255, 255, 0},
    {0, 0, 255},   {255, 0, 255},   {0, 255, 255},   {255, 255, 255}};

// The palette index of pixel x of a line: packed fields of bitsPerPixel bits, most significant
// first, or for 1-bit planes the bit of plane k as bit k of the index.
uint8_t IndexAt(const PcxCodec* codec, const uint8_t* line, int32_t x) {
    if (codec->bitsPerPixel == 1) {
        uint8_t index = 0;
        const int32_t shift = 7 - (x & 7);
        for (int32_t k = 0; k < codec->planes; k++)
            index |=
                static_cast<uint8_t>(((line[k * codec->bytesPerLine + x / 8] >> shift) & 1) << k);
        return index;
    }
    if (codec->bitsPerPixel == 8)
        return line[x];
    const int32_t bit = x * codec->bitsPerPixel;
    const int32_t shift = 8 - codec->bitsPerPixel - (bit & 7);
    return static_cast<uint8_t>((line[bit / 8] >> shift) & ((1 << codec->bitsPerPixel) - 1));
}

// Only the bytes the image row holds are copied, whatever the file's bytes per line say.
void CopyBilevelRow(PcxCodec* codec, const uint8_t* line, uint8_t* row) {
    std::memcpy(row, line, static_cast<size_t>(codec->width + 7) / 8);
}

void BilevelRowToRgb(PcxCodec* codec, const uint8_t* line, uint8_t* row) {
    for (int32_t x = 0; x < codec->width; x++, row += 3)
        row[0] = row[1] = row[2] = ((line[x / 8] >> (7 - (x & 7))) & 1) ? 255 : 0;
}

void IndexRow(PcxCodec* codec, const uint8_t* line, uint8_t* row) {
    for (int32_t x = 0; x < codec->width; x++)
        row[x] = IndexAt(codec, line, x);
}

void IndexRowToRgb(PcxCodec* codec, const uint8_t* line, uint8_t* row) {
    for (int32_t x = 0; x < codec->width; x++, row += 3) {
        const RGBQUAD& colour = codec->palette[IndexAt(codec, line, x)];
        row[0] = colour.rgbBlue;
        row[1] = colour.rgbGreen;
        row[2] = colour.rgbRed;
    }
}

void PlanesToRgb(PcxCodec* codec, const uint8_t* line, uint8_t* row) {
    const uint8_t* red = line;
    const uint8_t* green = line + codec->bytesPerLine;
    const uint8_t* blue = green + codec->bytesPerLine;
    for (int32_t x = 0; x < codec->width; x++, row += 3) {
        row[0] = blue[x];
        row[1] = green[x];
        row[2] = red[x];
    }
}

void SplitRgbRow(PcxCodec* codec, const uint8_t* row, uint8_t* line) {
    uint8_t* red = line;
    uint8_t* green = line + codec->bytesPerLine;
    uint8_t* blue = green + codec->bytesPerLine;
    for (int32_t x = 0; x < codec->width; x++, row += 3) {
        blue[x] = row[0];
        green[x] = row[1];
        red[x] = row[2];
    }
}

void CopyRow(PcxCodec* codec, const uint8_t* row, uint8_t* line) {
    std::memcpy(line, row, static_cast<size_t>(codec->bytesPerLine));
}

PcxRowFn ChooseReadConverter(const PcxCodec* codec) {
    const int32_t bits = codec->bitsPerPixel, planes = codec->planes;
    if (bits == 8 && planes == 3)
        return PlanesToRgb;
    const bool indexed = (bits == 1 && (planes == 2 || planes == 4)) ||
                         (planes == 1 && (bits == 2 || bits == 4 || bits == 8));
    if (bits == 1 && planes == 1)
        return codec->expandToRgb ? BilevelRowToRgb : CopyBilevelRow;
    if (indexed)
        return codec->expandToRgb ? IndexRowToRgb : IndexRow;
    return nullptr;
}

// Takes the 256-colour palette from the end of the image when it is there; the stream goes
// back to the first scan line in every case.
[[nodiscard]] uint32_t ReadTrailingPalette(PcxCodec* codec) {
    CByteStream* stream = codec->stream;
    // Only a palette inside the image's own bytes counts: in a DCX file the bytes before the
    // page belong to another page.
    if (codec->imageLength >= PALETTE_TRAILER_BYTES &&
        stream->Seek(codec->imageStart + codec->imageLength - PALETTE_TRAILER_BYTES, 0)) {
        uint8_t trailer[PALETTE_TRAILER_BYTES];
        if (stream->Read(trailer, sizeof(trailer)) == sizeof(trailer) &&
            trailer[0] == PALETTE_TRAILER_MARK) {
            for (int32_t i = 0; i < 256; i++) {
                codec->palette[i].rgbRed = trailer[1 + 3 * i];
                codec->palette[i].rgbGreen = trailer[2 + 3 * i];
                codec->palette[i].rgbBlue = trailer[3 + 3 * i];
            }
            codec->paletteCount = 256;
        }
    }
    if (!stream->Seek(codec->imageStart + HEADER_BYTES, 0))
        return StreamError(stream);
    return 0;
}

// Decodes one line (all planes) into the line buffer. A run past the line's end fills the rest
// with its value and fails with ERR_PCX_BAD_DATA; what a truncated file does not reach is 0.
bool DecodeLine(PcxCodec* codec) {
    BufferedByteReader input(codec->stream);
    const int32_t total = codec->bytesPerLine * codec->planes;
    uint8_t* line = codec->lineBuffer;
    int32_t done = 0;
    while (done < total) {
        uint8_t value;
        if (!input.Next(value))
            break;
        if (codec->raw || value < 0xC0) {
            line[done++] = value;
            continue;
        }
        const int32_t count = value & 0x3F;
        if (!input.Next(value))
            break;
        if (count > total - done) {
            std::memset(line + done, value, static_cast<size_t>(total - done));
            codec->error = ERR_PCX_BAD_DATA;
            return false;
        }
        std::memset(line + done, value, static_cast<size_t>(count));
        done += count;
    }
    if (done == total)
        return true;
    std::memset(line + done, 0, static_cast<size_t>(total - done));
    codec->error = input.Error();
    return false;
}

bool EncodeLine(PcxCodec* codec) {
    BufferedByteWriter output(codec->stream);
    const int32_t total = codec->bytesPerLine * codec->planes;
    const uint8_t* line = codec->lineBuffer;
    for (int32_t at = 0; at < total;) {
        const int32_t limit = total - at < MAX_RUN ? total - at : MAX_RUN;
        int32_t run = 1;
        while (run < limit && line[at + run] == line[at])
            run++;
        if (!output.Reserve(2)) {
            codec->error = output.Error();
            return false;
        }
        if (run > 1 || line[at] >= 0xC0)
            output.PutReserved(static_cast<uint8_t>(0xC0 | run));
        output.PutReserved(line[at]);
        at += run;
    }
    return true;
}

// Whether the page's bytes after its header can hold every line: stored whole when plain;
// encoded, a run's two bytes give at most 63 bytes of a line and never cross into the next, and
// a byte below 0xC0 stands for itself. A file shorter than that is refused before an image of
// its announced size is made.
bool DataCanFillLines(const PcxCodec& codec) {
    const int64_t lineBytes = PictureUnits(codec.bytesPerLine, codec.planes);
    const int64_t leastLine =
        codec.raw ? lineBytes : LeastRunLengthRowBytes(lineBytes, MAX_RUN, 2, 0);
    return DataCanHold(int64_t{codec.imageLength} - HEADER_BYTES,
                       PictureUnits(leastLine, codec.height), kStoredBytes);
}

} // namespace

int InitPcxCodec(PcxCodec* codec) {
    std::memset(codec, 0, sizeof(*codec));
    InitMemoryPool(&codec->pool, POOL_GROW_STEP);
    return 1;
}

void FreeCodecPool(PcxCodec* codec) {
    FreeMemoryPool(&codec->pool);
    codec->palette = nullptr;
    codec->lineBuffer = nullptr;
}

int ReadPcxHeader(PcxCodec* codec) {
    if (codec == nullptr)
        return 0;
    if (!StreamUsable(codec->stream))
        return Fail(codec, ERROR_INVALID_PARAMETER);
    CByteStream* stream = codec->stream;
    if (codec->imageStart > 0 && !stream->Seek(codec->imageStart, 0))
        return Fail(codec, StreamError(stream));
    uint8_t header[HEADER_BYTES];
    if (stream->Read(header, sizeof(header)) != sizeof(header))
        return Fail(codec, StreamError(stream));
    if (header[0] != 10 || header[2] > 1)
        return Fail(codec, ERR_PCX_BAD_HEADER);
    const int32_t version = header[1];
    codec->raw = header[2] == 0;
    codec->bitsPerPixel = header[3];
    codec->width = LoadLe16(header + 8) - LoadLe16(header + 4) + 1;
    codec->height = LoadLe16(header + 10) - LoadLe16(header + 6) + 1;
    codec->horizontalDpi = LoadLe16(header + 12);
    codec->verticalDpi = LoadLe16(header + 14);
    codec->planes = header[65];
    codec->bytesPerLine = LoadLe16(header + 66);
    codec->grey = LoadLe16(header + 68) == 2;
    const int32_t pixelBits = codec->bitsPerPixel * codec->planes;
    codec->outputBits = static_cast<int16_t>(codec->expandToRgb ? 24
                                             : pixelBits == 1   ? 1
                                             : pixelBits <= 8   ? 8
                                                                : 24);
    codec->rowConverter = ChooseReadConverter(codec);
    if (codec->rowConverter == nullptr)
        return Fail(codec, ERR_PCX_UNSUPPORTED);
    // A line shorter than the pixels need would leave the converters reading past it.
    const int64_t neededBytes =
        (static_cast<int64_t>(codec->bitsPerPixel) * (codec->width > 0 ? codec->width : 1) + 7) / 8;
    if (codec->bytesPerLine < neededBytes)
        return Fail(codec, ERR_PCX_BAD_HEADER);
    codec->lineBuffer = static_cast<uint8_t*>(
        PoolAlloc(&codec->pool, static_cast<int64_t>(codec->bytesPerLine) * codec->planes));
    if (codec->lineBuffer == nullptr)
        return Fail(codec, ERROR_NOT_ENOUGH_MEMORY);
    if (pixelBits > 8)
        return 1;
    codec->palette = static_cast<RGBQUAD*>(PoolAlloc(&codec->pool, 256 * sizeof(RGBQUAD)));
    if (codec->palette == nullptr)
        return Fail(codec, ERROR_NOT_ENOUGH_MEMORY);
    std::memset(codec->palette, 0, 256 * sizeof(RGBQUAD));
    if (version == 5) {
        if (uint32_t code = ReadTrailingPalette(codec))
            return Fail(codec, code);
    } else if (version == 3) {
        for (int32_t i = 0; i < 16; i++) {
            header[16 + 3 * i] = kDefaultPalette[i][0];
            header[17 + 3 * i] = kDefaultPalette[i][1];
            header[18 + 3 * i] = kDefaultPalette[i][2];
        }
    }
    if (codec->paletteCount == 0) {
        for (int32_t i = 0; i < 16; i++) {
            codec->palette[i].rgbRed = header[16 + 3 * i];
            codec->palette[i].rgbGreen = header[17 + 3 * i];
            codec->palette[i].rgbBlue = header[18 + 3 * i];
        }
        codec->paletteCount = 1 << pixelBits;
    }
    return 1;
}

int32_t ReadPcxRows(PcxCodec* codec, uint8_t** rowPointers, int32_t count) {
    if (codec->rowConverter == nullptr || codec->lineBuffer == nullptr) {
        codec->error = ERROR_NOT_READY;
        return 0;
    }
    int32_t done = 0;
    while (done < count && codec->rowsDone < codec->height) {
        // A line the data broke off still reaches its row, with the rest as DecodeLine filled
        // it, so the row never shows what its buffer held before.
        const bool decoded = DecodeLine(codec);
        codec->rowConverter(codec, codec->lineBuffer, rowPointers[done]);
        if (!decoded)
            break;
        done++;
        codec->rowsDone++;
    }
    return done;
}

int WritePcxHeader(PcxCodec* codec) {
    if (codec == nullptr)
        return 0;
    if (!StreamUsable(codec->stream))
        return Fail(codec, ERROR_INVALID_PARAMETER);
    if (codec->outputBits != 1 && codec->outputBits != 8 && codec->outputBits != 24)
        return Fail(codec, ERR_UNSUPPORTED);
    if (codec->width < 1 || codec->height < 1 || codec->width > 0xFFFF || codec->height > 0xFFFF)
        return Fail(codec, ERROR_INVALID_PARAMETER);
    codec->bitsPerPixel = codec->outputBits == 1 ? 1 : 8;
    codec->planes = codec->outputBits / codec->bitsPerPixel;
    codec->bytesPerLine = (codec->bitsPerPixel * codec->width + 7) / 8;
    codec->lineBuffer = static_cast<uint8_t*>(
        PoolAlloc(&codec->pool, static_cast<int64_t>(codec->bytesPerLine) * codec->planes));
    if (codec->lineBuffer == nullptr)
        return Fail(codec, ERROR_NOT_ENOUGH_MEMORY);
    codec->rowConverter = codec->outputBits == 24 ? SplitRgbRow : CopyRow;

    uint8_t header[HEADER_BYTES] = {};
    header[0] = 10;
    header[1] = 5;
    header[2] = 1;
    header[3] = static_cast<uint8_t>(codec->bitsPerPixel);
    StoreLe16(header + 8, codec->width - 1);
    StoreLe16(header + 10, codec->height - 1);
    StoreLe16(header + 12, codec->horizontalDpi);
    StoreLe16(header + 14, codec->verticalDpi);
    if (codec->outputBits == 1)
        header[19] = header[20] = header[21] = 255; // entry 1 white
    header[65] = static_cast<uint8_t>(codec->planes);
    StoreLe16(header + 66, codec->bytesPerLine);
    StoreLe16(header + 68, codec->grey ? 2 : 1);
    if (!codec->stream->Write(header, sizeof(header)))
        return Fail(codec, codec->stream->error);
    return 1;
}

int32_t WritePcxRows(PcxCodec* codec, uint8_t** rowPointers, int32_t count) {
    if (codec->rowConverter == nullptr || codec->lineBuffer == nullptr) {
        codec->error = ERROR_NOT_READY;
        return 0;
    }
    int32_t done = 0;
    while (done < count && codec->rowsDone < codec->height) {
        codec->rowConverter(codec, rowPointers[done], codec->lineBuffer);
        if (!EncodeLine(codec))
            break;
        done++;
        codec->rowsDone++;
    }
    return done;
}

int WritePcxTrailer(PcxCodec* codec) {
    CByteStream* stream = codec->stream;
    if (codec->outputBits == 8) {
        uint8_t trailer[PALETTE_TRAILER_BYTES];
        trailer[0] = PALETTE_TRAILER_MARK;
        for (int32_t i = 0; i < 256; i++) {
            uint8_t* entry = trailer + 1 + 3 * i;
            if (codec->palette != nullptr && i < codec->paletteCount) {
                entry[0] = codec->palette[i].rgbRed;
                entry[1] = codec->palette[i].rgbGreen;
                entry[2] = codec->palette[i].rgbBlue;
            } else {
                entry[0] = entry[1] = entry[2] = static_cast<uint8_t>(i);
            }
        }
        if (!stream->Write(trailer, sizeof(trailer)))
            return Fail(codec, stream->error);
    }
    if (!stream->Flush())
        return Fail(codec, stream->error);
    return 1;
}

uint32_t LoadPcxPage(CRasterImage* image, PcxCodec* codec, CByteStream* stream,
                     CProgressSink* progress) {
    codec->stream = stream;
    codec->expandToRgb = image->pixelFormat == PIXEL_RGB;
    if (!ReadPcxHeader(codec))
        return codec->error;
    if (!DataCanFillLines(*codec))
        return ERROR_HANDLE_EOF;
    image->sourceBitsPerPixel = codec->planes * codec->bitsPerPixel;
    image->bitsPerChannel = 8;
    image->hasAlpha = 0;
    if (codec->outputBits == 1) {
        image->pixelFormat = PIXEL_BILEVEL;
        image->bitsPerChannel = 1;
    } else if (codec->outputBits == 24) {
        image->pixelFormat = PIXEL_RGB;
    } else if (codec->grey) {
        image->pixelFormat = PIXEL_GREY;
    } else {
        image->pixelFormat = PIXEL_PALETTE;
        if (!image->SetPalette(codec->palette, codec->paletteCount))
            return image->lastError;
    }
    image->xResolution = DpiToFixed(codec->horizontalDpi);
    image->yResolution = DpiToFixed(codec->verticalDpi);
    if (!image->Create(codec->width, codec->height))
        return image->lastError;
    return ReadImageRows(image, false, progress, [codec](uint8_t* row) {
        return ReadPcxRows(codec, &row, 1) == 1 ? 0u : codec->error;
    });
}

uint32_t LoadPcxImage(CRasterImage* image, CByteStream* stream, CProgressSink* progress) {
    if (uint32_t begun; !BeginSinglePageLoad(image, &begun))
        return begun;
    PcxCodec codec;
    if (!InitPcxCodec(&codec))
        return ERROR_NOT_ENOUGH_MEMORY;
    codec.imageStart = 0;
    codec.imageLength = stream != nullptr ? static_cast<int32_t>(stream->GetLength()) : 0;
    uint32_t result = LoadPcxPage(image, &codec, stream, progress);
    FreeCodecPool(&codec);
    return result;
}

uint32_t LoadDcxImage(CRasterImage* image, CByteStream* stream, CProgressSink* progress) {
    if (image == nullptr || stream == nullptr)
        return ERROR_INVALID_PARAMETER;
    DcxDirectory directory;
    if (uint32_t code = ReadDcxDirectory(&directory, stream))
        return code;
    ScopeGuard guard([&] { FreeDcxDirectory(&directory); });
    const int32_t pages = directory.count;
    if (pages == 0)
        return ERR_PCX_BAD_DATA;
    if (image->loadFlags & LOADFLAG_COUNT_PAGES) {
        image->pageCount = pages;
        return 0;
    }
    const bool allPages =
        ((image->loadFlags & LOADFLAG_ALL_PAGES) && GetLoadAllPagesSwitch()) ||
        ((image->loadFlags & LOADFLAG_PAGES_IF_NO_INDEX) && image->pageIndex == -1);
    int32_t first = 0, last = pages - 1;
    if (!allPages) {
        first = image->pageIndex >= 0 && image->pageIndex < pages ? image->pageIndex : 0;
        last = first;
    }
    const int32_t loadFlags = image->loadFlags;
    const int32_t pixelFormat = image->pixelFormat;
    const int32_t bitsPerChannel = image->bitsPerChannel;
    const int32_t hasAlpha = image->hasAlpha;
    for (int32_t index = first; index <= last; index++) {
        CRasterImage* page = image;
        if (index != first) {
            page = image->NewPage(1);
            if (page == nullptr)
                break;
            page->loadFlags = loadFlags;
            page->pixelFormat = pixelFormat;
            page->bitsPerChannel = bitsPerChannel;
            page->hasAlpha = hasAlpha;
        }
        page->pageIndex = index;
        page->pageCount = pages;
        uint32_t result;
        const int64_t start = directory.offsets[index];
        const int64_t end = index + 1 < pages ? directory.offsets[index + 1] : directory.fileLength;
        PcxCodec codec;
        if (!InitPcxCodec(&codec)) {
            result = ERROR_NOT_ENOUGH_MEMORY;
        } else if (end <= start || end - start > INT32_MAX) {
            result = ERR_PCX_BAD_DATA;
        } else {
            codec.imageStart = start;
            codec.imageLength = static_cast<int32_t>(end - start);
            result = LoadPcxPage(page, &codec, stream, progress);
        }
        FreeCodecPool(&codec);
        if (result != 0) {
            if (page == image)
                return result;
            image->RemovePage(page);
            return result == ERR_CANCELLED ? ERR_CANCELLED : 0;
        }
        if (progress != nullptr)
            progress->End();
        if (page != image)
            (void)page->SwapOut(); // a page that cannot go out stays whole in memory
    }
    return 0;
}

uint32_t SavePcxImage(CByteStream* stream, CRasterImage* image, const void*,
                      CProgressSink* progress) {
    if (image == nullptr || image->hasAlpha || image->bitsPerChannel > 8)
        return ERR_UNSUPPORTED;
    PcxCodec codec;
    if (!InitPcxCodec(&codec))
        return ERROR_NOT_ENOUGH_MEMORY;
    codec.stream = stream;
    codec.width = image->width;
    codec.height = image->rowCount;
    codec.horizontalDpi = FixedToDpi(image->xResolution);
    codec.verticalDpi = FixedToDpi(image->yResolution);
    switch (image->pixelFormat) {
    case PIXEL_BILEVEL:
        codec.outputBits = 1;
        break;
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
        FreeCodecPool(&codec);
        return ERR_UNSUPPORTED;
    }
    uint32_t result = 0;
    if (!WritePcxHeader(&codec)) {
        FreeCodecPool(&codec);
        return codec.error;
    }
    result = WriteImageRows(image, false, progress, [&codec](uint8_t* row) {
        return WritePcxRows(&codec, &row, 1) == 1 ? 0u : codec.error;
    });
    // The trailer is written after a failure too, so that what was written is a whole file.
    if (!WritePcxTrailer(&codec) && result == 0)
        result = codec.error;
    FreeCodecPool(&codec);
    return result;
}
