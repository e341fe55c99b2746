/*
 * Splits an icon handle into an ICONINFO: the picture is copied into a newly allocated bitmap
 * object that passes to the caller, and info is written only after the checks on both pointers and
 * the picture have passed.
 */
#include "platform/framework/IconInfo.h"

#include "platform/framework/GdiPrivate.h"
#include "platform/win32/WinError.h"

BOOL GetIconInfo(HICON icon, ICONINFO* info) {
    if (icon == nullptr || info == nullptr || icon->image.isNull()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto* colour = new GdiObject(GdiObject::Bitmap);
    // Straight (not premultiplied) alpha, as a 32-bit DIB of an icon carries it.
    colour->image = icon->image.convertToFormat(QImage::Format_ARGB32);
    info->fIcon = icon->cursor ? FALSE : TRUE;
    info->xHotspot = static_cast<DWORD>(icon->hotSpot.x());
    info->yHotspot = static_cast<DWORD>(icon->hotSpot.y());
    info->hbmMask = nullptr;
    info->hbmColor = colour;
    return TRUE;
}
