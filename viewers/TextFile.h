// Text files: deciding whether a stream holds text, and reading it with its byte-order mark into
// text of the system code page (UTF-8 here).
#pragma once

#include "platform/win32/WinError.h"
#include "platform/win32/WinGlobalMemory.h"
#include "platform/win32/WinTypes.h"

#include <cstddef>
#include <cstdint>

class CByteStream;
class CancelToken;

// What the text test finds.
constexpr int32_t TEXT_KIND_NONE = 0;    // not text
constexpr int32_t TEXT_KIND_ANSI = 1;    // no mark: the system code page
constexpr int32_t TEXT_KIND_UTF8 = 2;    // EF BB BF
constexpr int32_t TEXT_KIND_UTF16LE = 3; // FF FE
constexpr int32_t TEXT_KIND_UTF16BE = 4; // FE FF

// LoadTextFile's answer for content that is not text.
constexpr DWORD ERR_NOT_TEXT = ERROR_BAD_FORMAT;

// The largest file that LoadTextFile reads into memory. Larger text is shown through its stream
// (CStreamedText), so that a file of any size opens without holding all of it.
constexpr int64_t TEXT_LOAD_LIMIT = int64_t{64} << 20;

// Entry v is 1 when the system code page makes v the first byte of a double-byte character. The
// code page is UTF-8, which has none, so the table stays all zeros; multi-byte UTF-8 sequences
// are kept whole by the line breaker instead.
extern uint8_t g_leadByteTable[256];
void BuildLeadByteTable();

// 1 for the bytes that may appear in text: 0x09-0x0D, 0x20-0x7E and 0x80-0xFE.
[[nodiscard]] bool IsTextByte(uint8_t value);

// The text test. The stream is positioned at its start; afterwards it stands at the first byte of
// the text (after a mark). With check 0 a stream without a mark is taken as ANSI text unread;
// with 1 it must consist of text bytes. *kind gets one of the TEXT_KIND_ values, *markBytes the
// length of the mark (0, 2 or 3) and *textLength the bytes after it. 0, ERROR_NOT_ENOUGH_MEMORY
// without memory, ERR_CANCELLED once cancel (or none) is set, or the stream's error.
[[nodiscard]] DWORD DetectTextKind(CByteStream* stream, int32_t check, int32_t* kind,
                                   int32_t* markBytes, int64_t* textLength,
                                   const CancelToken* cancel = nullptr);

// Reads the text of a stream into a new movable block (HGLOBAL) of *length bytes plus a NUL, in
// the system code page. ERROR_INVALID_PARAMETER for a missing stream or output;
// ERROR_NOT_ENOUGH_MEMORY when the file is larger than TEXT_LOAD_LIMIT (decided before anything is
// read) or memory runs out; ERROR_BAD_FORMAT when it is not text; ERR_CANCELLED once cancel (or
// none) is set; otherwise the stream's error. The caller frees the block with GlobalFree.
[[nodiscard]] DWORD LoadTextFile(CByteStream* stream, HGLOBAL* text, int64_t* length, int32_t check,
                                 const CancelToken* cancel = nullptr);

// Reads byteCount bytes of UTF-8 (kind 2) or UTF-16 (kinds 3 and 4) text from the stream's
// position and converts them, as LoadTextFile does for those kinds.
[[nodiscard]] DWORD ConvertToAnsi(CByteStream* stream, int64_t byteCount, HGLOBAL* text,
                                  int64_t* length, int32_t kind,
                                  const CancelToken* cancel = nullptr);

// What the preview's text test made of a file: its text read into memory, text too large to
// hold (shown through its stream), or no text (shown as a dump).
enum class TextVerdict { NotText, Held, Streamed };
struct TextTestResult {
    TextVerdict verdict = TextVerdict::NotText;
    GlobalMemoryGuard text; // Held: length bytes of text and a NUL
    int64_t length = 0;
};

// The preview's text test of a whole stream, from its start, with check as for LoadTextFile: a
// file up to TEXT_LOAD_LIMIT is tested and read into memory at once; a larger one is only tested.
// A file that cannot be read to its end is no text. Except when held, the stream is left at its
// start for the viewer that takes it. 0; ERR_CANCELLED once cancel (or none) is set; the stream's
// error when it cannot go back to its start.
[[nodiscard]] DWORD RunTextTest(CByteStream* stream, int32_t check, const CancelToken* cancel,
                                TextTestResult* result);

// Incremental conversion of UTF-8 or UTF-16 input into UTF-8 text. Whole code points are kept,
// also across the pieces fed in; a byte that cannot start or continue a valid UTF-8 sequence,
// and a UTF-16 surrogate without its partner, become U+FFFD. UTF-8 output never needs more than
// 3 bytes per input byte, UTF-16 output never more than 3 bytes per 16-bit unit.
class CTextDecoder {
public:
    explicit CTextDecoder(int32_t kind) : m_kind(kind) {}

    // Converts size bytes into output (which must hold MaxOutput(size) bytes) and returns the
    // bytes written. An incomplete sequence at the end waits for the next call; final = true
    // flushes it as U+FFFD (an odd last byte of UTF-16 text is dropped).
    size_t Convert(const uint8_t* input, size_t size, bool final, uint8_t* output);
    static size_t MaxOutput(size_t inputBytes) { return inputBytes * 3 + 8; }

    // How many input bytes the conversion of input[0, size) takes to produce exactly
    // outputBytes of output, starting from an empty state; used to map a break in converted text
    // back to its place in the file. Stops at the end of input.
    size_t InputForOutput(const uint8_t* input, size_t size, size_t outputBytes) const;

    enum class Step { Done, NeedMore };

private:
    Step DecodeOne(const uint8_t* input, size_t size, bool final, uint32_t* codePoint,
                   size_t* used) const;

    int32_t m_kind;
    uint8_t m_pending[4] = {};
    size_t m_pendingCount = 0;
};

// The length of the valid UTF-8 character at text[0] (1 for ASCII), or 0 when the bytes there,
// up to available, do not hold one whole valid sequence.
size_t Utf8SequenceLength(const uint8_t* text, size_t available);
