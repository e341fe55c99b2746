/*
 * Sizes, creates and colours packed DIBs, and implements an image whose rows live inside such a
 * block. The free functions derive each offset and size from the header, and CDibImage builds on
 * them. Create makes the block once the pixel format is set. LockBits then pins it and builds a
 * table of row addresses, which LockRows hands out and UnlockBits frees. The image owns dib and
 * dibCopy until its destructor runs, except that DetachDib passes dib to the caller.
 */
#include "core/DibImage.h"

#include "core/Arrays.h"
#include "core/CheckedMath.h"
#include "core/ErrorCodes.h"
#include "core/ImagePtr.h"
#include "platform/win32/WinError.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

constexpr int64_t kInfoHeaderBytes = sizeof(BITMAPINFOHEADER);

// Takes the first listed depth that is not smaller, so the list must stay ascending: 5 becomes 8,
// 0 becomes 1, and anything above 24 becomes 32.
int32_t RoundDibBitCount(int32_t bits) {
    for (int32_t allowed : {1, 4, 8, 16, 24})
        if (bits <= allowed)
            return allowed;
    return 32;
}

// The 64-bit arguments keep width * bits from overflowing for 32-bit widths. Ten pixels of 4 bits
// are 40 bits, which gives 71 / 32 * 4 = 8 bytes.
int64_t DibRowBytes(int64_t width, int64_t bits) {
    return (width * bits + 31) / 32 * 4;
}

// The colour table of a 40-byte header, where the bits offset places it.
RGBQUAD* ColorTableOf(BITMAPINFOHEADER* header) {
    int64_t masks = header->biCompression == BI_BITFIELDS ? 12 : 0;
    return reinterpret_cast<RGBQUAD*>(reinterpret_cast<uint8_t*>(header) + kInfoHeaderBytes +
                                      masks);
}

// The code a failed global-memory call left, or ERROR_NOT_ENOUGH_MEMORY when it left none.
[[nodiscard]] DWORD GlobalMemoryError() {
    // The code is meaningful only if the caller cleared it with SetLastError(0) before the calls
    // that may fail; otherwise an older error would be reported.
    DWORD code = GetLastError();
    return code != 0 ? code : ERROR_NOT_ENOUGH_MEMORY;
}

} // namespace

int64_t GetDibColorCount(const BITMAPINFOHEADER* header) {
    if (header == nullptr || header->biSize != kInfoHeaderBytes)
        return -1;
    const int64_t bits = header->biBitCount;
    if (bits < 1 || bits > 32)
        return -1;
    if (bits <= 8) {
        // More entries than the indices can reach would only misplace the rows.
        const int64_t most = int64_t{1} << bits;
        // For 8 bits, a biClrUsed of 0 gives 256, 16 gives 16 and 300 gives 256.
        return header->biClrUsed == 0 ? most : std::min<int64_t>(header->biClrUsed, most);
    }
    // Above 8 bits the pixels do not index the table, but its entries still take up room before
    // the rows and so must be counted.
    return header->biClrUsed <= MAX_DIB_COLOR_ENTRIES ? int64_t{header->biClrUsed} : -1;
}

int64_t GetDibBitsOffset(const BITMAPINFOHEADER* header) {
    int64_t entries = GetDibColorCount(header);
    if (entries < 0)
        return -1;
    // An 8-bit BI_RGB header with biClrUsed 0 gives 40 + 0 + 4 * 256 = 1064.
    return kInfoHeaderBytes + (header->biCompression == BI_BITFIELDS ? 12 : 0) + 4 * entries;
}

// A negative height is accepted and counted by its magnitude. A 10 x 10 DIB of 24 bits without a
// table has 32-byte rows and a size of 320 + 40 = 360. A total that overflows also gives 0.
int64_t GetPackedDibSize(const BITMAPINFOHEADER* header) {
    int64_t offset = GetDibBitsOffset(header);
    if (offset < 0 || header->biWidth <= 0 || header->biHeight == 0)
        return 0;
    const int64_t rows = header->biHeight < 0 ? -int64_t{header->biHeight} : header->biHeight;
    int64_t total;
    if (!CheckedMulAdd(DibRowBytes(header->biWidth, header->biBitCount), rows, offset, total))
        return 0;
    return total;
}

