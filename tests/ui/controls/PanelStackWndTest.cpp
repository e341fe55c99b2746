// The panel stack: heights and places of its sections, the scroll bar, collapsing by a click on
// a caption, the hot caption, and giving dialogs back when their sections go.
#include "ui/controls/PanelStackWnd.h"

#include "tests/support/FrameworkTestSupport.h"

#include <memory>
#include <vector>

namespace {
namespace panel_stack_wnd_test {

// Puts a stack of 300 by 200 into an owner window and keeps the dialogs handed to it. The fixture
// owns the CWnd objects and the stack receives plain pointers, so they must outlive every section
// that names them.
class PanelStackTest : public FrameworkTest {
protected:
    void SetUp() override {
        FrameworkTest::SetUp();
        ASSERT_TRUE(owner.CreateEx(0, "#32770", "", WS_POPUP | WS_VISIBLE, 0, 0, 300, 200, nullptr,
                                   nullptr));
        ASSERT_TRUE(
            stack.Create(&owner, WS_CHILD | WS_VISIBLE | WS_VSCROLL, RECT{0, 0, 300, 200}, 7));
    }
    // The stack's window goes while the dialog objects still exist, and the owner goes last. A
    // body may arrive here with its window already gone, as after the removal test.
    void TearDown() override {
        stack.DestroyWindow();
        for (auto& body : bodies)
            body->DestroyWindow();
        owner.DestroyWindow();
        FrameworkTest::TearDown();
    }
    // A child dialog of the owner, as the stack's users make them.
    CWnd* Body(int height) {
        // Holding each CWnd by unique_ptr keeps its address fixed when the vector grows, which
        // matters because the stack has been given that address.
        bodies.push_back(std::make_unique<CWnd>());
        CWnd* body = bodies.back().get();
        EXPECT_TRUE(body->CreateEx(0, "#32770", "", WS_CHILD | WS_VISIBLE, 0, 0, 120, height,
                                   owner.m_hWnd, nullptr));
        return body;
    }
    // Gives the body's place in the stack's client coordinates, so scrolling is included and the
    // top can be negative.
    RECT Placed(CWnd* body) {
        RECT rect;
        body->GetWindowRect(&rect);
        stack.ScreenToClient(&rect);
        return rect;
    }
    // Caption rectangles are kept in content coordinates; subtracting the scroll position turns
    // them into the client point that a mouse message carries.
    CPoint CaptionPoint(int index) {
        const RECT& band = stack.GetSection(index)->captionRect;
        return CPoint(band.left + 5, band.top + 2 - stack.GetScrollPos(SB_VERT));
    }
    // Sends one mouse message, moves included; a full click takes a press and a release.
    void Click(UINT message, CPoint point) {
        stack.SendMessage(message, message == WM_LBUTTONDOWN ? MK_LBUTTON : 0,
                          MAKELPARAM(point.x, point.y));
    }

