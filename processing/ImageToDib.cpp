/*
 * Converts between a CRasterImage and a packed DIB in a global memory block, in both directions.
 * ImageToDib copies the selected area into a temporary CDibImage and detaches its block for the
 * caller. DibToImage locks the caller's block, has ReadDibLayout check header, colour table and
 * rows against the block size, sets up one RowConverter for the bit depth, then creates the image
 * and converts it row by row. The image is not altered until the checks and the converter setup
 * have succeeded, so a malformed DIB leaves it as it was.
 */
#include "processing/ImageToDib.h"

#include "core/CheckedMath.h"
#include "core/DibImage.h"
#include "core/ErrorCodes.h"
#include "platform/win32/WinError.h"
#include "processing/RegionCopy.h"

#include <cstring>
#include <memory>
#include <new>

// On a failure past the argument check *dib stays null, since it is cleared first and filled only
// by the last step.
uint32_t ImageToDib(HGLOBAL* dib, CRasterImage* image, CProgressSink* progress) {
    if (dib == nullptr || image == nullptr)
        return ERROR_INVALID_PARAMETER;
    *dib = nullptr;
    CDibImage copy(LOADFLAG_ALL_PAGES, 1);
    // Format, depth, alpha flag and palette go onto the copy before Create, so that the DIB is
    // made in the image's own layout.
    copy.pixelFormat = image->pixelFormat;
    copy.bitsPerChannel = image->bitsPerChannel;
    copy.hasAlpha = image->hasAlpha;
    if (image->paletteEntries > 0 && image->palette != nullptr &&
        !copy.SetPalette(image->palette, image->paletteEntries))
        return copy.lastError != 0 ? copy.lastError : ERROR_NOT_ENOUGH_MEMORY;
    const ImageSelection s = image->GetSelection();
    if (!copy.Create(s.width, s.height))
        return copy.lastError != 0 ? copy.lastError : ERR_UNSUPPORTED;
    const int code = CopyImageRegion(&copy, 0, 0, s.width, s.height, image, s.x, s.y, progress);
    if (code != 0)
        return static_cast<uint32_t>(code);
    (void)copy.UnlockBits(); // it answers 1 whatever the lock count
    *dib = copy.DetachDib();
    return *dib != nullptr ? 0 : ERROR_NOT_ENOUGH_MEMORY;
}

