/*
 * Sets up what the archive list tests need: a packed sample tree on disk and a live list control
 * fed from it. The packing helper returns a path, which a window object's constructor opens as a
 * stream and hands to the list, pumping events until the opening ends or a time limit passes.
 * Tests then read rows, select them, or send the host a notification in the list's name.
 */
#include "tests/viewers/ui/ArchiveUiTestSupport.h"

#include "core/FileByteStream.h"
#include "tests/support/EventWait.h"
#include "tests/support/OracleTools.h"
#include "tests/support/TestSupport.h"
#include "tests/viewers/ArchiveTestSupport.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

std::string MakeSampleArchive(const std::string& packLine, const std::string& extension,
                              std::string* tree) {
    std::string folder = MakeSampleTree();
    // The archive lies beside the folder, not in it, so it is never packed into itself: /tmp/t
    // with zip gives /tmp/t-archive.zip.
    std::string archive = folder + "-archive." + extension;
    RunShellLineChecked("cd " + ShellQuote(folder) + " && OUT=" + ShellQuote(archive) + " && " +
                        packLine);
    if (tree != nullptr)
        *tree = folder;
    return archive;
}

ArchiveListWindow::ArchiveListWindow(const std::string& archive)
    : list(std::make_unique<CArchiveListCtrl>(1)) {
    EXPECT_TRUE(
        host.CreateEx(0, "#32770", "", WS_POPUP | WS_VISIBLE, 0, 0, 700, 400, nullptr, nullptr));
    RECT area = {0, 0, 700, 400};
    EXPECT_TRUE(list->Create("SysListView32", "", WS_VISIBLE | LVS_REPORT | LVS_SHOWSELALWAYS, area,
                             &host, 1));
    stream = std::make_unique<CFileByteStream>();
    // On failure the list stays empty and opened keeps E_FAIL.
    if (!stream->Open(archive.c_str(), GENERIC_READ)) {
        ADD_FAILURE() << "cannot open " << archive;
        return;
    }
    list->StartOpening(stream.get(), -1, [this](HRESULT result) { opened = result; });
    QElapsedTimer waited;
    waited.start();
    // The wait must pump events rather than sleep, and the limit turns an opening that hangs into
    // a failed expectation.
    while (list->IsOpening() && waited.elapsed() < ScaledTestTime(20000))
        WaitForEvents(5);
    EXPECT_FALSE(list->IsOpening()) << "the opening of " << archive << " never ended";
}

ArchiveListWindow::~ArchiveListWindow() {
    // The list goes before its host window, and while the stream it reads still exists.
    list->DestroyWindow();
    list.reset();
    host.DestroyWindow();
}

std::vector<std::string> ArchiveListWindow::Column(int column) const {
    std::vector<std::string> texts;
    for (int row = 0; row < list->GetItemCount(); ++row)
        texts.push_back(list->GetItemText(row, column));
    return texts;
}

int ArchiveListWindow::RowOf(const std::string& name) const {
    std::vector<std::string> names = Column(ARCHIVE_COLUMN_NAME);
    for (size_t row = 0; row < names.size(); ++row)
        if (names[row] == name)
            return static_cast<int>(row);
    return -1;
}

void ArchiveListWindow::Select(const std::vector<int>& rows) {
    // Every row is cleared first, so nothing from an earlier selection remains.
    for (int row = 0; row < list->GetItemCount(); ++row)
        list->SetItemState(row, 0, LVIS_SELECTED | LVIS_FOCUSED);
    for (int row : rows)
        list->SetItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
}

void ArchiveListWindow::Notify(UINT code, int row, int column) {
    NMLISTVIEW notice = {};
    notice.hdr.hwndFrom = list->m_hWnd;
    // Matches the control id given to Create, as does the WM_NOTIFY wParam below.
    notice.hdr.idFrom = 1;
    notice.hdr.code = code;
    notice.iItem = row;
    notice.iSubItem = column;
    host.SendMessage(WM_NOTIFY, 1, reinterpret_cast<LPARAM>(&notice));
}
