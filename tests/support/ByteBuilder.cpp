/*
 * Converts between integers and byte strings, in either byte order, for std::string and byte
 * vectors alike. The public overloads forward to two templates, one reading and one writing, and
 * writing goes through UintBytes, so the order of bytes put out is decided in one place.
 */
#include "tests/support/ByteBuilder.h"

std::string UintBytes(uint64_t value, int width, Endian order) {
    std::string bytes(static_cast<size_t>(width), '\0');
    for (int i = 0; i < width; ++i) {
        // The byte at i takes the bits from shift upwards: 0x1234 in two big-endian bytes shifts
        // by 8, then 0, giving 0x12 0x34.
        const int shift = 8 * (order == Endian::Little ? i : width - 1 - i);
        bytes[static_cast<size_t>(i)] = static_cast<char>(value >> shift);
    }
    return bytes;
}

namespace {

template <typename Buffer>
uint64_t ReadUint(const Buffer& bytes, size_t at, int width, Endian order) {
    // Subtracting from the size, once at is known to lie within it, keeps a huge at from wrapping
    // round and passing the test.
    if (at > bytes.size() || bytes.size() - at < static_cast<size_t>(width))
        return 0;
    uint64_t value = 0;
    for (int i = 0; i < width; ++i) {
        // Visits the most significant byte first in both orders, so value only ever shifts left:
        // little-endian 0x34 0x12 gives 0x12, then 0x1234.
        const size_t index = at + static_cast<size_t>(order == Endian::Big ? i : width - 1 - i);
        value = value << 8 | static_cast<uint8_t>(bytes[index]);
    }
    return value;
}

template <typename Buffer>
void WriteUint(Buffer& bytes, size_t at, uint64_t value, int width, Endian order) {
    if (bytes.size() < at + static_cast<size_t>(width))
        bytes.resize(at + static_cast<size_t>(width));
    const std::string encoded = UintBytes(value, width, order);
    for (int i = 0; i < width; ++i)
        bytes[at + static_cast<size_t>(i)] =
            static_cast<typename Buffer::value_type>(encoded[static_cast<size_t>(i)]);
}

} // namespace

uint64_t UintAt(const std::string& bytes, size_t at, int width, Endian order) {
    return ReadUint(bytes, at, width, order);
}

uint64_t UintAt(const std::vector<uint8_t>& bytes, size_t at, int width, Endian order) {
    return ReadUint(bytes, at, width, order);
}

void PatchUint(std::string& bytes, size_t at, uint64_t value, int width, Endian order) {
    WriteUint(bytes, at, value, width, order);
}

void PatchUint(std::vector<uint8_t>& bytes, size_t at, uint64_t value, int width, Endian order) {
    WriteUint(bytes, at, value, width, order);
}

Bytes::Bytes(std::initializer_list<int> values) {
    reserve(values.size());
    for (int value : values)
        push_back(static_cast<char>(value));
}