HGLOBAL CreatePackedDib(int32_t width, int32_t height, int32_t bitCount) {
    if (width < 1 || height < 1)
        return nullptr;
    const int32_t bits = RoundDibBitCount(bitCount);
    // The full table is reserved, 8 bytes for 1 bit and 1024 for 8 bits. biClrUsed stays 0 in the
    // zeroed block, which GetDibColorCount reads as 2^bits, so the two agree on where the rows
    // begin.
    const int64_t tableBytes = bits <= 8 ? int64_t{4} << bits : 0;
    int64_t total;
    if (!CheckedMulAdd(DibRowBytes(width, bits), height, kInfoHeaderBytes + tableBytes, total) ||
        !FitsAllocation(total))
        return nullptr;
    HGLOBAL block = GlobalAlloc(GHND, static_cast<SIZE_T>(total));
    if (block == nullptr)
        return nullptr;
    auto* header = static_cast<BITMAPINFOHEADER*>(GlobalLock(block));
    if (header == nullptr) {
        GlobalFree(block);
        return nullptr;
    }
    header->biSize = kInfoHeaderBytes;
    header->biWidth = width;
    header->biHeight = height;
    header->biPlanes = 1;
    header->biBitCount = static_cast<WORD>(bits);
    header->biCompression = BI_RGB;
    GlobalUnlock(block);
    return block;
}

// Levels are computed in 16.16 fixed point, with 0x8000 added to round to nearest. For 4 bits the
// step is 0xFF0000 / 15 = 0x110000, so the entries run 0, 17, 34 up to 255; for 8 bits entry i is
// simply i.
void FillGreyColorTable(RGBQUAD* entries, int32_t bits) {
    if (entries == nullptr || bits < 1 || bits > 8)
        return;
    const uint32_t n = 1u << bits;
    const uint32_t step = 0xFF0000u / (n - 1);
    for (uint32_t i = 0; i < n; ++i) {
        auto level = static_cast<BYTE>((0x8000u + i * step) >> 16);
        entries[i] = {level, level, level, 0};
    }
}

int FillColorCubeTable(BITMAPINFOHEADER* header) {
    if (header == nullptr || header->biSize != kInfoHeaderBytes || header->biBitCount < 1 ||
        header->biBitCount > 8)
        return 0;
    RGBQUAD* table = ColorTableOf(header);
    const int32_t colours = 1 << header->biBitCount;
    // Looks for the largest number of levels per channel whose cube is below the number of
    // colours. For 256 the loop stops at k = 7 (343), giving 6 levels and 216 entries; for 16 it
    // stops at 3, giving 2 levels and 8 entries.
    int32_t k = 1;
    while (k * k * k < colours)
        ++k;
    const int32_t levels = k - 1;
    // One level per channel could hold black alone, so a 1-bit table becomes black and white
    // instead. This also keeps levels - 1 from being 0 in the division below.
    if (levels <= 1) {
        table[0] = {0, 0, 0, 0};
        table[1] = {255, 255, 255, 0};
        header->biClrUsed = 2;
        return 1;
    }
    BYTE level[8];
    for (int32_t j = 0; j < levels; ++j)
        level[j] = static_cast<BYTE>(j * 255 / (levels - 1));
    const int32_t count = levels * levels * levels;
    // Red varies fastest and blue slowest. With 6 levels, entry 8 has red level 2 (102), green
    // level 1 (51) and blue level 0. Code that maps pixels to this table has to use red + levels *
    // green + levels * levels * blue.
    for (int32_t e = 0; e < count; ++e) {
        table[e].rgbRed = level[e % levels];
        table[e].rgbGreen = level[e % (levels * levels) / levels];
        table[e].rgbBlue = level[e / (levels * levels)];
        table[e].rgbReserved = 0;
    }
    // A biClrUsed below 2^bits moves the bits offset, so the rows have to be located after this
    // call, not before it.
    header->biClrUsed = static_cast<DWORD>(count);
    return 1;
}

