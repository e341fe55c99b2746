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

struct MemoryFile {
    std::string bytes;
    size_t position = 0;
};

constexpr size_t MAX_FILE_BYTES = 16u << 20;

uint32_t MemoryClose(void*) {
    return 0;
}
uint32_t MemoryRead(void* buffer, uint32_t count, void* handle) {
    auto* file = static_cast<MemoryFile*>(handle);
    if (file->position > file->bytes.size() || file->bytes.size() - file->position < count)
        return ERROR_HANDLE_EOF;
    std::memcpy(buffer, file->bytes.data() + file->position, count);
    file->position += count;
    return 0;
}
uint32_t MemoryWrite(const void* buffer, uint32_t count, void* handle) {
    auto* file = static_cast<MemoryFile*>(handle);
    if (file->position + count > MAX_FILE_BYTES)
        return ERROR_DISK_FULL;
    if (file->bytes.size() < file->position + count)
        file->bytes.resize(file->position + count);
    std::memcpy(&file->bytes[file->position], buffer, count);
    file->position += count;
    return 0;
}
uint32_t MemorySeek(uint32_t low, int32_t high, uint32_t origin, void* handle) {
    auto* file = static_cast<MemoryFile*>(handle);
    int64_t offset =
        static_cast<int64_t>(static_cast<uint64_t>(static_cast<uint32_t>(high)) << 32 | low);
    if (origin != FILE_BEGIN || offset < 0)
        return ERROR_INVALID_PARAMETER;
    file->position = static_cast<size_t>(offset);
    return 0;
}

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
    if (size > MAX_FILE_BYTES)
        return 0;
    MemoryFile file;
    file.bytes.assign(reinterpret_cast<const char*>(data), size);
    Reseal(file.bytes);
    const ContainerIo io = {MemoryClose, MemoryRead, MemoryWrite, MemorySeek};
    CContainerFile* container = nullptr;
    if (CContainerFile::Open(&container, io, &file, 1) != 0)
        return 0;
    {
        char buffer[4096];
        for (const char* name : {"a", "DIR\\b", "dir/c/d", "photo.pal"}) {
            CContainerStream reader(container);
            if (reader.Open(name, GENERIC_READ)) {
                reader.Seek(3, 0);
                reader.Read(buffer, sizeof buffer);
                reader.Seek(-100, 2);
                while (reader.Read(buffer, sizeof buffer) == sizeof buffer) {
                }
            }
        }
        CContainerStream writer(container);
        if (writer.Open("dir\\new", GENERIC_WRITE)) {
            std::memset(buffer, 0x5A, sizeof buffer);
            for (int i = 0; i < 5; i++)
                writer.Write(buffer, sizeof buffer - 7 * i);
            writer.Close();
        }
    }
    CContainerFile::Release(&container);
    return 0;
}
