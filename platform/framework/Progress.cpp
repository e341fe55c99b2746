// Progress bars on a Qt progress bar: a range, a position and a step.
#include "platform/framework/ControlsPrivate.h"

#include <QProgressBar>

#include <algorithm>

namespace {

// A message to the progress bar with its widget.
struct ProgressCall : ControlMessage {
    QProgressBar* bar;
};

// Returns the old range packed in 16-bit halves, minimum low and maximum high: 0 to 100 gives
// 0x00640000, and a maximum of 70000 is cut to 4464.
LRESULT OnSetRange(const ProgressCall& c) {
    LRESULT previous =
        MAKELONG(static_cast<WORD>(c.bar->minimum()), static_cast<WORD>(c.bar->maximum()));
    // A maximum below the minimum is raised to it: 10 and 5 give the range 10 to 10.
    c.bar->setRange(static_cast<int>(c.wParam),
                    std::max(static_cast<int>(c.wParam), static_cast<int>(c.lParam)));
    return previous;
}

LRESULT OnGetRange(const ProgressCall& c) {
    return c.wParam != 0 ? c.bar->minimum() : c.bar->maximum();
}

LRESULT OnSetPos(const ProgressCall& c) {
    int previous = c.bar->value();
    // Clamped first because QProgressBar ignores a value outside its range instead of moving to
    // the nearest end.
    c.bar->setValue(std::clamp(static_cast<int>(c.wParam), c.bar->minimum(), c.bar->maximum()));
    return previous;
}

// The delta is read as signed, so a negative one moves the bar back.
LRESULT OnDeltaPos(const ProgressCall& c) {
    int previous = c.bar->value();
    c.bar->setValue(
        std::clamp(previous + static_cast<int>(c.wParam), c.bar->minimum(), c.bar->maximum()));
    return previous;
}

// The step lives in a dynamic property of the widget, which OnStepIt reads under the same name;
// until one is set, both use 10.
LRESULT OnSetStep(const ProgressCall& c) {
    int previous = c.bar->property("orvxStep").isValid() ? c.bar->property("orvxStep").toInt() : 10;
    c.bar->setProperty("orvxStep", static_cast<int>(c.wParam));
    return previous;
}

LRESULT OnStepIt(const ProgressCall& c) {
    int previous = c.bar->value();
    int step = c.bar->property("orvxStep").isValid() ? c.bar->property("orvxStep").toInt() : 10;
    int next = previous + step;
    // Stepping past the end starts again at the beginning, as the control does.
    if (next > c.bar->maximum())
        next = c.bar->minimum() + (next - c.bar->maximum());
    // From 95 in a range of 0 to 100, a step of 10 reaches 105 and wraps to 5. The clamp catches
    // what wrapping leaves outside: a step of 250 from 50 wraps to 200 and ends at 100, and a
    // negative step stops at the minimum.
    c.bar->setValue(std::clamp(next, c.bar->minimum(), c.bar->maximum()));
    return previous;
}

LRESULT OnGetPos(const ProgressCall& c) {
    return c.bar->value();
}

const MessageTable<ProgressCall>& ProgressHandlers() {
    static const auto* table = new MessageTable<ProgressCall>{
        {PBM_SETRANGE32, OnSetRange}, {PBM_GETRANGE, OnGetRange}, {PBM_SETPOS, OnSetPos},
        {PBM_DELTAPOS, OnDeltaPos},   {PBM_SETSTEP, OnSetStep},   {PBM_STEPIT, OnStepIt},
        {PBM_GETPOS, OnGetPos},
    };
    return *table;
}

} // namespace

LRESULT ProgressProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* bar = qobject_cast<QProgressBar*>(WidgetFromWindow(window));
    if (bar == nullptr)
        return DefWindowProc(window, message, wParam, lParam);
    const ProgressCall call{{window, message, wParam, lParam}, bar};
    if (auto handler = ProgressHandlers().Find(message))
        return handler(call);
    if (IsInputMessage(message)) {
        RunNative(window, message);
        return 0;
    }
    return DefWindowProc(window, message, wParam, lParam);
}

QWidget* CreateProgressWidget(HWND window, DWORD, QWidget* parent) {
    auto* bar = new Bridged<QProgressBar>(window, parent);
    bar->setRange(0, 100);
    // A new QProgressBar holds -1, which PBM_GETPOS would otherwise return.
    bar->setValue(0);
    bar->setTextVisible(false);
    return bar;
}
