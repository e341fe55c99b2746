#include "formats/ColorSpaceTables.h"

#include "platform/win32/WinError.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

constexpr double kSrgbMatrix[3][3] = {
    {3.2406, -1.5372, -0.4986},
    {-0.9689, 1.8758, 0.0415},
    {0.0557, -0.2040, 1.0570},
};

int32_t Quantise(double value, int32_t maximum) {
    // NaN compares false everywhere and lands on 0 with the lower bound.
    double scaled = std::nearbyint(value * maximum);
    if (!(scaled > 0.0))
        return 0;
    return scaled >= maximum ? maximum : static_cast<int32_t>(scaled);
}

} // namespace

uint32_t InitXyzToSrgbTable(XyzToSrgbTable* table) {
    const int32_t maximum = table->maximum;
    if (maximum < 1)
        return ERROR_INVALID_PARAMETER;
    auto* entries =
        static_cast<int32_t*>(std::malloc((static_cast<size_t>(maximum) + 1) * sizeof(int32_t)));
    if (entries == nullptr)
        return ERROR_NOT_ENOUGH_MEMORY;
    for (int row = 0; row < 3; row++)
        for (int column = 0; column < 3; column++)
            table->matrix[row][column] = kSrgbMatrix[row][column];
    // x is accumulated by repeated addition, as the table has always been built, so that its
    // entries stay the same from build to build.
    const double step = 1.0 / maximum;
    double x = 0.0;
    for (int32_t i = 0; i <= maximum; i++) {
        const double v = x <= 0.0031308 ? 12.92 * x : 1.055 * std::pow(x, 0.4166666667) - 0.055;
        // nearbyint rounds half to even in the default rounding mode.
        const double scaled = std::nearbyint(maximum * v);
        entries[i] = static_cast<int32_t>(std::clamp(scaled, 0.0, static_cast<double>(maximum)));
        x += step;
    }
    table->redTable = entries;
    table->greenTable = entries;
    table->blueTable = entries;
    return 0;
}

void FreeXyzToSrgbTable(XyzToSrgbTable* table) {
    std::free(table->redTable);
    table->redTable = table->greenTable = table->blueTable = nullptr;
}

void ConvertXyzToSrgb(XyzToSrgbTable* table) {
    const double xyz[3] = {table->X, table->Y, table->Z};
    int32_t* results[3] = {&table->red, &table->green, &table->blue};
    int32_t* tables[3] = {table->redTable, table->greenTable, table->blueTable};
    for (int c = 0; c < 3; c++) {
        const double* row = table->matrix[c];
        const double linear = row[0] * xyz[0] + row[1] * xyz[1] + row[2] * xyz[2];
        *results[c] = tables[c][Quantise(linear, table->maximum)];
    }
}
