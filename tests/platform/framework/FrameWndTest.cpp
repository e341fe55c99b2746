// The frame's status-bar prompts and the non-client metrics' fonts.
#include "platform/framework/FrameWnd.h"

#include "resources/ResourceIds.h"
#include "tests/support/FrameworkTestSupport.h"
#include "tests/support/WidgetAccess.h"

#include <QApplication>
#include <QFont>
#include <QMenu>
#include <QMenuBar>
#include <QWidget>

#include <cstddef>
#include <string>

namespace {
namespace frame_wnd_test {

class FrameWndTest : public FrameworkTest {
protected:
    void SetUp() override {
        FrameworkTest::SetUp();
        // The frame deletes itself when its window goes.
        frame = new CFrameWnd();
        ASSERT_TRUE(frame->CreateEx(0, nullptr, "frame", WS_OVERLAPPEDWINDOW, 0, 0, 500, 300,
                                    nullptr, nullptr));
        ASSERT_TRUE(status.Create(frame));
        const UINT indicators[2] = {0, 0};
        ASSERT_TRUE(status.SetIndicators(indicators, 2));
    }
    void TearDown() override {
        frame->DestroyWindow();
        FrameworkTest::TearDown();
    }
    // Shows a text and answers the id of the prompt that it replaced.
    UINT ReplacedPrompt() {
        return static_cast<UINT>(
            frame->SendMessage(WM_SETMESSAGESTRING, 0, reinterpret_cast<LPARAM>("")));
    }

