#include "processing/ui/TextRender.h"

#include "core/ErrorCodes.h"
#include "core/ImagePtr.h"
#include "platform/win32/WinError.h"
#include "processing/Borders.h"
#include "processing/ColorValue.h"
#include "processing/Convolution.h"
#include "processing/FilterDriver.h"
#include "processing/ImageOperation.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr COLORREF kNoColour = 0xFFFFFFFF;

using OwnedImage = ImagePtr;

// The text as a coverage mask: white text drawn on black into a memory bitmap, a pixel
// counting as text where its blue byte is not 0, covered as far as that byte says. The platform
// draws text smoothed, and a mask that took every touched pixel as wholly covered would draw
// each glyph a pixel heavier all round, its fringe as solid as its strokes (an i's dot run into
// its stem); the edges keep their coverage as alpha instead, and a wholly covered pixel is the
// text colour, opaque, as before. The framework has no DIB sections; its compatible bitmap
// starts black and is read back pixel by pixel.
struct TextMask {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> text; // row 0 at the top; 0 none .. 255 whole
    uint8_t At(int32_t x, int32_t y) const { return text[size_t(y) * width + x]; }
};

int DrawTextMask(const TextRenderSettings& settings, TextMask& mask) {
    HDC dc = CreateCompatibleDC(nullptr);
    if (dc == nullptr)
        return static_cast<int>(GetLastError());
    if (settings.font != nullptr)
        SelectObject(dc, settings.font);
    RECT bounds = {0, 0, 0, 0};
    DrawText(dc, settings.text, -1, &bounds, settings.format | DT_CALCRECT);
    mask.width = bounds.right - bounds.left;
    mask.height = bounds.bottom - bounds.top;
    HBITMAP bitmap = CreateCompatibleBitmap(dc, mask.width, mask.height);
    if (bitmap == nullptr) {
        const int code = static_cast<int>(GetLastError());
        DeleteDC(dc);
        return code != 0 ? code : ERROR_NOT_ENOUGH_MEMORY;
    }
    HGDIOBJ previous = SelectObject(dc, bitmap);
    SetTextColor(dc, RGB(255, 255, 255));
    SetBkMode(dc, TRANSPARENT);
    RECT area = {0, 0, mask.width, mask.height};
    DrawText(dc, settings.text, -1, &area, settings.format);
    // Ends the drawing so that the bitmap holds every pixel before it is read.
    SelectObject(dc, previous);
    SelectObject(dc, bitmap);
    mask.text.resize(size_t(mask.width) * mask.height);
    for (int32_t y = 0; y < mask.height; ++y)
        for (int32_t x = 0; x < mask.width; ++x)
            mask.text[size_t(y) * mask.width + x] = GetBValue(GetPixel(dc, x, y));
    SelectObject(dc, previous);
    DeleteDC(dc);
    DeleteObject(bitmap);
    return 0;
}

// A COLORREF as an opaque 8-bit RGB colour value.
ColorValue FromColorRef(COLORREF c) {
    ColorValue value;
    value.model = PIXEL_RGB;
    value.red = GetRValue(c);
    value.green = GetGValue(c);
    value.value = GetBValue(c);
    value.alpha = 255;
    return value;
}

// Lays colour bytes (alpha last) covering the pixel as far as coverage says over what it holds
// (straight alpha): wholly covered, the pixel becomes the colour.
void Cover(uint8_t* pixel, const uint8_t* colour, int32_t bytes, int32_t coverage) {
    const int32_t channels = bytes - 1;
    const int32_t over = colour[channels] * coverage / 255;
    const int32_t under = pixel[channels] * (255 - over) / 255;
    const int32_t alpha = over + under;
    if (alpha == 0) {
        std::fill(pixel, pixel + bytes, uint8_t(0));
        return;
    }
    for (int32_t c = 0; c < channels; ++c)
        pixel[c] = static_cast<uint8_t>((colour[c] * over + pixel[c] * under + alpha / 2) / alpha);
    pixel[channels] = static_cast<uint8_t>(alpha);
}

// The pixel bytes of a colour in an 8-bit grey or RGB image with alpha.
std::vector<uint8_t> PixelBytes(const CRasterImage* image, const ColorValue& colour) {
    if (image->pixelFormat == PIXEL_GREY)
        return {static_cast<uint8_t>(colour.value), static_cast<uint8_t>(colour.alpha)};
    return {static_cast<uint8_t>(colour.value), static_cast<uint8_t>(colour.green),
            static_cast<uint8_t>(colour.red), static_cast<uint8_t>(colour.alpha)};
}

