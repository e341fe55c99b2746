/*
 * Wraps a progress sink so that a cancel token is polled at every step, while the inner sink is
 * called only as long as it wants steps.
 */
#include "core/CancelToken.h"

#include "core/ErrorCodes.h"

int32_t CCancelTokenSink::Begin(int32_t total) {
    m_innerStepping = m_inner != nullptr && m_inner->Begin(total) == 0;
    return 0;
}

uint32_t CCancelTokenSink::Step(int32_t position) {
    if (m_token != nullptr && m_token->IsCancelled())
        return ERR_CANCELLED;
    // Reached only after the token check, so cancelling works even with no inner sink.
    if (!m_innerStepping)
        return 0;
    const uint32_t answer = m_inner->Step(position);
    // The inner sink has seen enough steps; the token still wants them.
    if (answer == 1) {
        m_innerStepping = false;
        return 0;
    }
    return answer;
}

bool CCancelTokenSink::CancelAsked() {
    return (m_token != nullptr && m_token->IsCancelled()) ||
           (m_inner != nullptr && m_inner->CancelAsked());
}

const CancelToken* CCancelTokenSink::SharedCancel() const {
    // One token can be returned, so this sink's own hides the inner one; CancelAsked heeds both.
    if (m_token != nullptr)
        return m_token;
    return m_inner != nullptr ? m_inner->SharedCancel() : nullptr;
}

void CCancelTokenSink::End() {
    if (m_inner != nullptr)
        m_inner->End();
}