    CFrameWnd* frame = nullptr;
    CMFCStatusBar status;
};

TEST_F(FrameWndTest, PromptsShowInTheFirstPaneAndTheIdleTextComesBack) {
    status.SetPaneText(1, "second");
    // A prompt is its string's first line.
    std::string names;
    ASSERT_TRUE(AfxLoadString(IDS_DEFAULT_CATEGORY_NAMES, names));
    ASSERT_NE(names.find('\n'), std::string::npos);
    EXPECT_EQ(frame->SendMessage(WM_SETMESSAGESTRING, IDS_DEFAULT_CATEGORY_NAMES), 0);
    EXPECT_EQ(status.GetPaneText(0), names.substr(0, names.find('\n')));
    // A text given with the message stands as it is; the id shown before is answered.
    EXPECT_EQ(
        frame->SendMessage(WM_SETMESSAGESTRING, 0, reinterpret_cast<LPARAM>("Copy the\nselection")),
        static_cast<LRESULT>(IDS_DEFAULT_CATEGORY_NAMES));
    EXPECT_EQ(status.GetPaneText(0), "Copy the\nselection");
    // Putting a prompt back shows that string again.
    std::string range;
    ASSERT_TRUE(AfxLoadString(IDS_OUT_OF_RANGE, range));
    frame->SendMessage(WM_POPMESSAGESTRING, IDS_OUT_OF_RANGE);
    EXPECT_EQ(status.GetPaneText(0), range);
    // The idle text is the program's idle string, none here; a command without a prompt shows
    // nothing rather than the last one.
    std::string idle;
    AfxLoadString(AFX_IDS_IDLEMESSAGE, idle);
    frame->SendMessage(WM_POPMESSAGESTRING, AFX_IDS_IDLEMESSAGE);
    EXPECT_EQ(status.GetPaneText(0), idle);
    frame->SendMessage(WM_SETMESSAGESTRING, IDS_OUT_OF_RANGE);
    frame->SendMessage(WM_SETMESSAGESTRING, 0xFFF0);
    EXPECT_EQ(status.GetPaneText(0), "");
    EXPECT_EQ(status.GetPaneText(1), "second") << "only the first pane takes prompts";

    // Without a status bar the frame still keeps track of the prompt.
    status.DestroyWindow();
    EXPECT_EQ(frame->SendMessage(WM_SETMESSAGESTRING, IDS_OUT_OF_RANGE), 0xFFF0);
    EXPECT_EQ(ReplacedPrompt(), IDS_OUT_OF_RANGE);
}

TEST_F(FrameWndTest, TheMenuBarsItemsPromptWhileTheMenuIsOpen) {
    CMFCMenuBar menuBar;
    ASSERT_TRUE(menuBar.Create(frame));
    ASSERT_TRUE(menuBar.LoadMenuResource(IDR_MAINFRAME));
    QMenuBar* bar = WidgetFromWindow(menuBar.m_hWnd)->findChild<QMenuBar*>();
    ASSERT_NE(bar, nullptr);
    QMenu* first = bar->actions().value(0) != nullptr ? bar->actions()[0]->menu() : nullptr;
    ASSERT_NE(first, nullptr);
    QAction* item = nullptr;
    for (QAction* action : first->actions())
        if (action->data().toUInt() != 0 && action->menu() == nullptr) {
            item = action;
            break;
        }
    ASSERT_NE(item, nullptr);
    Q_EMIT first->hovered(item);
    EXPECT_EQ(ReplacedPrompt(), item->data().toUInt());
    Q_EMIT first->hovered(item);
    Q_EMIT first->aboutToHide();
    EXPECT_EQ(ReplacedPrompt(), AFX_IDS_IDLEMESSAGE);
    menuBar.DestroyWindow();
}

TEST_F(FrameWndTest, NonClientMetricsGiveQtsFonts) {
    const QFont before = QApplication::font("QStatusBar");
    QFont status = before;
    status.setPixelSize(27);
    status.setItalic(true);
    QApplication::setFont(status, "QStatusBar");
    NONCLIENTMETRICS metrics = {};
    metrics.cbSize = sizeof metrics;
    const BOOL answered =
        SystemParametersInfo(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
    QApplication::setFont(before, "QStatusBar");
    ASSERT_TRUE(answered);
    EXPECT_EQ(metrics.lfStatusFont.lfHeight, -27);
    EXPECT_EQ(metrics.lfStatusFont.lfItalic, 1);
    EXPECT_STREQ(metrics.lfStatusFont.lfFaceName, status.family().toUtf8().constData());
    EXPECT_EQ(metrics.iScrollWidth, GetSystemMetrics(SM_CXVSCROLL));
    for (const LOGFONT* font :
         {&metrics.lfCaptionFont, &metrics.lfMenuFont, &metrics.lfMessageFont})
        EXPECT_LT(font->lfHeight, 0);
    EXPECT_GE(metrics.lfCaptionFont.lfWeight, FW_BOLD);

    // The form without the padded border is filled to its end and no further; other sizes
    // are refused.
    struct Case {
        UINT cbSize;
        UINT uiParam;
        bool answered;
    };
    constexpr UINT kShort = offsetof(NONCLIENTMETRICS, iPaddedBorderWidth);
    const Case kCases[] = {
        {kShort, kShort, true},
        {sizeof metrics, sizeof metrics, true},
        {sizeof metrics - 1, sizeof metrics - 1, false},
        {0, 0, false},
        {sizeof metrics, kShort, false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.cbSize);
        NONCLIENTMETRICS asked = {};
        asked.cbSize = c.cbSize;
        asked.iPaddedBorderWidth = 1234;
        EXPECT_EQ(SystemParametersInfo(SPI_GETNONCLIENTMETRICS, c.uiParam, &asked, 0) != FALSE,
                  c.answered);
        EXPECT_EQ(asked.lfStatusFont.lfHeight != 0, c.answered);
        if (c.cbSize == kShort) {
            EXPECT_EQ(asked.iPaddedBorderWidth, 1234);
        }
    }
    EXPECT_FALSE(SystemParametersInfo(SPI_GETNONCLIENTMETRICS, sizeof metrics, nullptr, 0));
}

} // namespace frame_wnd_test
} // namespace
