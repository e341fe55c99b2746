/*
 * Loads X pixmaps, C source text in which each pixel is a short key into a list of colours.
 * ReadXpmToken cuts the text at a delimiter into the reader's single line buffer, and the other
 * functions parse that line in place, so a string taken from it lasts until the next token.
 * ReadXpmHeader must run first: it tests the opening comment, has ReadXpmColors read sizes and
 * colours, prepares the key lookup and picks a row converter. ReadXpmRows then takes one string
 * per row and resolves its keys through FindXpmColor. LoadXpmImage runs these steps and releases
 * the reader.
 */
#include "formats/xpm/XpmCodec.h"

#include "core/ByteStream.h"
#include "core/CharClass.h"
#include "core/ErrorCodes.h"
#include "core/RasterImage.h"
#include "formats/BufferedBytes.h"
#include "formats/CodecSupport.h"
#include "formats/StreamBytes.h"
#include "platform/win32/WinError.h"

#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int32_t LINE_GROWTH = 2048;
// No line of a real pixmap comes near this; a longer one means the file is something else.
constexpr int32_t MAX_LINE_CAPACITY = 67584;
constexpr int32_t NAME_LIMIT = 64;

// Independent of the locale, and takes characters above 127 without the cast that isspace would
// need.
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

char* SkipBlanks(char* text) {
    while (IsBlank(*text))
        text++;
    return text;
}

// entryStride counts 32-bit words, so the step is made on the uint32_t pointer and the cast to
// bytes comes after it.
uint8_t* EntryAt(XpmReader* reader, int32_t index) {
    return reinterpret_cast<uint8_t*>(reader->colorTable +
                                      static_cast<size_t>(index) * reader->entryStride);
}

// Keeps room for the text, the next character and the NUL behind it.
bool EnsureLineRoom(XpmReader* reader, int32_t length) {
    if (length + 3 <= reader->lineCapacity)
        return true;
    // One step is enough, because ReadXpmToken asks before storing each character. From an empty
    // reader, 33 steps of 2048 reach the limit. If realloc fails, the old line stays with the
    // reader.
    int32_t capacity = reader->lineCapacity + LINE_GROWTH;
    if (capacity > MAX_LINE_CAPACITY) {
        reader->error = ERR_UNSUPPORTED;
        return false;
    }
    auto* grown = static_cast<char*>(std::realloc(reader->line, static_cast<size_t>(capacity)));
    if (grown == nullptr) {
        reader->error = ERROR_NOT_ENOUGH_MEMORY;
        return false;
    }
    reader->line = grown;
    reader->lineCapacity = capacity;
    return true;
}

// The text of the first string literal in the token, its escapes undone and cut at its closing
// quote (or at the end of the token); null when the token holds no quote.
char* StringLiteralText(char* token) {
    char* open = std::strchr(token, '"');
    if (open == nullptr)
        return nullptr;
    char* text = open + 1;
    char* out = text;
    // Can work in place because the output never gets ahead of the input: an escape makes the text
    // shorter. In a\"b the escaped quote is kept and does not end the string. A backslash that is
    // the token's last character stays as it is.
    for (char* in = text; *in != '\0' && *in != '"'; in++) {
        if (*in == '\\' && in[1] != '\0')
            in++;
        *out++ = *in;
    }
    *out = '\0';
    return text;
}

// A decimal number as sscanf's "%d" takes it, held within the int32 range; false when none
// stands at the text.
bool ParseDecimal(char*& text, int32_t& value) {
    char* p = SkipBlanks(text);
    bool negative = *p == '-';
    if (*p == '-' || *p == '+')
        p++;
    if (*p < '0' || *p > '9')
        return false;
    // Once INT32_MAX is reached, further digits are passed over but not added, so the sum stays
    // far inside 64 bits: 99999999999 gives 2147483647.
    int64_t n = 0;
    for (; *p >= '0' && *p <= '9'; p++)
        n = n < INT32_MAX ? n * 10 + (*p - '0') : n;
    if (n > INT32_MAX)
        n = INT32_MAX;
    value = static_cast<int32_t>(negative ? -n : n);
    text = p;
    return true;
}

