// Hot keys on an X server of the test's own. Another X client (the test's own connection) tries
// to grab the same keys: the server refuses it while the program holds them, which shows the
// program's grabs from outside. Keys are pressed with xdotool as a user presses them.
#include "platform/framework/HotKeys.h"
#include "app/ui/HotKeyDlg.h"
#include "app/ui/ImagoroApp.h"
#include "app/ui/MainFrame.h"
#include "platform/framework/AcceleratorTables.h"
#include "platform/framework/HotKeyCtrl.h"
#include "platform/framework/WinApp.h"
#include "platform/win32/WinError.h"
#include "resources/ResourceIds.h"
#include "tests/support/FrameworkTestSupport.h"
#include "tests/support/OracleTools.h"
#include "tests/support/TestSupport.h"
#include "tests/support/XServerSupport.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

namespace {

constexpr uint16_t kControlMask = XCB_MOD_MASK_CONTROL;
constexpr uint32_t kKeysymF1 = 0xFFBE;

// Another X client: the test's own connection.
class OtherClient {
public:
    OtherClient() : m_connection(xcb_connect(nullptr, nullptr)) {
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        m_symbols = xcb_key_symbols_alloc(m_connection);
    }
    ~OtherClient() {
        xcb_key_symbols_free(m_symbols);
        xcb_disconnect(m_connection);
    }
    // Grabs the key with the modifiers (no lock); true when the server granted it.
    bool Grab(uint16_t modifiers, uint32_t keysym) {
        xcb_keycode_t code = Code(keysym);
        xcb_generic_error_t* error = xcb_request_check(
            m_connection, xcb_grab_key_checked(m_connection, 0, m_root, modifiers, code,
                                               XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        std::free(error);
        return error == nullptr;
    }
    void Ungrab(uint16_t modifiers, uint32_t keysym) {
        xcb_ungrab_key(m_connection, Code(keysym), m_root, modifiers);
        xcb_flush(m_connection);
    }
    // Whether the program holds the key: this client's grab is refused.
    bool HeldElsewhere(uint16_t modifiers, uint32_t keysym) {
        if (!Grab(modifiers, keysym))
            return true;
        Ungrab(modifiers, keysym);
        return false;
    }

private:
    xcb_keycode_t Code(uint32_t keysym) {
        xcb_keycode_t* codes = xcb_key_symbols_get_keycode(m_symbols, keysym);
        xcb_keycode_t code = codes != nullptr ? codes[0] : 0;
        std::free(codes);
        return code;
    }
    xcb_connection_t* m_connection;
    xcb_window_t m_root = 0;
    xcb_key_symbols_t* m_symbols = nullptr;
};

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

void Xdotool(const std::vector<std::string>& arguments) {
    std::vector<std::string> command = {tool::kXdotool};
    command.insert(command.end(), arguments.begin(), arguments.end());
    ToolRun run = RunProgram(command);
    EXPECT_TRUE(run.Succeeded()) << run.Describe();
}

void StartXApplication() {
    ASSERT_EQ(QCoreApplication::instance(), nullptr)
        << "the test needs a process of its own for its X application";
    ASSERT_FALSE(StartProcessXServer().empty()) << "Xvfb did not start";
    static int argc = 1;
    static char name[] = "hotkey_tests";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
    Script().Clear();
    AfxSetModalHook(&Script());
}

// ---------------------------------------------------------------------------------------------
// The framework's hot keys on a plain window

std::vector<MSG> g_hotKeys;

LRESULT RecordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_HOTKEY)
        g_hotKeys.push_back(MSG{window, message, wParam, lParam, 0, {0, 0}});
    return DefWindowProc(window, message, wParam, lParam);
}

class HotKeyWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        StartXApplication();
        WNDCLASS windowClass = {};
        windowClass.lpfnWndProc = RecordingProc;
        windowClass.lpszClassName = "HotKeyRecorder";
        RegisterClass(&windowClass);
        m_window = CreateWindowEx(0, "HotKeyRecorder", "", WS_OVERLAPPED, 0, 0, 50, 50, nullptr,
                                  nullptr, nullptr, nullptr);
        ASSERT_NE(m_window, nullptr);
        g_hotKeys.clear();
    }
    void TearDown() override { DestroyWindow(m_window); }
    HWND m_window = nullptr;
};

