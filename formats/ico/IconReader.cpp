/*
 * Decodes Windows icon and cursor files into image pages. LoadIcoImage reads the directory,
 * chooses one entry or all of them, and loads each entry's bytes whole before passing them to the
 * PNG reader or to the DIB path. On the DIB path ParseIconDib checks the header and locates the
 * parts, and DecodeIconRow then merges a colour row with its mask row as ReadImageRows asks for
 * output. The parsed description points into the entry's buffer, so that buffer has to outlive the
 * decoding.
 */
#include "formats/ico/IconReader.h"

#include "core/AppServices.h"
#include "core/ByteStream.h"
#include "core/CheckedMath.h"
#include "core/ErrorCodes.h"
#include "core/MemoryByteStream.h"
#include "core/ProgressSink.h"
#include "core/RasterImage.h"
#include "core/ScopeGuard.h"
#include "formats/CodecSupport.h"
#include "formats/StreamBytes.h"
#include "formats/dds/DdsReader.h"
#include "formats/png/PngCodec.h"
#include "platform/win32/WinError.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace {

constexpr uint32_t ICON_DIB_HEADER_BYTES = 40;
constexpr int32_t ICON_DIRECTORY_ENTRY_BYTES = 16;

// Where a DIB entry keeps its parts, every offset inside the entry.
struct IconDib {
    int32_t width;
    int32_t rows; // image rows: half the stored height
    int32_t bits;
    int32_t colours; // colour-table entries copied, at most 256
    // Always 256 entries, zeroed before the copy, so an 8-bit index beyond the stored colours
    // reads black and stays inside the table.
    RGBQUAD table[256];
    // Both pointers refer to the caller's entry data; nothing is copied and nothing here is freed.
    const uint8_t* xorBits;
    const uint8_t* andBits;
    // Row lengths include the padding to a multiple of 4 bytes.
    uint32_t xorRowBytes;
    uint32_t andRowBytes;
};

[[nodiscard]] uint32_t ParseIconDib(const uint8_t* data, uint32_t bytes, IconDib* dib) {
    if (bytes < ICON_DIB_HEADER_BYTES)
        return ERR_ICON_FORMAT;
    const uint32_t headerSize = LoadLe32(data);
    const int32_t width = static_cast<int32_t>(LoadLe32(data + 4));
    const int32_t height = static_cast<int32_t>(LoadLe32(data + 8));
    const uint16_t planes = LoadLe16(data + 12);
    const uint16_t bits = LoadLe16(data + 14);
    const uint32_t compression = LoadLe32(data + 16);
    const uint32_t coloursUsed = LoadLe32(data + 32);
    // The stored height covers the colour rows and the mask rows together, so it has to be even
    // and at least 2.
    if (height < 1 || (height & 1) || width < 1 || planes != 1 || compression != BI_RGB)
        return ERR_ICON_FORMAT;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return ERR_ICON_FORMAT;
    // A colours-used value of 0 means the full table for up to 8 bits (4 bits give 16 colours) and
    // no table above that. A nonzero value counts at higher depths too, since those table bytes
    // still lie in front of the pixels.
    const int64_t colours = coloursUsed != 0 ? coloursUsed : bits <= 8 ? int64_t{1} << bits : 0;
    const int64_t rows = height / 2;
    // For a 32 by 32 icon of 4 bits, the colour row is (128 + 31) / 32 * 4 = 16 bytes and the mask
    // row is 4. With a 40-byte header and 16 colours the table ends at 104, the bitmaps take 20 *
    // 32 = 640, and the entry needs 744 bytes.
    const int64_t xorRowBytes = (static_cast<int64_t>(width) * bits + 31) / 32 * 4;
    const int64_t andRowBytes = (static_cast<int64_t>(width) + 31) / 32 * 4;
    // Sums of values from the file, formed in 64 bits so that none can wrap into a small size.
    int64_t tableEnd, bitmaps, needed;
    if (!CheckedMulAdd(colours, 4, headerSize, tableEnd) ||
        !CheckedMul(xorRowBytes + andRowBytes, rows, bitmaps) ||
        !CheckedAdd(tableEnd, bitmaps, needed) || needed > bytes)
        return ERR_ICON_FORMAT;
    dib->width = width;
    dib->rows = static_cast<int32_t>(rows);
    dib->bits = bits;
    dib->xorRowBytes = static_cast<uint32_t>(xorRowBytes);
    dib->andRowBytes = static_cast<uint32_t>(andRowBytes);
    // The size check above guarantees that every row reached from these two pointers lies inside
    // the entry.
    dib->xorBits = data + tableEnd;
    dib->andBits = dib->xorBits + xorRowBytes * rows;
    std::memset(dib->table, 0, sizeof dib->table);
    dib->colours = 0;
    if (bits <= 8) {
        // A colours-used value above 256 keeps the first 256 entries.
        dib->colours = static_cast<int32_t>(colours < 256 ? colours : 256);
        std::memcpy(dib->table, data + headerSize, static_cast<size_t>(dib->colours) * 4);
        for (int32_t i = 0; i < dib->colours; i++)
            dib->table[i].rgbReserved = 0;
    }
    return 0;
}

