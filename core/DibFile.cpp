/*
 * Writes a packed DIB from global memory as a BMP file by putting a 14-byte file header in front
 * of the block's own bytes. A guard object holds the block locked for the whole call, so each
 * return path unlocks it. The DIB header is first turned into three sizes (header, colour table,
 * pixels), and their sum is checked against the block before a file is opened. If a write or the
 * close fails, the new file is discarded and the first error code returned.
 */
#include "core/DibFile.h"

#include "core/CheckedMath.h"
#include "core/DibImage.h"
#include "core/ErrorCodes.h"
#include "core/FileByteStream.h"
#include "platform/win32/WinError.h"
#include "platform/win32/WinFile.h"

#include <cstring>

namespace {

class LockedDibFile {
public:
    explicit LockedDibFile(HGLOBAL dib)
        : m_dib(dib), m_bytes(static_cast<uint8_t*>(GlobalLock(dib))) {}
    // A failed lock added nothing to the lock count, so unlocking then would unbalance it.
    ~LockedDibFile() {
        if (m_bytes != nullptr)
            GlobalUnlock(m_dib);
    }
    LockedDibFile(const LockedDibFile&) = delete;
    LockedDibFile& operator=(const LockedDibFile&) = delete;
    uint8_t* Bytes() const { return m_bytes; }

private:
    HGLOBAL m_dib;
    uint8_t* m_bytes;
};

// Rows are padded to 4 bytes: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 * 4 = 16 bytes.
int64_t RowBytes(int64_t width, int64_t bits) {
    return (width * bits + 31) / 32 * 4;
}

} // namespace

uint32_t SaveDibAsBmpFile(HGLOBAL dib, const char* path) {
    return SaveDibAsBmpFile(dib, path, BmpTarget::Replace);
}

uint32_t SaveDibAsBmpFile(HGLOBAL dib, const char* path, BmpTarget target) {
    if (dib == nullptr || path == nullptr)
        return ERROR_INVALID_PARAMETER;
    LockedDibFile lock(dib);
    uint8_t* bytes = lock.Bytes();
    if (bytes == nullptr)
        return GetLastError() != 0 ? GetLastError() : ERROR_INVALID_PARAMETER;
    const int64_t blockBytes = static_cast<int64_t>(GlobalSize(dib));
    if (blockBytes < 4)
        return ERR_GENERAL;
    uint32_t headerBytes;
    std::memcpy(&headerBytes, bytes, 4);
    int64_t tableBytes = 0;
    int64_t pixelBytes = 0;
    if (headerBytes == sizeof(BITMAPINFOHEADER) && blockBytes >= 40) {
        auto* header = reinterpret_cast<BITMAPINFOHEADER*>(bytes);
        const int64_t entries = GetDibColorCount(header);
        if (entries < 0)
            return ERR_BMP_BAD_LAYOUT;
        // The masks of BI_BITFIELDS follow the header but are not part of biSize, so they count as
        // table bytes.
        tableBytes = 4 * entries + (header->biCompression == BI_BITFIELDS ? 12 : 0);
        pixelBytes = header->biSizeImage;
        if (pixelBytes == 0) {
            // Widened before the negation, because -INT32_MIN does not fit 32 bits.
            const int64_t height =
                header->biHeight < 0 ? -int64_t{header->biHeight} : header->biHeight;
            if (header->biWidth < 0 ||
                !CheckedMul(RowBytes(header->biWidth, header->biBitCount), height, pixelBytes) ||
                pixelBytes > UINT32_MAX)
                return ERR_BMP_BAD_LAYOUT;
            // This changes the caller's block, and the file gets the value too because the header
            // is written from there.
            header->biSizeImage = static_cast<DWORD>(pixelBytes);
        }
    } else if (headerBytes == sizeof(BITMAPCOREHEADER)) {
        BITMAPCOREHEADER header;
        std::memcpy(&header, bytes, sizeof header);
        // Core tables have 3-byte entries and are always full: 3 << 8 is 768 bytes for 8 bits.
        tableBytes = header.bcBitCount <= 8 ? int64_t{3} << header.bcBitCount : 0;
        pixelBytes = RowBytes(header.bcWidth, header.bcBitCount) * header.bcHeight;
    } else {
        return ERR_GENERAL;
    }
    // What the header claims is written from the block, so it has to be there.
    const int64_t dibBytes = headerBytes + tableBytes + pixelBytes;
    if (dibBytes > blockBytes || 14 + dibBytes > UINT32_MAX)
        return ERR_BMP_BAD_LAYOUT;

    uint8_t fileHeader[14] = {'B', 'M'};
    const uint32_t fileSize = static_cast<uint32_t>(14 + dibBytes);
    // With a 40-byte header and 256 entries the rows start at 14 + 40 + 1024 = 1078.
    const uint32_t rowsOffset = static_cast<uint32_t>(14 + headerBytes + tableBytes);
    std::memcpy(fileHeader + 2, &fileSize, 4);
    std::memcpy(fileHeader + 10, &rowsOffset, 4);

    CFileByteStream file;
    const int opened =
        target == BmpTarget::Replace ? file.Open(path, GENERIC_WRITE) : file.OpenNew(path);
    if (!opened)
        return file.error != 0 ? file.error : ERROR_WRITE_FAULT;
    if (!file.Write(fileHeader, sizeof fileHeader) ||
        !file.Write(bytes, static_cast<uint32_t>(dibBytes)) || !file.Close()) {
        // Read before the cleanup, so that nothing done there can replace the cause of the
        // failure.
        const uint32_t code = file.error != 0 ? file.error : ERROR_WRITE_FAULT;
        (void)file.CloseAndDelete(); // drops the replacement; the old file stays
        return code;
    }
    return 0;
}
