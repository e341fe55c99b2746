// The document viewers as the preview shows them: the factory's choice by type and content, the
// window each makes in the host, and the one-line information of each.
#include "viewers/ui/DocumentViewers.h"

#include "tests/support/OracleTools.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WidgetAccess.h"
#include "tests/viewers/ui/PreviewTestSupport.h"
#include "viewers/ChmFile.h"
#include "viewers/TextFile.h"
#include "viewers/ui/ChmPaneHolder.h"
#include "viewers/ui/PreviewWindow.h"
#include "viewers/ui/ViewerFactory.h"
#include "viewers/ui/ViewerHost.h"

#include <QImage>
#include <QTextBrowser>
#include <QTextEdit>
#include <QTreeWidget>
#include <QWidget>

#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>

namespace {
namespace document_viewers_test {

class DocumentViewersTest : public PreviewItemTest {
protected:
    DocumentViewersTest() : PreviewItemTest(300) {}

    void Write(const std::string& name, const std::string& bytes) {
        ASSERT_TRUE(WriteWholeFile(folder + "/" + name, bytes));
    }
    // Shows the item (typed when type is not -1) in the preview: the viewer it ends with.
    CContentViewer* Show(const std::string& name, FileType type = -1, bool shown = true) {
        FileListItem* item = List(name);
        if (item == nullptr)
            return nullptr;
        if (type != -1)
            item->fileType = type;
        EXPECT_EQ(preview.ShowItem(item, FALSE) != FALSE, shown) << name;
        return ChosenViewer();
    }
    static std::string Info(CContentViewer* viewer) {
        char text[64] = "x";
        viewer->GetInfoText(text, sizeof text);
        return text;
    }
};

TEST_F(DocumentViewersTest, TextIsShownAsTextAndAnythingElseAsAHexDump) {
    Write("notes.txt", "hello\nworld\n");
    CContentViewer* viewer = Show("notes.txt", FILETYPE_TEXT);
    auto* text = dynamic_cast<CTextViewer*>(viewer);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(Info(text), "12");
    EXPECT_STREQ(text->GetFilePath(), (folder + "/notes.txt").c_str());
    EXPECT_EQ(text->GetWindow().GetDlgCtrlID(), VIEWER_WINDOW_ID);
    EXPECT_EQ(text->GetWindow().GetParent()->m_hWnd, preview.m_hWnd);
    std::string line;
    ASSERT_TRUE(text->GetWindow().GetLineText(1, &line));
    EXPECT_EQ(line, "world");
    BOOL audio = TRUE;
    EXPECT_EQ(text->HasAudio(&audio), E_NOTIMPL);
    EXPECT_FALSE(preview.GetPlaybackStrip().IsWindowVisible());
    // The window follows the host's size.
    preview.MoveWindow(0, 0, 300, 200);
    RECT client;
    text->GetWindow().GetClientRect(&client);
    EXPECT_LE(client.right, 300);
    RECT outer;
    text->GetWindow().GetWindowRect(&outer);
    EXPECT_EQ(outer.bottom - outer.top, 200);

    // Binary content typed as text still goes to the hex dump.
    Write("zero.bin", std::string(1, '\0'));
    auto* hex = dynamic_cast<CHexViewer*>(Show("zero.bin", FILETYPE_UNKNOWN));
    ASSERT_NE(hex, nullptr);
    EXPECT_EQ(Info(hex), "1 byte");
    EXPECT_STREQ(hex->GetFilePath(), (folder + "/zero.bin").c_str());
    EXPECT_EQ(hex->GetWindow().Rows().Length(), 1);
}

// What the frame was told of the preview once a text test had chosen: the page asked for and the
// status text of the viewer then on show.
std::vector<std::pair<int, std::string>> g_previewInfo;
CPreviewWnd* g_infoPreview = nullptr;

TEST_F(DocumentViewersTest, TheTextTestRunsBesideTheWindowAndOnlyTheShownItemsAnswerCounts) {
    Write("a-notes.log", "hello\n");
    Write("b-data.log", std::string(1 << 20, 'x') + std::string(1, '\0'));
    std::string log;
    for (int i = 0; log.size() < (16u << 20); ++i)
        log += "12:00:" + std::to_string(i % 60) + " line " + std::to_string(i) + " of the log\n";
    Write("c-big.log", log);
    GetViewerHostCalls().showPreviewInfo = [](int page) {
        char text[64] = "";
        if (g_infoPreview->GetViewer() != nullptr)
            (void)g_infoPreview->GetViewer()->GetInfoText(text, sizeof text);
        g_previewInfo.emplace_back(page, text);
    };
    g_infoPreview = &preview;
    g_previewInfo.clear();
    ASSERT_NE(dynamic_cast<CTextViewer*>(Show("a-notes.log")), nullptr);

    // While the test reads the file, a blank in the window's colour stands where the last
    // viewer's text was; the dump it chooses comes with its message, and the frame learns the
    // dump's information then.
    FileListItem* data = List("b-data.log");
    ASSERT_NE(data, nullptr);
    ASSERT_TRUE(preview.ShowItem(data, TRUE));
    auto* testing = dynamic_cast<CTextTestViewer*>(preview.GetViewer());
    ASSERT_NE(testing, nullptr);
    EXPECT_STREQ(testing->GetFilePath(), (folder + "/b-data.log").c_str());
    CWnd* blank = preview.GetDlgItem(VIEWER_WINDOW_ID);
    ASSERT_NE(blank, nullptr);
    EXPECT_EQ(dynamic_cast<CTextViewWnd*>(blank), nullptr);
    const QImage shown = WidgetFromWindow(blank->m_hWnd)->grab().toImage();
    ASSERT_EQ(shown.width(), 400);
    const QRgb window = 0xFF000000 | GetRValue(GetSysColor(COLOR_WINDOW)) << 16 |
                        GetGValue(GetSysColor(COLOR_WINDOW)) << 8 |
                        GetBValue(GetSysColor(COLOR_WINDOW));
    int other = 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            other += shown.pixel(x, y) != window;
    EXPECT_EQ(other, 0);
    auto* hex = dynamic_cast<CHexViewer*>(ChosenViewer());
    ASSERT_NE(hex, nullptr);
    EXPECT_EQ(hex->GetWindow().Rows().Length(), (1 << 20) + 1);
    EXPECT_EQ(preview.GetItem(), data);
    ASSERT_EQ(g_previewInfo.size(), 1u);
    EXPECT_EQ(g_previewInfo[0], std::make_pair(-1, std::string("1.00MB")));

    // The answer of a test whose item is shown no more waits in the queue while the next item's
    // test runs: it is dropped, and the next item's text shows when its own test ends.
    // (A listing handles the queue's messages: both items come from one before it.)
    FileListItem* notes = List("a-notes.log");
    FileListItem* big = list.Item(list.RowOf("c-big.log"));
    ASSERT_NE(big, nullptr);
    ASSERT_TRUE(preview.ShowItem(notes, FALSE));
    auto* stale = dynamic_cast<CTextTestViewer*>(preview.GetViewer());
    ASSERT_NE(stale, nullptr);
    stale->WaitForTest();
    ASSERT_TRUE(preview.ShowItem(big, FALSE));
    auto* text = dynamic_cast<CTextViewer*>(ChosenViewer());
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(Info(text), std::to_string(log.size()));
    std::string line;
    ASSERT_TRUE(text->GetWindow().GetLineText(0, &line));
    EXPECT_EQ(line, "12:00:0 line 0 of the log");
    EXPECT_EQ(g_previewInfo.size(), 1u) << "told the frame of an item shown without it";
}

TEST_F(DocumentViewersTest, AHexDumpGivesTheFilesSize) {
    struct Case {
        int64_t size;
        const char* text;
    };
    for (const Case& c : {Case{1, "1 byte"}, Case{1023, "1023 bytes"}, Case{1024, "1.00KB"},
                          Case{1572864, "1.50MB"}}) {
        const std::string name = "size" + std::to_string(c.size) + ".bin";
        {
            std::ofstream out(folder + "/" + name, std::ios::binary);
            out << std::string(static_cast<size_t>(c.size), '\x01');
        }
        CContentViewer* viewer = Show(name, FILETYPE_UNKNOWN);
        ASSERT_NE(dynamic_cast<CHexViewer*>(viewer), nullptr) << c.size;
        EXPECT_EQ(Info(viewer), c.text) << c.size;
    }
}

TEST_F(DocumentViewersTest, TextTooLargeToHoldIsReadThroughItsStream) {
    {
        std::ofstream out(folder + "/big.txt", std::ios::binary);
        std::string block;
        for (int i = 0; i < 1024; ++i)
            block += "abc\n";
        for (int64_t written = 0; written <= TEXT_LOAD_LIMIT; written += 4096)
            out << block;
    }
    const int64_t size = static_cast<int64_t>(std::filesystem::file_size(folder + "/big.txt"));
    auto* text = dynamic_cast<CTextViewer*>(Show("big.txt", FILETYPE_TEXT));
    ASSERT_NE(text, nullptr);
    std::string line;
    ASSERT_TRUE(text->GetWindow().GetLineText(0, &line));
    EXPECT_EQ(line, "abc");
    EXPECT_EQ(Info(text), std::to_string(size));
}

TEST_F(DocumentViewersTest, ZerosTooLargeToHoldAreAHexDumpAsFewAre) {
    // A disk image never written to: 100 MB of zeros, sparse. Zeros are no text, however many.
    const std::string path = folder + "/disk.img";
    { std::ofstream create(path, std::ios::binary); }
    std::filesystem::resize_file(path, 100u << 20);
    auto* hex = dynamic_cast<CHexViewer*>(Show("disk.img", FILETYPE_UNKNOWN));
    ASSERT_NE(hex, nullptr) << "a file of zeros was taken for text";
    EXPECT_EQ(Info(hex), "100.00MB");
    EXPECT_EQ(hex->GetWindow().Rows().Length(), int64_t{100} << 20);
}

TEST_F(DocumentViewersTest, RichTextAndFonts) {
    Write("letter.rtf", "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0 Plain {\\b bold}\\par}");
    auto* rich = dynamic_cast<CRichTextViewer*>(Show("letter.rtf", FILETYPE_RTF));
    ASSERT_NE(rich, nullptr);
    EXPECT_EQ(rich->GetWindow().Editor()->toPlainText().toStdString(), "Plain bold");
    char text[8] = "x";
    EXPECT_EQ(rich->GetInfoText(text, sizeof text), S_OK);
    EXPECT_STREQ(text, "");
    // A second Attach reads the closed file again.
    ASSERT_EQ(rich->Attach(&preview), S_OK);
    EXPECT_EQ(rich->GetWindow().Editor()->toPlainText().toStdString(), "Plain bold");

    std::filesystem::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                               folder + "/face.ttf");
    auto* font = dynamic_cast<CFontViewer*>(Show("face.ttf", FILETYPE_TRUETYPE));
    ASSERT_NE(font, nullptr);
    EXPECT_GT(font->GetWindow().Face().GlyphCount(), 1000);
    EXPECT_STREQ(font->GetFilePath(), (folder + "/face.ttf").c_str());
    // A font file that is not one leaves the preview empty.
    Write("broken.ttf", std::string(200, 'x'));
    EXPECT_EQ(Show("broken.ttf", FILETYPE_TRUETYPE, false), nullptr);
}

TEST_F(DocumentViewersTest, CompiledHelpShowsItsContentsAndDefaultTopic) {
    Write("a.htm", "<html><body><p>First page</p></body></html>");
    Write("toc.hhc",
          "<HTML><BODY><UL><LI> <OBJECT type=\"text/sitemap\"><param name=\"Name\" "
          "value=\"Intro\"><param name=\"Local\" value=\"a.htm\"></OBJECT></UL></BODY></HTML>\n");
    Write("help.hhp", "[OPTIONS]\nCompatibility=1.1 or later\nCompiled file=help.chm\n"
                      "Contents file=toc.hhc\nDefault topic=a.htm\nDisplay compile progress=No\n"
                      "Language=0x409 English (United States)\nTitle=Help\n\n[FILES]\na.htm\n");
    RunShellLineChecked("cd " + ShellQuote(folder) + " && chmcmd help.hhp");
    auto* chm = dynamic_cast<CChmViewer*>(Show("help.chm", FILETYPE_CHM));
    ASSERT_NE(chm, nullptr);
    EXPECT_EQ(chm->GetFilePath(), nullptr);
    auto* contents = dynamic_cast<CHtmlHelpTab*>(chm->GetPanes().Splitter()->GetPane(0));
    auto* view = dynamic_cast<CQZHtmlView*>(chm->GetPanes().Splitter()->GetPane(1));
    ASSERT_NE(contents, nullptr);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(contents->Tree().Tree()->topLevelItemCount(), 1);
    EXPECT_NE(view->Browser()->toPlainText().toStdString().find("First page"), std::string::npos);
    char text[8] = "x";
    EXPECT_EQ(chm->GetInfoText(text, sizeof text), E_NOTIMPL);
    // Damaged compiled help gives no viewer.
    Write("bad.chm", "ITSF" + std::string(100, '\0'));
    EXPECT_EQ(Show("bad.chm", FILETYPE_CHM, false), nullptr);
}

TEST_F(DocumentViewersTest, AWebPageReadsLocalFilesOnly) {
    RunToolChecked({tool::kConvert, "-size", "30x20", "xc:#0000FF", folder + "/pic.png"});
    ASSERT_TRUE(mkfifo((folder + "/pipe").c_str(), 0600) == 0);
    Write("page.html", "<html><body><p>Hello page</p><img src=\"pic.png\">"
                       "<img src=\"http://127.0.0.1:9/x.png\"><img src=\"pipe\"></body></html>\n");
    auto* html = dynamic_cast<CHtmlViewer*>(Show("page.html", FILETYPE_HTML));
    ASSERT_NE(html, nullptr);
    EXPECT_EQ(html->GetWindow().GetDlgCtrlID(), 0xE900);
    EXPECT_STREQ(html->GetFilePath(), (folder + "/page.html").c_str());
    EXPECT_NE(html->GetWindow().Browser()->toPlainText().toStdString().find("Hello page"),
              std::string::npos);
    // The picture beside the page is shown; the pipe and the network give nothing, at once.
    PumpFor(50);
    const QImage shown = html->GetWindow().Browser()->viewport()->grab().toImage();
    int blue = 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            blue += (shown.pixel(x, y) & 0xFFFFFF) == 0x0000FF;
    EXPECT_EQ(blue, 30 * 20);

    struct Case {
        std::string address;
        bool read;
    };
    const std::string page = folder + "/page.html";
    for (const Case& c :
         {Case{page, true}, Case{"file://" + page, true}, Case{folder + "/pipe", false},
          Case{"/dev/zero", false}, Case{folder, false}, Case{"http://127.0.0.1:9/", false},
          Case{"data:text/plain,x", false}, Case{folder + "/none", false}}) {
        std::string data;
        EXPECT_EQ(ReadHtmlResource(c.address, &data), c.read) << c.address;
    }
    // A page that is not there is not shown.
    CContentViewer* missing = new CHtmlViewer((folder + "/none.html").c_str());
    missing->AddRef();
    EXPECT_EQ(missing->Attach(&preview), E_FAIL);
    EXPECT_EQ(missing->Play(), E_FAIL);
    missing->Release();
}

TEST_F(DocumentViewersTest, RealMediaWithoutItsPreferenceIsAHexDump) {
    Write("clip.rm", ".RMF" + std::string(60, '\0'));
    EXPECT_NE(dynamic_cast<CHexViewer*>(Show("clip.rm", FILETYPE_REALMEDIA)), nullptr);
}

} // namespace document_viewers_test
} // namespace
