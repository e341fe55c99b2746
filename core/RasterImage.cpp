/*
 * Adds a pixel layout, a palette, further pages and a selection to the rows of CPagedRowBuffer.
 * The format fields must be set before Create, which settles them into a row size and chooses how
 * many rows stay in memory. SwapOut moves palette and rows to the swap file and SwapIn brings them
 * back; LockBits widens the window to the whole image and UnlockBits narrows it again. Both pairs
 * keep the former window size in savedWindowRows, where -1 means that none is kept.
 */
#include "core/RasterImage.h"

#include "core/AppServices.h"
#include "core/Arrays.h"
#include "core/ErrorCodes.h"
#include "core/ImagePtr.h"
#include "platform/win32/WinError.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

// Alpha is not counted here; CheckedRowBytes adds it separately. The -1 for a format outside the
// list is refused there as well.
int32_t GetFormatChannelCount(int32_t pixelFormat) {
    switch (pixelFormat) {
    case PIXEL_BILEVEL:
    case PIXEL_PALETTE:
    case PIXEL_GREY:
        return 1;
    case PIXEL_RGB:
    case PIXEL_RESERVED4:
    case PIXEL_RESERVED5:
    case PIXEL_LAB:
    case PIXEL_RESERVED7:
    case PIXEL_RESERVED8:
        return 3;
    case PIXEL_RESERVED9:
    case PIXEL_CMYK:
        return 4;
    default:
        return -1;
    }
}

int32_t CheckedRowBytes(int32_t channels, int32_t hasAlpha, int32_t bitsPerChannel, int32_t width) {
    if (channels < 1 || hasAlpha < 0 || hasAlpha > 1 || bitsPerChannel < 1 || width < 1)
        return -1;
    // Widened before multiplying: 3 channels of 16 bits at width 50,000,000 make 2.4 billion bits,
    // too many for 32 bits, though the 300 million bytes fit.
    int64_t bits = static_cast<int64_t>(channels + hasAlpha) * bitsPerChannel * width;
    // Rows are padded to whole 4-byte units: 5 RGB pixels of 8 bits are 120 bits, (120 + 31) / 32
    // = 4 units, so 16 bytes.
    int64_t bytes = (bits + 31) / 32 * 4;
    return bytes > INT32_MAX ? -1 : static_cast<int32_t>(bytes);
}

CRasterImage::CRasterImage(CTempStorage* boundStorage, int32_t flags, int32_t isNotOwned)
    : CPagedRowBuffer(boundStorage), loadFlags(flags), pagingEnabled(GetPagingSwitch()),
      notOwned(isNotOwned) {}

CRasterImage::~CRasterImage() {
    std::free(palette);
    palette = nullptr;
    // Appended pages belong to this image and go with it, so pointers from NewPage, GetPage or
    // GetPages must not outlive it.
    if (pages != nullptr) {
        for (int32_t i = 0; i < pages->count; ++i) {
            ImageDeleter()(reinterpret_cast<CRasterImage*>(PointerArrayAt(pages, i)));
        }
        FreeArray(pages);
        pages = nullptr;
    }
}

uint32_t CRasterImage::SettleLayout(int32_t newWidth, int32_t height, int32_t* bytesPerRow) {
    if (newWidth < 1 || height < 1)
        return ERROR_INVALID_PARAMETER;
    if (newWidth > MAX_IMAGE_SIDE || height > MAX_IMAGE_SIDE)
        return ERR_BAD_IMAGE_SIZE;
    const int32_t channels = GetChannelCount();
    if (channels < 0)
        return ERR_UNSUPPORTED;
    // The format overrides the fields where it allows one depth only. Otherwise the depth becomes
    // 8 or 16: 12 turns into 16, and 0 into 8.
    if (pixelFormat == PIXEL_BILEVEL) {
        bitsPerChannel = 1;
        hasAlpha = 0;
    } else if (pixelFormat == PIXEL_PALETTE) {
        bitsPerChannel = 8;
        hasAlpha = 0;
    } else {
        bitsPerChannel = bitsPerChannel > 8 ? 16 : 8;
    }
    // Has to come before CheckedRowBytes, which refuses an alpha flag other than 0 or 1.
    hasAlpha = hasAlpha ? 1 : 0;
    *bytesPerRow = CheckedRowBytes(channels, hasAlpha, bitsPerChannel, newWidth);
    return *bytesPerRow < 0 ? static_cast<uint32_t>(ERROR_INVALID_PARAMETER) : 0u;
}

