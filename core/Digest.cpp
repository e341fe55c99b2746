/*
 * Computes MD5 and SHA-1 over data that arrives in pieces and writes the digests as lower-case
 * hexadecimal text. A context goes through Init, any number of Update calls and one FinalHex. Both
 * digests share the buffering and padding templates and differ in their transform and byte order.
 * The context holds the running state, the bit count and one partial block, whose fill level is
 * derived from the count. FinalHex pads within the context, so it needs a new Init before other
 * data.
 */
#include "core/Digest.h"
#include "core/ByteOrder.h"

#include <cstring>
#include <utility>

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

// bits must be 1 to 31, since 0 would shift a 32-bit value by 32, which is undefined.
[[nodiscard]] constexpr uint32_t RotateLeft(uint32_t value, int bits) {
    return (value << bits) | (value >> (32 - bits));
}

// Needs room for 2 * count + 1 characters because of the terminating zero.
void WriteHexBytes(char* text, const uint8_t* bytes, int count) {
    for (int i = 0; i < count; i++) {
        text[2 * i] = kHexDigits[bytes[i] >> 4];
        text[2 * i + 1] = kHexDigits[bytes[i] & 15];
    }
    text[2 * count] = '\0';
}

// Both digests count bits in two words and keep a partial block; the count is advanced in
// 64 bits, so one call may add any length.
uint64_t BitCount(const uint32_t count[2]) {
    return static_cast<uint64_t>(count[1]) << 32 | count[0];
}

void AddBits(uint32_t count[2], uint64_t bytes) {
    // Adding in 64 bits carries from the low word into the high one.
    uint64_t bits = BitCount(count) + (bytes << 3);
    count[0] = static_cast<uint32_t>(bits);
    count[1] = static_cast<uint32_t>(bits >> 32);
}

// Feeds data through transform in 64-byte blocks, whole blocks straight from the caller's data
// and the rest into the context's block.
template <typename Context, typename Transform>
void UpdateBlocks(Context* context, const void* data, int64_t length, Transform transform) {
    if (context == nullptr || data == nullptr || length < 1)
        return;
    const uint8_t* input = static_cast<const uint8_t*>(data);
    // Taken before AddBits, while the count still describes the earlier data: after 70 bytes it is
    // 560 bits, so 6 bytes are held.
    size_t held = static_cast<size_t>((BitCount(context->bitCount) >> 3) & 63);
    AddBits(context->bitCount, static_cast<uint64_t>(length));
    uint64_t remaining = static_cast<uint64_t>(length);
    if (held > 0) {
        // With 6 bytes held, 58 complete the block; fewer are only appended and no transform runs.
        size_t take = 64 - held;
        if (remaining < take) {
            std::memcpy(context->block + held, input, static_cast<size_t>(remaining));
            return;
        }
        std::memcpy(context->block + held, input, take);
        transform(context->state, context->block);
        input += take;
        remaining -= take;
    }
    for (; remaining >= 64; remaining -= 64, input += 64)
        transform(context->state, input);
    // At most 63 bytes are left here, so a full block never waits in the context.
    std::memcpy(context->block, input, static_cast<size_t>(remaining));
}

// The final padding: 0x80, zeros up to 56 mod 64, then the bit count in the digest's order.
template <typename Context, typename Transform>
void PadBlocks(Context* context, bool bigEndianCount, Transform transform) {
    uint64_t bits = BitCount(context->bitCount);
    size_t held = static_cast<size_t>((bits >> 3) & 63);
    // At most 63 bytes are held, so the marker byte always fits.
    context->block[held++] = 0x80;
    // The count needs the last 8 bytes. With 55 bytes held the marker makes 56 and one block is
    // enough; with 60 it makes 61, so this block is zero-filled and the count goes into another.
    if (held > 56) {
        std::memset(context->block + held, 0, 64 - held);
        transform(context->state, context->block);
        held = 0;
    }
    std::memset(context->block + held, 0, 56 - held);
    if (bigEndianCount)
        StoreBe64(context->block + 56, bits);
    else
        StoreLe64(context->block + 56, bits);
    transform(context->state, context->block);
}

