/*
 * Runs a progress window whose state is one heap block, its pointer kept in the window's user data
 * from WM_CREATE to WM_DESTROY. Timer ticks and step messages both move the head by one step and
 * repaint at once; painting works out the block's pixels from head, block, range and direction.
 * PROGRESS_ANIMATE decides only whether the timer runs, so a caller can also step the bar itself.
 * Outside that span the pointer is null, which is why the handlers test it.
 */
#include "app/ui/ProgressCtrl.h"

#include "core/ui/GdiHelpers.h"

#include <algorithm>
#include <memory>
#include <new>

namespace {

ProgressCtrlState* StateOf(HWND window) {
    return reinterpret_cast<ProgressCtrlState*>(GetWindowLongPtr(window, GWLP_USERDATA));
}

void Repaint(HWND window) {
    // UpdateWindow sends WM_PAINT at once, so the bar moves even while the thread is busy and
    // fetches no messages.
    InvalidateRect(window, nullptr, FALSE);
    UpdateWindow(window);
}

// position stops at the ends of the range while head runs past them, so the block slides out of
// view before it turns. With range 100, block 100 and step 1, head climbs to 199, where 199 - 100
// + 1 reaches 100 and direction flips; the next step restarts it at 100, and it falls to -100
// before flipping again.
void StepBar(HWND window, ProgressCtrlState* state) {
    int32_t previousHead = state->head;
    if (state->direction == 0) {
        // A head left below 0 by the way back is put one step before the start, so the addition
        // below lands on 0 and the hidden distance is not travelled again.
        if (state->head < 0)
            state->head = state->position = -state->step;
        state->position = std::min(state->range, state->position + state->step);
        state->head += state->step;
        if (state->head - state->block + 1 >= state->range)
            state->direction = 1;
    } else {
        if (state->head > state->range)
            state->head = state->position = state->range + state->step;
        state->position = std::max(0, state->position - state->step);
        state->head -= state->step;
        if (state->head + state->block - 1 < 0)
            state->direction = 0;
    }
    if (state->head != previousHead)
        Repaint(window);
}

void Paint(HWND window, HDC dc, const ProgressCtrlState* state) {
    RECT client;
    GetClientRect(window, &client);
    int width = client.right - client.left;
    if (state == nullptr || IsRectEmpty(&client)) {
        FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));
        return;
    }
    int64_t range = state->range;
    // head is the block's right end on the way out and its left end on the way back; first is the
    // left end in both cases.
    int64_t first =
        state->direction == 0 ? static_cast<int64_t>(state->head) - state->block + 1 : state->head;
    // Units become pixels rounded to nearest, in 64 bits because the product can exceed 32: unit
    // 33 of 100 at width 250 gives (8250 + 50) / 100 = 83. The clamps turn a block wholly outside
    // the range into an empty span.
    int64_t left = (std::max<int64_t>(0, first) * width + range / 2) / range;
    int64_t right = (std::min<int64_t>(range, first + state->block) * width + range / 2) / range;
    left = std::clamp<int64_t>(left, 0, width);
    right = std::clamp<int64_t>(right, left, width);
    CDC wrapper;
    wrapper.m_hDC = dc;
    RECT span = {client.left + static_cast<int>(left), client.top,
                 client.left + static_cast<int>(right), client.bottom};
    FillRectExcept(&wrapper, &client, &span, state->background);
    // The wrapper only borrows dc: it lets go before its destructor runs, as the caller owns the
    // handle.
    wrapper.m_hDC = nullptr;
    bool towardsEnd = state->direction == 0;
    FillGradientRect(dc, -1, &span, towardsEnd ? state->firstColor : state->secondColor,
                     towardsEnd ? state->secondColor : state->firstColor, FALSE);
}

} // namespace

BOOL RegisterProgressCtrlClass(HINSTANCE instance) {
    WNDCLASS windowClass = {};
    windowClass.style = CS_HREDRAW | CS_VREDRAW | CS_GLOBALCLASS;
    windowClass.lpfnWndProc = ProgressCtrlProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursor(nullptr, IDC_ARROW);
    windowClass.lpszClassName = PROGRESS_CTRL_CLASS;
    return RegisterClass(&windowClass);
}

