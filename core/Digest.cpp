#include "core/Digest.h"
#include "core/ByteOrder.h"

#include <cstring>

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

[[nodiscard]] uint32_t RotateLeft(uint32_t value, int bits) {
    return (value << bits) | (value >> (32 - bits));
}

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
    size_t held = static_cast<size_t>((BitCount(context->bitCount) >> 3) & 63);
    AddBits(context->bitCount, static_cast<uint64_t>(length));
    uint64_t remaining = static_cast<uint64_t>(length);
    if (held > 0) {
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
    std::memcpy(context->block, input, static_cast<size_t>(remaining));
}

// The final padding: 0x80, zeros up to 56 mod 64, then the bit count in the digest's order.
template <typename Context, typename Transform>
void PadBlocks(Context* context, bool bigEndianCount, Transform transform) {
    uint64_t bits = BitCount(context->bitCount);
    size_t held = static_cast<size_t>((bits >> 3) & 63);
    context->block[held++] = 0x80;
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

void Md5Transform(uint32_t state[4], const uint8_t* block) {
    static const uint32_t kSines[64] = {
        0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613,
        0xfd469501, 0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193,
        0xa679438e, 0x49b40821, 0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d,
        0x02441453, 0xd8a1e681, 0xe7d3fbc8, 0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed,
        0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a, 0xfffa3942, 0x8771f681, 0x6d9d6122,
        0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70, 0x289b7ec6, 0xeaa127fa,
        0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665, 0xf4292244,
        0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
        0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb,
        0xeb86d391};
    static const int kShifts[4][4] = {
        {7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};
    uint32_t words[16];
    for (int i = 0; i < 16; i++)
        words[i] = LoadLe32(block + 4 * i);
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (int i = 0; i < 64; i++) {
        uint32_t f;
        int g;
        switch (i / 16) {
        case 0:
            f = (b & c) | (~b & d);
            g = i;
            break;
        case 1:
            f = (d & b) | (~d & c);
            g = (5 * i + 1) & 15;
            break;
        case 2:
            f = b ^ c ^ d;
            g = (3 * i + 5) & 15;
            break;
        default:
            f = c ^ (b | ~d);
            g = (7 * i) & 15;
            break;
        }
        uint32_t rotated = RotateLeft(a + f + kSines[i] + words[g], kShifts[i / 16][i % 4]);
        a = d;
        d = c;
        c = b;
        b += rotated;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

void Sha1Transform(uint32_t state[5], const uint8_t* block) {
    uint32_t schedule[80];
    for (int i = 0; i < 16; i++)
        schedule[i] = LoadBe32(block + 4 * i);
    for (int i = 16; i < 80; i++)
        schedule[i] =
            RotateLeft(schedule[i - 3] ^ schedule[i - 8] ^ schedule[i - 14] ^ schedule[i - 16], 1);
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
    for (int i = 0; i < 80; i++) {
        uint32_t f, k;
        if (i < 20) {
            f = (b & c) | (~b & d);
            k = 0x5A827999;
        } else if (i < 40) {
            f = b ^ c ^ d;
            k = 0x6ED9EBA1;
        } else if (i < 60) {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8F1BBCDC;
        } else {
            f = b ^ c ^ d;
            k = 0xCA62C1D6;
        }
        uint32_t next = RotateLeft(a, 5) + f + e + k + schedule[i];
        e = d;
        d = c;
        c = RotateLeft(b, 30);
        b = a;
        a = next;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
}

} // namespace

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

void Sha1FinalHex(char* text, Sha1Context* context) {
    PadBlocks(context, true, Sha1Transform);
    uint8_t digest[20];
    for (int i = 0; i < 5; i++)
        StoreBe32(digest + 4 * i, context->state[i]);
    WriteHexBytes(text, digest, 20);
}

void FormatHex32(char* text, uint32_t value) {
    for (int i = 0; i < 8; i++)
        text[i] = kHexDigits[(value >> (28 - 4 * i)) & 15];
    text[8] = '\0';
}
