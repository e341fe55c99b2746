// Icon files written from one picture in several sizes and depths: the picture is first made into
// a 256 x 256 master with alpha, and every entry is resized from that master, stored as a DIB with
// its mask or as a PNG stream. The whole file is put together in memory and written to its path
// only when every entry succeeded.
#pragma once

#include <cstdint>

class CByteStream;
class CMemoryByteStream;
class CRasterImage;
struct ColorValue;

// One entry to write. Only the low 16 bits of depth count (1, 4, 8, 24 or 32); png non-zero
// stores the entry as a PNG stream.
struct IconFormat {
    int32_t width;
    int32_t height;
    int32_t depth;
    int32_t png;
};

// The master side: every entry is made from a picture of this size.
constexpr int32_t ICON_MASTER_SIDE = 256;

// Fills the empty master with the source's selection fitted into 256 x 256, centred on
// transparent black, as 8-bit RGB with alpha. A source without alpha becomes transparent where
// it matches the colour within the tolerance (no colour: it is opaque). 0, ERR_UNSUPPORTED for
// more than ERROR_NOT_ENOUGH_MEMORY bits per channel, ERROR_NOT_ENOUGH_MEMORY when an image cannot
// be made, or the operations' codes.
[[nodiscard]] uint32_t PrepareIconMasterImage(CRasterImage* master, const CRasterImage* source,
                                              const ColorValue* transparent, int32_t tolerance);

// Writes an icon file with one entry per format, in the given order, each resized from the
// master with the user's resampling filter. 0, ERROR_INVALID_PARAMETER for a null path or entries
// or a count below 1, ERR_ICON_FORMAT for a depth the writer cannot store, 8, or the image's or
// stream's code; an existing file is left as it was on failure.
[[nodiscard]] uint32_t WriteIconFile(const char* path, const IconFormat* entries, int32_t count,
                                     CRasterImage* master);

// The data of one entry at the stream's position, from an 8-bit RGB image with alpha: a DIB of
// twice the height (colour rows, then the mask, bottom row first) whose palette (1, 4, 8 bits)
// is fixed and whose colours are composed over white and diffused onto it.
[[nodiscard]] uint32_t WriteIconEntryDib(uint32_t* bytes, CByteStream* stream, int32_t depth,
                                         CRasterImage* image);
// The same entry as a PNG stream; below 24 bits it carries the colours and the one-bit alpha of
// the DIB entry of that depth.
[[nodiscard]] uint32_t WriteIconEntryPng(uint32_t* bytes, CByteStream* stream, int32_t depth,
                                         CRasterImage* image);

// The last step of every icon writer: the completed directory written over its placeholder at the
// start of the file built in memory, then the whole file saved to the path in one piece. 0 or the
// stream's code.
[[nodiscard]] uint32_t SaveIconFile(CMemoryByteStream* file, const uint8_t* directory,
                                    uint32_t directoryBytes, const char* path);
