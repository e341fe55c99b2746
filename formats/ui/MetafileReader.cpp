/*
 * Turns an enhanced or a Windows metafile read from a stream into a 24-bit picture and hands its
 * rows to a raster image. LoadMetafileImage drives it: RenderMetafile peeks at the first bytes and
 * picks RenderEmf or RenderWmf, which load the records, size a bitmap from the picture's physical
 * size, fill it with the background and play the records through a memory DC. CopyBitmapRow then
 * serves the rows straight from the bitmap's memory. The steps share one MetafileReader, which has
 * to be initialised first and freed last, after a failed render too.
 */
#include "formats/ui/MetafileReader.h"

#include "core/CheckedAlloc.h"
#include "core/CheckedMath.h"
#include "core/ErrorCodes.h"
#include "core/RasterImage.h"
#include "formats/CodecSupport.h"
#include "formats/FormatRegistry.h"
#include "formats/StreamBytes.h"
#include "formats/ui/EmfPlayer.h"
#include "formats/ui/WmfPlayer.h"
#include "platform/framework/WinUser.h"
#include "platform/win32/WinError.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <vector>

namespace {

constexpr uint32_t kPlaceableKey = 0x9AC6CDD7;
// Bitmaps larger than this are refused before any memory is asked for.
constexpr int64_t kMaxBitmapSide = 20000;
// Bounds the product apart from the sides: 20000 by 20000 passes the side check but makes 400
// million pixels and is refused.
constexpr int64_t kMaxBitmapPixels = 200000000;
std::atomic<int64_t> g_pixelLimit{kMaxBitmapPixels};

uint16_t Le16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

// Each byte is widened to unsigned before its shift, as a top byte of 0x80 or more shifted by 24
// would not fit a signed int.
uint32_t Le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Reads count bytes into the buffer at offset, in pieces a stream read takes: 0 or the stream's
// error.
uint32_t ReadInto(CByteStream* stream, std::vector<uint8_t>& buffer, size_t offset,
                  uint64_t count) {
    while (count > 0) {
        // The stream takes a 32-bit length, so a larger count goes in pieces of at most 1 GB. The
        // caller must have sized the buffer to offset + count.
        const auto piece = static_cast<uint32_t>(std::min<uint64_t>(count, 1u << 30));
        if (uint32_t code = ReadStreamExact(stream, buffer.data() + offset, piece))
            return code;
        offset += piece;
        count -= piece;
    }
    return 0;
}

// A zeroed buffer of the size, or false when memory runs out.
bool MakeBuffer(std::vector<uint8_t>& buffer, uint64_t size) {
    // The size is clamped first, as one above INT64_MAX would turn negative in the cast.
    if (!FitsAllocation(static_cast<int64_t>(std::min<uint64_t>(size, INT64_MAX))))
        return false;
    try {
        buffer.assign(static_cast<size_t>(size), 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// Pixels of a size in hundredths of a millimetre at a resolution; below one pixel is 320.
int64_t PixelsOf(int64_t hundredthsOfMm, int32_t dotsPerInch) {
    // An inch is 2540 hundredths of a millimetre, so 5080 at 96 dpi gives 192 pixels. The division
    // drops the fraction: 20 at 96 dpi gives 0 and so becomes 320, as a negative size does.
    const int64_t pixels = hundredthsOfMm * dotsPerInch / 2540;
    return pixels < 1 ? 320 : pixels;
}

int CopyBitmapRow(uint8_t* row, MetafileReader* reader) {
    // The DIB section lies bottom-up: image row r is the bitmap's row height - 1 - r in memory.
    const uint8_t* from =
        reader->dibBits + (int64_t{reader->height} - 1 - reader->currentRow) * reader->rowBytes;
    // Only the colour bytes are copied, not the padding that ends a bitmap row. With a height of
    // 10, currentRow 0 takes memory row 9; moving currentRow on is left to the caller.
    std::memcpy(row, from, static_cast<size_t>(reader->width) * 3);
    return 1;
}

// Selects the bitmap into the memory DC and fills it with the background colour.
void PrepareBitmap(MetafileReader* reader) {
    HDC dc = reader->memoryDc;
    SelectObject(dc, reader->dibSection);
    // CLR_INVALID means that no background was chosen, and the system's window colour stands in.
    const COLORREF background =
        reader->background == CLR_INVALID ? GetSysColor(COLOR_WINDOW) : reader->background;
    SetBkColor(dc, background);
    const RECT all = {0, 0, reader->width, reader->height};
    // With ETO_OPAQUE and no text, the call just fills the rectangle with the background colour
    // set above.
    ExtTextOut(dc, 0, 0, ETO_OPAQUE, &all, nullptr, 0, nullptr);
}

void DeleteMemoryDc(MetafileReader* reader) {
    // Deleting the DC lets go of the bitmap, which stays the reader's.
    DeleteDC(reader->memoryDc);
    // RenderMetafile and FreeMetafileReader test this pointer, so clearing it keeps the DC from
    // being deleted twice.
    reader->memoryDc = nullptr;
}

uint32_t RenderEmf(MetafileReader* reader, const uint8_t* head, int64_t remaining) {
    const uint64_t fileSize = Le32(head + 48);
    // The size the header declares is held against the bytes left before any memory is asked for
    // it.
    if (Le32(head) != EMR_HEADER || fileSize > static_cast<uint64_t>(remaining))
        return ERR_METAFILE_FORMAT;
    std::vector<uint8_t> bytes;
    if (!MakeBuffer(bytes, fileSize))
        return ERROR_NOT_ENOUGH_MEMORY;
    // The header is read again with the rest, since RenderMetafile has moved the stream back to
    // the metafile's start.
    if (uint32_t code = ReadInto(reader->stream, bytes, 0, fileSize))
        return code;
    Emf emf;
    if (uint32_t code = MakeEmf(std::move(bytes), &emf))
        return code;
    // The frame's edges are both inside it.
    const int64_t width = int64_t{emf.frame.right} - emf.frame.left + 1;
    // Edges 0 and 2539 make 2540, one inch. A frame with its edges reversed comes out at zero or
    // less, which PixelsOf turns into 320 pixels.
    const int64_t height = int64_t{emf.frame.bottom} - emf.frame.top + 1;
    if (uint32_t code = CreateMetafileBitmap(reader, width, height))
        return code;
    PrepareBitmap(reader);
    // Records past a damaged one or the bounds are left out: what was drawn is the picture.
    (void)PlayEmf(reader->memoryDc, emf, RECT{0, 0, reader->width, reader->height}, reader->width,
                  reader->height);
    DeleteMemoryDc(reader);
    return 0;
}

uint32_t RenderWmf(MetafileReader* reader, int64_t remaining) {
    int64_t width = 0, height = 0;
    if (uint32_t code = ReadPlaceableWmfHeader(reader, &remaining, &width, &height))
        return code;
    // A placeable header has already been taken off remaining, so this counts from the standard
    // 18-byte header.
    if (remaining < 18)
        return ERR_METAFILE_FORMAT;
    uint8_t header[18];
    if (uint32_t code = ReadStreamExact(reader->stream, header, sizeof header))
        return code;
    const uint16_t type = Le16(header), headerWords = Le16(header + 2), version = Le16(header + 4);
    const uint64_t fileWords = Le32(header + 6);
    // fileWords is 64 bits wide, so doubling it cannot overflow. Requiring at least the 9 header
    // words keeps the count of bytes still to read, fileWords * 2 - 18, from wrapping below zero.
    if ((type != 1 && type != 2) || headerWords != 9 || (version != 0x100 && version != 0x300) ||
        fileWords * 2 > static_cast<uint64_t>(remaining) || fileWords < headerWords)
        return ERR_METAFILE_FORMAT;
    std::vector<uint8_t> bytes;
    if (!MakeBuffer(bytes, fileWords * 2))
        return ERROR_NOT_ENOUGH_MEMORY;
    // The stream is already past the header, so it is put in front by hand and the rest is read in
    // behind it.
    std::memcpy(bytes.data(), header, sizeof header);
    bytes[0] = 1, bytes[1] = 0; // a memory metafile
    if (uint32_t code =
            ReadInto(reader->stream, bytes, sizeof header, fileWords * 2 - sizeof header))
        return code;
    Wmf wmf;
    if (uint32_t code = MakeWmf(std::move(bytes), &wmf))
        return code;
    return PlayWmfIntoBitmap(reader, wmf, width, height);
}

} // namespace

int InitMetafileReader(MetafileReader* reader) {
    // Null handles let FreeMetafileReader run even when rendering failed before a bitmap existed.
    // The caller sets stream and background after this call, as it wipes both; a background left
    // at zero would be black.
    std::memset(reader, 0, sizeof(*reader));
    return 1;
}

// Takes the size in hundredths of a millimetre and makes the bitmap at the screen's resolution.
// The reader is changed only once everything has succeeded, and each way out has to release the
// screen DC.
uint32_t CreateMetafileBitmap(MetafileReader* reader, int64_t width, int64_t height) {
    HDC screen = GetDC(nullptr);
    if (screen == nullptr)
        return GetLastError();
    const int32_t dpiX = GetDeviceCaps(screen, LOGPIXELSX);
    const int32_t dpiY = GetDeviceCaps(screen, LOGPIXELSY);
    const int64_t pixelsX = PixelsOf(width, dpiX), pixelsY = PixelsOf(height, dpiY);
    // The sides are tested first, so the product is only formed from values up to 20000 and cannot
    // overflow.
    if (pixelsX > kMaxBitmapSide || pixelsY > kMaxBitmapSide ||
        pixelsX * pixelsY > g_pixelLimit.load()) {
        ReleaseDC(nullptr, screen);
        return ERR_METAFILE_BITMAP;
    }
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = static_cast<LONG>(pixelsX);
    info.bmiHeader.biHeight = static_cast<LONG>(pixelsY); // bottom-up
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    GdiObjectPtr bitmap(CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    if (bitmap == nullptr || bits == nullptr) {
        ReleaseDC(nullptr, screen);
        return ERR_METAFILE_BITMAP;
    }
    DcPtr memory(CreateCompatibleDC(screen));
    if (memory == nullptr) {
        // The error is fetched before ReleaseDC, which could replace it.
        const uint32_t code = GetLastError();
        ReleaseDC(nullptr, screen);
        return code;
    }
    ReleaseDC(nullptr, screen);
    reader->width = static_cast<int32_t>(pixelsX);
    reader->height = static_cast<int32_t>(pixelsY);
    reader->xResolution = DpiToFixed(dpiX);
    reader->yResolution = DpiToFixed(dpiY);
    // The reader's from here: FreeMetafileReader lets them go.
    reader->dibSection = bitmap.release();
    // The bits belong to the DIB section and go with it; they are not freed on their own.
    reader->dibBits = static_cast<uint8_t*>(bits);
    // DIB rows are padded to a multiple of 4 bytes: 5 pixels take 15 bytes of colour and a row of
    // 16.
    reader->rowBytes = (pixelsX * 24 + 31) / 32 * 4;
    reader->memoryDc = memory.release();
    return 0;
}

// Gives the picture's size in hundredths of a millimetre and leaves the stream at the standard
// header, whether or not a placeable one came before it.
uint32_t ReadPlaceableWmfHeader(MetafileReader* reader, int64_t* remaining, int64_t* width,
                                int64_t* height) {
    CByteStream* stream = reader->stream;
    uint8_t header[22];
    if (uint32_t code = ReadStreamExact(stream, header, 4))
        return code;
    // Steps back over the four bytes peeked at, so that the next read starts at the header's first
    // byte in both cases.
    if (!stream->Seek(-4, 1))
        return StreamError(stream);
    if (Le32(header) == kPlaceableKey) {
        if (*remaining < 22)
            return ERR_METAFILE_FORMAT;
        if (uint32_t code = ReadStreamExact(stream, header, sizeof header))
            return code;
        // The checksum is the exclusive or of the header's first ten words; the eleventh, at
        // offset 20, holds the expected value.
        uint16_t checksum = 0;
        for (int i = 0; i < 10; ++i)
            checksum ^= Le16(header + 2 * i);
        if (checksum != Le16(header + 20))
            return ERR_METAFILE_CHECKSUM;
        *remaining -= 22;
        // The edges are signed 16-bit values: without the cast, -100 would read as 65436.
        const auto left = static_cast<int16_t>(Le16(header + 6));
        const auto top = static_cast<int16_t>(Le16(header + 8));
        const auto right = static_cast<int16_t>(Le16(header + 10));
        const auto bottom = static_cast<int16_t>(Le16(header + 12));
        int64_t unitsPerInch = Le16(header + 14);
        // Zero would divide by zero below. With 1440 units an inch, a width of 2880 gives 5080,
        // two inches.
        if (unitsPerInch == 0)
            unitsPerInch = 1440;
        *width = (int64_t{right} - left) * 2540 / unitsPerInch;
        *height = (int64_t{bottom} - top) * 2540 / unitsPerInch;
    } else {
        // No size of its own: a quarter of the screen's physical size.
        HDC screen = GetDC(nullptr);
        if (screen == nullptr)
            return GetLastError();
        *width = int64_t{GetDeviceCaps(screen, HORZSIZE)} * 100 / 4;
        *height = int64_t{GetDeviceCaps(screen, VERTSIZE)} * 100 / 4;
        ReleaseDC(nullptr, screen);
    }
    // Equal or reversed edges, or a size that rounds down to nothing, become one inch.
    if (*width <= 0)
        *width = 2540;
    if (*height <= 0)
        *height = 2540;
    return 0;
}

// Window records still reach Play, so the metafile's own coordinates take effect. A record left
// out returns 1 just like one that was played.
int FilterWmfRecord(HDC, WmfPlayback* playback, const WmfRecord* record, void*) {
    // The metafile's own window is stretched over the bitmap: what would move or size the
    // viewport is left out.
    switch (record->function) {
    case META_SETMAPMODE:
    case META_SETVIEWPORTORG:
    case META_SETVIEWPORTEXT:
    case META_OFFSETVIEWPORTORG:
    case META_SCALEVIEWPORTEXT:
        return 1;
    }
    playback->Play(*record);
    return 1;
}

uint32_t PlayWmfIntoBitmap(MetafileReader* reader, const Wmf& wmf, int64_t width, int64_t height) {
    if (uint32_t code = CreateMetafileBitmap(reader, width, height))
        return code;
    // The fill comes before the mapping is changed, while the new DC still counts in pixels.
    PrepareBitmap(reader);
    HDC dc = reader->memoryDc;
    // This mode must be set before the viewport extent, which the fixed mapping modes ignore. It
    // also lets the two axes scale apart from each other.
    SetMapMode(dc, MM_ANISOTROPIC);
    SetViewportOrgEx(dc, 0, 0, nullptr);
    SetViewportExtEx(dc, reader->width, reader->height, nullptr);
    // Records past a damaged one or the bounds are left out: what was drawn is the picture.
    (void)EnumWmf(dc, wmf, FilterWmfRecord, nullptr, reader->width, reader->height);
    DeleteMemoryDc(reader);
    return 0;
}

// Returns 1 with the reader ready to give rows from the top, or 0 with reader->error set. The
// stream must be able to seek backwards.
int RenderMetafile(MetafileReader* reader) {
    CByteStream* stream = reader->stream;
    if (!StreamUsable(stream)) {
        reader->error = ERROR_NOT_READY;
        return 0;
    }
    reader->streamLength = stream->GetLength64();
    const int64_t remaining = reader->streamLength - stream->Tell();
    // Four bytes are the least that the test for a placeable header reads.
    if (remaining < 4) {
        reader->error = ERR_METAFILE_FORMAT;
        return 0;
    }
    // The first 100 bytes tell an enhanced metafile by its signature.
    uint8_t head[100];
    // Fewer than 100 bytes is no failure here, as a small Windows metafile can be shorter than
    // that.
    const uint32_t got = stream->Read(head, sizeof head);
    if (got > 0 && !stream->Seek(-static_cast<int64_t>(got), 1)) {
        reader->error = StreamError(stream);
        return 0;
    }
    // The length is tested first, so the signature is not compared with bytes that were never
    // read.
    const bool enhanced = got == sizeof head && std::memcmp(head + 40, " EMF", 4) == 0;
    const uint32_t code =
        enhanced ? RenderEmf(reader, head, remaining) : RenderWmf(reader, remaining);
    if (reader->memoryDc != nullptr)
        DeleteMemoryDc(reader);
    if (code != 0) {
        reader->error = code;
        return 0;
    }
    reader->bits = 8;
    reader->pixelFormat = PIXEL_RGB;
    reader->hasAlpha = 0;
    reader->currentRow = 0;
    reader->rowFunction = CopyBitmapRow;
    return 1;
}

// Works only between a successful RenderMetafile and FreeMetafileReader, which drops the bits the
// rows are copied from.
int32_t ReadMetafileRows(MetafileReader* reader, uint8_t** rows, int32_t n) {
    return TransferCodecRows(reader, rows, n);
}

void FreeMetafileReader(MetafileReader* reader) {
    // The DC goes first, because a bitmap still selected into a DC cannot be deleted.
    if (reader->memoryDc != nullptr)
        DeleteMemoryDc(reader);
    DeleteObject(reader->dibSection);
    reader->dibSection = nullptr;
    reader->dibBits = nullptr;
    reader->rowFunction = nullptr;
}

uint32_t LoadMetafileImage(CRasterImage* image, CByteStream* stream, CProgressSink* progress) {
    uint32_t result;
    if (!BeginSinglePageLoad(image, &result))
        return result;
    MetafileReader reader;
    InitMetafileReader(&reader);
    reader.stream = stream;
    // Has to follow InitMetafileReader, which zeroes the field.
    reader.background = CLR_INVALID;
    if (!RenderMetafile(&reader)) {
        result = reader.error;
    } else {
        image->pixelFormat = reader.pixelFormat;
        image->bitsPerChannel = reader.bits;
        image->hasAlpha = reader.hasAlpha;
        image->sourceBitsPerPixel = 24;
        image->xResolution = reader.xResolution;
        image->yResolution = reader.yResolution;
        result = CreateAndReadCodecRows(image, &reader, ReadMetafileRows, progress);
    }
    // Reached after success and failure alike, once the rows or the error code have been taken
    // from the reader.
    FreeMetafileReader(&reader);
    return result;
}

void RegisterMetafileLoader() {
    SetFormatLoader(FILETYPE_METAFILE, LoadMetafileImage);
}

void SetMetafilePixelLimitForTests(int64_t pixels) {
    // Zero or less brings back the built-in limit. Only the pixel count is affected; the limit on
    // each side stays.
    g_pixelLimit.store(pixels > 0 ? pixels : kMaxBitmapPixels);
}