namespace {

// Releases the lock DibToImage takes on the caller's block on every path.
class DibLock {
public:
    explicit DibLock(HGLOBAL dib)
        : m_dib(dib), m_bytes(static_cast<const uint8_t*>(GlobalLock(dib))) {}
    // Only a lock that succeeded may be balanced by GlobalUnlock, hence the null test.
    ~DibLock() {
        if (m_bytes != nullptr)
            GlobalUnlock(m_dib);
    }
    // A copied lock would unlock the block twice.
    DibLock(const DibLock&) = delete;
    DibLock& operator=(const DibLock&) = delete;
    const uint8_t* Bytes() const { return m_bytes; }

private:
    HGLOBAL m_dib;
    const uint8_t* m_bytes;
};

// Goes through memcpy because a value inside the block need not be aligned for a direct 32-bit
// load.
uint32_t Read32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

uint16_t Read16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

// One channel of a 16- or 32-bit DIB: its mask, the shift that brings it down, and the table
// that scales the shifted value onto 0..255 with rounding.
struct ChannelMap {
    uint32_t mask = 0;
    int shift = 0;
    const uint8_t* table = nullptr;
    // The mask bounds the index, so the table must hold (mask >> shift) + 1 entries, the number
    // SetUpChannel reports.
    uint8_t Map(uint32_t word) const { return table[(word & mask) >> shift]; }
};

// The mask must be one run of bits inside the pixel: a scattered mask has no meaning as a
// channel, and its lookup table would not be bounded by the run. Wider runs than 16 bits (only
// in a 32-bit pixel) lose their low bits, so that no table outgrows 65536 entries; the scale
// onto 0..255 cannot tell them apart anyway.
bool SetUpChannel(uint32_t mask, int bits, ChannelMap& channel, uint32_t& tableEntries) {
    // The bits < 32 test has to come first: shifting a 32-bit value by 32 is undefined.
    if (mask == 0 || (bits < 32 && (mask >> bits) != 0))
        return false;
    const int low = __builtin_ctz(mask);
    const uint32_t run = mask >> low;
    // A solid run shares no bit with itself plus one: 0x7C00 gives run 0x1F, and 0x1F & 0x20 is 0,
    // while 0x5 & 0x6 is 4 and is refused.
    if ((run & (run + 1)) != 0)
        return false;
    const int width = 32 - __builtin_clz(run);
    channel.mask = mask;
    // For 0x7C00 the width is 5, the shift 10 and the table 32 entries. A 20-bit run from bit 0 is
    // shifted by 4, which leaves 16 bits and 65536 entries.
    channel.shift = low + (width > 16 ? width - 16 : 0);
    tableEntries = (mask >> channel.shift) + 1;
    return true;
}

// Spreads 0..m onto 0..255 in 16.16 fixed point, where the added 0x8000 rounds to nearest. With 32
// entries m is 31 and step 539086, so entry 16 becomes 132 and entry 31 becomes 255.
void FillChannelTable(uint8_t* table, uint32_t entries) {
    const uint32_t m = entries - 1;
    // A single entry would make the division below divide by zero.
    if (m == 0) {
        table[0] = 0;
        return;
    }
    const uint32_t step = (m / 2 + 0xFF0000u) / m;
    for (uint32_t i = 0; i < entries; ++i)
        table[i] = static_cast<uint8_t>((0x8000u + i * step) >> 16);
}

enum class RowKind { Bits1ToRgb, Bits4ToRgb, Bits8ToRgb, Bits1ToIndex, Bits4ToIndex, Copy, Masked };

// Everything one row conversion needs, fixed before the row loop starts. The pointers are
// borrowed: table belongs to the DibLayout and the channel tables to a buffer in DibToImage, so
// both must outlive the last Convert. copyBytes matters to Copy alone, the channels and bitCount
// to Masked alone.
struct RowConverter {
    RowKind kind;
    int32_t width;
    int32_t bitCount;
    const RGBQUAD* table;
    ChannelMap red, green, blue;
    size_t copyBytes;

    void Convert(const uint8_t* in, uint8_t* out) const {
        switch (kind) {
        case RowKind::Bits1ToRgb:
            // The leftmost pixel is the highest bit: x = 10 reads bit 5 of byte 1.
            for (int32_t x = 0; x < width; ++x)
                PutRgb(out, x, table[(in[x >> 3] >> (7 - (x & 7))) & 1]);
            break;
        case RowKind::Bits4ToRgb:
            // Even pixels sit in the high half of a byte, odd ones in the low: x = 5 reads the low
            // half of byte 2.
            for (int32_t x = 0; x < width; ++x)
                PutRgb(out, x, table[(x & 1) ? in[x >> 1] & 0x0F : in[x >> 1] >> 4]);
            break;
        case RowKind::Bits8ToRgb:
            // Any byte is a valid index, since the table has 256 entries and those the DIB did not
            // supply stay zero.
            for (int32_t x = 0; x < width; ++x)
                PutRgb(out, x, table[in[x]]);
            break;
        case RowKind::Bits1ToIndex:
            for (int32_t x = 0; x < width; ++x)
                out[x] = (in[x >> 3] >> (7 - (x & 7))) & 1;
            break;
        case RowKind::Bits4ToIndex:
            for (int32_t x = 0; x < width; ++x)
                out[x] = (x & 1) ? in[x >> 1] & 0x0F : in[x >> 1] >> 4;
            break;
        case RowKind::Copy:
            // Takes the pixel bytes only; the padding at the end of a DIB row stays behind.
            std::memcpy(out, in, copyBytes);
            break;
        case RowKind::Masked:
            for (int32_t x = 0; x < width; ++x) {
                const uint32_t word = bitCount == 16 ? Read16(in + 2 * x) : Read32(in + 4 * x);
                out[3 * x] = blue.Map(word);
                out[3 * x + 1] = green.Map(word);
                out[3 * x + 2] = red.Map(word);
            }
            break;
        }
    }

