/*
 * Reads text from a byte stream, either a line at a time or by a scanf-like format. Both ways work
 * on a local copy of the stream's cursor and byte count, let RefillStreamBuffer renew them when
 * the bytes run out, and put the cursor back at the end, so the next read goes on from there. A
 * scan parses each conversion into a ConversionSpec, lets the matching field scanner take bytes
 * through one shared ScanInput, and stores the value through the next variadic pointer. The end of
 * the data keeps what a field has gathered, while a read failure discards it.
 */
#include "core/StreamText.h"

#include "core/ByteStream.h"
#include "core/CharClass.h"
#include "platform/win32/WinError.h"

#include <cctype>
#include <cstdarg>
#include <cstdlib>
#include <locale.h>

// Stores at most size - 1 bytes and a terminator, and keeps the newline if it fits. A longer line
// is continued by the next call. At the end of the data the result is an empty string, not null;
// null means bad arguments or a failed refill. A zero byte in the data is stored like any other,
// so the text may appear to end early.
char* StreamReadLine(char* buffer, int32_t size, CByteStream* stream) {
    if (size < 1 || buffer == nullptr || stream == nullptr)
        return nullptr;
    uint8_t* cursor = stream->cursor;
    int64_t avail = stream->GetBufferedBytes();
    int32_t stored = 0;
    bool failed = false;
    while (stored < size - 1) {
        if (avail <= 0) {
            uint32_t code = RefillStreamBuffer(&avail, &cursor, stream, 1);
            if (code == ERROR_HANDLE_EOF)
                break;
            if (code != 0) {
                failed = true;
                break;
            }
            if (avail <= 0)
                break;
        }
        uint8_t c = *cursor++;
        avail--;
        buffer[stored++] = static_cast<char>(c);
        if (c == '\n')
            break;
    }
    // Put back on failure too, so bytes already copied to the buffer are not delivered again.
    stream->cursor = cursor;
    buffer[stored] = '\0';
    return failed ? nullptr : buffer;
}

namespace {

// The input side of one StreamScanFormatted call: the bytes at the stream's cursor, refilled one
// at a time, and the first refill failure, after which nothing more is read.
class ScanInput {
public:
    explicit ScanInput(CByteStream* stream)
        : m_stream(stream), m_cursor(stream->cursor), m_avail(stream->GetBufferedBytes()) {}
    // The stream's own cursor is stale while this object lives, so nothing else may read the
    // stream until the scan is over.
    ~ScanInput() { m_stream->cursor = m_cursor; }
    ScanInput(const ScanInput&) = delete;
    ScanInput& operator=(const ScanInput&) = delete;

    // The next byte, or -1 once the input has ended or failed (see Failure).
    int Peek() {
        if (m_avail <= 0 && !Refill())
            return -1;
        return *m_cursor;
    }
    // Valid only after Peek has returned a byte: it moves on without checking that one is there.
    void Take() {
        m_cursor++;
        m_avail--;
        m_consumed++;
    }
    // 0 while bytes can still come; ERROR_HANDLE_EOF at the end of the data; another code after a
    // failure.
    uint32_t Failure() const { return m_failure; }
    int64_t Consumed() const { return m_consumed; }

    // Skips whitespace; false when the input ended or failed first.
    bool SkipSpace() {
        int c;
        while ((c = Peek()) >= 0 && std::isspace(c))
            Take();
        return c >= 0;
    }

private:
    // The first failure sticks, so a scanner may call Peek again after the end without touching
    // the stream. A refill that reports success but brings no bytes counts as the end of the data.
    bool Refill() {
        if (m_failure != 0)
            return false;
        uint32_t code = RefillStreamBuffer(&m_avail, &m_cursor, m_stream, 1);
        if (code == 0 && m_avail > 0)
            return true;
        m_failure = code != 0 ? code : ERROR_HANDLE_EOF;
        return false;
    }

