#include "viewers/TextFile.h"

#include "core/ByteStream.h"
#include "core/CancelToken.h"
#include "core/CheckedAlloc.h"
#include "core/CheckedMath.h"
#include "core/ErrorCodes.h"
#include "platform/win32/WinError.h"

#include <cstring>

uint8_t g_leadByteTable[256];

void BuildLeadByteTable() {
    // UTF-8 has no double-byte lead bytes.
    std::memset(g_leadByteTable, 0, sizeof g_leadByteTable);
}

bool IsTextByte(uint8_t value) {
    return (value >= 0x09 && value <= 0x0D) || (value >= 0x20 && value <= 0x7E) ||
           (value >= 0x80 && value <= 0xFE);
}

namespace {

using Step = CTextDecoder::Step;

constexpr uint32_t kTestBlockBytes = 8192;
constexpr uint32_t kReadPieceBytes = 65536;
constexpr uint32_t kTextFileReplacement = 0xFFFD;
constexpr uint32_t kNoCharacter = 0xFFFFFFFF;

// The error a stream reports for a read that delivered less than asked; a stream that gave no
// code ran out of data.
[[nodiscard]] DWORD ShortReadError(CByteStream* stream) {
    return stream->error != 0 ? stream->error : ERROR_HANDLE_EOF;
}

// Long work polls between its blocks: the preview cancels a test whose file is no longer shown.
[[nodiscard]] bool Cancelled(const CancelToken* cancel) {
    return cancel != nullptr && cancel->IsCancelled();
}

[[nodiscard]] DWORD SeekError(CByteStream* stream) {
    return stream->error != 0 ? stream->error : ERROR_SEEK;
}

// What a byte is to the text test: one that may stand in text, one that may not, or a lead byte
// of the code page, whose partner is not looked at.
enum : uint8_t { BYTE_TEXT, BYTE_NOT_TEXT, BYTE_LEAD };

[[nodiscard]] DWORD CheckTextBytes(CByteStream* stream, int64_t length, int32_t* kind,
                                   const CancelToken* cancel) {
    CheckedBuffer<uint8_t> block;
    if (!block.Allocate(kTestBlockBytes)) {
        // The text test reports a failed allocation as content that is not text.
        *kind = TEXT_KIND_NONE;
        return 0;
    }
    // One look-up a byte: the scan runs over every byte of a file that is text.
    uint8_t classes[256];
    for (int value = 0; value < 256; ++value)
        classes[value] = g_leadByteTable[value]       ? BYTE_LEAD
                         : IsTextByte(uint8_t(value)) ? BYTE_TEXT
                                                      : BYTE_NOT_TEXT;
    bool skipNext = false; // a lead byte's partner, also across a block boundary
    int64_t left = length;
    while (left > 0) {
        if (Cancelled(cancel))
            return ERR_CANCELLED;
        const uint32_t want =
            left < kTestBlockBytes ? static_cast<uint32_t>(left) : kTestBlockBytes;
        const uint32_t got = stream->Read(block.data(), want);
        if (got != want) {
            *kind = TEXT_KIND_NONE;
            return 0;
        }
        uint32_t i = skipNext ? 1 : 0;
        while (i < got) {
            const uint8_t byteClass = classes[block[i]];
            if (byteClass == BYTE_NOT_TEXT) {
                *kind = TEXT_KIND_NONE;
                return 0;
            }
            i += byteClass == BYTE_LEAD ? 2 : 1;
        }
        skipNext = i > got;
        left -= got;
    }
    *kind = TEXT_KIND_ANSI;
    return 0;
}

// The first byte of a UTF-8 sequence: its total length and the range its second byte must lie
// in (which rules out overlong forms, surrogates and values past U+10FFFF); 0 for a byte that
// cannot start one.
size_t Utf8Lead(uint8_t lead, uint8_t* low, uint8_t* high) {
    *low = 0x80;
    *high = 0xBF;
    if (lead < 0x80)
        return 1;
    if (lead < 0xC2)
        return 0;
    if (lead < 0xE0)
        return 2;
    if (lead < 0xF0) {
        if (lead == 0xE0)
            *low = 0xA0;
        else if (lead == 0xED)
            *high = 0x9F;
        return 3;
    }
    if (lead < 0xF5) {
        if (lead == 0xF0)
            *low = 0x90;
        else if (lead == 0xF4)
            *high = 0x8F;
        return 4;
    }
    return 0;
}

// Decodes one character of UTF-8 from input[0, size): its code point and the bytes it takes.
// A stray byte or the valid start of a sequence that an invalid byte cuts off is one U+FFFD.
// NeedMore when the input ends inside a valid sequence and more may follow.
Step DecodeUtf8(const uint8_t* input, size_t size, bool final, uint32_t* codePoint, size_t* used) {
    uint8_t low, high;
    const size_t length = Utf8Lead(input[0], &low, &high);
    if (length == 0) {
        *codePoint = kTextFileReplacement;
        *used = 1;
        return Step::Done;
    }
    uint32_t value = length == 1 ? input[0] : input[0] & (0x7F >> length);
    for (size_t i = 1; i < length; ++i) {
        if (i >= size) {
            if (!final)
                return Step::NeedMore;
            *codePoint = kTextFileReplacement;
            *used = i;
            return Step::Done;
        }
        if (input[i] < low || input[i] > high) {
            *codePoint = kTextFileReplacement;
            *used = i;
            return Step::Done;
        }
        low = 0x80;
        high = 0xBF;
        value = value << 6 | (input[i] & 0x3F);
    }
    *codePoint = value;
    *used = length;
    return Step::Done;
}

[[nodiscard]] uint32_t Unit16(const uint8_t* bytes, bool bigEndian) {
    return bigEndian ? uint32_t{bytes[0]} << 8 | bytes[1] : uint32_t{bytes[1]} << 8 | bytes[0];
}

Step DecodeUtf16(const uint8_t* input, size_t size, bool final, bool bigEndian, uint32_t* codePoint,
                 size_t* used) {
    if (size < 2) {
        if (!final)
            return Step::NeedMore;
        *codePoint = kNoCharacter; // an odd last byte
        *used = size;
        return Step::Done;
    }
    const uint32_t unit = Unit16(input, bigEndian);
    *used = 2;
    if (unit < 0xD800 || unit > 0xDFFF) {
        *codePoint = unit;
        return Step::Done;
    }
    *codePoint = kTextFileReplacement;
    if (unit >= 0xDC00)
        return Step::Done;
    if (size < 4)
        return final ? Step::Done : Step::NeedMore;
    const uint32_t next = Unit16(input + 2, bigEndian);
    if (next >= 0xDC00 && next <= 0xDFFF) {
        *codePoint = 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00);
        *used = 4;
    }
    return Step::Done;
}

