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

// JPEG: the failures of the JPEG library, named and numbered in the order of the library's own
// messages; messages that mean the same to the program share a code (the mapping is
// JpegMessageToErrorCode in formats/jpeg/JpegLibrary.cpp).
// The library's own fault, or a message unknown here.
constexpr uint32_t ERR_JPEG_LIBRARY = 0x2000000E;
constexpr uint32_t ERR_JPEG_ARITH_NOTIMPL = 0x2000000F;
constexpr uint32_t ERR_JPEG_BAD_BUFFER_MODE = 0x20000010;
constexpr uint32_t ERR_JPEG_BAD_COMPONENT_ID = 0x20000011;
constexpr uint32_t ERR_JPEG_BAD_DCT_COEF = 0x20000012;
constexpr uint32_t ERR_JPEG_BAD_DCTSIZE = 0x20000013;
constexpr uint32_t ERR_JPEG_BAD_HUFF_TABLE = 0x20000014;
constexpr uint32_t ERR_JPEG_BAD_IN_COLORSPACE = 0x20000015;
constexpr uint32_t ERR_JPEG_BAD_J_COLORSPACE = 0x20000016;
// Also a marker segment longer than its 16-bit length field can say: the metadata segment
// writers report it too.
constexpr uint32_t ERR_JPEG_BAD_LENGTH = 0x20000017;
constexpr uint32_t ERR_JPEG_BAD_MCU_SIZE = 0x20000018;
constexpr uint32_t ERR_JPEG_BAD_PRECISION = 0x20000019;
constexpr uint32_t ERR_JPEG_BAD_PROGRESSION = 0x2000001A;
constexpr uint32_t ERR_JPEG_BAD_PROG_SCRIPT = 0x2000001B;
constexpr uint32_t ERR_JPEG_BAD_SAMPLING = 0x2000001C;
constexpr uint32_t ERR_JPEG_BAD_SCAN_SCRIPT = 0x2000001D;
constexpr uint32_t ERR_JPEG_BAD_STATE = 0x2000001E; // the library was driven wrongly
constexpr uint32_t ERR_JPEG_CCIR601_NOTIMPL = 0x2000001F;
constexpr uint32_t ERR_JPEG_COMPONENT_COUNT = 0x20000020;
constexpr uint32_t ERR_JPEG_CONVERSION = 0x20000021; // the colour model asked for cannot be made
constexpr uint32_t ERR_JPEG_DAC_INDEX = 0x20000022;
constexpr uint32_t ERR_JPEG_DAC_VALUE = 0x20000023;
constexpr uint32_t ERR_JPEG_DHT_INDEX = 0x20000024;
constexpr uint32_t ERR_JPEG_DQT_INDEX = 0x20000025;
constexpr uint32_t ERR_JPEG_EMPTY_IMAGE = 0x20000026;
constexpr uint32_t ERR_JPEG_EOI_EXPECTED = 0x20000027;
constexpr uint32_t ERR_JPEG_FRACT_SAMPLE_NOTIMPL = 0x20000028;
constexpr uint32_t ERR_JPEG_HUFF_CLEN_OVERFLOW = 0x20000029;
constexpr uint32_t ERR_JPEG_HUFF_MISSING_CODE = 0x2000002A;
constexpr uint32_t ERR_JPEG_IMAGE_TOO_BIG = 0x2000002B;
constexpr uint32_t ERR_JPEG_INPUT_EMPTY = 0x2000002C;
constexpr uint32_t ERR_JPEG_INPUT_EOF = 0x2000002D; // the data ends inside the headers
constexpr uint32_t ERR_JPEG_MISMATCHED_QUANT_TABLE = 0x2000002E;
constexpr uint32_t ERR_JPEG_MISSING_DATA = 0x2000002F;
constexpr uint32_t ERR_JPEG_NOTIMPL = 0x20000030;
constexpr uint32_t ERR_JPEG_NO_ARITH_TABLE = 0x20000031;
constexpr uint32_t ERR_JPEG_NO_HUFF_TABLE = 0x20000032;
constexpr uint32_t ERR_JPEG_NO_IMAGE = 0x20000033;
constexpr uint32_t ERR_JPEG_NO_QUANT_TABLE = 0x20000034;
constexpr uint32_t ERR_JPEG_NO_SOI = 0x20000035;
constexpr uint32_t ERR_JPEG_SOF_DUPLICATE = 0x20000036;
constexpr uint32_t ERR_JPEG_SOF_NO_SOS = 0x20000037;
constexpr uint32_t ERR_JPEG_SOF_UNSUPPORTED = 0x20000038;
constexpr uint32_t ERR_JPEG_SOI_DUPLICATE = 0x20000039;
constexpr uint32_t ERR_JPEG_SOS_NO_SOF = 0x2000003A;
constexpr uint32_t ERR_JPEG_TOO_LITTLE_DATA = 0x2000003B;
constexpr uint32_t ERR_JPEG_UNKNOWN_MARKER = 0x2000003C;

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

