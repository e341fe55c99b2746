/*
 * Builds one page from the frames a SANE device sends and hands it out as a bottom-up DIB in
 * global memory. For each frame the calls run BeginFrame, AddData as often as data comes, then
 * EndFrame; MakeDib follows the last frame. A grey or RGB page is one frame, a three-pass page one
 * frame each for red, green and blue, in whatever order they come. When the first frame announces
 * its height, lines go straight into the DIB; otherwise they are kept per band until MakeDib knows
 * the height. The first refusal in any of the three frame steps sticks: later steps are refused
 * and no DIB is made.
 */
#include "platform/sane/ScanPage.h"

#include "platform/win32/WinDib.h"

#include <algorithm>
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

// A red, green or blue band carries one sample per pixel, so it counts as one channel, like grey.
int64_t ChannelsOf(SANE_Frame format) {
    return format == SANE_FRAME_RGB ? 3 : 1;
}

// 16-bit samples come in the machine's byte order; reduced with rounding, as 65535 -> 255.
uint8_t Reduce16(const uint8_t* sample) {
    // Copied out rather than read through a cast pointer, since a sample need not lie on an even
    // address.
    uint16_t value;
    std::memcpy(&value, sample, 2);
    return static_cast<uint8_t>((value + 128u) / 257u);
}

} // namespace

// m_pixels is non-null just while the block is locked here; MakeDib clears it on handing the block
// over, so a DIB given away is not unlocked a second time.
CScanPage::~CScanPage() {
    if (m_pixels != nullptr)
        GlobalUnlock(m_dib.Get());
}

// Once m_failed is set the short circuit skips the Try step, so a failed page's state is not
// touched again.
bool CScanPage::BeginFrame(const SANE_Parameters& parameters) {
    m_failed = m_failed || !TryBeginFrame(parameters);
    return !m_failed;
}

bool CScanPage::AddData(const uint8_t* data, size_t bytes) {
    m_failed = m_failed || !TryAddData(data, bytes);
    return !m_failed;
}

bool CScanPage::EndFrame() {
    m_failed = m_failed || !TryEndFrame();
    return !m_failed;
}

bool CScanPage::TryBeginFrame(const SANE_Parameters& p) {
    if (m_done || m_inFrame)
        return false;
    const bool band = IsBand(p.format);
    if (!band && p.format != SANE_FRAME_GRAY && p.format != SANE_FRAME_RGB)
        return false;
    // One bit per sample is taken for grey alone; PlaceLine has no bilevel path for RGB or bands.
    if (p.depth != 8 && p.depth != 16 && !(p.depth == 1 && p.format == SANE_FRAME_GRAY))
        return false;
    if (p.pixels_per_line < 1 || p.pixels_per_line > SCAN_PAGE_MAX_SIDE)
        return false;
    // -1 means the device does not know the height yet, as with a sheet fed by hand; zero lines
    // are refused.
    if (p.lines != -1 && (p.lines < 1 || p.lines > SCAN_PAGE_MAX_SIDE))
        return false;
    // Bits are rounded up to whole bytes: 2550 bilevel pixels need (2550 + 7) / 8 = 319 bytes.
    const int64_t needed = (int64_t{p.pixels_per_line} * ChannelsOf(p.format) * p.depth + 7) / 8;
    if (p.bytes_per_line < needed || p.bytes_per_line > needed + kMaxLinePadding)
        return false;
    if (m_frames == 0) {
        // A grey or colour frame is the whole page.
        if (!band && !p.last_frame)
            return false;
        m_first = p;
    } else {
        // Each band may come once; a repeated one would otherwise count towards the three and
        // leave another channel unwritten.
        if (!band || !IsBand(m_first.format) || m_seen[p.format - SANE_FRAME_RED])
            return false;
        // PlaceLine and MakeDib use the first frame's width, depth and line size for every band,
        // so later bands have to match them.
        if (p.pixels_per_line != m_first.pixels_per_line || p.depth != m_first.depth ||
            p.bytes_per_line != m_first.bytes_per_line || (p.lines != -1 && p.lines != m_lines))
            return false;
    }
    // The last of the three bands, and only it, ends the page.
    if (band && (p.last_frame != 0) != (m_frames == 2))
        return false;
    // The SANE band formats are consecutive, which gives red 0, green 1 and blue 2: the index into
    // m_seen and m_bands, and PlaceLine's channel.
    m_band = band ? p.format - SANE_FRAME_RED : 0;
    m_current = p;
    m_received = 0;
    try {
        if (m_frames == 0) {
            // Decided by the first frame for the whole page: later bands go the same way even if
            // they announce their height differently.
            m_direct = p.lines > 0;
            if (m_direct && !AllocateDib(p.lines))
                return false;
        }
        if (m_direct)
            m_partLine.resize(static_cast<size_t>(p.bytes_per_line));
    } catch (const std::bad_alloc&) {
        return false;
    }
    m_inFrame = true;
    return true;
}

