/*
 * Turns live icon and cursor handles into one icon or cursor file. Each handle's bitmaps are
 * copied to packed DIBs, BuildEntry reduces those to a common form with every row list running
 * from the bottom up, and one of two writers appends that form to a stream in memory as a DIB or a
 * PNG. A directory with blank slots goes into the stream first to reserve its space; the slots are
 * filled as the entries are written, and SaveIconFile gets the finished directory with the stream
 * at the end. Any failure before that returns early, so SaveIconFile is not reached with a partial
 * set. The image list function gathers up to two icons and passes them through the same path.
 */
#include "formats/ui/IconHandles.h"

#include "core/DibImage.h"
#include "core/ErrorCodes.h"
#include "core/ImagePtr.h"
#include "core/MemoryByteStream.h"
#include "core/RasterImage.h"
#include "core/ui/GdiHelpers.h"
#include "formats/ico/IconWriter.h"
#include "platform/win32/WinError.h"
#include "platform/win32/WinFile.h"

#include <cstring>
#include <vector>

namespace {

// A packed DIB owned for the length of one entry, kept locked.
class LockedDib {
public:
    // Takes over the handle, which may be null: the header is then null too, and BuildEntry reads
    // that as a bitmap the icon does not have.
    explicit LockedDib(HGLOBAL dib)
        : m_dib(dib),
          m_header(static_cast<BITMAPINFOHEADER*>(dib != nullptr ? GlobalLock(dib) : nullptr)) {}
    // The unlock must come before the guard member lets go of the memory, and it does, since
    // members are destroyed after this body has run.
    ~LockedDib() {
        if (m_header != nullptr)
            GlobalUnlock(m_dib.Get());
    }
    LockedDib(const LockedDib&) = delete;
    LockedDib& operator=(const LockedDib&) = delete;
    // The size must be exactly 40 because BuildEntry takes the colour table to start right after a
    // BITMAPINFOHEADER; a longer header would shift it.
    bool Usable() const { return m_header != nullptr && m_header->biSize == 40; }
    const BITMAPINFOHEADER* Header() const { return m_header; }

private:
    GlobalMemoryGuard m_dib;
    BITMAPINFOHEADER* m_header;
};

// Rows are padded to whole 32-bit units: 33 pixels of 1 bit give (33 + 31) / 32 * 4 = 8 bytes. The
// 64-bit arguments keep width * bits from overflowing.
int64_t RowBytes(int64_t width, int64_t bits) {
    return (width * bits + 31) / 32 * 4;
}

// One entry's parts, every row list in storage order from the bottom row up.
struct HandleEntry {
    int32_t width = 0;
    int32_t height = 0; // picture rows
    int32_t bits = 0;
    // The source's biClrUsed as it stood, where 0 stands for the full table of the depth; the
    // number of entries really held is table.size().
    uint32_t coloursUsed = 0;
    std::vector<RGBQUAD> table;
    std::vector<uint8_t> xorRows;
    std::vector<uint8_t> andRows;
    int64_t xorRowBytes = 0;
    int64_t andRowBytes = 0;
};

// Rows [first, first + count) of a DIB in storage order, bottom row first whatever its order.
std::vector<uint8_t> BottomUpRows(const BITMAPINFOHEADER* header, int64_t first, int64_t count) {
    // The caller must keep first + count within the stored rows; nothing here checks it. With 32
    // stored top-down rows, first 0 and r 0 read row 31, the bottom one.
    const int64_t rowBytes = RowBytes(header->biWidth, header->biBitCount);
    // Widened before the sign is turned, since the lowest 32-bit height has no positive
    // counterpart in 32 bits.
    const int64_t stored = header->biHeight < 0 ? -int64_t{header->biHeight} : header->biHeight;
    const uint8_t* rows = reinterpret_cast<const uint8_t*>(header) + GetDibBitsOffset(header);
    std::vector<uint8_t> out(static_cast<size_t>(rowBytes * count));
    for (int64_t r = 0; r < count; ++r) {
        // A top-down DIB keeps its bottom row last.
        const int64_t source = header->biHeight < 0 ? stored - 1 - (first + r) : first + r;
        std::memcpy(out.data() + r * rowBytes, rows + source * rowBytes,
                    static_cast<size_t>(rowBytes));
    }
    return out;
}

// Fills the entry from whichever bitmaps the icon has. Colour alone must be 32-bit and its alpha
// supplies the mask; colour with a mask needs a 1-bit mask of the same size; a mask alone holds
// both parts of a monochrome icon. At least one header must be non-null. On an error the entry may
// be partly filled and must not be used.
uint32_t BuildEntry(const BITMAPINFOHEADER* colour, const BITMAPINFOHEADER* mask,
                    HandleEntry& entry) {
    const BITMAPINFOHEADER* image = colour != nullptr ? colour : mask;
    const int64_t storedRows =
        image->biHeight < 0 ? -int64_t{image->biHeight} : int64_t{image->biHeight};
    if (image->biWidth < 1 || image->biPlanes != 1 || image->biCompression != BI_RGB ||
        storedRows < 1)
        return ERR_ICON_FORMAT;
    entry.width = image->biWidth;
    entry.bits = image->biBitCount;
    entry.xorRowBytes = RowBytes(entry.width, entry.bits);
    entry.andRowBytes = RowBytes(entry.width, 1);
    if (colour != nullptr && mask == nullptr) {
        if (colour->biBitCount != 32)
            return ERR_ICON_FORMAT;
        entry.height = static_cast<int32_t>(storedRows);
        entry.xorRows = BottomUpRows(colour, 0, storedRows);
        // The mask is what the alpha leaves fully clear.
        entry.andRows.assign(static_cast<size_t>(entry.andRowBytes * storedRows), 0);
        // Mask bits run from the high bit down: a clear pixel at x = 10 sets 0x80 >> 2 = 0x20 in
        // byte 1 of its row.
        for (int64_t r = 0; r < storedRows; ++r)
            for (int64_t x = 0; x < entry.width; ++x)
                if (entry.xorRows[static_cast<size_t>(r * entry.xorRowBytes + 4 * x + 3)] == 0)
                    entry.andRows[static_cast<size_t>(r * entry.andRowBytes + x / 8)] |=
                        static_cast<uint8_t>(0x80 >> (x % 8));
    } else if (colour != nullptr) {
        const int64_t maskRows = mask->biHeight < 0 ? -int64_t{mask->biHeight} : mask->biHeight;
        if (mask->biPlanes != 1 || mask->biBitCount != 1 || mask->biCompression != BI_RGB ||
            mask->biWidth != colour->biWidth || maskRows != storedRows)
            return ERR_ICON_FORMAT;
        entry.height = static_cast<int32_t>(storedRows);
        entry.xorRows = BottomUpRows(colour, 0, storedRows);
        entry.andRows = BottomUpRows(mask, 0, storedRows);
    } else {
        // A monochrome icon stacks the AND mask above the XOR picture in one bitmap, so its row
        // count must be even. Counted from the bottom, the picture comes first: 64 rows give XOR
        // rows 0 to 31 and AND rows 32 to 63.
        if (mask->biBitCount != 1 || (storedRows & 1) != 0)
            return ERR_ICON_FORMAT;
        entry.height = static_cast<int32_t>(storedRows / 2);
        entry.xorRows = BottomUpRows(mask, 0, entry.height);
        entry.andRows = BottomUpRows(mask, entry.height, entry.height);
    }
    // Up to 8 bits the pixels are indexes, so the table must travel with them. It comes from the
    // colour bitmap, or from the mask when that is the whole icon.
    if (entry.bits <= 8) {
        const int64_t colours = GetDibColorCount(image);
        if (colours < 0)
            return ERR_ICON_FORMAT;
        entry.coloursUsed = image->biClrUsed;
        const auto* table = reinterpret_cast<const RGBQUAD*>(image + 1);
        entry.table.assign(table, table + colours);
    }
    return 0;
}

// Must agree with what WriteHandleEntryDib writes, as it is both the size recorded in the
// directory and the figure the PNG is compared with. A 32 by 32 entry of 32 bits takes 40 + (128 +
// 4) * 32 = 4264 bytes.
uint32_t DibFormBytes(const HandleEntry& entry) {
    return static_cast<uint32_t>(40 + 4 * entry.table.size() +
                                 (entry.xorRowBytes + entry.andRowBytes) * entry.height);
}

// Writes header, colour table, XOR rows and AND rows, in the order an icon entry stores them. The
// byte count is set only on success.
uint32_t WriteHandleEntryDib(uint32_t* bytes, CByteStream* stream, const HandleEntry& entry) {
    uint8_t header[40] = {};
    // The height field counts the XOR and AND rows together, so it is twice the picture's. Header
    // fields not set here stay zero, which makes the compression BI_RGB.
    const uint32_t fields[] = {40, static_cast<uint32_t>(entry.width),
                               static_cast<uint32_t>(entry.height * 2)};
    std::memcpy(header, fields, sizeof fields);
    const uint16_t planes = 1;
    const auto bitCount = static_cast<uint16_t>(entry.bits);
    std::memcpy(header + 12, &planes, 2);
    std::memcpy(header + 14, &bitCount, 2);
    const auto imageBytes =
        static_cast<uint32_t>((entry.xorRowBytes + entry.andRowBytes) * entry.height);
    std::memcpy(header + 20, &imageBytes, 4);
    std::memcpy(header + 32, &entry.coloursUsed, 4);
    if (!stream->Write(header, sizeof header) ||
        (!entry.table.empty() &&
         !stream->Write(entry.table.data(), static_cast<uint32_t>(4 * entry.table.size()))) ||
        !stream->Write(entry.xorRows.data(), static_cast<uint32_t>(entry.xorRows.size())) ||
        !stream->Write(entry.andRows.data(), static_cast<uint32_t>(entry.andRows.size())))
        return stream->error != 0 ? stream->error : ERROR_WRITE_FAULT;
    *bytes = DibFormBytes(entry);
    return 0;
}

// Builds a 32-bit picture from the entry, encodes it as PNG in a separate memory stream, and
// appends whichever form is smaller; a tie goes to the PNG. Nothing reaches the caller's stream
// until that choice is made, so the loser leaves no bytes behind.
uint32_t WriteHandleEntryPng(uint32_t* bytes, CByteStream* stream, const HandleEntry& entry) {
    // The unpacking below handles just these depths.
    if (entry.bits != 1 && entry.bits != 4 && entry.bits != 8 && entry.bits != 16 &&
        entry.bits != 24 && entry.bits != 32)
        return ERR_ICON_FORMAT;
    ImagePtr picture(CreateRasterImage(0));
    if (!picture)
        return ERROR_NOT_ENOUGH_MEMORY;
    picture->pixelFormat = PIXEL_RGB;
    picture->hasAlpha = 1;
    if (!picture->Create(entry.width, entry.height))
        return picture->lastError != 0 ? picture->lastError : ERROR_NOT_ENOUGH_MEMORY;
    for (int32_t y = 0; y < entry.height; ++y) {
        int32_t count = 1;
        uint8_t** row = picture->LockRows(y, &count, ROWLOCK_WRITE);
        if (row == nullptr)
            return picture->lastError != 0 ? picture->lastError : ERROR_NOT_ENOUGH_MEMORY;
        // The picture counts rows from the top, the entry from the bottom: with 32 rows, y = 0
        // reads stored row 31.
        const int64_t stored = entry.height - 1 - y;
        const uint8_t* in = entry.xorRows.data() + stored * entry.xorRowBytes;
        const uint8_t* mask = entry.andRows.data() + stored * entry.andRowBytes;
        for (int32_t x = 0; x < entry.width; ++x) {
            uint8_t* out = *row + 4 * x;
            const bool clear = ((mask[x / 8] >> (7 - x % 8)) & 1) != 0;
            uint8_t alpha = clear ? 0 : 255;
            if (entry.bits <= 8) {
                // The leftmost pixel sits in the high bits: at 4 bits, x = 5 takes the low half of
                // byte 2. An index past the end of a short table gives black.
                const uint32_t index = entry.bits == 8   ? in[x]
                                       : entry.bits == 4 ? (x & 1 ? in[x / 2] & 15 : in[x / 2] >> 4)
                                                         : (in[x / 8] >> (7 - x % 8)) & 1;
                const RGBQUAD c = index < entry.table.size() ? entry.table[index] : RGBQUAD{};
                out[0] = c.rgbBlue;
                out[1] = c.rgbGreen;
                out[2] = c.rgbRed;
            } else if (entry.bits == 16) {
                // 16-bit pixels without masks hold 5 bits a channel with blue lowest. Scaling by
                // 255 / 31 takes 31 to 255 and 16 to 131.
                const uint32_t word = in[2 * x] | (in[2 * x + 1] << 8);
                out[0] = static_cast<uint8_t>((word & 31) * 255 / 31);
                out[1] = static_cast<uint8_t>(((word >> 5) & 31) * 255 / 31);
                out[2] = static_cast<uint8_t>(((word >> 10) & 31) * 255 / 31);
            } else {
                const uint8_t* p = in + x * (entry.bits / 8);
                std::memcpy(out, p, 3);
                if (entry.bits == 32 && !clear)
                    alpha = p[3];
            }
            out[3] = alpha;
        }
        picture->dirty = 1;
    }
    CMemoryByteStream png;
    if (!png.Open("entry", GENERIC_READ | GENERIC_WRITE))
        return png.error != 0 ? png.error : ERROR_NOT_ENOUGH_MEMORY;
    uint32_t pngBytes = 0;
    if (const uint32_t code = WriteIconEntryPng(&pngBytes, &png, 24, picture.get()); code != 0)
        return code;
    if (DibFormBytes(entry) < pngBytes)
        return WriteHandleEntryDib(bytes, stream, entry);
    std::vector<uint8_t> data(pngBytes);
    // The stream stands at its end after the encoding, so it is rewound before the bytes are read
    // back.
    if (!png.Seek(0, 0) || png.Read(data.data(), pngBytes) != pngBytes)
        return png.error != 0 ? png.error : ERROR_READ_FAULT;
    if (!stream->Write(data.data(), pngBytes))
        return stream->error != 0 ? stream->error : ERROR_WRITE_FAULT;
    *bytes = pngBytes;
    return 0;
}

} // namespace

