// What the Exif and IPTC grids need of the window that holds them: where their context menu's
// commands go and whether those commands apply to the file on show. The properties pane lives
// above this library, so the grids reach it through this interface.
#pragma once

#include "platform/win32/WinTypes.h"

// The grid numbers that the commands carry.
constexpr int kMetadataGridExif = 2;
constexpr int kMetadataGridIptc = 3;

class CMetadataGridOwner {
public:
    // Commands 33002 to 33006 of the grids' context menu (menu 290), with the grid's number.
    virtual void OnMetadataCommand(int grid, UINT id) = 0;
    // The cached file kind of the item on show (-1 without an item or before detection); the
    // grids enable the commands only for a JPEG (4) or TIFF (13) file.
    virtual int GetShownFileType() const = 0;

protected:
    ~CMetadataGridOwner() = default;
};