// Gives -1 while the height is unknown. A later band that leaves its height open takes the line
// count of the band before it.
int64_t CScanPage::FrameBytes() const {
    const int32_t lines = m_current.lines > 0 ? m_current.lines : m_lines;
    return lines > 0 ? int64_t{m_current.bytes_per_line} * lines : -1;
}

bool CScanPage::TryAddData(const uint8_t* data, size_t bytes) {
    if (!m_inFrame)
        return false;
    const int64_t lineBytes = m_current.bytes_per_line;
    // A band of open height that goes into an existing DIB is bounded by that DIB's lines; without
    // this limit PlaceLine would write before the block's first row.
    const int64_t limit =
        lineBytes * (m_current.lines > 0 ? m_current.lines
                                         : (m_direct ? m_dibLines : int64_t{SCAN_PAGE_MAX_SIDE}));
    // m_received never exceeds limit, so the subtraction cannot go negative; data beyond the limit
    // is refused whole, before any of it is stored.
    if (static_cast<int64_t>(bytes) > limit - m_received)
        return false;
    if (!m_direct) {
        try {
            m_bands[m_band].insert(m_bands[m_band].end(), data, data + bytes);
        } catch (const std::bad_alloc&) {
            return false;
        }
        m_received += static_cast<int64_t>(bytes);
        return true;
    }
    // Lines go to the DIB as they complete; only a line split between reads is copied first.
    while (bytes > 0) {
        const int64_t offset = m_received % lineBytes;
        const int64_t y = m_received / lineBytes;
        if (offset == 0 && static_cast<int64_t>(bytes) >= lineBytes) {
            PlaceLine(data, y, m_band);
            data += lineBytes;
            bytes -= static_cast<size_t>(lineBytes);
            m_received += lineBytes;
            continue;
        }
        const size_t take = static_cast<size_t>(std::min<int64_t>(lineBytes - offset, bytes));
        std::memcpy(m_partLine.data() + offset, data, take);
        data += take;
        bytes -= take;
        m_received += static_cast<int64_t>(take);
        if (m_received % lineBytes == 0)
            PlaceLine(m_partLine.data(), y, m_band);
    }
    return true;
}

bool CScanPage::TryEndFrame() {
    if (!m_inFrame)
        return false;
    m_inFrame = false;
    const int64_t lineBytes = m_current.bytes_per_line;
    // An empty frame or one that stops in the middle of a line fails the page.
    if (m_received == 0 || m_received % lineBytes != 0)
        return false;
    const int64_t lines = m_received / lineBytes;
    // An announced height must be met exactly; a later band of open height must have as many lines
    // as the earlier ones.
    if (m_current.lines > 0 ? lines != m_current.lines : (m_frames > 0 && lines != m_lines))
        return false;
    m_lines = static_cast<int32_t>(lines);
    m_seen[m_band] = true;
    ++m_frames;
    m_done = m_current.last_frame != 0;
    return true;
}

bool CScanPage::Complete() const {
    return m_done && !m_failed;
}

