// The program's own error codes. Success is 0; Win32 codes (platform/win32/WinError.h) are
// used as they are; the program's own start at 0x20000000.
#pragma once

#include <cstdint>

constexpr uint32_t ERR_GENERAL = 0x20000000;
constexpr uint32_t ERR_UNSUPPORTED = 0x20000001;
constexpr uint32_t ERR_BAD_IMAGE_SIZE = 0x20000002;
constexpr uint32_t ERR_READ_CANCELLED = 0x200000AA;
constexpr uint32_t ERR_EMPTY_IMAGE = 0x200000BE;
constexpr uint32_t ERR_CANCELLED = 0x20000FA4;
constexpr uint32_t ERR_SQLITE_BASE = 0x20001194;

// JPEG: a marker segment longer than its 16-bit length field can say. The metadata segment
// writers report it too.
constexpr uint32_t ERR_JPEG_BAD_LENGTH = 0x20000017;

// PNG reader and writer.
constexpr uint32_t ERR_PNG_SIGNATURE = 0x20000050;     // the first 8 bytes are not the signature
constexpr uint32_t ERR_PNG_BAD_CHUNK = 0x20000051;     // non-letter chunk type, short IHDR, bad CRC
constexpr uint32_t ERR_PNG_NO_IMAGE_DATA = 0x20000052; // IEND before any IDAT
constexpr uint32_t ERR_PNG_BAD_HEADER = 0x20000053;    // unknown compression, filter or interlace
constexpr uint32_t ERR_PNG_IMAGE_DATA = 0x20000054;    // IDAT out of place, or interrupted
constexpr uint32_t ERR_PNG_NO_PALETTE = 0x20000055;    // a palette image without palette entries
constexpr uint32_t ERR_PNG_CHUNK_TYPE = 0x20000056;    // the writer was given a non-letter type

// zlib's negative results reach callers as this plus their magnitude (0xA0000002 stream error
// to 0xA0000006 version error).
constexpr uint32_t ERR_ZLIB_BASE = 0xA0000000;
