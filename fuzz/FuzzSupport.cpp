#include "fuzz/FuzzSupport.h"

#include "core/AppServices.h"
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
