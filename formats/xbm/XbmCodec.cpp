/*
 * Reads and writes X bitmaps, which are C source text, row by row. Loading runs ReadXbmHeader,
 * which collects words up to the opening brace and stores a row converter in the codec;
 * ReadXbmRows then calls it, and it takes one number from the text per 8 or 16 pixels. Saving
 * mirrors this with WriteXbmHeader and WriteXbmRows, which closes the array after the last row.
 * The header must come first either way, since the row functions refuse to run without a
 * converter. Short-lived text readers and writers borrow the stream's cursor; the codec carries
 * the state between them, its error field stopping further work.
 */
#include "formats/xbm/XbmCodec.h"

#include "core/ByteStream.h"
#include "core/CharClass.h"
#include "core/CheckedMath.h"
#include "core/ErrorCodes.h"
#include "core/RasterImage.h"
#include "formats/CodecSupport.h"
#include "formats/StreamBytes.h"
#include "platform/win32/WinError.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr int32_t WORD_GROWTH = 256;
// No header word of an X bitmap comes near this; a longer one means the file is something else,
// and refusing it keeps a large file without blanks from growing the buffer to its own size.
constexpr int32_t MAX_WORD_BYTES = 64 * 1024;

constexpr int32_t VALUES_PER_LINE_8BIT = 12;
constexpr int32_t VALUES_PER_LINE_16BIT = 9;

// Mirrors the byte by swapping nibbles, then bit pairs, then neighbouring bits: 0x01 becomes 0x10,
// 0x40 and at last 0x80. The file keeps the leftmost pixel in the lowest bit and a bilevel image
// row in the highest, so reading and writing both need it.
uint8_t ReverseBits(uint8_t v) {
    v = static_cast<uint8_t>((v & 0xF0) >> 4 | (v & 0x0F) << 4);
    v = static_cast<uint8_t>((v & 0xCC) >> 2 | (v & 0x33) << 2);
    return static_cast<uint8_t>((v & 0xAA) >> 1 | (v & 0x55) << 1);
}

// The high `pixels` bits of an image byte (1-8).
uint8_t LeadingBits(int32_t pixels) {
    // For 3 pixels 0xFF00 >> 3 is 0x1FE0 and the cast keeps 0xE0; 8 pixels give 0xFF.
    return static_cast<uint8_t>(0xFF00 >> pixels);
}

// Characters at the stream's cursor, refilled through the direct-buffer protocol; the cursor
// goes back to the stream when the reader ends.
class TextReader {
public:
    // Works on copies of the cursor and the count, so the stream's own cursor is stale while a
    // reader lives. Two readers on one stream must not overlap: ReadXbmToken and ReadXbmNumber
    // each make their own, which ends before the caller goes on.
    explicit TextReader(XbmCodec* codec)
        : m_codec(codec), m_stream(codec->stream), m_cursor(m_stream->cursor),
          m_avail(m_stream->GetBufferedBytes()) {}
    ~TextReader() { m_stream->cursor = m_cursor; }
    TextReader(const TextReader&) = delete;
    TextReader& operator=(const TextReader&) = delete;

    // The next character without taking it; -1 at the end of the data or after a failure,
    // which is stored in the codec unless it is the end.
    int Peek() {
        if (m_avail <= 0 && !Refill())
            return -1;
        return *m_cursor;
    }
    int Next() {
        int c = Peek();
        // At the end nothing moves, so further calls keep returning -1.
        if (c >= 0) {
            m_cursor++;
            m_avail--;
        }
        return c;
    }
    bool Ended() const { return m_ended; }

