// The page assembly of the scanner, fed what a device (or a helper process gone wrong) may send:
// frame parameters, the frames' bytes in reads of any length, frame ends and requests for the
// DIB, in any order. A DIB comes out only for a complete page, once, and its header and block
// agree with the page the first frame announced.
//
// Input: a series of steps, each a byte (its value modulo 4) and its arguments:
//   0 frame:  format, last frame, depth selector, 2-byte width, 2-byte height (both signed,
//             kept within 4096 so a page stays small), a byte of padding or a flag for raw
//             bytes per line (then 4 bytes)
//   1 data:   2-byte length, then that many bytes (or what is left)
//   2 end of frame
//   3 the DIB
#include "fuzz/FuzzSupport.h"
#include "platform/sane/ScanPage.h"
#include "platform/win32/WinDib.h"
#include "platform/win32/WinGlobalMemory.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

class Input {
public:
    Input(const uint8_t* data, size_t size) : m_data(data), m_left(size) {}
    bool Empty() const { return m_left == 0; }
    uint8_t Byte() {
        if (m_left == 0)
            return 0;
        --m_left;
        return *m_data++;
    }
    int16_t Short() {
        const uint16_t low = Byte();
        return static_cast<int16_t>(low | static_cast<uint16_t>(Byte()) << 8);
    }
    int32_t Int() {
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i)
            value |= static_cast<uint32_t>(Byte()) << (8 * i);
        return static_cast<int32_t>(value);
    }
    const uint8_t* Take(size_t& length) {
        if (length > m_left)
            length = m_left;
        const uint8_t* taken = m_data;
        m_data += length;
        m_left -= length;
        return taken;
    }

private:
    const uint8_t* m_data;
    size_t m_left;
};

SANE_Parameters ReadParameters(Input& in) {
    SANE_Parameters p = {};
    p.format = static_cast<SANE_Frame>(in.Byte() % 6);
    p.last_frame = in.Byte() & 1;
    const uint8_t depth = in.Byte();
    const int depths[] = {1, 8, 16, depth};
    p.depth = depths[depth & 3];
    p.pixels_per_line = in.Short() % 4097;
    const int16_t lines = in.Short();
    p.lines = lines == -1 ? -1 : lines % 4097;
    const int64_t channels = p.format == SANE_FRAME_RGB ? 3 : 1;
    const int64_t needed = (int64_t{p.pixels_per_line} * channels * p.depth + 7) / 8;
    const auto padding = static_cast<int8_t>(in.Byte());
    p.bytes_per_line = padding == -128 ? in.Int() : static_cast<SANE_Int>(needed + padding);
    return p;
}

void CheckDib(HGLOBAL dib, const SANE_Parameters& first) {
    const size_t block = GlobalSize(dib);
    const auto* header = static_cast<const BITMAPINFOHEADER*>(GlobalLock(dib));
    FuzzCheck(header != nullptr && block >= sizeof(BITMAPINFOHEADER));
    FuzzCheck(header->biSize == sizeof(BITMAPINFOHEADER));
    FuzzCheck(header->biWidth == first.pixels_per_line);
    FuzzCheck(header->biHeight >= 1 && header->biHeight <= SCAN_PAGE_MAX_SIDE);
    FuzzCheck(first.lines == -1 || header->biHeight == first.lines);
    const int bits = first.format == SANE_FRAME_GRAY ? (first.depth == 1 ? 1 : 8) : 24;
    FuzzCheck(header->biBitCount == bits);
    const size_t palette = bits <= 8 ? (size_t{1} << bits) * sizeof(RGBQUAD) : 0;
    const size_t stride = ((size_t(header->biWidth) * bits + 31) / 32) * 4;
    FuzzCheck(block >= sizeof(BITMAPINFOHEADER) + palette + stride * size_t(header->biHeight));
    // Every byte of the block is there to be read.
    const auto* bytes = reinterpret_cast<const volatile uint8_t*>(header);
    uint8_t sum = 0;
    for (size_t i = 0; i < block; ++i)
        sum = static_cast<uint8_t>(sum + bytes[i]);
    (void)sum;
    GlobalUnlock(dib);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in(data, size);
    CScanPage page;
    page.SetResolution(300);
    SANE_Parameters first = {};
    bool begun = false;
    bool handedOut = false;
    while (!in.Empty()) {
        switch (in.Byte() % 4) {
        case 0: {
            const SANE_Parameters p = ReadParameters(in);
            if (page.BeginFrame(p) && !begun) {
                first = p;
                begun = true;
            }
            break;
        }
        case 1: {
            const uint16_t low = in.Byte();
            size_t length = low | static_cast<size_t>(in.Byte()) << 8;
            const uint8_t* bytes = in.Take(length);
            (void)page.AddData(bytes, length);
            break;
        }
        case 2:
            (void)page.EndFrame();
            break;
        default: {
            const bool complete = page.Complete();
            HGLOBAL dib = page.MakeDib();
            FuzzCheck(dib == nullptr || (complete && !handedOut && begun));
            if (dib != nullptr) {
                handedOut = true;
                CheckDib(dib, first);
                GlobalFree(dib);
            }
            break;
        }
        }
    }
    return 0;
}
