// The frame behind its tray icon, on an X server of the test's own with a notification area of
// the test's own: the icon docks while the frame is unmapped, its double click and a later start
// bring the frame back, its right click opens the tray menu, and without a notification area
// the command is greyed. Closing from the tray lets a modified document go without a question.
#include "app/SingleInstance.h"
#include "app/ui/ImagoroApp.h"
#include "app/ui/MainFrame.h"
#include "platform/framework/WindowSystem.h"
#include "resources/ResourceIds.h"
#include "tests/app/main/TestPicture.h"
#include "tests/support/DisplayConnection.h"
#include "tests/support/FrameworkTestSupport.h"
#include "tests/support/OracleTools.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TrayHost.h"
#include "tests/support/WidgetAccess.h"
#include "tests/support/XServerSupport.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>
#include <xcb/xcb.h>

namespace {
namespace tray_test {

// Whether the X server shows the window (mapped), asked of the server itself.
bool IsMapped(QWidget* widget) {
    xcb_connection_t* connection = ConnectToDisplay();
    bool mapped = false;
    if (!xcb_connection_has_error(connection)) {
        xcb_get_window_attributes_reply_t* reply = xcb_get_window_attributes_reply(
            connection,
            xcb_get_window_attributes(connection, static_cast<xcb_window_t>(widget->winId())),
            nullptr);
        mapped = reply != nullptr && reply->map_state != XCB_MAP_STATE_UNMAPPED;
        std::free(reply);
    }
    xcb_disconnect(connection);
    return mapped;
}

void Mouse(const std::vector<std::string>& arguments) {
    std::vector<std::string> command = {tool::kXdotool};
    command.insert(command.end(), arguments.begin(), arguments.end());
    ToolRun run = RunProgram(command);
    EXPECT_TRUE(run.Succeeded()) << run.Describe();
}

class TrayTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(QCoreApplication::instance(), nullptr)
            << "the test needs a process of its own for its X application";
        // No StatusNotifier host may answer on a session bus: the tray is the test's own.
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
        ASSERT_FALSE(StartProcessXServer().empty()) << "Xvfb did not start";
        static int argc = 1;
        static char name[] = "tray_tests";
        static char* argv[] = {name, nullptr};
        new QApplication(argc, argv);
        Script().Clear();
        AfxSetModalHook(&Script());
        const std::string config = UniqueTestPath("-config");
        std::filesystem::create_directories(config);
        ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
        m_app = std::make_unique<CImagoroApp>();
        ASSERT_TRUE(m_app->InitInstance());
        m_frame = GetMainFrame();
        ASSERT_NE(m_frame, nullptr);
        m_widget = WidgetFromWindow(m_frame->m_hWnd);
        ASSERT_TRUE(WaitFor([&] { return IsMapped(m_widget); }));
    }
    void TearDown() override {
        EXPECT_TRUE(Script().Done()) << "the script expected more modal runs";
        if (m_app->m_pMainWnd != nullptr)
            m_app->m_pMainWnd->SendMessage(WM_CLOSE);
        m_app->ExitInstance();
        m_app.reset();
        m_host.Stop();
    }
    void Command(UINT id) { m_frame->SendMessage(WM_COMMAND, id, 0); }
    BOOL ToTrayEnabled() {
        BOOL enabled = -1;
        EXPECT_TRUE(m_frame->MenuBar().GetItemState(ID_VIEW_TO_TRAY, &enabled, nullptr));
        return enabled;
    }
    void StartHost() {
        std::string reason;
        ASSERT_TRUE(m_host.Start(400, 0, &reason)) << reason;
    }
    // To the tray, with the icon docked.
    void ToTray() {
        Command(ID_VIEW_TO_TRAY);
        ASSERT_TRUE(m_frame->IsInTray());
        ASSERT_TRUE(WaitFor([&] { return m_host.Icons().size() == 1 && !IsMapped(m_widget); }))
            << m_host.Icons().size() << " icons";
    }
    bool Opened(const std::string& file) const {
        const auto& trace = m_app->Trace();
        return std::find(trace.begin(), trace.end(), "open " + file) != trace.end();
    }