int CRasterImage::Create(int32_t newWidth, int32_t height) {
    int32_t bytesPerRow = 0;
    if (const uint32_t code = SettleLayout(newWidth, height, &bytesPerRow)) {
        lastError = code;
        return 0;
    }
    // The palette's place in the swap file lies ahead of row 0, so its size must be set before the
    // base Create allocates the region.
    extraBytes = pixelFormat == PIXEL_PALETTE ? PALETTE_AREA_BYTES : 0;
    int32_t windowRows = height;
    if (pagingEnabled) {
        uint32_t rows = RowsForAvailableMemory(static_cast<uint32_t>(bytesPerRow),
                                               static_cast<uint32_t>(height));
        // At least 5 rows are asked for, even for a lower image, since the base Create cuts the
        // window to the row count. If memory holds three copies of a 1000-row image, 300 rows are
        // asked for.
        windowRows = rows <= 5 ? 5 : static_cast<int32_t>(std::min<uint32_t>(rows, height));
    }
    if (!CPagedRowBuffer::Create(bytesPerRow, height, windowRows,
                                 m_fillOnCreate ? ROWBUFFER_UNZEROED : 0))
        return 0;
    // Reached only after success, so a failed Create leaves the former width and selection in
    // place.
    width = newWidth;
    selection = {0, 0, newWidth, height};
    return 1;
}

int CRasterImage::CreateForFill(int32_t newWidth, int32_t height) {
    // Through the virtual Create, so that an image of another kind is made its own way.
    m_fillOnCreate = true;
    const int made = Create(newWidth, height);
    // Cleared whether or not Create succeeded, so that a later plain Create zeroes its rows again.
    m_fillOnCreate = false;
    return made;
}

int CRasterImage::SwapOut() {
    if (palette != nullptr) {
        // The palette is freed only once it is written. paletteEntries keeps its value, which
        // tells SwapIn that there is a palette to read back.
        if (paletteEntries > 0 && !TransferExtra(palette, 1))
            return 0;
        std::free(palette);
        palette = nullptr;
    }
    if (savedWindowRows == -1) {
        // Noted first, because SetWindowRows(0) resets the capacity. If that call fails the note
        // is withdrawn; a palette already written out still returns with the next SwapIn.
        savedWindowRows = windowCapacity;
        if (!SetWindowRows(0)) {
            savedWindowRows = -1;
            return 0;
        }
    }
    return 1;
}

int CRasterImage::SwapIn(CProgressSink* cancel) {
    if (paletteEntries >= 1 && palette == nullptr) {
        RGBQUAD table[256];
        // TransferExtra moves the whole extra area whatever the number of entries, so the table
        // has full size and SetPalette takes just the entries in use.
        if (!TransferExtra(table, 0) || !SetPalette(table, paletteEntries))
            return 0;
    }
    if (savedWindowRows != -1) {
        if (!SetWindowRows(savedWindowRows, cancel)) {
            // A window filled only in part must not pass for the image on a later try: go back
            // to none, so that the next SwapIn reads every row again.
            const uint32_t error = lastError;
            // Nothing in a window just read is dirty, so freeing it cannot fail.
            (void)SetWindowRows(0);
            lastError = error;
            return 0;
        }
        savedWindowRows = -1;
    }
    return 1;
}

