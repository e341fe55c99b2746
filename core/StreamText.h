// Line and formatted text input on any byte stream, in the manner of the C library's fgets and
// fscanf. Both work at the stream's cursor through the direct-buffer protocol and leave the
// stream just after the last byte they consumed.
#pragma once

#include <cstdint>

class CByteStream;

// Reads at most size - 1 bytes, stopping after a line feed (which is stored); every other byte,
// a carriage return or a NUL included, is copied as it is. The buffer always ends with a NUL.
// Returns the buffer, also when the data has ended (the string is then empty); null for a size
// below 1 (nothing is read) or when the stream fails with a code other than 38.
char* StreamReadLine(char* buffer, int32_t size, CByteStream* stream);

// Reads values under a scanf-like format and returns how many were stored; never negative.
// Conversions c, s, d, i, o, u, x, p, e, f, g and n, with the modifiers *, a width, h, l, L, I64,
// I32, I, F, N and w. Integers are stored in 16 bits after h, 64 after I64, else 32 bits; floats
// as float, or as double after h, l or L; p stores a pointer-sized value.
// %s needs an explicit width (its destination holds width + 1 bytes); without one the scan
// ends there, since nothing else would bound what it writes. %c writes exactly its width (1 when
// none is given) and no NUL. Any other conversion ends the scan.
int32_t StreamScanFormatted(CByteStream* stream, const char* format, ...);
