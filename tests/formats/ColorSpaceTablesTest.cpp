/*
 * Checks the table that turns linear light into sRGB samples, and the conversion from XYZ that
 * looks values up in it. The caller sets `maximum` before InitXyzToSrgbTable, fills X, Y and Z for
 * each ConvertXyzToSrgb, and ends with FreeXyzToSrgbTable.
 */
#include "formats/ColorSpaceTables.h"

#include <gtest/gtest.h>

namespace {
namespace color_space_tables_test {

TEST(ColorSpaceTables, EncodingTableRunsFromZeroToTheMaximum) {
    for (int32_t maximum : {255, 65535}) {
        SCOPED_TRACE(maximum);
        XyzToSrgbTable table{};
        table.maximum = maximum;
        ASSERT_EQ(0u, InitXyzToSrgbTable(&table));
        ASSERT_NE(nullptr, table.redTable);
        // All three pointers name one table, so it may be freed only once.
        EXPECT_EQ(table.redTable, table.greenTable);
        EXPECT_EQ(table.redTable, table.blueTable);
        EXPECT_EQ(0, table.redTable[0]);
        EXPECT_EQ(maximum, table.redTable[maximum]);
        for (int32_t i = 1; i <= maximum; i++)
            ASSERT_LE(table.redTable[i - 1], table.redTable[i]) << i;
        // The linear part of the curve near black, the power part above it.
        if (maximum == 255) {
            // 1/255 already lies above the linear part, which ends near 0.0031: the curve gives
            // 0.0498, times 255 is 12.7, rounded to 13.
            EXPECT_EQ(13, table.redTable[1]); // 1.055 x (1/255)^(1/2.4) - 0.055
            EXPECT_EQ(188, table.redTable[128]);
        } else {
            EXPECT_EQ(1292, table.redTable[100]); // 12.92 x 100/65535
        }
        EXPECT_DOUBLE_EQ(3.2406, table.matrix[0][0]);
        EXPECT_DOUBLE_EQ(1.0570, table.matrix[2][2]);
        FreeXyzToSrgbTable(&table);
        EXPECT_EQ(nullptr, table.redTable);
    }
}

TEST(ColorSpaceTables, ConversionClampsLinearLightOutsideZeroToOne) {
    XyzToSrgbTable table{};
    table.maximum = 255;
    ASSERT_EQ(0u, InitXyzToSrgbTable(&table));
    struct Case {
        double X, Y, Z;
        int32_t red, green, blue;
    };
    // With the sRGB matrix, 2.0 in all three gives a linear red of 2 x (3.2406 - 1.5372 - 0.4986)
    // = 2.41, which without the clamp would index past the table.
    const Case kCases[] = {
        {0.9505, 1.0, 1.089, 255, 255, 255}, // the D65 white
        {0.0, 0.0, 0.0, 0, 0, 0},
        {2.0, 2.0, 2.0, 255, 255, 255},      // above 1: the maximum
        {-1.0, -1.0, -1.0, 0, 0, 0},         // below 0: index 0
        {0.4124, 0.2126, 0.0193, 255, 0, 0}, // the sRGB red primary
    };
    for (const Case& c : kCases) {
        table.X = c.X, table.Y = c.Y, table.Z = c.Z;
        ConvertXyzToSrgb(&table);
        EXPECT_EQ(c.red, table.red) << c.X;
        EXPECT_EQ(c.green, table.green) << c.X;
        EXPECT_EQ(c.blue, table.blue) << c.X;
    }
    FreeXyzToSrgbTable(&table);
}

} // namespace color_space_tables_test
} // namespace
