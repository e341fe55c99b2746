#include "viewers/TextLines.h"

#include "core/ByteStream.h"
#include "core/CheckedMath.h"
#include "platform/win32/WinError.h"
#include "viewers/TextFile.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>

namespace {

inline bool IsWordEnd(uint8_t value) {
    return value == ' ' || value == '\t' || value == '\r' || value == '\n';
}

// The length a UTF-8 sequence with this lead byte has when it is valid; 1 for any other byte.
inline int64_t Utf8LeadLength(uint8_t lead) {
    return lead >= 0xC2 && lead <= 0xDF   ? 2
           : lead >= 0xE0 && lead <= 0xEF ? 3
           : lead >= 0xF0 && lead <= 0xF4 ? 4
                                          : 1;
}

int64_t CharacterLength(const uint8_t* text, int64_t at, int64_t size) {
    const size_t length = Utf8SequenceLength(text + at, static_cast<size_t>(size - at));
    return length > 0 ? static_cast<int64_t>(length) : 1;
}

// What a byte that is no part of a valid sequence shows as.
constexpr uint32_t kReplacementCharacter = 0xFFFD;

// The code point of the valid UTF-8 sequence of length bytes (2 to 4) at text.
uint32_t SequenceCodePoint(const uint8_t* text, int64_t length) {
    uint32_t value = text[0] & (0x7F >> length);
    for (int64_t i = 1; i < length; ++i)
        value = value << 6 | (text[i] & 0x3F);
    return value;
}

// A run of characters measures its advances' sum rounded to the nearest pixel, a half up: a sum
// in 64ths of a pixel fits a room of whole pixels up to 31/64 past it.
inline int64_t RoundedPixels(int64_t sixtyFourths) {
    return (sixtyFourths + 32) >> 6;
}

enum class LineEnd { Found, NeedMore };

// The end of the line that starts at start.
LineEnd FindLineEnd(const CTextMeasure& measure, int64_t width, const uint8_t* text, int64_t size,
                    int64_t start, bool final, int64_t* end) {
    int64_t at = start;
    int64_t lineWidth = 0;
    int64_t widthless = 0;
    bool hasWord = false;
    for (;;) {
        if (at == size) {
            if (!final)
                return LineEnd::NeedMore;
            break;
        }
        if (at - start >= TEXT_LINE_BYTES_MAX)
            break;
        const uint8_t c = text[at];
        if (c == '\n') {
            ++at;
            break;
        }
        if (c == '\r') {
            // CR, CR LF and CR CR LF are one line end each: the bytes after a CR decide.
            if (at + 1 == size && !final)
                return LineEnd::NeedMore;
            if (at + 1 < size && text[at + 1] == '\n') {
                at += 2;
            } else if (at + 1 < size && text[at + 1] == '\r') {
                if (at + 2 == size && !final)
                    return LineEnd::NeedMore;
                at += at + 2 < size && text[at + 2] == '\n' ? 3 : 1;
            } else {
                ++at;
            }
            break;
        }
        if (c == ' ' || c == '\t') {
            const int64_t blank = c == ' ' ? measure.spaceWidth : measure.tabWidth;
            if (lineWidth + blank > width)
                break;
            lineWidth += blank;
            ++at;
            continue;
        }
        // The word's characters are added up one at a time: the line ends at the first that
        // passes the room, without looking further into a word that cannot fit.
        const int64_t limit = (width - lineWidth) * 64 + 31;
        int64_t advance = 0;
        int64_t p = at;
        bool fits = true;
        bool full = false;
        bool needMore = false;
        while (p < size && !IsWordEnd(text[p])) {
            if (p - start >= TEXT_LINE_BYTES_MAX) {
                // Characters of no width, or hardly any: the line ends here, within a word or
                // not.
                full = true;
                break;
            }
            const uint8_t lead = text[p];
            int64_t length = 1;
            uint32_t codePoint = lead;
            if (lead >= 0x80) {
                // A sequence cut by the end of a slice is read whole from the next one.
                if (!final && p + Utf8LeadLength(lead) > size) {
                    needMore = true;
                    break;
                }
                length = CharacterLength(text, p, size);
                codePoint =
                    length > 1 ? SequenceCodePoint(text + p, length) : kReplacementCharacter;
            }
            const int32_t characterAdvance = measure.CharacterAdvance(codePoint);
            if (characterAdvance == 0 && ++widthless > TEXT_LINE_WIDTHLESS_MAX) {
                full = true;
                break;
            }
            advance += characterAdvance;
            if (advance > limit) {
                fits = false;
                break;
            }
            p += length;
        }
        if (!fits || full) {
            // The line's first word is cut before the character that passed; any other word
            // moves whole to the next line.
            if (!hasWord || full)
                at = p;
            break;
        }
        if (needMore || (p == size && !final))
            return LineEnd::NeedMore;
        lineWidth += RoundedPixels(advance);
        hasWord = true;
        at = p;
    }
    if (at == start && start < size) {
        const int64_t length = CharacterLength(text, start, size);
        // A sequence whose lead byte asks for more bytes than are left may be cut by the end
        // of a slice: the next slice, which starts at this line, holds it whole.
        if (!final && length == 1 && start + Utf8LeadLength(text[start]) > size)
            return LineEnd::NeedMore;
        at = start + length;
    }
    *end = at;
    return LineEnd::Found;
}

class CTableSink : public CLineSink {
public:
    CTableSink(CLineTable* table, int32_t lineHeight, int64_t heightLimit)
        : m_table(table), m_lineHeight(lineHeight), m_heightLimit(heightLimit) {}
    bool AddLineEnd(int64_t end) override {
        if (!m_table->Append(end)) {
            m_outOfMemory = true;
            return false;
        }
        m_height += m_lineHeight;
        return m_heightLimit <= 0 || m_height <= m_heightLimit;
    }
    int64_t Height() const { return m_height; }
    bool OutOfMemory() const { return m_outOfMemory; }

private:
    CLineTable* m_table;
    int64_t m_lineHeight;
    int64_t m_heightLimit;
    int64_t m_height = 0;
    bool m_outOfMemory = false;
};

} // namespace

