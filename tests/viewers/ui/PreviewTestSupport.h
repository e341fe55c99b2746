// The fixture of the viewer tests that show files of a folder of their own in a browse-mode
// preview, as the file list does.
#pragma once

#include "tests/browser/ui/ListHarness.h"
#include "tests/support/FrameworkTestSupport.h"
#include "tests/support/TestSupport.h"
#include "viewers/ui/PreviewWindow.h"
#include "viewers/ui/ViewerFactory.h"
#include "viewers/ui/ViewerHost.h"

#include <chrono>
#include <filesystem>
#include <string>

class PreviewItemTest : public FrameworkTest {
protected:
    // The preview is 400 pixels wide and this high.
    explicit PreviewItemTest(int height) : m_height(height) {}

    void SetUp() override {
        FrameworkTest::SetUp();
        folder = UniqueTestPath("-items");
        ASSERT_TRUE(std::filesystem::create_directories(folder));
        ASSERT_TRUE(frame.CreateEx(0, "#32770", "", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0,
                                   400, m_height, nullptr, nullptr));
        ASSERT_TRUE(preview.Create(&frame, WS_CHILD | WS_VISIBLE, ID_PREVIEW_WINDOW));
        preview.MoveWindow(0, 0, 400, m_height);
    }
    void TearDown() override {
        preview.DestroyWindow();
        frame.DestroyWindow();
        GetViewerHostCalls().playRealMedia = nullptr;
        GetViewerHostCalls().showPreviewInfo = nullptr;
        FrameworkTest::TearDown();
    }
    // Lists the folder again (a new listing frees the items of the last) and gives the named
    // item, or null.
    FileListItem* List(const std::string& name) {
        if (controller == nullptr)
            controller = list.Attach(folder);
        EXPECT_NE(controller, nullptr);
        if (controller == nullptr || !list.List(controller))
            return nullptr;
        const int row = list.RowOf(name);
        EXPECT_GE(row, 0) << name;
        return row >= 0 ? list.Item(row) : nullptr;
    }

    // The viewer on show once a text test running for it has chosen one (its message handled);
    // null when the choice showed nothing.
    CContentViewer* ChosenViewer() {
        const auto limit =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(ScaledTestTime(10000));
        while (dynamic_cast<CTextTestViewer*>(preview.GetViewer()) != nullptr &&
               std::chrono::steady_clock::now() < limit)
            PumpFor(5);
        return preview.GetViewer();
    }

    std::string folder;
    CWnd frame;
    CPreviewWnd preview;
    ListHarness list;
    CFolderController* controller = nullptr;

private:
    int m_height;
};
