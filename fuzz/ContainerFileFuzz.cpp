// The container file on arbitrary bytes, held in memory. The header's and the table's CRCs are
// put right first, so that the inputs reach the folders and block chains behind them; then a
// few entries are opened, read, written and closed through the container stream.
#include "core/ContainerFile.h"
#include "core/ContainerStream.h"
#include "fuzz/FuzzSupport.h"
#include "platform/win32/Win32.h"

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

uint32_t Get32(const std::string& bytes, size_t at) {
    uint32_t v;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
}
void Put32(std::string& bytes, size_t at, uint32_t v) {
    std::memcpy(&bytes[at], &v, 4);
}

void Reseal(std::string& bytes) {
    if (bytes.size() < 2048)
        return;
    uint64_t tableBytes = 4ull * Get32(bytes, 184);
    if (2048 + tableBytes <= bytes.size())
        Put32(bytes, 192,
              static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(bytes.data() + 2048),
                                          static_cast<uInt>(tableBytes))));
    Put32(bytes, 168, 0);
    Put32(bytes, 168,
          static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), 2048)));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > FUZZ_MEMORY_FILE_BYTES)
        return 0;
    FuzzMemoryFile file;
    file.bytes.assign(reinterpret_cast<const char*>(data), size);
    Reseal(file.bytes);
    CContainerFile* container = nullptr;
    if (CContainerFile::Open(&container, FuzzMemoryFileIo(), &file, 1) != 0)
        return 0;
    {
        char buffer[4096];
        for (const char* name : {"a", "DIR\\b", "dir/c/d", "photo.pal"}) {
            CContainerStream reader(container);
            if (reader.Open(name, GENERIC_READ)) {
                // Results are not the target's concern: it looks for faults on every path.
                (void)reader.Seek(3, 0);
                (void)reader.Read(buffer, sizeof buffer);
                (void)reader.Seek(-100, 2);
                while (reader.Read(buffer, sizeof buffer) == sizeof buffer) {
                }
            }
        }
        CContainerStream writer(container);
        if (writer.Open("dir\\new", GENERIC_WRITE)) {
            std::memset(buffer, 0x5A, sizeof buffer);
            for (int i = 0; i < 5; i++)
                (void)writer.Write(buffer, sizeof buffer - 7 * i);
            (void)writer.Close();
        }
    }
    (void)CContainerFile::Release(&container);
    return 0;
}
