/*
 * Works out where an image lands on a printer page and then sends its rows there.
 * ComputePrintPlacement turns the image's size and resolution into device dots, writes a rectangle
 * and also sets the image's selection to the part that will show. PrintImageRows takes that
 * rectangle and reads the same selection, so the placement has to be computed first and the
 * selection left alone in between. In the rectangle, right and bottom hold a width and a height,
 * not edges.
 */
#include "app/ui/PrintPlacement.h"

#include "core/ErrorCodes.h"
#include "core/RasterImage.h"
#include "platform/framework/WinGdi.h"
#include "platform/printing/PrinterDc.h"
#include "platform/win32/WinError.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

volatile int32_t PrintCancelFlag = 0;

namespace {

// Whole dots per inch of a 16.16 resolution; 72 for none.
int64_t DotsPerInch(int32_t resolution) {
    // The value is 16.16 fixed point, so 19660800 gives 300. Anything that rounds to zero or below
    // becomes 72, which keeps the later divisions by it valid.
    const int64_t dpi = std::llround(resolution / 65536.0);
    return dpi > 0 ? dpi : 72;
}

// In the default rounding mode halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
int64_t RoundEven(double value) {
    return static_cast<int64_t>(std::nearbyint(value));
}

} // namespace

uint32_t ComputePrintPlacement(RECT* out, const CPrinterDC* printer, int32_t placement, float left,
                               float top, CRasterImage* image) {
    if (out == nullptr || printer == nullptr || image == nullptr || image->width <= 0 ||
        image->rowCount <= 0)
        return ERROR_INVALID_PARAMETER;
    const int64_t imageDpiX = DotsPerInch(image->xResolution);
    const int64_t imageDpiY = DotsPerInch(image->yResolution);
    const int64_t pageWidth = std::max(0, printer->GetDeviceCaps(HORZRES));
    const int64_t pageHeight = std::max(0, printer->GetDeviceCaps(VERTRES));
    int64_t dpiX = printer->GetDeviceCaps(LOGPIXELSX);
    int64_t dpiY = printer->GetDeviceCaps(LOGPIXELSY);
    // Without a device resolution the image's own is used, so one image pixel becomes one dot and
    // nothing below divides by zero.
    if (dpiX <= 0)
        dpiX = imageDpiX;
    if (dpiY <= 0)
        dpiY = imageDpiY;
    // Keeps the physical size: 3000 pixels at 300 dpi become 6000 dots on a 600 dpi printer.
    int64_t w = RoundEven(static_cast<double>(image->width) / imageDpiX * dpiX);
    int64_t h = RoundEven(static_cast<double>(image->rowCount) / imageDpiY * dpiY);
    // A tiny image can round to zero dots, hence the test before dividing. The smaller ratio keeps
    // the proportions: 6000 x 4000 on a 4800 x 6600 page gives 0.8, so 4800 x 3200. Small images
    // are enlarged the same way.
    if (placement == PRINT_PLACE_FIT && w > 0 && h > 0) {
        const double u =
            std::min(static_cast<double>(pageWidth) / w, static_cast<double>(pageHeight) / h);
        w = RoundEven(w * u);
        h = RoundEven(h * u);
    }
    int64_t x = 0;
    int64_t y = 0;
    if (placement == PRINT_PLACE_POSITION) {
        // Offsets count from the paper's edge; one that is not a number or lies off the paper
        // is taken as the nearest edge.
        const double paperWidthMm = printer->GetDeviceCaps(PHYSICALWIDTH) * 25.4 / dpiX;
        const double paperHeightMm = printer->GetDeviceCaps(PHYSICALHEIGHT) * 25.4 / dpiY;
        const double leftMm = std::isfinite(left) ? std::clamp<double>(left, 0, paperWidthMm) : 0;
        const double topMm = std::isfinite(top) ? std::clamp<double>(top, 0, paperHeightMm) : 0;
        // Device coordinates start at the printable area, so the unprintable margin is subtracted:
        // 25.4 mm at 600 dpi is 600 dots, less an offset of 100 gives 500. An offset inside the
        // margin goes negative and is clamped to 0 below.
        x = RoundEven(leftMm * dpiX * 0.039370079) - printer->GetDeviceCaps(PHYSICALOFFSETX);
        y = RoundEven(topMm * dpiY * 0.039370079) - printer->GetDeviceCaps(PHYSICALOFFSETY);
    } else {
        // An image larger than the page gives a negative start, which the clamp turns into 0, so
        // it is cut at the right and bottom rather than on both sides.
        x = (pageWidth - w) / 2;
        y = (pageHeight - h) / 2;
    }
    x = std::clamp<int64_t>(x, 0, pageWidth);
    y = std::clamp<int64_t>(y, 0, pageHeight);
    int64_t width = std::min(pageWidth - x, w);
    int64_t height = std::min(pageHeight - y, h);
    if (width < 1)
        width = 0;
    if (height < 1)
        height = 0;
    out->left = static_cast<LONG>(x);
    out->top = static_cast<LONG>(y);
    out->right = static_cast<LONG>(width);
    out->bottom = static_cast<LONG>(height);
    if (placement == PRINT_PLACE_FIT) {
        image->selection = {0, 0, image->width, image->rowCount};
    } else {
        // Half up: the part of the image that covers the placed pixels.
        const int64_t partWidth = (2 * width * imageDpiX + dpiX) / (2 * dpiX);
        const int64_t partHeight = (2 * height * imageDpiY + dpiY) / (2 * dpiY);
        // Rounding up may ask for one pixel more than the image has, hence the limits.
        image->selection = {0, 0, static_cast<int32_t>(std::min<int64_t>(partWidth, image->width)),
                            static_cast<int32_t>(std::min<int64_t>(partHeight, image->rowCount))};
    }
    // The rectangle and selection are already filled in when this error is returned, so a caller
    // can still print the cropped part.
    return width < w || height < h ? ERR_PRINT_DOES_NOT_FIT : 0;
}

