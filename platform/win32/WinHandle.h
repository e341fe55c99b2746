// Kernel objects behind HANDLE values, CloseHandle, and the guard that owns a handle.
#pragma once

#include "platform/win32/WinTypes.h"

// Every HANDLE the layer hands out points at one of these; CloseHandle releases it.
struct KernelObject {
    virtual ~KernelObject() = default;
    // Releases the system resource; returns FALSE with the last error set when that failed.
    virtual BOOL Close() = 0;
};

BOOL CloseHandle(HANDLE handle);

// Owns a handle (a file, a folder, an event, a thread) and closes it when it goes, so that every
// early return releases it. The functions that make handles answer null or INVALID_HANDLE_VALUE
// on failure: the guard takes either as none held, which it shows as null.
class HandleGuard {
public:
    HandleGuard() noexcept = default;
    explicit HandleGuard(HANDLE handle) noexcept : m_handle(Normal(handle)) {}
    HandleGuard(HandleGuard&& other) noexcept : m_handle(other.Release()) {}
    HandleGuard& operator=(HandleGuard&& other) noexcept {
        if (this != &other)
            Reset(other.Release());
        return *this;
    }
    HandleGuard(const HandleGuard&) = delete;
    HandleGuard& operator=(const HandleGuard&) = delete;
    // A failed close here is not reported: a handle whose close can say something (a file
    // written through it) is closed with Close, which answers it.
    ~HandleGuard() { Reset(); }

    HANDLE Get() const noexcept { return m_handle; }
    bool Valid() const noexcept { return m_handle != nullptr; }
    // Hands the handle over without closing it.
    HANDLE Release() noexcept {
        HANDLE handle = m_handle;
        m_handle = nullptr;
        return handle;
    }
    // Closes the handle held, if any, and takes the one given.
    void Reset(HANDLE handle = nullptr) noexcept;
    // Closes now and answers what CloseHandle answered: a write error the system reports only
    // when a file closes must reach the caller.
    [[nodiscard]] BOOL Close() noexcept { return CloseHandle(Release()); }

private:
    static HANDLE Normal(HANDLE handle) noexcept {
        return handle == INVALID_HANDLE_VALUE ? nullptr : handle;
    }

    HANDLE m_handle = nullptr;
};
