// The enhanced metafile player: the records of an EMF held in memory, checked whole before any
// is played, and played onto a DC with the picture frame filling a rectangle, as the system's
// player does. Only the drawing records listed in the player play; comments (EMF+ included),
// escapes and embedded metafiles play nothing.
#pragma once

#include "formats/ui/MetafileSupport.h"
#include "platform/framework/WinGdi.h"

#include <cstdint>
#include <vector>

constexpr uint32_t EMR_HEADER = 1;
constexpr uint32_t EMR_EOF = 14;

struct EmfRecord {
    uint64_t offset;
    uint64_t size;
    uint32_t type;
};

// An enhanced metafile in memory (what SetEnhMetaFileBits makes): its bytes, the header's
// frame (0.01 mm), reference device (pixels and millimetres) and handle count, and its records up
// to the end record.
struct Emf {
    std::vector<uint8_t> bytes;
    RECT frame = {};
    SIZE devicePixels = {};
    SIZE deviceMillimetres = {};
    uint16_t handles = 0;
    std::vector<EmfRecord> records;
};

// Takes the bytes of an enhanced metafile and walks its records: the header first (at least 88
// bytes), each record at least 8 bytes and inside the data, until the end record or the end of
// the data. 0, or ERR_METAFILE_FORMAT.
[[nodiscard]] uint32_t MakeEmf(std::vector<uint8_t> bytes, Emf* emf);

// Plays the records (what PlayEnhMetaFile does) so that the frame fills the rectangle, within the
// playback bounds for a device of width by height pixels. FALSE when playback stopped early.
[[nodiscard]] BOOL PlayEmf(HDC dc, const Emf& emf, const RECT& rect, int64_t width, int64_t height);
