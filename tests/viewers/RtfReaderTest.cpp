/*
 * Feeds RTF documents, mostly short literals, to ReadRtf through in-memory streams and compares
 * the resulting RtfDocument and return code with expected ones. Most tests go through ReadText and
 * then look at PlainText for the text as a whole, or index into paragraphs, runs, tables and
 * pictures for the details. CFailingStream stands between ReadRtf and its data to make a read fail
 * part of the way. The last test writes its fixtures to files as well, so that the unrtf tool
 * reads the same bytes and both results can be compared character by character.
 */
#include "viewers/RtfReader.h"
#include "core/FileByteStream.h"
#include "core/MemoryByteStream.h"
#include "platform/win32/Win32.h"
#include "tests/support/OracleTools.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {
namespace rtf_reader_test {

// Returns ReadRtf's code, 0 on success. The stream is opened with GENERIC_READ alone because
// ReadRtf refuses one that may also be written to, and the const_cast only suits Attach's
// parameter.
DWORD ReadText(const std::string& rtf, RtfDocument* doc) {
    CMemoryByteStream stream;
    stream.Attach(const_cast<char*>(rtf.data()), static_cast<int64_t>(rtf.size()), GENERIC_READ, 0);
    return ReadRtf(&stream, doc);
}

// The paragraphs' text, one line each.
std::string PlainText(const RtfDocument& doc) {
    // Walks doc.paragraphs and not doc.tables, so text in table cells is left out; the Tables test
    // relies on that. The end mark is "|", because a run's text may itself hold "\n" from \line.
    // An empty paragraph gives a lone "|".
    std::string text;
    for (const RtfParagraph& paragraph : doc.paragraphs) {
        for (const RtfRun& run : paragraph.runs)
            text += run.picture >= 0 ? "[picture]" : run.text;
        text += "|";
    }
    return text;
}

// Two digits per byte, the high half first: 0x89 gives 8 and 9. Without the casts a byte from 0x80
// up could be a negative char and index before the digits.
std::string Hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (size_t i = 0; i < bytes.size(); ++i) {
        hex += digits[static_cast<uint8_t>(bytes[i]) >> 4];
        hex += digits[static_cast<uint8_t>(bytes[i]) & 15];
        // A line end after 40 bytes, that is 80 digits, first at i = 39. The reader therefore has
        // to pass over line ends inside picture data.
        if (i % 40 == 39)
            hex += "\r\n";
    }
    return hex;
}

