// Animated cursors: a RIFF "ACON" file whose "anih" header gives the frame and step counts,
// "rate" and "seq " the display time and frame of each step, and whose "LIST" "fram" holds the
// frames, each a complete icon file.
#pragma once

#include <cstdint>

class CByteStream;
class CProgressSink;
class CRasterImage;
struct PointerArray;

// Text fields keep up to this many bytes of the file's text, always followed by a NUL.
constexpr int32_t ANI_TEXT_BYTES = 80;

struct AniCursor {
    int32_t frameCount;   // "icon" frames read
    int32_t stepCount;    // steps of the animation
    uint32_t* rates;      // stepCount display times in jiffies (1/60 s); one block with sequence
    uint32_t* sequence;   // stepCount frame indexes, directly behind rates
    PointerArray* frames; // blocks of uint32 data size, uint32 0, then one icon file
    char title[ANI_TEXT_BYTES + 1];
    char artist[ANI_TEXT_BYTES + 1];
};

// Parses the file into the record, which it zeroes first. 0, or ERR_ANI_FORMAT, ERR_BAD_CHUNK,
// 8 or the stream's error; the record then holds what was read, for FreeAniCursor.
[[nodiscard]] uint32_t ReadAniCursor(AniCursor* cursor, CByteStream* stream);
// Frees the frames and tables and zeroes the record.
void FreeAniCursor(AniCursor* cursor);

// The format registry's Load of animated cursors: the first frame, or every frame as a page.
[[nodiscard]] uint32_t LoadAniImage(CRasterImage* image, CByteStream* stream,
                                    CProgressSink* progress);