bool CScanPage::AllocateDib(int64_t lines) {
    const int64_t width = m_first.pixels_per_line;
    const bool bilevel = m_first.format == SANE_FRAME_GRAY && m_first.depth == 1;
    const bool grey = m_first.format == SANE_FRAME_GRAY;
    const int bits = bilevel ? 1 : grey ? 8 : 24;
    const int entries = bilevel ? 2 : grey ? 256 : 0;
    // Rows are padded to four bytes: 2550 pixels of 24 bits take 7650 bytes, and (61200 + 31) / 32
    // * 4 gives 7652.
    m_stride = (width * bits + 31) / 32 * 4;
    const int64_t headerBytes = static_cast<int64_t>(sizeof(BITMAPINFOHEADER)) + 4 * entries;
    // Both sides are at most 30000, so these products stay far inside 64 bits. Every byte is
    // written as lines come (row padding included), so the block is not cleared first.
    m_dib.Reset(GlobalAlloc(GMEM_MOVEABLE, static_cast<SIZE_T>(headerBytes + m_stride * lines)));
    auto* bytes = static_cast<uint8_t*>(m_dib ? GlobalLock(m_dib.Get()) : nullptr);
    if (bytes == nullptr)
        return false;
    auto* header = reinterpret_cast<BITMAPINFOHEADER*>(bytes);
    std::memset(header, 0, sizeof *header);
    header->biSize = sizeof(BITMAPINFOHEADER);
    header->biWidth = static_cast<LONG>(width);
    header->biHeight = static_cast<LONG>(lines);
    header->biPlanes = 1;
    header->biBitCount = static_cast<WORD>(bits);
    header->biCompression = BI_RGB;
    header->biSizeImage = static_cast<DWORD>(m_stride * lines);
    // An inch is 0.0254 m, so 300 dots per inch become 11811 per metre.
    const LONG perMetre = static_cast<LONG>(std::lround(m_dotsPerInch / 0.0254));
    header->biXPelsPerMeter = perMetre;
    header->biYPelsPerMeter = perMetre;
    header->biClrUsed = static_cast<DWORD>(entries);
    auto* palette = reinterpret_cast<RGBQUAD*>(header + 1);
    for (int i = 0; i < entries; ++i) {
        const auto level = static_cast<BYTE>(bilevel ? i * 255 : i);
        palette[i] = RGBQUAD{level, level, level, 0};
    }
    m_pixels = bytes + headerBytes;
    m_dibLines = lines;
    return true;
}

void CScanPage::PlaceLine(const uint8_t* in, int64_t y, int band) {
    const int64_t width = m_first.pixels_per_line;
    uint8_t* row = m_pixels + (m_dibLines - 1 - y) * m_stride;
    uint8_t* out = row;
    const bool sixteen = m_first.depth == 16;
    if (m_first.format == SANE_FRAME_GRAY && m_first.depth == 1) {
        // A set bit is black in a scan, white through the DIB's palette.
        const int64_t whole = width / 8;
        for (int64_t i = 0; i < whole; ++i)
            out[i] = static_cast<uint8_t>(~in[i]);
        out += whole;
        // The mask keeps the leading width % 8 bits and zeroes the rest: for a width of 10, the
        // low byte of 0xFF00 >> 2 is 0xC0, two pixels.
        if (width % 8 != 0)
            *out++ = static_cast<uint8_t>(~in[whole] & (0xFF00 >> (width % 8)));
    } else if (m_first.format == SANE_FRAME_GRAY) {
        if (sixteen)
            for (int64_t x = 0; x < width; ++x)
                *out++ = Reduce16(in + 2 * x);
        else
            out = static_cast<uint8_t*>(std::memcpy(out, in, static_cast<size_t>(width))) + width;
    } else if (m_first.format == SANE_FRAME_RGB) {
        // DIB order is blue, green, red.
        if (sixteen)
            for (int64_t x = 0; x < width; ++x, in += 6, out += 3) {
                out[0] = Reduce16(in + 4);
                out[1] = Reduce16(in + 2);
                out[2] = Reduce16(in);
            }
        else
            for (int64_t x = 0; x < width; ++x, in += 3, out += 3) {
                out[0] = in[2];
                out[1] = in[1];
                out[2] = in[0];
            }
    } else {
        // Red (0) lands at byte 2 of each pixel and blue (2) at byte 0. The other two bytes are
        // left alone, so passes can come in any order; they hold no defined value until their own
        // band arrives.
        uint8_t* channel = row + (2 - band);
        for (int64_t x = 0; x < width; ++x, channel += 3)
            *channel = sixteen ? Reduce16(in + 2 * x) : in[x];
        out = row + 3 * width;
    }
    // The row's padding, which the block does not clear.
    std::memset(out, 0, static_cast<size_t>(row + m_stride - out));
}

// Gives the page out once, unlocked and owned by the caller; null when the page is incomplete,
// memory runs out or it was already handed out.
HGLOBAL CScanPage::MakeDib() {
    if (!Complete())
        return nullptr;
    if (!m_direct) {
        // The height is known now: the kept lines go into the DIB.
        if (m_dib || !AllocateDib(m_lines))
            return nullptr;
        const int bands = IsBand(m_first.format) ? 3 : 1;
        for (int band = 0; band < bands; ++band)
            for (int64_t y = 0; y < m_lines; ++y)
                PlaceLine(m_bands[band].data() + y * m_first.bytes_per_line, y, band);
        m_direct = true; // handed out below, once
    }
    if (m_pixels == nullptr)
        return nullptr;
    // Unlocked before release, and m_pixels cleared so that neither a second call nor the
    // destructor touches the block again.
    GlobalUnlock(m_dib.Get());
    m_pixels = nullptr;
    return m_dib.Release();
}
