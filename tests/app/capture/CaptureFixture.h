// The program on an X server of the test's own for the capture tests: the frame, the capture
// folder, other programs started beside it, and the tools that read the screen back.
#pragma once

#include "app/Settings.h"
#include "app/ui/ImagoroApp.h"
#include "app/ui/MainFrame.h"
#include "platform/framework/WindowSystem.h"
#include "platform/framework/WindowWidgets.h"
#include "resources/ResourceIds.h"
#include "tests/support/FrameworkTestSupport.h"
#include "tests/support/OracleTools.h"
#include "tests/support/TestSupport.h"
#include "tests/support/XServerSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

class CaptureFixture : public ::testing::Test {
protected:
    // The screen's size as Xvfb takes it.
    virtual const char* Screen() const { return "640x480x24"; }
    // The server the test runs on; the display, empty when it did not start.
    virtual std::string StartServer() { return StartProcessXServer(Screen()); }

    void SetUp() override {
        ASSERT_EQ(QCoreApplication::instance(), nullptr)
            << "the test needs a process of its own for its X application";
        ASSERT_FALSE(StartServer().empty()) << "the X server did not start";
        static int argc = 1;
        static char name[] = "capture_tests";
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
        m_folder = UniqueTestPath("-snap");
        std::snprintf(g_snapFolder, sizeof g_snapFolder, "%s", m_folder.c_str());
        std::snprintf(g_snapFile, sizeof g_snapFile, "%s", "shot");
        // Pictures to compare pixel for pixel: no sound, no cursor drawn in.
        m_frame->m_prefs.capture.shutterSound = 0;
        m_frame->m_prefs.capture.includeCursor = 0;
        PumpFor(200);
    }
    void TearDown() override {
        EXPECT_TRUE(Script().Done()) << "the script expected more modal runs";
        if (m_app->m_pMainWnd != nullptr)
            m_app->m_pMainWnd->SendMessage(WM_CLOSE);
        m_app->ExitInstance();
        m_app.reset();
        m_programs.clear();
    }

    void Command(UINT id) { m_frame->SendMessage(WM_COMMAND, id, 0); }
    bool Enabled(UINT id) {
        BOOL enabled = -1;
        EXPECT_TRUE(m_frame->MenuBar().GetItemState(id, &enabled, nullptr));
        return enabled != FALSE;
    }
    // Runs xdotool with the arguments.
    static void Xdotool(const std::vector<std::string>& arguments) {
        std::vector<std::string> command = {tool::kXdotool};
        command.insert(command.end(), arguments.begin(), arguments.end());
        ToolRun run = RunProgram(command);
        EXPECT_TRUE(run.Succeeded()) << run.Describe();
    }
    // Presses and releases keys, each release right after its press.
    static void PressKeys(const std::vector<std::string>& keys) {
        for (const std::string& key : keys)
            Xdotool({"keydown", key, "keyup", key});
    }
    // Clicks the left button with nothing between the press and the release, as a touchpad's tap
    // or another program's click comes.
    static void Click() { Xdotool({"mousedown", "1", "mouseup", "1"}); }
    // Starts another program and waits for its window; its X id, 0 when it never showed.
    unsigned long StartProgram(const std::string& program, std::vector<std::string> arguments,
                               const std::string& windowClass) {
        arguments.insert(arguments.begin(), program);
        m_programs.push_back(std::make_unique<ToolProcess>());
        if (!m_programs.back()->Start(arguments))
            return 0;
        unsigned long id = 0;
        WaitFor([&] {
            ToolRun run =
                RunProgram({tool::kXdotool, "search", "--onlyvisible", "--class", windowClass});
            if (run.Succeeded())
                id = std::strtoul(run.out.c_str(), nullptr, 10);
            return id != 0;
        });
        PumpFor(300); // it paints
        return id;
    }
    // The capture folder's files, sorted.
    std::vector<std::string> Files() const {
        std::vector<std::string> files;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(m_folder, error))
            files.push_back(entry.path().string());
        std::sort(files.begin(), files.end());
        return files;
    }
    // Waits for the capture to end; the one file it wrote, empty when there is not exactly one.
    std::string OnlyFile() {
        EXPECT_TRUE(WaitFor([&] { return !m_frame->Capture().IsCaptureRunning(); }))
            << "still capturing";
        const std::vector<std::string> files = Files();
        EXPECT_EQ(files.size(), 1u);
        return files.size() == 1 ? files[0] : std::string();
    }

    std::unique_ptr<CImagoroApp> m_app;
    CMainFrame* m_frame = nullptr;
    std::string m_folder;
    // Killed when the test ends.
    std::vector<std::unique_ptr<ToolProcess>> m_programs;
};
