/*
 * Turns step counts into a percentage on the main frame while messages are pumped between steps.
 * Begin claims the frame and opens an operation, which End or the destructor closes; a non-null
 * m_frame marks that state and keeps the two calls paired. Step looks for a cancel key, pumps when
 * the interval has passed, then moves the bar.
 */
#include "app/ui/StatusBarProgress.h"

#include "app/ui/DocumentFrame.h"
#include "core/ErrorCodes.h"
#include "platform/framework/WinApp.h"
#include "platform/win32/WinThread.h"

namespace {

// Messages are dispatched at most this often however often the operation steps.
constexpr uint32_t kPumpInterval = 100;

} // namespace

CStatusBarProgress::CStatusBarProgress() : m_lastPump(GetTickCount()) {}

CStatusBarProgress::~CStatusBarProgress() {
    if (m_frame != nullptr) {
        m_frame->SetProgress(-1);
        AfxEndOperation();
    }
    m_frame = nullptr;
}

void CStatusBarProgress::Pump() {
    m_lastPump = GetTickCount();
    AfxPumpOperationMessages();
}

int32_t CStatusBarProgress::Begin(int32_t total) {
    if (m_frame != nullptr)
        return 0;
    if (total <= 0)
        return PROGRESS_NOT_SHOWN;
    CDocumentFrame* frame = CDocumentFrame::OfMainWindow();
    if (frame == nullptr || frame->IsPanesHiddenLayout())
        return PROGRESS_NOT_SHOWN;
    frame->SetProgress(0x7FFF);
    // From here on the pump holds back input and posted messages: whatever waits in the queue
    // now is painted or kept, never run inside the operation.
    AfxBeginOperation();
    m_frame = frame;
    m_total = total;
    m_lastPosition = 0;
    // No percentage equals -1, so the first step draws even at 0.
    m_shownPercent = -1;
    Pump();
    return 0;
}

uint32_t CStatusBarProgress::Step(int32_t position) {
    if (m_frame == nullptr)
        return PROGRESS_NOT_SHOWN;
    if (AfxTakeCancelKey())
        return ERR_CANCELLED;
    // Unsigned subtraction stays right when the tick count wraps.
    if (GetTickCount() - m_lastPump >= kPumpInterval) {
        Pump();
        // Messages handled in the pump may have ended the operation.
        if (m_frame == nullptr)
            return PROGRESS_NOT_SHOWN;
        if (AfxTakeCancelKey())
            return ERR_CANCELLED;
    }
    // With a total of 50 and the last position 10, a step to 8 gives 11, shown as 22. The 64-bit
    // product keeps large totals from overflowing.
    int32_t next = position > m_lastPosition ? position : m_lastPosition + 1;
    if (next > m_total)
        next = m_total;
    m_lastPosition = next;
    const int percent = static_cast<int>(static_cast<int64_t>(next) * 100 / m_total);
    if (percent != m_shownPercent) {
        m_shownPercent = percent;
        m_frame->SetProgress(percent);
    }
    return 0;
}

void CStatusBarProgress::End() {
    if (m_frame != nullptr) {
        m_frame->SetProgress(-1);
        AfxEndOperation();
    }
    m_total = 0;
    m_lastPosition = 0;
    m_frame = nullptr;
}
