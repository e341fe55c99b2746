/*
 * Turns a printer's paper, margins and resolution into a small sheet in the control and shows how
 * large an image prints on it and where. SetPrinter comes first: it measures the device and fixes
 * the scale that later sizes use. UpdatePreview then draws the image into a DIB at its final
 * preview size, SetImagePosition needs that DIB to place it on the sheet, and Paint copies it
 * without stretching. Neither a new printer nor a new DIB moves the stored position, so
 * SetImagePosition has to be called again after either.
 */
#include "editing/ui/PrintPreviewCtrl.h"

#include "core/DibDrawing.h"
#include "core/DibImage.h"
#include "core/RasterImage.h"
#include "core/ui/GdiHelpers.h"
#include "editing/ui/ImagePreviewCtrl.h"
#include "platform/printing/PrinterDc.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace {

constexpr double kInchesPerMillimetre = 0.039370079;

int32_t RoundPrintValue(double value) {
    return static_cast<int32_t>(std::lround(value));
}

// A name of a locked DEVNAMES block, read only within the block.
std::string DevName(const char* block, size_t size, WORD offset) {
    // The offset comes from the block itself, so it is checked against the block's size; one past
    // the end, or a name without a terminator, gives an empty string.
    if (offset >= size)
        return {};
    const char* start = block + offset;
    const void* end = std::memchr(start, '\0', size - offset);
    return end != nullptr ? std::string(start, static_cast<const char*>(end)) : std::string();
}

} // namespace

CPrintPreviewCtrl::~CPrintPreviewCtrl() {
    FreePreviewDib(&m_dib, &m_palette);
}

int CPrintPreviewCtrl::SetPrinter(HGLOBAL devMode, HGLOBAL devNames) {
    // Cleared first, so each early return below leaves the control invalid and UpdatePreview
    // refuses to draw.
    m_valid = 0;
    if (devMode == nullptr || devNames == nullptr || m_hWnd == nullptr)
        return 0;
    std::string driver, device, output;
    {
        const size_t size = GlobalSize(devNames);
        const auto* block = static_cast<const char*>(GlobalLock(devNames));
        if (block == nullptr || size < sizeof(DEVNAMES)) {
            if (block != nullptr)
                GlobalUnlock(devNames);
            return 0;
        }
        const auto* names = reinterpret_cast<const DEVNAMES*>(block);
        driver = DevName(block, size, names->wDriverOffset);
        device = DevName(block, size, names->wDeviceOffset);
        output = DevName(block, size, names->wOutputOffset);
        GlobalUnlock(devNames);
    }
    CPrinterDC printer;
    {
        // A settings block shorter than the record is not read.
        const auto* settings = static_cast<const DEVMODE*>(GlobalLock(devMode));
        const bool whole = settings != nullptr && GlobalSize(devMode) >= sizeof(DEVMODE);
        // The device context is made while the settings are still locked, since the pointer leads
        // into that block. Without whole settings the driver's defaults apply.
        const BOOL made = printer.CreateDC(driver.c_str(), device.c_str(), output.c_str(),
                                           whole ? settings : nullptr);
        if (settings != nullptr)
            GlobalUnlock(devMode);
        if (!made)
            return 0;
    }
    const int width = printer.GetDeviceCaps(HORZRES);
    const int height = printer.GetDeviceCaps(VERTRES);
    m_dpiX = printer.GetDeviceCaps(LOGPIXELSX);
    m_dpiY = printer.GetDeviceCaps(LOGPIXELSY);
    const int offsetX = printer.GetDeviceCaps(PHYSICALOFFSETX);
    const int offsetY = printer.GetDeviceCaps(PHYSICALOFFSETY);
    // The left and top margins are counted twice, taking the opposite ones as equal: 4800
    // printable dots with an offset of 150 give paper 5100 wide.
    const int64_t paperWidth = width + 2LL * offsetX;
    const int64_t paperHeight = height + 2LL * offsetY;

    CRect client;
    GetClientRect(&client);
    float scale = 0;
    if (paperWidth >= 1 && paperHeight >= 1) {
        // The smaller ratio lets the whole sheet fit, and the cap at 1 keeps small paper from
        // being enlarged. Paper of 5100 by 6900 in a client of 300 by 345 gives min(0.0588, 0.05)
        // = 0.05, so the page is 255 by 345 and an offset of 150 becomes 8.
        scale = std::min(static_cast<float>(client.Width()) / static_cast<float>(paperWidth),
                         static_cast<float>(client.Height()) / static_cast<float>(paperHeight));
        scale = std::min(scale, 1.0f);
    }
    m_scale = scale;
    m_pageWidth = RoundPrintValue(static_cast<double>(paperWidth) * scale);
    m_pageHeight = RoundPrintValue(static_cast<double>(paperHeight) * scale);
    m_offsetX = RoundPrintValue(static_cast<double>(offsetX) * scale);
    m_offsetY = RoundPrintValue(static_cast<double>(offsetY) * scale);
    m_valid = 1;
    return 1;
}