    std::unique_ptr<CImagoroApp> m_app;
    CMainFrame* m_frame = nullptr;
    QWidget* m_widget = nullptr;
    TrayHost m_host;
};

TEST_F(TrayTest, TheIconDocksAndItsMenuAndDoubleClickWork) {
    // No notification area: the command is greyed and does nothing.
    EXPECT_FALSE(ToTrayEnabled());
    Command(ID_VIEW_TO_TRAY);
    EXPECT_FALSE(m_frame->IsInTray());
    EXPECT_TRUE(IsMapped(m_widget));

    StartHost();
    EXPECT_TRUE(ToTrayEnabled());
    ToTray();
    EXPECT_FALSE(ToTrayEnabled()) << "already in the tray";

    // A right click on the icon opens the tray menu at the pointer.
    std::vector<std::string> items;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (menu == nullptr)
            return;
        for (QAction* action : menu->actions())
            if (!action->isSeparator())
                items.push_back(action->text().toStdString());
        menu->close();
    });
    watch.start(50);
    // The pointer comes to the icon first, as a user's does, and then clicks.
    Mouse(
        {"mousemove", std::to_string(m_host.IconCentreX(0)), std::to_string(m_host.IconCentreY())});
    PumpFor(300);
    Mouse({"click", "3"});
    EXPECT_TRUE(WaitFor([&] { return !items.empty(); })) << "no menu";
    watch.stop();
    EXPECT_EQ(items, (std::vector<std::string>{"&Restore", "E&xit"}));
    EXPECT_TRUE(m_frame->IsInTray()) << "nothing chosen";

    // A double click brings the frame back and takes the icon away.
    Mouse({"mousemove", std::to_string(m_host.IconCentreX(0)), std::to_string(m_host.IconCentreY()),
           "click", "--repeat", "2", "--delay", "80", "1"});
    EXPECT_TRUE(WaitFor([&] { return !m_frame->IsInTray() && IsMapped(m_widget); }));
    EXPECT_TRUE(WaitFor([&] { return m_host.Icons().empty(); }));
    EXPECT_TRUE(m_frame->IsPaneShown(&m_frame->MenuBar()));
    EXPECT_TRUE(m_frame->IsPaneShown(&m_frame->StatusBar()));
    EXPECT_TRUE(ToTrayEnabled());
}

TEST_F(TrayTest, ASecondStartBringsTheFrameBackFromTheTrayAndOpensItsFile) {
    const std::string file = WriteTestPicture();
    ASSERT_FALSE(file.empty());
    StartHost();
    ToTray();
    ASSERT_TRUE(HandOverToRunningInstance(MAIN_WINDOW_CLASS, file.c_str(), 2000));
    EXPECT_TRUE(WaitFor([&] {
        m_app->OnIdle(0);
        return Opened(file);
    }));
    EXPECT_FALSE(m_frame->IsInTray());
    EXPECT_TRUE(WaitFor([&] { return IsMapped(m_widget) && m_host.Icons().empty(); }));
    EXPECT_EQ(m_frame->GetViewMode() & FRAME_MODE_EDIT, FRAME_MODE_EDIT);
}

TEST_F(TrayTest, ClosingFromTheTrayLetsAModifiedDocumentGoWithoutAsking) {
    const std::string file = WriteTestPicture();
    ASSERT_FALSE(file.empty());
    ASSERT_NE(m_app->OpenDocumentFile(file.c_str()), nullptr);
    CDocument* document = m_frame->GetActiveDocument();
    ASSERT_NE(document, nullptr);
    document->SetModifiedFlag(TRUE);
    StartHost();
    ToTray();
    // The script holds no dialog: a save question would fail the test.
    m_frame->SendMessage(WM_CLOSE);
    EXPECT_EQ(m_app->m_pMainWnd, nullptr);
    EXPECT_TRUE(WaitFor([&] { return m_host.Icons().empty(); }));
}

} // namespace tray_test
} // namespace
