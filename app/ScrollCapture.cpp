/*
 * Measures how far a window's content moved between captures and joins the captured rows into one
 * tall picture. Movement is found either by looking for a marker pattern in a captured DIB or,
 * without markers, by comparing the pictures before and after. The rows of each capture are
 * appended to a temporary file, from which the final DIB is built. The marker pattern is shared
 * state that InitScrollMarkers must fill before it is used; every access to a DIB's pixels goes
 * through LockedDib, which checks the header first.
 */
#include "app/ScrollCapture.h"

#include "core/DibImage.h"
#include "platform/win32/WinDib.h"
#include "platform/win32/WinThread.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

ScrollMarkerPattern g_pattern = {};

// Red lies in the low byte, as in a COLORREF, while the pixels of a 24-bit DIB are stored blue
// first.
DWORD Rgb(int red, int green, int blue) {
    return static_cast<DWORD>(red | (green << 8) | (blue << 16));
}

// The DIB's header and rows while it is locked.
class LockedDib {
public:
    // The bits pointer is set last, after every check has passed, so Usable is the one test
    // callers need. Without it, Row and the sizes must not be used.
    explicit LockedDib(HGLOBAL dib) : m_dib(dib) {
        m_header = dib != nullptr ? static_cast<BITMAPINFOHEADER*>(GlobalLock(dib)) : nullptr;
        if (m_header == nullptr || m_header->biSize != sizeof(BITMAPINFOHEADER) ||
            m_header->biWidth <= 0 || m_header->biHeight == 0 || m_header->biBitCount == 0)
            return;
        const int64_t offset = GetDibBitsOffset(m_header);
        const int64_t size = GetPackedDibSize(m_header);
        // The size computed from the header must fit into the memory block, otherwise a false
        // height or width would lead Row outside it.
        if (offset < 0 || size <= 0 || static_cast<uint64_t>(size) > GlobalSize(dib))
            return;
        // Rows are padded to a multiple of four bytes: 5 pixels of 24 bits are 120 bits, (120 +
        // 31) / 32 = 4 words, so 16 bytes.
        m_rowBytes = (static_cast<int64_t>(m_header->biBitCount) * m_header->biWidth + 31) / 32 * 4;
        // A negative height marks a top-down picture. It is widened before the sign is turned,
        // since the lowest 32-bit value has no positive counterpart.
        m_rows =
            m_header->biHeight < 0 ? -static_cast<int64_t>(m_header->biHeight) : m_header->biHeight;
        m_bits = reinterpret_cast<const uint8_t*>(m_header) + offset;
    }
    // Unlocks whenever the lock was had, also when the header was then found unusable.
    ~LockedDib() {
        if (m_header != nullptr)
            GlobalUnlock(m_dib);
    }
    // A copy would unlock the same handle a second time.
    LockedDib(const LockedDib&) = delete;
    LockedDib& operator=(const LockedDib&) = delete;
    bool Usable() const { return m_bits != nullptr; }
    const BITMAPINFOHEADER* Header() const { return m_header; }
    int64_t Rows() const { return m_rows; }
    int64_t RowBytes() const { return m_rowBytes; }
    // Row y counted from the top of the picture.
    const uint8_t* Row(int64_t y) const {
        // In a bottom-up picture of 100 rows, row 0 is stored as row 99; a top-down one is stored
        // as counted.
        const int64_t stored = m_header->biHeight > 0 ? m_rows - 1 - y : y;
        return m_bits + stored * m_rowBytes;
    }

private:
    HGLOBAL m_dib;
    BITMAPINFOHEADER* m_header = nullptr;
    const uint8_t* m_bits = nullptr;
    int64_t m_rows = 0;
    int64_t m_rowBytes = 0;
};

// Does no bounds check: the caller makes sure that the run lies inside the row and that the
// pattern has length entries. Assumes three bytes per pixel.
bool RunMatches(const uint8_t* row, int start, int length, const DWORD* pattern) {
    for (int i = 0; i < length; ++i) {
        const uint8_t* pixel = row + static_cast<ptrdiff_t>(start + i) * 3;
        if (Rgb(pixel[2], pixel[1], pixel[0]) != pattern[i])
            return false;
    }
    return true;
}

// A row's bytes as one number, eight bytes at a time (FNV-1a over words): equal rows give equal
// numbers; unequal ones that collide are told apart by the byte comparison that follows.
uint64_t RowHash(const uint8_t* row, size_t bytes) {
    uint64_t hash = 14695981039346656037ull;
    size_t at = 0;
    for (; at + 8 <= bytes; at += 8) {
        uint64_t word = 0;
        // Copied rather than read through a cast pointer, so that alignment does not matter; the
        // bytes left after the last full word are mixed in one by one below.
        std::memcpy(&word, row + at, 8);
        hash = (hash ^ word) * 1099511628211ull;
    }
    for (; at < bytes; ++at)
        hash = (hash ^ row[at]) * 1099511628211ull;
    return hash;
}

} // namespace

