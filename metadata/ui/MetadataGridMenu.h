// The context menu the Exif and IPTC grids share: menu 290, whose commands go to the grids'
// holder.
#pragma once

#include "metadata/ui/MetadataGridOwner.h"
#include "platform/framework/StdControls.h"

// The window system makes no WM_CONTEXTMENU of its own: the right button's release asks for it,
// at its place on the screen, as the default window procedure does.
void RequestMetadataGridMenu(CWnd* grid, CPoint point);
// Shows menu 290 for the grid when the request is the grid's own; a request from the keyboard
// (the point -1, -1) shows it below the selected row.
void ShowMetadataGridMenu(CWnd* grid, WPARAM wParam, LPARAM lParam);
// The commands apply only to a JPEG or TIFF file.
BOOL MetadataCommandsApply(const CMetadataGridOwner* owner);
