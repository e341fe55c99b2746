/*
 * Draws a contact sheet text by rendering it to an image of its own and blending that into the
 * sheet, and measures a template's height from its line count and font. Both use the font handle
 * without taking ownership of it.
 */
#include "editing/ui/ContactSheetText.h"

#include "core/ImagePtr.h"
#include "platform/framework/TextMetrics.h"
#include "platform/framework/WinUser.h"
#include "processing/RegionCopy.h"
#include "processing/ui/TextRender.h"

#include <algorithm>

namespace {

// The top byte is set, which no RGB() value has, so this cannot be confused with a real colour.
constexpr COLORREF kNoColour = 0xFFFFFFFF;

} // namespace

uint32_t DrawSheetText(CRasterImage* sheet, const RECT& rectangle, const char* text,
                       const ContactSheetText& style) {
    if (rectangle.right <= rectangle.left || rectangle.bottom <= rectangle.top || text == nullptr ||
        text[0] == '\0')
        return 0;
    const int alignment = style.alignment;
    TextRenderSettings settings{};
    settings.text = text;
    settings.font = style.font;
    settings.format = DT_NOPREFIX | (alignment == 0   ? DT_LEFT
                                     : alignment == 2 ? DT_RIGHT
                                                      : DT_CENTER);
    settings.textColour = style.colour;
    settings.backgroundColour = kNoColour;
    settings.borderColour = kNoColour;
    CRasterImage* rendered = nullptr;
    if (int code = RenderTextToImage(&rendered, sheet, &settings); code != 0)
        return static_cast<uint32_t>(code);
    // Takes ownership at once, so the rendered image is freed on each return below.
    ImagePtr owned(rendered);
    const int32_t boxWidth = rectangle.right - rectangle.left;
    const int32_t boxHeight = rectangle.bottom - rectangle.top;
    int32_t x = alignment == 0   ? rectangle.left
                : alignment == 2 ? rectangle.right - owned->width
                                 : rectangle.left + (boxWidth - owned->width) / 2;
    // Text wider than the box starts at the left edge whatever its alignment. In a box from 100 to
    // 200, a centred 60-pixel image starts at 120; a 140-pixel one would start at 80, so it is
    // moved to 100 and its width cut to 100 below.
    x = std::max<int32_t>(x, rectangle.left);
    const int32_t y =
        std::max<int32_t>(rectangle.top + (boxHeight - owned->rowCount) / 2, rectangle.top);
    const int32_t width = std::min<int32_t>(owned->width, rectangle.right - x);
    const int32_t height = std::min<int32_t>(owned->rowCount, rectangle.bottom - y);
    if (width <= 0 || height <= 0)
        return 0;
    return static_cast<uint32_t>(BlendImages(sheet, x, y, width, height, nullptr, 0, 0, owned.get(),
                                             0, 0, nullptr, 0, 0, 255, nullptr));
}

int MeasureTemplateHeight(const char* text, HFONT font) {
    const int lines = CountTemplateLines(text);
    if (lines == 0)
        return 0;
    HDC dc = GetDC(nullptr);
    if (dc == nullptr)
        return 0;
    // Without a font, the screen context's current font is measured.
    HGDIOBJ previous = font != nullptr ? SelectObject(dc, font) : nullptr;
    TEXTMETRIC metrics{};
    const BOOL measured = GetTextMetrics(dc, &metrics);
    // The caller's font must be deselected before the context is released. Two lines in a font 13
    // units high give 26.
    if (font != nullptr)
        SelectObject(dc, previous);
    ReleaseDC(nullptr, dc);
    return measured ? lines * metrics.tmHeight : 0;
}
