#include "platform/framework/WindowSystem.h"
#include "platform/win32/WinError.h"
#include "platform/win32/WinResource.h"

namespace {

HCURSOR g_cursor = nullptr;

bool IsIntResource(LPCSTR name) {
    return reinterpret_cast<uintptr_t>(name) <= 0xFFFF;
}

HICON LoadResourceIcon(HINSTANCE instance, LPCSTR name, bool cursor) {
    if (!IsIntResource(name)) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    UINT id = static_cast<UINT>(reinterpret_cast<uintptr_t>(name));
    const ResBlob* blob = FindBlobResource(instance, cursor ? RES_CURSOR : RES_ICON, id);
    if (blob == nullptr)
        return nullptr;
    HICON icon = IconFromResourceBlob(blob->data, blob->size, cursor);
    if (icon == nullptr)
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return icon;
}

} // namespace

HICON LoadIcon(HINSTANCE instance, LPCSTR name) {
    return LoadResourceIcon(instance, name, false);
}

HCURSOR LoadCursor(HINSTANCE instance, LPCSTR name) {
    if (instance == nullptr)
        return SharedSystemCursor(name);
    return LoadResourceIcon(instance, name, true);
}

HCURSOR SetCursor(HCURSOR cursor) {
    HCURSOR previous = g_cursor;
    g_cursor = cursor;
    return previous;
}