TEST(ReadRtf, FormatsFontsColoursAndParagraphs) {
    const std::string rtf =
        "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss Arial;}{\\f1\\froman\\fcharset0 Times New "
        "Roman;}}\n"
        "{\\colortbl ;\\red255\\green0\\blue0;\\red0\\green0\\blue255;}\n"
        "\\pard\\qc\\sb120\\sa60\\fs28 Hello \\b bold\\b0  and \\cf1 red\\cf0 .\\par\n"
        "\\pard\\qr\\li720\\fi-360\\tqr\\tx2880\\tx4320 \\f1\\i It\\i0\\tab {\\ul under\\strike "
        "both}\\tab\\super 2\\nosupersub\\line x\\par\n"
        "\\pard\\qj{\\cb2\\highlight2 back}\\par}";
    RtfDocument doc;
    ASSERT_EQ(ReadText(rtf, &doc), 0u);
    ASSERT_EQ(doc.fonts.size(), 2u);
    EXPECT_EQ(doc.fonts[1].name, "Times New Roman");
    EXPECT_EQ(doc.fonts[1].family, 1);
    // The colour table's first entry is empty, just ";", and still counts: it becomes the
    // automatic colour 0, which makes red 1 and blue 2. Dropping it would shift what \cf1 picks.
    ASSERT_EQ(doc.colors.size(), 3u);
    EXPECT_TRUE(doc.colors[0].automatic);
    EXPECT_EQ(doc.colors[1].red, 255);
    EXPECT_EQ(doc.colors[2].blue, 255);
    // The first space after a control word belongs to the word, so "\b0  and" gives " and". The
    // line ends after \par give no text, and \line stays inside its paragraph as "\n".
    EXPECT_EQ(PlainText(doc), "Hello bold and red.|It\tunderboth\t2\nx|back|");
    ASSERT_EQ(doc.paragraphs.size(), 3u);
    ASSERT_EQ(doc.blocks.size(), 3u);

    const RtfParagraph& first = doc.paragraphs[0];
    EXPECT_EQ(first.format.alignment, RTF_ALIGN_CENTER);
    EXPECT_EQ(first.format.spaceBefore, 120);
    EXPECT_EQ(first.format.spaceAfter, 60);
    // The runs are "Hello ", "bold", " and ", "red" and ".": a run ends where the character format
    // changes.
    ASSERT_EQ(first.runs.size(), 5u);
    EXPECT_EQ(first.runs[1].text, "bold");
    EXPECT_TRUE(first.runs[1].format.bold);
    EXPECT_EQ(first.runs[1].format.halfPoints, 28);
    // No \f comes before this text, so the font is the one that \deff0 names.
    EXPECT_EQ(first.runs[1].format.font, 0);
    EXPECT_EQ(first.runs[3].text, "red");
    EXPECT_EQ(first.runs[3].format.color, 1);
    EXPECT_FALSE(first.runs[4].format.bold);

    const RtfParagraph& second = doc.paragraphs[1];
    EXPECT_EQ(second.format.alignment, RTF_ALIGN_RIGHT);
    EXPECT_EQ(second.format.leftIndent, 720);
    EXPECT_EQ(second.format.firstIndent, -360);
    // \tqr holds for the next \tx alone: 2880 is a right tab and 4320 is a left one again.
    EXPECT_EQ(second.format.tabs,
              (std::vector<RtfTab>{{2880, RTF_TAB_RIGHT}, {4320, RTF_TAB_LEFT}}));
    // The runs here are "It", a tab, "under", "both", a tab, "2" and "\nx". The group around
    // "under" and "both" ends their underline and strike at its brace, so the tab after it is a
    // run of its own and "2" has index 5.
    EXPECT_EQ(second.runs[0].format.font, 1);
    EXPECT_TRUE(second.runs[0].format.italic);
    EXPECT_TRUE(second.runs[2].format.underline);
    EXPECT_FALSE(second.runs[2].format.strike);
    EXPECT_TRUE(second.runs[3].format.strike);
    EXPECT_EQ(second.runs[5].format.baseline, 1);
    EXPECT_EQ(doc.paragraphs[2].format.alignment, RTF_ALIGN_JUSTIFY);
    EXPECT_EQ(doc.paragraphs[2].runs[0].format.background, 2);
    EXPECT_FALSE(doc.truncated);
}