    CWnd owner;
    // The four margins of 4 and the gap of 2 between sections are what the sums in the tests below
    // are made of.
    CPanelStackWnd stack{4, 4, 4, 4, 2};
    std::vector<std::unique_ptr<CWnd>> bodies;
};

TEST_F(PanelStackTest, SectionsStackUnderTheirCaptionsAndScrollWhenTaller) {
    const int heights[] = {100, 50, 80};
    CWnd* sections[3];
    for (int i = 0; i < 3; ++i) {
        sections[i] = Body(heights[i]);
        ASSERT_EQ(stack.AddSection(sections[i], -1, "Section", 0, 0, 1), i);
    }
    const int caption = stack.GetCaptionHeight();
    ASSERT_GT(caption, 0);
    // With captions of 18 this is 296, as the layout's rule has it.
    const int content = 4 + 4 + (100 + 50 + 80 + 3 * caption) + 2 * 2;
    EXPECT_EQ(stack.GetContentHeight(), content);

    SCROLLINFO info;
    ASSERT_TRUE(stack.GetScrollInfo(SB_VERT, &info));
    EXPECT_EQ(info.nPage, 200u);
    EXPECT_EQ(info.nMin, 0);
    // The maximum is inclusive, so the last reachable position is nMax - nPage + 1. With captions
    // of 18 that is 295 - 200 + 1 = 96, the same as content - 200.
    EXPECT_EQ(info.nMax, content - 1);
    RECT client;
    stack.GetClientRect(&client);
    EXPECT_EQ(client.right, 300 - GetSystemMetrics(SM_CXVSCROLL)) << "the bar takes its width";

    // Walks down as the layout does: margin, caption, body, gap. With captions of 18 the bodies
    // start at 22, 142 and 212.
    int y = 4;
    for (int i = 0; i < 3; ++i) {
        y += caption;
        const RECT rect = Placed(sections[i]);
        EXPECT_EQ(rect.left, 4) << i;
        EXPECT_EQ(rect.top, y) << i;
        EXPECT_EQ(rect.right, client.right - 4) << "stretched to the stack's width " << i;
        EXPECT_EQ(rect.bottom - rect.top, heights[i]) << "heights are the dialogs' own " << i;
        EXPECT_EQ(::GetParent(sections[i]->m_hWnd), stack.m_hWnd);
        y += heights[i] + 2;
    }

    stack.SendMessage(WM_VSCROLL, SB_BOTTOM, 0);
    EXPECT_EQ(stack.GetScrollPos(SB_VERT), content - 200);
    // Scrolled by 96, the first body that stood at 22 lies at -74, above the visible part.
    EXPECT_EQ(Placed(sections[0]).top, 4 + caption - (content - 200));
    // One wheel notch back up is one line of 10 pixels; half a notch waits for the rest.
    stack.SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, 60), 0);
    EXPECT_EQ(stack.GetScrollPos(SB_VERT), content - 200);
    stack.SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, 60), 0);
    EXPECT_EQ(stack.GetScrollPos(SB_VERT), content - 210);
    stack.SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(MK_CONTROL, 120), 0);
    EXPECT_EQ(stack.GetScrollPos(SB_VERT), content - 210) << "Ctrl leaves the wheel alone";

    // Taller than its content the stack drops the bar and shows the top.
    stack.SetWindowPos(nullptr, 0, 0, 300, content + 50, SWP_NOZORDER | SWP_NOMOVE);
    // The old position must be given up along with the bar, or the content would stay shifted up
    // with no means of scrolling back.
    EXPECT_EQ(stack.GetScrollPos(SB_VERT), 0);
    stack.GetClientRect(&client);
    EXPECT_EQ(client.right, 300);
    EXPECT_EQ(Placed(sections[0]).top, 4 + caption);
}

TEST_F(PanelStackTest, AClickOnACaptionCollapsesItsSectionAndAMissedReleaseChangesNothing) {
    CWnd* first = Body(100);
    CWnd* second = Body(50);
    ASSERT_EQ(stack.AddSection(first, -1, "First", 0, 0, 1), 0);
    ASSERT_EQ(stack.AddSection(second, -1, "Second", 0, 0, 1), 1);
    const int secondTop = Placed(second).top;

    // Pressed on the caption, moved off it and released elsewhere: nothing changes.
    Click(WM_LBUTTONDOWN, CaptionPoint(0));
    // The state is a set of flags, so the pressed one is masked out and other flags may be set
    // beside it.
    EXPECT_EQ(stack.GetSection(0)->state & PANEL_SECTION_PRESSED, PANEL_SECTION_PRESSED);
    Click(WM_MOUSEMOVE, CPoint(150, 190));
    Click(WM_LBUTTONUP, CPoint(150, 190));
    EXPECT_EQ(stack.GetSection(0)->collapsed, 0);
    // Zero means that both the pressed and the hot flag were cleared by the release away from the
    // caption.
    EXPECT_EQ(stack.GetSection(0)->state, 0);
    EXPECT_TRUE(first->IsWindowVisible());

    Click(WM_LBUTTONDOWN, CaptionPoint(0));
    Click(WM_LBUTTONUP, CaptionPoint(0));
    EXPECT_EQ(stack.GetSection(0)->collapsed, 1);
    EXPECT_FALSE(first->IsWindowVisible());
    // Only the body's 100 goes; the caption stays to be clicked again, and so does the gap below
    // it.
    EXPECT_EQ(Placed(second).top, secondTop - 100) << "the next section moves up by the body";

    Click(WM_LBUTTONDOWN, CaptionPoint(0));
    Click(WM_LBUTTONUP, CaptionPoint(0));
    EXPECT_EQ(stack.GetSection(0)->collapsed, 0);
    EXPECT_TRUE(first->IsWindowVisible());
    EXPECT_EQ(Placed(second).top, secondTop);
}

