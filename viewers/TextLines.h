// Breaking text into lines that fit a width, the table of where each line starts, and text held
// in memory or read through its stream (for files too large to hold) broken a slice at a time:
// the part of the text view that needs no window. The window supplies the measurements of its
// font.
#pragma once

#include "core/CheckedAlloc.h"
#include "platform/win32/WinTypes.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

class CByteStream;

// The measurements of the font the text is drawn in.
class CTextMeasure {
public:
    CTextMeasure();
    virtual ~CTextMeasure();
    CTextMeasure(const CTextMeasure&) = delete;
    CTextMeasure& operator=(const CTextMeasure&) = delete;

    // The width in pixels of text[0, length) drawn in one piece.
    virtual int32_t MeasureText(const char* text, int32_t length) const = 0;
    // The advance of one character in 64ths of a pixel. Each character is measured once per
    // font and kept: breaking a text then only adds up what was kept, in time linear in the
    // text, however long its words.
    int32_t CharacterAdvance(uint32_t codePoint) const {
        if (codePoint < 0x80 && m_ascii[codePoint] >= 0)
            return m_ascii[codePoint];
        return KeptAdvance(codePoint);
    }

    int32_t spaceWidth = 8;
    int32_t tabWidth = 32; // four space widths
    int32_t lineHeight = 16;

protected:
    // The advance of one character in 64ths of a pixel, as a run of such characters would
    // place it; at least 0.
    virtual int32_t MeasureAdvance(uint32_t codePoint) const = 0;
    // For a new font: every advance is measured again.
    void ForgetAdvances();

private:
    int32_t KeptAdvance(uint32_t codePoint) const;

    mutable int32_t m_ascii[0x80];
    // The rest of the first plane, made when its first character comes; -1 where not measured.
    mutable std::unique_ptr<int32_t[]> m_plane;
    mutable std::unordered_map<uint32_t, int32_t> m_beyond;
};

// Every character (a whole UTF-8 sequence, or a byte that is no part of one) the same width: a
// fixed-pitch font, and the measure of the benchmarks.
class CFixedTextMeasure : public CTextMeasure {
public:
    CFixedTextMeasure(int32_t characterWidth, int32_t height);
    int32_t MeasureText(const char* text, int32_t length) const override;

protected:
    int32_t MeasureAdvance(uint32_t codePoint) const override;

private:
    int32_t m_characterWidth;
};

// Where each displayed line starts: the first entry is the text's start, every broken line adds
// the offset where the next one starts, and the last entry, the text's end, stands for a final
// empty line; so the count of entries is the count of displayed lines. Offsets are 64-bit;
// they are kept as 32-bit steps from a base in pages of 1024, so a table costs about 4 bytes a
// line.
class CLineTable {
public:
    CLineTable() = default;
    ~CLineTable();
    CLineTable(const CLineTable&) = delete;
    CLineTable& operator=(const CLineTable&) = delete;

    void Reset();
    // False when the table cannot grow.
    [[nodiscard]] bool Append(int64_t offset);
    int64_t Count() const { return m_count; }
    // Entry index (0 to Count() - 1); -1 outside.
    int64_t At(int64_t index) const;

private:
    struct Page {
        int64_t base;       // the offset of the page's first entry
        int64_t firstIndex; // the table index of the page's first entry
        uint32_t* steps;    // PAGE_ENTRIES offsets from base
        int32_t count;
    };
    static constexpr int32_t PAGE_ENTRIES = 1024;
    static constexpr int32_t PAGE_TABLE_STEP = 32;

    Page* m_pages = nullptr;
    int64_t m_pageCount = 0;
    int64_t m_pageCapacity = 0;
    int64_t m_count = 0;
};

// Receives the end of every line that the breaker finds; false stops the breaking.
class CLineSink {
public:
    virtual ~CLineSink() = default;
    [[nodiscard]] virtual bool AddLineEnd(int64_t end) = 0;
};

// The most characters without width (combining marks, controls) a line holds, and the most bytes:
// only such characters could make a line longer, and a line is ended there, so that painting it
// stays quick (shaping a mark is slow) and breaking a slice never waits on bytes far past it.
constexpr int64_t TEXT_LINE_WIDTHLESS_MAX = 32;
constexpr int64_t TEXT_LINE_BYTES_MAX = 32768;

