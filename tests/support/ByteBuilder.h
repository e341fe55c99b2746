// Bytes of hand-made files: integers in either byte order, strings and buffers appended, and
// values patched in once a length or an offset is known. Every test that lays out a header or a
// chunk by hand builds it here, so that a byte-order slip is fixed in one place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

enum class Endian { Little, Big };

// A value as `width` bytes (1 to 8), least or most significant first; higher bits are dropped.
std::string UintBytes(uint64_t value, int width, Endian order);

inline std::string Le16(uint64_t value) {
    return UintBytes(value, 2, Endian::Little);
}
inline std::string Le32(uint64_t value) {
    return UintBytes(value, 4, Endian::Little);
}
inline std::string Le64(uint64_t value) {
    return UintBytes(value, 8, Endian::Little);
}
inline std::string Be16(uint64_t value) {
    return UintBytes(value, 2, Endian::Big);
}
inline std::string Be32(uint64_t value) {
    return UintBytes(value, 4, Endian::Big);
}
inline std::string Be64(uint64_t value) {
    return UintBytes(value, 8, Endian::Big);
}

// The value of `width` bytes at `at`; 0 when they run past the end.
uint64_t UintAt(const std::string& bytes, size_t at, int width, Endian order);
uint64_t UintAt(const std::vector<uint8_t>& bytes, size_t at, int width, Endian order);

// 16-bit values come as int (every one fits), so that they compare with plain numbers.
inline int Le16At(const std::string& bytes, size_t at) {
    return static_cast<int>(UintAt(bytes, at, 2, Endian::Little));
}
inline uint32_t Le32At(const std::string& bytes, size_t at) {
    return static_cast<uint32_t>(UintAt(bytes, at, 4, Endian::Little));
}
inline int Be16At(const std::string& bytes, size_t at) {
    return static_cast<int>(UintAt(bytes, at, 2, Endian::Big));
}
inline uint32_t Be32At(const std::string& bytes, size_t at) {
    return static_cast<uint32_t>(UintAt(bytes, at, 4, Endian::Big));
}

// Overwrites `width` bytes at `at`, growing the buffer with zeros when they reach past its end.
void PatchUint(std::string& bytes, size_t at, uint64_t value, int width, Endian order);
void PatchUint(std::vector<uint8_t>& bytes, size_t at, uint64_t value, int width, Endian order);

inline void PatchLe16(std::string& bytes, size_t at, uint64_t value) {
    PatchUint(bytes, at, value, 2, Endian::Little);
}
inline void PatchLe32(std::string& bytes, size_t at, uint64_t value) {
    PatchUint(bytes, at, value, 4, Endian::Little);
}
inline void PatchBe16(std::string& bytes, size_t at, uint64_t value) {
    PatchUint(bytes, at, value, 2, Endian::Big);
}
inline void PatchBe32(std::string& bytes, size_t at, uint64_t value) {
    PatchUint(bytes, at, value, 4, Endian::Big);
}

// A file built front to back. It is a std::string, so it joins with + and compares with ==;
// `Bytes{0x52, 0xCC, width & 0xFF}` lists single bytes, and the writers chain:
// `Bytes(Endian::Big).U32(length).Add("IHDR")`. U16/U32/U64 and the Patch calls use the
// builder's own order (little-endian unless given); Le*/Be* state theirs.
class Bytes : public std::string {
public:
    Bytes() = default;
    Bytes(std::initializer_list<int> values);
    Bytes(std::string text) : std::string(std::move(text)) {}
    explicit Bytes(Endian order) : m_order(order) {}

    Endian Order() const { return m_order; }

    Bytes& U8(uint64_t value) { return Add(UintBytes(value, 1, m_order)); }
    Bytes& U16(uint64_t value) { return Add(UintBytes(value, 2, m_order)); }
    Bytes& U32(uint64_t value) { return Add(UintBytes(value, 4, m_order)); }
    Bytes& U64(uint64_t value) { return Add(UintBytes(value, 8, m_order)); }
    Bytes& Le16(uint64_t value) { return Add(::Le16(value)); }
    Bytes& Le32(uint64_t value) { return Add(::Le32(value)); }
    Bytes& Le64(uint64_t value) { return Add(::Le64(value)); }
    Bytes& Be16(uint64_t value) { return Add(::Be16(value)); }
    Bytes& Be32(uint64_t value) { return Add(::Be32(value)); }
    Bytes& Be64(uint64_t value) { return Add(::Be64(value)); }

    Bytes& Add(const std::string& more) {
        append(more);
        return *this;
    }
    Bytes& Add(const void* data, size_t size) {
        append(static_cast<const char*>(data), size);
        return *this;
    }
    Bytes& Fill(size_t count, uint8_t value = 0) {
        append(count, static_cast<char>(value));
        return *this;
    }

    Bytes& Patch16(size_t at, uint64_t value) { return Patch(at, value, 2); }
    Bytes& Patch32(size_t at, uint64_t value) { return Patch(at, value, 4); }
    Bytes& Patch64(size_t at, uint64_t value) { return Patch(at, value, 8); }

private:
    Bytes& Patch(size_t at, uint64_t value, int width) {
        PatchUint(*this, at, value, width, m_order);
        return *this;
    }

    Endian m_order = Endian::Little;
};
