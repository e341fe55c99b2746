// Kernel objects behind HANDLE values, and CloseHandle.
#pragma once

#include "platform/win32/WinTypes.h"

// Every HANDLE the layer hands out points at one of these; CloseHandle releases it.
struct KernelObject {
    virtual ~KernelObject() = default;
    // Releases the system resource; returns FALSE with the last error set when that failed.
    virtual BOOL Close() = 0;
};

BOOL CloseHandle(HANDLE handle);