TEST(ReadRtf, CodePagesUnicodeAndFields) {
    struct Case {
        const char* name;
        std::string rtf;
        std::string text;
    };
    const Case cases[] = {
        {"ansi code page", "{\\rtf1\\ansi\\ansicpg1252 caf\\'e9 \\'80}",
         "caf\xC3\xA9 \xE2\x82\xAC|"},
        {"cyrillic code page", "{\\rtf1\\ansi\\ansicpg1251 \\'cf\\'f0\\'e8}",
         "\xD0\x9F\xD1\x80\xD0\xB8|"},
        {"font charset",
         "{\\rtf1\\ansi{\\fonttbl{\\f0\\fcharset204 X;}{\\f1\\fcharset128 MS "
         "\\'82\\'6c\\'82\\'72;}}\\f0\\'e0\\f1\\'82\\'a0}",
         "\xD0\xB0\xE3\x81\x82|"},
        {"mac", "{\\rtf1\\mac \\'8e}", "\xC3\xA9|"},
        {"unicode with fallback", "{\\rtf1 a\\u8364?b\\uc2\\u8364\\'80\\'81c\\uc0\\u8364 d}",
         "a\xE2\x82\xAC"
         "b\xE2\x82\xAC"
         "c\xE2\x82\xAC"
         "d|"},
        {"negative and surrogates", "{\\rtf1 \\u-3913?\\u-10179?\\u-8704?\\u-10179?x}",
         "\xEF\x82\xB7\xF0\x9F\x98\x80\xEF\xBF\xBDx|"},
        {"fallback ends at a group", "{\\rtf1\\uc3 {\\u233}xy}", "\xC3\xA9xy|"},
        {"field as its result",
         "{\\rtf1 see {\\field{\\*\\fldinst HYPERLINK \"http://example.org\"}{\\fldrslt "
         "{\\ul here}}} now}",
         "see here now|"},
        {"skipped destinations",
         "{\\rtf1{\\info{\\title T}}{\\*\\generator G;}{\\stylesheet{\\s0 Normal;}}{\\header H}"
         "{\\*\\unknown U}a{\\*\\bkmkstart m}b\\v hidden\\v0 c}",
         "abc|"},
        {"escapes and specials", "{\\rtf1 \\{\\}\\\\\\~\\emdash\\lquote\\rquote\\-x\\_\r\ny}",
         "{}\\\xC2\xA0\xE2\x80\x94\xE2\x80\x98\xE2\x80\x99x\xE2\x80\x91y|"},
        {"line ends in the file are no text", "{\\rtf1 a\r\nb\\\r\nc}", "ab|c|"},
    };
    for (const Case& c : cases) {
        RtfDocument doc;
        // EXPECT, not ASSERT, so that one failing case does not hide those after it.
        EXPECT_EQ(ReadText(c.rtf, &doc), 0u) << c.name;
        EXPECT_EQ(PlainText(doc), c.text) << c.name;
    }
}

TEST(ReadRtf, Tables) {
    const std::string rtf =
        "{\\rtf1 before\\par"
        "\\trowd\\cellx1000\\cellx2500\\intbl A\\cell {\\b B}\\par B2\\cell\\row"
        "\\trowd\\cellx1000\\cellx2500\\intbl C\\cell\\cell\\row"
        "\\pard after\\par"
        "\\trowd\\cellx500\\intbl D\\cell\\row}";
    RtfDocument doc;
    ASSERT_EQ(ReadText(rtf, &doc), 0u);
    // Blocks hold paragraphs and tables in document order: "before", the two-row table, "after",
    // the one-row table. Rows that follow each other join one table, and the paragraph between
    // them starts a new one.
    ASSERT_EQ(doc.blocks.size(), 4u);
    EXPECT_FALSE(doc.blocks[0].isTable);
    EXPECT_TRUE(doc.blocks[1].isTable);
    EXPECT_FALSE(doc.blocks[2].isTable);
    EXPECT_TRUE(doc.blocks[3].isTable);
    ASSERT_EQ(doc.tables.size(), 2u);
    const RtfTable& table = doc.tables[0];
    ASSERT_EQ(table.rows.size(), 2u);
    ASSERT_EQ(table.rows[0].cells.size(), 2u);
    EXPECT_EQ(table.rows[0].cells[0].rightEdge, 1000);
    EXPECT_EQ(table.rows[0].cells[1].rightEdge, 2500);
    EXPECT_EQ(table.rows[0].cells[0].paragraphs[0].runs[0].text, "A");
    // \par inside a cell ends a paragraph but not the cell, so "B" and "B2" share the second cell.
    ASSERT_EQ(table.rows[0].cells[1].paragraphs.size(), 2u);
    EXPECT_TRUE(table.rows[0].cells[1].paragraphs[0].runs[0].format.bold);
    EXPECT_EQ(table.rows[0].cells[1].paragraphs[1].runs[0].text, "B2");
    ASSERT_EQ(table.rows[1].cells.size(), 2u);
    // \cell with nothing before it still makes a cell, and that cell has one paragraph without
    // runs, so paragraphs[0] exists.
    EXPECT_TRUE(table.rows[1].cells[1].paragraphs[0].runs.empty());
    EXPECT_EQ(PlainText(doc), "before|after|");
    EXPECT_EQ(doc.tables[1].rows[0].cells[0].rightEdge, 500);

    // A cell past the row's last \cellx is an inch wider than the one before, at most INT_MAX.
    ASSERT_EQ(ReadText("{\\rtf1\\trowd\\cellx2147483000\\intbl a\\cell b\\cell\\row}", &doc), 0u);
    ASSERT_EQ(doc.tables[0].rows[0].cells.size(), 2u);
    // An inch is 1440 twips: 2147483000 + 1440 = 2147484440 is past INT32_MAX (2147483647), so the
    // edge is held there instead of wrapping to a negative number.
    EXPECT_EQ(doc.tables[0].rows[0].cells[1].rightEdge, INT32_MAX);
}

