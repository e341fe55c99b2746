// A request to stop long work, set by one thread (the user interface, a closing window) and
// polled by the thread doing the work: a decoder between rows, a copy between blocks.
#pragma once

#include "core/ProgressSink.h"

#include <atomic>
#include <cstdint>

class CancelToken {
public:
    CancelToken() = default;
    CancelToken(const CancelToken&) = delete;
    CancelToken& operator=(const CancelToken&) = delete;

    // Any thread; the work sees it at its next poll.
    void Cancel() noexcept { m_cancelled.store(1, std::memory_order_release); }
    // For a token used again for new work, once the old work has ended.
    void Reset() noexcept { m_cancelled.store(0, std::memory_order_release); }
    [[nodiscard]] bool IsCancelled() const noexcept {
        return m_cancelled.load(std::memory_order_acquire) != 0;
    }

private:
    std::atomic<int32_t> m_cancelled{0};
};

// Hands a token to work that knows only progress sinks (the readers, the image operations):
// every Step polls the token first and answers ERR_CANCELLED once it is set. The steps are asked
// for even when the inner sink (or none) shows nothing, since they are the only place the work
// can hear the token; the inner sink sees exactly the calls it would have seen on its own.
class CCancelTokenSink final : public CProgressSink {
public:
    CCancelTokenSink(const CancelToken* token, CProgressSink* inner)
        : m_token(token), m_inner(inner) {}

    int32_t Begin(int32_t total) override;
    [[nodiscard]] uint32_t Step(int32_t position) override;
    void End() override;
    [[nodiscard]] bool CancelAsked() override;
    [[nodiscard]] const CancelToken* SharedCancel() const override;

private:
    const CancelToken* m_token;
    CProgressSink* m_inner;
    bool m_innerStepping = false;
};