int SetDibColorTable(BITMAPINFOHEADER* header, CRasterImage* image) {
    if (header == nullptr || image == nullptr || header->biSize != kInfoHeaderBytes)
        return 0;
    // Deep or alpha images get the cube whatever their pixel format.
    if (image->bitsPerChannel > 8 || image->hasAlpha)
        return FillColorCubeTable(header);
    RGBQUAD* table = ColorTableOf(header);
    if (header->biBitCount == 4) {
        if (image->pixelFormat != PIXEL_BILEVEL)
            return FillColorCubeTable(header);
        FillGreyColorTable(table, 4);
        header->biClrUsed = 16;
        return 1;
    }
    if (header->biBitCount == 8) {
        if (image->pixelFormat == PIXEL_PALETTE) {
            int32_t copied = image->CopyPalette(table, 256, 0);
            // The count shortens the table the header declares, and with it the offset to the
            // rows. Copying no entry counts as failure.
            header->biClrUsed = static_cast<DWORD>(copied);
            return copied >= 1;
        }
        if (image->pixelFormat == PIXEL_BILEVEL || image->pixelFormat == PIXEL_GREY) {
            FillGreyColorTable(table, 8);
            header->biClrUsed = 256;
            return 1;
        }
    }
    // Reached by the remaining depths and formats: a 1-bit header gets black and white here, and
    // one above 8 bits gets 0.
    return FillColorCubeTable(header);
}

CDibImage::CDibImage(int32_t flags, int32_t isNotOwned) : CRasterImage(nullptr, flags, isNotOwned) {
    dibBacked = 1;
}

// UnlockBits comes first because it also frees the row table and still needs dib for its
// GlobalUnlock.
CDibImage::~CDibImage() {
    (void)UnlockBits(); // the block goes next whatever its lock count
    if (dib != nullptr)
        GlobalFree(dib);
    if (dibCopy != nullptr)
        GlobalFree(dibCopy);
}

CDibImage* CreateDibImage(int32_t loadFlags) {
    return new (std::nothrow) CDibImage(loadFlags, 0);
}

// The caller sets pixelFormat, and for grey and RGB also bitsPerChannel and hasAlpha, before this
// call. Bilevel and palette images have those two fields overwritten to match the format, even if
// a later step fails.
int CDibImage::Create(int32_t newWidth, int32_t height) {
    if (created) {
        lastError = ERROR_ALREADY_ASSIGNED;
        return 0;
    }
    if (newWidth < 1 || height < 1) {
        lastError = ERROR_INVALID_PARAMETER;
        return 0;
    }
    if (newWidth > MAX_IMAGE_SIDE || height > MAX_IMAGE_SIDE) {
        lastError = ERR_BAD_IMAGE_SIZE;
        return 0;
    }
    int32_t bits;
    switch (pixelFormat) {
    case PIXEL_BILEVEL:
        hasAlpha = 0;
        bitsPerChannel = 1;
        bits = 1;
        break;
    case PIXEL_PALETTE:
        hasAlpha = 0;
        bitsPerChannel = 8;
        bits = 8;
        break;
    case PIXEL_GREY:
        if (bitsPerChannel != 8 || hasAlpha) {
            lastError = ERR_UNSUPPORTED;
            return 0;
        }
        bits = 8;
        break;
    case PIXEL_RGB:
        if (bitsPerChannel != 8) {
            lastError = ERR_UNSUPPORTED;
            return 0;
        }
        hasAlpha = hasAlpha ? 1 : 0;
        bits = hasAlpha ? 32 : 24;
        break;
    default:
        lastError = ERR_UNSUPPORTED;
        return 0;
    }
    // CreatePackedDib can also return null without a Win32 error, for instance when the size is
    // too large; with the code cleared, that is reported as ERROR_NOT_ENOUGH_MEMORY.
    SetLastError(0);
    HGLOBAL block = CreatePackedDib(newWidth, height, bits);
    if (block == nullptr) {
        lastError = GlobalMemoryError();
        return 0;
    }
    if (bits <= 8) {
        auto* header = static_cast<BITMAPINFOHEADER*>(GlobalLock(block));
        if (header == nullptr) {
            lastError = GlobalMemoryError();
            GlobalFree(block);
            return 0;
        }
        RGBQUAD* table = ColorTableOf(header);
        if (bits == 1) {
            table[0] = {0, 0, 0, 0};
            table[1] = {255, 255, 255, 0};
        } else if (pixelFormat == PIXEL_GREY) {
            FillGreyColorTable(table, 8);
        } else {
            CopyPalette(table, 256, 0);
        }
        GlobalUnlock(block);
    }
    // The block is adopted only when no step that can fail is left, so an earlier return leaves
    // dib and created as they were.
    dib = block;
    width = newWidth;
    rowCount = height;
    rowBytes = static_cast<int32_t>(DibRowBytes(newWidth, bits));
    selection = {0, 0, newWidth, height};
    // The window spans the whole image because all rows are in memory; SetWindowRows compares
    // against this value.
    windowCapacity = height;
    windowValidRows = height;
    windowFirstRow = 0;
    created = 1;
    lastError = 0;
    return 1;
}

