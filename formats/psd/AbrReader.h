// Photoshop brush files: the sampled brushes of versions 1 and 2 (a flat list) and of version 6
// (an "8BIMsamp" section), one 8-bit grey page per brush. Computed brushes are listed and
// counted as pages but cannot be shown.
#pragma once

#include <cstdint>

class CByteStream;
class CProgressSink;
class CRasterImage;
struct RecordArray;

constexpr int32_t ABR_COMPUTED = 1;
constexpr int32_t ABR_SAMPLED = 2;

struct AbrBrushEntry {
    int32_t kind; // ABR_COMPUTED or ABR_SAMPLED
    uint32_t misc;
    uint16_t spacing;
    // Computed brushes.
    uint16_t diameter, roundness, angle, hardness;
    // Sampled brushes.
    uint8_t antialias;
    uint16_t shortBounds[4];
    int32_t longBounds[4]; // top, left, bottom, right
    uint16_t depth;
    int64_t dataPosition; // of the compression byte
};

// Reads one row of n bytes from the stream (UnpackBitsRow or ReadRawRow): 0 or a code.
typedef uint32_t (*AbrRowReader)(uint8_t* row, int32_t n, CByteStream* stream)
    __attribute__((warn_unused_result));

// The reader's record, zeroed by the caller.
struct AbrReader {
    CByteStream* stream;
    int32_t error;
    uint16_t version;
    int32_t width, height; // of the selected brush
    int32_t bitsPerChannel;
    int32_t pixelFormat; // in: the image's; out: PIXEL_RGB when asked, else PIXEL_GREY
    int32_t currentRow;
    RecordArray* brushes; // of AbrBrushEntry
    uint8_t* rowBuffer;   // one grey row for RGB output
    AbrRowReader rowReader;
};

[[nodiscard]] uint32_t LoadAbrImage(CRasterImage* image, CByteStream* stream,
                                    CProgressSink* progress);

// Reads the version and lists the brushes. 1, or 0 with error.
[[nodiscard]] int OpenAbrReader(AbrReader* reader);
// Sets width and height of brush index; unless sizeOnly, also positions the stream at its rows.
// 1, or 0 with error.
[[nodiscard]] int SelectAbrBrush(AbrReader* reader, int32_t index, int sizeOnly);
// Reads up to n rows of the selected brush; the rows read (error set when fewer).
int32_t ReadAbrRows(AbrReader* reader, uint8_t** rows, int32_t n);
// Frees the row buffer and the list; safe on a partly filled record and on null.
void FreeAbrReader(AbrReader* reader);