size_t EncodeUtf8(uint32_t codePoint, uint8_t* output) {
    if (codePoint < 0x80) {
        output[0] = static_cast<uint8_t>(codePoint);
        return 1;
    }
    if (codePoint < 0x800) {
        output[0] = static_cast<uint8_t>(0xC0 | codePoint >> 6);
        output[1] = static_cast<uint8_t>(0x80 | (codePoint & 0x3F));
        return 2;
    }
    if (codePoint < 0x10000) {
        output[0] = static_cast<uint8_t>(0xE0 | codePoint >> 12);
        output[1] = static_cast<uint8_t>(0x80 | (codePoint >> 6 & 0x3F));
        output[2] = static_cast<uint8_t>(0x80 | (codePoint & 0x3F));
        return 3;
    }
    output[0] = static_cast<uint8_t>(0xF0 | codePoint >> 18);
    output[1] = static_cast<uint8_t>(0x80 | (codePoint >> 12 & 0x3F));
    output[2] = static_cast<uint8_t>(0x80 | (codePoint >> 6 & 0x3F));
    output[3] = static_cast<uint8_t>(0x80 | (codePoint & 0x3F));
    return 4;
}

size_t EncodedLength(uint32_t codePoint) {
    return codePoint < 0x80 ? 1 : codePoint < 0x800 ? 2 : codePoint < 0x10000 ? 3 : 4;
}

} // namespace

