#include "processing/Turns.h"

#include "processing/ImageOperation.h"

#include "platform/win32/WinError.h"

#include <cstddef>
#include <cstring>

namespace {

// n pixels of a source row, from its last backwards, into a destination row from its first.
using ReverseRowFn = void (*)(uint8_t* target, const uint8_t* source, int32_t n);
// n pixels down one source column (pixel column of the row at start, the next row stride bytes
// on) into a destination row.
using ColumnRowFn = void (*)(uint8_t* target, const uint8_t* start, ptrdiff_t stride,
                             int32_t column, int32_t n);

void ReverseBits(uint8_t* target, const uint8_t* source, int32_t n) {
    for (int32_t k = 0; k < n; ++k)
        SetRowBit(target, k, GetRowBit(source, n - 1 - k));
}

template <int Bytes> void ReversePixels(uint8_t* target, const uint8_t* source, int32_t n) {
    const uint8_t* s = source + static_cast<ptrdiff_t>(n - 1) * Bytes;
    for (int32_t k = 0; k < n; ++k, target += Bytes, s -= Bytes)
        std::memcpy(target, s, Bytes);
}

void ColumnBits(uint8_t* target, const uint8_t* start, ptrdiff_t stride, int32_t column,
                int32_t n) {
    const uint8_t* s = start + (column >> 3);
    const int shift = 7 - (column & 7);
    for (int32_t k = 0; k < n; ++k, s += stride)
        SetRowBit(target, k, (*s >> shift) & 1);
}

template <int Bytes>
void ColumnPixels(uint8_t* target, const uint8_t* start, ptrdiff_t stride, int32_t column,
                  int32_t n) {
    const uint8_t* s = start + static_cast<ptrdiff_t>(column) * Bytes;
    for (int32_t k = 0; k < n; ++k, target += Bytes, s += stride)
        std::memcpy(target, s, Bytes);
}

constexpr RowKernelTable<ReverseRowFn, 16> kReverseRows = {{
    ReverseBits, nullptr, nullptr, nullptr,               // bilevel
    ReversePixels<1>, nullptr, nullptr, nullptr,          // palette
    ReversePixels<1>, ReversePixels<2>, nullptr, nullptr, // grey
    ReversePixels<3>, ReversePixels<4>, nullptr, nullptr, // three channels
}};

constexpr RowKernelTable<ColumnRowFn, 16> kColumnRows = {{
    ColumnBits, nullptr, nullptr, nullptr,              // bilevel
    ColumnPixels<1>, nullptr, nullptr, nullptr,         // palette
    ColumnPixels<1>, ColumnPixels<2>, nullptr, nullptr, // grey
    ColumnPixels<3>, ColumnPixels<4>, nullptr, nullptr, // three channels
}};

template <typename Kernel, size_t N>
Kernel FindTurnKernel(const RowKernelTable<Kernel, N>& table, const CRasterImage* image) {
    return image->pixelFormat > 8 ? nullptr : table.Find(PixelLayoutIndex16(image));
}

// A destination whose rows would be read or written past their ends is refused.
bool SizesFit(const CRasterImage* destination, const CRasterImage* source, bool swapped) {
    const int32_t w = swapped ? source->rowCount : source->width;
    const int32_t h = swapped ? source->width : source->rowCount;
    return destination->width == w && destination->rowCount == h &&
           destination->bitsPerChannel == source->bitsPerChannel &&
           BytesPerPixel(destination) == BytesPerPixel(source);
}

// Mirror, flip and half turn: destination row i from source row i (mirror) or from row
// height - 1 - i, locked upward so that a paged source moves its window once per window.
int RunRowTurn(CRasterImage* destination, const CRasterImage* source, CProgressSink* progress,
               bool fromBottom, ReverseRowFn reverse) {
    const int32_t height = source->rowCount;
    const size_t rowBytes = static_cast<size_t>(source->rowBytes);
    RowProgress steps(progress, height);
    return static_cast<int>(
        RunRows(height, steps, StepPosition::RowsDone, [&](int32_t i) -> uint32_t {
            uint8_t* target = LockImageRow(destination, i, ROW_WRITE);
            if (target == nullptr)
                return ImageError(destination);
            const uint8_t* row = fromBottom ? LockSourceRow(source, height - 1 - i, ROW_READ_UPWARD)
                                            : LockSourceRow(source, i);
            if (row == nullptr)
                return ImageError(source);
            if (reverse != nullptr)
                reverse(target, row, source->width);
            else
                std::memcpy(target, row, rowBytes);
            destination->dirty = 1;
            return 0;
        }));
}

int CheckRowTurn(CRasterImage* destination, const CRasterImage* source) {
    if (destination == nullptr || source == nullptr)
        return ERROR_INVALID_PARAMETER;
    if (source->width < 1 || source->rowCount < 1)
        return ERROR_NOT_READY;
    return SizesFit(destination, source, false) ? 0 : ERROR_INVALID_PARAMETER;
}

// Quarter turns: the source is made resident and read down its columns.
int RunColumnTurn(CRasterImage* destination, const CRasterImage* source, CProgressSink* progress,
                  bool left) {
    if (destination == nullptr || source == nullptr)
        return ERROR_INVALID_PARAMETER;
    if (destination->width < 1 || destination->rowCount < 1)
        return ERROR_NOT_READY;
    ColumnRowFn column = FindTurnKernel(kColumnRows, source);
    if (column == nullptr)
        return ERR_UNSUPPORTED;
    if (!SizesFit(destination, source, true))
        return ERROR_INVALID_PARAMETER;
    CRasterImage* resident = Unconst(source);
    uint8_t* base = resident->LockBits();
    if (base == nullptr)
        return static_cast<int>(ImageError(source));
    const ptrdiff_t rowBytes = source->rowBytes;
    const uint8_t* last = base + rowBytes * (source->rowCount - 1);
    // Left turns read each column from the top of the picture, right turns from its bottom;
    // the stored order of the source's rows decides where that is in memory.
    const bool forward = left != (resident->IsBottomUp() != 0);
    const uint8_t* start = forward ? base : last;
    const ptrdiff_t stride = forward ? rowBytes : -rowBytes;
    const int32_t n = destination->width;
    RowProgress steps(progress, destination->rowCount);
    uint32_t code =
        RunRows(destination->rowCount, steps, StepPosition::RowsDone, [&](int32_t i) -> uint32_t {
            uint8_t* target = LockImageRow(destination, i, ROW_WRITE);
            if (target == nullptr)
                return ImageError(destination);
            column(target, start, stride, left ? source->width - 1 - i : i, n);
            destination->dirty = 1;
            return 0;
        });
    (void)resident->UnlockBits(); // only read: a window that cannot shrink back stays whole
    return static_cast<int>(code);
}

} // namespace