CTextMeasure::CTextMeasure() {
    ForgetAdvances();
}

CTextMeasure::~CTextMeasure() = default;

void CTextMeasure::ForgetAdvances() {
    std::fill(std::begin(m_ascii), std::end(m_ascii), -1);
    m_plane.reset();
    m_beyond.clear();
}

int32_t CTextMeasure::KeptAdvance(uint32_t codePoint) const {
    if (codePoint < 0x80) {
        m_ascii[codePoint] = std::max(MeasureAdvance(codePoint), 0);
        return m_ascii[codePoint];
    }
    if (codePoint < 0x10000) {
        if (m_plane == nullptr) {
            m_plane.reset(new (std::nothrow) int32_t[0x10000]);
            if (m_plane != nullptr)
                std::fill(m_plane.get(), m_plane.get() + 0x10000, -1);
        }
        // Without memory for the table every such character is measured where it stands.
        if (m_plane == nullptr)
            return std::max(MeasureAdvance(codePoint), 0);
        if (m_plane[codePoint] < 0)
            m_plane[codePoint] = std::max(MeasureAdvance(codePoint), 0);
        return m_plane[codePoint];
    }
    const auto found = m_beyond.find(codePoint);
    if (found != m_beyond.end())
        return found->second;
    const int32_t advance = std::max(MeasureAdvance(codePoint), 0);
    // A character that cannot be kept for want of memory is measured again when it comes back.
    (void)CatchNoMemory(0, [&] {
        m_beyond.emplace(codePoint, advance);
        return 0u;
    });
    return advance;
}

CFixedTextMeasure::CFixedTextMeasure(int32_t characterWidth, int32_t height)
    : m_characterWidth(characterWidth) {
    spaceWidth = characterWidth;
    tabWidth = 4 * characterWidth;
    lineHeight = height;
}

int32_t CFixedTextMeasure::MeasureText(const char* text, int32_t length) const {
    // Characters as the breaker steps through them: a byte that is no part of a valid sequence
    // is one of its own, as it shows on the screen.
    const auto* bytes = reinterpret_cast<const uint8_t*>(text);
    int32_t characters = 0;
    for (int32_t i = 0; i < length; ++characters)
        i += bytes[i] < 0x80 ? 1 : static_cast<int32_t>(CharacterLength(bytes, i, length));
    return characters * m_characterWidth;
}

int32_t CFixedTextMeasure::MeasureAdvance(uint32_t) const {
    return m_characterWidth * 64;
}

CLineTable::~CLineTable() {
    Reset();
}

void CLineTable::Reset() {
    for (int64_t i = 0; i < m_pageCount; ++i)
        std::free(m_pages[i].steps);
    std::free(m_pages);
    m_pages = nullptr;
    m_pageCount = 0;
    m_pageCapacity = 0;
    m_count = 0;
}