// Runs its body once, however many threads call it, so the pattern stays the same between drawing
// and searching. The low-depth pattern uses only black and white, while the other is a ramp of
// greys 3, 11, 19 and so on, each step distinct from its neighbours.
void InitScrollMarkers() {
    static std::once_flag made;
    std::call_once(made, [] {
        std::srand(static_cast<unsigned>(GetTickCount()));
        for (int i = 0; i < SCROLL_MARKER_LENGTH; ++i) {
            g_pattern.lowDepth[i] = (std::rand() & 1) != 0 ? 0xFFFFFFu : 0u;
            g_pattern.highDepth[i] = Rgb(8 * i + 3, 8 * i + 3, 8 * i + 3);
        }
    });
}

const ScrollMarkerPattern& GetScrollMarkerPattern() {
    return g_pattern;
}

const DWORD* ScrollMarkersForDepth(int depthClass) {
    return depthClass < 24 ? g_pattern.lowDepth : g_pattern.highDepth;
}

// The left run gets its pixels first, then the right, and the middle gets what remains, so the
// runs never overlap. For a span of two and a half marker lengths, left and right are full and the
// middle is half a length, filling the gap exactly. For a span below one length only the left run
// has pixels.
void ScrollMarkerRuns(int x0, int span, MarkerRun runs[3]) {
    const int left = std::clamp(span, 0, SCROLL_MARKER_LENGTH);
    const int right = std::clamp(span - SCROLL_MARKER_LENGTH, 0, SCROLL_MARKER_LENGTH);
    const int middle = std::clamp(span - 2 * SCROLL_MARKER_LENGTH, 0, SCROLL_MARKER_LENGTH);
    runs[0] = {x0, left};
    runs[1] = {x0 + span - right, right};
    runs[2] = {x0 + (span - middle) / 2, middle};
}

// Turns "not found" into 0, the same answer as "not moved"; a caller that must tell them apart
// uses FindScrollMarkers.
int FindScrollMovement(HGLOBAL dib, int markerRow, int margin, int span, const DWORD* pattern) {
    return std::max(FindScrollMarkers(dib, markerRow, margin, span, pattern), 0);
}

// Searches upwards from the row where the markers were placed and returns how many rows higher
// they are now: placed at row 400 and found at 380 gives 20. The nearest match wins. 0 means they
// have not moved, -1 that they were not found or that the picture or arguments do not fit.
int FindScrollMarkers(HGLOBAL dib, int markerRow, int margin, int span, const DWORD* pattern) {
    LockedDib locked(dib);
    if (!locked.Usable() || pattern == nullptr || locked.Header()->biBitCount != 24 ||
        locked.Header()->biCompression != BI_RGB || markerRow < 0 || markerRow >= locked.Rows())
        return -1;
    MarkerRun runs[3];
    ScrollMarkerRuns(margin, span, runs);
    const int64_t width = locked.Header()->biWidth;
    // RunMatches reads without checking, so a run that sticks out of the picture ends the search
    // here.
    for (const MarkerRun& run : runs)
        if (run.length > 0 && (run.start < 0 || run.start + run.length > width))
            return -1;
    for (int count = 0; count <= markerRow; ++count) {
        const uint8_t* row = locked.Row(markerRow - count);
        bool all = true;
        for (const MarkerRun& run : runs)
            all = all && RunMatches(row, run.start, run.length, pattern);
        if (all)
            return count;
    }
    return -1;
}

// Tells whether any remnant of the markers is visible anywhere, even where most of a run is
// covered. Three neighbouring pixels that match their own place in the pattern are enough.
bool ScrollMarkerPiecesShow(HGLOBAL dib, int margin, int span, const DWORD* pattern) {
    LockedDib locked(dib);
    if (!locked.Usable() || pattern == nullptr || locked.Header()->biBitCount != 24 ||
        locked.Header()->biCompression != BI_RGB)
        return false;
    MarkerRun runs[3];
    ScrollMarkerRuns(margin, span, runs);
    const int64_t width = locked.Header()->biWidth;
    constexpr int kPiece = 3;
    for (int64_t y = 0; y < locked.Rows(); ++y) {
        const uint8_t* row = locked.Row(y);
        for (const MarkerRun& run : runs) {
            // Unlike FindScrollMarkers, this clips a run to the picture instead of refusing it.
            const int first = std::max(run.start, 0);
            const int end = static_cast<int>(std::min<int64_t>(run.start + run.length, width));
            // The pattern is advanced along with x, so a piece is compared with its own part: for
            // a run starting at 10, x = 14 is held against entries 4 to 6.
            for (int x = first; x + kPiece <= end; ++x)
                if (RunMatches(row, x, kPiece, pattern + (x - run.start)))
                    return true;
        }
    }
    return false;
}