TEST(ReadRtf, PngAndJpegPictures) {
    const std::string png = UniqueTestPath(".png");
    const std::string jpeg = UniqueTestPath(".jpg");
    RunToolChecked({tool::kConvert, "-size", "3x2", "xc:red", png});
    RunToolChecked({tool::kConvert, "-size", "8x8", "gradient:", jpeg});
    // Goes no further after a failed check, since the pictures below would be built from files
    // that may not exist.
    ASSERT_FALSE(HasFailure());
    std::string pngBytes, jpegBytes;
    ASSERT_TRUE(ReadWholeFile(png, pngBytes));
    ASSERT_TRUE(ReadWholeFile(jpeg, jpegBytes));
    // The PNG comes as hex digits and the JPEG as raw bytes after \bin, whose count is followed by
    // one space; braces and backslashes among those bytes are data. The \nonshppict copy is passed
    // over, or the first picture would show twice. The last two pictures, a \pngblip whose bytes
    // are no PNG and an \emfblip, leave nothing between "c" and "d".
    const std::string rtf =
        "{\\rtf1 a{\\*\\shppict{\\pict{\\*\\picprop{\\sp{\\sn x}{\\sv 1}}}\\picw3\\pich2"
        "\\picwgoal45\\pichgoal30\\pngblip\r\n" +
        Hex(pngBytes) +
        "}}{\\nonshppict{\\pict\\wmetafile8 0102}}b{\\pict\\jpegblip\\picscalex50\\bin" +
        std::to_string(jpegBytes.size()) + " " + jpegBytes +
        "}c{\\pict\\pngblip 0102}{\\pict\\emfblip 0102}d}";
    RtfDocument doc;
    ASSERT_EQ(ReadText(rtf, &doc), 0u);
    EXPECT_EQ(PlainText(doc), "a[picture]b[picture]cd|");
    ASSERT_EQ(doc.pictures.size(), 2u);
    EXPECT_EQ(doc.pictures[0].kind, RTF_PICTURE_PNG);
    // Compared inside EXPECT_TRUE so that a mismatch does not print the binary data.
    EXPECT_TRUE(doc.pictures[0].data == pngBytes);
    // The size is that of \picwgoal and \pichgoal, not the 3 by 2 of \picw and \pich.
    EXPECT_EQ(doc.pictures[0].width, 45);
    EXPECT_EQ(doc.pictures[0].height, 30);
    EXPECT_EQ(doc.pictures[1].kind, RTF_PICTURE_JPEG);
    EXPECT_TRUE(doc.pictures[1].data == jpegBytes);
    EXPECT_EQ(doc.pictures[1].scaleX, 50);
}

