#include "viewers/TextFile.h"
#include "core/CancelToken.h"
#include "core/ErrorCodes.h"
#include "core/FileByteStream.h"
#include "core/MemoryByteStream.h"
#include "platform/win32/Win32.h"
#include "tests/support/OracleTools.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {
namespace text_file_test {

std::string FileWith(const std::string& bytes) {
    std::string path = UniqueTestPath(".txt");
    EXPECT_TRUE(WriteWholeFile(path, bytes));
    return path;
}

// LoadTextFile on a file: the code, and the text when it loaded.
DWORD Load(const std::string& path, int32_t check, std::string* text) {
    CFileByteStream stream;
    EXPECT_EQ(stream.Open(path.c_str(), GENERIC_READ), 1);
    HGLOBAL block = nullptr;
    int64_t length = -1;
    const DWORD code = LoadTextFile(&stream, &block, &length, check);
    text->clear();
    if (code == 0) {
        const char* data = static_cast<const char*>(GlobalLock(block));
        EXPECT_EQ(data[length], '\0');
        text->assign(data, static_cast<size_t>(length));
        GlobalUnlock(block);
        GlobalFree(block);
    } else {
        EXPECT_EQ(block, nullptr);
    }
    return code;
}

std::string Bytes(std::initializer_list<int> values) {
    std::string bytes;
    for (int value : values)
        bytes += static_cast<char>(value);
    return bytes;
}

TEST(LoadTextFile, MarksAndTextBytes) {
    struct Case {
        const char* name;
        std::string file;
        int32_t check;
        DWORD code;
        std::string text;
    };
    const Case cases[] = {
        // A mark decides even when what follows holds bytes that are not text bytes.
        {"utf16le", Bytes({0xFF, 0xFE, 'H', 0, 'i', 0, 0x01, 0}), 1, 0, std::string("Hi\x01")},
        {"utf16be", Bytes({0xFE, 0xFF, 0, 'H', 0, 'i', 0x20, 0xAC}), 1, 0, "Hi\xE2\x82\xAC"},
        {"utf8 mark", Bytes({0xEF, 0xBB, 0xBF, 'a', 0xC3, 0xA9}), 1, 0, "a\xC3\xA9"},
        {"mark only", Bytes({0xEF, 0xBB, 0xBF}), 1, 0, ""},
        {"odd utf16 tail dropped", Bytes({0xFF, 0xFE, 'A', 0, 'B'}), 1, 0, "A"},
        {"nul", std::string("ab\0cd", 5), 1, ERR_NOT_TEXT, ""},
        {"del", "ab\x7f", 1, ERR_NOT_TEXT, ""},
        {"ff", "ab\xff", 1, ERR_NOT_TEXT, ""},
        {"control", "ab\x1b", 1, ERR_NOT_TEXT, ""},
        {"text bytes", "line\r\n\ttab\x0b\x0c\x80\xfe", 1, 0, "line\r\n\ttab\x0b\x0c\x80\xfe"},
        // Without the check a file of the text type is taken as it is.
        {"unchecked nul", std::string("ab\0\xff", 4), 0, 0, std::string("ab\0\xff", 4)},
        {"one byte", "x", 1, 0, "x"},
        {"one bad byte", std::string("\0", 1), 1, ERR_NOT_TEXT, ""},
        {"empty", "", 1, 0, ""},
        // Stray and cut-off UTF-8 bytes become U+FFFD; whole sequences stay.
        {"utf8 strays",
         Bytes({0xEF, 0xBB, 0xBF, 0x80, 'x', 0xC0, 0xAF, 0xED, 0xA0, 0x80, 0xE2, 0x82}), 1, 0,
         "\xEF\xBF\xBDx\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"utf8 four bytes", Bytes({0xEF, 0xBB, 0xBF, 0xF0, 0x9F, 0x98, 0x80}), 1, 0,
         "\xF0\x9F\x98\x80"},
        // Surrogates: a pair is one character, a lone one U+FFFD.
        {"utf16 pair and lone", Bytes({0xFF, 0xFE, 0x3D, 0xD8, 0x00, 0xDE, 0x00, 0xDC, 0x3D, 0xD8}),
         1, 0, "\xF0\x9F\x98\x80\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    for (const Case& c : cases) {
        std::string text;
        EXPECT_EQ(Load(FileWith(c.file), c.check, &text), c.code) << c.name;
        EXPECT_EQ(text, c.text) << c.name;
    }
}

TEST(LoadTextFile, ALeadBytesPartnerIsNotTestedAlsoAcrossABlock) {
    // The system's code page (UTF-8) has no lead bytes: one of a double-byte code page stands
    // in for the test.
    g_leadByteTable[0x81] = 1;
    struct Case {
        const char* name;
        std::string file;
        DWORD code;
    };
    const std::string blockLess1(8191, 'a');
    const Case cases[] = {
        {"partner", std::string("a\x81\0b", 4), 0},
        {"partner in the next block", blockLess1 + std::string("\x81\0b", 3), 0},
        {"a lead byte last", "ab\x81", 0},
        {"a nul after the partner", std::string("a\x81xb\0", 5), ERR_NOT_TEXT},
        {"a nul after a block's partner", blockLess1 + std::string("\x81x\0", 3), ERR_NOT_TEXT},
    };
    for (const Case& c : cases) {
        std::string text;
        EXPECT_EQ(Load(FileWith(c.file), 1, &text), c.code) << c.name;
    }
    BuildLeadByteTable();
}

TEST(LoadTextFile, EncodingsMadeByIconvMatchTheirSource) {
    // Latin, Greek, CJK and a character outside the basic plane, over more than one read piece.
    std::string source;
    for (int i = 0; i < 3000; ++i)
        source += "Zeile " + std::to_string(i) +
                  " caf\xC3\xA9 \xCE\xB1\xCE\xB2 \xE6\xBC\xA2\xE5\xAD\x97 \xF0\x9F\x98\x80\r\n";
    const std::string sourcePath = FileWith(source);
    struct Case {
        const char* encoding;
        const char* mark; // the mark that iconv does not write
    };
    const Case cases[] = {{"UTF-16", ""},
                          {"UTF-16BE", "\xFE\xFF"},
                          {"UTF-16LE", "\xFF\xFE"},
                          {"UTF-8", "\xEF\xBB\xBF"}};
    for (const Case& c : cases) {
        const std::string path = UniqueTestPath(".txt");
        const std::string encoded =
            RunToolChecked({"iconv", "-f", "UTF-8", "-t", c.encoding, sourcePath});
        ASSERT_FALSE(HasFailure()) << c.encoding;
        ASSERT_TRUE(WriteWholeFile(path, c.mark + encoded));
        std::string text;
        EXPECT_EQ(Load(path, 1, &text), 0u) << c.encoding;
        EXPECT_TRUE(text == source) << c.encoding;
    }
}

TEST(LoadTextFile, TooLargeIsRefusedBeforeReading) {
    const std::string path = UniqueTestPath(".txt");
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, int64_t{5} << 30), 0); // sparse: reading it all would take long
    ::close(fd);
    CFileByteStream stream;
    ASSERT_EQ(stream.Open(path.c_str(), GENERIC_READ), 1);
    HGLOBAL block;
    int64_t length;
    EXPECT_EQ(LoadTextFile(&stream, &block, &length, 1), ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(stream.Tell(), 0);
    EXPECT_EQ(LoadTextFile(nullptr, &block, &length, 1), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(LoadTextFile(&stream, nullptr, &length, 1), ERROR_INVALID_PARAMETER);
}

TEST(LoadTextFile, FileShrunkAfterOpeningGivesTheStreamsError) {
    const std::string path = FileWith(std::string(100000, 'a'));
    CFileByteStream stream;
    ASSERT_EQ(stream.Open(path.c_str(), GENERIC_READ), 1);
    ASSERT_EQ(::truncate(path.c_str(), 1000), 0);
    HGLOBAL block = nullptr;
    int64_t length;
    EXPECT_EQ(LoadTextFile(&stream, &block, &length, 0), ERROR_HANDLE_EOF);
    EXPECT_EQ(block, nullptr);
}

TEST(RunTextTest, HeldStreamedOrADumpBySizeAndContent) {
    // Larger than the load limit by a hole at the end (sparse): only the test reads them.
    const int64_t large = TEXT_LOAD_LIMIT + 4096;
    struct Case {
        const char* name;
        std::string start;
        int64_t size; // the file's, past its start a hole of zeros
        int32_t check;
        TextVerdict verdict;
        std::string text;
    };
    const Case cases[] = {
        {"text", "hello\n", 0, 1, TextVerdict::Held, "hello\n"},
        {"a nul", std::string("ab\0", 3), 0, 1, TextVerdict::NotText, ""},
        {"typed as text", std::string("ab\0", 3), 0, 0, TextVerdict::Held, std::string("ab\0", 3)},
        {"large zeros", "abc", large, 1, TextVerdict::NotText, ""},
        {"large typed as text", "abc", large, 0, TextVerdict::Streamed, ""},
        {"large with a mark", Bytes({0xFF, 0xFE, 'a', 0}), large, 1, TextVerdict::Streamed, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = FileWith(c.start);
        if (c.size > 0)
            std::filesystem::resize_file(path, static_cast<uintmax_t>(c.size));
        CFileByteStream stream;
        ASSERT_EQ(stream.Open(path.c_str(), GENERIC_READ), 1);
        ASSERT_TRUE(stream.Seek(2, 0));
        TextTestResult result;
        ASSERT_EQ(RunTextTest(&stream, c.check, nullptr, &result), 0u);
        EXPECT_EQ(result.verdict, c.verdict);
        if (c.verdict != TextVerdict::Held) {
            // The viewer that takes the stream shows it from its first byte.
            EXPECT_EQ(stream.Tell(), 0);
            EXPECT_FALSE(result.text);
            continue;
        }
        ASSERT_TRUE(result.text);
        const char* data = static_cast<const char*>(GlobalLock(result.text.Get()));
        EXPECT_EQ(std::string(data, static_cast<size_t>(result.length)), c.text);
        GlobalUnlock(result.text.Get());
    }
}

// A file that cancels the token once it has been read a number of times: the work must stop
// before its next read, however much of the file is left.
class CCancellingStream : public CFileByteStream {
public:
    CCancellingStream(CancelToken* token, int cancelAt) : m_token(token), m_cancelAt(cancelAt) {}
    uint32_t Read(void* buffer, uint32_t count) override {
        if (++reads == m_cancelAt)
            m_token->Cancel();
        return CFileByteStream::Read(buffer, count);
    }
    int reads = 0;

private:
    CancelToken* m_token;
    int m_cancelAt;
};

TEST(RunTextTest, ACancelStopsTheTestTheReadingAndTheConversion) {
    // The first read of each is the mark's, the second the first block of the work.
    struct Case {
        const char* name;
        std::string file;
        int32_t check;
    };
    const Case cases[] = {
        {"the test of text bytes", std::string(200000, 'a'), 1},
        {"the reading of text typed as text", std::string(3 << 20, 'a'), 0},
        {"the conversion of marked text", "\xEF\xBB\xBF" + std::string(300000, 'a'), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CancelToken token;
        CCancellingStream stream(&token, 2);
        ASSERT_EQ(stream.Open(FileWith(c.file).c_str(), GENERIC_READ), 1);
        TextTestResult result;
        EXPECT_EQ(RunTextTest(&stream, c.check, &token, &result), ERR_CANCELLED);
        EXPECT_EQ(stream.reads, 2);
        EXPECT_FALSE(result.text);
    }
    // A token set before the test reads nothing at all.
    CancelToken token;
    token.Cancel();
    CCancellingStream stream(&token, 0);
    ASSERT_EQ(stream.Open(FileWith("text").c_str(), GENERIC_READ), 1);
    TextTestResult result;
    EXPECT_EQ(RunTextTest(&stream, 1, &token, &result), ERR_CANCELLED);
    EXPECT_EQ(stream.reads, 0);
}

TEST(CTextDecoder, PiecesOfAnySizeGiveTheSameText) {
    const std::string utf8 = Bytes({'a',  0xC3, 0xA9, 0xE6, 0xBC, 0xA2, 0xF0, 0x9F, 0x98, 0x80,
                                    0x80, 0xE2, 0x82, 'b',  0xF4, 0x90, 0x80, 0x80, 0xE2, 0x82});
    const std::string utf16 = Bytes(
        {'a', 0, 0x3D, 0xD8, 0x00, 0xDE, 0x3D, 0xD8, 'x', 0, 0x00, 0xDC, 0xAC, 0x20, 0x3D, 0xD8});
    for (const auto& [kind, input] :
         {std::pair{TEXT_KIND_UTF8, utf8}, {TEXT_KIND_UTF16LE, utf16}}) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(input.data());
        std::string whole(CTextDecoder::MaxOutput(input.size()), '\0');
        CTextDecoder once(kind);
        whole.resize(
            once.Convert(bytes, input.size(), true, reinterpret_cast<uint8_t*>(whole.data())));
        for (size_t piece = 1; piece <= 5; ++piece) {
            CTextDecoder decoder(kind);
            std::string text;
            for (size_t at = 0; at < input.size(); at += piece) {
                const size_t size = std::min(piece, input.size() - at);
                uint8_t out[64];
                const size_t n = decoder.Convert(bytes + at, size, at + size == input.size(), out);
                text.append(reinterpret_cast<char*>(out), n);
            }
            EXPECT_EQ(text, whole) << "kind " << kind << " piece " << piece;
        }
        // Every prefix of the output maps back to the input that produced it.
        size_t out = 0, in = 0;
        CTextDecoder mapper(kind);
        while (in < input.size()) {
            const size_t next = mapper.InputForOutput(bytes, input.size(), out + 1);
            ASSERT_GT(next, in);
            uint8_t buffer[64];
            CTextDecoder prefix(kind);
            out = prefix.Convert(bytes, next, true, buffer);
            in = next;
        }
        EXPECT_EQ(out, whole.size());
    }
}

} // namespace text_file_test
} // namespace
