// The palette file readers on arbitrary bytes: the input is written to a file and read as a RIFF
// palette and as a colour table; what was read is saved in the other form beside it.
#include "formats/palette/PaletteFiles.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

const std::string& ScratchFile() {
    static const std::string path = [] {
        const char* folder = std::getenv("TMPDIR");
        return std::string(folder != nullptr ? folder : "/tmp") + "/palette-fuzz-" +
               std::to_string(getpid());
    }();
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& path = ScratchFile();
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    const std::string saved = path + ".saved";
    RGBQUAD entries[256];
    int32_t count = 256;
    if (ReadRiffPaletteFile(entries, &count, path.c_str()) == 0)
        // Results are not the target's concern: it looks for faults on every path.
        (void)WriteActPaletteFile(saved.c_str(), entries, count);
    count = 256;
    if (ReadActPaletteFile(entries, &count, path.c_str()) == 0)
        (void)WriteRiffPaletteFile(saved.c_str(), entries, count);
    std::remove(path.c_str());
    std::remove(saved.c_str());
    return 0;
}