TEST(ReadRtf, HostileInput) {
    // One document serves all the calls below, so these checks also need ReadRtf to replace what
    // an earlier call left in it.
    RtfDocument doc;
    // Far more nesting than the limit: the deep text is read past, the rest shows.
    std::string deep = "{\\rtf1 a";
    for (int i = 0; i < 100000; ++i)
        deep += "{";
    deep += "deep";
    // As many closing braces as opening ones: the reader has to count the groups it passes over,
    // or "b" would not be back at the outer level.
    for (int i = 0; i < 100000; ++i)
        deep += "}";
    deep += "b}";
    ASSERT_EQ(ReadText(deep, &doc), 0u);
    EXPECT_EQ(PlainText(doc), "ab|");

    // \bin with a length far past the data takes what is there, sets nothing aside for the rest.
    ASSERT_EQ(ReadText("{\\rtf1 x{\\pict\\pngblip\\bin2000000000 \x89PNG", &doc), 0u);
    // Four bytes of a PNG signature are no picture, so no run stands for them, and the missing
    // closing braces are no error.
    EXPECT_EQ(PlainText(doc), "x|");
    ASSERT_EQ(ReadText("{\\rtf1 x\\bin4 }}{{y}", &doc), 0u);
    // The four bytes "}}{{" belong to \bin and are skipped by count. Read as braces, they would
    // have ended the document before "y".
    EXPECT_EQ(PlainText(doc), "xy|");

    // A huge \uc is bounded; cut-off documents end their paragraph; not RTF at all.
    ASSERT_EQ(ReadText("{\\rtf1\\uc2147483647\\u233 abcdefghijklmnopqrstuvwxyz", &doc), 0u);
    EXPECT_EQ(PlainText(doc), "\xC3\xA9qrstuvwxyz|");
    ASSERT_EQ(ReadText("{\\rtf1\\trowd\\cellx100\\intbl cut", &doc), 0u);
    // The input ends before \cell and \row, yet the row begun so far is kept as a table.
    ASSERT_EQ(doc.tables.size(), 1u);
    EXPECT_EQ(ReadText("{\\rtx1 a}", &doc), ERR_RTF_FORMAT);
    EXPECT_EQ(ReadText("plain text", &doc), ERR_RTF_FORMAT);
    EXPECT_EQ(ReadText("", &doc), ERR_RTF_FORMAT);
    EXPECT_EQ(ReadRtf(nullptr, &doc), ERROR_INVALID_PARAMETER);

    // Only a stream opened for reading alone is taken, as the view's loading asks.
    std::string rtf = "{\\rtf1 a}";
    CMemoryByteStream readWrite;
    readWrite.Attach(rtf.data(), static_cast<int64_t>(rtf.size()), GENERIC_READ | GENERIC_WRITE, 0);
    EXPECT_EQ(ReadRtf(&readWrite, &doc), ERROR_INVALID_PARAMETER);
    // Never attached to any data, so it is not open for reading.
    CMemoryByteStream closed;
    EXPECT_EQ(ReadRtf(&closed, &doc), ERROR_INVALID_PARAMETER);
}

TEST(ReadRtf, TextLimitAndItemLimit) {
    RtfDocument doc;
    std::string big = "{\\rtf1 ";
    big.append(RTF_TEXT_LIMIT + 100, 'a');
    big += "\\par tail}";
    ASSERT_EQ(ReadText(big, &doc), 0u);
    EXPECT_TRUE(doc.truncated);
    EXPECT_EQ(doc.characters, RTF_TEXT_LIMIT);
    // Reading stops at the limit, so the \par and "tail" behind it make no second paragraph.
    ASSERT_EQ(doc.paragraphs.size(), 1u);
    EXPECT_EQ(doc.paragraphs[0].runs[0].text.size(), static_cast<size_t>(RTF_TEXT_LIMIT));

    // A format change at every character would make a run of each: the runs are bounded.
    std::string runs = "{\\rtf1 ";
    // Odd steps turn bold on and even ones off, so no two neighbouring characters can share a run.
    for (int i = 0; i < 1100000; ++i)
        runs += i % 2 ? "\\b x" : "\\b0 x";
    runs += "}";
    ASSERT_EQ(ReadText(runs, &doc), 0u);
    EXPECT_TRUE(doc.truncated);
    EXPECT_LE(static_cast<int64_t>(doc.paragraphs[0].runs.size()), RTF_ITEM_LIMIT);
}