    static void PutRgb(uint8_t* out, int32_t x, const RGBQUAD& c) {
        out[3 * x] = c.rgbBlue;
        out[3 * x + 1] = c.rgbGreen;
        out[3 * x + 2] = c.rgbRed;
    }
};

// What the header of a packed DIB says, once it has been checked against the block.
struct DibLayout {
    int32_t width = 0;
    int32_t height = 0;
    bool topDown = false;
    int32_t bitCount = 0;
    uint32_t compression = BI_RGB;
    uint32_t masks[3] = {0, 0, 0}; // red, green, blue as stored behind a BI_BITFIELDS header
    RGBQUAD table[256] = {};
    int64_t bitsOffset = 0;
    int64_t rowBytes = 0;
};

// Answers 0 only when the header, the colour table and all rows fit in blockBytes. DibToImage
// relies on this and reads the rows without further bounds checks. After an error d may be partly
// filled.
uint32_t ReadDibLayout(const uint8_t* bytes, int64_t blockBytes, DibLayout& d) {
    if (blockBytes < 4)
        return ERR_BMP_BAD_LAYOUT;
    const uint32_t headerBytes = Read32(bytes);
    int64_t colours = 0;
    int entryBytes = 4;
    if (headerBytes == sizeof(BITMAPINFOHEADER)) {
        if (blockBytes < 40)
            return ERR_BMP_BAD_LAYOUT;
        BITMAPINFOHEADER h;
        std::memcpy(&h, bytes, sizeof h);
        if (h.biPlanes != 1 || (h.biCompression != BI_RGB && h.biCompression != BI_BITFIELDS))
            return ERR_UNSUPPORTED;
        d.width = h.biWidth;
        d.topDown = h.biHeight < 0;
        // INT32_MIN has no positive counterpart in 32 bits, so it becomes 0 and fails the size
        // test below.
        d.height = h.biHeight == INT32_MIN ? 0 : (d.topDown ? -h.biHeight : h.biHeight);
        d.bitCount = h.biBitCount;
        d.compression = h.biCompression;
        colours = h.biClrUsed;
        if (d.bitCount <= 8) {
            const int64_t most = int64_t{1} << d.bitCount;
            if (colours > most)
                return ERR_BMP_BAD_LAYOUT;
            // A count of 0 stands for the full table of the depth, 16 entries at 4 bits.
            if (colours == 0)
                colours = most;
        } else if (colours > MAX_DIB_COLOR_ENTRIES) {
            return ERR_BMP_BAD_LAYOUT;
        }
        d.bitsOffset = 40;
        if (d.compression == BI_BITFIELDS) {
            if (blockBytes < 52)
                return ERR_BMP_BAD_LAYOUT;
            for (int i = 0; i < 3; ++i)
                d.masks[i] = Read32(bytes + 40 + 4 * i);
            d.bitsOffset = 52;
        }
    } else if (headerBytes == sizeof(BITMAPCOREHEADER)) {
        if (blockBytes < 12)
            return ERR_BMP_BAD_LAYOUT;
        BITMAPCOREHEADER h;
        std::memcpy(&h, bytes, sizeof h);
        if (h.bcPlanes != 1)
            return ERR_UNSUPPORTED;
        d.width = h.bcWidth;
        d.height = h.bcHeight;
        d.bitCount = h.bcBitCount;
        d.bitsOffset = 12;
        colours = d.bitCount <= 8 ? int64_t{1} << d.bitCount : 0;
        entryBytes = 3;
    } else {
        return ERR_UNSUPPORTED;
    }
    if (d.bitCount != 1 && d.bitCount != 4 && d.bitCount != 8 && d.bitCount != 16 &&
        d.bitCount != 24 && d.bitCount != 32)
        return ERR_UNSUPPORTED;
    if (d.width < 1 || d.height < 1 || d.width > MAX_IMAGE_SIDE || d.height > MAX_IMAGE_SIDE)
        return ERR_BAD_IMAGE_SIZE;

    const uint8_t* table = bytes + d.bitsOffset;
    int64_t rows = 0;
    // Rows are padded to whole 32-bit words: 10 pixels at 24 bits are 240 bits, which round up to
    // 8 words or 32 bytes.
    d.rowBytes = (int64_t{d.width} * d.bitCount + 31) / 32 * 4;
    // The first call moves bitsOffset past the colour table, the second finds the end of the last
    // row. The table pointer was taken earlier, while bitsOffset still marked the entries. Above 8
    // bits the entries are not read but still have to be skipped.
    if (!CheckedMulAdd(colours, entryBytes, d.bitsOffset, d.bitsOffset) ||
        !CheckedMulAdd(d.rowBytes, d.height, d.bitsOffset, rows) || rows > blockBytes)
        return ERR_BMP_BAD_LAYOUT;
    if (d.bitCount <= 8) {
        for (int64_t i = 0; i < colours; ++i) {
            const uint8_t* e = table + i * entryBytes;
            d.table[i] = RGBQUAD{e[0], e[1], e[2], 0};
            if (entryBytes == 4)
                d.table[i].rgbReserved = e[3];
        }
    }
    return 0;
}

} // namespace