    // Called after a '/': takes the '*' and the comment up to its "*/" when one starts here.
    // False when the data ended inside the comment.
    bool SkipCommentAfterSlash() {
        // A '/' without a '*' behind it is dropped by the callers, and the character after it
        // stays for them to read.
        if (Peek() != '*')
            return true;
        Next();
        int previous = 0;
        for (;;) {
            int c = Next();
            if (c < 0)
                return false;
            if (previous == '*' && c == '/')
                return true;
            previous = c;
        }
    }

private:
    bool Refill() {
        if (m_ended)
            return false;
        uint32_t code = RefillStreamBuffer(&m_avail, &m_cursor, m_stream, 1);
        // A refill that reports success but brings no bytes falls through and counts as the end;
        // Peek would otherwise read behind the buffer.
        if (code == 0 && m_avail > 0)
            return true;
        m_ended = true;
        if (code != ERROR_HANDLE_EOF && code != 0)
            m_codec->error = code;
        return false;
    }

    XbmCodec* m_codec;
    CByteStream* m_stream;
    uint8_t* m_cursor;
    int64_t m_avail;
    bool m_ended = false;
};

// Grows when the character and its NUL no longer both fit: in 256 bytes index 254 still goes in,
// and index 255 brings the step to 512. The first call comes with a null word and size 0, which
// realloc treats as a new allocation. If realloc fails, the old block stays in *word for its owner
// to free.
bool AppendToWord(char** word, int32_t* wordSize, int32_t length, char c, XbmCodec* codec) {
    if (length + 1 >= *wordSize) {
        if (*wordSize >= MAX_WORD_BYTES) {
            codec->error = ERR_XBM_HEADER;
            return false;
        }
        auto* grown = static_cast<char*>(std::realloc(*word, *wordSize + WORD_GROWTH));
        if (grown == nullptr) {
            codec->error = ERROR_NOT_ENOUGH_MEMORY;
            return false;
        }
        *word = grown;
        *wordSize += WORD_GROWTH;
    }
    (*word)[length] = c;
    (*word)[length + 1] = '\0';
    return true;
}

bool EndsWith(const char* text, const char* suffix) {
    size_t textLength = std::strlen(text);
    size_t suffixLength = std::strlen(suffix);
    return textLength >= suffixLength &&
           std::memcmp(text + textLength - suffixLength, suffix, suffixLength) == 0;
}

// Text output through the stream's write buffer; the cursor goes back to the stream when the
// writer ends. The first failure is kept in the codec and stops further output.
class TextWriter {
public:
    // Asking for room may move a memory stream's block, so the cursor is taken after it.
    explicit TextWriter(XbmCodec* codec)
        : m_codec(codec), m_stream(codec->stream), m_room(m_stream->GetWriteRoom()),
          m_cursor(m_stream->cursor) {}
    ~TextWriter() { m_stream->cursor = m_cursor; }
    TextWriter(const TextWriter&) = delete;
    TextWriter& operator=(const TextWriter&) = delete;

