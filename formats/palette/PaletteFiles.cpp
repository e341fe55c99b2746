/*
 * Converts palettes between arrays of RGBQUAD and three byte layouts. Each reader first proves
 * that the source really holds the number of entries it declares, then hands the raw bytes to
 * StoreEntries, which alone deals with the caller's count and the change of colour order. The file
 * writers go the other way: they build the complete file image in memory and pass it to
 * WriteWholeFile in one piece. Nothing is shared between calls, so a caller may ask for the count
 * first and call again with a buffer.
 */
#include "formats/palette/PaletteFiles.h"

#include "core/ErrorCodes.h"
#include "core/FileByteStream.h"
#include "core/ScopeGuard.h"
#include "formats/StreamBytes.h"
#include "platform/win32/WinError.h"
#include "platform/win32/WinFile.h"
#include "platform/win32/WinHandle.h"
#include "platform/win32/WinResource.h"

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// Five four-byte fields: "RIFF", the RIFF size, "PAL ", "data" and the data size.
constexpr uint32_t RIFF_HEADER_BYTES = 20;
constexpr uint16_t PALETTE_VERSION = 0x0300;
constexpr uint32_t ACT_TABLE_BYTES = 768;
// The 768-byte table plus a two-byte count and a two-byte transparent index.
constexpr uint32_t ACT_FILE_BYTES = 772;
// The count field of RIFF palettes and palette resources is 16 bits wide.
constexpr int32_t MAX_RIFF_ENTRIES = 0xFFFF;

HANDLE OpenForReading(const char* fileName) {
    return CreateFile(fileName, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                      FILE_ATTRIBUTE_NORMAL, nullptr);
}

// The source's entries (red, green, blue, then stride - 3 further bytes each) into the caller's
// RGBQUADs, as the readers' contract says.
void StoreEntries(const uint8_t* source, int32_t stride, int32_t held, RGBQUAD* entries,
                  int32_t* count) {
    // The count is output only here, so its incoming value does not matter and may be
    // uninitialised.
    if (entries == nullptr) {
        *count = held;
        return;
    }
    // A negative capacity counts as 0. With room for 16 and 256 held, 16 are copied; with room for
    // 256 and 16 held, also 16, and the rest of the caller's array stays untouched.
    const int32_t copied = *count < 0 ? 0 : *count < held ? *count : held;
    for (int32_t i = 0; i < copied; i++, source += stride)
        entries[i] = RGBQUAD{source[2], source[1], source[0], 0};
    *count = copied;
}

// Reads exactly count bytes; false on a failure or a short read.
bool ReadWhole(HANDLE file, void* buffer, uint32_t count) {
    // ReadFile also succeeds when it meets the end of the file early, so the byte count has to be
    // compared as well.
    DWORD got = 0;
    return ReadFile(file, buffer, count, &got, nullptr) && got == count;
}

// Writes the bytes as the whole new content of the file. The stream writes a temporary file
// and puts it in place only on a successful close, so a failed save leaves no partial file and
// an existing file as it was.
[[nodiscard]] uint32_t WriteWholeFile(const char* fileName, const uint8_t* bytes, uint32_t count) {
    CFileByteStream stream;
    if (!stream.Open(fileName, GENERIC_WRITE))
        return stream.error;
    if (!stream.Write(bytes, count)) {
        // Saved first, because closing the stream may change its error field.
        uint32_t code = stream.error;
        (void)stream.CloseAndDelete(); // the write's failure is the one to report
        return code;
    }
    // The new file only takes its place during Close, so a failure here is a failed save even
    // though all bytes were written.
    return stream.Close() ? 0 : stream.error;
}

} // namespace

uint32_t ReadRiffPaletteFile(RGBQUAD* entries, int32_t* count, const char* fileName) {
    if (count == nullptr || fileName == nullptr)
        return ERROR_INVALID_PARAMETER;
    const HandleGuard owner(OpenForReading(fileName));
    if (!owner.Valid())
        return GetLastError();
    const HANDLE file = owner.Get();
    uint8_t header[RIFF_HEADER_BYTES];
    if (!ReadWhole(file, header, RIFF_HEADER_BYTES) || std::memcmp(header, "RIFF", 4) ||
        std::memcmp(header + 8, "PAL ", 4) || std::memcmp(header + 12, "data", 4))
        return ERR_PALETTE_FORMAT;
    const uint32_t dataSize = LoadLe32(header + 16);
    // The RIFF size counts "PAL ", "data", the data size field and the data, hence 12 more: 16
    // colours give a data size of 68 and a RIFF size of 80. The sum is made in 64 bits so that a
    // huge data size cannot wrap round and match. At least 4 bytes are needed for the version and
    // count read below.
    if (static_cast<uint64_t>(LoadLe32(header + 4)) != uint64_t{dataSize} + 12 || dataSize < 4)
        return ERR_PALETTE_FORMAT;
    // A data chunk larger than the file could not be read whole: it is not allocated.
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file, &size) ||
        size.QuadPart - RIFF_HEADER_BYTES < static_cast<int64_t>(dataSize))
        return ERR_BAD_CHUNK;
    std::unique_ptr<uint8_t, FreeDeleter> data(static_cast<uint8_t*>(std::malloc(dataSize)));
    if (!data)
        return ERROR_NOT_ENOUGH_MEMORY;
    if (!ReadWhole(file, data.get(), dataSize))
        return ERR_BAD_CHUNK;
    // The version word in front of the count is not checked. Bytes after the last declared entry
    // are allowed; too few are an error. The largest count, 65535, needs 262144 bytes, so the sum
    // cannot overflow.
    const int32_t held = LoadLe16(data.get() + 2);
    if (dataSize < 4 + 4 * static_cast<uint32_t>(held))
        return ERR_BAD_CHUNK;
    StoreEntries(data.get() + 4, 4, held, entries, count);
    return 0;
}