// The colour-row sample of pixel x: a palette index for up to 8 bits.
[[nodiscard]] uint32_t IndexAt(const uint8_t* row, int32_t bits, int32_t x) {
    // The leftmost pixel sits in the highest bits. For 1 bit, x = 10 is byte 1 shifted right by 5;
    // for 4 bits, x = 4 is the high half of byte 2 and x = 5 its low half.
    switch (bits) {
    case 1:
        return (row[x >> 3] >> (7 - (x & 7))) & 1;
    case 4:
        return (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0xF;
    default:
        return row[x];
    }
}

// One image row from its stored colour row and mask row.
void DecodeIconRow(const IconDib& dib, const uint8_t* colourRow, const uint8_t* maskRow,
                   bool paletteOutput, bool alpha, uint8_t whiteIndex, uint8_t* out) {
    for (int32_t x = 0; x < dib.width; x++) {
        const bool masked = (maskRow[x >> 3] >> (7 - (x & 7))) & 1;
        // Palette output is one byte per pixel and has no alpha, so a masked pixel becomes the
        // palette's nearest colour to white.
        if (paletteOutput) {
            *out++ = masked ? whiteIndex : static_cast<uint8_t>(IndexAt(colourRow, dib.bits, x));
            continue;
        }
        // Up to 24 bits the mask is the sole source of alpha, so a pixel is either fully
        // transparent or fully opaque.
        uint8_t b, g, r, a = masked ? 0 : 255;
        if (dib.bits <= 8) {
            const RGBQUAD& c = dib.table[IndexAt(colourRow, dib.bits, x)];
            b = c.rgbBlue;
            g = c.rgbGreen;
            r = c.rgbRed;
        } else if (dib.bits == 16) {
            // Five bits per channel with blue lowest; the top bit is ignored. The table widens
            // each value to 8 bits.
            uint16_t pixel = LoadLe16(colourRow + 2 * x);
            b = Expand5To8Table[pixel & 0x1F];
            g = Expand5To8Table[(pixel >> 5) & 0x1F];
            r = Expand5To8Table[(pixel >> 10) & 0x1F];
        } else {
            const uint8_t* p = colourRow + x * (dib.bits / 8);
            b = p[0];
            g = p[1];
            r = p[2];
            if (dib.bits == 32) {
                // A 32-bit entry carries its own alpha; its masked pixels are cleared whole.
                a = masked ? 0 : p[3];
                if (masked)
                    b = g = r = 0;
            }
        }
        // Without an alpha channel in the output, transparent pixels are shown as white.
        if (!alpha && masked)
            b = g = r = 255;
        *out++ = b;
        *out++ = g;
        *out++ = r;
        if (alpha)
            *out++ = a;
    }
}

[[nodiscard]] uint32_t DecodeIconEntryDib(CRasterImage* image, const uint8_t* data, uint32_t bytes,
                                          CProgressSink* progress) {
    std::unique_ptr<IconDib> dib(new (std::nothrow) IconDib());
    if (!dib)
        return ERROR_NOT_ENOUGH_MEMORY;
    if (uint32_t code = ParseIconDib(data, bytes, dib.get()))
        return code;
    // Indexes are kept for up to 8 bits unless the caller asked for RGB. Palette output also
    // overrides a request for alpha.
    const bool paletteOutput = dib->bits <= 8 && image->pixelFormat != PIXEL_RGB;
    const bool alpha = !paletteOutput && image->hasAlpha;
    // The layout fields are set before Create, and they match what DecodeIconRow writes: 1 byte
    // per pixel for a palette, 3 for RGB and 4 with alpha.
    image->sourceBitsPerPixel = dib->bits;
    image->pixelFormat = paletteOutput ? PIXEL_PALETTE : PIXEL_RGB;
    image->hasAlpha = alpha ? 1 : 0;
    image->bitsPerChannel = 8;
    uint8_t whiteIndex = 0;
    if (paletteOutput) {
        if (!image->SetPalette(dib->table, dib->colours))
            return image->lastError;
        int32_t nearest = FindNearestPaletteColor(dib->table, dib->colours, 255, 255, 255);
        // A negative result means that no colour was found, and index 0 stands in.
        whiteIndex = static_cast<uint8_t>(nearest < 0 ? 0 : nearest);
    }
    if (!image->Create(dib->width, dib->rows))
        return image->lastError;
    int32_t row = 0;
    return ReadImageRows(image, false, progress, [&](uint8_t* out) {
        // DIB rows run from the bottom up, so with 32 rows the first call takes stored row 31 and
        // the last takes row 0. This relies on the rows being asked for once each, from the top.
        // The index is 64-bit so that the offsets formed from it do not wrap.
        const int64_t stored = dib->rows - 1 - row++;
        DecodeIconRow(*dib, dib->xorBits + stored * dib->xorRowBytes,
                      dib->andBits + stored * dib->andRowBytes, paletteOutput, alpha, whiteIndex,
                      out);
        return 0u;
    });
}

[[nodiscard]] uint32_t DecodeIconEntryPng(CRasterImage* image, const uint8_t* data, uint32_t bytes,
                                          CProgressSink* progress) {
    CMemoryByteStream stream;
    stream.Attach(const_cast<uint8_t*>(data), bytes, GENERIC_READ, 0);
    return LoadPngImage(image, &stream, progress);
}

// Needs at least 4 readable bytes, which LoadIcoImage ensures by refusing shorter entries. A DIB
// with the usual 40-byte header starts with 0x28 and cannot match.
bool IsPngEntry(const uint8_t* data) {
    return data[0] == 0x89 && data[1] == 'P' && data[2] == 'N' && data[3] == 'G';
}

} // namespace