// Breaks the lines of text[0, size) that start at start, each at most width pixels wide, until
// the text ends, the sink refuses a line, or (final false) the next line could go on past size:
// more of the text must then come first. Returns the offset at which the breaking stopped, a
// line start. With final false and no line complete, force ends one line at size instead.
//
// A tab or space that no longer fits ends the line before it; otherwise it joins the line and a
// break may follow it. LF, CR, CR LF and CR CR LF end a line and belong to it. Any other
// character starts a word that runs to the next blank or line end; a word that does not fit
// moves to the next line, unless it is the line's first word: then it is cut after the last
// character that fits. A line takes at least one character (a whole UTF-8 sequence), and at
// most TEXT_LINE_WIDTHLESS_MAX characters without width and TEXT_LINE_BYTES_MAX bytes. A word's
// width is the sum of its characters' advances, rounded to whole pixels as a run of them measures;
// each character is looked at once.
int64_t BreakTextLines(const CTextMeasure& measure, int32_t width, const char* text, int64_t size,
                       int64_t start, bool final, bool force, CLineSink& sink);

// Breaks the whole text[0, length) into table (reset first) and sets *height to the lines'
// total height. With a positive heightLimit the breaking stops once the total passes it. 0, or
// ERROR_NOT_ENOUGH_MEMORY when the table could not grow (the lines found until then are kept).
[[nodiscard]] DWORD BreakLines(const CTextMeasure& measure, int32_t width, int64_t heightLimit,
                               const char* text, int64_t length, CLineTable* table,
                               int64_t* height);

// A text broken into lines a slice at a time, so that a window shows its first page at once and
// breaks the rest while it is idle; a line's text is read when it is shown.
class CSlicedText {
public:
    CSlicedText() = default;
    virtual ~CSlicedText() = default;
    CSlicedText(const CSlicedText&) = delete;
    CSlicedText& operator=(const CSlicedText&) = delete;

    // Forgets the lines broken so far, for a new width or font.
    void ResetLayout();
    // Breaks the lines of at most sliceBytes more of the text, or until maxLines more lines are
    // found (0: no limit). *done once the whole text is broken. 0, ERROR_NOT_ENOUGH_MEMORY
    // without memory, or the stream's error.
    [[nodiscard]] virtual DWORD BreakSlice(const CTextMeasure& measure, int32_t width,
                                           int64_t sliceBytes, int64_t maxLines, bool* done) = 0;
    // The text of line index in the system code page, line end included. 0,
    // ERROR_INVALID_PARAMETER for a line that is not in the table, ERROR_NOT_ENOUGH_MEMORY
    // without memory, or the stream's error.
    [[nodiscard]] virtual DWORD ReadLine(int64_t index, std::string* text) = 0;
    // The length of the text: of the file for a streamed one.
    virtual int64_t TextEnd() const = 0;

    const CLineTable& Lines() const { return m_lines; }
    bool Done() const { return m_done; }

protected:
    CLineTable m_lines;
    bool m_done = false;
};

// Text held in memory (not owned), broken a slice at a time. The lines are those BreakLines
// finds in the whole text at once.
class CMemoryText : public CSlicedText {
public:
    // text[0, length) must stay as it is while it is shown.
    void SetText(const char* text, int64_t length);
    [[nodiscard]] DWORD BreakSlice(const CTextMeasure& measure, int32_t width, int64_t sliceBytes,
                                   int64_t maxLines, bool* done) override;
    [[nodiscard]] DWORD ReadLine(int64_t index, std::string* text) override;
    int64_t TextEnd() const override { return m_length; }

private:
    const char* m_text = nullptr;
    int64_t m_length = 0;
};

// A text file shown through its stream: only the line table is held. Offsets in the table are
// offsets in the file.
class CStreamedText : public CSlicedText {
public:
    // Takes the stream (not owned), positioned at its start, and finds its text kind without
    // reading the text (a file of the text type). 0, or the stream's error.
    [[nodiscard]] DWORD Open(CByteStream* stream);
    // A file that has shrunk ends the text where it now ends.
    [[nodiscard]] DWORD BreakSlice(const CTextMeasure& measure, int32_t width, int64_t sliceBytes,
                                   int64_t maxLines, bool* done) override;
    [[nodiscard]] DWORD ReadLine(int64_t index, std::string* text) override;
    int64_t TextEnd() const override { return m_textEnd; }
    int32_t Kind() const { return m_kind; }

private:
    [[nodiscard]] DWORD ReadRange(int64_t begin, int64_t end, CheckedBuffer<uint8_t>& buffer,
                                  int64_t* got);

    CByteStream* m_stream = nullptr;
    int32_t m_kind = 0;
    int64_t m_textStart = 0;
    int64_t m_textEnd = 0;
    CheckedBuffer<uint8_t> m_raw;
    CheckedBuffer<uint8_t> m_converted;
};