uint32_t WriteRiffPaletteFile(const char* fileName, const RGBQUAD* entries, int32_t count) {
    if (fileName == nullptr || entries == nullptr || count > MAX_RIFF_ENTRIES)
        return ERROR_INVALID_PARAMETER;
    // Succeeds without opening the file, so an existing one stays as it is.
    if (count <= 0)
        return 0;
    // Two colours give a data size of 12, a file of 32 bytes and a RIFF size field of 24.
    const uint32_t dataSize = 4 + 4 * static_cast<uint32_t>(count);
    const uint32_t fileSize = RIFF_HEADER_BYTES + dataSize;
    std::unique_ptr<uint8_t, FreeDeleter> buffer(static_cast<uint8_t*>(std::malloc(fileSize)));
    if (!buffer)
        return ERROR_NOT_ENOUGH_MEMORY;
    uint8_t* bytes = buffer.get();
    std::memcpy(bytes, "RIFF", 4);
    StoreLe32(bytes + 4, dataSize + 12);
    std::memcpy(bytes + 8, "PAL data", 8);
    StoreLe32(bytes + 16, dataSize);
    StoreLe16(bytes + 20, PALETTE_VERSION);
    StoreLe16(bytes + 22, count);
    for (int32_t i = 0; i < count; i++) {
        // Entries start after the 20-byte header and the 4 bytes of version and count.
        uint8_t* out = bytes + 24 + 4 * i;
        out[0] = entries[i].rgbRed;
        out[1] = entries[i].rgbGreen;
        out[2] = entries[i].rgbBlue;
        out[3] = 0;
    }
    return WriteWholeFile(fileName, bytes, fileSize);
}

uint32_t ReadActPaletteFile(RGBQUAD* entries, int32_t* count, const char* fileName) {
    if (count == nullptr || fileName == nullptr)
        return ERROR_INVALID_PARAMETER;
    const HandleGuard owner(OpenForReading(fileName));
    if (!owner.Valid())
        return GetLastError();
    const HANDLE file = owner.Get();
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file, &size) || size.QuadPart < ACT_TABLE_BYTES)
        return ERR_PALETTE_FORMAT;
    // Sizes of 768 to 771 bytes are read as a bare table; from 772 on the count is read too, and
    // anything behind it is ignored.
    const uint32_t toRead = size.QuadPart >= ACT_FILE_BYTES ? ACT_FILE_BYTES : ACT_TABLE_BYTES;
    uint8_t table[ACT_FILE_BYTES];
    if (!ReadWhole(file, table, toRead))
        return ERR_PALETTE_FORMAT;
    int32_t held = 256;
    if (toRead == ACT_FILE_BYTES) {
        // Big-endian, unlike the RIFF count. More than 256 is refused because StoreEntries would
        // run past the table; 0 is accepted and yields no entries.
        held = LoadBe16(table + 768);
        if (held > 256)
            return ERR_PALETTE_FORMAT;
    }
    StoreEntries(table, 3, held, entries, count);
    return 0;
}

uint32_t WriteActPaletteFile(const char* fileName, const RGBQUAD* entries, int32_t count) {
    if (fileName == nullptr || entries == nullptr)
        return ERROR_INVALID_PARAMETER;
    if (count < 1)
        return 0;
    // The caller's array must hold 256 entries for any count above 255; entries beyond those are
    // dropped.
    if (count > 255)
        count = 256;
    // Zeroed so that the slots behind the last entry are written as black.
    uint8_t table[ACT_FILE_BYTES] = {};
    for (int32_t i = 0; i < count; i++) {
        table[3 * i] = entries[i].rgbRed;
        table[3 * i + 1] = entries[i].rgbGreen;
        table[3 * i + 2] = entries[i].rgbBlue;
    }
    StoreBe16(table + 768, count);
    table[770] = table[771] = 0xFF;
    // A full table goes out without its last four bytes, and ReadActPaletteFile takes such a file
    // as 256 entries. With 255 or fewer the count must be stored, or the black filler would be
    // read back as colours.
    return WriteWholeFile(fileName, table, count == 256 ? ACT_TABLE_BYTES : ACT_FILE_BYTES);
}

uint32_t LoadPaletteResource(RGBQUAD* entries, int32_t* count, UINT resourceId) {
    if (count == nullptr || resourceId == 0)
        return ERROR_INVALID_PARAMETER;
    const ResBlob* blob = FindBlobResource(GetResourceModule(), RES_PALETTE, resourceId);
    if (blob == nullptr)
        return GetLastError();
    if (blob->size < 4)
        return ERR_PALETTE_TRUNCATED;
    // The resource has the layout of a RIFF data chunk without the header: two bytes that are
    // skipped, the count, then four bytes per entry. The declared count is held against the blob's
    // size before any entry is read.
    const int32_t held = LoadLe16(blob->data + 2);
    if (blob->size < 4 + 4 * static_cast<uint32_t>(held))
        return ERR_PALETTE_TRUNCATED;
    StoreEntries(blob->data + 4, 4, held, entries, count);
    return 0;
}
