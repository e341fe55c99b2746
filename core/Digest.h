// Incremental MD5 (RFC 1321) and SHA-1 (FIPS 180-1) digests that end in lower-case hexadecimal
// text, for the file checksums and for names derived from text; and 32-bit values as hex.
#pragma once

#include <cstdint>

struct Md5Context {
    uint8_t block[64];    // input waiting for a full block
    uint32_t bitCount[2]; // bits added so far: low, high
    uint32_t state[4];    // A, B, C, D
};

struct Sha1Context {
    uint32_t state[5];    // H0 to H4
    uint32_t bitCount[2]; // low, high
    uint8_t block[64];    // input waiting for a full block
};

// Zeroes the block and the count and loads the initial state. 0.
int Md5Init(Md5Context* context);
// Adds length bytes; a length below 1 adds nothing.
void Md5Update(Md5Context* context, const void* data, int64_t length);
// Pads, ends the digest and writes 32 hexadecimal digits and a NUL (33 bytes). The context needs
// Md5Init before it is used again.
void Md5FinalHex(char* text, Md5Context* context);

int Sha1Init(Sha1Context* context);
void Sha1Update(Sha1Context* context, const void* data, int64_t length);
// 40 hexadecimal digits and a NUL (41 bytes).
void Sha1FinalHex(char* text, Sha1Context* context);

// value as 8 lower-case hexadecimal digits, most significant first, and a NUL (9 bytes).
void FormatHex32(char* text, uint32_t value);