// The DIB stays locked after the call, and the returned pointers hold until UnlockBits. For first
// = 2 in a 10-row image, count is 8, or 3 with ROWLOCK_UPWARD.
uint8_t** CDibImage::LockRows(int32_t first, int32_t* count, uint32_t flags) {
    if (count == nullptr) {
        lastError = ERROR_INVALID_PARAMETER;
        return nullptr;
    }
    *count = 0;
    if (first < 0 || first >= rowCount) {
        lastError = ERROR_INVALID_PARAMETER;
        return nullptr;
    }
    if (lockedHeader == nullptr && LockBits() == nullptr)
        return nullptr;
    // Callers that lock upward walk the table towards row 0; the count says how far they may.
    *count = (flags & ROWLOCK_UPWARD) ? first + 1 : rowCount - first;
    return rowTable + first;
}

int CDibImage::SetWindowRows(int32_t n, CProgressSink*) {
    if (!created) {
        lastError = ERROR_NOT_READY;
        return 0;
    }
    // Requests are clamped first, so asking for 1000 rows of a 300-row image succeeds.
    if (std::clamp(n, 0, rowCount) == windowCapacity)
        return 1;
    lastError = ERROR_NOT_READY;
    return 0;
}

int CDibImage::SwapOut() {
    return 0;
}

int CDibImage::SwapIn(CProgressSink*) {
    return 1;
}

// Locks are not counted: a second call returns the same address, and a single UnlockBits ends them
// all.
uint8_t* CDibImage::LockBits() {
    if (lockedHeader != nullptr)
        return reinterpret_cast<uint8_t*>(lockedHeader) + GetDibBitsOffset(lockedHeader);
    if (dib == nullptr) {
        lastError = ERROR_NOT_READY;
        return nullptr;
    }
    int64_t tableBytes;
    if (!CheckedMul(rowCount, sizeof(uint8_t*), tableBytes) || tableBytes < 1) {
        lastError = ERROR_INVALID_PARAMETER;
        return nullptr;
    }
    // Allocated before the block is locked, so running out of memory here leaves no lock to undo.
    auto** table = static_cast<uint8_t**>(std::malloc(static_cast<size_t>(tableBytes)));
    if (table == nullptr) {
        lastError = ERROR_NOT_ENOUGH_MEMORY;
        return nullptr;
    }
    SetLastError(0);
    auto* header = static_cast<BITMAPINFOHEADER*>(GlobalLock(dib));
    if (header == nullptr) {
        lastError = GlobalMemoryError();
        std::free(table);
        return nullptr;
    }
    uint8_t* bits = reinterpret_cast<uint8_t*>(header) + GetDibBitsOffset(header);
    const bool bottomUp = header->biHeight > 0;
    for (int32_t r = 0; r < rowCount; ++r) {
        // In a bottom-up DIB of 10 rows, picture row 0 lies in slot 9 and row 9 in slot 0.
        int64_t slot = bottomUp ? rowCount - 1 - r : r;
        table[r] = bits + slot * rowBytes;
    }
    lockedHeader = header;
    rowTable = table;
    return bits;
}