// A stream whose reads fail after some bytes, as a disk that stops answering.
class CFailingStream : public CMemoryByteStream {
public:
    // goodBytes is how many bytes may be read in total before the fault.
    explicit CFailingStream(size_t goodBytes) : m_good(goodBytes) {}
    uint32_t Read(void* buffer, uint32_t count) override {
        // Also keeps the subtraction below from wrapping round, as m_good is then larger than
        // m_given.
        if (m_given >= m_good) {
            error = ERROR_READ_FAULT;
            return 0;
        }
        // The minimum is at most count, so it fits 32 bits. With 100000 good bytes, a read of
        // 65536 is given in full and a second one is cut to 34464.
        const uint32_t allowed = static_cast<uint32_t>(std::min<size_t>(count, m_good - m_given));
        const uint32_t got = CMemoryByteStream::Read(buffer, allowed);
        m_given += got;
        // A read cut by the limit returns its bytes and sets the error at once. When the base
        // class gives less than allowed, the data itself has ended, and that is no fault.
        if (got == allowed && allowed < count)
            error = ERROR_READ_FAULT;
        return got;
    }

private:
    size_t m_good;
    // Counts the bytes handed out, not those asked for.
    size_t m_given = 0;
};

TEST(ReadRtf, ReadErrorKeepsWhatCameBefore) {
    std::string rtf = "{\\rtf1 first\\par ";
    rtf.append(200000, 'x');
    rtf += "\\par last}";
    // The fault falls among the 200000 x's, well after the first paragraph has ended.
    CFailingStream stream(100000);
    stream.Attach(rtf.data(), static_cast<int64_t>(rtf.size()), GENERIC_READ, 0);
    RtfDocument doc;
    // The stream's own error comes back, unlike for a document that is merely cut off, which gives
    // 0.
    EXPECT_EQ(ReadRtf(&stream, &doc), ERROR_READ_FAULT);
    ASSERT_GE(doc.paragraphs.size(), 1u);
    EXPECT_EQ(doc.paragraphs[0].runs[0].text, "first");
}

// unrtf, a second reader, sees the same text, bold and colours. Its HTML is turned into one line
// per visible character: the character, 1 when bold, and its colour.
std::vector<std::string> UnrtfCharacters(const std::string& path) {
    // Bold is counted, so nested tags work. A font tag without a colour is pushed as None, which
    // keeps the pops in step, and the innermost colour that is set wins, else black. Blanks are
    // left out because HTML does not keep them as they were.
    const std::string script = "import html.parser, sys\n"
                               "class P(html.parser.HTMLParser):\n"
                               "  def __init__(s):\n"
                               "    super().__init__(); s.bold = 0; s.fonts = []\n"
                               "  def handle_starttag(s, tag, attrs):\n"
                               "    if tag == 'b': s.bold += 1\n"
                               "    if tag == 'font': s.fonts.append(dict(attrs).get('color'))\n"
                               "  def handle_endtag(s, tag):\n"
                               "    if tag == 'b': s.bold -= 1\n"
                               "    if tag == 'font' and s.fonts: s.fonts.pop()\n"
                               "  def handle_data(s, data):\n"
                               "    colors = [c for c in s.fonts if c]\n"
                               "    color = colors[-1] if colors else '#000000'\n"
                               "    for ch in data:\n"
                               "      if not ch.isspace(): print(ch, 1 if s.bold else 0, color)\n"
                               "p = P(); p.feed(sys.stdin.read().split('<body>', 1)[1])\n";
    const std::string scriptPath = UniqueTestPath(".py");
    // EXPECT is used throughout because gtest's ASSERT needs a function that returns void.
    EXPECT_TRUE(WriteWholeFile(scriptPath, script));
    const std::string html = RunToolChecked({"unrtf", "--html", path});
    const ToolRun parsed =
        RunProgram({"/usr/bin/python3", scriptPath}, ErrorOutput::Separate, html);
    EXPECT_TRUE(parsed.Succeeded()) << parsed.Describe();
    const std::string& out = parsed.out;
    std::vector<std::string> lines;
    std::istringstream stream(out);
    std::string line;
    while (std::getline(stream, line))
        lines.push_back(line);
    return lines;
}

