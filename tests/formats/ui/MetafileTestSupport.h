// Metafiles built record by record for the tests, and the rendered pictures they are checked by.
#pragma once

#include "tests/support/ByteBuilder.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace metafiletest {

// A classic metafile: records of 16-bit words after the 18-byte header, the end record last, and
// a placeable header in front when one is asked for.
class WmfBuilder {
public:
    // A record of the function with the parameter words.
    WmfBuilder& Record(uint16_t function, std::initializer_list<int> words);
    // A record of the function with parameter bytes (padded to a whole word).
    WmfBuilder& Record(uint16_t function, const std::string& parameters);
    // The file without a placeable header.
    Bytes Build(int objects) const;
    // The file behind a placeable header of the box (left, top, right, bottom) and units per
    // inch.
    Bytes BuildPlaceable(int objects, int unitsPerInch, int left, int top, int right,
                         int bottom) const;

private:
    Bytes m_records;
    uint32_t m_largest = 3;
};

// An enhanced metafile: the header (frame in hundredths of a millimetre, a reference device of
// 9600 x 9600 pixels over 2540 x 2540 millimetres, so that one reference pixel is one pixel of
// the picture at 96 dots per inch), the records, the end record.
class EmfBuilder {
public:
    // A record of the type with the bytes after its type and size (padded to four).
    EmfBuilder& Record(uint32_t type, const std::string& payload);
    Bytes Build(int frameRight, int frameBottom, int handles) const;

private:
    Bytes m_records;
    uint32_t m_count = 0;
};

// A picture rendered by the program or by an oracle: red, green, blue bytes, rows from the top.
struct Rgb {
    int width = 0;
    int height = 0;
    std::string pixels;
    // The pixel as 0xRRGGBB.
    uint32_t At(int x, int y) const;
};

// A packed DIB of 24-bit pixels given row by row from the top as 0xRRGGBB (stored bottom-up).
std::string Dib24(int width, int height, const std::vector<uint32_t>& pixels);
// A packed 32-bit DIB of pixels given row by row from the top as 0xAARRGGBB (stored bottom-up).
std::string Dib32(int width, int height, const std::vector<uint32_t>& pixels);
// A packed 1-bit DIB (entry 0 black, 1 white) from rows of '0' and '1' from the top.
std::string Dib1(const std::vector<std::string>& rows);
// The bytes of a packed DIB's header and colour table.
uint32_t DibHeaderBytes(const std::string& dib);

} // namespace metafiletest
