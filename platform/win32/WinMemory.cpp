/*
 * Answers how much physical memory this process may use. The figures come from /proc/meminfo, or
 * from sysinfo when that file cannot be opened or lacks either line, and are then lowered to the
 * control group's limit where that is smaller. The page-file fields repeat the physical ones, and
 * the virtual sizes are a fixed value.
 */
#include "platform/win32/WinMemory.h"

#include "platform/win32/WinError.h"

#include <cstdio>
#include <cstring>
#include <sys/sysinfo.h>

namespace {

// One of the outputs may already be written when this returns false, so the caller's fallback
// replaces both.
bool ReadMeminfo(DWORDLONG& total, DWORDLONG& available) {
    FILE* file = std::fopen("/proc/meminfo", "re");
    if (file == nullptr)
        return false;
    char line[256];
    bool haveTotal = false, haveAvailable = false;
    while (std::fgets(line, sizeof line, file) != nullptr) {
        unsigned long long kib;
        if (std::sscanf(line, "MemTotal: %llu kB", &kib) == 1) {
            total = kib * 1024;
            haveTotal = true;
        } else if (std::sscanf(line, "MemAvailable: %llu kB", &kib) == 1) {
            available = kib * 1024;
            haveAvailable = true;
        }
    }
    std::fclose(file);
    return haveTotal && haveAvailable;
}

bool ReadNumberFile(const char* path, DWORDLONG& value) {
    FILE* file = std::fopen(path, "re");
    if (file == nullptr)
        return false;
    unsigned long long number;
    bool ok = std::fscanf(file, "%llu", &number) == 1;
    std::fclose(file);
    if (ok)
        value = number;
    return ok;
}

} // namespace

BOOL GlobalMemoryStatusEx(MEMORYSTATUSEX* status) {
    if (status == nullptr || status->dwLength != sizeof(MEMORYSTATUSEX)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    DWORDLONG total = 0, available = 0;
    if (!ReadMeminfo(total, available)) {
        struct sysinfo info;
        if (::sysinfo(&info) != 0) {
            SetLastErrorFromErrno();
            return FALSE;
        }
        total = static_cast<DWORDLONG>(info.totalram) * info.mem_unit;
        available = static_cast<DWORDLONG>(info.freeram + info.bufferram) * info.mem_unit;
    }
    // A control group's limit ("max" reads as no number) caps what this process can use.
    DWORDLONG limit = 0, used = 0;
    if (ReadNumberFile("/sys/fs/cgroup/memory.max", limit) && limit < total) {
        ReadNumberFile("/sys/fs/cgroup/memory.current", used);
        total = limit;
        // With a limit of 4 GiB and 3 GiB used, room is 1 GiB; usage at or above the limit gives 0
        // instead of wrapping. If the usage cannot be read, used stays 0 and room is the whole
        // limit.
        DWORDLONG room = used < limit ? limit - used : 0;
        if (room < available)
            available = room;
    }
    // Clears everything after the leading dwLength, which the caller filled in, so this must come
    // before the fields are set.
    std::memset(reinterpret_cast<char*>(status) + sizeof(DWORD), 0,
                sizeof(MEMORYSTATUSEX) - sizeof(DWORD));
    status->ullTotalPhys = total;
    status->ullAvailPhys = available;
    // 1 GiB available of 4 GiB gives 100 - 25 = 75; the test avoids dividing by a zero total.
    status->dwMemoryLoad = total ? static_cast<DWORD>(100 - available * 100 / total) : 0;
    status->ullTotalPageFile = total;
    status->ullAvailPageFile = available;
    status->ullTotalVirtual = 0x7FFFFFFFFFFFull;
    status->ullAvailVirtual = 0x7FFFFFFFFFFFull;
    return TRUE;
}