int MirrorImage(CRasterImage* destination, const CRasterImage* source, CProgressSink* progress) {
    if (int code = CheckRowTurn(destination, source))
        return code;
    ReverseRowFn reverse = FindTurnKernel(kReverseRows, source);
    if (reverse == nullptr)
        return ERR_UNSUPPORTED;
    return RunRowTurn(destination, source, progress, false, reverse);
}

int FlipImage(CRasterImage* destination, const CRasterImage* source, CProgressSink* progress) {
    // Whole row bytes move whatever they hold, 16-bit and CMYK rows included.
    if (int code = CheckRowTurn(destination, source))
        return code;
    if (destination->rowBytes != source->rowBytes)
        return ERROR_INVALID_PARAMETER;
    return RunRowTurn(destination, source, progress, true, nullptr);
}

int RotateImage180(CRasterImage* destination, const CRasterImage* source, CProgressSink* progress) {
    if (int code = CheckRowTurn(destination, source))
        return code;
    ReverseRowFn reverse = FindTurnKernel(kReverseRows, source);
    if (reverse == nullptr)
        return ERR_UNSUPPORTED;
    return RunRowTurn(destination, source, progress, true, reverse);
}

int RotateImageLeft(CRasterImage* destination, const CRasterImage* source,
                    CProgressSink* progress) {
    return RunColumnTurn(destination, source, progress, true);
}

int RotateImageRight(CRasterImage* destination, const CRasterImage* source,
                     CProgressSink* progress) {
    return RunColumnTurn(destination, source, progress, false);
}
