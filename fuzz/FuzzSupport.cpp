#include "fuzz/FuzzSupport.h"

#include "core/AppServices.h"
#include "core/MemoryByteStream.h"
#include "core/PagedRowBuffer.h"
#include "core/TempStorage.h"
#include "platform/win32/WinFile.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

void EnsureFuzzSwapStorage() {
    static CTempStorage* storage = [] {
        // Window sizes should not depend on the machine, and a hostile size must not make the
        // fuzzer allocate gigabytes for a window.
        SetAvailableMemoryOverride(256ull << 20);
        const char* tmp = std::getenv("TMPDIR");
        std::string path = std::string(tmp != nullptr ? tmp : "/tmp") + "/orvx-fuzz-" +
                           std::to_string(::getpid()) + ".tmp";
        auto* created = new CTempStorage;
        if (!created->Create(path.c_str(), 1)) {
            std::fprintf(stderr, "swap file %s: error %u\n", path.c_str(), created->lastError);
            std::abort();
        }
        SetAppTempStorage(created);
        return created;
    }();
    (void)storage;
}

bool OpenFuzzInput(CMemoryByteStream& input, const uint8_t* data, size_t size) {
    return size <= UINT32_MAX && input.Open("input", GENERIC_READ | GENERIC_WRITE) &&
           input.Write(data, static_cast<uint32_t>(size)) && input.Open("input", GENERIC_READ);
}
