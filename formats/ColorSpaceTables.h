// Conversion of CIE XYZ colours into sRGB-encoded channel values of 8 or 16 bits, through the
// sRGB matrix for the D65 white and a precomputed encoding table of the transfer curve.
#pragma once

#include <cstdint>

struct XyzToSrgbTable {
    double X, Y, Z;           // the colour to convert, set by the user before each conversion
    double matrix[3][3];      // XYZ to linear sRGB, rows red, green, blue
    int32_t red, green, blue; // results of the last conversion, 0..maximum
    int32_t maximum;          // 255 or 65535, set before InitXyzToSrgbTable
    // Encoding tables of maximum + 1 entries; the three share one buffer.
    int32_t* redTable;
    int32_t* greenTable;
    int32_t* blueTable;
};

// Stores the matrix and fills the shared encoding table for the preset maximum. 0, or
// ERROR_NOT_ENOUGH_MEMORY when the buffer cannot be allocated (the record is then left as it was).
[[nodiscard]] uint32_t InitXyzToSrgbTable(XyzToSrgbTable* table);
// Frees the shared buffer once; safe on a record that was never initialised (null tables).
void FreeXyzToSrgbTable(XyzToSrgbTable* table);
// Converts X, Y, Z into red, green and blue: each matrix row times the colour, quantised to
// 0..maximum and looked up in the table.
void ConvertXyzToSrgb(XyzToSrgbTable* table);