LRESULT ProgressCtrlProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    ProgressCtrlState* state = StateOf(window);
    switch (message) {
    case WM_CREATE: {
        std::unique_ptr<ProgressCtrlState> created(new (std::nothrow) ProgressCtrlState{
            PROGRESS_ANIMATE, 0, 1, 0, 100, 100, 0, GetSysColor(COLOR_BTNHIGHLIGHT),
            GetSysColor(COLOR_BTNSHADOW), GetSysColor(COLOR_BTNFACE)});
        if (created == nullptr)
            return -1;
        SetWindowLongPtr(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(created.get()));
        // SetWindowLongPtr returns the previous value, 0 here even on success, so reading the
        // pointer back is the test.
        if (StateOf(window) != created.get())
            return -1;
        // The window's from here: WM_DESTROY deletes it.
        ProgressCtrlState* kept = created.release();
        if (SetTimer(window, PROGRESS_TIMER_ID, PROGRESS_TIMER_MS, nullptr) != 0)
            kept->flags |= PROGRESS_TIMER_RUNNING;
        return 0;
    }
    case WM_DESTROY:
        if (state != nullptr) {
            if (state->flags & PROGRESS_TIMER_RUNNING)
                KillTimer(window, PROGRESS_TIMER_ID);
            // Cleared before the delete, so messages that arrive later find null and not a freed
            // block.
            SetWindowLongPtr(window, GWLP_USERDATA, 0);
            delete state;
        }
        return 0;
    case UM_PROGRESSCTRL_GETSTATE: {
        auto* out = reinterpret_cast<ProgressCtrlState*>(lParam);
        if (state == nullptr || out == nullptr)
            return 0;
        *out = *state;
        out->flags &= ~PROGRESS_TIMER_RUNNING;
        return 1;
    }
    case UM_PROGRESSCTRL_SETSTATE: {
        auto* in = reinterpret_cast<const ProgressCtrlState*>(lParam);
        if (state == nullptr || in == nullptr)
            return 0;
        // The running bit comes from the window's own state, so a caller can neither fake nor lose
        // the timer. It changes only when SetTimer or KillTimer succeeds.
        uint32_t flags =
            (in->flags & ~PROGRESS_TIMER_RUNNING) | (state->flags & PROGRESS_TIMER_RUNNING);
        if ((flags & PROGRESS_ANIMATE) && !(flags & PROGRESS_TIMER_RUNNING)) {
            if (SetTimer(window, PROGRESS_TIMER_ID, PROGRESS_TIMER_MS, nullptr) != 0)
                flags |= PROGRESS_TIMER_RUNNING;
        } else if (!(flags & PROGRESS_ANIMATE) && (flags & PROGRESS_TIMER_RUNNING)) {
            if (KillTimer(window, PROGRESS_TIMER_ID))
                flags &= ~PROGRESS_TIMER_RUNNING;
        }
        *state = *in;
        state->flags = flags;
        // range is settled first: the clamps below need an upper bound of at least 1, and Paint
        // divides by it.
        if (state->range < 1)
            state->range = 100;
        state->step = std::clamp(state->step, 1, state->range);
        state->block = std::clamp(state->block, 1, state->range);
        state->position = std::clamp(state->position, 0, state->range);
        // The caller's head is ignored; the block restarts from position.
        state->head = state->position;
        if (wParam != 0)
            Repaint(window);
        return 1;
    }
    case UM_PROGRESSCTRL_STEP:
        if (state != nullptr)
            StepBar(window, state);
        return 0;
    case WM_TIMER:
        if (wParam == PROGRESS_TIMER_ID && state != nullptr)
            StepBar(window, state);
        return 0;
    case WM_GETDLGCODE:
        return DLGC_STATIC;
    // Reports the background as erased, since Paint covers the whole client area and a separate
    // erase would flicker.
    case WM_ERASEBKGND:
        return 1;
    case WM_PAINT:
        if (wParam != 0) {
            Paint(window, reinterpret_cast<HDC>(wParam), state);
        } else {
            PAINTSTRUCT paint;
            HDC dc = BeginPaint(window, &paint);
            Paint(window, dc, state);
            EndPaint(window, &paint);
        }
        return 0;
    }
    return DefWindowProc(window, message, wParam, lParam);
}
