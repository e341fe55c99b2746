// The rich-text view: an RTF file's text, formats, table and picture in the view and on the
// screen; a second file replacing the first; refused streams and a read error.
#include "viewers/ui/RichTextView.h"
#include "core/FileByteStream.h"
#include "platform/win32/WinError.h"
#include "platform/win32/WinFile.h"
#include "tests/support/MemoryStreams.h"
#include "tests/support/OracleTools.h"
#include "tests/support/TestSupport.h"
#include "tests/viewers/ui/DocumentViewHarness.h"

#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextTable>

#include <algorithm>
#include <string>

namespace {
namespace rich_text_view_test {

// Writes two lowercase digits for each byte, high half first, so 0x89 becomes "89", the form in
// which RTF holds picture data. The loop variable is unsigned because a signed char of 0x80 or
// above would shift to a negative index into the digits.
std::string Hex(const std::string& bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char byte : bytes) {
        hex += kDigits[byte >> 4];
        hex += kDigits[byte & 15];
    }
    return hex;
}

// The format of the character at a position of the document's text.
QTextCharFormat FormatAt(QTextDocument* document, int position) {
    QTextCursor cursor(document);
    // A cursor's charFormat describes the character before it, so the cursor goes one past the
    // wanted character: position 0 is read from cursor position 1.
    cursor.setPosition(position + 1);
    return cursor.charFormat();
}

// Counts exact matches only. The mask drops the alpha byte, so an image with or without alpha
// compares alike, while blended edge pixels of smoothed text are not counted.
int CountColour(const QImage& image, QRgb colour) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += (image.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF);
    return count;
}

// A stream whose reads fail after some bytes, as a disk that stops answering.
class CFailingStream : public CMemoryByteStream {
public:
    explicit CFailingStream(size_t goodBytes) : m_good(goodBytes) {}
    uint32_t Read(void* buffer, uint32_t count) override {
        // What is left of the good bytes, at most what was asked for. The inner min keeps the
        // unsigned subtraction from wrapping. With 100000 good bytes and 98000 given, a read of
        // 4096 is allowed 2000, comes back short and sets the error.
        const uint32_t allowed =
            static_cast<uint32_t>(std::min<size_t>(count, m_good - std::min(m_good, m_given)));
        const uint32_t got = allowed > 0 ? CMemoryByteStream::Read(buffer, allowed) : 0;
        m_given += got;
        if (got < count)
            error = ERROR_READ_FAULT;
        return got;
    }

private:
    size_t m_good;
    size_t m_given = 0;
};

class RichTextViewTest : public DocumentViewTest {
protected:
    // The base fixture goes first, since the view is created as a child of its host. The width of
    // 400 matters to the test that looks for centred text.
    void SetUp() override {
        DocumentViewTest::SetUp();
        ASSERT_TRUE(view.Create(&host, 1));
        view.MoveWindow(0, 0, 400, 300);
    }
    // Gives LoadRtf's result, 1 for a loaded file and 0 otherwise. The stream is gone on return,
    // so the checks that follow see only what the view kept.
    int Load(const std::string& rtf) {
        auto stream = MemoryOver(rtf);
        return view.LoadRtf(stream.get());
    }
    CRichTextView view;
};

TEST_F(RichTextViewTest, TextFormatsAndAlignmentOnTheScreen) {
    // \fs counts half points, so \fs40 is 20 points and \fs20 is 10. After \b0 the first space
    // ends the control word and the second is text. Colour 1 is the red, because the empty entry
    // before it is colour 0.
    const std::string rtf =
        "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss DejaVu Sans;}{\\f1\\fmodern DejaVu Sans "
        "Mono;}}{\\colortbl;\\red255\\green0\\blue0;}"
        "\\pard\\qc\\fs40\\b Bold\\b0  {\\cf1 red}\\par"
        "\\pard\\ql\\f1\\fs20\\i mono\\i0\\tab tabbed\\line next\\par}";
    ASSERT_EQ(Load(rtf), 1);
    QTextDocument* document = view.Document();
    // The line break stays inside its paragraph.
    EXPECT_EQ(document->toPlainText().toStdString(), "Bold red\nmono\ttabbed\nnext");
    EXPECT_EQ(document->blockCount(), 2);
    EXPECT_EQ(document->firstBlock().blockFormat().alignment() & Qt::AlignHorizontal_Mask,
              Qt::AlignHCenter);
    EXPECT_EQ(document->lastBlock().blockFormat().alignment() & Qt::AlignHorizontal_Mask,
              Qt::AlignLeft);
    // Positions count the paragraph's end as one character: "Bold red" takes 0 to 7, its end is 8,
    // so 5 is the "r" of "red" and 9 the "m" of "mono".
    const QTextCharFormat bold = FormatAt(document, 0);
    EXPECT_EQ(bold.fontWeight(), QFont::Bold);
    EXPECT_DOUBLE_EQ(bold.fontPointSize(), 20.0);
    const QTextCharFormat red = FormatAt(document, 5);
    EXPECT_EQ(red.fontWeight(), QFont::Normal);
    EXPECT_EQ(red.foreground().color(), QColor(255, 0, 0));
    const QTextCharFormat mono = FormatAt(document, 9);
    EXPECT_TRUE(mono.fontItalic());
    EXPECT_EQ(mono.fontFamilies().toStringList(), QStringList{"DejaVu Sans Mono"});
    EXPECT_DOUBLE_EQ(mono.fontPointSize(), 10.0);

    // On the screen: red text, in the middle of the window.
    const QImage picture = Grab(view);
    EXPECT_GT(CountColour(picture, qRgb(255, 0, 0)), 10);
    // Starts at the picture's width, so a picture without red would pass the last check; the count
    // above rules that out.
    int leftmostRed = picture.width();
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            if ((picture.pixel(x, y) & 0xFFFFFF) == 0xFF0000)
                leftmostRed = std::min(leftmostRed, x);
    EXPECT_GT(leftmostRed, 150);
}