// Prints one page per copy at one image pixel per device dot, without scaling. It only starts and
// ends pages; the job itself is the caller's to open and close.
uint32_t PrintImageRows(CPrinterDC* printer, const RECT* placement, CRasterImage* image,
                        int32_t copies) {
    if (printer == nullptr || placement == nullptr || image == nullptr)
        return ERROR_INVALID_PARAMETER;
    if (image->hasAlpha != 0)
        return ERR_UNSUPPORTED;
    ImageSelection selection = image->selection;
    // A negative size stands for no selection and means the whole image.
    if (selection.width < 0 || selection.height < 0)
        selection = {0, 0, image->width, image->rowCount};
    const int32_t width = std::min<int32_t>(placement->right, selection.width);
    const int32_t rows = std::min<int32_t>(placement->bottom, selection.height);
    // Nothing to print counts as success, and no page is started.
    if (width < 1 || rows < 1)
        return 0;
    // BITMAPINFO declares a single colour, so room for 256 is allocated. The zero fill also leaves
    // the compression at BI_RGB and unset colours black.
    std::vector<uint8_t> header(sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD), 0);
    auto* info = reinterpret_cast<BITMAPINFO*>(header.data());
    info->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info->bmiHeader.biWidth = width;
    info->bmiHeader.biHeight = 1;
    info->bmiHeader.biPlanes = 1;
    RGBQUAD* colors = info->bmiColors;
    if (image->bitsPerChannel != 8 && image->pixelFormat != PIXEL_BILEVEL)
        return ERR_UNSUPPORTED;
    switch (image->pixelFormat) {
    case PIXEL_BILEVEL:
        if (image->bitsPerChannel != 1)
            return ERR_UNSUPPORTED;
        info->bmiHeader.biBitCount = 1;
        // Entry 0 stays black from the zero fill, so set bits print white.
        colors[1] = RGBQUAD{255, 255, 255, 0};
        break;
    case PIXEL_PALETTE:
        info->bmiHeader.biBitCount = 8;
        if (image->palette != nullptr)
            std::memcpy(colors, image->palette,
                        static_cast<size_t>(std::clamp(image->paletteEntries, 0, 256)) *
                            sizeof(RGBQUAD));
        break;
    case PIXEL_GREY:
        info->bmiHeader.biBitCount = 8;
        for (int i = 0; i < 256; ++i)
            colors[i] =
                RGBQUAD{static_cast<BYTE>(i), static_cast<BYTE>(i), static_cast<BYTE>(i), 0};
        break;
    case PIXEL_RGB:
        info->bmiHeader.biBitCount = 24;
        break;
    default:
        return ERR_UNSUPPORTED;
    }
    const int bits = info->bmiHeader.biBitCount;
    // DIB rows are padded to four bytes: 5 pixels of 24 bits are 120 bits, rounded up to 16 bytes.
    std::vector<uint8_t> buffer(((static_cast<size_t>(width) * bits + 31) / 32) * 4, 0);
    uint32_t error = 0;
    for (int32_t copy = 0; copy < copies && error == 0; ++copy) {
        if (printer->StartPage() <= 0) {
            error = GetLastError();
            break;
        }
        for (int32_t row = 0; row < rows && error == 0; ++row) {
            int32_t count = 1;
            uint8_t** entry = image->LockRows(selection.y + row, &count, 0);
            if (entry == nullptr || *entry == nullptr) {
                error = image->lastError != 0 ? image->lastError : ERROR_READ_FAULT;
                break;
            }
            const uint8_t* source = *entry;
            if (bits == 24) {
                std::memcpy(buffer.data(), source + static_cast<size_t>(selection.x) * 3,
                            static_cast<size_t>(width) * 3);
            } else if (bits == 8) {
                std::memcpy(buffer.data(), source + selection.x, static_cast<size_t>(width));
            } else {
                // The loop below only sets bits, so the previous row's must be cleared first.
                std::fill(buffer.begin(), buffer.end(), 0);
                for (int32_t i = 0; i < width; ++i) {
                    const int32_t bit = selection.x + i;
                    // The highest bit is the leftmost pixel. With a selection starting at x = 3,
                    // mask 0x10 of the source byte moves to 0x80 of the buffer.
                    if ((source[bit / 8] & (0x80 >> (bit % 8))) != 0)
                        buffer[static_cast<size_t>(i / 8)] |= static_cast<uint8_t>(0x80 >> (i % 8));
                }
            }
            if (printer->SetDIBitsToDevice(placement->left, placement->top + row, width, 1, 0, 0, 0,
                                           1, buffer.data(), info, DIB_RGB_COLORS) == 0)
                error = GetLastError();
        }
        // The page is closed even after a failed row, and the earlier error is the one kept.
        if (printer->EndPage() <= 0 && error == 0)
            error = GetLastError();
    }
    return error;
}
