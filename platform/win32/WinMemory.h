// The memory status of the system.
#pragma once

#include "platform/win32/WinTypes.h"

struct MEMORYSTATUSEX {
    DWORD dwLength;
    DWORD dwMemoryLoad;
    DWORDLONG ullTotalPhys;
    DWORDLONG ullAvailPhys;
    DWORDLONG ullTotalPageFile;
    DWORDLONG ullAvailPageFile;
    DWORDLONG ullTotalVirtual;
    DWORDLONG ullAvailVirtual;
    DWORDLONG ullAvailExtendedVirtual;
};

// Physical memory from /proc/meminfo ("MemAvailable" counts as available), limited by the
// memory limit of the process's control group where one is set. dwLength must be the
// structure's size (ERROR_INVALID_PARAMETER otherwise).
[[nodiscard]] BOOL GlobalMemoryStatusEx(MEMORYSTATUSEX* status);
