// The compiled-help reader and its storage on arbitrary bytes: the file is opened from memory
// with its tables and contents, the first internal files are decompressed, and the contents
// tree and the topic addresses are worked out. Every entry read must be no longer than its
// directory entry says.
#include "core/AnsiText.h"
#include "core/MemoryByteStream.h"
#include "fuzz/FuzzSupport.h"
#include "platform/win32/Win32.h"
#include "viewers/ChmFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CMemoryByteStream input;
    if (!OpenFuzzInput(input, data, size))
        return 0;
    CChmFile file;
    if (FAILED(file.OpenOnStream(&input, "/help/fuzz.chm")) || file.Storage() == nullptr)
        return 0;
    file.GetContentsFileName();

    const std::vector<std::string> names = file.Storage()->InternalFileNames();
    for (size_t i = 0; i < names.size() && i < 64; ++i) {
        WCHAR* wide = AnsiToWide(names[i].c_str());
        if (wide == nullptr)
            continue;
        int64_t stated = 0, read = 0;
        uint8_t* bytes = nullptr;
        if (SUCCEEDED(ReadChmInternalFile(file.Storage(), wide, nullptr, &stated)) &&
            SUCCEEDED(ReadChmInternalFile(file.Storage(), wide, &bytes, &read)) && read > stated)
            __builtin_trap();
        std::free(bytes);
        std::free(wide);
    }

    std::vector<ChmTreeLink> links;
    if (file.Contents() != nullptr && ComputeContentsTree(file.Contents(), &links)) {
        for (size_t i = 0; i < links.size(); ++i) {
            if (links[i].parent >= static_cast<int32_t>(i))
                __builtin_trap(); // a parent always comes before its children
            const auto* entry = static_cast<const ChmTocEntry*>(
                RecordArrayAt(file.Contents(), static_cast<int32_t>(i)));
            std::string address;
            // Results are not the target's concern: it looks for faults on every path.
            (void)BuildChmTopicAddress(file.Path(), entry->local, &address);
        }
    }
    return 0;
}
