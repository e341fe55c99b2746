// The compiled-help viewer's windows over files written by chmcmd: the panes and the splitter's
// remembered width, the contents tree, topics with their pictures shown from the file's own
// internal files, and the addresses the topic view refuses.
#include "viewers/ui/ChmPaneHolder.h"
#include "tests/support/OracleTools.h"
#include "tests/support/TestSupport.h"
#include "tests/viewers/ui/DocumentViewHarness.h"
#include "viewers/ui/DocumentViewInput.h"

#include <QTextBrowser>
#include <QTreeWidget>

#include <filesystem>
#include <string>

namespace {
namespace chm_pane_holder_test {

// Three entries: Intro at the top with Second beneath it, then Elsewhere at the top again, whose
// topic lies in other.chm. The site properties object adds no entry, so filling the tree is
// expected to count 3.
const char kToc[] =
    "<HTML><BODY>\n"
    "<OBJECT type=\"text/site properties\"><param name=\"ImageType\" value=\"Folder\"></OBJECT>\n"
    "<UL>\n<LI> <OBJECT type=\"text/sitemap\"><param name=\"Name\" value=\"Intro\">"
    "<param name=\"Local\" value=\"a.htm\"></OBJECT>\n"
    "<UL>\n<LI> <OBJECT type=\"text/sitemap\"><param name=\"Name\" value=\"Second\">"
    "<param name=\"Local\" value=\"b.htm\"></OBJECT>\n"
    "</UL>\n<LI> <OBJECT type=\"text/sitemap\"><param name=\"Name\" value=\"Elsewhere\">"
    "<param name=\"Local\" value=\"other.chm::/c.htm\"></OBJECT>\n</UL>\n</BODY></HTML>\n";

// Compiles the pages of a folder with chmcmd into name.chm.
void Compile(const std::string& folder, const std::string& name, const std::string& files,
             const std::string& contents, const std::string& defaultTopic) {
    // A fatal assertion here leaves only this function, so the caller has to look at HasFailure
    // itself. With empty contents the project gets no Contents file line, as for other.chm.
    ASSERT_TRUE(
        WriteWholeFile(folder + "/" + name + ".hhp",
                       "[OPTIONS]\nCompatibility=1.1 or later\nCompiled file=" + name + ".chm\n" +
                           (contents.empty() ? "" : "Contents file=" + contents + "\n") +
                           "Default topic=" + defaultTopic +
                           "\nDisplay compile progress=No\nLanguage=0x409 English (United States)\n"
                           "Title=Test Help\n\n[FILES]\n" +
                           files));
    // The compiler runs inside the folder because the project names its pages by relative paths.
    RunShellLineChecked("cd " + ShellQuote(folder) + " && chmcmd " + ShellQuote(name + ".hhp"));
}

class ChmPaneHolderTest : public DocumentViewTest {
protected:
    void SetUp() override {
        DocumentViewTest::SetUp();
        // The width outlives a single holder, so without this a drag in one test would change the
        // starting width in the next.
        CChmPaneHolder::ForgetLeftWidth();
        folder = UniqueTestPath("-chm");
        ASSERT_TRUE(std::filesystem::create_directories(folder));
        const std::string red = folder + "/red.png";
        RunToolChecked({tool::kConvert, "-size", "20x10", "xc:#0000FF", folder + "/pic.png"});
        RunToolChecked({tool::kConvert, "-size", "20x10", "xc:#FF0000", red});
        ASSERT_TRUE(
            WriteWholeFile(folder + "/a.htm", "<html><body><p>Hello</p><img src=\"pic.png\">"
                                              "<img src=\"file://" +
                                                  red + "\"></body></html>"));
        ASSERT_TRUE(WriteWholeFile(folder + "/b.htm", "<html><body>Two</body></html>"));
        ASSERT_TRUE(WriteWholeFile(folder + "/c.htm", "<html><body>Three</body></html>"));
        ASSERT_TRUE(WriteWholeFile(folder + "/toc.hhc", kToc));
        Compile(folder, "p", "a.htm\nb.htm\npic.png\n", "toc.hhc", "a.htm");
        Compile(folder, "other", "c.htm\n", "", "c.htm");
        // Stops the set-up if a compilation failed, since assertions inside Compile do not end
        // this function.
        ASSERT_FALSE(HasFailure());
        chm = folder + "/p.chm";
        ASSERT_EQ(file.Open(chm.c_str()), S_OK);
        ASSERT_TRUE(parent.Create(DocumentViewClassName(), "", WS_CHILD | WS_VISIBLE,
                                  RECT{0, 0, 900, 500}, &host, 5));
    }
    void TearDown() override {
        // The panes live inside parent, so they are taken down before it, and both go before the
        // base class clears up.
        holder.Destroy();
        parent.DestroyWindow();
        DocumentViewTest::TearDown();
    }
    // Makes the panes, fills the tree and shows the default topic, as the viewer does.
    void Show() {
        ASSERT_EQ(
            holder.Create(&parent, -1, RUNTIME_CLASS(CHtmlHelpTab), RUNTIME_CLASS(CQZHtmlView)), 1);
        // Looked up again on each call, because a test may destroy the holder and show new panes.
        // A pane of another class gives null and fails the assertions below.
        contents = dynamic_cast<CHtmlHelpTab*>(holder.Splitter()->GetPane(0));
        view = dynamic_cast<CQZHtmlView*>(holder.Splitter()->GetPane(1));
        ASSERT_NE(contents, nullptr);
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(FillContentsTree(&contents->Tree(), nullptr, file.Contents()), 3);
        // The view and its file are joined up before any topic is shown, so that later selections
        // in the tree have somewhere to go.
        contents->Tree().SetView(view);
        view->SetFile(&file);
        file.ShowTopic(file.DefaultTopic(), view);
    }
    static int CountColour(const QImage& image, QRgb colour) {
        int count = 0;
        // The masks drop the alpha byte, so 0xFF0000FF and 0x000000FF count as the same blue. Each
        // match adds 1.
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                count += (image.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF);
        return count;
    }