size_t Utf8SequenceLength(const uint8_t* text, size_t available) {
    if (available == 0)
        return 0;
    uint8_t low, high;
    const size_t expected = Utf8Lead(text[0], &low, &high);
    uint32_t codePoint;
    size_t used;
    DecodeUtf8(text, available, true, &codePoint, &used);
    // A stray or cut-off byte also decodes, as U+FFFD of fewer bytes than its lead announced.
    return expected != 0 && used == expected ? used : 0;
}

Step CTextDecoder::DecodeOne(const uint8_t* input, size_t size, bool final, uint32_t* codePoint,
                             size_t* used) const {
    if (m_kind == TEXT_KIND_UTF8)
        return DecodeUtf8(input, size, final, codePoint, used);
    return DecodeUtf16(input, size, final, m_kind == TEXT_KIND_UTF16BE, codePoint, used);
}

size_t CTextDecoder::Convert(const uint8_t* input, size_t size, bool final, uint8_t* output) {
    uint8_t* out = output;
    size_t at = 0;
    uint32_t codePoint;
    size_t used;
    if (m_pendingCount > 0) {
        // The characters that the previous piece cut off are completed from this one's start.
        // A sequence is at most 4 bytes, so 8 bytes of this piece always complete them.
        uint8_t joined[sizeof m_pending + 8];
        const size_t take = size < 8 ? size : 8;
        std::memcpy(joined, m_pending, m_pendingCount);
        std::memcpy(joined + m_pendingCount, input, take);
        const size_t joinedSize = m_pendingCount + take;
        size_t position = 0;
        while (position < m_pendingCount) {
            if (DecodeOne(joined + position, joinedSize - position, final && take == size,
                          &codePoint, &used) == Step::NeedMore) {
                m_pendingCount = joinedSize - position;
                std::memmove(m_pending, joined + position, m_pendingCount);
                return static_cast<size_t>(out - output);
            }
            if (codePoint != kNoCharacter)
                out += EncodeUtf8(codePoint, out);
            position += used;
        }
        at = position - m_pendingCount;
        m_pendingCount = 0;
    }
    while (at < size) {
        // Runs of ASCII, the bulk of most text, are copied as they are.
        if (m_kind == TEXT_KIND_UTF8) {
            while (at < size && input[at] < 0x80)
                *out++ = input[at++];
            if (at == size)
                break;
        }
        if (DecodeOne(input + at, size - at, final, &codePoint, &used) == Step::NeedMore) {
            m_pendingCount = size - at;
            std::memcpy(m_pending, input + at, m_pendingCount);
            break;
        }
        if (codePoint != kNoCharacter)
            out += EncodeUtf8(codePoint, out);
        at += used;
    }
    return static_cast<size_t>(out - output);
}

size_t CTextDecoder::InputForOutput(const uint8_t* input, size_t size, size_t outputBytes) const {
    size_t at = 0;
    size_t produced = 0;
    while (at < size && produced < outputBytes) {
        uint32_t codePoint;
        size_t used;
        DecodeOne(input + at, size - at, true, &codePoint, &used);
        if (codePoint != kNoCharacter)
            produced += EncodedLength(codePoint);
        at += used;
    }
    return at;
}