// Returns how many rows the content moved up from before to after, or 0 when no movement can be
// told. It narrows the pictures to the band that changed, lets rows vote for shifts by hash, then
// verifies the winner byte by byte. The split row must lie in that band and limits the shift that
// is considered.
int FindContentShift(HGLOBAL before, HGLOBAL after, int split) {
    LockedDib was(before);
    LockedDib now(after);
    if (!was.Usable() || !now.Usable() || was.Header()->biBitCount != 24 ||
        now.Header()->biBitCount != 24 || was.Header()->biCompression != BI_RGB ||
        now.Header()->biCompression != BI_RGB || was.Header()->biWidth != now.Header()->biWidth ||
        was.Rows() != now.Rows())
        return 0;
    const int64_t rows = now.Rows();
    // Only the pixels are compared; the padding at the end of a row is left out because its
    // content means nothing.
    const size_t bytes = static_cast<size_t>(now.Header()->biWidth) * 3;
    if (split <= 0 || split > rows)
        return 0;
    auto alike = [&](int64_t y, int64_t yBefore) {
        return std::memcmp(now.Row(y), was.Row(yBefore), bytes) == 0;
    };
    // Equal rows at the top and bottom, such as a fixed header or footer, are cut off. With 1000
    // rows, of which the first 100 and last 50 stayed alike, the band is 100 up to, not including,
    // 950. Identical pictures leave an empty band, which the split test turns into 0.
    int64_t top = 0;
    while (top < rows && alike(top, top))
        ++top;
    int64_t bottom = rows;
    while (bottom > top && alike(bottom - 1, bottom - 1))
        --bottom;
    if (split <= top || split > bottom)
        return 0;
    // For the band 100 to 950 and a split of 500 the largest shift is min(400, 849) = 400. The
    // second limit keeps at least one row of overlap to compare.
    const int64_t most = std::min<int64_t>(split - top, bottom - top - 1);
    if (most < 1)
        return 0;

    // Rows of one flat colour (the gaps between lines of text) fit any shift: they say nothing.
    auto flat = [bytes](const uint8_t* row) {
        // Comparing the row with itself one pixel further on is true only when every pixel equals
        // its neighbour.
        return bytes <= 3 || std::memcmp(row, row + 3, bytes - 3) == 0;
    };
    std::vector<std::pair<uint64_t, int64_t>> earlier;
    earlier.reserve(static_cast<size_t>(bottom - top));
    for (int64_t y = top; y < bottom; ++y)
        if (!flat(was.Row(y)))
            earlier.emplace_back(RowHash(was.Row(y), bytes), y);
    // Sorting by hash puts equal rows next to each other, which the binary search below relies on.
    std::sort(earlier.begin(), earlier.end());
    // Each row of the picture after votes for the shifts that bring a row like it from the
    // picture before; a row seen many times before (a rule, a repeated line) is left out, so the
    // votes stay linear in the rows.
    constexpr size_t kMostRepeats = 4;
    std::vector<int64_t> votes(static_cast<size_t>(most) + 1, 0);
    auto byHash = [](const std::pair<uint64_t, int64_t>& a, uint64_t hash) {
        return a.first < hash;
    };
    for (int64_t y = top; y + 1 < bottom; ++y) {
        const uint8_t* row = now.Row(y);
        if (flat(row))
            continue;
        const uint64_t hash = RowHash(row, bytes);
        auto from = std::lower_bound(earlier.begin(), earlier.end(), hash, byHash);
        auto to = from;
        // Counting stops at the fifth equal entry, enough to know that the row repeats too often,
        // so a long run of like rows is not walked each time.
        while (to != earlier.end() && to->first == hash &&
               static_cast<size_t>(to - from) <= kMostRepeats)
            ++to;
        if (static_cast<size_t>(to - from) > kMostRepeats)
            continue;
        // A row now at 300 that was at 340 votes for a shift of 40. Sources at the same height or
        // higher up, or beyond the limit, do not count.
        for (auto it = from; it != to; ++it)
            if (it->second - y >= 1 && it->second - y <= most)
                ++votes[static_cast<size_t>(it->second - y)];
    }
    const auto best = std::max_element(votes.begin(), votes.end()); // the smallest of equals
    if (*best == 0)
        return 0;
    const int64_t shift = best - votes.begin();
    // The winner must hold for most of the band, compared byte for byte: a few rows alike by
    // chance do not make a movement.
    int64_t telling = 0, matched = 0;
    for (int64_t y = top; y + shift < bottom; ++y) {
        if (flat(now.Row(y)))
            continue;
        ++telling;
        if (alike(y, y + shift))
            ++matched;
    }
    // Strictly more than half is needed: of 200 telling rows, 101 matches accept the shift and 100
    // do not. With no telling rows the result is 0.
    return matched * 2 > telling ? static_cast<int>(shift) : 0;
}