int CPrintPreviewCtrl::UpdatePreview(int mode, int bitDepth) {
    if (m_image == nullptr || !m_valid || m_image->width < 1 || m_image->rowCount < 1)
        return 0;
    auto dpiOf = [](int32_t resolution) {
        // Resolutions are 16.16 fixed point: 19660800 is 300 dpi. The fallback to 72 also keeps
        // the sizes below from being divided by zero.
        const int32_t dpi = RoundPrintValue(resolution / 65536.0);
        return dpi != 0 ? dpi : 72;
    };
    const double imageDpiX = dpiOf(m_image->xResolution);
    const double imageDpiY = dpiOf(m_image->yResolution);
    // Pixels become inches, then printer dots, then preview pixels: 3000 pixels at 300 dpi on a
    // 600 dpi printer at scale 0.05 give 300. At least 1 remains, because the fit divides by these
    // sizes.
    int64_t width = std::max<int64_t>(
        1, std::llround(m_image->width * static_cast<double>(m_dpiX) * m_scale / imageDpiX));
    int64_t height = std::max<int64_t>(
        1, std::llround(m_image->rowCount * static_cast<double>(m_dpiY) * m_scale / imageDpiY));
    if (mode == PRINT_SIZE_FIT) {
        // One factor for both sides keeps the proportions, and it may enlarge as well as shrink. A
        // 300 by 200 image on a 255 by 345 page with offsets of 8 has 239 by 329 to fill, so t is
        // 0.797 and the result 239 by 159.
        const float t =
            std::min(static_cast<float>(m_pageWidth - 2 * m_offsetX) / static_cast<float>(width),
                     static_cast<float>(m_pageHeight - 2 * m_offsetY) / static_cast<float>(height));
        width = std::llround(static_cast<double>(width) * t);
        height = std::llround(static_cast<double>(height) * t);
    }
    // Never more than the paper in the control; an image too small to show is nothing to draw.
    if (width < 1 || height < 1 || width > MAX_IMAGE_SIDE || height > MAX_IMAGE_SIDE)
        return 0;
    if (!EnsurePreviewDib(&m_dib, &m_palette, static_cast<int32_t>(width),
                          static_cast<int32_t>(height), bitDepth, m_image))
        return 0;
    const SIZE size = {static_cast<LONG>(width), static_cast<LONG>(height)};
    const RECT clip = {0, 0, size.cx, size.cy};
    return DrawImageIntoDib(m_dib, POINT{0, 0}, size, clip, m_image, nullptr) == 0 ? 1 : 0;
}

void CPrintPreviewCtrl::SetImagePosition(int mode, float xMillimetres, float yMillimetres,
                                         BOOL redraw) {
    if (m_dib == nullptr)
        return;
    if (mode == PRINT_PLACE_AT) {
        // Millimetres to inches to printer dots to preview pixels: 25.4 mm at 600 dpi and scale
        // 0.05 is 30.
        m_positionX = RoundPrintValue(m_dpiX * static_cast<double>(m_scale) * xMillimetres *
                                      kInchesPerMillimetre);
        m_positionY = RoundPrintValue(m_dpiY * static_cast<double>(m_scale) * yMillimetres *
                                      kInchesPerMillimetre);
    } else {
        const auto* header = static_cast<const BITMAPINFOHEADER*>(GlobalLock(m_dib));
        if (header == nullptr)
            return;
        // A DIB larger than the page gives a negative start, which the lower bound below lifts to
        // the printable offset.
        m_positionX = (m_pageWidth - header->biWidth) / 2;
        m_positionY = (m_pageHeight - std::abs(header->biHeight)) / 2;
        GlobalUnlock(m_dib);
    }
    m_positionX = std::max(m_positionX, m_offsetX);
    m_positionY = std::max(m_positionY, m_offsetY);
    if (redraw && m_hWnd != nullptr) {
        Invalidate(TRUE);
        UpdateWindow();
    }
}

void CPrintPreviewCtrl::Paint(HDC dc) {
    if (m_dib == nullptr)
        return;
    CRect client;
    GetClientRect(&client);
    const RECT paper = {(client.Width() - m_pageWidth) / 2, (client.Height() - m_pageHeight) / 2,
                        (client.Width() - m_pageWidth) / 2 + m_pageWidth,
                        (client.Height() - m_pageHeight) / 2 + m_pageHeight};
    FillRect(dc, &paper, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    HPALETTE previous = nullptr;
    if (m_palette != nullptr) {
        // Selected and realized before the pixels go out, so that a palette display maps them to
        // the DIB's colours; the previous palette is put back at the end.
        previous = SelectPalette(dc, m_palette, FALSE);
        RealizePalette(dc);
    }
    const auto* header = static_cast<const BITMAPINFOHEADER*>(GlobalLock(m_dib));
    if (header != nullptr) {
        const LONG dibHeight = std::abs(header->biHeight);
        // Cut at the printable area's right and bottom edges; the DIB's top-left part shows.
        const LONG shownWidth =
            std::clamp<LONG>(m_pageWidth - m_offsetX - m_positionX, 0, header->biWidth);
        const LONG shownHeight =
            std::clamp<LONG>(m_pageHeight - m_offsetY - m_positionY, 0, dibHeight);
        // On a 255 by 345 page with offsets of 8 and the image at (30, 200), a 239 by 159 DIB
        // shows 217 by 137, and the source starts 22 rows above its bottom.
        if (shownWidth > 0 && shownHeight > 0)
            // Rows count from the DIB's bottom: the top part starts dibHeight - shown rows up.
            SetDIBitsToDevice(dc, paper.left + m_positionX, paper.top + m_positionY,
                              static_cast<DWORD>(shownWidth), static_cast<DWORD>(shownHeight), 0,
                              static_cast<int>(dibHeight - shownHeight), 0,
                              static_cast<UINT>(dibHeight),
                              reinterpret_cast<const uint8_t*>(header) + GetDibBitsOffset(header),
                              reinterpret_cast<const BITMAPINFO*>(header), DIB_RGB_COLORS);
        GlobalUnlock(m_dib);
    }
    if (m_palette != nullptr)
        SelectPalette(dc, previous, FALSE);
}
