/*
 * Looks up strings, dialogs, menus and other resources by number in the tables of a loaded module.
 * Each lookup asks the module for its table through an exported function and then scans one array,
 * so nothing is cached here. The pointers returned lead into the module's own tables and are not
 * for the caller to free. A missing table and a missing id set different last errors.
 */
#include "platform/win32/WinResource.h"

#include "platform/win32/WinError.h"

#include <atomic>
#include <cstring>

namespace {

// Atomic, so it can be set and read on different threads without a lock. The lookups below do not
// fall back on it; callers pass the module themselves.
std::atomic<HINSTANCE> g_resourceModule{nullptr};

// Serves every table whose entries have an id. The scan is linear, and with duplicate ids the
// first entry wins.
template <typename T> const T* FindById(const T* entries, uint32_t count, UINT id) {
    for (uint32_t i = 0; i < count; ++i)
        if (entries[i].id == id)
            return &entries[i];
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
}

} // namespace

HINSTANCE GetResourceModule() {
    return g_resourceModule.load();
}

void SetResourceModule(HINSTANCE module) {
    g_resourceModule.store(module);
}

const ResourceTable* GetResourceTable(HINSTANCE module) {
    if (module == nullptr) {
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return nullptr;
    }
    auto entry =
        reinterpret_cast<OrvxGetResourceTableFn>(GetProcAddress(module, ORVX_RESOURCE_ENTRY_POINT));
    // The version this code was built for is handed over, and the module answers null if it cannot
    // serve it.
    const ResourceTable* table = entry != nullptr ? entry(RESOURCE_TABLE_VERSION) : nullptr;
    if (table == nullptr)
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return table;
}

const char* FindStringResource(HINSTANCE module, UINT id) {
    const ResourceTable* table = GetResourceTable(module);
    if (table == nullptr)
        return nullptr;
    const ResString* entry = FindById(table->strings, table->stringCount, id);
    return entry != nullptr ? entry->text : nullptr;
}

int LoadString(HINSTANCE module, UINT id, LPSTR buffer, int bufferMax) {
    // No terminator can be written here, so the buffer is left alone.
    if (buffer == nullptr || bufferMax <= 0)
        return 0;
    buffer[0] = '\0';
    const char* text = FindStringResource(module, id);
    if (text == nullptr)
        return 0;
    size_t length = std::strlen(text);
    // text[length] is the first byte left out; while it is a continuation byte, the cut moves
    // back. For "aé" (61 C3 A9) and bufferMax 3, length starts at 2, byte A9 moves it to 1, C3
    // stops it, and "a" is copied.
    if (length > static_cast<size_t>(bufferMax - 1)) {
        length = static_cast<size_t>(bufferMax - 1);
        // Never end inside a multi-byte character.
        while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80)
            --length;
    }
    std::memcpy(buffer, text, length);
    buffer[length] = '\0';
    return static_cast<int>(length);
}

const ResDialogTemplate* FindDialogResource(HINSTANCE module, UINT id) {
    const ResourceTable* table = GetResourceTable(module);
    return table != nullptr ? FindById(table->dialogs, table->dialogCount, id) : nullptr;
}

const ResMenu* FindMenuResource(HINSTANCE module, UINT id) {
    const ResourceTable* table = GetResourceTable(module);
    return table != nullptr ? FindById(table->menus, table->menuCount, id) : nullptr;
}

const ResAcceleratorTable* FindAcceleratorResource(HINSTANCE module, UINT id) {
    const ResourceTable* table = GetResourceTable(module);
    return table != nullptr ? FindById(table->accelerators, table->acceleratorCount, id) : nullptr;
}

const ResToolBar* FindToolBarResource(HINSTANCE module, UINT id) {
    const ResourceTable* table = GetResourceTable(module);
    return table != nullptr ? FindById(table->toolBars, table->toolBarCount, id) : nullptr;
}

const ResBlob* FindBlobResource(HINSTANCE module, ResBlobKind kind, UINT id) {
    const ResourceTable* table = GetResourceTable(module);
    if (table == nullptr)
        return nullptr;
    // All kinds share one record type, so kind only selects which array is searched.
    switch (kind) {
    case RES_BITMAP:
        return FindById(table->bitmaps, table->bitmapCount, id);
    case RES_ICON:
        return FindById(table->icons, table->iconCount, id);
    case RES_CURSOR:
        return FindById(table->cursors, table->cursorCount, id);
    case RES_SOUND:
        return FindById(table->sounds, table->soundCount, id);
    case RES_PALETTE:
        return FindById(table->palettes, table->paletteCount, id);
    }
    return nullptr;
}