TEST_F(PanelStackTest, TheHotCaptionFollowsThePointerAndTheTimerClearsItOverABody) {
    CWnd* body = Body(60);
    ASSERT_EQ(stack.AddSection(body, -1, "Only", 0, 0, 1), 0);
    Click(WM_MOUSEMOVE, CaptionPoint(0));
    EXPECT_EQ(stack.GetSection(0)->state, PANEL_SECTION_HOT);

    // The dialog takes the mouse messages over its body; the stack's timer notices.
    RECT rect = Placed(body);
    // SetCursorPos takes screen coordinates, while Placed answers in those of the stack, hence the
    // conversion.
    POINT inside = {rect.left + 10, rect.top + 10};
    stack.ClientToScreen(&inside);
    SetCursorPos(inside.x, inside.y);
    // The timer works only while messages are pumped, and no mouse message is sent to the stack
    // here, so the change can come from nothing but the timer.
    PumpFor(250);
    EXPECT_EQ(stack.GetSection(0)->state, 0);
}

TEST_F(PanelStackTest, AddingAndRemovingKeepOrderAndGiveDialogsBack) {
    CWnd* a = Body(20);
    CWnd* b = Body(20);
    CWnd* c = Body(20);
    EXPECT_EQ(stack.AddSection(nullptr, -1, nullptr, 0, 0, 1), -1);
    // A CWnd without a window is refused with -1 just as a null pointer is, and neither leaves a
    // section behind: the next one added gets index 0.
    CWnd windowless;
    EXPECT_EQ(stack.AddSection(&windowless, -1, nullptr, 0, 0, 1), -1);
    ASSERT_EQ(stack.AddSection(a, -1, nullptr, 0, 0, 1), 0);
    ASSERT_EQ(stack.AddSection(b, 0, nullptr, 0, 0, 1), 0) << "inserted before a";
    EXPECT_EQ(stack.AddSection(c, 10, "", 0, 0, 1), 2) << "past the end appends";
    EXPECT_TRUE(IsRectEmpty(&stack.GetSection(2)->captionRect)) << "an empty caption is none";
    EXPECT_EQ(stack.GetSection(1)->dialog, a);
    // Sections without captions add just their bodies: margins 8, bodies 60 and two gaps of 2 make
    // 72.
    EXPECT_EQ(stack.GetContentHeight(), 4 + 4 + 60 + 2 * 2);

    // A bad index or an unknown dialog returns 0 and removes nothing, while a removal returns 1.
    EXPECT_EQ(stack.RemoveSectionAt(5, 1), 0);
    EXPECT_EQ(stack.RemoveSection(&windowless, 1), 0);
    ASSERT_EQ(stack.RemoveSection(a, 1), 1);
    EXPECT_EQ(::GetParent(a->m_hWnd), owner.m_hWnd) << "back with the parent it came from";
    EXPECT_FALSE(a->IsWindowVisible());
    EXPECT_EQ(stack.GetSectionCount(), 2);
    // With a gone, c moves from third to second place: margin 4, the body of b 20 and a gap of 2.
    EXPECT_EQ(Placed(c).top, 4 + 20 + 2);

    // A section that asks for it loses its dialog's window with it.
    CWnd* d = Body(20);
    ASSERT_EQ(stack.AddSection(d, -1, nullptr, 0, 1, 0), 2);
    ASSERT_EQ(stack.RemoveSectionAt(2, 0), 1);
    // Just the window is destroyed; the CWnd object still belongs to the fixture, with its handle
    // cleared.
    EXPECT_EQ(d->m_hWnd, nullptr);
    // The ASSERT also ends the loop, which would otherwise run forever if a removal failed.
    while (stack.GetSectionCount() > 0)
        ASSERT_EQ(stack.RemoveSectionAt(0, 1), 1);
    // An empty stack has no height at all, not even the 8 of its margins.
    EXPECT_EQ(stack.GetContentHeight(), 0);
}

} // namespace panel_stack_wnd_test
} // namespace