int32_t GetDibColorTableSize(const BITMAPINFOHEADER* header) {
    if (header == nullptr)
        return 0;
    // With no stored count, 8 bits give 256 colours and so 1024 bytes. A 32-bit BI_BITFIELDS
    // header with no colours gives just the 12 mask bytes. The sum is formed in 64 bits and capped
    // at INT32_MAX, because a count from a file may be huge.
    int64_t colours = header->biClrUsed;
    if (colours == 0 && header->biBitCount <= 8)
        colours = int64_t{1} << header->biBitCount;
    int64_t bytes = colours * 4 + (header->biCompression == BI_BITFIELDS ? 12 : 0);
    return bytes > INT32_MAX ? INT32_MAX : static_cast<int32_t>(bytes);
}

uint32_t LoadIcoImage(CRasterImage* image, CByteStream* stream, CProgressSink* progress) {
    if (image == nullptr || stream == nullptr)
        return ERROR_INVALID_PARAMETER;
    uint8_t header[6];
    if (stream->Read(header, 6) != 6)
        return StreamError(stream);
    const uint16_t type = LoadLe16(header + 2);
    const int32_t count = LoadLe16(header + 4);
    // Type 1 is an icon and 2 a cursor; both are decoded alike.
    if (LoadLe16(header) != 0 || (type != 1 && type != 2) || count == 0)
        return ERR_ICON_FORMAT;
    // The count is a 16-bit value, so the directory takes at most 65535 * 16 = 1048560 bytes.
    const uint32_t directoryBytes = static_cast<uint32_t>(count) * ICON_DIRECTORY_ENTRY_BYTES;
    std::unique_ptr<uint8_t, FreeDeleter> directory(
        static_cast<uint8_t*>(std::malloc(directoryBytes)));
    if (!directory)
        return ERROR_NOT_ENOUGH_MEMORY;
    if (stream->Read(directory.get(), directoryBytes) != directoryBytes)
        return StreamError(stream);
    // Counting needs the directory alone, so it returns before any entry is read.
    if (image->loadFlags & LOADFLAG_COUNT_PAGES) {
        image->pageCount = count;
        return 0;
    }
    const bool allEntries =
        ((image->loadFlags & LOADFLAG_ALL_PAGES) && GetLoadAllPagesSwitch()) ||
        ((image->loadFlags & LOADFLAG_PAGES_IF_NO_INDEX) && image->pageIndex == -1);
    int32_t first = 0, last = count - 1;
    if (!allEntries) {
        // An index outside the directory selects the last entry: of 5 entries, index 2 loads entry
        // 2, while -1 or 9 loads entry 4.
        first = image->pageIndex >= 0 && image->pageIndex < count ? image->pageIndex : count - 1;
        last = first;
    }
    // Decoding the first entry changes the image's format fields, so the request is saved here and
    // given to each further page.
    const int32_t pixelFormat = image->pixelFormat;
    const int32_t bitsPerChannel = image->bitsPerChannel;
    const int32_t hasAlpha = image->hasAlpha;
    const int32_t loadFlags = image->loadFlags;
    const int64_t streamLength = stream->GetLength64();
    for (int32_t index = first; index <= last; index++) {
        const bool firstPage = index == first;
        // A failure before the page exists ends a later entry's load with what is done.
        auto stop = [firstPage](uint32_t code) { return firstPage ? code : 0u; };
        const uint8_t* entry = directory.get() + index * ICON_DIRECTORY_ENTRY_BYTES;
        // Just the data size and offset are taken from the directory entry; the picture's
        // dimensions and depth come from the data itself.
        const uint32_t bytes = LoadLe32(entry + 8);
        const uint32_t offset = LoadLe32(entry + 12);
        if (bytes < 4)
            return stop(ERR_ICON_FORMAT);
        if (!stream->Seek(offset, 0))
            return stop(StreamError(stream));
        // Data that cannot be in the stream is not allocated: the read would come up short.
        if (static_cast<int64_t>(offset) + bytes > streamLength)
            return stop(ERROR_HANDLE_EOF);
        std::unique_ptr<uint8_t, FreeDeleter> data(static_cast<uint8_t*>(std::malloc(bytes)));
        if (!data)
            return stop(ERROR_NOT_ENOUGH_MEMORY);
        if (stream->Read(data.get(), bytes) != bytes)
            return stop(StreamError(stream));
        // The entry's data is in memory before a page is added, so a failed read leaves no empty
        // page behind.
        CRasterImage* page = image;
        if (!firstPage) {
            page = image->NewPage(1);
            if (page == nullptr)
                return 0;
            page->pixelFormat = pixelFormat;
            page->bitsPerChannel = bitsPerChannel;
            page->hasAlpha = hasAlpha;
            page->loadFlags = loadFlags;
        }
        page->pageIndex = index;
        page->pageCount = count;
        if (progress != nullptr)
            progress->End();
        uint32_t result = IsPngEntry(data.get())
                              ? DecodeIconEntryPng(page, data.get(), bytes, progress)
                              : DecodeIconEntryDib(page, data.get(), bytes, progress);
        // A failing first entry fails the load. A later one loses its page, and the earlier pages
        // are returned as a success unless the user cancelled.
        if (result != 0) {
            if (firstPage)
                return result;
            image->RemovePage(page);
            return result == ERR_CANCELLED ? ERR_CANCELLED : 0;
        }
        // The PNG reader numbers its image as the only page of its own file.
        page->pageIndex = index;
        page->pageCount = count;
    }
    return 0;
}