int Paint(CRasterImage* image, const TextMask& mask, const TextRenderSettings& settings,
          bool withCopy) {
    ColorValue background;
    background.model = PIXEL_RGB;
    background.alpha = 0;
    if (settings.backgroundColour != kNoColour)
        background = FromColorRef(settings.backgroundColour);
    ColorValue converted;
    converted.model = image->pixelFormat;
    converted.bits = 8;
    if (settings.backgroundColour == kNoColour) {
        converted.alpha = 0; // all zero in any format
    } else if (int code = ConvertColorValue(&converted, &background)) {
        return code;
    }
    const std::vector<uint8_t> ground = PixelBytes(image, converted);
    ColorValue text = FromColorRef(settings.textColour);
    if (image->pixelFormat == PIXEL_GREY)
        text.value = Luminance(text.red, text.green, text.value);
    const std::vector<uint8_t> ink = PixelBytes(image, text);
    const int32_t bytes = static_cast<int32_t>(ground.size());

    const int32_t copyX = withCopy ? std::max(settings.dx, 0) : 0;
    const int32_t copyY = withCopy ? std::max(settings.dy, 0) : 0;
    const int32_t textX = withCopy ? std::max(-settings.dx, 0) : 0;
    const int32_t textY = withCopy ? std::max(-settings.dy, 0) : 0;
    // Strength is an index into a 256-entry table.
    const int32_t strength = std::clamp(settings.copyStrength, 0, 255);
    const int64_t keep = 65536 - UnitFractionTable[strength];
    for (int32_t y = 0; y < image->rowCount; ++y) {
        uint8_t* row = LockImageRow(image, y, ROW_WRITE);
        if (row == nullptr)
            return static_cast<int>(image->lastError);
        for (int32_t x = 0; x < image->width; ++x)
            std::memcpy(row + x * bytes, ground.data(), bytes);
        if (withCopy && y >= copyY && y < copyY + mask.height)
            for (int32_t x = 0; x < mask.width; ++x) {
                const int32_t coverage = mask.At(x, y - copyY);
                if (coverage == 0)
                    continue;
                uint8_t* p = row + (copyX + x) * bytes;
                // The copy darkens (or, on transparency, shades) as far as it covers the pixel.
                uint8_t copy[4] = {};
                if (p[bytes - 1] > 0) {
                    for (int32_t c = 0; c < bytes - 1; ++c)
                        copy[c] = static_cast<uint8_t>((p[c] * keep + 32768) >> 16);
                    copy[bytes - 1] = 255;
                } else {
                    copy[bytes - 1] = static_cast<uint8_t>(strength);
                }
                Cover(p, copy, bytes, coverage);
            }
        if (y >= textY && y < textY + mask.height)
            for (int32_t x = 0; x < mask.width; ++x)
                if (const int32_t coverage = mask.At(x, y - textY); coverage != 0)
                    Cover(row + (textX + x) * bytes, ink.data(), bytes, coverage);
        image->dirty = 1;
    }
    return 0;
}

// A new page of the model that the next step fills from the current image; the current image
// is replaced by it on success.
template <typename Step> int Replace(OwnedImage& current, const CRasterImage* model, Step step) {
    OwnedImage next(Unconst(model)->NewPage(0));
    if (next == nullptr)
        return ERROR_NOT_ENOUGH_MEMORY;
    if (int code = step(next.get(), current.get()))
        return code;
    current = std::move(next);
    return 0;
}

} // namespace

int RenderTextToImage(CRasterImage** result, const CRasterImage* model,
                      const TextRenderSettings* settings) {
    if (result == nullptr || model == nullptr || settings == nullptr)
        return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    if ((model->pixelFormat != PIXEL_GREY && model->pixelFormat != PIXEL_RGB) ||
        model->bitsPerChannel != 8)
        return static_cast<int>(ERR_UNSUPPORTED);
    TextMask mask;
    if (int code = DrawTextMask(*settings, mask))
        return code;

    OwnedImage image(Unconst(model)->NewPage(0));
    if (image == nullptr)
        return ERROR_NOT_ENOUGH_MEMORY;
    image->pixelFormat = model->pixelFormat;
    image->bitsPerChannel = 8;
    image->hasAlpha = 1;
    // A copy displaced by nothing would lie under the text: the text alone is drawn.
    const bool withCopy = settings->offsetCopy != 0 && (settings->dx != 0 || settings->dy != 0);
    const int64_t width = mask.width + (withCopy ? std::abs(int64_t(settings->dx)) : 0);
    const int64_t height = mask.height + (withCopy ? std::abs(int64_t(settings->dy)) : 0);
    if (width > MAX_IMAGE_SIDE || height > MAX_IMAGE_SIDE)
        return static_cast<int>(ERR_BAD_IMAGE_SIZE);
    if (!image->Create(static_cast<int32_t>(width), static_cast<int32_t>(height)))
        return static_cast<int>(image->lastError);
    if (int code = Paint(image.get(), mask, *settings, withCopy))
        return code;

    if (settings->soften)
        if (int code = Replace(image, model, [](CRasterImage* next, CRasterImage* current) {
                return SoftenImage(next, current, 0, nullptr, nullptr);
            }))
            return code;
    if (settings->borderColour != kNoColour && settings->borderWidth > 0) {
        BorderSettings border{};
        border.left = border.top = border.right = border.bottom = settings->borderWidth;
        border.style = 1;
        border.colour = FromColorRef(settings->borderColour);
        if (int code = Replace(image, model, [&](CRasterImage* next, CRasterImage* current) {
                return AddImageBorder(next, current, &border, nullptr, nullptr);
            }))
            return code;
    }
    if (settings->dropShadow > 0) {
        DropShadowSettings shadow{};
        shadow.shadow = FromColorRef(RGB(0, 0, 0));
        shadow.background = FromColorRef(RGB(255, 255, 255));
        shadow.background.alpha = 0;
        shadow.offset = settings->dropShadow;
        shadow.soft = 1;
        if (int code = Replace(image, model, [&](CRasterImage* next, CRasterImage* current) {
                return AddDropShadow(next, current, &shadow, nullptr);
            }))
            return code;
    }
    *result = image.release();
    return 0;
}
