// The progress-and-cancel interface handed to every long operation (or none: a null pointer).
#pragma once

#include <cstdint>

class CancelToken;

// What Begin and Step answer when the sink shows nothing: the caller makes no (further) Step
// calls.
constexpr uint32_t PROGRESS_NOT_SHOWN = 1;

class CProgressSink {
public:
    virtual ~CProgressSink() = default;
    // 0 when steps will be counted and the user can cancel; PROGRESS_NOT_SHOWN when nothing is
    // shown, in which case callers make no Step calls.
    virtual int32_t Begin(int32_t total) = 0;
    // 0 to go on, PROGRESS_NOT_SHOWN to stop stepping, ERR_CANCELLED to stop the operation at
    // once.
    [[nodiscard]] virtual uint32_t Step(int32_t position) = 0;
    // Closes one Begin.
    virtual void End() = 0;
    // Whether the operation is asked to stop, told without a step: for work that cannot step
    // where it stands (rows done on other threads ahead of those stepped). Asked on the thread
    // that steps; false where only a step can tell.
    [[nodiscard]] virtual bool CancelAsked() { return false; }
    // The token behind CancelAsked, for work on other threads than the one that steps: any
    // thread may read it. nullptr where the sink has none.
    [[nodiscard]] virtual const CancelToken* SharedCancel() const { return nullptr; }
};
