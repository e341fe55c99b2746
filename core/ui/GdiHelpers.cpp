/*
 * Fills rectangles, and turns bitmaps and packed DIBs into one another at other sizes, depths and
 * palettes. A bitmap resource is either copied whole into a global block or split by
 * SplitPackedDib into a checked header and rows, from which a palette and a device bitmap are
 * made. Depth changes build a new packed DIB, fill its colour table and map the pixels to it.
 * Functions that take a palette pointer delete the palette stored there before storing a new one,
 * so it must hold null or a palette the caller owns. The handles returned belong to the caller.
 */
#include "core/ui/GdiHelpers.h"

#include "core/CheckedMath.h"
#include "core/DibDrawing.h"
#include "core/DibImage.h"
#include "core/NearestColor.h"
#include "platform/win32/WinResource.h"

#include <cstdlib>
#include <cstring>
#include <vector>

int FillGradientRect(HDC dc, int bits, const RECT* rect, COLORREF from, COLORREF to,
                     BOOL vertical) {
    if (dc == nullptr || rect == nullptr)
        return 0;
    int width = rect->right - rect->left;
    int height = rect->bottom - rect->top;
    if (width < 1 || height < 1)
        return 0;
    if (from == to) {
        SetBkColor(dc, from);
        ExtTextOut(dc, 0, 0, ETO_OPAQUE, rect, nullptr, 0, nullptr);
        return 1;
    }
    // Planes count too: a device with 4 planes of 1 bit has a depth of 4.
    int depth = bits != -1 ? bits : GetDeviceCaps(dc, BITSPIXEL) * GetDeviceCaps(dc, PLANES);
    // This is the number of intervals, one less than the rows or columns, so the last line reaches
    // the end colour.
    int steps = vertical ? height - 1 : width - 1;
    const int channelsFrom[3] = {GetRValue(from), GetGValue(from), GetBValue(from)};
    const int channelsTo[3] = {GetRValue(to), GetGValue(to), GetBValue(to)};
    int32_t step[3];
    int32_t start[3];
    for (int c = 0; c < 3; ++c) {
        // Steps are 16.16 fixed point. From 0 to 255 over 101 rows there are 100 intervals and the
        // step is 16711680 / 100 = 167116, cut down from 167116.8. A rectangle one line thick has
        // no interval, and the test keeps it from dividing by zero.
        step[c] = steps == 0
                      ? 0
                      : static_cast<int32_t>(((channelsTo[c] - channelsFrom[c]) * 65536) / steps);
        start[c] = channelsFrom[c] << 16;
    }
    auto colourAt = [&](int i) {
        int v[3];
        // Adding one half rounds to the nearest value. In the example above row 100 gives
        // 16711600, which a plain shift would turn into 254; with the half added it is 255.
        for (int c = 0; c < 3; ++c)
            v[c] = (start[c] + step[c] * i + 0x8000) >> 16;
        return RGB(static_cast<BYTE>(v[0]), static_cast<BYTE>(v[1]), static_cast<BYTE>(v[2]));
    };
    // Deep displays get the gradient in one DIB. Depths of 9 to 16 bits draw it in bands, as
    // shallow ones do.
    int64_t bytes = 0;
    // When the size overflows or the memory cannot be had, control falls through to the band loop
    // below, so the gradient is still drawn. Rows of 4 bytes a pixel need no padding.
    if (depth > 16 && CheckedMulAdd(static_cast<int64_t>(width) * 4, height, 0, bytes) &&
        FitsAllocation(bytes)) {
        std::vector<uint8_t> pixels;
        try {
            pixels.assign(static_cast<size_t>(bytes), 0);
        } catch (const std::bad_alloc&) {
            // An empty vector marks the failed allocation for the test that follows.
            pixels.clear();
        }
        if (!pixels.empty()) {
            for (int y = 0; y < height; ++y) {
                // The DIB is bottom-up: its last row is the top of the rectangle.
                uint8_t* row = pixels.data() + static_cast<size_t>(height - 1 - y) * width * 4;
                for (int x = 0; x < width; ++x) {
                    COLORREF c = colourAt(vertical ? y : x);
                    // A 32-bit DIB stores blue first, the reverse of COLORREF; the fourth byte
                    // stays 0 from the assign.
                    row[x * 4] = GetBValue(c);
                    row[x * 4 + 1] = GetGValue(c);
                    row[x * 4 + 2] = GetRValue(c);
                }
            }
            BITMAPINFO info = {};
            info.bmiHeader = BITMAPINFOHEADER{40, width, height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
            SetDIBitsToDevice(dc, rect->left, rect->top, static_cast<DWORD>(width),
                              static_cast<DWORD>(height), 0, 0, 0, static_cast<UINT>(height),
                              pixels.data(), &info, DIB_RGB_COLORS);
            return 1;
        }
    }
    // The end is included, so steps + 1 bands of one pixel cover the whole rectangle. A brush that
    // cannot be made ends the drawing early, yet the result is still 1.
    for (int i = 0; i <= steps; ++i) {
        HBRUSH brush = CreateSolidBrush(colourAt(i));
        if (brush == nullptr)
            break;
        RECT band = vertical ? RECT{rect->left, rect->top + i, rect->right, rect->top + i + 1}
                             : RECT{rect->left + i, rect->top, rect->left + i + 1, rect->bottom};
        FillRect(dc, &band, brush);
        DeleteObject(brush);
    }
    return 1;
}

int FillRectExcept(CDC* dc, const RECT* outer, const RECT* inner, COLORREF color) {
    if (dc == nullptr || outer == nullptr)
        return 0;
    if (inner == nullptr) {
        dc->FillSolidRect(outer, color);
        return 1;
    }
    // The top and bottom bands take the full width and the side bands only the inner height, so no
    // pixel is painted twice. With outer 0,0,100,80 and inner 10,20,90,60 the left band is
    // 0,20,10,60. The inner rectangle is not clipped and must lie within the outer one.
    const RECT bands[4] = {
        {outer->left, outer->top, outer->right, inner->top},
        {outer->left, inner->top, inner->left, inner->bottom},
        {inner->right, inner->top, outer->right, inner->bottom},
        {outer->left, inner->bottom, outer->right, outer->bottom},
    };
    // Where the inner rectangle touches an outer edge the band there is empty and is left out.
    for (const RECT& band : bands)
        if (!IsRectEmpty(&band))
            dc->FillSolidRect(&band, color);
    return 1;
}

void FillSolidRect(HDC dc, const RECT* rect, COLORREF color) {
    // ETO_OPAQUE without text paints the rectangle in the background colour, so no brush is
    // needed, but the DC's colour has to be put back afterwards.
    COLORREF previous = SetBkColor(dc, color);
    ExtTextOut(dc, 0, 0, ETO_OPAQUE, rect, nullptr, 0, nullptr);
    SetBkColor(dc, previous);
}

namespace {

struct DibParts {
    std::vector<uint8_t> info; // a BITMAPINFO: 40-byte header and colour table
    // Points into the caller's data, not into info, so that data must outlive this struct.
    const uint8_t* bits = nullptr;
    int colors = 0;
};

// Splits a packed DIB into a 40-byte-header BITMAPINFO and its rows, after checking that the
// rows the header announces are there.
bool SplitPackedDib(const uint8_t* data, uint32_t size, DibParts& parts) {
    if (data == nullptr || size < 12)
        return false;
    uint32_t headerSize;
    std::memcpy(&headerSize, data, 4);
    BITMAPINFOHEADER header = {};
    size_t entryBytes = 4;
    // The 12-byte header holds width, height, planes and bit count as 16-bit values, and its
    // colours take 3 bytes each. It is rewritten as a 40-byte header so that the rest handles one
    // form.
    if (headerSize == 12) {
        uint16_t core[4];
        std::memcpy(core, data + 4, 8);
        header = BITMAPINFOHEADER{40, core[0], core[1], core[2], core[3], BI_RGB, 0, 0, 0, 0, 0};
        entryBytes = 3;
    } else if (headerSize == 40 && size >= 40) {
        std::memcpy(&header, data, 40);
    } else {
        return false;
    }
    // A negative height, meaning rows stored from the top down, is accepted and kept.
    if (header.biWidth <= 0 || header.biHeight == 0 || header.biCompression != BI_RGB)
        return false;
    int colors = 0;
    // A count of 0, or one larger than the depth can index, means the full table: 4 bits with 20
    // colours announced gives 16.
    if (header.biBitCount <= 8)
        colors = header.biClrUsed != 0 && header.biClrUsed <= (1u << header.biBitCount)
                     ? static_cast<int>(header.biClrUsed)
                     : 1 << header.biBitCount;
    int64_t height = header.biHeight < 0 ? -static_cast<int64_t>(header.biHeight) : header.biHeight;
    // Rows are padded to 4 bytes: 10 pixels of 24 bits are 240 bits, which become 32 bytes.
    int64_t rowBytes = (static_cast<int64_t>(header.biWidth) * header.biBitCount + 31) / 32 * 4;
    int64_t tableBytes = static_cast<int64_t>(colors) * static_cast<int64_t>(entryBytes);
    int64_t total = 0;
    // The sum is checked for overflow before it is compared with the size, so a huge height cannot
    // wrap to a small total.
    if (!CheckedMulAdd(rowBytes, height, static_cast<int64_t>(headerSize) + tableBytes, total) ||
        total > size)
        return false;
    parts.info.assign(40 + static_cast<size_t>(colors) * 4, 0);
    header.biSize = 40;
    header.biClrUsed = static_cast<DWORD>(colors);
    std::memcpy(parts.info.data(), &header, 40);
    // Each entry becomes 4 bytes wide whatever its source width; only the three colour bytes are
    // copied and the fourth stays 0.
    for (int i = 0; i < colors; ++i)
        std::memcpy(parts.info.data() + 40 + i * 4, data + headerSize + i * entryBytes, 3);
    parts.bits = data + headerSize + tableBytes;
    parts.colors = colors;
    return true;
}

} // namespace

HPALETTE CreateDibPalette(const BITMAPINFOHEADER* header) {
    if (header == nullptr)
        return nullptr;
    // No size is passed in, so the caller must make sure that the whole colour table follows the
    // header.
    const uint8_t* table;
    int64_t entries;
    size_t entryBytes;
    if (header->biSize == sizeof(BITMAPINFOHEADER)) {
        if (header->biBitCount > 8)
            return nullptr;
        // Colours used beyond what the indices reach are not taken from the block.
        entries = GetDibColorCount(header);
        // The table is taken as the 4 * entries bytes that end where the rows begin.
        table = reinterpret_cast<const uint8_t*>(header) + GetDibBitsOffset(header) - 4 * entries;
        entryBytes = 4;
    } else if (header->biSize == sizeof(BITMAPCOREHEADER)) {
        // Only the core header's own 12 bytes may be read.
        BITMAPCOREHEADER core;
        std::memcpy(&core, header, sizeof core);
        if (core.bcBitCount < 1 || core.bcBitCount > 8)
            return nullptr;
        // This header has no colour count, so the table is taken as full: 4 bits mean 16 entries.
        entries = int64_t{1} << core.bcBitCount;
        table = reinterpret_cast<const uint8_t*>(header) + sizeof(BITMAPCOREHEADER);
        entryBytes = 3;
    } else {
        return nullptr;
    }
    if (entries < 1)
        return nullptr;
    std::vector<uint8_t> memory(sizeof(LOGPALETTE) +
                                static_cast<size_t>(entries) * sizeof(PALETTEENTRY));
    auto* palette = reinterpret_cast<LOGPALETTE*>(memory.data());
    palette->palVersion = 0x300;
    palette->palNumEntries = static_cast<WORD>(entries);
    for (int64_t i = 0; i < entries; ++i) {
        const uint8_t* entry = table + i * entryBytes;
        // The DIB's table stores blue first and PALETTEENTRY red first, hence the reversed
        // indices.
        palette->palPalEntry[i] = PALETTEENTRY{entry[2], entry[1], entry[0], 0};
    }
    return CreatePalette(palette);
}

HGLOBAL LoadBitmapResourceAsDib(UINT id) {
    const ResBlob* blob = FindBlobResource(GetResourceModule(), RES_BITMAP, id);
    if (blob == nullptr || blob->size == 0)
        return nullptr;
    HGLOBAL dib = GlobalAlloc(GHND, blob->size);
    void* bytes = dib != nullptr ? GlobalLock(dib) : nullptr;
    if (bytes == nullptr) {
        if (dib != nullptr)
            GlobalFree(dib);
        return nullptr;
    }
    // The block is a copy, so the caller may change or free it without touching the resource.
    std::memcpy(bytes, blob->data, blob->size);
    GlobalUnlock(dib);
    return dib;
}

HGLOBAL BitmapToDib(HDC dc, HBITMAP bitmap, HPALETTE palette, int bits) {
    BITMAP info;
    if (dc == nullptr || bitmap == nullptr || GetObject(bitmap, sizeof info, &info) == 0)
        return nullptr;
    if (bits == -1)
        bits = info.bmBitsPixel * info.bmPlanes;
    int32_t depth = 32;
    // The first listed depth that is large enough wins: 5 becomes 8, 16 becomes 24, and anything
    // above 24 stays at 32.
    for (int32_t allowed : {1, 4, 8, 24})
        if (bits <= allowed) {
            depth = allowed;
            break;
        }
    HGLOBAL dib = CreatePackedDib(info.bmWidth, info.bmHeight, depth);
    auto* header = static_cast<BITMAPINFOHEADER*>(dib != nullptr ? GlobalLock(dib) : nullptr);
    if (header == nullptr) {
        if (dib != nullptr)
            GlobalFree(dib);
        return nullptr;
    }
    HPALETTE oldPalette = nullptr;
    if (palette != nullptr) {
        // The palette has to be realized before GetDIBits, which uses the DC's palette to
        // translate the colours of a palette bitmap.
        oldPalette = SelectPalette(dc, palette, FALSE);
        RealizePalette(dc);
    }
    auto* rows = reinterpret_cast<uint8_t*>(header) + GetDibBitsOffset(header);
    bool read;
    if (depth > 8) {
        // Fewer scan lines than the bitmap has count as a failure, and the DIB is freed below.
        read = GetDIBits(dc, bitmap, 0, static_cast<UINT>(info.bmHeight), rows,
                         reinterpret_cast<BITMAPINFO*>(header), DIB_RGB_COLORS) == info.bmHeight;
    } else {
        // The bitmap's colours come as 32-bit rows and are mapped onto the table here.
        const int32_t entries = 1 << depth;
        auto* table = reinterpret_cast<RGBQUAD*>(header + 1);
        PALETTEENTRY given[256];
        const UINT taken = palette != nullptr
                               ? GetPaletteEntries(palette, 0, static_cast<UINT>(entries), given)
                               : 0;
        if (taken > 0) {
            for (UINT i = 0; i < taken; ++i)
                table[i] = RGBQUAD{given[i].peBlue, given[i].peGreen, given[i].peRed, 0};
        } else if (depth == 1) {
            table[1] = RGBQUAD{255, 255, 255, 0};
        } else {
            (void)FillColorCubeTable(header); // 8 bits at most: the table is filled
        }
        // Zero stands for the full table of the depth. The copy made next describes 32-bit rows,
        // so the image size of the narrower rows must not be carried over.
        header->biClrUsed = 0;
        BITMAPINFOHEADER wide = *header;
        wide.biBitCount = 32;
        wide.biSizeImage = 0;
        std::vector<uint8_t> pixels;
        try {
            pixels.resize(static_cast<size_t>(info.bmWidth) * 4 * info.bmHeight);
        } catch (const std::bad_alloc&) {
            pixels.clear();
        }
        read = !pixels.empty() &&
               GetDIBits(dc, bitmap, 0, static_cast<UINT>(info.bmHeight), pixels.data(),
                         reinterpret_cast<BITMAPINFO*>(&wide), DIB_RGB_COLORS) == info.bmHeight;
        const int64_t rowBytes = (int64_t{info.bmWidth} * depth + 31) / 32 * 4;
        // A palette may have fewer entries than the table. The search stops at those copied, so no
        // pixel is matched to an unfilled entry.
        const int32_t used = taken > 0 ? static_cast<int32_t>(taken) : entries;
        for (int32_t y = 0; read && y < info.bmHeight; ++y) {
            const uint8_t* in = pixels.data() + static_cast<size_t>(y) * info.bmWidth * 4;
            uint8_t* out = rows + y * rowBytes;
            for (int32_t x = 0; x < info.bmWidth; ++x, in += 4) {
                const auto index =
                    static_cast<uint8_t>(FindNearestPaletteColor(table, used, in[2], in[1], in[0]));
                // The leftmost pixel sits in the highest bits: at 4 bits an even x goes to the
                // upper half of the byte, and at 1 bit x = 10 goes to byte 1, bit 5. The packed
                // cases OR their bits in, so the rows must start out as zeros.
                if (depth == 8)
                    out[x] = index;
                else if (depth == 4)
                    out[x >> 1] |= (x & 1) ? index : static_cast<uint8_t>(index << 4);
                else
                    out[x >> 3] |= static_cast<uint8_t>(index << (7 - (x & 7)));
            }
        }
    }
    if (palette != nullptr)
        SelectPalette(dc, oldPalette, FALSE);
    GlobalUnlock(dib);
    if (!read) {
        GlobalFree(dib);
        return nullptr;
    }
    return dib;
}

HBITMAP LoadBitmapResourceAsDdb(HPALETTE* palette, UINT id) {
    const ResBlob* blob = FindBlobResource(GetResourceModule(), RES_BITMAP, id);
    DibParts parts;
    // On this early return the caller's palette is left as it was. Past it the palette is
    // replaced, even when the bitmap itself cannot be made.
    if (blob == nullptr || !SplitPackedDib(blob->data, blob->size, parts))
        return nullptr;
    auto* info = reinterpret_cast<const BITMAPINFO*>(parts.info.data());
    HPALETTE dibPalette = CreateDibPalette(&info->bmiHeader);
    HDC screen = CreateCompatibleDC(nullptr);
    HPALETTE old = dibPalette != nullptr ? SelectPalette(screen, dibPalette, FALSE) : nullptr;
    if (dibPalette != nullptr)
        RealizePalette(screen);
    HBITMAP bitmap =
        CreateDIBitmap(screen, &info->bmiHeader, CBM_INIT, parts.bits, info, DIB_RGB_COLORS);
    // The palette must leave the DC before it is deleted or handed to the caller.
    if (dibPalette != nullptr)
        SelectPalette(screen, old, FALSE);
    DeleteDC(screen);
    if (palette != nullptr) {
        if (*palette != nullptr)
            DeleteObject(*palette);
        *palette = dibPalette;
    } else if (dibPalette != nullptr) {
        DeleteObject(dibPalette);
    }
    return bitmap;
}

HBITMAP StretchBitmapCopy(int width, int height, HBITMAP bitmap, HPALETTE palette) {
    if (width <= 0 || height <= 0 || bitmap == nullptr)
        return nullptr;
    BITMAP source;
    if (GetObject(bitmap, sizeof source, &source) == 0)
        return nullptr;
    HDC sourceDC = CreateCompatibleDC(nullptr);
    HDC targetDC = CreateCompatibleDC(nullptr);
    HBITMAP copy = CreateCompatibleBitmap(targetDC, width, height);
    if (copy != nullptr) {
        HGDIOBJ oldSource = SelectObject(sourceDC, bitmap);
        HGDIOBJ oldTarget = SelectObject(targetDC, copy);
        if (palette != nullptr) {
            SelectPalette(targetDC, palette, FALSE);
            RealizePalette(targetDC);
        }
        StretchBlt(targetDC, 0, 0, width, height, sourceDC, 0, 0, source.bmWidth, source.bmHeight,
                   SRCCOPY);
        // The old bitmaps go back in first, so that neither the source nor the copy is still
        // selected when the DCs are deleted.
        SelectObject(sourceDC, oldSource);
        SelectObject(targetDC, oldTarget);
    }
    DeleteDC(sourceDC);
    DeleteDC(targetDC);
    return copy;
}

HGLOBAL ConvertDibBitCount(HPALETTE* palette, HGLOBAL dib, int32_t bits) {
    auto* source = static_cast<BITMAPINFOHEADER*>(dib != nullptr ? GlobalLock(dib) : nullptr);
    if (source == nullptr)
        return dib;
    // The size the header calls for is held against the real block before any row is read.
    // INT32_MIN is refused because its positive value does not fit in 32 bits.
    const int64_t sourceBytes = GetPackedDibSize(source);
    HGLOBAL converted = nullptr;
    if (sourceBytes > 0 && sourceBytes <= static_cast<int64_t>(GlobalSize(dib)) &&
        source->biBitCount == 24 && source->biHeight != INT32_MIN) {
        const int32_t height = source->biHeight < 0 ? -source->biHeight : source->biHeight;
        converted = CreatePackedDib(source->biWidth, height, bits);
    }
    auto* target =
        static_cast<BITMAPINFOHEADER*>(converted != nullptr ? GlobalLock(converted) : nullptr);
    if (target == nullptr) {
        if (converted != nullptr)
            GlobalFree(converted);
        GlobalUnlock(dib);
        // Each failure hands back the original handle, so a caller can store the result without a
        // test; a changed handle is the sign that the old block is gone.
        return dib;
    }
    // The rows keep the source's direction, so that row r of one is row r of the other.
    target->biHeight = source->biHeight;
    (void)FillColorCubeTable(target); // a depth above 8 has no table: 0 then says only that
    // A conversion that wrote nothing must not replace the picture with an empty one.
    if (!ConvertDibFrom24Bit(target, source, 0, 0)) {
        GlobalUnlock(converted);
        GlobalFree(converted);
        GlobalUnlock(dib);
        return dib;
    }
    // The stored palette is touched only after the conversion has worked, so it keeps matching the
    // DIB the caller holds. The new one is read from the target's table, which must still be
    // locked here.
    if (palette != nullptr) {
        if (*palette != nullptr)
            DeleteObject(*palette);
        *palette = CreateDibPalette(target);
    }
    GlobalUnlock(converted);
    GlobalUnlock(dib);
    GlobalFree(dib);
    return converted;
}
