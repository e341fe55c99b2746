// A window's update region: UpdateWindow paints what was invalidated, uncovered or resized, at
// once, and nothing when nothing is invalid.
#include "platform/framework/Wnd.h"
#include "tests/support/FrameworkTestSupport.h"

#include <array>
#include <vector>

namespace {
namespace update_region_test {

using Box = std::array<LONG, 4>; // left, top, right, bottom
std::vector<Box> g_painted;      // the rcPaint of each paint

LRESULT PaintingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != WM_PAINT)
        return DefWindowProc(window, message, wParam, lParam);
    PAINTSTRUCT paint;
    BeginPaint(window, &paint);
    g_painted.push_back(
        Box{paint.rcPaint.left, paint.rcPaint.top, paint.rcPaint.right, paint.rcPaint.bottom});
    EndPaint(window, &paint);
    return 0;
}

class UpdateRegionTest : public FrameworkTest {
protected:
    void SetUp() override {
        FrameworkTest::SetUp();
        WNDCLASS windowClass = {};
        windowClass.lpfnWndProc = PaintingProc;
        windowClass.lpszClassName = "OrvxPaintingWindow";
        RegisterClass(&windowClass); // a second test in the process finds it registered
        m_window = CreateWindowEx(0, "OrvxPaintingWindow", "", WS_POPUP | WS_VISIBLE, 0, 0, 100, 80,
                                  nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(m_window, nullptr);
        PumpFor(20); // shown and painted by the event loop
        ASSERT_FALSE(g_painted.empty());
    }
    void TearDown() override {
        DestroyWindow(m_window);
        FrameworkTest::TearDown();
    }
    // The paints one UpdateWindow made, without the event loop running.
    std::vector<Box> Update() {
        g_painted.clear();
        UpdateWindow(m_window);
        return g_painted;
    }

    HWND m_window = nullptr;
};

TEST_F(UpdateRegionTest, UpdateWindowPaintsTheInvalidPartOnly) {
    EXPECT_TRUE(Update().empty()) << "nothing invalid: no paint";

    const RECT part = {10, 20, 30, 40};
    InvalidateRect(m_window, &part, FALSE);
    EXPECT_EQ(Update(), (std::vector<Box>{{10, 20, 30, 40}}));
    EXPECT_TRUE(Update().empty());

    // Scrolling up by 15 rows uncovers the bottom 15.
    ScrollWindow(m_window, 0, -15, nullptr, nullptr);
    EXPECT_EQ(Update(), (std::vector<Box>{{0, 65, 100, 80}}));

    MoveWindow(m_window, 0, 0, 120, 90, FALSE);
    EXPECT_EQ(Update(), (std::vector<Box>{{0, 0, 120, 90}})) << "a sized window is all invalid";

    // What the event loop painted meanwhile is no longer invalid.
    InvalidateRect(m_window, nullptr, FALSE);
    PumpFor(20);
    EXPECT_TRUE(Update().empty());
}

} // namespace update_region_test
} // namespace