// Targa.
constexpr uint32_t ERR_TGA_NO_IMAGE = 0x2000003D;    // image type 0: the file holds no pixels
constexpr uint32_t ERR_TGA_UNSUPPORTED = 0x2000003E; // an image type, depth or map entry not read

// Metafiles: a file that is neither an enhanced metafile nor a classic one (with or without the
// placeable header), or whose records do not fit it; a picture too large for a bitmap (more than
// 20,000 pixels a side or 200 megapixels) or one the system cannot make; a placeable header
// whose checksum does not match.
constexpr uint32_t ERR_METAFILE_FORMAT = 0x20000064;
constexpr uint32_t ERR_METAFILE_BITMAP = 0x20000065;
constexpr uint32_t ERR_METAFILE_CHECKSUM = 0x20000066;

// PNM: the file does not begin with "P" and a digit from 1 to 6.
constexpr uint32_t ERR_PNM_FORMAT = 0x2000006A;

// PCX and DCX.
constexpr uint32_t ERR_PCX_BAD_HEADER = 0x2000000B;  // not a PCX header, or a DCX without its magic
constexpr uint32_t ERR_PCX_UNSUPPORTED = 0x2000000C; // bits and planes outside the known layouts
constexpr uint32_t ERR_PCX_BAD_DATA = 0x2000000D;    // a run past the line, or an unusable DCX page

// Sun raster: no magic number; a depth or file type the reader does not take.
constexpr uint32_t ERR_SUN_SIGNATURE = 0x20000072;
constexpr uint32_t ERR_SUN_FORMAT = 0x20000073;

// SGI: no magic number; a channel row that starts at or past the end of the file.
constexpr uint32_t ERR_SGI_SIGNATURE = 0x20000076;
constexpr uint32_t ERR_SGI_BAD_OFFSET = 0x20000078;

// Alias PIX: no size, or a depth other than 8 or 24.
constexpr uint32_t ERR_PIX_BAD_HEADER = 0x2000007C;

// MSP: no "DanM" or "LinS" key or a short header; a checksum that does not match or a row map
// longer than the file. WBMP: a type other than 0, or no width or height.
constexpr uint32_t ERR_MSP_FORMAT = 0x2000006E;
constexpr uint32_t ERR_MSP_CORRUPT = 0x2000006F;
constexpr uint32_t ERR_WBMP_FORMAT = 0x20000087;

// Dr. Halo: a CUT file without width or height; a palette file without its "AH" identifier.
constexpr uint32_t ERR_CUT_FORMAT = 0x20000082;
constexpr uint32_t ERR_HALO_PALETTE = 0x20000083;

// Utah RLE: the file does not begin with 52 CC.
constexpr uint32_t ERR_RLE_SIGNATURE = 0x20000099;

