/*
 * Writes small WMF and EMF files and packed DIBs as bytes, and reads pixels back from rendered
 * pictures. Both builders gather finished records in m_records, along with a figure the header
 * needs: the largest record for WMF, the record count for EMF. Build then puts the header in front
 * and the end record behind. It is const, so a builder can take more records and be built again.
 */
#include "tests/formats/ui/MetafileTestSupport.h"

#include <algorithm>

namespace metafiletest {

// Each word is cut to its low 16 bits, so -1 is stored as 0xFFFF; words are written in the order
// given.
WmfBuilder& WmfBuilder::Record(uint16_t function, std::initializer_list<int> words) {
    Bytes parameters;
    for (int word : words)
        parameters.U16(static_cast<uint16_t>(word));
    return Record(function, parameters);
}

WmfBuilder& WmfBuilder::Record(uint16_t function, const std::string& parameters) {
    Bytes padded(parameters);
    if (padded.size() % 2 != 0)
        padded.U8(0);
    // The size counts 16-bit words, including three for the size and function fields: 5 parameter
    // bytes are padded to 6, giving 3 + 3 = 6.
    const uint32_t words = static_cast<uint32_t>(3 + padded.size() / 2);
    m_records.U32(words).U16(function).Add(padded);
    m_largest = std::max(m_largest, words);
    return *this;
}

Bytes WmfBuilder::BuildPlaceable(int objects, int unitsPerInch, int left, int top, int right,
                                 int bottom) const {
    Bytes placeable;
    placeable.U32(0x9AC6CDD7).U16(0).U16(left).U16(top).U16(right).U16(bottom);
    placeable.U16(unitsPerInch).U32(0);
    uint16_t checksum = 0;
    // The checksum is the XOR of the ten words before it, so it can only be taken once those 20
    // bytes are written.
    for (size_t i = 0; i < 20; i += 2)
        checksum ^= static_cast<uint16_t>(Le16At(placeable, i));
    return placeable.U16(checksum).Add(Build(objects));
}

Bytes WmfBuilder::Build(int objects) const {
    Bytes file;
    // Nine header words, the records, and three for the end record, which m_records does not hold.
    const uint32_t totalWords = static_cast<uint32_t>(9 + m_records.size() / 2 + 3);
    file.U16(1).U16(9).U16(0x300).U32(totalWords).U16(objects).U32(m_largest).U16(0);
    file.Add(m_records);
    file.U32(3).U16(0); // the end record
    return file;
}

EmfBuilder& EmfBuilder::Record(uint32_t type, const std::string& payload) {
    Bytes padded(payload);
    while (padded.size() % 4 != 0)
        padded.U8(0);
    // Unlike WMF, the size is in bytes and includes the type and size fields: a 5-byte payload is
    // padded to 8 and gives 16.
    m_records.U32(type).U32(8 + padded.size()).Add(padded);
    ++m_count;
    return *this;
}

Bytes EmfBuilder::Build(int frameRight, int frameBottom, int handles) const {
    constexpr uint32_t kHeaderSize = 88;
    const uint32_t total = static_cast<uint32_t>(kHeaderSize + m_records.size() + 20);
    Bytes file;
    file.U32(1).U32(kHeaderSize);
    // Bounds in device pixels and frame in hundredths of a millimetre.
    file.U32(0).U32(0).U32(frameRight * 96 / 2540).U32(frameBottom * 96 / 2540);
    file.U32(0).U32(0).U32(frameRight).U32(frameBottom);
    // The record count includes the header and the end record, hence the 2.
    file.Add(" EMF").U32(0x10000).U32(total).U32(m_count + 2).U16(handles).U16(0);
    file.U32(0).U32(0).U32(0);
    file.U32(9600).U32(9600).U32(2540).U32(2540);
    file.Add(m_records);
    // The end record has no palette and repeats its size, 20, in its last field.
    file.U32(14).U32(20).U32(0).U32(16).U32(20);
    return file;
}

uint32_t Rgb::At(int x, int y) const {
    const size_t at = (static_cast<size_t>(y) * width + x) * 3;
    // Going through uint8_t keeps a signed char of 0xFF from widening to 0xFFFFFFFF and swamping
    // the other channels.
    const auto byte = [&](size_t i) {
        return static_cast<uint32_t>(static_cast<uint8_t>(pixels[i]));
    };
    return byte(at) << 16 | byte(at + 1) << 8 | byte(at + 2);
}

std::string Dib24(int width, int height, const std::vector<uint32_t>& pixels) {
    // Rows are rounded up to four bytes: width 3 needs 9 and takes 12.
    const int stride = (width * 3 + 3) / 4 * 4;
    Bytes dib;
    dib.U32(40).U32(width).U32(height).U16(1).U16(24).U32(0).U32(stride * height);
    dib.U32(0).U32(0).U32(0).U32(0);
    for (int y = height - 1; y >= 0; --y) {
        for (int x = 0; x < width; ++x) {
            const uint32_t c = pixels[static_cast<size_t>(y * width + x)];
            dib.U8(c & 0xFF).U8((c >> 8) & 0xFF).U8(c >> 16);
        }
        dib.Fill(static_cast<size_t>(stride - width * 3));
    }
    return dib;
}

std::string Dib32(int width, int height, const std::vector<uint32_t>& pixels) {
    Bytes dib;
    dib.U32(40).U32(width).U32(height).U16(1).U16(32).U32(0).U32(width * height * 4);
    dib.U32(0).U32(0).U32(0).U32(0);
    for (int y = height - 1; y >= 0; --y)
        for (int x = 0; x < width; ++x)
            dib.U32(pixels[static_cast<size_t>(y * width + x)]);
    return dib;
}

uint32_t DibHeaderBytes(const std::string& dib) {
    // Offset 32 holds the number of colours used: 2 from Dib1 gives 48, 0 from Dib24 gives 40.
    return 40 + 4 * Le32At(dib, 32);
}

std::string Dib1(const std::vector<std::string>& rows) {
    // The first row sets the width, so there must be one, and no later row may be shorter.
    const int width = static_cast<int>(rows[0].size());
    const int height = static_cast<int>(rows.size());
    const int stride = (width + 31) / 32 * 4;
    Bytes dib;
    dib.U32(40).U32(width).U32(height).U16(1).U16(1).U32(0).U32(stride * height);
    dib.U32(0).U32(0).U32(2).U32(0);
    dib.U32(0x000000).U32(0xFFFFFF);
    for (int y = height - 1; y >= 0; --y) {
        std::string row(static_cast<size_t>(stride), '\0');
        // The leftmost pixel is the highest bit: x = 10 sets 0x20 in byte 1.
        for (int x = 0; x < width; ++x)
            if (rows[static_cast<size_t>(y)][static_cast<size_t>(x)] == '1')
                row[static_cast<size_t>(x / 8)] |= static_cast<char>(0x80 >> (x % 8));
        dib.Add(row);
    }
    return dib;
}

} // namespace metafiletest