// Writes rows from the top of the picture down, padding included, at the file's current position,
// whichever way the DIB is stored. A negative count means all rows from first on: with 100 rows
// and first = 30, both -1 and 90 write 70. The result counts whole rows only, so the caller must
// go by it and not by the file's length.
int64_t WriteDibRows(HANDLE file, HGLOBAL dib, int64_t first, int64_t count) {
    LockedDib locked(dib);
    if (!locked.Usable())
        return 0;
    first = std::max<int64_t>(first, 0);
    const int64_t left = std::max<int64_t>(locked.Rows() - first, 0);
    count = count < 0 ? left : std::min(count, left);
    const auto rowBytes = static_cast<DWORD>(locked.RowBytes());
    int64_t written = 0;
    for (; written < count; ++written) {
        DWORD done = 0;
        if (!WriteFile(file, locked.Row(first + written), rowBytes, &done, nullptr) ||
            done != rowBytes)
            break;
    }
    return written;
}

HANDLE CreateScrollCaptureFile(const char* folder) {
    if (folder == nullptr || folder[0] == '\0')
        return nullptr;
    std::string path = std::string(folder) + "/orvxXXXXXX.cap";
    // The 4 is the length of ".cap", which mkstemps keeps behind the six characters it replaces.
    // It creates the file anew, so an existing one is never taken.
    const int descriptor = ::mkstemps(path.data(), 4);
    if (descriptor < 0)
        return nullptr;
    // Delete-on-close takes the name away as the file opens; the folder is the user's own, so
    // no one else can put a file of that name there in between.
    HANDLE file = CreateFile(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    ::close(descriptor);
    // Both failure values become null, so callers have one to test, and the file that mkstemps
    // made is removed.
    if (file == INVALID_HANDLE_VALUE || file == nullptr) {
        ::unlink(path.c_str());
        return nullptr;
    }
    return file;
}

// Takes the header, any colour table and the row size from the first capture, so the rows in the
// file must have been written from DIBs of the same width and format. The caller owns the returned
// handle.
HGLOBAL BuildScrolledPicture(HANDLE file, HGLOBAL first, int64_t rows) {
    rows = std::min(rows, SCROLL_CAPTURE_MOST_ROWS);
    if (rows <= 0)
        return nullptr;
    LockedDib source(first);
    if (!source.Usable())
        return nullptr;
    const int64_t offset = GetDibBitsOffset(source.Header());
    const int64_t rowBytes = source.RowBytes();
    const int64_t size = offset + rowBytes * rows; // below 2^31 x 30000: no overflow in 64 bits
    HGLOBAL tall = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, static_cast<SIZE_T>(size));
    if (tall == nullptr)
        return nullptr;
    auto* header = static_cast<uint8_t*>(GlobalLock(tall));
    std::memcpy(header, source.Header(), static_cast<size_t>(offset));
    auto* info = reinterpret_cast<BITMAPINFOHEADER*>(header);
    // A positive height makes the result bottom-up even when the first capture was top-down, which
    // is why the rows are placed in reverse below.
    info->biHeight = static_cast<LONG>(rows);
    info->biSizeImage = 0;
    LARGE_INTEGER start = {};
    // Writing left the file's position behind the last row, so it goes back to the start. If that
    // fails, the picture is still returned with its rows zeroed.
    if (SetFilePointerEx(file, start, nullptr, FILE_BEGIN)) {
        // Bottom-up: the file's first row is the picture's top, its last stored row.
        for (int64_t y = 0; y < rows; ++y) {
            // With 100 rows, the file's row 0 goes to stored row 99 and its row 99 directly behind
            // the header.
            uint8_t* row = header + offset + (rows - 1 - y) * rowBytes;
            DWORD read = 0;
            if (!ReadFile(file, row, static_cast<DWORD>(rowBytes), &read, nullptr) ||
                read != static_cast<DWORD>(rowBytes)) {
                // Clears a row that was read only in part; the rows after it are still zero from
                // the allocation, so a short file gives a picture of full height with an empty
                // lower end.
                std::memset(row, 0, static_cast<size_t>(rowBytes));
                break;
            }
        }
    }
    GlobalUnlock(tall);
    return tall;
}