DWORD DetectTextKind(CByteStream* stream, int32_t check, int32_t* kind, int32_t* markBytes,
                     int64_t* textLength, const CancelToken* cancel) {
    stream->error = 0;
    const int64_t length = stream->GetLength64();
    if (stream->error != 0)
        return stream->error;
    *kind = TEXT_KIND_NONE;
    *markBytes = 0;
    *textLength = length;
    if (length >= 2) {
        uint8_t mark[3] = {};
        const uint32_t got = stream->Read(mark, length >= 3 ? 3 : 2);
        if (got >= 3 && mark[0] == 0xEF && mark[1] == 0xBB && mark[2] == 0xBF) {
            *kind = TEXT_KIND_UTF8;
            *markBytes = 3;
        } else if (got >= 2 &&
                   ((mark[0] == 0xFF && mark[1] == 0xFE) || (mark[0] == 0xFE && mark[1] == 0xFF))) {
            *kind = mark[0] == 0xFF ? TEXT_KIND_UTF16LE : TEXT_KIND_UTF16BE;
            *markBytes = 2;
        }
        if (!stream->Seek(*markBytes, 0))
            return SeekError(stream);
        if (*kind != TEXT_KIND_NONE) {
            *textLength = length - *markBytes;
            return 0;
        }
    }
    if (!check) {
        *kind = TEXT_KIND_ANSI;
        return 0;
    }
    DWORD result = CheckTextBytes(stream, length, kind, cancel);
    if (!stream->Seek(0, 0) && result == 0)
        result = SeekError(stream);
    return result;
}

namespace {

// A movable block of bytes bytes, locked; none without memory. Freed, locked or not, unless it
// is handed out.
GlobalMemoryGuard AllocateTextBlock(int64_t bytes, uint8_t** data) {
    if (!FitsAllocation(bytes))
        return GlobalMemoryGuard();
    GlobalMemoryGuard block(GlobalAlloc(GMEM_MOVEABLE, static_cast<SIZE_T>(bytes)));
    if (!block)
        return block;
    *data = static_cast<uint8_t*>(GlobalLock(block.Get()));
    if (*data == nullptr)
        block.Reset();
    return block;
}

// Unlocks the block and shrinks it to used bytes; the larger block stays when shrinking fails.
void FinishTextBlock(HGLOBAL block, int64_t used) {
    GlobalUnlock(block);
    GlobalReAlloc(block, static_cast<SIZE_T>(used), GMEM_MOVEABLE);
}

} // namespace

DWORD ConvertToAnsi(CByteStream* stream, int64_t byteCount, HGLOBAL* text, int64_t* length,
                    int32_t kind, const CancelToken* cancel) {
    if (stream == nullptr || text == nullptr || length == nullptr || byteCount < 0 ||
        (kind != TEXT_KIND_UTF8 && kind != TEXT_KIND_UTF16LE && kind != TEXT_KIND_UTF16BE))
        return ERROR_INVALID_PARAMETER;
    *text = nullptr;
    *length = 0;
    // The output bound is known before anything is read: 3 bytes for every UTF-8 byte (a stray
    // byte becomes a 3-byte U+FFFD) or for every UTF-16 unit.
    const int64_t units = kind == TEXT_KIND_UTF8 ? byteCount : byteCount / 2;
    int64_t capacity;
    if (!CheckedMulAdd(units, 3, 1, capacity))
        return ERROR_NOT_ENOUGH_MEMORY;
    uint8_t* out;
    GlobalMemoryGuard block = AllocateTextBlock(capacity, &out);
    if (!block)
        return ERROR_NOT_ENOUGH_MEMORY;
    CheckedBuffer<uint8_t> piece;
    if (!piece.Allocate(kReadPieceBytes))
        return ERROR_NOT_ENOUGH_MEMORY;
    CTextDecoder decoder(kind);
    int64_t written = 0;
    int64_t left = byteCount;
    while (left > 0) {
        if (Cancelled(cancel))
            return ERR_CANCELLED;
        const uint32_t want =
            left < kReadPieceBytes ? static_cast<uint32_t>(left) : kReadPieceBytes;
        const uint32_t got = stream->Read(piece.data(), want);
        if (got != want)
            return ShortReadError(stream);
        left -= got;
        written +=
            static_cast<int64_t>(decoder.Convert(piece.data(), got, left == 0, out + written));
    }
    if (byteCount == 0)
        written += static_cast<int64_t>(decoder.Convert(piece.data(), 0, true, out));
    out[written] = 0;
    FinishTextBlock(block.Get(), written + 1);
    *text = block.Release();
    *length = written;
    return 0;
}

