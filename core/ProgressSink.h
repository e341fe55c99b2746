// The progress-and-cancel interface handed to every long operation (or none: a null pointer).
#pragma once

#include <cstdint>

class CProgressSink {
public:
    virtual ~CProgressSink() = default;
    // 0 when steps will be counted and the user can cancel; 1 when nothing is shown, in which
    // case callers make no Step calls.
    virtual int32_t Begin(int32_t total) = 0;
    // 0 to go on, 1 to stop stepping, ERR_CANCELLED to stop the operation at once.
    [[nodiscard]] virtual uint32_t Step(int32_t position) = 0;
    // Closes one Begin.
    virtual void End() = 0;
};