    std::string folder;
    std::string chm;
    CChmFile file;
    CWnd parent;
    CChmPaneHolder holder;
    // These point at the panes held by the splitter and are set by Show, so use them only between
    // Show and the holder's Destroy.
    CHtmlHelpTab* contents = nullptr;
    CQZHtmlView* view = nullptr;
};

TEST_F(ChmPaneHolderTest, ContentsTreeAndTopicsWithTheirPictures) {
    Show();
    // A fatal assertion in Show returns only from Show, and the pointers below could then still be
    // null.
    ASSERT_FALSE(HasFailure());
    QTreeWidget* tree = contents->Tree().Tree();
    ASSERT_EQ(tree->topLevelItemCount(), 2);
    QTreeWidgetItem* intro = tree->topLevelItem(0);
    EXPECT_EQ(intro->text(0).toStdString(), "Intro");
    ASSERT_EQ(intro->childCount(), 1);
    EXPECT_EQ(intro->childIndicatorPolicy(), QTreeWidgetItem::ShowIndicator);
    EXPECT_EQ(tree->topLevelItem(1)->childIndicatorPolicy(), QTreeWidgetItem::DontShowIndicator);

    // The default topic, with its picture read from the file; the picture named by a local
    // file's address is not read.
    EXPECT_EQ(view->CurrentAddress(), "mk:@MSITStore:" + chm + "::/a.htm");
    EXPECT_TRUE(view->Browser()->toPlainText().contains("Hello"));
    // Gives the view time to lay out and paint before its pixels are grabbed.
    PumpFor(50);
    const QImage picture = Grab(*view);
    // The picture is 20 by 10 pixels, so exactly 200 blue ones mean it was drawn once, whole and
    // unscaled.
    EXPECT_EQ(CountColour(picture, qRgb(0, 0, 255)), 200);
    EXPECT_EQ(CountColour(picture, qRgb(255, 0, 0)), 0);

    // Selecting an entry shows its topic; an entry of another file in the folder shows that.
    tree->setCurrentItem(intro->child(0));
    // Checked without pumping events, so the topic has to change within setCurrentItem itself.
    EXPECT_EQ(view->CurrentAddress(), "mk:@MSITStore:" + chm + "::/b.htm");
    EXPECT_EQ(view->Browser()->toPlainText().toStdString(), "Two");
    tree->setCurrentItem(tree->topLevelItem(1));
    // The contents give only other.chm::/c.htm; the view's address carries the full path, resolved
    // against the folder of the open file.
    EXPECT_EQ(view->CurrentAddress(), "mk:@MSITStore:" + folder + "/other.chm::/c.htm");
    EXPECT_EQ(view->Browser()->toPlainText().toStdString(), "Three");
}

TEST_F(ChmPaneHolderTest, AddressesTheViewReadsAndThoseItRefuses) {
    Show();
    ASSERT_FALSE(HasFailure());
    // The copy makes a readable other.chm exist outside the folder, so its refusal below comes
    // from where it lies and not from its absence.
    const std::string elsewhere = UniqueTestPath("-elsewhere");
    ASSERT_TRUE(std::filesystem::create_directories(elsewhere));
    std::filesystem::copy_file(folder + "/other.chm", elsewhere + "/other.chm");
    struct Case {
        std::string address;
        bool read;
    };
    const Case cases[] = {
        {"mk:@MSITStore:" + chm + "::/b.htm", true},
        {"MK:@msitstore:" + chm + "::b.htm#part", true},
        {"ms-its:other.chm::/c.htm", true},
        {"mk:@MSITStore:" + folder + "/other.chm::/c.htm", true},
        {"mk:@MSITStore:" + chm + "::/missing.htm", false},
        {"mk:@MSITStore:" + elsewhere + "/other.chm::/c.htm", false},
        {"mk:@MSITStore:" + folder + "/../" + folder.substr(folder.rfind('/') + 1) +
             "/other.chm::/c.htm",
         false},
        {"ms-its:..::/c.htm", false},
        {"file://" + folder + "/b.htm", false},
        {"mk:@MSITStore:" + chm, false},
    };
    for (const Case& c : cases) {
        std::string data;
        EXPECT_EQ(view->ReadAddress(c.address, &data), c.read) << c.address;
    }
    // Hides the fixture's member of the same name for the rest of this test.
    std::string file;
    std::string topic;
    // Splitting decodes %20 to a space and drops the query and the fragment, while the topic keeps
    // its leading slash.
    ASSERT_TRUE(SplitChmAddress("mk:@MSITStore:/a%20b/x.chm::/d/e.htm?q#f", &file, &topic));
    EXPECT_EQ(file, "/a b/x.chm");
    EXPECT_EQ(topic, "/d/e.htm");
}

TEST_F(ChmPaneHolderTest, TheLeftColumnKeepsItsDraggedWidthForTheNextFile) {
    // -1 stands for no remembered width, the state SetUp leaves.
    EXPECT_EQ(CChmPaneHolder::RememberedLeftWidth(), -1);
    Show();
    ASSERT_FALSE(HasFailure());
    CChmSplitter* splitter = holder.Splitter();
    EXPECT_EQ(splitter->LeftWidth(), 300);
    RECT pane;
    contents->GetClientRect(&pane);
    EXPECT_EQ(pane.right, 300);
    // Drag the divider 100 pixels to the left.
    splitter->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(302, 100));
    splitter->SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(202, 100));
    splitter->SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(202, 100));
    EXPECT_EQ(splitter->LeftWidth(), 200);
    contents->GetClientRect(&pane);
    EXPECT_EQ(pane.right, 200);
    holder.Destroy();
    // Read after Destroy, so the width must outlast the panes it was dragged in.
    EXPECT_EQ(CChmPaneHolder::RememberedLeftWidth(), 200);

    Show();
    EXPECT_EQ(holder.Splitter()->LeftWidth(), 200);
    holder.Destroy();
    // The parent is now narrower than the remembered 200, so the left column is expected to be cut
    // to the parent's 150.
    parent.MoveWindow(0, 0, 150, 500);
    Show();
    EXPECT_EQ(holder.Splitter()->LeftWidth(), 150);
}