// XBM: no positive width or height, or no array of unsigned char or unsigned short values.
constexpr uint32_t ERR_XBM_HEADER = 0x2000008C;

// PSD: no "8BPS" signature, an unknown version or a resource block without "8BIM"; resources
// or duotone data running past their end; indexed colour data other than 768 bytes.
constexpr uint32_t ERR_PSD_FORMAT = 0x200000B4;
constexpr uint32_t ERR_PSD_TRUNCATED = 0x200000B5;
constexpr uint32_t ERR_PSD_PALETTE = 0x200000B6;
// Softimage PIC.
constexpr uint32_t ERR_PIC_SIGNATURE = 0x20000096; // too short for a header, or a wrong magic
constexpr uint32_t ERR_PIC_FIELDS = 0x20000097;    // the header's fields value is 0

// PNG reader and writer.
constexpr uint32_t ERR_PNG_SIGNATURE = 0x20000050;     // the first 8 bytes are not the signature
constexpr uint32_t ERR_PNG_BAD_CHUNK = 0x20000051;     // non-letter chunk type, short IHDR, bad CRC
constexpr uint32_t ERR_PNG_NO_IMAGE_DATA = 0x20000052; // IEND before any IDAT
constexpr uint32_t ERR_PNG_BAD_HEADER = 0x20000053;    // unknown compression, filter or interlace
constexpr uint32_t ERR_PNG_IMAGE_DATA = 0x20000054;    // IDAT out of place, or interrupted
constexpr uint32_t ERR_PNG_NO_PALETTE = 0x20000055;    // a palette image without palette entries
constexpr uint32_t ERR_PNG_CHUNK_TYPE = 0x20000056;    // the writer was given a non-letter type

// DDS, icons, cursors and palette files: a palette file that is not one, a RIFF chunk whose
// size does not fit, a palette resource shorter than its count, an icon or cursor file or entry
// the reader cannot take, an animated cursor that is not one.
constexpr uint32_t ERR_PALETTE_FORMAT = 0x20000FAF;
constexpr uint32_t ERR_BAD_CHUNK = 0x20000FB0;
constexpr uint32_t ERR_PALETTE_TRUNCATED = 0x20000FB1;
constexpr uint32_t ERR_ICON_FORMAT = 0x20000FB2;
// The bits of an icon handle's bitmap could not be had.
constexpr uint32_t ERR_ICON_BITMAP = 0x20000FB4;
constexpr uint32_t ERR_ANI_FORMAT = 0x20000FB5;

// JPEG 2000: OpenJPEG could not read the headers or a tile, or could not encode.
constexpr uint32_t ERR_JPEG2000_DECODE = 0x200000A0;
constexpr uint32_t ERR_JPEG2000_ENCODE = 0xFFFFFFFF;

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

// Media facts: the last 128 bytes of the stream do not begin with "TAG".
constexpr uint32_t ERR_NO_ID3V1_TAG = 0x20000762;

// Font preview: FreeType's errors reach callers as this plus FreeType's error number.
constexpr uint32_t ERR_FREETYPE_BASE = 0x200011F8;

// Rich text: the data does not begin with "{\rtf".
constexpr uint32_t ERR_RTF_FORMAT = 0x20000FD0;

// File operations: the running program's own file would be moved or overwritten.
constexpr uint32_t ERR_MODULE_IN_USE = 0x200007D0;

// The organizer's categories: a category moved onto or into itself, a row gone, no free name
// for a new one, no catalogue open.
constexpr uint32_t ERR_CATEGORY_ONTO_ITSELF = 0x20000FC8;
constexpr uint32_t ERR_CATEGORY_INSIDE_SOURCE = 0x20000FC9;
constexpr uint32_t ERR_CATEGORY_ROW_MISSING = 0x200011A0;
constexpr uint32_t ERR_CATEGORY_NO_FREE_NAME = 0x200011A1;
constexpr uint32_t ERR_CATEGORY_NO_CATALOG = 0x20001195;