// The next blank-separated word, cut behind it; null at the end of the text.
char* NextWord(char*& text) {
    char* word = SkipBlanks(text);
    if (*word == '\0')
        return nullptr;
    char* end = word;
    while (*end != '\0' && !IsBlank(*end))
        end++;
    // Steps over the blank that the next statement turns into a NUL. At the end of the text it
    // stays on the NUL, so the next call returns null and does not run past it.
    text = *end != '\0' ? end + 1 : end;
    *end = '\0';
    return word;
}

// Compares a prefix only, so "constant" would pass for "const"; the callers therefore test the
// character behind it. The text moves on a match alone.
bool StartsWithWord(char*& text, const char* word) {
    size_t length = std::strlen(word);
    if (std::strncmp(text, word, length) != 0)
        return false;
    text += length;
    return true;
}

// "/*", blanks, a three-letter word "XPM" in any case, blanks, then "*/" or the end.
bool IsXpmComment(char* text) {
    text = SkipBlanks(text);
    if (text[0] != '/' || text[1] != '*')
        return false;
    text = SkipBlanks(text + 2);
    char* word = text;
    while (*text != '\0' && !IsBlank(*text) && !(text[0] == '*' && text[1] == '/'))
        text++;
    if (text - word != 3 || std::toupper(static_cast<unsigned char>(word[0])) != 'X' ||
        std::toupper(static_cast<unsigned char>(word[1])) != 'P' ||
        std::toupper(static_cast<unsigned char>(word[2])) != 'M')
        return false;
    text = SkipBlanks(text);
    return *text == '\0' || (text[0] == '*' && text[1] == '/');
}

// "static char" or "static const char" after leading blanks.
bool IsCharArrayDeclaration(char* text) {
    text = SkipBlanks(text);
    if (!StartsWithWord(text, "static") || !IsBlank(*text))
        return false;
    text = SkipBlanks(text);
    if (StartsWithWord(text, "const")) {
        if (!IsBlank(*text))
            return false;
        text = SkipBlanks(text);
    }
    // No blank is required after "char", as "char*" is just as valid.
    return std::strncmp(text, "char", 4) == 0;
}

// Fills the first four bytes of a table entry. Blue, green, red is the order of RGBQUAD and of the
// rows that ConvertXpmRow writes. The callers pass a priority of 1 to 4, so a nonzero fourth byte
// also marks the entry as filled.
void SetEntryColor(uint8_t* entry, uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha,
                   int32_t priority) {
    entry[0] = blue;
    entry[1] = green;
    entry[2] = red;
    entry[3] = static_cast<uint8_t>(priority | (alpha == 0 ? XPM_FLAG_TRANSPARENT : 0));
}

uint8_t HexPair(const char* digits) {
    return static_cast<uint8_t>(HexDigitValue(static_cast<uint8_t>(digits[0])) << 4 |
                                HexDigitValue(static_cast<uint8_t>(digits[1])));
}

