// Detection of any content under any of a few names, from a position inside the stream; the
// stream must come back to that position whatever the content.
#include "core/MemoryByteStream.h"
#include "formats/FileTypeDetection.h"
#include "fuzz/FuzzSupport.h"
#include "platform/win32/WinFile.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    EnsureFuzzSwapStorage();
    if (size < 2)
        return 0;
    static const char* const kNames[] = {nullptr,    "a.tga", "clip.mpg",  "photo.jpg",
                                         "scan.tif", "x.TXT", "a.b/noext", "disc.iso"};
    const char* name = kNames[data[0] % (sizeof kNames / sizeof kNames[0])];
    size_t lead = data[1] % 17;
    data += 2;
    size -= 2;

    CMemoryByteStream stream;
    if (!stream.Open(name, GENERIC_READ | GENERIC_WRITE))
        return 0;
    std::string all(lead, '\0');
    all.append(reinterpret_cast<const char*>(data), size);
    if (!all.empty() && !stream.Write(all.data(), static_cast<uint32_t>(all.size())))
        return 0;
    // Results are not the target's concern: it looks for faults on every path.
    (void)stream.Seek(static_cast<int64_t>(lead), 0);
    DetectFileType(&stream);
    if (stream.Tell() != static_cast<int64_t>(lead)) {
        std::fprintf(stderr, "position %lld after detection, %zu before\n",
                     static_cast<long long>(stream.Tell()), lead);
        std::abort();
    }

    std::string extension(reinterpret_cast<const char*>(data), size < 8 ? size : 8);
    GetFileTypeFromExtension(extension.c_str(), nullptr);
    GetFileTypeFromExtension(extension.c_str(), data);
    return 0;
}
