// The one exported function of the resource library.
#include "resources/ResourceLibrary.h"

namespace {

// Each part gets the address of its own count, so a pointer and its count are set by the same
// call.
ResourceTable BuildTable() {
    ResourceTable table = {};
    table.version = RESOURCE_TABLE_VERSION;
    table.strings = ResourceStrings(&table.stringCount);
    table.dialogs = ResourceDialogs(&table.dialogCount);
    table.menus = ResourceMenus(&table.menuCount);
    table.accelerators = ResourceAccelerators(&table.acceleratorCount);
    table.toolBars = ResourceToolBars(&table.toolBarCount);
    table.bitmaps = ResourceBitmaps(&table.bitmapCount);
    table.icons = ResourceIcons(&table.iconCount);
    table.cursors = ResourceCursors(&table.cursorCount);
    table.sounds = ResourceSounds(&table.soundCount);
    table.palettes = ResourcePalettes(&table.paletteCount);
    return table;
}

} // namespace

extern "C" __attribute__((visibility("default"))) const ResourceTable*
OrvxGetResourceTable(uint32_t version) {
    // Only an exact match gets a table, so a caller built for another layout sees null instead.
    if (version != RESOURCE_TABLE_VERSION)
        return nullptr;
    // Built on the first matching call; later calls return the same address, which the caller must
    // not free.
    static const ResourceTable table = BuildTable();
    return &table;
}
