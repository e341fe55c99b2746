#include "formats/pcx/DcxDirectory.h"

#include "core/ByteOrder.h"
#include "core/ByteStream.h"
#include "core/ErrorCodes.h"
#include "formats/BufferedBytes.h"
#include "platform/win32/WinError.h"

#include <cstdlib>

uint32_t ReadDcxDirectory(DcxDirectory* directory, CByteStream* stream) {
    directory->fileLength = stream->GetLength64();
    directory->offsets = nullptr;
    directory->count = 0;
    uint32_t magic = stream->ReadUInt32(BYTE_ORDER_LITTLE);
    if (stream->error != 0)
        return stream->error;
    if (magic != DCX_MAGIC)
        return ERR_PCX_BAD_HEADER;
    auto* offsets = static_cast<uint32_t*>(std::malloc(DCX_MAX_PAGES * sizeof(uint32_t)));
    if (offsets == nullptr)
        return ERROR_NOT_ENOUGH_MEMORY;
    int32_t count = 0;
    {
        BufferedByteReader input(stream);
        while (count < DCX_MAX_PAGES) {
            uint8_t bytes[4];
            for (uint8_t& byte : bytes) {
                if (!input.Next(byte)) {
                    std::free(offsets);
                    return input.Error();
                }
            }
            uint32_t offset = LoadLe32(bytes);
            if (offset == 0)
                break;
            offsets[count++] = offset;
        }
    }
    directory->offsets = offsets;
    directory->count = count;
    return 0;
}

void FreeDcxDirectory(DcxDirectory* directory) {
    if (directory == nullptr)
        return;
    std::free(directory->offsets);
    directory->offsets = nullptr;
    directory->count = 0;
}