TEST_F(RichTextViewTest, TablesAndPicturesThroughTheProgramsReaders) {
    const std::string png = UniqueTestPath(".png");
    RunToolChecked({tool::kConvert, "-size", "20x10", "xc:#0000FF", png});
    // A fatal failure inside a helper ends only the helper, so the test has to stop here itself.
    ASSERT_FALSE(HasFailure());
    std::string pngBytes;
    ASSERT_TRUE(ReadWholeFile(png, pngBytes));
    const std::string rtf = "{\\rtf1\\ansi\\trowd\\cellx1440\\cellx2880 \\intbl one\\cell "
                            "\\intbl two\\cell \\row\\pard after "
                            "{\\pict\\pngblip\\picw20\\pich10\\picwgoal300\\pichgoal150 " +
                            Hex(pngBytes) + "}\\par}";
    ASSERT_EQ(Load(rtf), 1);
    QTextDocument* document = view.Document();
    QTextTable* table = nullptr;
    // A table is a frame of the document, found here among the root frame's direct children.
    for (QTextFrame* frame : document->rootFrame()->childFrames())
        if (auto* found = qobject_cast<QTextTable*>(frame))
            table = found;
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->rows(), 1);
    ASSERT_EQ(table->columns(), 2);
    QTextCursor cell = table->cellAt(0, 1).firstCursorPosition();
    cell.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    EXPECT_EQ(cell.selectedText().toStdString(), "two");
    // The picture: 300 x 150 twips are 20 x 10 pixels, all of them blue.
    EXPECT_EQ(CountColour(Grab(view), qRgb(0, 0, 255)), 200);
}

TEST_F(RichTextViewTest, ASecondFileReplacesTheFirstWithNothingToUndo) {
    ASSERT_EQ(Load("{\\rtf1 first}"), 1);
    ASSERT_EQ(Load("{\\rtf1 second}"), 1);
    EXPECT_EQ(view.Document()->toPlainText().toStdString(), "second");
    EXPECT_FALSE(view.Document()->isUndoAvailable());
    EXPECT_TRUE(view.Editor()->isReadOnly());
}

TEST_F(RichTextViewTest, RefusedStreamsAndAReadError) {
    EXPECT_EQ(view.LoadRtf(nullptr), 0);
    const std::string path = UniqueTestPath(".rtf");
    ASSERT_TRUE(WriteWholeFile(path, "{\\rtf1 text}"));
    CFileByteStream writing;
    ASSERT_TRUE(writing.Open(path.c_str(), GENERIC_READ | GENERIC_WRITE));
    EXPECT_EQ(view.LoadRtf(&writing), 0);
    CFileByteStream closed;
    EXPECT_EQ(view.LoadRtf(&closed), 0);
    // Create is never called on this view, so a readable stream is refused for want of a window.
    CRichTextView unmade;
    CFileByteStream reading;
    ASSERT_TRUE(reading.Open(path.c_str(), GENERIC_READ));
    EXPECT_EQ(unmade.LoadRtf(&reading), 0);

    // Not RTF: nothing shows.
    ASSERT_EQ(Load("{\\rtf1 shown}"), 1);
    EXPECT_EQ(Load("plain text"), 0);
    // The text loaded just before makes this a real check: a failed load must clear the old
    // document, not leave it standing.
    EXPECT_TRUE(view.Document()->isEmpty());

    // A read error keeps what came before it.
    // Words rather than one long one, which the text's layout would take seconds to break.
    std::string rtf = "{\\rtf1 first\\par ";
    for (int word = 0; word < 25000; ++word)
        rtf += "xxxxxxx ";
    rtf += "\\par last}";
    // The words alone are 25000 * 8 = 200000 bytes, so the reads fail about halfway through them,
    // well after "first" and before "last".
    CFailingStream failing(100000);
    failing.Attach(rtf.data(), static_cast<int64_t>(rtf.size()), GENERIC_READ, 0);
    // The result is 0 as for a refusal, but here the document keeps the paragraphs already read.
    EXPECT_EQ(view.LoadRtf(&failing), 0);
    EXPECT_EQ(view.Document()->firstBlock().text().toStdString(), "first");
}

} // namespace rich_text_view_test
} // namespace