// Reads the colour definitions after the values line.
int ReadXpmColors(XpmReader* reader) {
    // Takes the text up to the brace, comments dropped, which leaves the declaration to be tested.
    // The brace is consumed, so the next token starts at the values string.
    if (!ReadXpmToken(reader, '{', 1))
        return 0;
    if (!IsCharArrayDeclaration(reader->line)) {
        reader->error = ERR_UNSUPPORTED;
        return 0;
    }
    if (!ReadXpmToken(reader, ',', 1))
        return 0;
    char* values = StringLiteralText(reader->line);
    if (values == nullptr) {
        reader->error = ERR_UNSUPPORTED;
        return 0;
    }
    // Stands in the order of the numbers in the values string. Reading stops at the first one
    // missing: "16 7 2 1" leaves the hot spot as it was, and a missing colour count or key length
    // is still 0 and refused below.
    int32_t* fields[] = {&reader->width,         &reader->height, &reader->colorCount,
                         &reader->charsPerPixel, &reader->xHot,   &reader->yHot};
    for (int32_t* field : fields)
        if (!ParseDecimal(values, *field))
            break;
    const int32_t cpp = reader->charsPerPixel;
    if (reader->colorCount <= 0 || cpp <= 0) {
        reader->error = ERR_UNSUPPORTED;
        return 0;
    }
    // Every colour definition needs its key, two quotes and a comma in the file: a table the
    // data cannot hold is refused before it is allocated.
    int64_t remaining = reader->stream->GetLength64() - reader->stream->Tell();
    // For example, 256 colours with two-character keys need at least 1280 bytes. The product is
    // made in 64 bits, as both factors may be near INT32_MAX.
    if (static_cast<int64_t>(reader->colorCount) * (static_cast<int64_t>(cpp) + 3) > remaining) {
        reader->error = ERR_UNSUPPORTED;
        return 0;
    }
    // Short keys index a table of 256 or 65536 slots directly; bytes of 0xFF make each slot -1, no
    // such key. A failed allocation is no error here: the pointer stays null, and ReadXpmHeader
    // sorts the colours for a binary search instead.
    if (cpp <= 2) {
        size_t keys = size_t{1} << (8 * cpp);
        reader->directIndex = static_cast<int32_t*>(std::malloc(keys * sizeof(int32_t)));
        if (reader->directIndex != nullptr)
            std::memset(reader->directIndex, 0xFF, keys * sizeof(int32_t));
    }
    // Counted in 32-bit words: one for colour and flags, the rest for the key and its NUL. Three
    // characters give (7 >> 2) + 1 = 2 words, filled exactly; four give 3.
    reader->entryStride = ((cpp + 4) >> 2) + 1;
    int64_t words = static_cast<int64_t>(reader->entryStride) * reader->colorCount;
    // Keeps the table's size in bytes, four times this count, below 2^31.
    if (words > 0x1FFFFFFF) {
        reader->error = ERROR_NOT_ENOUGH_MEMORY;
        return 0;
    }
    reader->colorTable =
        static_cast<uint32_t*>(std::calloc(static_cast<size_t>(words), sizeof(uint32_t)));
    // Scratch entry that collects one definition and is copied into the table once a colour was
    // found. Being local, it has to be freed on each way out, while the table belongs to the
    // reader.
    uint32_t* entry =
        static_cast<uint32_t*>(std::calloc(static_cast<size_t>(reader->entryStride), 4));
    if (reader->colorTable == nullptr || entry == nullptr) {
        std::free(entry);
        reader->error = ERROR_NOT_ENOUGH_MEMORY;
        return 0;
    }
    auto* entryBytes = reinterpret_cast<uint8_t*>(entry);
    for (int32_t i = 0; i < reader->colorCount; i++) {
        if (!ReadXpmToken(reader, ',', 1)) {
            std::free(entry);
            return 0;
        }
        char* text = StringLiteralText(reader->line);
        // A definition that cannot be used still takes up its number: entry i stays zeroed, and
        // the colours after it keep their positions.
        if (text == nullptr || std::strlen(text) < static_cast<size_t>(cpp))
            continue;
        std::memset(entry, 0, static_cast<size_t>(reader->entryStride) * 4);
        // The key is split off by length before looking for words, because blanks are valid key
        // characters.
        char* pairs = text + cpp;
        // A "c" colour has the best priority, so nothing after it could replace it and the rest is
        // not parsed.
        while ((entryBytes[3] & XPM_PRIORITY_MASK) != 1) {
            char* key = NextWord(pairs);
            if (key == nullptr)
                break;
            // A lower number is better: c, g, g4, then m. The name after "s" is taken and dropped,
            // so that a symbolic name such as "m" is not read as a key. Other words keep 0 and are
            // passed over.
            int32_t priority = 0;
            size_t length = std::strlen(key);
            char letter = static_cast<char>(std::tolower(static_cast<unsigned char>(key[0])));
            if (length == 1 && letter == 'c')
                priority = 1;
            else if (length == 1 && letter == 'g')
                priority = 2;
            else if (length == 2 && letter == 'g' && key[1] == '4')
                priority = 3;
            else if (length == 1 && letter == 'm')
                priority = 4;
            else if (length == 1 && letter == 's')
                NextWord(pairs);
            if (priority != 0)
                pairs = ParseXpmColorValue(entryBytes, pairs, priority);
        }
        if (entryBytes[3] == 0)
            continue;
        if (entryBytes[3] & XPM_FLAG_TRANSPARENT)
            reader->hasTransparent = 1;
        if (reader->directIndex != nullptr) {
            // The key "ab" uses slot 0x6162. Without the casts to uint8_t a character above 127
            // could give a negative slot. If a key is defined twice, its last usable definition
            // wins.
            int32_t slot = static_cast<uint8_t>(text[0]);
            if (cpp == 2)
                slot = slot << 8 | static_cast<uint8_t>(text[1]);
            reader->directIndex[slot] = i;
        }
        // NextWord put its NULs behind the key, so the key is still whole. The NUL stored after it
        // is what CompareXpmColorKeys stops at.
        std::memcpy(entryBytes + 4, text, static_cast<size_t>(cpp));
        entryBytes[4 + cpp] = 0;
        std::memcpy(EntryAt(reader, i), entry, static_cast<size_t>(reader->entryStride) * 4);
    }
    std::free(entry);
    return 1;
}

