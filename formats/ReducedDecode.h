// A picture shrunk while its reader decodes it: the reader sees an image of the file's full
// size, but every row it writes is averaged into a picture that fits a box as soon as the row
// leaves a small window, so that a 30000 x 30000 file shown in a window of a thousand pixels
// never holds more than that window's rows and the small picture.
//
// It serves the readers that write each pixel of the page once, through LockRows, in any
// order and in any number of passes (interlaced rows): a row handed out again after it left the
// window comes back zeroed, and since the average is a sum, the pixels a pass leaves at zero
// add nothing. A reader that writes rows in pieces (tiles) hands each piece to FoldColumns
// instead, so that a piece costs its own pixels whatever the tile's shape, not a fold of every
// row it touches. A reader that wants more (the whole image at once, its rows read back after
// they left, further pages) is refused, and the load service decodes the file whole.
#pragma once

#include "core/ImagePtr.h"
#include "core/RasterImage.h"
#include "platform/win32/WinTypes.h"

#include <cstdint>
#include <memory>
#include <vector>

class CReducingImage final : public CRasterImage {
public:
    // box: the size the picture is shown in, each side at least 1. dibBacked: the picture
    // comes out as a CDibImage.
    CReducingImage(SIZE box, bool dibBacked, int32_t loadFlags);
    ~CReducingImage() override;

    // Takes the page's size and layout from the reader. A picture that already fits the box
    // is not taken (FitsWhole): the load service then reads it as it is.
    [[nodiscard]] int Create(int32_t width, int32_t height) override;
    [[nodiscard]] int Create(int32_t rowBytes, int32_t rowCount, int32_t windowRows,
                             uint32_t flags) override;
    uint8_t** GetRowTable() override;
    [[nodiscard]] int Clear() override;
    [[nodiscard]] int Flush() override;
    uint8_t** LockRows(int32_t row, int32_t* count, uint32_t flags) override;
    [[nodiscard]] int SetWindowRows(int32_t n, CProgressSink* cancel = nullptr) override;
    [[nodiscard]] int TransferExtra(void* buffer, int write) override;
    [[nodiscard]] int SwapOut() override { return 1; }
    [[nodiscard]] int SwapIn(CProgressSink* = nullptr) override { return 1; }
    uint8_t* LockBits() override;
    [[nodiscard]] int UnlockBits() override { return 1; }
    CRasterImage* NewPage(int append) override;

    // Folds the pixels [left, left + count) of row, laid out as the page's rows are, from a row
    // whose pixel left stands at its place in pixels (the row's first pixel at pixels). Each
    // pixel of the page is to come once, through this or through LockRows.
    void FoldColumns(int32_t row, const uint8_t* pixels, int32_t left, int32_t count);

    // The source pixels folded so far: each pixel of the page once, whatever order and shape
    // the reader wrote its rows in.
    int64_t FoldedPixels() const { return m_folded; }

    // The reader asked for what a reduction cannot give.
    bool Refused() const { return m_refused; }
    // The page is no larger than the box.
    bool FitsWhole() const { return m_fitsWhole; }
    SIZE SourceSize() const { return {width, rowCount}; }
    // After the reader succeeded: the shrunk picture, with the page's fields. 0 or an error
    // code.
    [[nodiscard]] uint32_t Finish(ImagePtr* out);

private:
    // One axis of the shrink in whole numbers: the picture's weight of one source pixel is
    // 1 << m_shift, and a source pixel split between two target pixels gives each its part of
    // it, rounded.
    struct Axis {
        // Per source pixel: the target pixel its area starts in, and its weight there (the
        // rest goes to the next target pixel).
        std::vector<int32_t> target;
        std::vector<uint32_t> part;
        // Per target pixel: the end of its source pixels that fall into it whole, whether the
        // source pixel there is split with the next target pixel, and the weights it gathers
        // in all (what its sums are divided by).
        std::vector<int32_t> wholeEnd;
        std::vector<uint8_t> split;
        std::vector<uint64_t> total;
    };
    // How a source pixel's samples are read, chosen once at Create.
    enum class Layout { Grey8, Grey8Alpha, Rgb8, Rgb8Alpha, Cmyk8, Wide, Palette, Bilevel };
    uint8_t** Refuse();
    void FoldWindow();
    [[nodiscard]] bool MakeWindow();
    template <typename Pixels>
    void FoldSpan(const Pixels& pixels, int32_t left, int32_t end, uint64_t* first, uint64_t* next,
                  uint64_t part);

    SIZE m_box;
    bool m_dibBacked;
    bool m_refused = false;
    bool m_fitsWhole = false;
    ImagePtr m_picture;
    int32_t m_samples = 0;       // of a target pixel: its colours, and alpha last
    int32_t m_colours = 0;       // colour samples of a source pixel as the picture has them
    int32_t m_sourceSamples = 0; // samples stored per source pixel (palette and bilevel: 1)
    bool m_alpha = false;
    Layout m_layout = Layout::Wide;
    int32_t m_maxValue = 255;
    int64_t m_folded = 0;
    uint32_t m_shift = 0;
    Axis m_across, m_down;
    // Sums of each target sample over its source area, each source sample times its weights
    // across and down; with alpha the colours are summed times their alpha, so that the average
    // keeps the colours of the opaque part.
    std::vector<uint64_t> m_sums;
    // The window the reader writes into: consecutive rows from m_first, each slot zeroed as it
    // is handed out, folded into the sums when the window moves on. Made at the first LockRows:
    // a reader that folds its pieces itself never needs it.
    std::unique_ptr<uint8_t[]> m_block;
    std::vector<uint8_t*> m_table;
    std::vector<bool> m_handedOut;
    int32_t m_capacity = 0;
    int32_t m_first = 0;
    int32_t m_valid = 0;
};