TEST_F(HotKeyWindowTest, APressedKeyArrivesAsWmHotKeyWhateverNumLockAndCapsLockSay) {
    ASSERT_TRUE(HotKeysAvailable());
    ASSERT_TRUE(RegisterHotKey(m_window, 7, MOD_CONTROL, '1'));
    const LPARAM expected = MAKELPARAM(MOD_CONTROL, '1');
    const std::vector<std::vector<std::string>> locks = {
        {}, {"key", "Num_Lock"}, {"key", "Caps_Lock"}};
    size_t pressed = 0;
    for (const auto& lock : locks) {
        if (!lock.empty())
            Xdotool(lock);
        Xdotool({"key", "ctrl+1"});
        ++pressed;
        ASSERT_TRUE(WaitFor([&] { return g_hotKeys.size() == pressed; }, 5000))
            << "press " << pressed << " did not arrive";
        EXPECT_EQ(g_hotKeys.back().wParam, 7u);
        EXPECT_EQ(g_hotKeys.back().lParam, expected);
    }
    // The same key without Ctrl is not the hot key.
    Xdotool({"key", "1"});
    PumpFor(200);
    EXPECT_EQ(g_hotKeys.size(), pressed);
}

TEST_F(HotKeyWindowTest, AKeyHeldElsewhereIsRefusedAndAReleasedKeyIsFreeAgain) {
    OtherClient other;
    ASSERT_TRUE(other.Grab(kControlMask, '2'));
    SetLastError(0);
    EXPECT_FALSE(RegisterHotKey(m_window, 1, MOD_CONTROL, '2'));
    EXPECT_EQ(GetLastError(), ERROR_HOTKEY_ALREADY_REGISTERED);
    other.Ungrab(kControlMask, '2');

    ASSERT_TRUE(RegisterHotKey(m_window, 2, MOD_CONTROL, '3'));
    EXPECT_TRUE(other.HeldElsewhere(kControlMask, '3'));
    // The program's own second registration of a combination is refused too.
    EXPECT_FALSE(RegisterHotKey(m_window, 3, MOD_CONTROL, '3'));
    EXPECT_TRUE(UnregisterHotKey(m_window, 2));
    EXPECT_FALSE(other.HeldElsewhere(kControlMask, '3'));
    EXPECT_FALSE(UnregisterHotKey(m_window, 2));
    EXPECT_EQ(GetLastError(), ERROR_HOTKEY_NOT_REGISTERED);
}

// ---------------------------------------------------------------------------------------------
// The program's capture hot keys