template <int Channels> void ConvertXpmRow(XpmReader* reader, const char* text, uint8_t* row) {
    const int32_t cpp = reader->charsPerPixel;
    size_t left = std::strlen(text);
    for (int32_t x = 0; x < reader->width; x++) {
        uint32_t color = 0;
        int32_t index = -1;
        // With two-character keys "aabbc" gives two pixels and a leftover "c". From there on,
        // pixels are treated like unknown keys, index 0 or opaque black, so the full width is
        // written whatever the text holds.
        if (left >= static_cast<size_t>(cpp)) {
            index = FindXpmColor(reader, text, &color);
            text += cpp;
            left -= static_cast<size_t>(cpp);
        }
        // The index fits in a byte, because ReadXpmHeader picks this variant for at most 256
        // colours.
        if constexpr (Channels == 1) {
            *row++ = static_cast<uint8_t>(index < 0 ? 0 : index);
        } else {
            if (index < 0)
                color = 0;
            *row++ = static_cast<uint8_t>(color);
            *row++ = static_cast<uint8_t>(color >> 8);
            *row++ = static_cast<uint8_t>(color >> 16);
            if constexpr (Channels == 4)
                *row++ = index >= 0 && ((color >> 24) & XPM_FLAG_TRANSPARENT) ? 0 : 255;
        }
    }
}

} // namespace

// Consumes the delimiter without storing it. With dropComments it counts only outside strings and
// comments, so a ',' used as a pixel key does not cut a row; without it the first one found ends
// the token. The end of the data also returns 1, with whatever was collected, so callers must
// check what the line holds.
int ReadXpmToken(XpmReader* reader, char delimiter, int dropComments) {
    BufferedByteReader in(reader->stream);
    int32_t length = 0;
    bool inComment = false, inString = false, escaped = false;
    int32_t pending = -1; // a character read ahead after '/'
    // Allocates the line even if no character follows, since the callers read it without a null
    // test.
    if (!EnsureLineRoom(reader, 0))
        return 0;
    reader->line[0] = '\0';
    for (;;) {
        uint8_t byte;
        if (pending >= 0) {
            byte = static_cast<uint8_t>(pending);
            pending = -1;
        } else if (!in.Next(byte)) {
            break;
        }
        char c = static_cast<char>(byte);
        bool keep = true;
        if (!dropComments) {
            if (c == delimiter)
                return 1;
        } else if (inComment) {
            keep = false;
            if (c == '*') {
                uint8_t next;
                if (!in.Next(next))
                    break;
                if (next == '/')
                    inComment = false;
                else
                    pending = next;
            }
        } else if (inString) {
            // The character after a backslash is passed over, so an escaped quote does not end the
            // string and a double backslash does not escape what follows. The backslashes stay in
            // the line for StringLiteralText to remove.
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == delimiter) {
            return 1;
        } else if (c == '"') {
            inString = true;
        } else if (c == '/') {
            uint8_t next;
            if (in.Next(next)) {
                if (next == '*') {
                    inComment = true;
                    keep = false;
                } else {
                    // The character behind a lone '/' has to be examined in its own right: it may
                    // be the delimiter or an opening quote.
                    pending = next;
                }
            }
        }
        if (keep) {
            if (!EnsureLineRoom(reader, length))
                return 0;
            reader->line[length++] = c;
            reader->line[length] = '\0';
        }
    }
    // Leaving the loop means that no byte could be had. The end of the data is a normal end of the
    // last token, anything else a failure.
    if (in.Error() != ERROR_HANDLE_EOF) {
        reader->error = in.Error();
        return 0;
    }
    return 1;
}