bool CLineTable::Append(int64_t offset) {
    Page* last = m_pageCount > 0 ? &m_pages[m_pageCount - 1] : nullptr;
    // A page ends when it is full or when the offset is too far from its base for a 32-bit step.
    if (last == nullptr || last->count == PAGE_ENTRIES || offset < last->base ||
        offset - last->base > UINT32_MAX) {
        if (m_pageCount == m_pageCapacity) {
            auto* grown = static_cast<Page*>(
                CheckedAllocate(m_pageCapacity + PAGE_TABLE_STEP, int64_t{sizeof(Page)}));
            if (grown == nullptr)
                return false;
            if (m_pageCount > 0)
                std::memcpy(grown, m_pages, static_cast<size_t>(m_pageCount) * sizeof(Page));
            std::free(m_pages);
            m_pages = grown;
            m_pageCapacity += PAGE_TABLE_STEP;
        }
        auto* steps = static_cast<uint32_t*>(CheckedAllocate(PAGE_ENTRIES, sizeof(uint32_t)));
        if (steps == nullptr)
            return false;
        m_pages[m_pageCount] = Page{offset, m_count, steps, 0};
        last = &m_pages[m_pageCount++];
    }
    last->steps[last->count++] = static_cast<uint32_t>(offset - last->base);
    ++m_count;
    return true;
}

int64_t CLineTable::At(int64_t index) const {
    if (index < 0 || index >= m_count)
        return -1;
    // Pages are full but where a 32-bit step ran out, so the page of index/1024 is nearly
    // always the one; otherwise the pages' first indices are searched.
    int64_t page = std::min(index / PAGE_ENTRIES, m_pageCount - 1);
    if (m_pages[page].firstIndex > index ||
        index - m_pages[page].firstIndex >= m_pages[page].count) {
        int64_t low = 0, high = m_pageCount - 1;
        while (low < high) {
            const int64_t middle = low + (high - low + 1) / 2;
            if (m_pages[middle].firstIndex <= index)
                low = middle;
            else
                high = middle - 1;
        }
        page = low;
    }
    const Page& found = m_pages[page];
    return found.base + found.steps[index - found.firstIndex];
}

int64_t BreakTextLines(const CTextMeasure& measure, int32_t width, const char* text, int64_t size,
                       int64_t start, bool final, bool force, CLineSink& sink) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text);
    const int64_t room = width > 0 ? width : 0;
    int64_t at = start;
    while (at < size) {
        int64_t end;
        if (FindLineEnd(measure, room, bytes, size, at, final, &end) == LineEnd::NeedMore) {
            if (!force || at != start)
                break;
            FindLineEnd(measure, room, bytes, size, at, true, &end);
        }
        at = end;
        if (!sink.AddLineEnd(at))
            break;
    }
    return at;
}

DWORD BreakLines(const CTextMeasure& measure, int32_t width, int64_t heightLimit, const char* text,
                 int64_t length, CLineTable* table, int64_t* height) {
    table->Reset();
    *height = 0;
    if (!table->Append(0))
        return ERROR_NOT_ENOUGH_MEMORY;
    CTableSink sink(table, measure.lineHeight, heightLimit);
    BreakTextLines(measure, width, text, length, 0, true, false, sink);
    *height = sink.Height();
    return sink.OutOfMemory() ? ERROR_NOT_ENOUGH_MEMORY : 0;
}

void CSlicedText::ResetLayout() {
    m_lines.Reset();
    m_done = false;
}

namespace {

// Lines entered in the table until it has maxLines more.
class CCountingSink : public CLineSink {
public:
    CCountingSink(CLineTable* table, int64_t maxLines) : m_table(table), m_maxLines(maxLines) {}
    bool AddLineEnd(int64_t end) override {
        if (!m_table->Append(end)) {
            m_outOfMemory = true;
            return false;
        }
        ++m_lines;
        return m_maxLines <= 0 || m_lines < m_maxLines;
    }
    bool OutOfMemory() const { return m_outOfMemory; }

private:
    CLineTable* m_table;
    int64_t m_maxLines;
    int64_t m_lines = 0;
    bool m_outOfMemory = false;
};

} // namespace

void CMemoryText::SetText(const char* text, int64_t length) {
    m_text = text;
    m_length = text != nullptr ? std::max<int64_t>(length, 0) : 0;
    ResetLayout();
}

