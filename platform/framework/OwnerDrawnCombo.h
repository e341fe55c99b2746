// The entries of an owner-drawn combo box as pictures: the owner's drawing of each entry is
// kept as the entry's picture, which the box shows in its list and in its closed face.
#pragma once

#include "platform/framework/WinUser.h"

// Asks the drawer for each entry at width x height and shows the result; FALSE when the window
// is no combo box.
typedef void (*ComboEntryDrawFn)(void* drawer, DRAWITEMSTRUCT* draw);
BOOL RenderComboEntries(HWND combo, int width, int height, ComboEntryDrawFn draw, void* drawer);