// Builds the same lines as the script: a bold red "r" is "r 1 #ff0000".
std::vector<std::string> OurCharacters(const RtfDocument& doc) {
    std::vector<std::string> lines;
    for (const RtfParagraph& paragraph : doc.paragraphs)
        for (const RtfRun& run : paragraph.runs) {
            char color[16] = "#000000";
            // Automatic, or no colour table at all, counts as black, the script's default. With a
            // table, the run's colour must be an index within it.
            if (!doc.colors.empty() && !doc.colors[run.format.color].automatic) {
                const RtfColor& c = doc.colors[run.format.color];
                std::snprintf(color, sizeof color, "#%02x%02x%02x", c.red, c.green, c.blue);
            }
            for (size_t i = 0; i < run.text.size(); ++i) {
                const uint8_t byte = static_cast<uint8_t>(run.text[i]);
                if (byte == ' ' || byte == '\t' || byte == '\n')
                    continue;
                // The first byte tells the length of the UTF-8 sequence: 0xC3 gives 2, 0xE2 gives
                // 3, 0xF0 gives 4. This needs i to stand at the start of a character.
                size_t length = byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
                lines.push_back(run.text.substr(i, length) + " " + (run.format.bold ? "1" : "0") +
                                " " + color);
                // The loop adds the last step: for the two bytes of "é" at 3 and 4, i becomes 4
                // here and 5 at the next turn.
                i += length - 1;
            }
        }
    return lines;
}

TEST(ReadRtf, AgreesWithUnrtfOnTextBoldAndColour) {
    // Writers break lines anywhere between tokens, also right after a group's "{" or its "\*":
    // the group's first word still decides what it is, so none of these shows its destination.
    const std::string fixtures[] = {
        "{\\rtf1\\ansi{\\colortbl ;\\red255\\green0\\blue0;\\red0\\green128\\blue0;}\\pard Plain "
        "{\\b bold {\\cf1 red bold}} \\cf2 green\\par \\cf0 black \\b on\\b0  off\\par}",
        "{\\rtf1\\ansi\\ansicpg1252{\\fonttbl{\\f0\\fswiss Arial;}}{\\colortbl;\\red0\\green0"
        "\\blue255;}\\f0\\fs20 caf\\'e9 {\\b\\cf1 blue\\'e8s}\\par {\\i it} \\b x\\plain y\\par}",
        // document properties after a break
        "{\\rtf1\\ansi{\r\n\\info{\\title Secret}{\\author Me}{\\*\\company Firm}}Body\\par}",
        // a field's instruction behind breaks around "\*", its result shown
        "{\\rtf1\\ansi see {\\field{\r\n\\*\r\n\\fldinst HYPERLINK \"http://example.org/\"}"
        "{\\fldrslt {\\b here}}} now\\par}",
        // "\*" then a break before an unknown word, and a style sheet after a break
        "{\\rtf1\\ansi{\\*\n\\generator Writer 1.0;}{\\*\n\\unknownthing hidden}a{\n"
        "\\stylesheet{\\s0 Normal;}}b\\par}",
        // font and colour tables after breaks still give the fonts and colours
        "{\\rtf1\\ansi{\n\\fonttbl{\n\\f0 Arial;}}{\r\n\\colortbl;\\red255\\green0\\blue0;}"
        "\\f0 {\\cf1 red} black\\par}",
    };
    for (const std::string& rtf : fixtures) {
        // unrtf reads from a file and ReadRtf from memory, both given the same string.
        const std::string path = UniqueTestPath(".rtf");
        ASSERT_TRUE(WriteWholeFile(path, rtf));
        RtfDocument doc;
        ASSERT_EQ(ReadText(rtf, &doc), 0u);
        const std::vector<std::string> ours = OurCharacters(doc);
        // Two empty lists would agree without showing anything.
        EXPECT_FALSE(ours.empty());
        EXPECT_EQ(ours, UnrtfCharacters(path)) << rtf;
    }
}

} // namespace rtf_reader_test
} // namespace