// Returns 1 with alpha 0 for a name starting with "none", which SetEntryColor turns into the
// transparent flag, and 0 with zeroed outputs for an unknown name. Names are compared in lower
// case and cut to 64 characters. The binary search needs NamedColorTable in strcmp order with
// lower-case names.
int LookupNamedColor(uint8_t* red, uint8_t* green, uint8_t* blue, uint8_t* alpha,
                     const char* name) {
    *red = *green = *blue = *alpha = 0;
    char lower[NAME_LIMIT + 1];
    int32_t length = 0;
    for (; length < NAME_LIMIT && name[length] != '\0'; length++) {
        char c = name[length];
        lower[length] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    lower[length] = '\0';
    if (std::strncmp(lower, "none", 4) == 0)
        return 1;
    int32_t low = 0, high = NamedColorCount - 1;
    while (low <= high) {
        int32_t middle = (low + high) / 2;
        int order = std::strcmp(lower, NamedColorTable[middle].name);
        if (order == 0) {
            const NamedColor& found = NamedColorTable[middle];
            *red = found.red;
            *green = found.green;
            *blue = found.blue;
            *alpha = found.alpha;
            return 1;
        }
        if (order < 0)
            high = middle - 1;
        else
            low = middle + 1;
    }
    // Tried after the table, so an exact name there wins. "gray50" gives (50 * 255 + 50) / 100 =
    // 128, the added 50 rounding to the nearest level. Without a number the result is black.
    if (std::strncmp(lower, "grey", 4) == 0 || std::strncmp(lower, "gray", 4) == 0) {
        int32_t percent = 0;
        char* digits = lower + 4;
        if (!ParseDecimal(digits, percent))
            percent = 0;
        *red = *green = *blue =
            static_cast<uint8_t>((static_cast<int64_t>(percent) * 255 + 50) / 100);
        *alpha = 255;
        return 1;
    }
    return 0;
}

// Takes one word as the value and returns the text behind it, even when the value is ignored, so
// that the caller goes on with the next key.
char* ParseXpmColorValue(uint8_t* entry, char* text, int32_t priority) {
    char* word = NextWord(text);
    if (word == nullptr)
        return text;
    // A colour from a better key stays: after "g" an "m" value is ignored, while after "m" a "g"
    // value replaces it.
    int32_t current = entry[3] & XPM_PRIORITY_MASK;
    if (current != 0 && current < priority)
        return text;
    if (word[0] == '#') {
        const char* digits = word + 1;
        size_t count = std::strlen(digits);
        if (count == 3) {
            // A single digit is doubled by the factor 0x11: "#f80" gives 0xFF, 0x88 and 0x00.
            uint8_t levels[3];
            for (int i = 0; i < 3; i++)
                levels[i] =
                    static_cast<uint8_t>(HexDigitValue(static_cast<uint8_t>(digits[i])) * 0x11);
            SetEntryColor(entry, levels[0], levels[1], levels[2], 255, priority);
        } else if (count == 6 || count == 9 || count == 12) {
            // Longer groups count by their first two digits: "#ffff80000000" has groups of four
            // and gives 0xFF, 0x80 and 0x00. Other lengths leave the entry unchanged.
            size_t group = count / 3;
            SetEntryColor(entry, HexPair(digits), HexPair(digits + group),
                          HexPair(digits + 2 * group), 255, priority);
        }
        return text;
    }
    uint8_t red, green, blue, alpha;
    // An unknown name leaves the entry as it was, so another key of the same definition can still
    // supply the colour.
    if (LookupNamedColor(&red, &green, &blue, &alpha, word))
        SetEntryColor(entry, red, green, blue, alpha, priority);
    return text;
}

// The keys start behind the four colour bytes. Entries of skipped definitions have empty keys and
// sort to the front.
int CompareXpmColorKeys(const void* left, const void* right) {
    return std::strcmp(static_cast<const char*>(left) + 4, static_cast<const char*>(right) + 4);
}

// Returns the table position, or -1 for an unknown key with *color left untouched.
int32_t FindXpmColor(XpmReader* reader, const char* key, uint32_t* color) {
    const int32_t cpp = reader->charsPerPixel;
    int32_t index = -1;
    if (reader->directIndex != nullptr) {
        int32_t slot = static_cast<uint8_t>(key[0]);
        if (cpp == 2)
            slot = slot << 8 | static_cast<uint8_t>(key[1]);
        index = reader->directIndex[slot];
    } else {
        int32_t low = 0, high = reader->colorCount - 1;
        while (low <= high) {
            int32_t middle = (low + high) / 2;
            // The table was sorted with strcmp, yet memcmp agrees with that order: stored keys
            // have the same length and no NUL inside, and both functions compare unsigned
            // characters.
            int order = std::memcmp(key, EntryAt(reader, middle) + 4, static_cast<size_t>(cpp));
            if (order == 0) {
                index = middle;
                break;
            }
            if (order < 0)
                high = middle - 1;
            else
                low = middle + 1;
        }
    }
    if (index >= 0)
        std::memcpy(color, EntryAt(reader, index), 4);
    return index;
}

void XpmRowToIndices(XpmReader* reader, const char* text, uint8_t* row) {
    ConvertXpmRow<1>(reader, text, row);
}

void XpmRowToRgb(XpmReader* reader, const char* text, uint8_t* row) {
    ConvertXpmRow<3>(reader, text, row);
}

void XpmRowToRgba(XpmReader* reader, const char* text, uint8_t* row) {
    ConvertXpmRow<4>(reader, text, row);
}

int ReadXpmHeader(XpmReader* reader) {
    if (reader->stream == nullptr || !reader->stream->IsOpen()) {
        reader->error = ERROR_NOT_READY;
        return 0;
    }
    int64_t start = reader->stream->Tell();
    // Reads raw text up to the first 's', normally that of "static", and keeps comments so that
    // the opening one can be tested. Seeking back to the start then lets ReadXpmColors read the
    // declaration whole.
    if (!ReadXpmToken(reader, 's', 0))
        return 0;
    if (!reader->stream->Seek(start, 0)) {
        reader->error = reader->stream->error;
        return 0;
    }
    if (!IsXpmComment(reader->line)) {
        reader->error = ERR_UNSUPPORTED;
        return 0;
    }
    if (!ReadXpmColors(reader))
        return 0;
    // Has to wait until the colours are read and must come before palette or rows, which both use
    // the sorted positions. With a direct index the table must not be moved, since the index
    // already holds positions in it.
    if (reader->directIndex == nullptr)
        std::qsort(reader->colorTable, static_cast<size_t>(reader->colorCount),
                   static_cast<size_t>(reader->entryStride) * 4, CompareXpmColorKeys);
    reader->bits = 8;
    // A transparent colour forces RGB, as the palette built here carries no alpha, and more than
    // 256 colours do not fit a one-byte index.
    if (reader->pixelFormat == PIXEL_RGB || reader->hasTransparent || reader->colorCount > 256) {
        reader->pixelFormat = PIXEL_RGB;
        // An alpha channel is delivered when it was asked for and some colour is transparent.
        // Otherwise transparent pixels come out in their stored colour, black for "None".
        reader->alpha = reader->alpha == 1 && reader->hasTransparent ? 1 : 0;
        reader->convertRow = reader->alpha ? XpmRowToRgba : XpmRowToRgb;
    } else {
        reader->pixelFormat = PIXEL_PALETTE;
        reader->alpha = 0;
        reader->convertRow = XpmRowToIndices;
    }
    return 1;
}

int32_t GetXpmPalette(RGBQUAD* palette, int32_t capacity, XpmReader* reader) {
    // RGB rows hold colours instead of indices, so there is no palette to give.
    if (reader->pixelFormat != PIXEL_PALETTE)
        return 0;
    int32_t count = reader->colorCount < capacity ? reader->colorCount : capacity;
    for (int32_t i = 0; i < count; i++) {
        const uint8_t* entry = EntryAt(reader, i);
        palette[i] = RGBQUAD{entry[0], entry[1], entry[2], 0};
    }
    return count;
}

int32_t ReadXpmRows(XpmReader* reader, uint8_t** rows, int32_t n) {
    if (reader->convertRow == nullptr) {
        reader->error = ERROR_NOT_READY;
        return 0;
    }
    int32_t done = 0;
    while (done < n && reader->rowsRead < reader->height) {
        if (!ReadXpmToken(reader, ',', 1))
            return done;
        // The last row has no comma behind it, so its token runs on through the closing brace;
        // cutting out the literal removes that tail. A token without a quote still counts as a row
        // and is converted from an empty string.
        const char* text = StringLiteralText(reader->line);
        reader->convertRow(reader, text != nullptr ? text : "", rows[done]);
        done++;
        reader->rowsRead++;
    }
    return done;
}

// Can follow a failed header, because pointers not yet set are null in a zeroed reader. Clearing
// them keeps a second call from freeing the same blocks again.
void FreeXpmReader(XpmReader* reader) {
    std::free(reader->line);
    std::free(reader->colorTable);
    std::free(reader->directIndex);
    reader->line = nullptr;
    reader->colorTable = nullptr;
    reader->directIndex = nullptr;
    reader->lineCapacity = 0;
}

uint32_t LoadXpmImage(CRasterImage* image, CByteStream* stream, CProgressSink* progress) {
    if (uint32_t begun; !BeginSinglePageLoad(image, &begun))
        return begun;
    XpmReader reader;
    // The parser relies on this: the line starts as null with capacity 0, and numbers missing from
    // the values string remain 0.
    std::memset(&reader, 0, sizeof(reader));
    reader.stream = stream;
    reader.pixelFormat = image->pixelFormat;
    reader.alpha = image->hasAlpha;
    uint32_t result = 0;
    if (!ReadXpmHeader(&reader)) {
        result = reader.error;
    } else {
        // Rows missing at the end of a truncated file come out empty, but a file must hold at
        // least one row's keys and a byte per row: a few bytes never make a huge empty image.
        if (!StreamCanHold(stream, PictureUnits(reader.width, reader.charsPerPixel),
                           kStoredBytes) ||
            !StreamCanHold(stream, reader.height, kStoredBytes)) {
            result = ERROR_HANDLE_EOF;
        } else {
            image->hasAlpha = reader.alpha;
            image->sourceBitsPerPixel = 8 * reader.charsPerPixel;
            image->bitsPerChannel = reader.bits;
            image->pixelFormat = reader.pixelFormat;
            RGBQUAD palette[256];
            // Palette output implies at most 256 colours, so the capacity cuts nothing off. For
            // RGB the count is 0 and SetPalette is not called.
            int32_t colors = GetXpmPalette(palette, 256, &reader);
            if (reader.pixelFormat == PIXEL_PALETTE && !image->SetPalette(palette, colors))
                result = image->lastError;
            else if (!image->Create(reader.width, reader.height))
                result = image->lastError;
            else
                result = ReadImageRows(image, false, progress, [&reader](uint8_t* row) {
                    // Rows come from the text in sequence, one token each, so they have to be
                    // requested from the top down.
                    return ReadXpmRows(&reader, &row, 1) == 1 ? 0u : reader.error;
                });
        }
    }
    FreeXpmReader(&reader);
    return result;
}