    CByteStream* m_stream;
    uint8_t* m_cursor;
    int64_t m_avail;
    int64_t m_consumed = 0;
    uint32_t m_failure = 0;
};

constexpr int32_t NO_WIDTH = -1;
constexpr int32_t FLOAT_TEXT_MAX = 511;

// What stands between % and the conversion character.
struct ConversionSpec {
    bool suppress = false;
    int32_t width = NO_WIDTH;
    int32_t sizeLevel = 0; // below 0: short; above 0: long
    bool int64 = false;
    char conversion = 0; // lower case
};

// Gets the text after the % and returns the place where the format goes on. Flags, width and size
// letters are accepted in any order until another character ends the loop as the conversion. At
// the end of the format it returns the terminator itself, so the caller's loop cannot run past it,
// and the conversion 0 stops the scan.
const char* ParseConversion(const char* f, ConversionSpec& spec) {
    for (;; f++) {
        char c = *f;
        if (c == '*') {
            spec.suppress = true;
        } else if (c >= '0' && c <= '9') {
            int32_t width = spec.width == NO_WIDTH ? 0 : spec.width;
            // Builds the width digit by digit, so 12 goes from 1 to 1 x 10 + 2. Above 214748363
            // another digit might not fit 32 bits, and the width stays at INT32_MAX.
            spec.width = width > (INT32_MAX - 9) / 10 ? INT32_MAX : width * 10 + (c - '0');
        } else if (c == 'h') {
            spec.sizeLevel--;
        } else if (c == 'l' || c == 'L') {
            spec.sizeLevel++;
            if (c == 'l' && f[1] == 'l')
                f++;
        } else if (c == 'I') {
            if (f[1] == '6' && f[2] == '4') {
                spec.int64 = true;
                f += 2;
            } else if (f[1] == '3' && f[2] == '2') {
                f += 2;
            } else if (f[1] == 'd' || f[1] == 'i' || f[1] == 'o' || f[1] == 'x' || f[1] == 'X') {
                // "I" before a conversion has no effect.
            } else {
                spec.conversion = 'i';
                return f + 1;
            }
        } else if (c == 'F' || c == 'N' || c == 'w') {
            // accepted and ignored
        } else {
            spec.conversion = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            return c == '\0' ? f : f + 1;
        }
    }
}

// The format decides how many bytes are written: 2 with h, 8 with I64, otherwise 4, also with l or
// ll. The caller's pointer must match. Larger values lose their high bits: 70000 stored with h
// becomes 4464.
void StoreInteger(va_list& args, const ConversionSpec& spec, uint64_t value) {
    if (spec.int64)
        *va_arg(args, int64_t*) = static_cast<int64_t>(value);
    else if (spec.sizeLevel < 0)
        *va_arg(args, int16_t*) = static_cast<int16_t>(value);
    else
        *va_arg(args, int32_t*) = static_cast<int32_t>(value);
}

enum class FieldResult {
    Stored, // a value was converted (and stored unless suppressed); the scan may go on
    Stop,   // the scan ends
};

// The digits of d, i, o, u, x and p.
FieldResult ScanInteger(ScanInput& in, const ConversionSpec& spec, uint64_t& value) {
    int64_t remaining = spec.width == NO_WIDTH ? INT64_MAX : spec.width;
    bool negative = false;
    int c = in.Peek();
    if ((c == '+' || c == '-') && remaining > 0) {
        negative = c == '-';
        in.Take();
        remaining--;
        if (in.Peek() < 0)
            return FieldResult::Stop;
    }
    uint32_t base = 10;
    bool digits = false;
    value = 0;
    if (spec.conversion == 'o') {
        base = 8;
    } else if (spec.conversion == 'x' || spec.conversion == 'p') {
        base = 16;
    }
    // A leading 0 is a digit in its own right, so a lone 0 is a valid number. For i it also
    // selects octal, and an x after it hexadecimal: 012 gives 10 and 0x1F gives 31. With a width
    // of 2, 0x1F yields 0 and leaves 1F in the stream.
    if ((spec.conversion == 'i' || spec.conversion == 'x') && remaining > 0 && in.Peek() == '0') {
        in.Take();
        remaining--;
        digits = true;
        if (spec.conversion == 'i')
            base = 8;
        c = in.Peek();
        if ((c == 'x' || c == 'X') && remaining > 0) {
            in.Take();
            remaining--;
            base = 16;
        }
    }
    const uint32_t shift = base == 8 ? 3 : 4;
    while (remaining > 0) {
        c = in.Peek();
        if (c < 0)
            break;
        uint32_t digit = HexDigitValue(static_cast<uint8_t>(c));
        if (digit >= base)
            break;
        in.Take();
        remaining--;
        digits = true;
        value = base == 10 ? value * 10 + digit : (value << shift) | digit;
    }
    // The end of the data may simply follow the last digit, but after any other failure the number
    // could be cut short, so it is dropped.
    if (in.Failure() != 0 && in.Failure() != ERROR_HANDLE_EOF)
        return FieldResult::Stop;
    if (!digits)
        return FieldResult::Stop;
    // Unsigned negation wraps, and the narrowing in StoreInteger then yields the negative number:
    // 5 becomes 2^64 - 5, stored as -5.
    if (negative)
        value = 0 - value;
    return FieldResult::Stored;
}

locale_t ClassicLocale() {
    // Made once and kept for the life of the process. If it cannot be made, ScanFloat falls back
    // to the current locale.
    static locale_t classic = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return classic;
}

// The text of e, f and g, converted with the C library in the "C" locale, so that the point is
// always '.'.
FieldResult ScanFloat(ScanInput& in, const ConversionSpec& spec, double& value) {
    // Counts down both the field width and the room in text, so at most 511 characters are stored
    // and the terminator still fits.
    int64_t remaining = FLOAT_TEXT_MAX;
    if (spec.width != NO_WIDTH && spec.width < remaining)
        remaining = spec.width;
    char text[FLOAT_TEXT_MAX + 1];
    int32_t length = 0;
    auto take = [&](int c) {
        text[length++] = static_cast<char>(c);
        in.Take();
        remaining--;
    };
    int c = in.Peek();
    if ((c == '+' || c == '-') && remaining > 0) {
        take(c);
        if (in.Peek() < 0)
            return FieldResult::Stop;
    }
    int32_t mantissaDigits = 0;
    while (remaining > 0 && (c = in.Peek()) >= 0 && std::isdigit(c)) {
        take(c);
        mantissaDigits++;
    }
    if (remaining > 0 && in.Peek() == '.') {
        take('.');
        while (remaining > 0 && (c = in.Peek()) >= 0 && std::isdigit(c)) {
            take(c);
            mantissaDigits++;
        }
    }
    if (in.Failure() != 0 && in.Failure() != ERROR_HANDLE_EOF)
        return FieldResult::Stop;
    // Digits on either side of the point will do: .5 and 5. are numbers, a lone point is not.
    if (mantissaDigits == 0)
        return FieldResult::Stop;
    if (remaining > 0 && ((c = in.Peek()) == 'e' || c == 'E')) {
        // An exponent without digits is consumed, and the number ends before it: the
        // conversion below stops at the last valid character.
        take(c);
        c = in.Peek();
        if ((c == '+' || c == '-') && remaining > 0)
            take(c);
        while (remaining > 0 && (c = in.Peek()) >= 0 && std::isdigit(c))
            take(c);
        if (in.Failure() != 0 && in.Failure() != ERROR_HANDLE_EOF)
            return FieldResult::Stop;
    }
    text[length] = '\0';
    locale_t classic = ClassicLocale();
    value = classic != nullptr ? strtod_l(text, nullptr, classic) : std::strtod(text, nullptr);
    return FieldResult::Stored;
}

// Bytes up to the next whitespace or the width; the caller guarantees a width.
FieldResult ScanString(ScanInput& in, const ConversionSpec& spec, char* destination,
                       int32_t& stored) {
    stored = 0;
    int c;
    while (stored < spec.width && (c = in.Peek()) >= 0 && !std::isspace(c)) {
        if (destination != nullptr)
            destination[stored] = static_cast<char>(c);
        stored++;
        in.Take();
    }
    if (in.Failure() != 0 && in.Failure() != ERROR_HANDLE_EOF)
        return FieldResult::Stop;
    if (destination != nullptr && stored > 0)
        destination[stored] = '\0';
    return stored > 0 ? FieldResult::Stored : FieldResult::Stop;
}

// Exactly width bytes, whitespace included.
FieldResult ScanChars(ScanInput& in, int32_t width, char* destination, int32_t& stored) {
    stored = 0;
    int c;
    while (stored < width && (c = in.Peek()) >= 0) {
        if (destination != nullptr)
            destination[stored] = static_cast<char>(c);
        stored++;
        in.Take();
    }
    if (in.Failure() != 0 && in.Failure() != ERROR_HANDLE_EOF)
        return FieldResult::Stop;
    return stored > 0 ? FieldResult::Stored : FieldResult::Stop;
}

} // namespace