    bool Put(const char* text) { return Put(text, static_cast<int64_t>(std::strlen(text))); }
    // Copies what fits, flushes and goes on, so text longer than the room is split. An error
    // already in the codec makes it return false before anything is copied, which lets a caller
    // make several calls in a row and look at the error once.
    bool Put(const char* text, int64_t length) {
        while (length > 0) {
            if (m_codec->error != 0)
                return false;
            if (m_room <= 0) {
                uint32_t code = FlushStreamBuffer(&m_room, &m_cursor, m_stream);
                if (code != 0) {
                    m_codec->error = code;
                    return false;
                }
                continue;
            }
            int64_t n = length < m_room ? length : m_room;
            std::memcpy(m_cursor, text, static_cast<size_t>(n));
            m_cursor += n;
            m_room -= n;
            text += n;
            length -= n;
        }
        return m_codec->error == 0;
    }
    // Fills the buffer from the back, lowest digit first: 640 puts '0' in slot 15, '4' in 14 and
    // '6' in 13, then writes three characters from slot 13. The do-while gives zero its one digit,
    // and the ten digits of UINT32_MAX fit.
    bool PutNumber(uint32_t value) {
        char digits[16];
        int32_t n = 0;
        do {
            digits[sizeof(digits) - 1 - n++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
        return Put(digits + sizeof(digits) - n, n);
    }

private:
    XbmCodec* m_codec;
    CByteStream* m_stream;
    // Must stay declared before m_cursor: members are initialised in declaration order, and
    // GetWriteRoom has to run before the cursor is read.
    int64_t m_room;
    uint8_t* m_cursor;
};

// One value of the array: its separator (and line break), then "0x" and the digits.
bool WriteValue(XbmCodec* codec, TextWriter& out, uint32_t value, int32_t hexDigits,
                int32_t valuesPerLine) {
    // The comma goes in front of a value, not behind it, so the last value of the array has none
    // after it.
    if (codec->valueWritten) {
        if (!out.Put(","))
            return false;
        // Lines break by count and not by image row, because valuesOnLine carries over from row to
        // row. At twelve values per line the thirteenth is preceded by a comma, a line end and a
        // tab.
        if (codec->valuesOnLine >= valuesPerLine) {
            if (!out.Put("\n\t"))
                return false;
            codec->valuesOnLine = 0;
        }
    }
    static const char kHex[] = "0123456789abcdef";
    // Holds the prefix and up to six digits; the callers ask for 2 or 4. The highest digit comes
    // first: 0x1f in two digits is shifted by 4 for '1', then by 0 for 'f'.
    char text[8] = {'0', 'x'};
    for (int32_t i = 0; i < hexDigits; i++)
        text[2 + i] = kHex[(value >> (4 * (hexDigits - 1 - i))) & 0xF];
    codec->valueWritten = 1;
    codec->valuesOnLine++;
    return out.Put(text, 2 + hexDigits);
}

// The file's bits for the image byte holding pixels from the row's byte index: inverted,
// reversed, and 0 beyond the width.
uint8_t FileBitsOfImageByte(const uint8_t* row, int32_t byteIndex, int32_t width) {
    // At width 20, byte 2 holds 4 pixels, while byte 3 comes to -4 and gives 0 without touching
    // the row. The 16-bit writer asks for such a byte when a row has an odd number of bytes.
    int32_t pixels = width - byteIndex * 8;
    if (pixels <= 0)
        return 0;
    // White is 1 in the image and 0 in the file, hence the inversion. The mask has to follow it,
    // or padding bits that are 0 in the row would be written as black. A full byte 0x7F becomes
    // 0x80 and, reversed, 0x01: one black pixel at the left.
    uint8_t bits = static_cast<uint8_t>(row[byteIndex] ^ 0xFF);
    if (pixels < 8)
        bits &= LeadingBits(pixels);
    return ReverseBits(bits);
}

} // namespace

int InitXbmCodec(XbmCodec* codec) {
    // Later code leans on these zeros: AppendToWord needs a null word with size 0, a size of 0
    // means not defined, a null converter means not ready, and ReadXbmNumber returns 0 while an
    // error is set.
    std::memset(codec, 0, sizeof(*codec));
    codec->xHot = -1;
    codec->yHot = -1;
    return 1;
}

// Works for a writing codec too, whose word is still null. The reset lets the codec be freed again
// or its word be grown anew.
void FreeXbmCodec(XbmCodec* codec) {
    std::free(codec->word);
    codec->word = nullptr;
    codec->wordSize = 0;
}

int ReadXbmToken(char** word, int32_t* wordSize, XbmCodec* codec) {
    TextReader in(codec);
    int32_t length = 0;
    bool startedAtLineStart = false;
    if (*word != nullptr && *wordSize > 0)
        (*word)[0] = '\0';
    for (;;) {
        int c = in.Next();
        if (c < 0)
            return 0;
        if (c == '/') {
            if (!in.SkipCommentAfterSlash())
                return 0;
            continue;
        }
        // The brace ends the header even straight after a word, which is then given up. It is
        // consumed, so the next ReadXbmNumber starts among the values.
        if (c == '{')
            return 0;
        uint8_t type = CharClassOf(static_cast<uint8_t>(c));
        if (type == CHARCLASS_BLANK) {
            // "#" opening a line joins the next word, so "# define" reads as "#define".
            bool lonelyHash = length == 1 && (*word)[0] == '#' && startedAtLineStart;
            if (length > 0 && !lonelyHash)
                return 1;
            continue;
        }
        if (type == CHARCLASS_SEPARATOR || type == CHARCLASS_LINE_END) {
            // Kept in the codec because the line end and the '#' after it may be read by different
            // calls.
            if (type == CHARCLASS_LINE_END)
                codec->lineStart = 1;
            if (length > 0)
                return 1;
            continue;
        }
        // Has to be noted here, as the next statement clears the flag for this very character.
        if (length == 0)
            startedAtLineStart = codec->lineStart != 0;
        codec->lineStart = 0;
        if (!AppendToWord(word, wordSize, length, static_cast<char>(c), codec))
            return 0;
        length++;
    }
}

// Passes over whatever stands before the first digit, whole comments included, so digits in a
// comment are not taken for values. Since 0 is also a valid number, callers must look at
// codec->error. Without skipToSeparator the character behind the number stays unread; in the
// header this is often the line end that ReadXbmToken needs to recognise the next "#".
uint32_t ReadXbmNumber(XbmCodec* codec, int skipToSeparator) {
    TextReader in(codec);
    int c;
    for (;;) {
        c = in.Next();
        if (c < 0) {
            if (codec->error == 0)
                codec->error = ERROR_HANDLE_EOF;
            return 0;
        }
        if (c >= '0' && c <= '9')
            break;
        if (c == '/' && !in.SkipCommentAfterSlash()) {
            if (codec->error == 0)
                codec->error = ERROR_HANDLE_EOF;
            return 0;
        }
    }
    uint32_t base = 10;
    uint64_t value = 0;
    // A leading zero settles the base by looking one character ahead: "0x1f" is 31, "017" is 15,
    // and "0," is plain zero.
    if (c == '0') {
        int next = in.Peek();
        if (next == 'x' || next == 'X') {
            in.Next();
            base = 16;
        } else if (next >= '0' && next <= '9') {
            base = 8;
        }
    } else {
        value = static_cast<uint64_t>(c - '0');
    }
    for (;;) {
        c = in.Peek();
        // Data ending behind a digit closes the number normally; a stream failure is caught by the
        // error test after the loop.
        if (c < 0)
            break;
        uint32_t digit = HexDigitValue(static_cast<uint8_t>(c));
        if (digit >= base)
            break;
        in.Next();
        // Saturates, so that an absurd size reads as one that is refused, never as a small one.
        value = value * base + digit;
        // From this limit, times 16 plus 15 still fits in 64 bits, so the product cannot wrap. A
        // width of 4294967297 ends as 0xFFFFFFFF, is stored as -1 and refused; plain truncation
        // would have made it 1.
        if (value > UINT32_MAX)
            value = UINT32_MAX;
    }
    if (codec->error != 0)
        return 0;
    // Used by the row converters, so that the next call does not find digits in the rest of this
    // value. Data that ends before a separator is accepted here.
    if (skipToSeparator) {
        while ((c = in.Next()) >= 0 && c != ',' && c != '}') {
            if (c == '/' && !in.SkipCommentAfterSlash())
                break;
        }
        if (codec->error != 0)
            return 0;
    }
    return static_cast<uint32_t>(value);
}

int ReadXbmHeader(XbmCodec* codec) {
    if (codec->stream == nullptr || !codec->stream->IsOpen()) {
        codec->error = ERROR_NOT_READY;
        return 0;
    }
    // No line end stands before the first line, so the flag is set by hand. It shares its storage
    // with valueWritten, which belongs to writing.
    codec->lineStart = 1;
    // Runs until the brace, the end of the data or an error; the tests after the loop sort out
    // which. Words that mean nothing here, such as the value of an unknown define, just pass by.
    while (ReadXbmToken(&codec->word, &codec->wordSize, codec)) {
        if (std::strcmp(codec->word, "#define") == 0) {
            if (!ReadXbmToken(&codec->word, &codec->wordSize, codec))
                break;
            int32_t* field = nullptr;
            // Comparing the ending accepts any image name in front: "xbm_width" and "logo_width"
            // both set the width. A later define overwrites an earlier one.
            if (EndsWith(codec->word, "width"))
                field = &codec->width;
            else if (EndsWith(codec->word, "height"))
                field = &codec->height;
            else if (EndsWith(codec->word, "x_hot"))
                field = &codec->xHot;
            else if (EndsWith(codec->word, "y_hot"))
                field = &codec->yHot;
            if (field != nullptr) {
                *field = static_cast<int32_t>(ReadXbmNumber(codec, 0));
                if (codec->error != 0)
                    return 0;
            }
        } else if (std::strcmp(codec->word, "static") == 0) {
            if (!ReadXbmToken(&codec->word, &codec->wordSize, codec))
                break;
            // ImageMagick and older X tools declare a plain "static char" array; its values
            // read the same as unsigned ones.
            if (std::strcmp(codec->word, "unsigned") == 0 &&
                !ReadXbmToken(&codec->word, &codec->wordSize, codec))
                break;
            if (std::strcmp(codec->word, "char") == 0)
                codec->valueType = XBM_VALUES_8BIT;
            else if (std::strcmp(codec->word, "short") == 0)
                codec->valueType = XBM_VALUES_16BIT;
        }
    }
    if (codec->error != 0)
        return 0;
    // An undefined size is still 0, and one of 2147483648 or more turned negative in the cast, so
    // a single comparison refuses both.
    if (codec->width <= 0 || codec->height <= 0 || codec->valueType == XBM_VALUES_NONE) {
        codec->error = ERR_XBM_HEADER;
        return 0;
    }
    if (codec->pixelFormat == PIXEL_RGB) {
        codec->bitsPerChannel = 8;
        codec->convertRow = XbmRowToRgb;
    } else {
        codec->pixelFormat = PIXEL_BILEVEL;
        codec->bitsPerChannel = 1;
        codec->convertRow =
            codec->valueType == XBM_VALUES_8BIT ? XbmCharsToBilevel : XbmShortsToBilevel;
    }
    return 1;
}

// Does not compare rowsDone with the height, so the caller must not ask for more rows than the
// header announced.
int32_t ReadXbmRows(XbmCodec* codec, uint8_t** rows, int32_t n) {
    if (codec->convertRow == nullptr) {
        codec->error = ERROR_NOT_READY;
        return 0;
    }
    int32_t done = 0;
    while (done < n && codec->convertRow(codec, rows[done])) {
        done++;
        codec->rowsDone++;
    }
    return done;
}

// Each row starts with a fresh value, so width 10 uses two, and the second is masked with 0xC0 to
// its two pixels. The value 0x01 is inverted to 0xFE and reversed to 0x7F: black at the left,
// seven white pixels after it.
int XbmCharsToBilevel(XbmCodec* codec, uint8_t* row) {
    for (int32_t x = 0; x < codec->width; x += 8) {
        uint32_t value = ReadXbmNumber(codec, 1);
        if (codec->error != 0)
            return 0;
        uint8_t bits = ReverseBits(static_cast<uint8_t>(value ^ 0xFF));
        int32_t pixels = codec->width - x;
        *row++ = pixels < 8 ? static_cast<uint8_t>(bits & LeadingBits(pixels)) : bits;
    }
    return 1;
}

int XbmShortsToBilevel(XbmCodec* codec, uint8_t* row) {
    for (int32_t x = 0; x < codec->width; x += 16) {
        uint32_t value = ReadXbmNumber(codec, 1) ^ 0xFFFF;
        if (codec->error != 0)
            return 0;
        // The first eight pixels are in the low byte.
        for (int32_t half = 0; half < 2; half++) {
            int32_t pixels = codec->width - x - 8 * half;
            // At width 20 the second value has 20 - 16 - 8 = -4 pixels for its high byte. Stopping
            // here keeps the row at three bytes instead of writing a fourth.
            if (pixels <= 0)
                break;
            uint8_t bits = ReverseBits(static_cast<uint8_t>(value >> (8 * half)));
            *row++ = pixels < 8 ? static_cast<uint8_t>(bits & LeadingBits(pixels)) : bits;
        }
    }
    return 1;
}

// Fills width * 3 bytes. Bit 0 is the leftmost pixel, so no reversal is needed, and bits beyond
// the width are ignored: at width 10 the second 8-bit value gives two pixels.
int XbmRowToRgb(XbmCodec* codec, uint8_t* row) {
    const int32_t valueBits = codec->valueType == XBM_VALUES_8BIT ? 8 : 16;
    for (int32_t x = 0; x < codec->width; x += valueBits) {
        uint32_t value = ReadXbmNumber(codec, 1);
        if (codec->error != 0)
            return 0;
        for (int32_t bit = 0; bit < valueBits && x + bit < codec->width; bit++) {
            // A set bit is the foreground, drawn black, as in the bilevel rows.
            uint8_t level = (value >> bit) & 1 ? 0 : 255;
            row[0] = row[1] = row[2] = level;
            row += 3;
        }
    }
    return 1;
}

int WriteXbmHeader(XbmCodec* codec) {
    // These checks come before the writer is made, so a refused image leaves the stream untouched.
    if (codec->stream == nullptr || !codec->stream->IsOpen() || codec->width < 1 ||
        codec->height < 1) {
        codec->error = ERROR_NOT_READY;
        return 0;
    }
    if (codec->pixelFormat != PIXEL_BILEVEL || codec->bitsPerChannel != 1) {
        codec->error = ERR_UNSUPPORTED;
        return 0;
    }
    // Anything but the 16-bit type becomes 8-bit, so a codec fresh from InitXbmCodec can be
    // written.
    if (codec->valueType != XBM_VALUES_16BIT)
        codec->valueType = XBM_VALUES_8BIT;
    codec->convertRow = codec->valueType == XBM_VALUES_8BIT ? WriteXbmRowChars : WriteXbmRowShorts;
    TextWriter out(codec);
    out.Put("#define xbm_width ");
    out.PutNumber(static_cast<uint32_t>(codec->width));
    out.Put("\n#define xbm_height ");
    out.PutNumber(static_cast<uint32_t>(codec->height));
    out.Put(codec->valueType == XBM_VALUES_8BIT ? "\nstatic unsigned char "
                                                : "\nstatic unsigned short ");
    out.Put("xbm_bits[] = {\n\t");
    return codec->error == 0;
}

int WriteXbmRowChars(XbmCodec* codec, uint8_t* row) {
    TextWriter out(codec);
    for (int32_t byte = 0; byte * 8 < codec->width; byte++) {
        if (!WriteValue(codec, out, FileBitsOfImageByte(row, byte, codec->width), 2,
                        VALUES_PER_LINE_8BIT))
            return 0;
    }
    return 1;
}

// Packs two image bytes per value, the left eight pixels in the low byte: 0x7F followed by 0xFF in
// a 16-pixel row gives 0x0001.
int WriteXbmRowShorts(XbmCodec* codec, uint8_t* row) {
    TextWriter out(codec);
    for (int32_t byte = 0; byte * 8 < codec->width; byte += 2) {
        uint32_t value = FileBitsOfImageByte(row, byte, codec->width) |
                         FileBitsOfImageByte(row, byte + 1, codec->width) << 8;
        if (!WriteValue(codec, out, value, 4, VALUES_PER_LINE_16BIT))
            return 0;
    }
    return 1;
}

int32_t WriteXbmRows(XbmCodec* codec, uint8_t** rows, int32_t n) {
    if (codec->convertRow == nullptr) {
        codec->error = ERROR_NOT_READY;
        return 0;
    }
    int32_t done = 0;
    while (done < n && codec->rowsDone < codec->height) {
        if (!codec->convertRow(codec, rows[done]))
            return done;
        done++;
        codec->rowsDone++;
    }
    // The row's own writer has ended by now, so the stream's cursor is current again. Asking for
    // done > 0 keeps a further call after the last row from writing the end twice.
    if (codec->rowsDone == codec->height && done > 0) {
        TextWriter out(codec);
        // Reports one row fewer, so that a caller comparing the count with its request notices the
        // failure and takes codec->error.
        if (!out.Put("\n};\n"))
            return done - 1;
    }
    return done;
}

namespace {

// Whether the text left can hold every value the header announces: a digit each, and a
// separator between two values (the last value needs none, which the helper's whole last
// packet allows). A file shorter than that cannot fill the image, so it is refused before an
// image of the announced size is made.
bool DataCanHoldValues(const XbmCodec& codec) {
    // Counted in 64 bits because adding 15 to a width near INT32_MAX would overflow. Width 20
    // rounds up to three 8-bit or two 16-bit values.
    const int64_t bitsPerValue = codec.valueType == XBM_VALUES_8BIT ? 8 : 16;
    const int64_t valuesPerRow = (int64_t{codec.width} + bitsPerValue - 1) / bitsPerValue;
    return StreamCanHold(codec.stream, PictureUnits(valuesPerRow, codec.height),
                         DensestCoding{1, 2});
}

} // namespace

uint32_t LoadXbmImage(CRasterImage* image, CByteStream* stream, CProgressSink* progress) {
    if (uint32_t begun; !BeginSinglePageLoad(image, &begun))
        return begun;
    XbmCodec codec;
    InitXbmCodec(&codec);
    codec.stream = stream;
    codec.pixelFormat = image->pixelFormat;
    uint32_t result = 0;
    if (!ReadXbmHeader(&codec)) {
        result = codec.error;
    } else if (!DataCanHoldValues(codec)) {
        result = ERROR_HANDLE_EOF;
    } else {
        image->pixelFormat = codec.pixelFormat;
        image->bitsPerChannel = codec.bitsPerChannel;
        image->sourceBitsPerPixel = 1;
        image->hasAlpha = 0;
        if (!image->Create(codec.width, codec.height)) {
            result = image->lastError;
        } else {
            // The converter reads on from where the previous row stopped, so rows have to be asked
            // for in file order.
            result = ReadImageRows(image, false, progress, [&codec](uint8_t* row) {
                return ReadXbmRows(&codec, &row, 1) == 1 ? 0u : codec.error;
            });
        }
    }
    FreeXbmCodec(&codec);
    return result;
}

uint32_t SaveXbmImage(CByteStream* stream, CRasterImage* image, const void* options,
                      CProgressSink* progress) {
    // Tested here because the image's fields are read below; a null stream is left to
    // WriteXbmHeader.
    if (image == nullptr)
        return ERROR_INVALID_PARAMETER;
    XbmCodec codec;
    InitXbmCodec(&codec);
    codec.stream = stream;
    const auto* xbmOptions = static_cast<const XbmSaveOptions*>(options);
    codec.valueType =
        xbmOptions != nullptr && xbmOptions->valueSize == 0 ? XBM_VALUES_16BIT : XBM_VALUES_8BIT;
    codec.width = image->width;
    codec.height = image->rowCount;
    codec.bitsPerChannel = image->bitsPerChannel;
    codec.pixelFormat = image->pixelFormat;
    uint32_t result = 0;
    if (!WriteXbmHeader(&codec)) {
        result = codec.error;
    } else {
        result = WriteImageRows(image, false, progress, [&codec](uint8_t* row) {
            return WriteXbmRows(&codec, &row, 1) == 1 ? 0u : codec.error;
        });
    }
    FreeXbmCodec(&codec);
    return result;
}
