/*
 * Turns an RTF byte stream into an RtfDocument in one forward pass. CRtfInput hands out bytes from
 * a buffered piece, NextToken cuts them into tokens, and Handle sends each token on by the state
 * of the current group, kept on a stack that braces push and pop. Shown text gathers as raw bytes
 * and is converted to UTF-8 just before anything that could change its format, code page or place,
 * so FlushText has to come first in such steps. Finished runs become paragraphs, cells and rows.
 * Budgets on characters, items and picture bytes bound the result, and reaching the text or item
 * budget ends the document early.
 */
#include "viewers/RtfReader.h"

#include "core/ByteStream.h"
#include "core/CheckedAlloc.h"
#include "platform/win32/WinError.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

// U+FFFD, put in wherever a byte or a lone surrogate cannot be turned into a character.
constexpr uint32_t kReplacement = 0xFFFD;
// Serves both as the size of one stream read and as the amount of pending text that makes
// HandleRun flush early.
constexpr size_t kReadPiece = 65536;
constexpr int32_t kMaxTabStops = 64;
// Must stay longer than each keyword compared against: a longer name is cut to this many letters,
// and the cut form must not equal a known word.
constexpr int32_t kMaxControlWord = 32;

// Encodes one code point in one to four bytes; surrogates and values above 0x10FFFF become U+FFFD
// first, so the output stays valid UTF-8. For example 0x20AC gives E2 82 AC: the top 4 bits (2),
// the next 6 (0x02) and the last 6 (0x2C), each under its marker bits.
void AppendUtf8(std::string& out, uint32_t codePoint) {
    if (codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
        codePoint = kReplacement;
    if (codePoint < 0x80) {
        out += static_cast<char>(codePoint);
    } else if (codePoint < 0x800) {
        out += static_cast<char>(0xC0 | codePoint >> 6);
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        out += static_cast<char>(0xE0 | codePoint >> 12);
        out += static_cast<char>(0x80 | (codePoint >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | codePoint >> 18);
        out += static_cast<char>(0x80 | (codePoint >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (codePoint >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
}

// The code page of a font's character set (\fcharset); 0 for the document's own.
int32_t CharsetCodePage(int32_t charset) {
    switch (charset) {
    case 0:
        return 1252;
    case 77:
        return 10000;
    case 128:
        return 932;
    case 129:
        return 949;
    case 130:
        return 1361;
    case 134:
        return 936;
    case 136:
        return 950;
    case 161:
        return 1253;
    case 162:
        return 1254;
    case 163:
        return 1258;
    case 177:
        return 1255;
    case 178:
        return 1256;
    case 186:
        return 1257;
    case 204:
        return 1251;
    case 222:
        return 874;
    case 238:
        return 1250;
    case 254:
        return 437;
    case 255:
        return 850;
    default:
        return 0; // 1 (default), 2 (symbol) and the unknown ones: the document's
    }
}

// iconv's name of a Windows code page.
std::string IconvName(int32_t codePage) {
    // Names that do not follow the "CP" plus number pattern are listed here. A number iconv does
    // not know still gets a name; the failed open is then dealt with in Handle.
    switch (codePage) {
    case 10000:
        return "MACINTOSH";
    case 10007:
        return "MAC-CYRILLIC";
    case 20866:
        return "KOI8-R";
    case 21866:
        return "KOI8-U";
    case 20127:
        return "ASCII";
    case 51932:
        return "EUC-JP";
    case 54936:
        return "GB18030";
    case 65001:
        return "UTF-8";
    default:
        break;
    }
    // The ISO 8859 parts are numbered in a row, so 28592 gives "ISO-8859-2".
    if (codePage >= 28591 && codePage <= 28599)
        return "ISO-8859-" + std::to_string(codePage - 28590);
    return "CP" + std::to_string(codePage);
}

// Converters from the code pages met in one document to UTF-8, opened once each.
class CCodePageConverter {
public:
    // The map also holds failed opens as -1, which must not be closed. Each code page has a handle
    // of its own, even when it fell back to CP1252, so no handle is closed twice.
    ~CCodePageConverter() {
        for (auto& [page, handle] : m_handles)
            if (handle != reinterpret_cast<iconv_t>(-1))
                iconv_close(handle);
    }

    // Appends bytes in codePage to out as UTF-8 and returns how many bytes it took: all of
    // them when final, else all but a character that the end of bytes cuts off. A byte that
    // does not convert becomes U+FFFD.
    size_t Convert(int32_t codePage, const std::string& bytes, std::string& out, bool final) {
        // Pure ASCII, the usual case, is passed on without opening or running a converter.
        size_t ascii = 0;
        while (ascii < bytes.size() && static_cast<uint8_t>(bytes[ascii]) < 0x80)
            ++ascii;
        if (ascii == bytes.size()) {
            out += bytes; // every code page read here keeps ASCII where no lead byte is
            return bytes.size();
        }
        iconv_t handle = Handle(codePage);
        // With no converter at all, not even for CP1252, the ASCII bytes still come through and
        // each other byte becomes one U+FFFD.
        if (handle == reinterpret_cast<iconv_t>(-1)) {
            for (char c : bytes)
                AppendUtf8(out,
                           static_cast<uint8_t>(c) < 0x80 ? static_cast<uint8_t>(c) : kReplacement);
            return bytes.size();
        }
        // The handle is shared by successive calls, so any shift state left from earlier text is
        // cleared before new input.
        iconv(handle, nullptr, nullptr, nullptr, nullptr);
        char buffer[1024];
        char* in = const_cast<char*>(bytes.data());
        size_t inLeft = bytes.size();
        // iconv moves in and inLeft forward itself. A full output buffer (E2BIG) just goes round
        // again with the buffer emptied. Example: with code page 932, the bytes 'a' 0x81 and final
        // false, 'a' is converted, 0x81 gives EINVAL, and the return value 1 tells the caller to
        // keep the lead byte.
        while (inLeft > 0) {
            char* outAt = buffer;
            size_t outLeft = sizeof buffer;
            const size_t result = iconv(handle, &in, &inLeft, &outAt, &outLeft);
            out.append(buffer, static_cast<size_t>(outAt - buffer));
            if (result != static_cast<size_t>(-1) || errno == E2BIG)
                continue;
            if (errno == EINVAL && !final)
                break; // the rest waits for the bytes that complete it
            // An invalid or cut-off sequence: one replacement for its first byte.
            AppendUtf8(out, kReplacement);
            // Stepping over exactly one byte ensures progress and lets a good character right
            // after the bad byte still be read.
            ++in;
            --inLeft;
            iconv(handle, nullptr, nullptr, nullptr, nullptr);
        }
        return bytes.size() - inLeft;
    }

private:
    // Opens the converter on first use and remembers the result, a failure included, so an unknown
    // code page is not looked up again for each piece of text. An unknown page is read as CP1252.
    iconv_t Handle(int32_t codePage) {
        auto found = m_handles.find(codePage);
        if (found != m_handles.end())
            return found->second;
        iconv_t handle = iconv_open("UTF-8", IconvName(codePage).c_str());
        if (handle == reinterpret_cast<iconv_t>(-1) && codePage != 1252)
            handle = iconv_open("UTF-8", "CP1252");
        m_handles[codePage] = handle;
        return handle;
    }

    std::map<int32_t, iconv_t> m_handles;
};

// The bytes of the stream, a piece at a time.
class CRtfInput {
public:
    explicit CRtfInput(CByteStream* stream) : m_stream(stream) {}

    // The next byte, or -1 at the end of the data or after a read error.
    int Next() {
        if (m_at == m_size && !Refill())
            return -1;
        return m_buffer[m_at++];
    }
    int Peek() {
        if (m_at == m_size && !Refill())
            return -1;
        return m_buffer[m_at];
    }
    void Back() { --m_at; } // only right after a Next that gave a byte
    // After a Next that gave a plain byte: that byte and the plain bytes after it that are
    // already buffered.
    size_t PlainRun(const uint8_t** start) {
        *start = m_buffer + m_at - 1;
        // Stops at the end of the buffered piece as well as at a special byte, so one stretch of
        // text may arrive as two Run tokens. It must not refill, because *start points into the
        // buffer.
        while (m_at < m_size && IsPlainByte(m_buffer[m_at]))
            ++m_at;
        return static_cast<size_t>(m_buffer + m_at - *start);
    }
    // The bytes left out are the ones Handle treats one at a time; the rest can be taken in bulk
    // as a run.
    static bool IsPlainByte(int c) {
        return c != '{' && c != '}' && c != '\\' && c != '\r' && c != '\n' && c != '\t' && c != 0;
    }
    // Up to count bytes; fewer at the end of the data.
    size_t Take(size_t count, std::string* into) {
        // Crosses piece boundaries as needed. The count returned is what was really there, which
        // HandleBinary relies on when the length in the file is larger than the data.
        size_t taken = 0;
        while (taken < count) {
            if (m_at == m_size && !Refill())
                break;
            const size_t n = std::min(count - taken, m_size - m_at);
            if (into != nullptr)
                into->append(reinterpret_cast<const char*>(m_buffer + m_at), n);
            m_at += n;
            taken += n;
        }
        return taken;
    }
    DWORD Error() const { return m_error; }
    bool Allocate() { return m_storage.Allocate(kReadPiece); }

private:
    // Overwrites the buffer, so pointers given out by PlainRun end here. Call it only when each
    // buffered byte has been used.
    bool Refill() {
        if (m_ended)
            return false;
        m_stream->error = 0;
        const uint32_t got = m_stream->Read(m_storage.data(), kReadPiece);
        m_buffer = m_storage.data();
        m_at = 0;
        m_size = got;
        // A short read is taken as the end and the stream is not read again, but the bytes that
        // came with it are still handed out. An error is kept in m_error for Read to report at the
        // end.
        if (got < kReadPiece) {
            m_ended = true;
            // The end of the data answers ERROR_HANDLE_EOF, which ends the document without an
            // error.
            if (m_stream->error != 0 && m_stream->error != ERROR_HANDLE_EOF)
                m_error = m_stream->error;
        }
        return got > 0;
    }

    CByteStream* m_stream;
    CheckedBuffer<uint8_t> m_storage;
    const uint8_t* m_buffer = nullptr;
    size_t m_at = 0;
    size_t m_size = 0;
    bool m_ended = false;
    DWORD m_error = 0;
};

// Where the content of a group goes. A nested group starts with its parent's destination and keeps
// it until a destination word changes it.
enum class Destination {
    Text, // shown text
    Skip, // read past
    FontTable,
    ColorTable,
    Picture,
};

// All that a closing brace restores. OpenGroup copies the top state and CloseGroup drops it, so
// settings made inside a group do not leak out of it.
struct GroupState {
    Destination destination = Destination::Text;
    RtfCharFormat chars;
    // The \f number as written, not an index; RunFormat and CodePage look it up when text is
    // added. A number absent from the table means the default font and the document's code page.
    int32_t fontNumber = -1;
    bool hidden = false;
    RtfParaFormat para;
    bool inTable = false;
    // Set by \tqr, \tqc or \tqdec for the next \tx, then back to left.
    int32_t pendingTabKind = RTF_TAB_LEFT;
    int32_t fallback = 1; // \uc
};

// One token, reused by the caller for each read. Only the fields that belong to its kind are set;
// the others may hold values from an earlier token.
struct Token {
    // Text is one byte of text; Run a stretch of plain text bytes (no braces, backslashes, line
    // ends, tabs or NULs), which stays valid until the next token is read.
    enum Kind { End, GroupOpen, GroupClose, Word, Symbol, HexByte, Text, Run } kind = End;
    const uint8_t* run = nullptr;
    size_t runLength = 0;
    char word[kMaxControlWord + 1] = {};
    bool hasParameter = false;
    int32_t parameter = 0;
    int byte = 0; // Symbol, HexByte and Text
};

// Holds the parse state between tokens. An object reads one document: Read is called once, and
// nothing here is reset for a second run.
class CRtfReader {
public:
    CRtfReader(CByteStream* stream, RtfDocument* doc) : m_input(stream), m_doc(doc) {}

    DWORD Read();

private:
    bool NextToken(Token& token);
    void Handle(const Token& token);
    void HandleWord(const Token& token);
    bool HandleDestinationWord(const Token& token);
    bool HandleCharWord(const Token& token);
    bool HandleParaWord(const Token& token);
    void HandleFontTable(const Token& token);
    void HandleColorTable(const Token& token);
    void HandlePicture(const Token& token);
    void OpenGroup();
    void CloseGroup();

    GroupState& State() { return m_states.back(); }
    bool Spend(int64_t items);
    bool AddCharacters(int64_t count);
    void HandleBinary(const Token& token);
    void HandleRun(const Token& token);
    // Hands a token to the table or picture being read, or drops it in a skipped group; false
    // for a token of shown text.
    bool HandleOutsideText(const Token& token);
    void FlushText(bool final = true);
    void AppendText(const std::string& utf8, int64_t characters);
    void AppendCodePoint(uint32_t codePoint);
    RtfCharFormat RunFormat();
    void EndParagraph();
    void EndCell();
    void EndRow();
    void CommitPicture();
    int32_t CodePage();
    void BeginFont(int32_t number);
    void CommitFont();

    CRtfInput m_input;
    RtfDocument* m_doc;
    CCodePageConverter m_converter;
    // The first entry is the document's own group; Read puts it there before handling tokens, so
    // State() has something to return.
    std::vector<GroupState> m_states;
    // While this is above 0, State() is the deepest group kept, not the one being read, so code
    // that looks at the state must test this first.
    int32_t m_ignoredGroups = 0; // groups past the depth limit, read past
    bool m_starOpen = false;     // "\*" began the current group
    bool m_groupFresh = false;   // nothing but "\*" yet in the current group
    int32_t m_skipCount = 0;     // fallback characters after \u still to skip
    uint32_t m_highSurrogate = 0;
    int32_t m_documentCodePage = 1252;
    int32_t m_defaultFont = -1;
    std::string m_pendingBytes; // text bytes in the current code page, not yet converted
    // Paragraphs, tab stops, runs, cells, rows, pictures, fonts and colours spent so far against
    // RTF_ITEM_LIMIT.
    int64_t m_items = 0;
    // Adds up over all pictures of the document, also those dropped later, so RTF_PICTURE_LIMIT
    // bounds the total and not a single picture.
    int64_t m_pictureBytes = 0;
    // The text limit or the item limit is reached: the document ends here.
    bool m_full = false;

    RtfParagraph m_paragraph;
    // Table content climbs in steps: \par moves the open paragraph here, \cell moves these into
    // m_rowCells, and \row moves the cells into the document's last table.
    std::vector<RtfParagraph> m_cellParagraphs;
    std::vector<RtfTableCell> m_rowCells;
    // The \cellx edges of the current row definition. Only \trowd clears them, so a row without
    // its own definition reuses those of the row before.
    std::vector<int32_t> m_cellEdges;
    // True while the last block is a table that further rows still join; a paragraph outside a
    // table ends it.
    bool m_tableOpen = false;

    std::map<int32_t, int32_t> m_fontIndex; // \f number to index in fonts
    RtfFont m_font;
    bool m_fontOpen = false;
    std::string m_fontName;
    // The colour entry being built; m_colorGiven tells an explicit black from an empty entry.
    RtfColor m_color;
    bool m_colorGiven = false;
    RtfPicture m_picture;
    // The first hex digit of a picture byte until the second comes; -1 when none waits. Line
    // breaks in the hex data may fall between the two.
    int32_t m_pictureHalfByte = -1;
    bool m_pictureTooLarge = false;
};

bool IsLetter(int c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

int HexValue(int c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Returns false only at the end of the data. Line ends, tabs and NULs come out as single Text
// tokens because Handle and its callees treat them specially; other text comes as a Run.
bool CRtfReader::NextToken(Token& token) {
    int c = m_input.Next();
    if (c < 0) {
        token.kind = Token::End;
        return false;
    }
    if (c == '{') {
        token.kind = Token::GroupOpen;
        return true;
    }
    if (c == '}') {
        token.kind = Token::GroupClose;
        return true;
    }
    if (c != '\\') {
        if (CRtfInput::IsPlainByte(c)) {
            token.kind = Token::Run;
            token.runLength = m_input.PlainRun(&token.run);
            return true;
        }
        token.kind = Token::Text;
        token.byte = c;
        return true;
    }
    c = m_input.Next();
    if (c < 0) {
        token.kind = Token::End;
        return false;
    }
    if (!IsLetter(c)) {
        if (c == '\'') {
            // Peeking leaves a byte that is not a hex digit for the next token. With one digit
            // only, as in \'4g, the byte is 4 and 'g' is read as text; with none the token is the
            // plain symbol '.
            const int high = HexValue(m_input.Peek());
            if (high >= 0) {
                m_input.Next();
                const int low = HexValue(m_input.Peek());
                if (low >= 0) {
                    m_input.Next();
                    token.kind = Token::HexByte;
                    token.byte = high << 4 | low;
                    return true;
                }
                token.kind = Token::HexByte;
                token.byte = high;
                return true;
            }
        }
        token.kind = Token::Symbol;
        token.byte = c;
        return true;
    }
    // A control word: letters (a longer name is cut, and so unknown), then an optional signed
    // parameter, then an optional space that belongs to it.
    int length = 0;
    // Letters past the limit are still read, so the rest of a long name does not turn up as text.
    while (IsLetter(c)) {
        if (length < kMaxControlWord)
            token.word[length++] = static_cast<char>(c);
        c = m_input.Next();
    }
    token.word[length] = '\0';
    token.kind = Token::Word;
    token.hasParameter = false;
    token.parameter = 0;
    bool negative = false;
    if (c == '-' && m_input.Peek() >= '0' && m_input.Peek() <= '9') {
        negative = true;
        c = m_input.Next();
    }
    if (c >= '0' && c <= '9') {
        // Further digits are read but no longer added once the value has reached INT32_MAX; 64
        // bits hold the largest step before that. Capping to INT32_MAX before the sign is applied
        // keeps the negated value within int32_t.
        int64_t value = 0;
        while (c >= '0' && c <= '9') {
            if (value < INT32_MAX)
                value = value * 10 + (c - '0');
            c = m_input.Next();
        }
        value = std::min<int64_t>(value, INT32_MAX);
        token.hasParameter = true;
        token.parameter = static_cast<int32_t>(negative ? -value : value);
    }
    if (c >= 0 && c != ' ')
        m_input.Back();
    return true;
}

// Charges the item budget before something is stored. A refusal sets m_full, after which each
// later call fails too and Read leaves its loop.
bool CRtfReader::Spend(int64_t items) {
    if (m_full || m_items + items > RTF_ITEM_LIMIT) {
        m_full = true;
        return false;
    }
    m_items += items;
    return true;
}

// The same for the character budget, but all or nothing; AppendText does the cutting when part of
// a text still fits.
bool CRtfReader::AddCharacters(int64_t count) {
    if (m_full || m_doc->characters + count > RTF_TEXT_LIMIT) {
        m_full = true;
        return false;
    }
    m_doc->characters += count;
    return true;
}

// The font decides the code page only if its table entry has one; otherwise the document's
// applies.
int32_t CRtfReader::CodePage() {
    auto found = m_fontIndex.find(State().fontNumber);
    if (found != m_fontIndex.end() && m_doc->fonts[found->second].codePage != 0)
        return m_doc->fonts[found->second].codePage;
    return m_documentCodePage;
}

// Resolves the group's settings against the tables as they are now. Colour numbers are checked
// here and not when \cf is read, so each run stored holds indexes valid for the colour table, or
// 0.
RtfCharFormat CRtfReader::RunFormat() {
    RtfCharFormat format = State().chars;
    auto found = m_fontIndex.find(State().fontNumber);
    format.font = found != m_fontIndex.end() ? found->second : -1;
    const int32_t colors = static_cast<int32_t>(m_doc->colors.size());
    if (format.color < 0 || format.color >= colors)
        format.color = 0;
    if (format.background < 0 || format.background >= colors)
        format.background = 0;
    return format;
}

// Adds text to the open paragraph. The caller passes the number of code points in the text, since
// that and not the byte count is charged. Hidden text is dropped and costs nothing.
void CRtfReader::AppendText(const std::string& text, int64_t characters) {
    if (text.empty() || State().hidden)
        return;
    // Text past the limit is cut at the last whole character that fits.
    std::string cut;
    const std::string* utf8 = &text;
    if (m_doc->characters + characters > RTF_TEXT_LIMIT) {
        int64_t room = RTF_TEXT_LIMIT - m_doc->characters;
        size_t end = 0;
        // Steps over one whole character per round by taking in its continuation bytes. With room
        // for 2 and the text "aéb", end goes to 1 and then 3, so "aé" stays.
        while (end < text.size() && room > 0) {
            ++end;
            while (end < text.size() && (static_cast<uint8_t>(text[end]) & 0xC0) == 0x80)
                ++end;
            --room;
        }
        cut = text.substr(0, end);
        utf8 = &cut;
        characters = RTF_TEXT_LIMIT - m_doc->characters;
        AddCharacters(characters);
        m_full = true;
        m_doc->truncated = true;
        if (cut.empty())
            return;
    } else if (!AddCharacters(characters)) {
        return;
    }
    const RtfCharFormat format = RunFormat();
    // Text in an unchanged format joins the last run and spends no item, so a paragraph split by
    // meaningless words or groups does not fall apart into many runs. A picture run is not
    // extended.
    if (!m_paragraph.runs.empty() && m_paragraph.runs.back().picture < 0 &&
        m_paragraph.runs.back().format == format) {
        m_paragraph.runs.back().text += *utf8;
        return;
    }
    if (m_items + 1 > RTF_ITEM_LIMIT) {
        m_full = true;
        return;
    }
    ++m_items;
    m_paragraph.runs.push_back(RtfRun{*utf8, format, -1});
}

// Converts the waiting bytes with the code page in force now, so it must run before a word or
// brace changes the font or state. With final false, a cut-off multibyte character stays in
// m_pendingBytes for the next stretch.
void CRtfReader::FlushText(bool final) {
    if (m_pendingBytes.empty())
        return;
    std::string utf8;
    const size_t used = m_converter.Convert(CodePage(), m_pendingBytes, utf8, final);
    m_pendingBytes.erase(0, used);
    // Counts each byte that is not a UTF-8 continuation byte, which gives one per character.
    int64_t characters = 0;
    for (char c : utf8)
        characters += (static_cast<uint8_t>(c) & 0xC0) != 0x80;
    AppendText(utf8, characters);
}

void CRtfReader::AppendCodePoint(uint32_t codePoint) {
    // Bytes read earlier must land before this character.
    FlushText();
    std::string utf8;
    AppendUtf8(utf8, codePoint);
    AppendText(utf8, 1);
}

// Closes the open paragraph with the settings in force at its end, not those at its start. When a
// budget refuses it, m_paragraph keeps its runs and Read stores it as the last paragraph.
void CRtfReader::EndParagraph() {
    FlushText();
    m_paragraph.format = State().para;
    // Tab stops are charged as well, as each paragraph stores its own copy: one with 3 stops
    // spends 4 items.
    if (!AddCharacters(1) || !Spend(1 + static_cast<int64_t>(m_paragraph.format.tabs.size())))
        return;
    if (State().inTable) {
        m_cellParagraphs.push_back(std::move(m_paragraph));
    } else {
        // The next row after this paragraph has to start a new table.
        m_tableOpen = false;
        m_doc->blocks.push_back(RtfBlock{false, static_cast<int32_t>(m_doc->paragraphs.size())});
        m_doc->paragraphs.push_back(std::move(m_paragraph));
    }
    // A moved-from paragraph has no dependable content, so it is set afresh.
    m_paragraph = RtfParagraph{};
}

// An empty cell still gets one empty paragraph. After "text\par\cell" no second one is added,
// since the cell already has its paragraph and nothing is open.
void CRtfReader::EndCell() {
    FlushText();
    // Text before \cell without its own paragraph end is the cell's last paragraph.
    if (!m_paragraph.runs.empty() || m_cellParagraphs.empty()) {
        m_paragraph.format = State().para;
        if (!Spend(1))
            return;
        m_cellParagraphs.push_back(std::move(m_paragraph));
        m_paragraph = RtfParagraph{};
    }
    if (!Spend(1) || !AddCharacters(1))
        return;
    RtfTableCell cell;
    cell.paragraphs = std::move(m_cellParagraphs);
    m_cellParagraphs.clear();
    m_rowCells.push_back(std::move(cell));
}

// Content left without a \cell becomes the row's last cell. A row with no cells at all adds
// nothing.
void CRtfReader::EndRow() {
    FlushText();
    if (!m_paragraph.runs.empty() || !m_cellParagraphs.empty())
        EndCell();
    if (m_rowCells.empty() || !Spend(1))
        return;
    int64_t edge = 0;
    // With the single edge 2000 and three cells, the edges become 2000, 3440 and 4880.
    for (size_t i = 0; i < m_rowCells.size(); ++i) {
        // Cells without a \cellx of their own are an inch wide; an edge stays within int.
        edge = i < m_cellEdges.size() ? m_cellEdges[i] : std::min<int64_t>(edge + 1440, INT32_MAX);
        m_rowCells[i].rightEdge = static_cast<int32_t>(edge);
    }
    // The table block is made with its first row, so an empty table does not appear among the
    // blocks.
    if (!m_tableOpen) {
        m_doc->blocks.push_back(RtfBlock{true, static_cast<int32_t>(m_doc->tables.size())});
        m_doc->tables.emplace_back();
        m_tableOpen = true;
    }
    m_doc->tables.back().rows.push_back(RtfTableRow{std::move(m_rowCells)});
    m_rowCells.clear();
}

// Runs when the picture's group closes, once all its data and size words are in. Other formats
// than PNG and JPEG have kind 0 and are dropped without a trace in the text.
void CRtfReader::CommitPicture() {
    if (m_pictureTooLarge || m_picture.data.empty() ||
        (m_picture.kind != RTF_PICTURE_PNG && m_picture.kind != RTF_PICTURE_JPEG))
        return;
    // Only data that is what its keyword says reaches the view's decoders.
    const std::string& data = m_picture.data;
    const bool png = data.size() >= 8 && data.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0;
    const bool jpeg = data.size() >= 3 && data.compare(0, 3, "\xFF\xD8\xFF") == 0;
    if ((m_picture.kind == RTF_PICTURE_PNG && !png) ||
        (m_picture.kind == RTF_PICTURE_JPEG && !jpeg))
        return;
    FlushText();
    // The two items are the picture and its run. The group's state is still on the stack here, so
    // hidden and the run's format are those of the picture's own group.
    if (State().hidden || !AddCharacters(1) || !Spend(2))
        return;
    m_doc->pictures.push_back(std::move(m_picture));
    RtfRun run;
    run.format = RunFormat();
    run.picture = static_cast<int32_t>(m_doc->pictures.size() - 1);
    m_paragraph.runs.push_back(std::move(run));
}

// A new \f also ends the entry before it, for tables that leave out the ';'.
void CRtfReader::BeginFont(int32_t number) {
    CommitFont();
    m_font = RtfFont{};
    m_font.number = number;
    m_fontName.clear();
    m_fontOpen = true;
}

// The name is converted only now, because \fcharset or \cpg may stand anywhere in the entry.
// m_fontOpen makes a second call for the same entry do nothing.
void CRtfReader::CommitFont() {
    if (!m_fontOpen)
        return;
    m_fontOpen = false;
    m_converter.Convert(m_font.codePage != 0 ? m_font.codePage : m_documentCodePage, m_fontName,
                        m_font.name, true);
    m_fontName.clear();
    // The first entry for a number wins; a repeat is dropped, so indexes already stored in runs
    // keep their meaning.
    if (Spend(1) && m_fontIndex.count(m_font.number) == 0) {
        m_fontIndex[m_font.number] = static_cast<int32_t>(m_doc->fonts.size());
        m_doc->fonts.push_back(std::move(m_font));
    }
}

void CRtfReader::OpenGroup() {
    FlushText();
    m_skipCount = 0;
    // Groups too deep are only counted, so that their closing braces are matched without popping a
    // state that was never pushed.
    if (m_ignoredGroups > 0 || static_cast<int32_t>(m_states.size()) >= RTF_MAX_GROUP_DEPTH) {
        ++m_ignoredGroups;
        return;
    }
    m_states.push_back(m_states.back());
    m_groupFresh = true;
    m_starOpen = false;
}

void CRtfReader::CloseGroup() {
    FlushText();
    m_skipCount = 0;
    if (m_ignoredGroups > 0) {
        --m_ignoredGroups;
        return;
    }
    // A table or picture is finished only when the group that began it closes. An inner group has
    // the same destination as its parent, which is how the two are told apart.
    const Destination closing = State().destination;
    const Destination outer =
        m_states.size() > 1 ? m_states[m_states.size() - 2].destination : Destination::Skip;
    if (closing == Destination::Picture && outer != Destination::Picture)
        CommitPicture();
    if (closing == Destination::FontTable && outer != Destination::FontTable)
        CommitFont();
    else if (closing == Destination::FontTable && m_fontOpen && !m_fontName.empty())
        CommitFont(); // a font entry in its own group without the closing ';'
    if (m_states.size() > 1)
        m_states.pop_back();
    m_groupFresh = false;
    m_starOpen = false;
}

// Called only for the first word of a group, so words such as "title" or "comment" name a
// destination there and nowhere else. False means the word is an ordinary one that the other
// handlers should see.
bool CRtfReader::HandleDestinationWord(const Token& token) {
    const std::string_view word = token.word;
    GroupState& state = State();
    static const char* const kSkipped[] = {
        "stylesheet",   "info",      "header",    "headerl",
        "headerr",      "headerf",   "footer",    "footerl",
        "footerr",      "footerf",   "footnote",  "pn",
        "xe",           "tc",        "txe",       "private",
        "nonshppict",   "shpinst",   "fldinst",   "objdata",
        "objclass",     "objname",   "listtable", "listoverridetable",
        "rsidtbl",      "generator", "themedata", "colorschememapping",
        "latentstyles", "datastore", "filetbl",   "revtbl",
        "pgdsctbl",     "bkmkstart", "bkmkend",   "annotation",
        "atnid",        "atnauthor", "comment",   "author",
        "operator",     "title",     "subject",   "keywords",
        "doccomm",      "xmlnstbl",  "mmathPr",   "background",
        "ftnsep",       "ftnsepc",   "ftncn",     "aftnsep",
        "aftnsepc",     "aftncn",    "template",  "userprops",
        "docvar",       "pgptbl",    "blipuid"};
    if (word == "fonttbl") {
        state.destination = Destination::FontTable;
        return true;
    }
    if (word == "colortbl") {
        state.destination = Destination::ColorTable;
        return true;
    }
    if (word == "pict") {
        // Text waiting from before must come before the picture.
        FlushText();
        state.destination = Destination::Picture;
        m_picture = RtfPicture{};
        m_pictureHalfByte = -1;
        m_pictureTooLarge = false;
        return true;
    }
    // Groups whose content is shown as it stands: the shown result of a field or an object,
    // the picture part of a shape, the text of list numbers.
    if (word == "fldrslt" || word == "result" || word == "shppict" || word == "field" ||
        word == "object" || word == "listtext" || word == "pntext" || word == "shprslt") {
        return true;
    }
    for (const char* skipped : kSkipped)
        if (word == skipped) {
            state.destination = Destination::Skip;
            return true;
        }
    // A group opened with "\*" whose first word is unknown here is read past whole.
    if (m_starOpen && m_groupFresh) {
        state.destination = Destination::Skip;
        return true;
    }
    return false;
}

bool CRtfReader::HandleCharWord(const Token& token) {
    const std::string_view word = token.word;
    GroupState& state = State();
    // A toggle without a number switches on and one with 0 switches off: \b is bold, \b0 is not.
    const bool on = !token.hasParameter || token.parameter != 0;
    const int32_t value = token.parameter;
    if (word == "plain") {
        state.chars = RtfCharFormat{};
        // Back to the \deff font rather than to no font, so text after \plain keeps the default
        // font's code page.
        state.fontNumber = m_defaultFont;
        state.hidden = false;
    } else if (word == "b") {
        state.chars.bold = on;
    } else if (word == "i") {
        state.chars.italic = on;
    } else if (word == "ul" || word == "uld" || word == "uldash" || word == "uldashd" ||
               word == "uldashdd" || word == "uldb" || word == "ulhwave" || word == "ulth" ||
               word == "ulw" || word == "ulwave") {
        state.chars.underline = on;
    } else if (word == "ulnone") {
        state.chars.underline = false;
    } else if (word == "strike" || word == "striked") {
        state.chars.strike = on;
    } else if (word == "super") {
        state.chars.baseline = 1;
    } else if (word == "sub") {
        state.chars.baseline = -1;
    } else if (word == "nosupersub") {
        state.chars.baseline = 0;
    } else if (word == "up") {
        state.chars.baseline = on ? 1 : 0;
    } else if (word == "dn") {
        state.chars.baseline = on ? -1 : 0;
    } else if (word == "fs") {
        // A missing, zero or negative size falls back to 24 half points, which is 12 points.
        state.chars.halfPoints = token.hasParameter && value > 0 ? std::min(value, 3276) : 24;
    } else if (word == "f") {
        state.fontNumber = value;
    } else if (word == "cf") {
        state.chars.color = value;
    } else if (word == "cb" || word == "highlight" || word == "chcbpat") {
        state.chars.background = value;
    } else if (word == "v") {
        state.hidden = on;
    } else if (word == "uc") {
        state.fallback = std::clamp(value, 0, RTF_MAX_FALLBACK);
    } else {
        return false;
    }
    return true;
}

bool CRtfReader::HandleParaWord(const Token& token) {
    const std::string_view word = token.word;
    GroupState& state = State();
    const int32_t value = token.parameter;
    RtfParaFormat& para = state.para;
    if (word == "pard") {
        // Clears the table flag along with the format, so a paragraph in a table must say \intbl
        // again after \pard.
        para = RtfParaFormat{};
        state.inTable = false;
        state.pendingTabKind = RTF_TAB_LEFT;
    } else if (word == "ql") {
        para.alignment = RTF_ALIGN_LEFT;
    } else if (word == "qc") {
        para.alignment = RTF_ALIGN_CENTER;
    } else if (word == "qr") {
        para.alignment = RTF_ALIGN_RIGHT;
    } else if (word == "qj" || word == "qd") {
        para.alignment = RTF_ALIGN_JUSTIFY;
    } else if (word == "li" || word == "lin") {
        para.leftIndent = value;
    } else if (word == "ri" || word == "rin") {
        para.rightIndent = value;
    } else if (word == "fi") {
        para.firstIndent = value;
    } else if (word == "sb") {
        para.spaceBefore = value;
    } else if (word == "sa") {
        para.spaceAfter = value;
    } else if (word == "tqr") {
        state.pendingTabKind = RTF_TAB_RIGHT;
    } else if (word == "tqc") {
        state.pendingTabKind = RTF_TAB_CENTER;
    } else if (word == "tqdec") {
        state.pendingTabKind = RTF_TAB_DECIMAL;
    } else if (word == "tx" || word == "tb") {
        // For "\tqr\tx2000" this stores a right tab at 2000. Stops past the limit are dropped, but
        // the pending kind is still used up.
        if (static_cast<int32_t>(para.tabs.size()) < kMaxTabStops)
            para.tabs.push_back(RtfTab{value, word == "tx" ? state.pendingTabKind : RTF_TAB_LEFT});
        state.pendingTabKind = RTF_TAB_LEFT;
    } else if (word == "intbl") {
        state.inTable = true;
    } else if (word == "itap") {
        // Any nesting level above 0 counts simply as being in a table; there is no separate state
        // for inner tables.
        state.inTable = value > 0;
    } else {
        return false;
    }
    return true;
}

// Gets text one byte at a time from HandleRun. The name is kept as raw bytes until CommitFont, and
// only a literal ';' ends the entry; a \'3b is part of the name.
void CRtfReader::HandleFontTable(const Token& token) {
    if (token.kind == Token::Text || token.kind == Token::HexByte) {
        if (token.kind == Token::Text && token.byte == ';') {
            CommitFont();
            return;
        }
        // Bytes after the ';' and before the next \f have no open font and are dropped.
        if (m_fontOpen && token.byte != '\r' && token.byte != '\n' && m_fontName.size() < 256)
            m_fontName += static_cast<char>(token.byte);
        return;
    }
    if (token.kind != Token::Word)
        return;
    const std::string_view word = token.word;
    // The order is that of RtfFont::family, since the position becomes the stored value.
    static const char* const kFamilies[] = {"fnil",    "froman", "fswiss", "fmodern",
                                            "fscript", "fdecor", "ftech"};
    if (word == "f") {
        BeginFont(token.parameter);
    } else if (word == "fcharset") {
        m_font.charset = token.parameter;
        m_font.codePage = CharsetCodePage(token.parameter);
    } else if (word == "cpg") {
        m_font.codePage = token.parameter;
    } else {
        for (int32_t i = 0; i < 7; ++i)
            if (word == kFamilies[i])
                m_font.family = i;
    }
}

// Each ';' stores one entry, also an empty one, so that positions match the numbers used by \cf.
// In "{\colortbl;\red255\green0\blue0;}" entry 0 is automatic and entry 1 is red.
void CRtfReader::HandleColorTable(const Token& token) {
    if (token.kind == Token::Text && token.byte == ';') {
        RtfColor color = m_color;
        color.automatic = !m_colorGiven;
        if (Spend(1))
            m_doc->colors.push_back(color);
        m_color = RtfColor{};
        m_colorGiven = false;
        return;
    }
    if (token.kind != Token::Word)
        return;
    const std::string_view word = token.word;
    // Out-of-range values are pinned, so 300 becomes 255 instead of wrapping to 44.
    const auto component = static_cast<uint8_t>(std::clamp(token.parameter, 0, 255));
    if (word == "red") {
        m_color.red = component;
        m_colorGiven = true;
    } else if (word == "green") {
        m_color.green = component;
        m_colorGiven = true;
    } else if (word == "blue") {
        m_color.blue = component;
        m_colorGiven = true;
    }
}

// Collects hex digits two by two: '8' then '9' give the byte 0x89. Anything else among the digits
// is passed over. Once the limit is hit, the rest of this picture is read but not kept.
void CRtfReader::HandlePicture(const Token& token) {
    if (token.kind == Token::Text) {
        const int value = HexValue(token.byte);
        if (value < 0 || m_pictureTooLarge)
            return;
        if (m_pictureHalfByte < 0) {
            m_pictureHalfByte = value;
            return;
        }
        if (m_pictureBytes >= RTF_PICTURE_LIMIT) {
            m_pictureTooLarge = true;
            return;
        }
        m_picture.data += static_cast<char>(m_pictureHalfByte << 4 | value);
        ++m_pictureBytes;
        m_pictureHalfByte = -1;
        return;
    }
    if (token.kind != Token::Word)
        return;
    const std::string_view word = token.word;
    const int32_t value = token.parameter;
    if (word == "pngblip")
        m_picture.kind = RTF_PICTURE_PNG;
    else if (word == "jpegblip")
        m_picture.kind = RTF_PICTURE_JPEG;
    else if (word == "emfblip" || word == "wmetafile" || word == "macpict" || word == "dibitmap" ||
             word == "wbitmap" || word == "pmmetafile")
        m_picture.kind = 0;
    else if (word == "picwgoal")
        m_picture.width = std::max(value, 0);
    else if (word == "pichgoal")
        m_picture.height = std::max(value, 0);
    else if (word == "picscalex")
        m_picture.scaleX = std::clamp(value, 1, 1000);
    else if (word == "picscaley")
        m_picture.scaleY = std::clamp(value, 1, 1000);
}

void CRtfReader::HandleBinary(const Token& token) {
    // Binary data of the length given, counted against the data that is really there: nothing
    // is set aside for it in advance. Wherever it stands it is read past, so that its bytes are
    // never taken for braces or control words.
    FlushText();
    // A negative length counts as 0. The one space after the number was already taken by
    // NextToken, so the data begins at the very next byte.
    const int64_t count = std::max(token.parameter, 0);
    // In an ignored group State() belongs to an outer group, whose picture must not receive these
    // bytes.
    const bool picture =
        m_ignoredGroups == 0 && m_skipCount == 0 && State().destination == Destination::Picture;
    if (picture && !m_pictureTooLarge && m_pictureBytes + count <= RTF_PICTURE_LIMIT) {
        // Charges the bytes really read, which may be fewer than the count asked for.
        m_pictureBytes +=
            static_cast<int64_t>(m_input.Take(static_cast<size_t>(count), &m_picture.data));
    } else {
        if (picture)
            m_pictureTooLarge = true;
        m_input.Take(static_cast<size_t>(count), nullptr);
    }
    // The word and its data together stand for one fallback character.
    if (m_skipCount > 0)
        --m_skipCount;
    m_groupFresh = false;
}

bool CRtfReader::HandleOutsideText(const Token& token) {
    switch (State().destination) {
    case Destination::Skip:
        return true;
    case Destination::FontTable:
        HandleFontTable(token);
        return true;
    case Destination::ColorTable:
        HandleColorTable(token);
        return true;
    case Destination::Picture:
        HandlePicture(token);
        return true;
    default:
        return false;
    }
}

// Tries the word as a destination, then as part of a table or picture, and only then as formatting
// or text. The first step must precede the others, because it can change where the group's content
// goes.
void CRtfReader::HandleWord(const Token& token) {
    const std::string_view word = token.word;
    if (m_groupFresh && HandleDestinationWord(token)) {
        m_groupFresh = false;
        return;
    }
    m_groupFresh = false;
    if (HandleOutsideText(token))
        return;
    // Text before a word is in the format and code page it had before the word.
    FlushText();
    // Document-wide settings may stand anywhere before the text.
    if (word == "ansi") {
        m_documentCodePage = 1252;
    } else if (word == "mac") {
        m_documentCodePage = 10000;
    } else if (word == "pc") {
        m_documentCodePage = 437;
    } else if (word == "pca") {
        m_documentCodePage = 850;
    } else if (word == "ansicpg") {
        m_documentCodePage = token.parameter > 0 ? token.parameter : 1252;
    } else if (word == "deff") {
        m_defaultFont = token.parameter;
        State().fontNumber = token.parameter;
    } else if (word == "u") {
        const uint32_t unit =
            static_cast<uint32_t>(token.parameter < 0 ? token.parameter + 65536 : token.parameter) &
            0xFFFF;
        m_skipCount = State().fallback;
        // A character past the basic plane comes as two \u, its surrogates; a surrogate
        // without its partner is U+FFFD.
        const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
        // Example: 0xD83D and 0xDE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
        if (m_highSurrogate != 0 && low) {
            AppendCodePoint(0x10000 + ((m_highSurrogate - 0xD800) << 10) + (unit - 0xDC00));
            m_highSurrogate = 0;
            return;
        }
        if (m_highSurrogate != 0) {
            AppendCodePoint(kReplacement);
            m_highSurrogate = 0;
        }
        if (unit >= 0xD800 && unit <= 0xDBFF)
            m_highSurrogate = unit;
        else
            AppendCodePoint(unit);
        return;
    } else if (!HandleCharWord(token) && !HandleParaWord(token)) {
        struct Special {
            const char* word;
            uint32_t codePoint;
        };
        // Words that stand for a single character; tab and line become the '\t' and '\n' that
        // RtfRun uses inside a paragraph.
        static const Special kSpecials[] = {
            {"tab", '\t'},         {"line", '\n'},      {"emdash", 0x2014},  {"endash", 0x2013},
            {"bullet", 0x2022},    {"lquote", 0x2018},  {"rquote", 0x2019},  {"ldblquote", 0x201C},
            {"rdblquote", 0x201D}, {"emspace", 0x2003}, {"enspace", 0x2002}, {"qmspace", 0x2005},
            {"zwj", 0x200D},       {"zwnj", 0x200C},    {"ltrmark", 0x200E}, {"rtlmark", 0x200F},
        };
        for (const Special& special : kSpecials)
            if (word == special.word) {
                AppendCodePoint(special.codePoint);
                return;
            }
        // \nestcell and \nestrow only end a paragraph, so the text of an inner table becomes
        // paragraphs of the outer cell. Edges past 64 are not stored, and EndRow gives such cells
        // the one-inch width.
        if (word == "par" || word == "sect" || word == "page" || word == "nestcell" ||
            word == "nestrow")
            EndParagraph();
        else if (word == "cell")
            EndCell();
        else if (word == "row")
            EndRow();
        else if (word == "trowd")
            m_cellEdges.clear();
        else if (word == "cellx" && m_cellEdges.size() < 64)
            m_cellEdges.push_back(token.parameter);
    }
}

void CRtfReader::HandleRun(const Token& token) {
    const uint8_t* bytes = token.run;
    size_t length = token.runLength;
    // Fallback characters are counted in bytes here: with 1 to skip, "?abc" leaves "abc". A run
    // skipped whole ends the call with the group still fresh.
    const size_t skipped = std::min<size_t>(length, static_cast<size_t>(m_skipCount));
    m_skipCount -= static_cast<int32_t>(skipped);
    bytes += skipped;
    length -= skipped;
    if (length == 0)
        return;
    const Destination destination = State().destination;
    if (destination == Destination::Skip) {
        m_groupFresh = false;
        return;
    }
    if (destination == Destination::Text) {
        m_groupFresh = false;
        if (m_highSurrogate != 0) {
            m_highSurrogate = 0;
            AppendCodePoint(kReplacement);
        }
        m_pendingBytes.append(reinterpret_cast<const char*>(bytes), length);
        // A long stretch of plain text is taken in as it comes, not held back whole.
        if (m_pendingBytes.size() >= kReadPiece)
            FlushText(false);
        return;
    }
    // Font names, colours and hex digits are handled byte by byte, so the run goes through Handle
    // again as single Text tokens. The loop stops once a budget is used up.
    Token single;
    single.kind = Token::Text;
    for (size_t i = 0; i < length && !m_full; ++i) {
        single.byte = bytes[i];
        Handle(single);
    }
}

void CRtfReader::Handle(const Token& token) {
    // Comes before all else, even in ignored groups and while skipping: the bytes after \bin may
    // look like braces and would upset the group count.
    if (token.kind == Token::Word && std::strcmp(token.word, "bin") == 0) {
        HandleBinary(token);
        return;
    }
    if (token.kind == Token::GroupOpen) {
        OpenGroup();
        return;
    }
    if (token.kind == Token::GroupClose) {
        CloseGroup();
        return;
    }
    // Braces were dealt with above, because they must be counted even inside ignored groups.
    if (m_ignoredGroups > 0)
        return;
    if (token.kind == Token::Run) {
        HandleRun(token);
        return;
    }
    // The characters that stand in for a \u character in readers without Unicode.
    if (m_skipCount > 0) {
        --m_skipCount;
        return;
    }
    if (token.kind == Token::Word) {
        HandleWord(token);
        return;
    }
    // Line ends in the file are neither text nor anything else: a group's first word after one
    // still names the group's destination, and "\*" before one still marks it.
    if (token.kind == Token::Text && (token.byte == '\r' || token.byte == '\n' || token.byte == 0))
        return;
    if (token.kind == Token::Symbol && token.byte == '*') {
        // The mark counts only as the first thing in a group. m_groupFresh is left set, so the
        // word after it can still name the destination.
        m_starOpen = m_groupFresh;
        return;
    }
    m_groupFresh = false;
    if (HandleOutsideText(token))
        return;
    // Other text came instead of the second half, so the first half alone becomes U+FFFD, before
    // that text.
    if (m_highSurrogate != 0) {
        m_highSurrogate = 0;
        AppendCodePoint(kReplacement);
    }
    if (token.kind == Token::HexByte) {
        // Hex bytes wait together with plain ones, since a multibyte character may be spread over
        // several tokens.
        m_pendingBytes += static_cast<char>(token.byte);
        return;
    }
    if (token.kind == Token::Symbol) {
        switch (token.byte) {
        case '\\':
        case '{':
        case '}':
            m_pendingBytes += static_cast<char>(token.byte);
            return;
        case '~':
            AppendCodePoint(0xA0);
            return;
        case '_':
            AppendCodePoint(0x2011);
            return;
        // A backslash before a line end means \par. If it is CR LF, the LF then comes as a Text
        // token and is ignored, so only one paragraph ends.
        case '\r':
        case '\n':
            EndParagraph();
            return;
        case '\t':
            AppendCodePoint('\t');
            return;
        default:
            return; // \- (an optional hyphen), \: and the unknown ones show nothing
        }
    }
    // Text: a tab is one.
    if (token.byte == '\t') {
        AppendCodePoint('\t');
        return;
    }
    m_pendingBytes += static_cast<char>(token.byte);
    // A long stretch of plain text is taken in as it comes, not held back whole.
    if (m_pendingBytes.size() >= kReadPiece)
        FlushText(false);
}

// Returns 0 for a document cut at a budget as well as for a whole one; truncated tells them apart.
// A read error is returned only after the text read up to it has been stored.
DWORD CRtfReader::Read() {
    if (!m_input.Allocate())
        return ERROR_NOT_ENOUGH_MEMORY;
    // The data must begin with "{\rtf" (white space before it is allowed); the version number
    // that follows is not looked at.
    int c;
    do
        c = m_input.Next();
    while (c == ' ' || c == '\r' || c == '\n' || c == '\t');
    Token token;
    if (c != '{' || !NextToken(token) || token.kind != Token::Word ||
        std::strcmp(token.word, "rtf") != 0)
        return m_input.Error() != 0 ? m_input.Error() : ERR_RTF_FORMAT;
    // The opening brace was taken by hand above, so the state of the document's group is made
    // here.
    m_states.emplace_back();
    while (!m_full && NextToken(token)) {
        // Data after the closing brace is not read. Leaving here also means the last state is
        // never popped, and the steps after the loop can still use it.
        if (token.kind == Token::GroupClose && m_ignoredGroups == 0 && m_states.size() == 1)
            break; // the document's own group ends the document
        Handle(token);
    }
    FlushText();
    if (m_full) {
        // What was read stays, the paragraph being read included.
        m_doc->truncated = true;
        // Stored directly, because EndParagraph would be refused now that m_full is set.
        if (!m_paragraph.runs.empty()) {
            m_doc->blocks.push_back(
                RtfBlock{false, static_cast<int32_t>(m_doc->paragraphs.size())});
            m_doc->paragraphs.push_back(std::move(m_paragraph));
        }
        return 0;
    }
    // A document cut short ends its open row and paragraph.
    if (!m_rowCells.empty() || !m_cellParagraphs.empty() ||
        (State().inTable && !m_paragraph.runs.empty()))
        EndRow();
    // EndRow takes the open paragraph into its last cell, so this is left for text outside a
    // table.
    if (!m_paragraph.runs.empty())
        EndParagraph();
    return m_input.Error();
}

} // namespace

// The arguments are checked before the document is cleared, so a refused call leaves it as it was.
// Data that is not RTF leaves it empty.
DWORD ReadRtf(CByteStream* stream, RtfDocument* doc) {
    if (stream == nullptr || doc == nullptr || !stream->IsOpen() || stream->access != GENERIC_READ)
        return ERROR_INVALID_PARAMETER;
    return CatchNoMemory(ERROR_NOT_ENOUGH_MEMORY, [&]() -> DWORD {
        *doc = RtfDocument{};
        CRtfReader reader(stream, doc);
        return reader.Read();
    });
}