// Returns the number of values stored, without suppressed fields and %n; input that ends before
// the first value gives 0, not -1.
int32_t StreamScanFormatted(CByteStream* stream, const char* format, ...) {
    if (stream == nullptr || format == nullptr)
        return 0;
    va_list args;
    va_start(args, format);
    ScanInput in(stream);
    int32_t count = 0;
    const char* f = format;
    while (*f != '\0') {
        unsigned char fc = static_cast<unsigned char>(*f);
        if (std::isspace(fc)) {
            while (std::isspace(static_cast<unsigned char>(*f)))
                f++;
            // The result is ignored because white space in the format also matches none at all;
            // the next item finds out whether the input has ended.
            in.SkipSpace();
            continue;
        }
        if (fc != '%' || f[1] == '%') {
            if (in.Peek() != fc)
                break;
            in.Take();
            f += fc == '%' ? 2 : 1;
            continue;
        }
        ConversionSpec spec;
        f = ParseConversion(f + 1, spec);
        const char conversion = spec.conversion;

        // Handled before anything is read, so it neither skips white space nor needs further
        // input.
        if (conversion == 'n') {
            if (!spec.suppress)
                StoreInteger(args, spec, static_cast<uint64_t>(in.Consumed()));
            continue;
        }
        if (conversion == 'c') {
            int32_t width = spec.width == NO_WIDTH || spec.width == 0 ? 1 : spec.width;
            char* destination = spec.suppress ? nullptr : va_arg(args, char*);
            int32_t stored;
            FieldResult result = ScanChars(in, width, destination, stored);
            if (result == FieldResult::Stored && destination != nullptr)
                count++;
            if (result == FieldResult::Stop || in.Failure() != 0)
                break;
            continue;
        }
        const bool integer = conversion == 'd' || conversion == 'i' || conversion == 'o' ||
                             conversion == 'u' || conversion == 'x' || conversion == 'p';
        const bool floating = conversion == 'e' || conversion == 'f' || conversion == 'g';
        // A string without a width is refused and ends the scan, since nothing would limit the
        // bytes written to the destination.
        const bool string = conversion == 's' && spec.width != NO_WIDTH && spec.width > 0;
        if (!integer && !floating && !string)
            break;
        if (!in.SkipSpace())
            break;
        // A width of 0 reads no digits and stores nothing, but its pointer must still be taken, or
        // later conversions would write through the wrong one.
        if (spec.width == 0) {
            if (!spec.suppress)
                (void)va_arg(args, void*);
            continue;
        }

        FieldResult result;
        if (string) {
            char* destination = spec.suppress ? nullptr : va_arg(args, char*);
            int32_t stored;
            result = ScanString(in, spec, destination, stored);
            if (result == FieldResult::Stored && destination != nullptr)
                count++;
        } else if (integer) {
            uint64_t value;
            result = ScanInteger(in, spec, value);
            if (result == FieldResult::Stored && !spec.suppress) {
                if (conversion == 'p' && !spec.int64)
                    *va_arg(args, uintptr_t*) = static_cast<uintptr_t>(value);
                else
                    StoreInteger(args, spec, value);
                count++;
            }
        } else {
            double value;
            result = ScanFloat(in, spec, value);
            if (result == FieldResult::Stored && !spec.suppress) {
                // Plain f writes a float, lf or Lf a double; the pointer passed must agree.
                if (spec.sizeLevel == 0)
                    *va_arg(args, float*) = static_cast<float>(value);
                else
                    *va_arg(args, double*) = value;
                count++;
            }
        }
        // The end of the data inside a field ends the scan after it.
        if (result == FieldResult::Stop || in.Failure() != 0)
            break;
    }
    va_end(args);
    return count;
}
