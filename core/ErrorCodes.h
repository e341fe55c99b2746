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

// TIFF: what libtiff reports on a handle, as the program's codes (formats/tiff/TiffStream.h).
constexpr uint32_t ERR_TIFF_NOT_TIFF = 0x2000003F;
constexpr uint32_t ERR_TIFF_FAILED = 0x20000040;
constexpr uint32_t ERR_TIFF_BLOCK_INDEX = 0x20000041;
constexpr uint32_t ERR_TIFF_CANNOT_WRITE = 0x20000042;
constexpr uint32_t ERR_TIFF_CANNOT_READ = 0x20000043;
constexpr uint32_t ERR_TIFF_LAYOUT = 0x20000044;
constexpr uint32_t ERR_TIFF_TRUNCATED = 0x20000045;
constexpr uint32_t ERR_TIFF_DAMAGED = 0x20000047;
constexpr uint32_t ERR_TIFF_BLOCK_SIZE = 0x20000048;
constexpr uint32_t ERR_TIFF_NO_CODEC = 0x20000049;
constexpr uint32_t ERR_TIFF_UNKNOWN_TAG = 0x2000004A;
constexpr uint32_t ERR_TIFF_BAD_TYPE = 0x2000004B;
constexpr uint32_t ERR_TIFF_BEYOND_DATA = 0x2000004D;

// XBM: no positive width or height, or no array of unsigned char or unsigned short values.
constexpr uint32_t ERR_XBM_HEADER = 0x2000008C;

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

// Application shell: a histogram to equalise with fewer than two levels, printing, the
// document, and screen capture.
constexpr uint32_t ERR_SINGLE_LEVEL = 0x20000003;
constexpr uint32_t ERR_NO_PRINTER = 0x20000FA0;
constexpr uint32_t ERR_PRINT_DOES_NOT_FIT = 0x20000FA1;
constexpr uint32_t ERR_NO_DOCUMENT = 0x20000FA2;
constexpr uint32_t ERR_CAPTURE_MONITOR = 0x20000FAB;
constexpr uint32_t ERR_CAPTURE_FAILED = 0x20000FAC;
constexpr uint32_t ERR_CAPTURE_NO_REGION = 0x20000FAE;