// Row pointers obtained earlier are invalid afterwards, since the table is gone and the movable
// block may move. Without a lock this does nothing and still answers 1.
int CDibImage::UnlockBits() {
    if (lockedHeader != nullptr) {
        std::free(rowTable);
        rowTable = nullptr;
        lockedHeader = nullptr;
        GlobalUnlock(dib);
    }
    return 1;
}

// Leaves the DIB locked. If it cannot be locked the answer is 1, with lastError set by LockBits.
int CDibImage::IsBottomUp() {
    if (LockBits() == nullptr)
        return 1;
    return lockedHeader->biHeight > 0 ? 1 : 0;
}

// With append the page is also entered at the end of pages; without it only the caller holds the
// page. Until release, ImagePtr owns it, so a failed insert destroys it.
CRasterImage* CDibImage::NewPage(int append) {
    ImagePtr page(CreateDibImage(LOADFLAG_PAGES_IF_NO_INDEX));
    if (page == nullptr) {
        lastError = ERROR_NOT_ENOUGH_MEMORY;
        return nullptr;
    }
    if (!append)
        return page.release();
    if (pages == nullptr)
        pages = CreatePointerArray(8);
    if (pages == nullptr ||
        PointerArrayInsert(pages, pages->count, reinterpret_cast<uintptr_t>(page.get())) < 0) {
        lastError = ERROR_NOT_ENOUGH_MEMORY;
        return nullptr;
    }
    return page.release();
}

HGLOBAL CDibImage::DetachDib() {
    if (dib == nullptr)
        return nullptr;
    (void)UnlockBits(); // it answers 1 whatever the lock count
    HGLOBAL handed = dib;
    // Cleared so that the destructor does not free a block that now belongs to the caller. A copy
    // in dibCopy stays with the image.
    dib = nullptr;
    created = 0;
    return handed;
}

int CDibImage::DuplicateDib() {
    if (dib == nullptr) {
        lastError = ERROR_NOT_READY;
        return 0;
    }
    // The old copy goes first, so a failure further down leaves no copy at all.
    if (dibCopy != nullptr) {
        GlobalFree(dibCopy);
        dibCopy = nullptr;
    }
    SetLastError(0);
    // An existing lock is reused and left in place; only a lock taken here is released at the end.
    const bool lockedHere = lockedHeader == nullptr;
    auto* header = lockedHere ? static_cast<BITMAPINFOHEADER*>(GlobalLock(dib)) : lockedHeader;
    if (header == nullptr) {
        lastError = GlobalMemoryError();
        return 0;
    }
    // Limited to the real block size, so that a header claiming more cannot make the copy read
    // past the block.
    const int64_t size = std::min<int64_t>(GetPackedDibSize(header), GlobalSize(dib));
    int result = 0;
    HGLOBAL copy = GlobalAlloc(GMEM_MOVEABLE, static_cast<SIZE_T>(size));
    if (copy == nullptr) {
        lastError = ERROR_NOT_ENOUGH_MEMORY;
    } else if (void* target = GlobalLock(copy); target == nullptr) {
        lastError = GlobalMemoryError();
        GlobalFree(copy);
    } else {
        std::memcpy(target, header, static_cast<size_t>(size));
        GlobalUnlock(copy);
        dibCopy = copy;
        result = 1;
    }
    if (lockedHere)
        GlobalUnlock(dib);
    return result;
}
