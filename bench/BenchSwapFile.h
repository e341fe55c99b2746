// The swap file of a benchmark that pages rows: made anew in $TMPDIR (else /tmp), as the
// program makes its own; the benchmark ends with a message when it cannot be had.
#pragma once

#include "BenchTiming.h"

#include "core/TempStorage.h"
#include "platform/win32/WinFile.h"

#include <cstdlib>
#include <string>

namespace bench {

inline void CreateSwapFile(CTempStorage& storage, const char* program) {
    const char* tmp = std::getenv("TMPDIR");
    const std::string folder = tmp != nullptr ? tmp : "/tmp";
    char path[MAX_PATH];
    if (!GetTempFileName(folder.c_str(), "orvx", 0, path))
        BenchFail(program, "no temporary name in " + folder);
    (void)DeleteFile(path); // Create makes it anew, exclusively
    if (!storage.Create(path, 1))
        BenchFail(program, std::string("swap file ") + path + ": error " +
                               std::to_string(storage.lastError));
}

} // namespace bench
