// Integers in a byte buffer in a stated byte order, whatever the host's: the fields of file
// headers, directories and records. Reads from a stream go through CByteStream::ReadUInt16 and
// its kin, which take the order as an argument.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

inline uint16_t LoadLe16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

// Three-byte little-endian pixels (24-bit masked DDS pixels).
[[nodiscard]] inline uint32_t LoadLe24(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16;
}

[[nodiscard]] inline uint32_t LoadLe32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

inline uint64_t LoadLe64(const uint8_t* p) {
    return LoadLe32(p) | static_cast<uint64_t>(LoadLe32(p + 4)) << 32;
}

inline uint16_t LoadBe16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}

[[nodiscard]] inline uint32_t LoadBe32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | static_cast<uint32_t>(p[3]);
}

// The stores keep the low bits of value that fit the field.
inline void StoreLe16(uint8_t* p, uint32_t value) {
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>(value >> 8);
}

inline void StoreLe32(uint8_t* p, uint32_t value) {
    for (int i = 0; i < 4; i++)
        p[i] = static_cast<uint8_t>(value >> (8 * i));
}

inline void StoreLe64(uint8_t* p, uint64_t value) {
    StoreLe32(p, static_cast<uint32_t>(value));
    StoreLe32(p + 4, static_cast<uint32_t>(value >> 32));
}

inline void StoreBe16(uint8_t* p, uint32_t value) {
    p[0] = static_cast<uint8_t>(value >> 8);
    p[1] = static_cast<uint8_t>(value);
}

inline void StoreBe32(uint8_t* p, uint32_t value) {
    for (int i = 0; i < 4; i++)
        p[i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

inline void StoreBe64(uint8_t* p, uint64_t value) {
    StoreBe32(p, static_cast<uint32_t>(value >> 32));
    StoreBe32(p + 4, static_cast<uint32_t>(value));
}

// Values stored in the host's order, byte-reversed when swap is set: the form of the metadata
// readers, which decide once per file whether its order is the host's.
inline uint16_t LoadSwapped16(const uint8_t* p, bool swap) {
    uint16_t value;
    std::memcpy(&value, p, 2);
    return swap ? __builtin_bswap16(value) : value;
}

[[nodiscard]] inline uint32_t LoadSwapped32(const uint8_t* p, bool swap) {
    uint32_t value;
    std::memcpy(&value, p, 4);
    return swap ? __builtin_bswap32(value) : value;
}

// A four-character chunk or format code as the file stores it: a little-endian word (RIFF,
// DirectDraw surfaces) or a big-endian one (IFF).
[[nodiscard]] constexpr uint32_t FourCcLe(const char (&id)[5]) {
    return static_cast<uint32_t>(static_cast<uint8_t>(id[0])) |
           static_cast<uint32_t>(static_cast<uint8_t>(id[1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(id[2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(id[3])) << 24;
}

[[nodiscard]] constexpr uint32_t FourCcBe(const char (&id)[5]) {
    return static_cast<uint32_t>(static_cast<uint8_t>(id[0])) << 24 |
           static_cast<uint32_t>(static_cast<uint8_t>(id[1])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(id[2])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(id[3]));
}

// Copies count 16-bit or 32-bit units with their bytes reversed; destination and source may be
// the same: big-endian UTF-16 and UTF-32 text read on this host.
inline void SwapBytes16(void* destination, const void* source, size_t count) {
    auto* out = static_cast<uint8_t*>(destination);
    const auto* in = static_cast<const uint8_t*>(source);
    for (size_t i = 0; i < count; ++i) {
        uint16_t unit;
        std::memcpy(&unit, in + 2 * i, 2);
        unit = __builtin_bswap16(unit);
        std::memcpy(out + 2 * i, &unit, 2);
    }
}

inline void SwapBytes32(void* destination, const void* source, size_t count) {
    auto* out = static_cast<uint8_t*>(destination);
    const auto* in = static_cast<const uint8_t*>(source);
    for (size_t i = 0; i < count; ++i) {
        uint32_t unit;
        std::memcpy(&unit, in + 4 * i, 4);
        unit = __builtin_bswap32(unit);
        std::memcpy(out + 4 * i, &unit, 4);
    }
}
