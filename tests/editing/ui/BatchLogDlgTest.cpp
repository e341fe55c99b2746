// The batch log dialog.
#include "editing/ui/BatchLogDlg.h"
#include "resources/ResourceIds.h"
#include "tests/support/FrameworkTestSupport.h"
#include "tests/support/TestSupport.h"

#include <vector>

namespace {
namespace batch_log_dlg_test {

// Feeds small log files to the batch log dialog and compares what it stores and shows with the
// expected text. Loading is checked through Lines() without opening a window. The listing test
// loads first and then calls DoModal, reading the list control inside the scripted handler, while
// the window exists. The last test swaps in a template held in memory to reach the early exit.
class BatchLogTest : public FrameworkTest {};

TEST_F(BatchLogTest, LoadingSplitsAtLineFeedsAndKeepsCarriageReturns) {
    struct Case {
        const char* name;
        std::string bytes;
        int result;
        std::vector<std::string> lines;
    };
    // Only the line feed is removed, and a final one ends the last line without starting another:
    // "\nmessage\n" gives two lines, "" and "message". The result is 1 when lines were read and 0
    // when there were none.
    const Case cases[] = {
        {"two entries", "a.jpg\nbad\nb.png\nworse\n", 1, {"a.jpg", "bad", "b.png", "worse"}},
        {"a last line without a line feed", "x\ny", 1, {"x", "y"}},
        {"carriage returns stay", "x\r\ny\r\n", 1, {"x\r", "y\r"}},
        {"an empty line", "\nmessage\n", 1, {"", "message"}},
        {"an empty file", "", 0, {}},
    };
    for (const Case& c : cases) {
        std::string path = UniqueTestPath(".log");
        ASSERT_TRUE(WriteWholeFile(path, c.bytes));
        CBatchLogDlg dialog;
        EXPECT_EQ(dialog.LoadLogFile(path.c_str()), c.result) << c.name;
        std::vector<std::string> lines;
        for (int32_t i = 0; i < dialog.Lines().count; ++i)
            lines.push_back(dialog.Lines().GetAt(i));
        EXPECT_EQ(lines, c.lines) << c.name;
    }
    CBatchLogDlg dialog;
    // A null path and a missing file give the same 0 as an empty file, so the result alone does
    // not tell them apart.
    EXPECT_EQ(dialog.LoadLogFile(nullptr), 0);
    EXPECT_EQ(dialog.LoadLogFile((TestTempDir() + "/none.log").c_str()), 0);
}

std::vector<std::string> ColumnTexts(HWND list, int column) {
    std::vector<std::string> texts;
    int count = static_cast<int>(SendMessage(list, LVM_GETITEMCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        char buffer[300];
        LVITEM item = {};
        item.iSubItem = column;
        item.pszText = buffer;
        // The size includes the terminating null, so a text over 299 characters would come back
        // cut.
        item.cchTextMax = sizeof buffer;
        SendMessage(list, LVM_GETITEMTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
        texts.push_back(buffer);
    }
    return texts;
}

TEST_F(BatchLogTest, EntriesAreNumberedAndAnUnpairedLastLineIsNotListed) {
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::string> numbers;
        std::vector<std::string> texts;
    };
    // Lines pair up, and only the first row of a pair has a number: row 2 shows "2", row 3 shows
    // "". With five lines, "c" has no partner, which leaves four rows.
    const Case cases[] = {
        {"six lines",
         "a\n1\nb\n2\nc\n3\n",
         {"1", "", "2", "", "3", ""},
         {"a", "1", "b", "2", "c", "3"}},
        {"five lines", "a\n1\nb\n2\nc\n", {"1", "", "2", ""}, {"a", "1", "b", "2"}},
    };
    for (const Case& c : cases) {
        std::string path = UniqueTestPath(".log");
        WriteWholeFile(path, c.bytes);
        CBatchLogDlg dialog;
        ASSERT_EQ(dialog.LoadLogFile(path.c_str()), 1);
        // The handler is set before DoModal because that call returns only once the dialog has
        // ended, here through the click on IDOK.
        Script().ExpectDialog(IDD_BATCH_LOG, [&](ModalRun& run) {
            HWND list = GetDlgItem(run.handle, IDC_BATCH_LOG_LIST);
            EXPECT_EQ(ColumnTexts(list, 0), c.numbers) << c.name;
            EXPECT_EQ(ColumnTexts(list, 1), c.texts) << c.name;
            RECT client;
            GetClientRect(list, &client);
            EXPECT_EQ(SendMessage(list, LVM_GETCOLUMNWIDTH, 0, 0), 24);
            // The second column takes what the first leaves, but at least 24: a client width of
            // 300 gives 276, one of 40 gives 24 and not 16.
            EXPECT_EQ(SendMessage(list, LVM_GETCOLUMNWIDTH, 1, 0),
                      std::max<LONG>(client.right - 24, 24));
            ClickButton(run.handle, IDOK);
        });
        EXPECT_EQ(dialog.DoModal(), IDOK);
    }
}

// A template without the list makes the dialog end at once.
TEST_F(BatchLogTest, WithoutItsListTheDialogEndsAtOnce) {
    static const ResDialogItem items[] = {
        {"Button", "OK", IDOK, WS_CHILD | WS_VISIBLE, 0, 5, 5, 40, 14}};
    static const ResDialogTemplate listless = {IDD_BATCH_LOG, WS_POPUP, 0, 0, 0, 60, 30, "",
                                               items,         1};
    CBatchLogDlg dialog;
    dialog.InitModalIndirect(&listless);
    // No handler is scripted, since the dialog ends by itself with -1, which differs from the
    // result of any button.
    EXPECT_EQ(dialog.DoModal(), -1);
}

} // namespace batch_log_dlg_test
} // namespace
