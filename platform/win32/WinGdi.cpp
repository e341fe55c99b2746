/*
 * Keeps palettes as heap objects whose address is the handle, and records them in a table of live
 * objects. Creation copies the caller's entries and registers the object last; reading and
 * deleting look the handle up in that table before touching the object. One mutex guards the
 * table, and reading holds it through the copy so that a deletion on another thread cannot free
 * the entries midway.
 */
#include "platform/win32/WinGdi.h"

#include "platform/win32/WinError.h"

#include <algorithm>
#include <mutex>
#include <new>
#include <unordered_map>
#include <vector>

namespace {

// The base of every GDI object handed out; DeleteObject destroys any of them.
struct GdiObject {
    virtual ~GdiObject() = default;
};

// Live objects by handle value, so that a stale or foreign handle is answered with 6 and never
// followed.
std::mutex g_objectsLock;
// Allocated once and never destroyed, so lookups still work while other statics are torn down at
// exit. Callers hold g_objectsLock.
std::unordered_map<const void*, GdiObject*>& LiveObjects() {
    static auto* objects = new std::unordered_map<const void*, GdiObject*>;
    return *objects;
}

bool Register(const void* handle, GdiObject* object) {
    std::lock_guard<std::mutex> guard(g_objectsLock);
    try {
        LiveObjects().emplace(handle, object);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

} // namespace

struct GdiPaletteObject : GdiObject {
    std::vector<PALETTEENTRY> entries;
};

HPALETTE CreatePalette(const LOGPALETTE* palette) {
    if (palette == nullptr || palette->palVersion != 0x300 || palette->palNumEntries == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto* object = new (std::nothrow) GdiPaletteObject;
    if (object == nullptr) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    try {
        object->entries.assign(palette->palPalEntry, palette->palPalEntry + palette->palNumEntries);
    } catch (const std::bad_alloc&) {
        delete object;
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    if (!Register(object, object)) {
        delete object;
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    return object;
}

UINT GetPaletteEntries(HPALETTE palette, UINT start, UINT count, PALETTEENTRY* entries) {
    std::lock_guard<std::mutex> guard(g_objectsLock);
    if (palette == nullptr || LiveObjects().count(palette) == 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    const UINT size = static_cast<UINT>(palette->entries.size());
    if (entries == nullptr)
        return size;
    if (start >= size)
        return 0;
    // With 16 entries, start 10 and count 20, this copies min(20, 6) = 6. The subtraction cannot
    // wrap, because start is below size here.
    UINT n = std::min(count, size - start);
    std::copy_n(palette->entries.begin() + start, n, entries);
    return n;
}

BOOL DeleteObject(HGDIOBJ object) {
    GdiObject* found = nullptr;
    {
        // The entry leaves the table under the lock, so of two threads deleting one handle only
        // one finds it, and the delete can run after unlocking.
        std::lock_guard<std::mutex> guard(g_objectsLock);
        auto it = LiveObjects().find(object);
        if (it != LiveObjects().end()) {
            found = it->second;
            LiveObjects().erase(it);
        }
    }
    if (found == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    delete found;
    return TRUE;
}
