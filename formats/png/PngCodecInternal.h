// What the PNG reader and writer share beyond their public entry points.
#pragma once

#include "core/ByteOrder.h"
#include "formats/png/PngCodec.h"

#include <cstdint>

// Makes the pool, the zeroed record with its I/O buffer and zlib's allocators; 0 or 8.
[[nodiscard]] uint32_t CreatePngState(PngCodecState** state);
// Frees the pool with everything in it, the record included, and clears the pointer.
void FreePngState(PngCodecState** state);

// Samples per pixel of a colour type: 3 for RGB, 2 for grey with alpha, 4 for RGBA, else 1.
int32_t PngChannelCount(int32_t colourType);

// A row buffer for the state's width and bits per pixel: the filter byte, the bytes of the width
// rounded up to a multiple of 8 pixels and one more pixel, zero-filled; null without memory.
uint8_t* AllocatePngRow(PngCodecState* state);

// True when all four bytes of a chunk type are ASCII letters.
[[nodiscard]] bool IsPngChunkTypeValid(const uint8_t* type);
// Critical chunks have an upper-case first letter.
[[nodiscard]] inline bool IsPngChunkCritical(const uint8_t* type) {
    return (type[0] & 0x20) == 0;
}

// Paeth's predictor: a (left) when its distance is not larger than the other two, else b (up)
// when its distance is not larger than c's (upper-left), else c. Written without branches, as
// on photographs the choice changes from byte to byte and mispredicted jumps cost more than
// the arithmetic.
inline uint8_t PaethPredictor(int a, int b, int c) {
    const int p = b - c; // the distance of a from a + b - c
    const int q = a - c; // the distance of b
    const int pa = p < 0 ? -p : p;
    const int pb = q < 0 ? -q : q;
    const int pc = p + q < 0 ? -(p + q) : p + q;
    const int nearer = pb < pa ? b : a;
    const int nearest = pb < pa ? pb : pa;
    return static_cast<uint8_t>(pc < nearest ? c : nearer);
}