TEST(FillContentsTree, DepthsGiveTheTreesShape) {
    // This test has no fixture, so it prepares the application itself before making windows.
    EnsureFrameworkTestApp();
    CWnd host;
    ASSERT_TRUE(host.CreateEx(0, "#32770", "", WS_POPUP, 0, 0, 200, 200, nullptr, nullptr));
    CChmContentsTree tree;
    ASSERT_TRUE(tree.Create(WS_CHILD | WS_VISIBLE, RECT{0, 0, 200, 200}, &host, 1));
    RecordArray* list = CreateRecordArray(sizeof(ChmTocEntry), 8);
    // Each name is one letter and its terminating null. The entries point into this array, so it
    // has to outlive their use.
    char names[4][2] = {"a", "b", "c", "d"};
    // Depth 1 places b and c under the last entry of depth 0, which is a; the return to 0 makes d
    // a second top item.
    const int32_t depths[] = {0, 1, 1, 0};
    for (int i = 0; i < 4; ++i) {
        ChmTocEntry entry = {nullptr, depths[i], 0, names[i], nullptr, nullptr};
        // Inserting at i keeps the entries in order, which matters because the nesting follows
        // from their sequence. A negative result is a failure.
        ASSERT_GE(RecordArrayInsert(list, i, &entry), 0);
    }
    EXPECT_EQ(FillContentsTree(&tree, nullptr, list), 4);
    QTreeWidget* widget = tree.Tree();
    ASSERT_EQ(widget->topLevelItemCount(), 2);
    EXPECT_EQ(widget->topLevelItem(0)->childCount(), 2);
    EXPECT_EQ(widget->topLevelItem(0)->childIndicatorPolicy(), QTreeWidgetItem::ShowIndicator);
    EXPECT_EQ(widget->topLevelItem(0)->child(1)->text(0).toStdString(), "c");
    EXPECT_EQ(widget->topLevelItem(1)->text(0).toStdString(), "d");
    // An item without an entry shows nothing when selected.
    widget->setCurrentItem(widget->topLevelItem(1));
    // The test made the array and frees it itself; filling the tree does not take it over.
    FreeArray(list);
    tree.DestroyWindow();
    host.DestroyWindow();
}

} // namespace chm_pane_holder_test
} // namespace
