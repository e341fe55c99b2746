// The framework's hot keys on a plain window of an X server of the test's own: a key pressed with
// xdotool arrives as WM_HOTKEY whatever the lock keys say, and a key another client holds is
// refused.
#include "platform/framework/HotKeys.h"

#include "platform/framework/WinUser.h"
#include "platform/win32/WinError.h"
#include "tests/app/hotkeys/HotKeyTestSupport.h"
#include "tests/support/FrameworkTestSupport.h"
#include "tests/support/XServerSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
namespace hot_key_window_test {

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

} // namespace hot_key_window_test
} // namespace