int CRasterImage::SetPalette(const RGBQUAD* entries, int32_t n) {
    if (pixelFormat != PIXEL_PALETTE || entries == nullptr || n <= 0) {
        lastError = ERROR_INVALID_PARAMETER;
        return 0;
    }
    if (palette == nullptr) {
        // Room for 256 entries even when fewer are set, because SwapOut hands this block to
        // TransferExtra, which moves the full extra area.
        palette = static_cast<RGBQUAD*>(std::calloc(256, sizeof(RGBQUAD)));
        if (palette == nullptr) {
            lastError = ERROR_NOT_ENOUGH_MEMORY;
            return 0;
        }
    }
    int32_t count = std::min(n, 256);
    // memmove allows entries to point into the palette itself. Entries beyond count keep their
    // former colours when a shorter palette follows a longer one.
    std::memmove(palette, entries, static_cast<size_t>(count) * sizeof(RGBQUAD));
    paletteEntries = count;
    return 1;
}

RGBQUAD* CRasterImage::GetPalette(int32_t* n) {
    // While the palette is swapped out this reports 0, although paletteEntries still holds the
    // real number.
    if (n != nullptr)
        *n = palette != nullptr ? paletteEntries : 0;
    return palette;
}

int32_t CRasterImage::CopyPalette(RGBQUAD* destination, int32_t n, int zeroFill) {
    if (destination == nullptr || n <= 0)
        return 0;
    int32_t available = 0;
    RGBQUAD* entries = GetPalette(&available);
    int32_t count = entries != nullptr ? std::min(available, n) : 0;
    if (count > 0)
        std::memmove(destination, entries, static_cast<size_t>(count) * sizeof(RGBQUAD));
    // The zeroed entries are not part of the result: 16 colours copied into room for 256 zero the
    // other 240 and return 16.
    if (count < n && zeroFill)
        std::memset(destination + count, 0, static_cast<size_t>(n - count) * sizeof(RGBQUAD));
    return count;
}

uint8_t* CRasterImage::LockBits() {
    if (window == nullptr) {
        lastError = ERROR_NOT_READY;
        return nullptr;
    }
    const int32_t former = windowCapacity;
    if (windowCapacity < rowCount) {
        // SetWindowRows can fail on reading rows and still have enlarged the window; the check
        // below then has LockRows load the rows again.
        if (!SetWindowRows(rowCount) && windowCapacity < rowCount)
            return nullptr;
        savedWindowRows = former;
    }
    // A window as large as the image can still stand shifted or half empty after a failed
    // read; the caller is promised row r in slot r.
    if (windowFirstRow != 0 || windowValidRows != rowCount) {
        int32_t count = rowCount;
        if (LockRows(0, &count, ROWLOCK_LOAD) == nullptr)
            return nullptr;
    }
    return GetRowTable()[0];
}

int CRasterImage::UnlockBits() {
    // When LockBits found the window already whole it saved no size, and there is nothing to undo.
    if (savedWindowRows != -1) {
        // A window that cannot shrink back stays whole, every row still in it.
        (void)SetWindowRows(savedWindowRows);
        savedWindowRows = -1;
    }
    return 1;
}

