#include "platform/sane/ScanPage.h"

#include "platform/win32/WinDib.h"

#include <cmath>
#include <cstring>
#include <new>
#include <stdexcept>

namespace {

// Padding a backend may add at the end of each line; more than this is taken for a bad size.
constexpr int64_t kMaxLinePadding = 65536;

bool IsBand(SANE_Frame format) {
    return format == SANE_FRAME_RED || format == SANE_FRAME_GREEN || format == SANE_FRAME_BLUE;
}

int64_t ChannelsOf(SANE_Frame format) {
    return format == SANE_FRAME_RGB ? 3 : 1;
}

// 16-bit samples come in the machine's byte order; reduced with rounding, as 65535 -> 255.
uint8_t Reduce16(const uint8_t* sample) {
    uint16_t value;
    std::memcpy(&value, sample, 2);
    return static_cast<uint8_t>((value + 128u) / 257u);
}

} // namespace

bool CScanPage::BeginFrame(const SANE_Parameters& p) {
    if (m_done || m_inFrame)
        return false;
    const bool band = IsBand(p.format);
    if (!band && p.format != SANE_FRAME_GRAY && p.format != SANE_FRAME_RGB)
        return false;
    if (p.depth != 8 && p.depth != 16 && !(p.depth == 1 && p.format == SANE_FRAME_GRAY))
        return false;
    if (p.pixels_per_line < 1 || p.pixels_per_line > SCAN_PAGE_MAX_SIDE)
        return false;
    if (p.lines != -1 && (p.lines < 1 || p.lines > SCAN_PAGE_MAX_SIDE))
        return false;
    const int64_t needed = (int64_t{p.pixels_per_line} * ChannelsOf(p.format) * p.depth + 7) / 8;
    if (p.bytes_per_line < needed || p.bytes_per_line > needed + kMaxLinePadding)
        return false;
    if (m_frames == 0) {
        // A grey or colour frame is the whole page.
        if (!band && !p.last_frame)
            return false;
        m_first = p;
    } else {
        if (!band || !IsBand(m_first.format) || m_seen[p.format - SANE_FRAME_RED])
            return false;
        if (p.pixels_per_line != m_first.pixels_per_line || p.depth != m_first.depth ||
            p.bytes_per_line != m_first.bytes_per_line || (p.lines != -1 && p.lines != m_lines))
            return false;
    }
    // The last of the three bands, and only it, ends the page.
    if (band && (p.last_frame != 0) != (m_frames == 2))
        return false;
    m_band = band ? p.format - SANE_FRAME_RED : 0;
    m_current = p;
    try {
        if (p.lines > 0)
            m_bands[m_band].reserve(static_cast<size_t>(int64_t{p.bytes_per_line} * p.lines));
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
    m_inFrame = true;
    return true;
}

int64_t CScanPage::FrameBytes() const {
    const int32_t lines = m_current.lines > 0 ? m_current.lines : m_lines;
    return lines > 0 ? int64_t{m_current.bytes_per_line} * lines : -1;
}

bool CScanPage::AddData(const uint8_t* data, size_t bytes) {
    if (!m_inFrame)
        return false;
    std::vector<uint8_t>& band = m_bands[m_band];
    const int64_t limit = int64_t{m_current.bytes_per_line} *
                          (m_current.lines > 0 ? m_current.lines : SCAN_PAGE_MAX_SIDE);
    if (static_cast<int64_t>(bytes) > limit - static_cast<int64_t>(band.size()))
        return false;
    try {
        band.insert(band.end(), data, data + bytes);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

bool CScanPage::EndFrame() {
    if (!m_inFrame)
        return false;
    m_inFrame = false;
    const int64_t size = static_cast<int64_t>(m_bands[m_band].size());
    const int64_t lineBytes = m_current.bytes_per_line;
    if (size == 0 || size % lineBytes != 0)
        return false;
    const int64_t lines = size / lineBytes;
    if (m_current.lines > 0 ? lines != m_current.lines : (m_frames > 0 && lines != m_lines))
        return false;
    m_lines = static_cast<int32_t>(lines);
    m_seen[m_band] = true;
    ++m_frames;
    m_done = m_current.last_frame != 0;
    return true;
}

bool CScanPage::Complete() const {
    return m_done;
}

int CScanPage::SampleAt(const std::vector<uint8_t>& band, int64_t line, int64_t index) const {
    const uint8_t* row = band.data() + line * m_first.bytes_per_line;
    return m_first.depth == 16 ? Reduce16(row + 2 * index) : row[index];
}

HGLOBAL CScanPage::MakeDib() const {
    if (!m_done)
        return nullptr;
    const int64_t width = m_first.pixels_per_line, height = m_lines;
    const bool bilevel = m_first.format == SANE_FRAME_GRAY && m_first.depth == 1;
    const bool grey = m_first.format == SANE_FRAME_GRAY;
    const int bits = bilevel ? 1 : grey ? 8 : 24;
    const int entries = bilevel ? 2 : grey ? 256 : 0;
    const int64_t stride = (width * bits + 31) / 32 * 4;
    const int64_t headerBytes = static_cast<int64_t>(sizeof(BITMAPINFOHEADER)) + 4 * entries;
    // Both sides are at most 30000, so these products stay far inside 64 bits.
    GlobalMemoryGuard block(GlobalAlloc(GHND, static_cast<SIZE_T>(headerBytes + stride * height)));
    if (!block)
        return nullptr;
    auto* bytes = static_cast<uint8_t*>(GlobalLock(block.Get()));
    if (bytes == nullptr)
        return nullptr;
    auto* header = reinterpret_cast<BITMAPINFOHEADER*>(bytes);
    header->biSize = sizeof(BITMAPINFOHEADER);
    header->biWidth = static_cast<LONG>(width);
    header->biHeight = static_cast<LONG>(height);
    header->biPlanes = 1;
    header->biBitCount = static_cast<WORD>(bits);
    header->biCompression = BI_RGB;
    header->biSizeImage = static_cast<DWORD>(stride * height);
    const LONG perMetre = static_cast<LONG>(std::lround(m_dotsPerInch / 0.0254));
    header->biXPelsPerMeter = perMetre;
    header->biYPelsPerMeter = perMetre;
    header->biClrUsed = static_cast<DWORD>(entries);
    auto* palette = reinterpret_cast<RGBQUAD*>(header + 1);
    for (int i = 0; i < entries; ++i) {
        const auto level = static_cast<BYTE>(bilevel ? i * 255 : i);
        palette[i] = RGBQUAD{level, level, level, 0};
    }
    uint8_t* pixels = bytes + headerBytes;
    const bool bands = IsBand(m_first.format);
    for (int64_t y = 0; y < height; ++y) {
        uint8_t* out = pixels + (height - 1 - y) * stride;
        if (bilevel) {
            // A set bit is black in a scan, white through the DIB's palette.
            const uint8_t* in = m_bands[0].data() + y * m_first.bytes_per_line;
            const int64_t whole = width / 8;
            for (int64_t i = 0; i < whole; ++i)
                out[i] = static_cast<uint8_t>(~in[i]);
            if (width % 8 != 0)
                out[whole] = static_cast<uint8_t>(~in[whole] & (0xFF00 >> (width % 8)));
        } else if (grey) {
            for (int64_t x = 0; x < width; ++x)
                out[x] = static_cast<uint8_t>(SampleAt(m_bands[0], y, x));
        } else if (!bands && m_first.depth == 8) {
            const uint8_t* in = m_bands[0].data() + y * m_first.bytes_per_line;
            for (int64_t x = 0; x < width; ++x, in += 3, out += 3) {
                out[0] = in[2];
                out[1] = in[1];
                out[2] = in[0];
            }
        } else {
            for (int64_t x = 0; x < width; ++x, out += 3)
                for (int c = 0; c < 3; ++c) {
                    // DIB order is blue, green, red.
                    const int channel = 2 - c;
                    out[c] = static_cast<uint8_t>(bands ? SampleAt(m_bands[channel], y, x)
                                                        : SampleAt(m_bands[0], y, x * 3 + channel));
                }
        }
    }
    GlobalUnlock(block.Get());
    return block.Release();
}