DWORD CMemoryText::BreakSlice(const CTextMeasure& measure, int32_t width, int64_t sliceBytes,
                              int64_t maxLines, bool* done) {
    *done = m_done;
    if (m_done)
        return 0;
    if (m_lines.Count() == 0 && !m_lines.Append(0))
        return ERROR_NOT_ENOUGH_MEMORY;
    const int64_t start = m_lines.At(m_lines.Count() - 1);
    // A line it cuts is broken again from its start with the next slice; a slice holds any
    // whole line, so the lines are those of the whole text broken at once.
    const int64_t end =
        std::min(m_length, start + std::max<int64_t>(sliceBytes, TEXT_LINE_BYTES_MAX + 8));
    const bool final = end == m_length;
    CCountingSink sink(&m_lines, maxLines);
    const int64_t reached = BreakTextLines(measure, width, m_text, end, start, final, true, sink);
    if (sink.OutOfMemory())
        return ERROR_NOT_ENOUGH_MEMORY;
    m_done = final && reached >= m_length;
    *done = m_done;
    return 0;
}

DWORD CMemoryText::ReadLine(int64_t index, std::string* text) {
    if (text == nullptr || index < 0 || index >= m_lines.Count())
        return ERROR_INVALID_PARAMETER;
    const int64_t begin = m_lines.At(index);
    const int64_t end = index + 1 < m_lines.Count() ? m_lines.At(index + 1) : begin;
    return CatchNoMemory(ERROR_NOT_ENOUGH_MEMORY, [&]() -> DWORD {
        text->assign(m_text + begin, static_cast<size_t>(end - begin));
        return 0;
    });
}

namespace {

// Lines found in converted text, entered in the table at their place in the file.
class CStreamSink : public CLineSink {
public:
    CStreamSink(CLineTable* table, int64_t maxLines, int64_t sliceStart, const uint8_t* raw,
                int64_t rawSize, const CTextDecoder* decoder)
        : m_table(table), m_maxLines(maxLines), m_sliceStart(sliceStart), m_raw(raw),
          m_rawSize(rawSize), m_decoder(decoder) {}
    bool AddLineEnd(int64_t end) override {
        if (!m_table->Append(FileOffset(end))) {
            m_outOfMemory = true;
            return false;
        }
        ++m_lines;
        return m_maxLines <= 0 || m_lines < m_maxLines;
    }
    // The file offset of an offset in the converted slice. Breaks come in order, so the walk
    // through the raw bytes goes on from the previous one.
    int64_t FileOffset(int64_t converted) {
        if (m_decoder == nullptr)
            return m_sliceStart + converted;
        m_rawAt += static_cast<int64_t>(
            m_decoder->InputForOutput(m_raw + m_rawAt, static_cast<size_t>(m_rawSize - m_rawAt),
                                      static_cast<size_t>(converted - m_convertedAt)));
        m_convertedAt = converted;
        return m_sliceStart + m_rawAt;
    }
    bool OutOfMemory() const { return m_outOfMemory; }
    int64_t Lines() const { return m_lines; }

private:
    CLineTable* m_table;
    int64_t m_maxLines;
    int64_t m_sliceStart;
    const uint8_t* m_raw;
    int64_t m_rawSize;
    const CTextDecoder* m_decoder;
    int64_t m_rawAt = 0;
    int64_t m_convertedAt = 0;
    int64_t m_lines = 0;
    bool m_outOfMemory = false;
};

} // namespace

DWORD CStreamedText::Open(CByteStream* stream) {
    if (stream == nullptr)
        return ERROR_INVALID_PARAMETER;
    m_stream = stream;
    int32_t markBytes;
    int64_t textLength;
    if (DWORD error = DetectTextKind(stream, 0, &m_kind, &markBytes, &textLength))
        return error;
    m_textStart = markBytes;
    m_textEnd = markBytes + textLength;
    ResetLayout();
    return 0;
}