CRasterImage* CRasterImage::NewPage(int append) {
    // The smart pointer frees the page if it cannot be entered in the list. Without append the
    // caller owns the returned page; with append this image does.
    ImagePtr page(CreateRasterImage(LOADFLAG_ALL_PAGES));
    if (page == nullptr || !append)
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

int CRasterImage::IsBottomUp() {
    return 0;
}

int CRasterImage::RemovePage(CRasterImage* page) {
    if (pages == nullptr)
        return 0;
    int32_t index = PointerArrayFind(pages, reinterpret_cast<uintptr_t>(page));
    if (index < 0)
        return 0;
    // Taken out of the list before it is deleted, so the list holds no dead pointer. A page that
    // is not in the list is left alone.
    PointerArrayRemove(pages, index);
    ImageDeleter()(page);
    return 1;
}

uintptr_t* CRasterImage::GetPages(int32_t* count) {
    if (pages == nullptr) {
        if (count != nullptr)
            *count = 0;
        return nullptr;
    }
    if (count != nullptr)
        *count = pages->count;
    return pages->data;
}

CRasterImage* CRasterImage::GetPage(int32_t n) {
    if (n == 0)
        return this;
    if (pages == nullptr || n < 0)
        return nullptr;
    // Number 0 is this image itself, so page 1 is entry 0 of the list, and the count from GetPages
    // does not include this image.
    return reinterpret_cast<CRasterImage*>(PointerArrayAt(pages, n - 1));
}

ImageSelection CRasterImage::GetSelection() const {
    if (selection.width == -1 || selection.height == -1)
        return {0, 0, width, rowCount};
    return selection;
}

void CRasterImage::SetSelection(const ImageSelection& rectangle) {
    int32_t x = std::max(rectangle.x, 0);
    int32_t y = std::max(rectangle.y, 0);
    int64_t w = std::min<int64_t>(rectangle.width, static_cast<int64_t>(width) - x);
    int64_t h = std::min<int64_t>(rectangle.height, static_cast<int64_t>(rowCount) - y);
    // Width and height of -1 mean no selection, which GetSelection answers with the whole image.
    // In an image 100 wide, x = 90 and width 20 are cut to 10, while x = 100 leaves nothing and
    // ends up here.
    if (w < 1 || h < 1) {
        selection.width = -1;
        selection.height = -1;
        return;
    }
    selection = {x, y, static_cast<int32_t>(w), static_cast<int32_t>(h)};
}

CRasterImage* CreateRasterImage(int32_t loadFlags) {
    return new (std::nothrow) CRasterImage(GetAppTempStorage(), loadFlags, 0);
}

void ClearRowsFrom(CRasterImage* image, int32_t firstRow) {
    // In place: moving the window for it would cost a write-back of the whole window.
    firstRow = std::max(firstRow, image->windowFirstRow);
    // Counts the loaded rows from firstRow on: a window at row 100 with 50 valid rows and firstRow
    // 120 gives 30. Rows outside the window are not touched.
    int32_t count = image->windowFirstRow + image->windowValidRows - firstRow;
    if (firstRow >= image->rowCount || count <= 0)
        return;
    uint8_t** rows = image->LockRows(firstRow, &count, ROWLOCK_WRITE);
    if (rows == nullptr)
        return;
    for (int32_t i = 0; i < count; ++i)
        std::memset(rows[i], 0, static_cast<size_t>(image->rowBytes));
    // LockRows does not act on ROWLOCK_WRITE, so the window is marked here; otherwise the zeros
    // would not be written back.
    image->dirty = 1;
}

void CopyResolution(CRasterImage* destination, const CRasterImage* source) {
    destination->xResolution = source->xResolution;
    destination->yResolution = source->yResolution;
    destination->jfifDensity = source->jfifDensity;
}

uint32_t CopyImageLayout(CRasterImage* destination, CRasterImage* source) {
    if (destination == nullptr || source == nullptr)
        return ERROR_INVALID_PARAMETER;
    // The format must be copied before the palette, because SetPalette refuses an image that is
    // not PIXEL_PALETTE. Size and rows are not copied; Create on the destination then uses these
    // fields.
    destination->pixelFormat = source->pixelFormat;
    destination->bitsPerChannel = source->bitsPerChannel;
    destination->hasAlpha = source->hasAlpha;
    CopyResolution(destination, source);
    if (source->pixelFormat == PIXEL_PALETTE) {
        int32_t n = 0;
        RGBQUAD* entries = source->GetPalette(&n);
        // A source whose palette is swapped out gives null and 0 entries, which SetPalette
        // refuses, so SwapIn has to come first.
        if (!destination->SetPalette(entries, n))
            return destination->lastError;
    }
    return 0;
}