uint32_t WriteIconFileFromHandles(const char* path, const HICON* icons, int32_t count, int iconFlag,
                                  int pngFlag) {
    // The directory stores the number of entries in 16 bits, hence the upper limit.
    if (path == nullptr || icons == nullptr || count < 1 || count > 0xFFFF)
        return ERROR_INVALID_PARAMETER;
    std::vector<uint8_t> directory(6 + 16 * static_cast<size_t>(count), 0);
    // Type 1 marks an icon file and 2 a cursor file. The count is stored low byte first: 300
    // becomes 44, 1.
    directory[2] = iconFlag != 0 ? 1 : 2;
    directory[4] = static_cast<uint8_t>(count);
    directory[5] = static_cast<uint8_t>(count >> 8);
    CMemoryByteStream file;
    if (!file.Open(path, GENERIC_READ | GENERIC_WRITE) ||
        !file.Write(directory.data(), static_cast<uint32_t>(directory.size())))
        return file.error != 0 ? file.error : ERROR_NOT_ENOUGH_MEMORY;
    // The first entry starts right behind the directory: with two entries, at 6 + 32 = 38.
    int64_t offset = static_cast<int64_t>(directory.size());
    for (int32_t i = 0; i < count; ++i) {
        if (icons[i] == nullptr)
            return ERROR_INVALID_PARAMETER;
        HDC screen = GetDC(nullptr);
        ICONINFO info = {};
        if (screen == nullptr || !GetIconInfo(icons[i], &info)) {
            // The code is taken before ReleaseDC, which could change the thread's last error.
            const uint32_t code = GetLastError() != 0 ? GetLastError() : ERR_ICON_BITMAP;
            if (screen != nullptr)
                ReleaseDC(nullptr, screen);
            return code;
        }
        HGLOBAL maskDib = nullptr, colourDib = nullptr;
        // Tells a bitmap the icon lacks, which is allowed, from one that could not be converted,
        // which is not.
        bool copied = true;
        // The icon's bitmaps are copies made for this call.
        const GdiObjectPtr maskBitmap(info.hbmMask), colourBitmap(info.hbmColor);
        if (maskBitmap != nullptr) {
            maskDib = BitmapToDib(screen, maskBitmap.get(), nullptr, -1);
            copied = maskDib != nullptr;
        }
        if (colourBitmap != nullptr) {
            colourDib = BitmapToDib(screen, colourBitmap.get(), nullptr, -1);
            copied = copied && colourDib != nullptr;
        }
        ReleaseDC(nullptr, screen);
        // Both DIBs get their owners before anything is checked, so each return below frees them.
        LockedDib mask(maskDib), colour(colourDib);
        if (!copied || (maskDib == nullptr && colourDib == nullptr) ||
            (maskDib != nullptr && !mask.Usable()) || (colourDib != nullptr && !colour.Usable()))
            return ERR_ICON_BITMAP;
        HandleEntry entry;
        if (const uint32_t code = BuildEntry(colour.Header(), mask.Header(), entry); code != 0)
            return code;

        uint8_t* slot = directory.data() + 6 + 16 * static_cast<size_t>(i);
        // A side of 256 does not fit the byte and wraps to 0, which is how the format writes 256.
        slot[0] = static_cast<uint8_t>(entry.width);
        slot[1] = static_cast<uint8_t>(entry.height);
        uint16_t planes = 1, bitCount = static_cast<uint16_t>(entry.bits);
        if (iconFlag != 0) {
            // The colour count has one byte: 1 bit gives 2, 4 bits give 16, and deeper entries
            // store 0.
            slot[2] = entry.bits < 8 ? static_cast<uint8_t>(1u << entry.bits) : 0;
        } else {
            // A cursor's directory slot keeps the hotspot where an icon's keeps planes and bit
            // count.
            planes = static_cast<uint16_t>(info.xHotspot);
            bitCount = static_cast<uint16_t>(info.yHotspot);
        }
        std::memcpy(slot + 4, &planes, 2);
        std::memcpy(slot + 6, &bitCount, 2);
        uint32_t bytes = 0;
        const uint32_t code = pngFlag != 0 ? WriteHandleEntryPng(&bytes, &file, entry)
                                           : WriteHandleEntryDib(&bytes, &file, entry);
        if (code != 0)
            return code;
        // The directory has 32 bits for where an entry starts.
        if (offset > UINT32_MAX)
            return ERR_GENERAL;
        const auto start = static_cast<uint32_t>(offset);
        std::memcpy(slot + 8, &bytes, 4);
        std::memcpy(slot + 12, &start, 4);
        offset += bytes;
    }
    return SaveIconFile(&file, directory.data(), static_cast<uint32_t>(directory.size()), path);
}

int SaveImageListIcon(const char* path, HIMAGELIST first, HIMAGELIST second, int index,
                      int pngFlag) {
    if (index == -1)
        return 0;
    HICON icons[2] = {};
    int32_t count = 0;
    bool missing = false;
    for (HIMAGELIST list : {first, second}) {
        if (list == nullptr)
            continue;
        // Each icon made here belongs to this function and is destroyed below whether or not the
        // file was written.
        HICON icon = ImageList_GetIcon(list, index, 0);
        if (icon == nullptr)
            missing = true;
        else
            icons[count++] = icon;
    }
    // One list without an icon stops the whole file, rather than leaving it an entry short; two
    // null lists leave count at 0 and also give 0.
    const bool written =
        !missing && count > 0 && WriteIconFileFromHandles(path, icons, count, 1, pngFlag) == 0;
    for (int32_t i = 0; i < count; ++i)
        DestroyIcon(icons[i]);
    return written ? 1 : 0;
}