DWORD CStreamedText::ReadRange(int64_t begin, int64_t end, CheckedBuffer<uint8_t>& buffer,
                               int64_t* got) {
    *got = 0;
    const int64_t count = end - begin;
    if (buffer.size() < static_cast<size_t>(count) && !buffer.Allocate(count))
        return ERROR_NOT_ENOUGH_MEMORY;
    if (!m_stream->Seek(begin, 0))
        return m_stream->error != 0 ? m_stream->error : ERROR_SEEK;
    int64_t done = 0;
    while (done < count) {
        const int64_t left = count - done;
        const uint32_t want = left > (int64_t{1} << 30) ? 1u << 30 : static_cast<uint32_t>(left);
        const uint32_t read = m_stream->Read(buffer.data() + done, want);
        done += read;
        if (read != want) {
            if (m_stream->error != 0 && m_stream->error != ERROR_HANDLE_EOF)
                return m_stream->error;
            break;
        }
    }
    *got = done;
    return 0;
}

DWORD CStreamedText::BreakSlice(const CTextMeasure& measure, int32_t width, int64_t sliceBytes,
                                int64_t maxLines, bool* done) {
    *done = m_done;
    if (m_stream == nullptr)
        return ERROR_INVALID_PARAMETER;
    if (m_done)
        return 0;
    if (m_lines.Count() == 0 && !m_lines.Append(m_textStart))
        return ERROR_NOT_ENOUGH_MEMORY;
    const int64_t sliceStart = m_lines.At(m_lines.Count() - 1);
    if (sliceStart >= m_textEnd) {
        m_done = *done = true;
        return 0;
    }
    // A UTF-16 slice is an even number of bytes, so that it never cuts a unit.
    int64_t sliceEnd = sliceStart + std::max<int64_t>(sliceBytes, 16);
    if (sliceEnd > m_textEnd)
        sliceEnd = m_textEnd;
    const bool wide = m_kind == TEXT_KIND_UTF16LE || m_kind == TEXT_KIND_UTF16BE;
    if (wide && sliceEnd < m_textEnd)
        sliceEnd -= (sliceEnd - sliceStart) & 1;
    int64_t got;
    if (DWORD error = ReadRange(sliceStart, sliceEnd, m_raw, &got))
        return error;
    // A file that shrank ends where its bytes end now.
    bool final = sliceEnd == m_textEnd;
    if (got < sliceEnd - sliceStart) {
        m_textEnd = sliceStart + got;
        final = true;
    }

    const char* text = reinterpret_cast<const char*>(m_raw.data());
    int64_t textSize = got;
    CTextDecoder decoder(wide ? m_kind : TEXT_KIND_UTF8);
    if (wide) {
        const int64_t capacity =
            static_cast<int64_t>(CTextDecoder::MaxOutput(static_cast<size_t>(got)));
        if (m_converted.size() < static_cast<size_t>(capacity) && !m_converted.Allocate(capacity))
            return ERROR_NOT_ENOUGH_MEMORY;
        textSize = static_cast<int64_t>(
            decoder.Convert(m_raw.data(), static_cast<size_t>(got), final, m_converted.data()));
        text = reinterpret_cast<const char*>(m_converted.data());
    }
    CStreamSink sink(&m_lines, maxLines, sliceStart, m_raw.data(), got, wide ? &decoder : nullptr);
    // Text without a line end for a whole slice ends its line at the slice's end.
    const int64_t reached = BreakTextLines(measure, width, text, textSize, 0, final, true, sink);
    if (sink.OutOfMemory())
        return ERROR_NOT_ENOUGH_MEMORY;
    if (final && reached >= textSize)
        m_done = true;
    *done = m_done;
    return 0;
}

DWORD CStreamedText::ReadLine(int64_t index, std::string* text) {
    if (m_stream == nullptr || text == nullptr || index < 0 || index >= m_lines.Count())
        return ERROR_INVALID_PARAMETER;
    const int64_t begin = m_lines.At(index);
    const int64_t end = index + 1 < m_lines.Count() ? m_lines.At(index + 1) : begin;
    return CatchNoMemory(ERROR_NOT_ENOUGH_MEMORY, [&]() -> DWORD {
        text->clear();
        if (end <= begin)
            return 0;
        CheckedBuffer<uint8_t> raw;
        int64_t got;
        if (DWORD error = ReadRange(begin, end, raw, &got))
            return error;
        if (m_kind == TEXT_KIND_ANSI) {
            text->assign(reinterpret_cast<const char*>(raw.data()), static_cast<size_t>(got));
            return 0;
        }
        CTextDecoder decoder(m_kind);
        text->resize(CTextDecoder::MaxOutput(static_cast<size_t>(got)));
        const size_t size = decoder.Convert(raw.data(), static_cast<size_t>(got), true,
                                            reinterpret_cast<uint8_t*>(text->data()));
        text->resize(size);
        return 0;
    });
}
