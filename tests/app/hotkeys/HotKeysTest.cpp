// Hot keys on an X server of the test's own. Another X client (the test's own connection) tries
// to grab the same keys: the server refuses it while the program holds them, which shows the
// program's grabs from outside. Keys are pressed with xdotool as a user presses them.
#include "platform/framework/HotKeys.h"
#include "app/Settings.h"
#include "app/ui/HotKeyDlg.h"
#include "app/ui/ImagoroApp.h"
#include "app/ui/MainFrame.h"
#include "platform/framework/AcceleratorTables.h"
#include "platform/framework/HotKeyCtrl.h"
#include "platform/framework/WinApp.h"
#include "platform/framework/WindowWidgets.h"
#include "platform/win32/WinError.h"
#include "resources/ResourceIds.h"
#include "tests/app/hotkeys/HotKeyTestSupport.h"
#include "tests/support/FrameworkTestSupport.h"
#include "tests/support/OracleTools.h"
#include "tests/support/TestSupport.h"
#include "tests/support/XServerSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

namespace {
namespace hot_keys_test {

// The ten default keys as X sees them, in the table's order.
struct XKey {
    uint16_t modifiers;
    uint32_t keysym;
};
const XKey kDefaultXKeys[HOT_KEY_COUNT] = {
    {kControlMask, '1'}, {kControlMask, '2'}, {kControlMask, '3'}, {kControlMask, '4'},
    {kControlMask, '5'}, {kControlMask, '6'}, {kControlMask, '7'}, {0, kKeysymF1 + 4},
    {kControlMask, '8'}, {0, kKeysymF1 + 5},
};

// ---------------------------------------------------------------------------------------------
// The program's capture hot keys

class CaptureHotKeysTest : public ::testing::Test {
protected:
    void SetUp() override {
        StartXApplication();
        const std::string config = UniqueTestPath("-config");
        std::filesystem::create_directories(config);
        ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
        m_other = std::make_unique<OtherClient>();
        m_app = std::make_unique<CImagoroApp>();
        ASSERT_TRUE(m_app->InitInstance());
        m_frame = GetMainFrame();
        ASSERT_NE(m_frame, nullptr);
    }
    void TearDown() override {
        EXPECT_TRUE(Script().Done()) << "the script expected more modal runs";
        if (m_app->m_pMainWnd != nullptr)
            m_app->m_pMainWnd->SendMessage(WM_CLOSE);
        m_app->ExitInstance();
        m_app.reset();
    }
    // Runs the hot-key dialog, pressing the buttons given and then OK.
    void RunDialog(std::vector<int> buttons) {
        Script().ExpectDialog(IDD_HOT_KEYS, [buttons](ModalRun& run) {
            for (int button : buttons)
                ClickButton(run.handle, button);
            ClickButton(run.handle, IDOK);
        });
        m_frame->SendMessage(WM_COMMAND, ID_CAPTURE_HOT_KEYS, 0);
    }
    std::vector<UINT> Commands(UINT key, bool control) {
        return AcceleratorCommands(m_frame->m_hAccelTable, key, false, control, false);
    }
    // Whether the frame's shortcuts give the key to the command.
    bool IsShortcut(UINT key, bool control, UINT command) {
        const std::vector<UINT> commands = Commands(key, control);
        return std::find(commands.begin(), commands.end(), command) != commands.end();
    }
    std::unique_ptr<CImagoroApp> m_app;
    CMainFrame* m_frame = nullptr;
    std::unique_ptr<OtherClient> m_other; // made once the test's X server runs
};

TEST_F(CaptureHotKeysTest, DefaultsAndOkGrabTheTenKeysWhichBecomeShortcutsAndLastToTheNextRun) {
    // The frame's shortcuts hold no capture key, so start-up grabbed none.
    for (int i = 0; i < HOT_KEY_COUNT; ++i) {
        EXPECT_EQ(HotKeyTable[i].key, -1) << i;
        EXPECT_FALSE(m_other->HeldElsewhere(kDefaultXKeys[i].modifiers, kDefaultXKeys[i].keysym))
            << i;
    }
    RunDialog({IDC_HOT_KEY_DEFAULTS});
    for (int i = 0; i < HOT_KEY_COUNT; ++i) {
        EXPECT_EQ(HotKeyTable[i].modifiers, DefaultHotKeys[i].modifiers) << i;
        EXPECT_EQ(HotKeyTable[i].key, DefaultHotKeys[i].key) << i;
        EXPECT_TRUE(m_other->HeldElsewhere(kDefaultXKeys[i].modifiers, kDefaultXKeys[i].keysym))
            << i;
        // The key is the capture's alone: a menu showing it beside another command would
        // promise what the grabbed key no longer does.
        EXPECT_EQ(Commands(static_cast<UINT>(DefaultHotKeys[i].key),
                           DefaultHotKeys[i].modifiers == MOD_CONTROL),
                  std::vector<UINT>{HotKeyTable[i].command})
            << i;
    }

    // Closing saves the shortcuts with the workspace; the next start's frame reads them back
    // and takes its hot keys from them.
    ASSERT_TRUE(m_app->SaveState(m_frame));
    m_frame->HotKeys().UnregisterHotKeys();
    for (HotKeyEntry& entry : HotKeyTable)
        entry = {entry.command, 0, -1};
    DestroyAcceleratorTable(m_frame->m_hAccelTable);
    m_frame->m_hAccelTable =
        LoadAccelerators(AfxGetResourceHandle(), MAKEINTRESOURCE(IDR_MAINFRAME));
    ASSERT_FALSE(IsShortcut('1', true, ID_CAPTURE_SCREEN));
    ASSERT_TRUE(m_app->LoadState(m_frame));
    m_frame->HotKeys().SyncHotKeys(TRUE);
    for (int i = 0; i < HOT_KEY_COUNT; ++i) {
        EXPECT_EQ(HotKeyTable[i].key, DefaultHotKeys[i].key) << i;
        EXPECT_TRUE(m_other->HeldElsewhere(kDefaultXKeys[i].modifiers, kDefaultXKeys[i].keysym))
            << i;
    }
}

TEST_F(CaptureHotKeysTest, CtrlOnePressedWhereverTheKeyboardIsWritesAScreenCapture) {
    const std::string folder = UniqueTestPath("-snap");
    std::snprintf(g_snapFolder, sizeof g_snapFolder, "%s", folder.c_str());
    m_frame->m_prefs.capture.shutterSound = 0;
    m_frame->m_prefs.capture.hideMainWindow = 0;
    RunDialog({IDC_HOT_KEY_DEFAULTS});
    Xdotool({"key", "ctrl+1"});
    auto files = [&] {
        std::vector<std::filesystem::path> found;
        if (std::filesystem::is_directory(folder))
            for (const auto& entry : std::filesystem::directory_iterator(folder))
                found.push_back(entry.path());
        return found;
    };
    ASSERT_TRUE(WaitFor([&] { return files().size() == 1; }, 10000)) << "no capture was written";
    EXPECT_EQ(files()[0].extension(), ".bmp");
    EXPECT_GT(std::filesystem::file_size(files()[0]), 640u * 480u * 3u);
}

TEST_F(CaptureHotKeysTest, ClearingAllReleasesEveryGrabAndShortcut) {
    RunDialog({IDC_HOT_KEY_DEFAULTS});
    RunDialog({IDC_HOT_KEY_CLEAR});
    for (int i = 0; i < HOT_KEY_COUNT; ++i) {
        EXPECT_EQ(HotKeyTable[i].key, -1) << i;
        EXPECT_FALSE(m_other->HeldElsewhere(kDefaultXKeys[i].modifiers, kDefaultXKeys[i].keysym))
            << i;
        EXPECT_FALSE(IsShortcut(static_cast<UINT>(DefaultHotKeys[i].key),
                                DefaultHotKeys[i].modifiers == MOD_CONTROL, HotKeyTable[i].command))
            << i;
    }
}

TEST_F(CaptureHotKeysTest, AKeyAnotherProgramGrabbedFirstStaysRefused) {
    ASSERT_TRUE(m_other->Grab(kControlMask, '3'));
    RunDialog({IDC_HOT_KEY_DEFAULTS});
    EXPECT_EQ(HotKeyTable[2].key, -1) << "the entry keeps its previous key: none";
    EXPECT_EQ(HotKeyTable[1].key, '2');
    EXPECT_FALSE(IsShortcut('3', true, ID_CAPTURE_CLIENT));
    m_other->Ungrab(kControlMask, '3');
    EXPECT_FALSE(m_other->HeldElsewhere(kControlMask, '3')) << "the program did not take it";
}

TEST_F(CaptureHotKeysTest, AChangedKeyReleasesTheOldGrabAndTheControlSetsTheSelectedEntry) {
    RunDialog({IDC_HOT_KEY_DEFAULTS});
    // Entry 0 gets Alt+Shift+F9 typed into the control; moving to entry 1 stores it.
    Script().ExpectDialog(IDD_HOT_KEYS, [](ModalRun& run) {
        HWND list = GetDlgItem(run.handle, IDC_HOT_KEY_COMMANDS);
        HWND control = GetDlgItem(run.handle, IDC_HOT_KEY_EDIT);
        auto select = [&](int index) {
            SendMessage(list, LB_SETCURSEL, static_cast<WPARAM>(index), 0);
            SendMessage(run.handle, WM_COMMAND, MAKEWPARAM(IDC_HOT_KEY_COMMANDS, LBN_SELCHANGE),
                        reinterpret_cast<LPARAM>(list));
        };
        select(0);
        EXPECT_EQ(SendMessage(control, HKM_GETHOTKEY, 0, 0), (HOTKEYF_CONTROL << 8) | '1');
        // What the user sees.
        auto* shown = WidgetFromWindow(control)->findChild<QLineEdit*>();
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown->text().toStdString(), "Ctrl + 1");
        SendMessage(control, HKM_SETHOTKEY, (HOTKEYF_ALT | HOTKEYF_SHIFT) << 8 | (VK_F1 + 8), 0);
        select(1);
        EXPECT_EQ(SendMessage(control, HKM_GETHOTKEY, 0, 0), (HOTKEYF_CONTROL << 8) | '2');
        ClickButton(run.handle, IDOK);
    });
    m_frame->SendMessage(WM_COMMAND, ID_CAPTURE_HOT_KEYS, 0);
    EXPECT_EQ(HotKeyTable[0].modifiers, MOD_ALT | MOD_SHIFT);
    EXPECT_EQ(HotKeyTable[0].key, static_cast<int32_t>(VK_F1 + 8));
    EXPECT_FALSE(m_other->HeldElsewhere(kControlMask, '1')) << "the old grab stayed";
    EXPECT_TRUE(m_other->HeldElsewhere(XCB_MOD_MASK_1 | XCB_MOD_MASK_SHIFT, kKeysymF1 + 8));
    EXPECT_EQ(AcceleratorCommands(m_frame->m_hAccelTable, VK_F1 + 8, true, false, true),
              std::vector<UINT>{ID_CAPTURE_SCREEN});
}

} // namespace hot_keys_test
} // namespace
