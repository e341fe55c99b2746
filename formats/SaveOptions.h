// The option records the writers read. Each is a plain block of 32-bit fields, allocated with
// malloc by a format's save-options dialog and freed by the caller; a writer given none uses the
// defaults named beside each field.
#pragma once

#include <cstdint>

struct BmpSaveOptions {
    int32_t os2Format; // 1 = OS/2 form (12-byte core header); default 0, the Windows form
};

struct JpegSaveOptions {
    uint32_t metadataMask; // metadata parts to write (1 Exif, 2 XMP, 4 Photoshop); default 0
    int32_t quality;       // 1-100; default 75
    int32_t progressive;   // non-zero = progressive scan script; default 0
};

struct TgaSaveOptions {
    int32_t rle; // non-zero = run-length encoded; default 1
};

struct SunSaveOptions {
    int32_t rle; // non-zero = run-length encoded (type 2); default 1
};

struct SgiSaveOptions {
    int32_t rle; // non-zero = run-length encoded; default 1
};

// Row filter bits of PngSaveOptions::filters.
constexpr int32_t PNG_FILTER_NONE = 0x10;
constexpr int32_t PNG_FILTER_SUB = 0x20;
constexpr int32_t PNG_FILTER_UP = 0x40;
constexpr int32_t PNG_FILTER_AVERAGE = 0x80;
constexpr int32_t PNG_FILTER_PAETH = 0x100;
constexpr int32_t PNG_FILTER_ALL = 0x1F0;

struct PngSaveOptions {
    int32_t interlaced; // 1 = Adam7; default 0
    int32_t filters;    // PNG_FILTER_ bits the writer may choose from; default PNG_FILTER_NONE
};

struct GifSaveOptions {
    int32_t interlaced;       // default 0
    int32_t transparentIndex; // palette index marked transparent; -1 = none (default)
};

struct TiffSaveOptions {
    int32_t compression;   // TIFF Compression tag value; default 1 (none)
    uint32_t metadataMask; // as in JpegSaveOptions; default 0
};

// The TIFF dialog's radio index 0-5 as a Compression tag value.
constexpr int32_t TiffCompressionTable[6] = {1, 3, 4, 5, 32773, 32946};

constexpr BmpSaveOptions kDefaultBmpSaveOptions = {0};
constexpr JpegSaveOptions kDefaultJpegSaveOptions = {0, 75, 0};
constexpr TgaSaveOptions kDefaultTgaSaveOptions = {1};
constexpr PngSaveOptions kDefaultPngSaveOptions = {0, PNG_FILTER_NONE};
constexpr GifSaveOptions kDefaultGifSaveOptions = {0, -1};
constexpr TiffSaveOptions kDefaultTiffSaveOptions = {1, 0};
