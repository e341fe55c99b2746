// The parts of the resource library, each in its own file, joined by the entry point.
#pragma once

#include "platform/win32/ResourceFormat.h"

const ResString* ResourceStrings(uint32_t* count);
const ResDialogTemplate* ResourceDialogs(uint32_t* count);
const ResMenu* ResourceMenus(uint32_t* count);
const ResAcceleratorTable* ResourceAccelerators(uint32_t* count);
const ResToolBar* ResourceToolBars(uint32_t* count);
// Pictures and sounds are drawn by code once, on first use.
const ResBlob* ResourceBitmaps(uint32_t* count);
const ResBlob* ResourceIcons(uint32_t* count);
const ResBlob* ResourceCursors(uint32_t* count);
const ResBlob* ResourceSounds(uint32_t* count);
const ResBlob* ResourcePalettes(uint32_t* count);