// The rounds are spelled out at compile time, each with its own constant function, word and
// shift: a loop that picks them at run time costs digests of large files a third to three
// quarters of their speed.
constexpr uint32_t kMd5Sines[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
// The row is the round of 16 steps, the column the step within each group of four.
constexpr int kMd5Shifts[4][4] = {
    {7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

template <int I>
inline void Md5Step(uint32_t& a, uint32_t& b, uint32_t& c, uint32_t& d, const uint32_t* words) {
    uint32_t f;
    int g;
    if constexpr (I < 16) {
        // Selects bit by bit: c where b is 1, d where it is 0. The next round does the same with d
        // choosing between b and c.
        f = d ^ (b & (c ^ d));
        g = I;
    } else if constexpr (I < 32) {
        f = c ^ (d & (b ^ c));
        // Each round visits all 16 words in its own order; this one starts 1, 6, 11, 0.
        g = (5 * I + 1) & 15;
    } else if constexpr (I < 48) {
        f = b ^ c ^ d;
        g = (3 * I + 5) & 15;
    } else {
        f = c ^ (b | ~d);
        g = (7 * I) & 15;
    }
    const uint32_t rotated = RotateLeft(a + f + kMd5Sines[I] + words[g], kMd5Shifts[I / 16][I % 4]);
    // The four words change roles after each step, so the new value always lands in b.
    a = d;
    d = c;
    c = b;
    b += rotated;
}

// The comma fold runs the steps strictly in ascending order, which matters because each uses the
// result of the one before.
template <int... I>
inline void Md5Steps(uint32_t& a, uint32_t& b, uint32_t& c, uint32_t& d, const uint32_t* words,
                     std::integer_sequence<int, I...>) {
    (Md5Step<I>(a, b, c, d, words), ...);
}

void Md5Transform(uint32_t state[4], const uint8_t* block) {
    uint32_t words[16];
    for (int i = 0; i < 16; i++)
        words[i] = LoadLe32(block + 4 * i);
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    Md5Steps(a, b, c, d, words, std::make_integer_sequence<int, 64>());
    // The result is added to the old state instead of replacing it, which chains each block to
    // those before it.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

// The schedule is kept as its last 16 words, each made when its step comes.
template <int I>
inline void Sha1Step(uint32_t& a, uint32_t& b, uint32_t& c, uint32_t& d, uint32_t& e,
                     uint32_t* words) {
    // Slot I & 15 still holds the word from 16 steps back, so it is read as input and then
    // overwritten. Step 16 combines words 13, 8, 2 and 0.
    if constexpr (I >= 16)
        words[I & 15] = RotateLeft(
            words[(I - 3) & 15] ^ words[(I - 8) & 15] ^ words[(I - 14) & 15] ^ words[I & 15], 1);
    uint32_t f, k;
    if constexpr (I < 20) {
        f = d ^ (b & (c ^ d));
        k = 0x5A827999;
    } else if constexpr (I < 40) {
        f = b ^ c ^ d;
        k = 0x6ED9EBA1;
    } else if constexpr (I < 60) {
        // Majority: a bit is set when at least two of b, c and d have it set.
        f = (b & c) | (d & (b | c));
        k = 0x8F1BBCDC;
    } else {
        f = b ^ c ^ d;
        k = 0xCA62C1D6;
    }
    // Computed before the words shift along, because it needs the old a and e.
    const uint32_t next = RotateLeft(a, 5) + f + e + k + words[I & 15];
    e = d;
    d = c;
    c = RotateLeft(b, 30);
    b = a;
    a = next;
}

template <int... I>
inline void Sha1Steps(uint32_t& a, uint32_t& b, uint32_t& c, uint32_t& d, uint32_t& e,
                      uint32_t* words, std::integer_sequence<int, I...>) {
    (Sha1Step<I>(a, b, c, d, e, words), ...);
}

void Sha1Transform(uint32_t state[5], const uint8_t* block) {
    uint32_t words[16];
    // SHA-1 reads its words big-endian, where MD5 reads them little-endian.
    for (int i = 0; i < 16; i++)
        words[i] = LoadBe32(block + 4 * i);
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
    Sha1Steps(a, b, c, d, e, words, std::make_integer_sequence<int, 80>());
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
}

} // namespace

// Clearing the context also zeroes the bit count, which marks the partial block as empty. The
// result is always 0.
int Md5Init(Md5Context* context) {
    std::memset(context, 0, sizeof(*context));
    context->state[0] = 0x67452301;
    context->state[1] = 0xEFCDAB89;
    context->state[2] = 0x98BADCFE;
    context->state[3] = 0x10325476;
    return 0;
}

void Md5Update(Md5Context* context, const void* data, int64_t length) {
    UpdateBlocks(context, data, length, Md5Transform);
}

// text must hold 33 characters.
void Md5FinalHex(char* text, Md5Context* context) {
    PadBlocks(context, false, Md5Transform);
    uint8_t digest[16];
    for (int i = 0; i < 4; i++)
        StoreLe32(digest + 4 * i, context->state[i]);
    WriteHexBytes(text, digest, 16);
}

int Sha1Init(Sha1Context* context) {
    std::memset(context, 0, sizeof(*context));
    context->state[0] = 0x67452301;
    context->state[1] = 0xEFCDAB89;
    context->state[2] = 0x98BADCFE;
    context->state[3] = 0x10325476;
    context->state[4] = 0xC3D2E1F0;
    return 0;
}

void Sha1Update(Sha1Context* context, const void* data, int64_t length) {
    UpdateBlocks(context, data, length, Sha1Transform);
}

// text must hold 41 characters. The state words are stored big-endian, matching the way the blocks
// were read.
void Sha1FinalHex(char* text, Sha1Context* context) {
    PadBlocks(context, true, Sha1Transform);
    uint8_t digest[20];
    for (int i = 0; i < 5; i++)
        StoreBe32(digest + 4 * i, context->state[i]);
    WriteHexBytes(text, digest, 20);
}

// Writes the highest digit first and keeps leading zeros, so 0x1A2 becomes 000001a2; text needs 9
// characters.
void FormatHex32(char* text, uint32_t value) {
    for (int i = 0; i < 8; i++)
        text[i] = kHexDigits[(value >> (28 - 4 * i)) & 15];
    text[8] = '\0';
}