// On entry the image's pixelFormat and hasAlpha are requests: PIXEL_RGB has palette depths
// expanded to colour, and hasAlpha of 1 keeps the fourth byte of a BI_RGB 32-bit DIB. Both are
// read before the resulting layout overwrites them. A cancel leaves the rows converted so far in
// the image.
uint32_t DibToImage(CRasterImage* image, HGLOBAL dib, CProgressSink* progress) {
    if (image == nullptr || dib == nullptr)
        return ERROR_INVALID_PARAMETER;
    DibLock lock(dib);
    if (lock.Bytes() == nullptr)
        return GetLastError() != 0 ? GetLastError() : ERROR_INVALID_PARAMETER;
    DibLayout d;
    if (const uint32_t code = ReadDibLayout(lock.Bytes(), static_cast<int64_t>(GlobalSize(dib)), d);
        code != 0)
        return code;

    RowConverter converter{};
    converter.width = d.width;
    converter.bitCount = d.bitCount;
    converter.table = d.table;
    const bool toRgb = image->pixelFormat == PIXEL_RGB;
    int32_t format = PIXEL_RGB;
    int32_t alpha = 0;
    int32_t bitsPerChannel = 8;
    // Declared outside the switch because the converter's channels point into it until the last
    // row is done.
    std::unique_ptr<uint8_t[]> channelTables;
    switch (d.bitCount) {
    case 1:
        if (toRgb) {
            converter.kind = RowKind::Bits1ToRgb;
        } else {
            uint32_t first, second;
            std::memcpy(&first, &d.table[0], 4);
            std::memcpy(&second, &d.table[1], 4);
            // Only black followed by white, both with a zero reserved byte, can stay bilevel; any
            // other pair needs its palette, so each bit widens to an index byte.
            if (first == 0 && second == 0x00FFFFFF) {
                format = PIXEL_BILEVEL;
                bitsPerChannel = 1;
                converter.kind = RowKind::Copy;
                converter.copyBytes = static_cast<size_t>((d.width + 7) / 8);
            } else {
                format = PIXEL_PALETTE;
                converter.kind = RowKind::Bits1ToIndex;
            }
        }
        break;
    case 4:
        format = toRgb ? PIXEL_RGB : PIXEL_PALETTE;
        converter.kind = toRgb ? RowKind::Bits4ToRgb : RowKind::Bits4ToIndex;
        break;
    case 8:
        format = toRgb ? PIXEL_RGB : PIXEL_PALETTE;
        converter.kind = toRgb ? RowKind::Bits8ToRgb : RowKind::Copy;
        converter.copyBytes = static_cast<size_t>(d.width);
        break;
    case 24:
        converter.kind = RowKind::Copy;
        converter.copyBytes = static_cast<size_t>(d.width) * 3;
        break;
    default: // 16 and 32
        if (d.bitCount == 32 && image->hasAlpha == 1 && d.compression == BI_RGB) {
            alpha = 1;
            converter.kind = RowKind::Copy;
            converter.copyBytes = static_cast<size_t>(d.width) * 4;
            break;
        }
        uint32_t masks[3] = {0x7C00, 0x03E0, 0x001F};
        if (d.bitCount == 32) {
            masks[0] = 0x00FF0000;
            masks[1] = 0x0000FF00;
            masks[2] = 0x000000FF;
        }
        // Stored masks replace the defaults one channel at a time; a zero mask keeps the default.
        if (d.compression == BI_BITFIELDS)
            for (int i = 0; i < 3; ++i)
                if (d.masks[i] != 0)
                    masks[i] = d.masks[i];
        ChannelMap* channels[3] = {&converter.red, &converter.green, &converter.blue};
        uint32_t entries[3];
        for (int i = 0; i < 3; ++i)
            if (!SetUpChannel(masks[i], d.bitCount, *channels[i], entries[i]))
                return ERR_BMP_BAD_LAYOUT;
        channelTables.reset(new (std::nothrow) uint8_t[entries[0] + entries[1] + entries[2]]);
        if (!channelTables)
            return ERROR_NOT_ENOUGH_MEMORY;
        // The three tables lie back to back in one buffer: 5-6-5 masks give 32 + 64 + 32 = 128
        // bytes.
        uint8_t* next = channelTables.get();
        for (int i = 0; i < 3; ++i) {
            FillChannelTable(next, entries[i]);
            channels[i]->table = next;
            next += entries[i];
        }
        converter.kind = RowKind::Masked;
        break;
    }

    image->pixelFormat = format;
    image->hasAlpha = alpha;
    image->bitsPerChannel = bitsPerChannel;
    // The palette gets the full 1 << bitCount entries even when the DIB stored fewer, so that
    // every index a row can hold has a colour.
    if (format == PIXEL_PALETTE && !image->SetPalette(d.table, 1 << d.bitCount))
        return image->lastError != 0 ? image->lastError : ERROR_NOT_ENOUGH_MEMORY;
    if (!image->Create(d.width, d.height))
        return image->lastError != 0 ? image->lastError : ERROR_NOT_ENOUGH_MEMORY;

    const uint8_t* rows = lock.Bytes() + d.bitsOffset;
    int32_t stepping = progress != nullptr ? progress->Begin(d.height) : 1;
    for (int32_t r = 0; r < d.height; ++r) {
        // A bottom-up DIB stores its last row first: at height 100, image row 0 comes from stored
        // row 99.
        const int64_t stored = d.topDown ? r : d.height - 1 - r;
        int32_t count = 1;
        uint8_t** row = image->LockRows(r, &count, ROWLOCK_WRITE);
        if (row == nullptr)
            return image->lastError != 0 ? image->lastError : ERROR_NOT_ENOUGH_MEMORY;
        converter.Convert(rows + stored * d.rowBytes, *row);
        image->dirty = 1;
        // Steps are reported only while this is 0. Without a sink, or once Step has answered 1,
        // the remaining rows run unreported and can no longer be cancelled.
        if (stepping == 0) {
            const uint32_t answer = progress->Step(r + 1);
            if (answer == ERR_CANCELLED)
                return ERR_CANCELLED;
            if (answer == 1)
                stepping = 1;
        }
    }
    return 0;
}
