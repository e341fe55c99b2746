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

// BMP: no "BM" signature; a header size, bit count or compression the reader cannot take; pixel
// data placed inside the headers or an unusable colour mask; the writer given a compression.
constexpr uint32_t ERR_BMP_SIGNATURE = 0x20000004;
constexpr uint32_t ERR_BMP_UNSUPPORTED = 0x20000005;
constexpr uint32_t ERR_BMP_BAD_LAYOUT = 0x20000006;
constexpr uint32_t ERR_BMP_COMPRESSED = 0x20000007;

// GIF: no "GIF" signature; the trailer came before any image; a minimum code size outside what
// the format allows or a code string longer than the tables.
constexpr uint32_t ERR_GIF_SIGNATURE = 0x20000008;
constexpr uint32_t ERR_GIF_NO_IMAGE = 0x20000009;
constexpr uint32_t ERR_GIF_BAD_DATA = 0x2000000A;

// XBM: no positive width or height, or no array of unsigned char or unsigned short values.
constexpr uint32_t ERR_XBM_HEADER = 0x2000008C;
