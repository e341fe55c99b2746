/*
 * Copies screen contents and image-list icons into bitmaps through GDI. Both bitmap makers follow
 * one path: borrow the screen's DC, create a compatible bitmap, draw into it through a scoped
 * memory DC, and let that scope end before the bitmap is returned, converted or deleted. Two small
 * guards release the DCs on every return, while the bitmap itself stays the function's own to
 * delete or hand on.
 */
#include "app/ui/CaptureHelpers.h"

#include "core/ui/GdiHelpers.h"
#include "platform/framework/IconInfo.h"
#include "platform/framework/ImageList.h"
#include "platform/framework/ScreenCapture.h"
#include "platform/framework/ShellFileInfo.h"

#include <utility>

namespace {

// A DC and a bitmap selected into it, put back and deleted on every path.
struct MemoryBitmapDC {
    // A null old after construction means that the DC could not be made or did not accept the
    // bitmap; callers test it before they draw.
    MemoryBitmapDC(HDC reference, HBITMAP selected) : dc(CreateCompatibleDC(reference)) {
        if (dc != nullptr && selected != nullptr)
            old = SelectObject(dc, selected);
    }
    // Only the DC is deleted. The bitmap is merely deselected, so its owner can go on using it or
    // delete it.
    ~MemoryBitmapDC() {
        if (dc == nullptr)
            return;
        if (old != nullptr)
            SelectObject(dc, old);
        DeleteDC(dc);
    }
    MemoryBitmapDC(const MemoryBitmapDC&) = delete;
    MemoryBitmapDC& operator=(const MemoryBitmapDC&) = delete;
    HDC dc;
    HGDIOBJ old = nullptr;
};

struct ScreenDC {
    ScreenDC() : dc(GetDC(nullptr)) {}
    // A DC from GetDC is borrowed and goes back through ReleaseDC, unlike the created one above,
    // which is deleted.
    ~ScreenDC() {
        if (dc != nullptr)
            ReleaseDC(nullptr, dc);
    }
    ScreenDC(const ScreenDC&) = delete;
    ScreenDC& operator=(const ScreenDC&) = delete;
    HDC dc;
};

} // namespace

HBITMAP CaptureScreen(RECT* area, HRGN region, HCURSOR cursor, const POINT* cursorPoint) {
    if (!IsScreenReadable())
        return nullptr;
    ScreenDC screen;
    if (screen.dc == nullptr)
        return nullptr;
    const int screenWidth = GetDeviceCaps(screen.dc, HORZRES);
    const int screenHeight = GetDeviceCaps(screen.dc, VERTRES);
    RECT part = {0, 0, screenWidth, screenHeight};
    if (area != nullptr) {
        if (area->left > area->right)
            std::swap(area->left, area->right);
        if (area->top > area->bottom)
            std::swap(area->top, area->bottom);
        // On a 1920 by 1080 screen, corners (1900, 100) and (-50, 40) are first ordered to
        // -50..1900 and 40..100, then clamped to 0..1900, giving 1900 by 60. An area wholly to the
        // right, 2000..2100, becomes 2000..1920; its negative width is refused below, but the
        // caller's rectangle has already been changed.
        area->left = std::max(area->left, LONG{0});
        area->top = std::max(area->top, LONG{0});
        area->right = std::min(area->right, static_cast<LONG>(screenWidth));
        area->bottom = std::min(area->bottom, static_cast<LONG>(screenHeight));
        part = *area;
    }
    const int width = part.right - part.left, height = part.bottom - part.top;
    if (width <= 0 || height <= 0)
        return nullptr;
    HBITMAP bitmap = CreateCompatibleBitmap(screen.dc, width, height);
    if (bitmap == nullptr)
        return nullptr;
    BOOL copied;
    {
        MemoryBitmapDC memory(screen.dc, bitmap);
        if (memory.dc == nullptr || memory.old == nullptr) {
            DeleteObject(bitmap);
            return nullptr;
        }
        if (region != nullptr) {
            // The black fill must precede the clip, or the pixels outside the region would stay
            // unpainted. The clip remains set afterwards, so it also cuts the cursor.
            PatBlt(memory.dc, 0, 0, width, height, BLACKNESS);
            ExtSelectClipRgn(memory.dc, region, RGN_COPY);
        }
        copied = BitBlt(memory.dc, 0, 0, width, height, screen.dc, part.left, part.top, SRCCOPY);
        if (copied && cursor != nullptr && cursorPoint != nullptr)
            DrawCursorAt(memory.dc, cursor, cursorPoint);
    }
    if (!copied) {
        // The memory DC's scope has closed by now, so the bitmap is no longer selected anywhere
        // and can be deleted.
        DeleteObject(bitmap);
        return nullptr;
    }
    return bitmap;
}

