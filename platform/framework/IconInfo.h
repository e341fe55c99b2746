// What an icon handle is made of, and icons taken out of image lists. An icon here is one picture
// with an alpha channel: its colour bitmap is 32 bits with that alpha and it has no separate mask
// bitmap (hbmMask is null), the form Windows gives for an alpha icon without its mask.
#pragma once

#include "platform/framework/WinGdi.h"
#include "platform/framework/WinUser.h"

struct ICONINFO {
    BOOL fIcon; // TRUE for an icon, FALSE for a cursor
    DWORD xHotspot;
    DWORD yHotspot;
    HBITMAP hbmMask;  // always null here
    HBITMAP hbmColor; // the caller deletes it
};

// Fills info with a new 32-bit colour bitmap of the icon (alpha kept) and its hot spot. FALSE
// with ERROR_INVALID_PARAMETER for a null icon or info.
BOOL GetIconInfo(HICON icon, ICONINFO* info);

// A new icon (the caller destroys it) of the image at index of a program image list; flags are
// not read. Null for another handle or an index without an image.
HICON ImageList_GetIcon(HIMAGELIST list, int index, UINT flags);
