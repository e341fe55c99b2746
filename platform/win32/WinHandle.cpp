/*
 * Closes a handle through the virtual Close of the object it points at, then deletes that object
 * even when the close reported failure.
 */
#include "platform/win32/WinHandle.h"

#include "platform/win32/WinError.h"

BOOL CloseHandle(HANDLE handle) {
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    auto* object = static_cast<KernelObject*>(handle);
    BOOL ok = object->Close();
    delete object;
    return ok;
}

void HandleGuard::Reset(HANDLE handle) noexcept {
    HANDLE old = m_handle;
    m_handle = Normal(handle);
    if (old != nullptr)
        CloseHandle(old);
}
