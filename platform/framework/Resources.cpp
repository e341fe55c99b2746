/*
 * Loads icons and cursors from the resources by number and keeps track of the program's current
 * cursor. SetCursor records the handle and, while a window has the capture, mirrors it in Qt's
 * application-wide override cursor, which ReleaseCaptureCursor takes back.
 */
#include "platform/framework/WindowSystemPrivate.h"
#include "platform/win32/WinError.h"
#include "platform/win32/WinResource.h"

#include <QCursor>
#include <QGuiApplication>

namespace {

HCURSOR g_cursor = nullptr;
bool g_overrideShown = false;

bool IsIntResource(LPCSTR name) {
    // A resource name is either a string pointer or a number of at most 16 bits stored in the
    // pointer.
    return reinterpret_cast<uintptr_t>(name) <= 0xFFFF;
}

HICON LoadResourceIcon(HINSTANCE instance, LPCSTR name, bool cursor) {
    // Only numbered resources can be found here; a string name fails with an error code.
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

// While a window holds the capture the program's cursor is shown wherever the pointer is: an
// override cursor of the application, taken back with the capture or an empty cursor.
HCURSOR SetCursor(HCURSOR cursor) {
    HCURSOR previous = g_cursor;
    g_cursor = cursor;
    // Without a GUI application the handle is still remembered for GetCursor, but nothing is
    // shown.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr)
        return previous;
    if (cursor != nullptr && GetCapture() != nullptr) {
        QCursor shape = CursorFromIcon(cursor);
        // Qt keeps override cursors on a stack. Changing the top entry instead of pushing another
        // keeps one entry at most, so a single restore is enough.
        if (g_overrideShown)
            QGuiApplication::changeOverrideCursor(shape);
        else
            QGuiApplication::setOverrideCursor(shape);
        g_overrideShown = true;
    } else {
        ReleaseCaptureCursor();
    }
    return previous;
}

HCURSOR GetCursor() {
    return g_cursor;
}

void ReleaseCaptureCursor() {
    // Harmless to call repeatedly: without the flag a second call could pop an override cursor set
    // elsewhere.
    if (!g_overrideShown)
        return;
    g_overrideShown = false;
    QGuiApplication::restoreOverrideCursor();
}