DWORD LoadTextFile(CByteStream* stream, HGLOBAL* text, int64_t* length, int32_t check,
                   const CancelToken* cancel) {
    if (stream == nullptr || text == nullptr || length == nullptr)
        return ERROR_INVALID_PARAMETER;
    *text = nullptr;
    *length = 0;
    // Too large is decided before the text test reads the file.
    stream->error = 0;
    const int64_t fileLength = stream->GetLength64();
    if (stream->error != 0)
        return stream->error;
    if (fileLength > TEXT_LOAD_LIMIT)
        return ERROR_NOT_ENOUGH_MEMORY;
    int32_t kind, markBytes;
    int64_t textLength;
    if (DWORD error = DetectTextKind(stream, check, &kind, &markBytes, &textLength, cancel))
        return error;
    if (kind == TEXT_KIND_NONE)
        return ERR_NOT_TEXT;
    if (kind != TEXT_KIND_ANSI)
        return ConvertToAnsi(stream, textLength, text, length, kind, cancel);

    uint8_t* out;
    GlobalMemoryGuard block = AllocateTextBlock(textLength + 1, &out);
    if (!block)
        return ERROR_NOT_ENOUGH_MEMORY;
    int64_t done = 0;
    while (done < textLength) {
        if (Cancelled(cancel))
            return ERR_CANCELLED;
        const int64_t left = textLength - done;
        const uint32_t want =
            left < kReadPieceBytes * 16 ? static_cast<uint32_t>(left) : kReadPieceBytes * 16;
        if (stream->Read(out + done, want) != want)
            return ShortReadError(stream);
        done += want;
    }
    out[textLength] = 0;
    GlobalUnlock(block.Get());
    *text = block.Release();
    *length = textLength;
    return 0;
}

DWORD RunTextTest(CByteStream* stream, int32_t check, const CancelToken* cancel,
                  TextTestResult* result) {
    if (stream == nullptr || result == nullptr)
        return ERROR_INVALID_PARAMETER;
    *result = TextTestResult();
    if (Cancelled(cancel))
        return ERR_CANCELLED;
    if (!stream->Seek(0, 0))
        return SeekError(stream);
    // The length decides the road before anything is read: text too large to hold is only
    // tested, and read through its stream as it is shown.
    if (stream->GetLength64() > TEXT_LOAD_LIMIT) {
        int32_t kind = TEXT_KIND_NONE;
        int32_t markBytes = 0;
        int64_t textLength = 0;
        // A test that ends in an error finds no text: a file of zeros (a disk image) is a dump
        // however large, as a small one is.
        const DWORD code = DetectTextKind(stream, check, &kind, &markBytes, &textLength, cancel);
        if (code == ERR_CANCELLED)
            return code;
        if (code == 0 && kind != TEXT_KIND_NONE)
            result->verdict = TextVerdict::Streamed;
    } else {
        HGLOBAL text = nullptr;
        int64_t length = 0;
        const DWORD code = LoadTextFile(stream, &text, &length, check, cancel);
        if (code == ERR_CANCELLED)
            return code;
        if (code == 0) {
            result->verdict = TextVerdict::Held;
            result->text.Reset(text);
            result->length = length;
            return 0;
        }
    }
    if (!stream->Seek(0, 0))
        return SeekError(stream);
    return 0;
}