class CaptureHotKeysTest : public ::testing::Test {
protected:
    void SetUp() override {
        StartXApplication();
        const std::string config = UniqueTestPath("-config");
        std::filesystem::create_directories(config);
        ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
        m_app = std::make_unique<CImagoroApp>();
        ASSERT_TRUE(m_app->InitInstance());
        m_frame = dynamic_cast<CMainFrame*>(m_app->m_pMainWnd);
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
    std::unique_ptr<CImagoroApp> m_app;
    CMainFrame* m_frame = nullptr;
    OtherClient m_other;
};

TEST_F(CaptureHotKeysTest, DefaultsAndOkGrabTheTenKeysWhichBecomeShortcutsAndLastToTheNextRun) {
    // The frame's shortcuts hold no capture key, so start-up grabbed none.
    for (int i = 0; i < HOT_KEY_COUNT; ++i) {
        EXPECT_EQ(HotKeyTable[i].key, -1) << i;
        EXPECT_FALSE(m_other.HeldElsewhere(kDefaultXKeys[i].modifiers, kDefaultXKeys[i].keysym))
            << i;
    }
    RunDialog({IDC_HOT_KEY_DEFAULTS});
    for (int i = 0; i < HOT_KEY_COUNT; ++i) {
        EXPECT_EQ(HotKeyTable[i].modifiers, DefaultHotKeys[i].modifiers) << i;
        EXPECT_EQ(HotKeyTable[i].key, DefaultHotKeys[i].key) << i;
        EXPECT_TRUE(m_other.HeldElsewhere(kDefaultXKeys[i].modifiers, kDefaultXKeys[i].keysym))
            << i;
        const auto commands = Commands(static_cast<UINT>(DefaultHotKeys[i].key),
                                       DefaultHotKeys[i].modifiers == MOD_CONTROL);
        EXPECT_EQ(commands, std::vector<UINT>{HotKeyTable[i].command}) << i;
    }

    // Closing saves the shortcuts with the workspace; the next start's frame reads them back
    // and takes its hot keys from them.
    ASSERT_TRUE(m_app->SaveState(m_frame));
    m_frame->UnregisterHotKeys();
    for (HotKeyEntry& entry : HotKeyTable)
        entry = {entry.command, 0, -1};
    DestroyAcceleratorTable(m_frame->m_hAccelTable);
    m_frame->m_hAccelTable =
        LoadAccelerators(AfxGetResourceHandle(), MAKEINTRESOURCE(IDR_MAINFRAME));
    ASSERT_TRUE(Commands('1', true).empty());
    ASSERT_TRUE(m_app->LoadState(m_frame));
    m_frame->SyncHotKeys(TRUE);
    for (int i = 0; i < HOT_KEY_COUNT; ++i) {
        EXPECT_EQ(HotKeyTable[i].key, DefaultHotKeys[i].key) << i;
        EXPECT_TRUE(m_other.HeldElsewhere(kDefaultXKeys[i].modifiers, kDefaultXKeys[i].keysym))
            << i;
    }
}

TEST_F(CaptureHotKeysTest, ClearingAllReleasesEveryGrabAndShortcut) {
    RunDialog({IDC_HOT_KEY_DEFAULTS});
    RunDialog({IDC_HOT_KEY_CLEAR});
    for (int i = 0; i < HOT_KEY_COUNT; ++i) {
        EXPECT_EQ(HotKeyTable[i].key, -1) << i;
        EXPECT_FALSE(m_other.HeldElsewhere(kDefaultXKeys[i].modifiers, kDefaultXKeys[i].keysym))
            << i;
        EXPECT_TRUE(Commands(static_cast<UINT>(DefaultHotKeys[i].key),
                             DefaultHotKeys[i].modifiers == MOD_CONTROL)
                        .empty())
            << i;
    }
}

TEST_F(CaptureHotKeysTest, AKeyAnotherProgramGrabbedFirstStaysRefused) {
    ASSERT_TRUE(m_other.Grab(kControlMask, '3'));
    RunDialog({IDC_HOT_KEY_DEFAULTS});
    EXPECT_EQ(HotKeyTable[2].key, -1) << "the entry keeps its previous key: none";
    EXPECT_EQ(HotKeyTable[1].key, '2');
    EXPECT_TRUE(Commands('3', true).empty());
    m_other.Ungrab(kControlMask, '3');
    EXPECT_FALSE(m_other.HeldElsewhere(kControlMask, '3')) << "the program did not take it";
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
        SendMessage(control, HKM_SETHOTKEY, (HOTKEYF_ALT | HOTKEYF_SHIFT) << 8 | (VK_F1 + 8), 0);
        select(1);
        EXPECT_EQ(SendMessage(control, HKM_GETHOTKEY, 0, 0), (HOTKEYF_CONTROL << 8) | '2');
        ClickButton(run.handle, IDOK);
    });
    m_frame->SendMessage(WM_COMMAND, ID_CAPTURE_HOT_KEYS, 0);
    EXPECT_EQ(HotKeyTable[0].modifiers, MOD_ALT | MOD_SHIFT);
    EXPECT_EQ(HotKeyTable[0].key, static_cast<int32_t>(VK_F1 + 8));
    EXPECT_FALSE(m_other.HeldElsewhere(kControlMask, '1')) << "the old grab stayed";
    EXPECT_TRUE(m_other.HeldElsewhere(XCB_MOD_MASK_1 | XCB_MOD_MASK_SHIFT, kKeysymF1 + 8));
    EXPECT_EQ(AcceleratorCommands(m_frame->m_hAccelTable, VK_F1 + 8, true, false, true),
              std::vector<UINT>{ID_CAPTURE_SCREEN});
}

} // namespace