COLORREF GetScreenPixel(int x, int y) {
    if (!IsScreenReadable())
        return static_cast<COLORREF>(-1);
    ScreenDC screen;
    // Valid coordinates end one short of the size: with a width of 1920, x may be 0 to 1919.
    if (screen.dc == nullptr || x < 0 || y < 0 || x >= GetDeviceCaps(screen.dc, HORZRES) ||
        y >= GetDeviceCaps(screen.dc, VERTRES))
        return static_cast<COLORREF>(-1);
    const COLORREF colour = GetPixel(screen.dc, x, y);
    return colour == CLR_INVALID ? static_cast<COLORREF>(-1) : colour;
}

// Only palette devices have a system palette, and every display Qt drives here is true colour
// (the screen's DC reports 32 bits).
HPALETTE CreateSystemPalette(HDC) {
    return nullptr;
}

HCURSOR GetCursorUnderMouse(POINT* point) {
    POINT position = {0, 0};
    GetCursorPos(&position);
    if (point != nullptr)
        *point = position;
    // X shows one cursor for every program, so the display's own is the one under the mouse;
    // the program's cursor stands in only where the display cannot be asked.
    if (HCURSOR shown = GetScreenCursor())
        return shown;
    return GetCursor();
}

void DrawCursorAt(HDC dc, HICON cursor, const POINT* point) {
    if (dc == nullptr || cursor == nullptr || point == nullptr)
        return;
    ICONINFO info = {};
    if (!GetIconInfo(cursor, &info))
        return;
    int x = point->x, y = point->y;
    if (!info.fIcon) {
        // The image's corner moves back by the hot spot: for point (100, 50) and hot spot (4, 3)
        // it is drawn from (96, 47).
        x -= static_cast<int>(info.xHotspot);
        y -= static_cast<int>(info.yHotspot);
    }
    // GetIconInfo hands out new copies of the mask and colour bitmaps, which would leak on each
    // draw if they were not deleted here.
    if (info.hbmMask != nullptr)
        DeleteObject(info.hbmMask);
    if (info.hbmColor != nullptr)
        DeleteObject(info.hbmColor);
    // Zero width and height with DI_DEFAULTSIZE select the system's standard icon or cursor size.
    DrawIconEx(dc, x, y, cursor, 0, 0, 0, nullptr, DI_NORMAL | DI_DEFAULTSIZE);
}

HGLOBAL ImageListIconToDib(HIMAGELIST list, int index) {
    if (list == nullptr || index < 0)
        return nullptr;
    // The shell's lists and the program's own answer through different calls.
    int width = 0, height = 0;
    // The call that knows the list's size also decides which drawing call is used below, so the
    // two must stay paired.
    const bool system = ImageList_GetIconSize(list, &width, &height) != FALSE;
    if (!system && !ImageListIconSize(list, &width, &height))
        return nullptr;
    ScreenDC screen;
    if (screen.dc == nullptr)
        return nullptr;
    HBITMAP bitmap = CreateCompatibleBitmap(screen.dc, width, height);
    if (bitmap == nullptr)
        return nullptr;
    BOOL drawn;
    {
        MemoryBitmapDC memory(screen.dc, bitmap);
        drawn =
            memory.old != nullptr && (system ? DrawImageListIcon(list, index, memory.dc, 0, 0)
                                             : DrawImageListImage(list, index, memory.dc, 0, 0));
    }
    HGLOBAL dib = nullptr;
    // The bitmap is read after the memory DC has let go of it. The depth is bits per pixel times
    // planes, so 32 bits on one plane give a 32-bit DIB.
    if (drawn)
        dib = BitmapToDib(screen.dc, bitmap, nullptr,
                          GetDeviceCaps(screen.dc, BITSPIXEL) * GetDeviceCaps(screen.dc, PLANES));
    DeleteObject(bitmap);
    return dib;
}
